// Xfce keeps one picture per monitor and workspace in xfconf's "xfce4-desktop" channel, as
// /backdrop/screen<S>/monitor<NAME>/workspace<N>/last-image with its placement in "image-style"
// beside it; xfdesktop repaints when they change. We set every picture the channel holds, so the
// desktop shows the new one whichever workspace the user turns to, and create the one of the
// monitor and workspace shown now when the channel lacks it (a fresh session holds none).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wallpaper/wallpaper_backend.h"
#include "platform/wallpaper/wallpaper_support.h"

namespace lv::platform::wallpaper {
namespace {

constexpr char kService[] = "org.xfce.Xfconf";
constexpr char kObject[] = "/org/xfce/Xfconf";
constexpr char kInterface[] = "org.xfce.Xfconf";
constexpr char kChannel[] = "xfce4-desktop";
constexpr char kPropertyNotFound[] = "org.xfce.Xfconf.Error.PropertyNotFound";
constexpr char kImageSuffix[] = "/last-image";
constexpr char kStyleName[] = "image-style";
constexpr int32_t kStyleNone = 0;
constexpr int32_t kStyleZoomed = 5;  // scaled to fill, cropping what overflows
// xfconfd answers at once when idle, but a busy machine can keep a call waiting for seconds; the
// limit only bounds how long a service that stopped answering holds the command.
constexpr auto kCallLimit = std::chrono::seconds(5);

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(),
                                                      suffix.data(), suffix.size()) == 0;
}

std::string style_property(const std::string& image_property) {
  return image_property.substr(0, image_property.size() - strlen(kImageSuffix) + 1) + kStyleName;
}

// Every .../last-image property of the channel with its value.
uint32_t image_properties(std::vector<std::pair<std::string, std::string>>* images) {
  GVariant* reply = nullptr;
  std::string error_name;
  const uint32_t error =
      call_session_bus(kService, kObject, kInterface, "GetAllProperties",
                       g_variant_new("(ss)", kChannel, "/backdrop"), G_VARIANT_TYPE("(a{sv})"),
                       kCallLimit, &reply, &error_name);
  // A desktop whose pictures were never changed has no /backdrop yet.
  if (error_name == kPropertyNotFound) return 0;
  if (error != 0) return error;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a{sv})", &iter);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_loop(iter, "{&sv}", &name, &value)) {
    if (!ends_with(name, kImageSuffix)) continue;
    images->emplace_back(name, g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                                   ? g_variant_get_string(value, nullptr)
                                   : "");
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  std::sort(images->begin(), images->end());
  return 0;
}

uint32_t set_property(const std::string& property, GVariant* value) {
  GVariant* reply = nullptr;
  const uint32_t error = call_session_bus(kService, kObject, kInterface, "SetProperty",
                                          g_variant_new("(ssv)", kChannel, property.c_str(), value),
                                          nullptr, kCallLimit, &reply);
  if (reply != nullptr) g_variant_unref(reply);
  return error;
}

// The property's value as the service reads it now; false when it has none.
bool get_property(const std::string& property, GVariant** value) {
  GVariant* reply = nullptr;
  if (call_session_bus(kService, kObject, kInterface, "GetProperty",
                       g_variant_new("(ss)", kChannel, property.c_str()), G_VARIANT_TYPE("(v)"),
                       kCallLimit, &reply) != 0) {
    return false;
  }
  g_variant_get(reply, "(v)", value);
  g_variant_unref(reply);
  return true;
}

bool reads_back(const std::string& image, const std::string& path, int32_t style) {
  GVariant* value = nullptr;
  if (!get_property(image, &value)) return false;
  bool same = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
              path == g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  if (!same || !get_property(style_property(image), &value)) return false;
  same = g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) && g_variant_get_int32(value) == style;
  g_variant_unref(value);
  return same;
}

// The monitor and workspace shown now, named as xfdesktop names them: the screen's number, the
// RandR output's name (the primary one, else the first lit one), the workspace's number.
std::string current_image_property() {
  int screen_number = 0;
  std::string monitor = "0";
  long workspace = 0;
  if (Display* display = XOpenDisplay(nullptr)) {
    screen_number = DefaultScreen(display);
    const Window root = RootWindow(display, screen_number);
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root)) {
      const RROutput primary = XRRGetOutputPrimary(display, root);
      for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
        if (info == nullptr) continue;
        const bool lit = info->connection == RR_Connected && info->crtc != 0;
        if (lit && (monitor == "0" || resources->outputs[i] == primary)) {
          monitor.assign(info->name, static_cast<std::size_t>(info->nameLen));
        }
        XRRFreeOutputInfo(info);
      }
      XRRFreeScreenResources(resources);
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False), 0, 1,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1) {
      workspace = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) XFree(data);
    XCloseDisplay(display);
  }
  return "/backdrop/screen" + std::to_string(screen_number) + "/monitor" + monitor + "/workspace" +
         std::to_string(workspace) + kImageSuffix;
}

std::mutex& set_mutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

class XfceBackend : public Backend {
 public:
  std::string_view name() const override { return "xfce"; }

  uint32_t set(const std::string& path) override {
    // Writes from overlapping calls must not interleave with another call's read-back.
    std::lock_guard lock(set_mutex());
    std::vector<std::pair<std::string, std::string>> images;
    if (const uint32_t error = image_properties(&images)) return error;
    // Pictures kept for monitors that are gone show nothing: the one shown now is always set.
    const std::string current = current_image_property();
    if (std::none_of(images.begin(), images.end(),
                     [&](const auto& image) { return image.first == current; })) {
      images.emplace_back(current, "");
    }
    const int32_t style = path.empty() ? kStyleNone : kStyleZoomed;
    for (const auto& [image, old] : images) {
      // The placement first, so the picture never shows with the old one.
      if (const uint32_t error = set_property(style_property(image), g_variant_new_int32(style))) {
        return error;
      }
      if (const uint32_t error = set_property(image, g_variant_new_string(path.c_str()))) {
        return error;
      }
    }
    for (const auto& [image, old] : images) {
      if (!reads_back(image, path, style)) return EIO;
    }
    return 0;
  }

  uint32_t get(std::string* path) override {
    std::vector<std::pair<std::string, std::string>> images;
    if (const uint32_t error = image_properties(&images)) return error;
    path->clear();
    if (images.empty()) return 0;
    const std::string current = current_image_property();
    const auto shown = std::find_if(images.begin(), images.end(),
                                    [&](const auto& image) { return image.first == current; });
    *path = shown != images.end() ? shown->second : images.front().second;
    return 0;
  }
};

}  // namespace

std::unique_ptr<Backend> make_xfce_backend() { return std::make_unique<XfceBackend>(); }

}  // namespace lv::platform::wallpaper
