// KDE Plasma keeps the wallpaper in the configuration of each desktop containment, which only the
// running shell can change so that the screen follows: its scripting interface over D-Bus runs a
// short script that sets (and another that reports) the picture of every desktop.
#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/wallpaper/wallpaper_backend.h"
#include "platform/wallpaper/wallpaper_support.h"

namespace lv::platform::wallpaper {
namespace {

// The shell answers within a few hundred milliseconds when idle; starting up, loading a large
// picture or on a busy machine it takes seconds. Past this it is not answering at all.
constexpr std::chrono::milliseconds kScriptLimit{10000};
constexpr char kImagePlugin[] = "org.kde.image";
// The image plugin's "scaled and cropped" mode: the picture fills the screen.
constexpr int kFillMode = 2;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<char, GFree>;

// The picture's address goes into the script as a JSON string literal, never as raw text, so no
// file name can end the literal and become script.
std::string script_literal(const std::string& text) { return nlohmann::json(text).dump(); }

const char kReadScript[] = R"(var all = desktops();
var out = [];
for (var i = 0; i < all.length; i++) {
  var d = all[i];
  d.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
  var image = d.readConfig("Image");
  out.push([String(d.wallpaperPlugin), image === undefined || image === null ? "" : String(image)]);
}
print(JSON.stringify(out));)";

std::string set_script(const std::string& uri) {
  return "var image = " + script_literal(uri) + ";\n" + R"(var all = desktops();
for (var i = 0; i < all.length; i++) {
  var d = all[i];
  d.wallpaperPlugin = "org.kde.image";
  d.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];
  d.writeConfig("Image", image);
  d.writeConfig("FillMode", )" +
         std::to_string(kFillMode) + R"();
})";
}

uint32_t evaluate(const std::string& script, std::string* printed) {
  GVariant* reply = nullptr;
  const uint32_t error = call_session_bus(
      "org.kde.plasmashell", "/PlasmaShell", "org.kde.PlasmaShell", "evaluateScript",
      g_variant_new("(s)", script.c_str()), G_VARIANT_TYPE("(s)"), kScriptLimit, &reply);
  if (error != 0) return error;
  const gchar* text = nullptr;
  g_variant_get(reply, "(&s)", &text);
  *printed = text;
  g_variant_unref(reply);
  return 0;
}

struct DesktopPicture {
  std::string plugin;
  std::string image;
};

// The plugin and picture of every desktop, as the shell holds them now.
uint32_t read_desktops(std::vector<DesktopPicture>* desktops) {
  std::string printed;
  if (const uint32_t error = evaluate(kReadScript, &printed); error != 0) return error;
  const nlohmann::json parsed = nlohmann::json::parse(printed, nullptr, false);
  if (!parsed.is_array()) return EIO;
  desktops->clear();
  for (const nlohmann::json& entry : parsed) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_string())
      return EIO;
    desktops->push_back({entry[0].get<std::string>(), entry[1].get<std::string>()});
  }
  return 0;
}

class PlasmaBackend : public Backend {
 public:
  std::string_view name() const override { return "plasma"; }

  uint32_t set(const std::string& path) override {
    std::string uri;
    if (!path.empty()) {
      CharPtr converted(g_filename_to_uri(path.c_str(), nullptr, nullptr));
      if (!converted) return EINVAL;
      uri = converted.get();
    }
    std::string ignored;
    if (const uint32_t error = evaluate(set_script(uri), &ignored); error != 0) return error;
    std::vector<DesktopPicture> desktops;
    if (const uint32_t error = read_desktops(&desktops); error != 0) return error;
    // A shell without desktops (still starting, or only panels) shows no wallpaper at all.
    if (desktops.empty()) return EIO;
    for (const DesktopPicture& desktop : desktops) {
      if (desktop.plugin != kImagePlugin || desktop.image != uri) return EIO;
    }
    return 0;
  }

  // The picture of the first desktop that shows one; a plain-colour or slideshow desktop has none.
  uint32_t get(std::string* path) override {
    std::vector<DesktopPicture> desktops;
    if (const uint32_t error = read_desktops(&desktops); error != 0) return error;
    path->clear();
    for (const DesktopPicture& desktop : desktops) {
      if (desktop.plugin != kImagePlugin || desktop.image.empty()) continue;
      if (desktop.image.front() == '/') {
        *path = desktop.image;
      } else {
        CharPtr filename(g_filename_from_uri(desktop.image.c_str(), nullptr, nullptr));
        if (filename) *path = filename.get();
      }
      break;
    }
    return 0;
  }
};

}  // namespace

std::unique_ptr<Backend> make_plasma_backend() { return std::make_unique<PlasmaBackend>(); }

}  // namespace lv::platform::wallpaper
