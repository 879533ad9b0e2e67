// What several wallpaper backends need: the program's own record of the picture it last set (for
// desktops that cannot be read back), running a program without a shell under a time limit, and
// calls on the session bus. Every function may be called from any thread.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wallpaper/wallpaper.h"

namespace lv::platform::wallpaper {

// The application folder and decoder given to configure_system_wallpaper(); an empty folder and
// no decoder until then.
std::filesystem::path app_folder();
// Answers 0 and the picture filling width x height (see PictureDecoder), ENOTSUP when no decoder
// was given, EINVAL when the file is not a picture it can decode.
uint32_t decode_picture(const std::string& path, uint32_t width, uint32_t height,
                        RgbPicture* picture);

// Replaces the record of `desktop` (a backend's name) atomically: a temporary file in the
// application folder, flushed, then renamed over the old record. An empty path is recorded as
// such. Answers 0 or a system error code; ENOTSUP when no application folder is known.
uint32_t write_record(std::string_view desktop, const std::string& path);
// The recorded path, or the empty text when there is no record or it cannot be read.
std::string read_record(std::string_view desktop);

struct CommandResult {
  int exit_status = -1;  // the exit code; -1 when the program ended by a signal
  std::string output;    // standard output and standard error, at most 64 KiB of it
};
// Runs argv[0] (looked up in PATH) with `argv` as its arguments and no shell, standard input from
// /dev/null. Answers 0 when it ran to its end (whatever its exit code), ENOENT when the program is
// not there, ETIMEDOUT when it was still running after `limit` (it is killed then), or the error
// of starting it.
uint32_t run_command(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                     CommandResult* result);

// Calls a method on the session bus and waits at most `limit` for its reply. `parameters` is
// consumed (a floating reference is fine). Answers 0 with the reply in *reply (owned by the
// caller), or ENOTSUP when there is no session bus or the service is not there, ETIMEDOUT when it
// did not answer in time, EACCES when it refused, EIO for any other error reply. When the service
// answered with an error and `error_name` is given, it receives the error's D-Bus name.
uint32_t call_session_bus(const char* service, const char* object, const char* interface,
                          const char* method, GVariant* parameters, const GVariantType* reply_type,
                          std::chrono::milliseconds limit, GVariant** reply,
                          std::string* error_name = nullptr);

// The names owned on the session bus now; empty when there is no bus.
std::vector<std::string> session_bus_names();

}  // namespace lv::platform::wallpaper
