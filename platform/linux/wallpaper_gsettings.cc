// The GNOME family keeps the wallpaper as file URIs in org.gnome.desktop.background: "picture-uri"
// for the light colour scheme and "picture-uri-dark" for the dark one. We write both so that the
// picture shows whatever the scheme, and read the one the current scheme uses.
#include <gio/gio.h>
#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/wallpaper.h"

namespace lv::platform {
namespace {

constexpr char kBackgroundSchema[] = "org.gnome.desktop.background";
constexpr char kInterfaceSchema[] = "org.gnome.desktop.interface";
constexpr char kLightKey[] = "picture-uri";
constexpr char kDarkKey[] = "picture-uri-dark";

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct SchemaUnref {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using SettingsPtr = std::unique_ptr<GSettings, GObjectUnref>;
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using CharPtr = std::unique_ptr<char, GFree>;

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
  CharPtr value(g_settings_get_string(settings, key));
  return value ? std::string(value.get()) : std::string();
}

// The key that the desktop shows now: the dark one only when the user prefers dark and the
// desktop's schema knows that key.
const char* current_key(GSettingsSchema* background) {
  if (!g_settings_schema_has_key(background, kDarkKey)) return kLightKey;
  SchemaPtr interface = find_schema(kInterfaceSchema);
  if (!interface || !g_settings_schema_has_key(interface.get(), "color-scheme")) return kLightKey;
  SettingsPtr settings = open_settings(interface.get());
  return get_string(settings.get(), "color-scheme") == "prefer-dark" ? kDarkKey : kLightKey;
}

// File names are bytes; valid UTF-8 becomes UTF-16, and each byte that is not part of valid UTF-8
// becomes an unpaired low surrogate, so that the reader sees a conversion failure, not a damaged
// name.
std::u16string to_utf16_escaping(const std::string& bytes) {
  std::u16string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char* start = bytes.data() + i;
    const gunichar code = g_utf8_get_char_validated(start, static_cast<gssize>(bytes.size() - i));
    if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
      out.push_back(static_cast<char16_t>(0xDC00 | static_cast<unsigned char>(*start)));
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += static_cast<std::size_t>(g_utf8_next_char(start) - start);
  }
  return out;
}

bool from_utf16(const char16_t* text, std::string* out) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  GError* error = nullptr;
  CharPtr utf8(g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(text), static_cast<glong>(length),
                               nullptr, nullptr, &error));
  if (!utf8) {
    g_clear_error(&error);
    return false;
  }
  *out = utf8.get();
  return true;
}

// A file URI for an existing file; relative paths are taken against the working folder.
bool file_uri(const std::string& path, std::string* uri, uint32_t* last_error) {
  CharPtr absolute(g_canonicalize_filename(path.c_str(), nullptr));
  struct stat info;
  if (::stat(absolute.get(), &info) != 0) {
    *last_error = static_cast<uint32_t>(errno);
    return false;
  }
  GError* error = nullptr;
  CharPtr converted(g_filename_to_uri(absolute.get(), nullptr, &error));
  if (!converted) {
    g_clear_error(&error);
    *last_error = EINVAL;
    return false;
  }
  *uri = converted.get();
  return true;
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

class GSettingsWallpaper : public WallpaperSystem {
 public:
  int get_wallpaper(char16_t* buffer, uint32_t units, uint32_t* last_error) override {
    SchemaPtr background = find_schema(kBackgroundSchema);
    if (!background) {
      *last_error = ENOTSUP;
      return 0;
    }
    std::string uri;
    if (!with_main_context([&] {
          SettingsPtr settings = open_settings(background.get());
          uri = get_string(settings.get(), current_key(background.get()));
        })) {
      *last_error = ETIMEDOUT;
      return 0;
    }
    std::u16string path;
    if (!uri.empty()) {
      gchar* host = nullptr;
      CharPtr filename(g_filename_from_uri(uri.c_str(), &host, nullptr));
      const bool local = host == nullptr || strcmp(host, "localhost") == 0;
      g_free(host);
      if (filename && local) path = to_utf16_escaping(filename.get());
    }
    if (path.size() + 1 > units) {
      *last_error = ENAMETOOLONG;
      return 0;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return 1;
  }

  int set_wallpaper(const char16_t* path, uint32_t /*win_ini*/, uint32_t* last_error) override {
    std::string text;
    if (!from_utf16(path, &text)) {
      *last_error = EINVAL;
      return 0;
    }
    std::string uri;
    if (!text.empty() && !file_uri(text, &uri, last_error)) return 0;
    SchemaPtr background = find_schema(kBackgroundSchema);
    if (!background) {
      *last_error = ENOTSUP;
      return 0;
    }
    const bool has_dark = g_settings_schema_has_key(background.get(), kDarkKey);
    // Commands set wallpapers from several worker threads: a write and its read-back must not
    // interleave with another's, or the read-back sees the other picture and reports a failure.
    std::lock_guard lock(set_mutex_);
    bool writable = false;
    bool written = false;
    if (!with_main_context([&] {
          SettingsPtr settings = open_settings(background.get());
          writable = g_settings_is_writable(settings.get(), kLightKey) &&
                     (!has_dark || g_settings_is_writable(settings.get(), kDarkKey));
          if (!writable) return;
          written = g_settings_set_string(settings.get(), kLightKey, uri.c_str());
          if (has_dark)
            written = g_settings_set_string(settings.get(), kDarkKey, uri.c_str()) && written;
          g_settings_sync();
        })) {
      *last_error = ETIMEDOUT;
      return 0;
    }
    if (!writable) {
      *last_error = EACCES;
      return 0;
    }
    // A backend can accept a write and drop it (no settings daemon, a read-only store): believe
    // only what a fresh reader sees. Some backends apply a write a moment later, so look again
    // briefly before calling it lost.
    if (!written) {
      *last_error = EIO;
      return 0;
    }
    for (int attempt = 0;; ++attempt) {
      bool seen = false;
      if (!with_main_context([&] {
            if (attempt > 0) g_settings_sync();
            SettingsPtr check = open_settings(background.get());
            seen = get_string(check.get(), kLightKey) == uri &&
                   (!has_dark || get_string(check.get(), kDarkKey) == uri);
          })) {
        *last_error = ETIMEDOUT;
        return 0;
      }
      if (seen) break;
      if (attempt == 5) {
        *last_error = EIO;
        return 0;
      }
      g_usleep(50 * 1000);
    }
    return 1;
  }

 private:
  std::mutex set_mutex_;
};

}  // namespace

WallpaperSystem& system_wallpaper() {
  static GSettingsWallpaper* const wallpaper = new GSettingsWallpaper();
  return *wallpaper;
}

std::string system_error_category(uint32_t code) {
  switch (code) {
    case ENOENT:
    case ENOTDIR:
      return "not found";
    case EACCES:
    case EPERM:
    case EROFS:
      return "permission denied";
    case ENOTSUP:
    case ENOSYS:
      return "unsupported";
    case EINVAL:
      return "invalid input";
    case ENAMETOOLONG:
      return "invalid filename";
    case ENOMEM:
      return "out of memory";
    default:
      return "uncategorized";
  }
}

std::string system_error_message(uint32_t code) {
  char buffer[256];
  // The GNU form returns a pointer that may or may not be the buffer.
  return std::string(strerror_r(static_cast<int>(code), buffer, sizeof buffer));
}

}  // namespace lv::platform
