/*
 * Runs the wallpaper commands, each on the context's executor. update_wallpaper sets a local path
 * directly; for a web address it first downloads the picture into the resolved picture folder. A
 * successful set prints "success ()" and emits kLvChangedEvent with the path; a failed one prints
 * the error line. download_wallpaper only downloads. get_wallpaper prints the current path through
 * quote_path.
 */
#include "host/commands/wallpaper_commands.h"

#include <cstdio>

#include "host/commands/desktop_wallpaper.h"
#include "host/settings/settings_file.h"

namespace lv {
namespace {

bool is_web_address(const std::string& url) {
  return url.find("http://") != std::string::npos || url.find("https://") != std::string::npos;
}

CommandOutcome failed(std::string reason) { return CommandOutcome{false, std::move(reason)}; }

// Sets `path` and announces it.
void set_and_announce(const std::string& path, const WallpaperCommandContext& context,
                      const CommandDone& done) {
  // An empty path is refused before the desktop is asked, and nothing goes to the console.
  if (path.empty()) return done(failed("the picture has no address"));
  WallpaperError error;
  if (!set_desktop_wallpaper(*context.wallpaper, path, &error)) {
    const std::string description = describe(error);
    print_console("error " + description + "\n");
    return done(failed("the desktop did not take the picture: " + description));
  }
  print_console("success ()\n");
  // The event carries the path that was actually set. For a web address that is the downloaded
  // file's path, not the URL.
  context.emit(kLvChangedEvent, to_json(LvChangedPayload{path}));
  done(CommandOutcome{true, {}});
}

}  // namespace

bool starts_with_web_scheme(const std::string& url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

nlohmann::json to_json(const LvChangedPayload& payload) {
  return nlohmann::json{{"filepath", payload.filepath}};
}

void update_wallpaper(const std::string& url, const WallpaperCommandContext& context,
                      CommandDone done) {
  // Each call keeps its own copy of the context, so nothing depends on the caller's lifetime.
  context.executor([url, context, done = std::move(done)] {
    // For a non-web address, the url text itself is the path handed to the desktop.
    if (!is_web_address(url)) return set_and_announce(url, context, done);
    // The picture folder is resolved from conf_path when the task runs on the executor, not when
    // the command is called.
    download_picture(url, resolve_picture_folder(context.conf_path), context.download,
                     context.executor, [context, done](DownloadResult result) {
                       if (!result.ok) return done(failed(std::move(result.error)));
                       set_and_announce(result.path, context, done);
                     });
  });
}

void download_wallpaper(const std::string& url, const WallpaperCommandContext& context,
                        CommandDone done) {
  context.executor([url, context, done = std::move(done)] {
    download_picture(url, resolve_picture_folder(context.conf_path), context.download,
                     context.executor, [done](DownloadResult result) {
                       // The download's result becomes the outcome as it is; nothing is set or
                       // announced.
                       done(CommandOutcome{result.ok, std::move(result.error)});
                     });
  });
}

std::string get_wallpaper(platform::WallpaperSystem& wallpaper) {
  WallpaperError error;
  std::optional<std::string> path = get_desktop_wallpaper(wallpaper, &error);
  // On failure the console gets the error line and the caller gets an empty string, the same value
  // a plain-colour background gives.
  if (!path) {
    print_console("error " + describe(error) + "\n");
    return "";
  }
  print_console(quote_path(*path) + "\n");
  return *path;
}

std::string quote_path(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    // C0 controls and DEL, and the C1 controls U+0080..U+009F (UTF-8 C2 80..C2 9F).
    unsigned code = 0;
    // Tab, newline, carriage return and zero were handled above, so only the other C0 controls and
    // DEL reach this branch.
    if (byte < 0x20 || byte == 0x7F) {
      code = byte;
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // This consumes the second byte. For U+0080..U+009F the code point equals that byte, so it
      // is printed directly.
      code = static_cast<unsigned char>(text[++i]);
    } else {
      // Every other byte is copied as it is, including the bytes of multi-byte UTF-8 sequences and
      // a lone C2.
      out.push_back(static_cast<char>(byte));
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%x}", code);
    out += escape;
  }
  out += "\"";
  return out;
}

}  // namespace lv
