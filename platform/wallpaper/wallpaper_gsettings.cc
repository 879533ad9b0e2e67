// The desktops that keep their wallpaper in GSettings: the GNOME family (file URIs in
// org.gnome.desktop.background, "picture-uri" for the light colour scheme and "picture-uri-dark"
// for the dark one, both written so that the picture shows whatever the scheme), Cinnamon (a file
// URI in org.cinnamon.desktop.background) and MATE (a plain path in org.mate.background). Each
// also gets the schema's "zoom" placement, which scales the picture to fill the screen.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <string.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/wallpaper/wallpaper_backend.h"

namespace lv::platform::wallpaper {
namespace {

constexpr char kInterfaceSchema[] = "org.gnome.desktop.interface";
constexpr char kOptionsKey[] = "picture-options";
constexpr char kFillOption[] = "zoom";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SettingsPtr = std::unique_ptr<GSettings, GObjectUnref>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;

// How one desktop keeps its picture.
struct Layout {
  const char* name;
  const char* schema;
  const char* key;
  const char* dark_key;  // nullptr where the desktop has a single key
  bool uri;              // a file URI rather than a plain path
};

constexpr Layout kGnome = {"gnome", "org.gnome.desktop.background", "picture-uri",
                           "picture-uri-dark", true};
constexpr Layout kCinnamon = {"cinnamon", "org.cinnamon.desktop.background", "picture-uri", nullptr,
                              true};
constexpr Layout kMate = {"mate", "org.mate.background", "picture-filename", nullptr, false};

// g_settings_new aborts the process for an unknown schema, so look the schema up first.
SchemaPtr find_schema(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return nullptr;
  return SchemaPtr(g_settings_schema_source_lookup(source, id, TRUE));
}

SettingsPtr open_settings(GSettingsSchema* schema) {
  return SettingsPtr(g_settings_new_full(schema, nullptr, nullptr));
}

std::string get_string(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

// With no settings store installed, GSettings keeps every write in this process's memory: it reads
// back, yet no desktop ever sees it.
bool settings_reach_the_desktop() {
  GSettingsBackend* backend = g_settings_backend_get_default();
  const bool memory = strcmp(G_OBJECT_TYPE_NAME(backend), "GMemorySettingsBackend") == 0;
  g_object_unref(backend);
  return !memory;
}

// The value the desktop keeps for `path`: the path itself, or its file URI.
bool stored_value(const Layout& layout, const std::string& path, std::string* value) {
  if (!layout.uri || path.empty()) {
    *value = path;
    return true;
  }
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return false;
  *value = uri;
  g_free(uri);
  return true;
}

// The local path a stored value names; anything else (another host, not a URI) is no picture.
std::string path_of(const Layout& layout, const std::string& value) {
  if (!layout.uri || value.empty()) return value;
  gchar* host = nullptr;
  gchar* filename = g_filename_from_uri(value.c_str(), &host, nullptr);
  const bool local = host == nullptr || strcmp(host, "localhost") == 0;
  std::string path = filename != nullptr && local ? filename : "";
  g_free(host);
  g_free(filename);
  return path;
}

// The key that the desktop shows now: the dark one only when the user prefers dark and the
// desktop's schema knows that key.
const char* current_key(const Layout& layout, GSettingsSchema* background) {
  if (layout.dark_key == nullptr || !g_settings_schema_has_key(background, layout.dark_key)) {
    return layout.key;
  }
  SchemaPtr interface = find_schema(kInterfaceSchema);
  if (!interface || !g_settings_schema_has_key(interface.get(), "color-scheme")) return layout.key;
  SettingsPtr settings = open_settings(interface.get());
  return get_string(settings.get(), "color-scheme") == "prefer-dark" ? layout.dark_key : layout.key;
}

// Commands set wallpapers from several worker threads: a write and its read-back must not
// interleave with another's, or the read-back sees the other picture and reports a failure.
std::mutex& set_mutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

// GSettings backends (the keyfile one at least) take in a file's changes on the default main
// context, replacing their in-memory store there, with no lock against readers and writers on other
// threads: settings used from a worker while the main loop runs can read a stale value, hang or
// crash the process. Every use of GSettings here therefore runs while its thread owns the default
// main context: on the spot when no one else runs it, otherwise handed to the thread that does.
// Gives false, having done nothing, when that thread does not take the work within `kHandOver`.
constexpr auto kHandOver = std::chrono::seconds(10);

bool with_main_context(std::function<void()> work) {
  GMainContext* context = g_main_context_default();
  if (g_main_context_acquire(context)) {
    work();
    g_main_context_release(context);
    return true;
  }
  struct Call {
    std::function<void()> work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
  };
  auto call = std::make_shared<Call>();
  call->work = std::move(work);
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        Call& call = **static_cast<std::shared_ptr<Call>*>(data);
        std::unique_lock lock(call.mutex);
        if (call.abandoned) return G_SOURCE_REMOVE;
        call.work();
        call.done = true;
        call.finished.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Call>(call),
      +[](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
  std::unique_lock lock(call->mutex);
  if (!call->finished.wait_for(lock, kHandOver, [&] { return call->done; })) {
    call->abandoned = true;
    return false;
  }
  return true;
}

class SchemaBackend : public Backend {
 public:
  explicit SchemaBackend(const Layout& layout) : layout_(layout) {}

  std::string_view name() const override { return layout_.name; }

  uint32_t get(std::string* path) override {
    SchemaPtr schema = find_schema(layout_.schema);
    if (!schema) return ENOTSUP;
    std::string value;
    if (!with_main_context([&] {
          SettingsPtr settings = open_settings(schema.get());
          value = get_string(settings.get(), current_key(layout_, schema.get()));
        })) {
      return ETIMEDOUT;
    }
    *path = path_of(layout_, value);
    return 0;
  }

  uint32_t set(const std::string& path) override {
    std::string value;
    if (!stored_value(layout_, path, &value)) return EINVAL;
    SchemaPtr schema = find_schema(layout_.schema);
    if (!schema) return ENOTSUP;
    const bool dark =
        layout_.dark_key != nullptr && g_settings_schema_has_key(schema.get(), layout_.dark_key);
    const bool fill = !path.empty() && g_settings_schema_has_key(schema.get(), kOptionsKey);

    std::lock_guard lock(set_mutex());
    bool reach = false;
    bool writable = false;
    bool written = false;
    if (!with_main_context([&] {
          reach = settings_reach_the_desktop();
          if (!reach) return;
          SettingsPtr settings = open_settings(schema.get());
          writable = g_settings_is_writable(settings.get(), layout_.key) &&
                     (!dark || g_settings_is_writable(settings.get(), layout_.dark_key)) &&
                     (!fill || g_settings_is_writable(settings.get(), kOptionsKey));
          if (!writable) return;
          // One change for all keys, so the desktop never shows the picture with the old
          // placement.
          g_settings_delay(settings.get());
          written = g_settings_set_string(settings.get(), layout_.key, value.c_str());
          if (dark) {
            written =
                g_settings_set_string(settings.get(), layout_.dark_key, value.c_str()) && written;
          }
          if (fill)
            written = g_settings_set_string(settings.get(), kOptionsKey, kFillOption) && written;
          g_settings_apply(settings.get());
          g_settings_sync();
        })) {
      return ETIMEDOUT;
    }
    if (!reach) return ENOTSUP;
    if (!writable) return EACCES;
    if (!written) return EIO;
    // A store can accept a write and drop it (a read-only store, a daemon that refuses): believe
    // only what a fresh reader sees. Some stores apply a write a moment later, so look again
    // briefly before calling it lost.
    for (int attempt = 0;; ++attempt) {
      bool seen = false;
      if (!with_main_context([&] {
            if (attempt > 0) g_settings_sync();
            seen = reads_back(schema.get(), value, dark, fill);
          })) {
        return ETIMEDOUT;
      }
      if (seen) return 0;
      if (attempt == 5) return EIO;
      g_usleep(50 * 1000);
    }
  }

 private:
  bool reads_back(GSettingsSchema* schema, const std::string& value, bool dark, bool fill) const {
    SettingsPtr check = open_settings(schema);
    return get_string(check.get(), layout_.key) == value &&
           (!dark || get_string(check.get(), layout_.dark_key) == value) &&
           (!fill || get_string(check.get(), kOptionsKey) == kFillOption);
  }

  const Layout& layout_;
};

}  // namespace

std::unique_ptr<Backend> make_gnome_backend() { return std::make_unique<SchemaBackend>(kGnome); }
std::unique_ptr<Backend> make_cinnamon_backend() {
  return std::make_unique<SchemaBackend>(kCinnamon);
}
std::unique_ptr<Backend> make_mate_backend() { return std::make_unique<SchemaBackend>(kMate); }

}  // namespace lv::platform::wallpaper
