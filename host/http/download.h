// Downloading one picture into the picture folder, with its thumbnail.
//
// download_picture prints "downloading... <url>", waits for the whole body on the network thread
// (holding no worker), then on a worker of `executor` writes the body unchanged under a hidden
// temporary name in the picture folder, prints "create file at <path>" for its final name (the
// current time in milliseconds and ".jpg"), and renames it to that name only once the body is
// whole, flushed to disk and decodes as a picture; then it writes a JPEG thumbnail fitting 300x300
// into the "thumbnail" subfolder under the same name, the same way, and prints "file_path <path>"
// (each line followed by a blank and an empty line). So a kill, a full disk or a body that is no
// picture never leaves a file under a picture name. A name is never reused: when a picture or a
// thumbnail of that name exists the next free millisecond number is taken, and nothing is ever
// renamed over an existing file. A picture whose thumbnail fails stays. A failure after "create
// file at" is printed as "failed to create file at <path>: <reason>" (or "failed to create
// thumbnail at ..." once the picture is stored); earlier failures are not printed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "host/http/http.h"
#include "host/pictures/picture.h"

namespace lv {

// Runs a task on a worker thread of the task runtime.
using Executor = std::function<void(std::function<void()>)>;

// The limits of one download; each exceeded limit is an ordinary download failure.
struct DownloadSettings {
  HttpLimits http;
  DecodeLimits decode;
};

struct DownloadResult {
  bool ok = false;
  std::string path;   // the stored picture's path text, as the console lines show it
  std::string error;  // why it failed; for diagnostics only
};

using DownloadDone = std::function<void(DownloadResult)>;

// Starts the download of `url` (text as the page sent it) into `img_folder`, which is used as given
// and never created. `done` is called exactly once, on a worker of `executor`.
void download_picture(const std::string& url, const std::filesystem::path& img_folder,
                      const DownloadSettings& settings, const Executor& executor,
                      DownloadDone done);

// `base` and `name` joined with "/", with no separator added when `base` is empty or already ends
// in "/".
std::string join_path(const std::string& base, const std::string& name);

// Writes `text` to the standard output whole, so lines of concurrent calls never mix, and flushes.
void print_console(std::string_view text);

}  // namespace lv
