#include "host/http/download.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <span>

#include "host/pictures/thumbnail.h"
#include "host/settings/app_conf.h"
#include "platform/text/utf8.h"
#include "shell/file_io.h"

namespace lv {
namespace {

constexpr char kThumbnailFolder[] = "thumbnail";
constexpr char kExtension[] = ".jpg";
constexpr std::size_t kWritePiece = 8192;
// Enough to step past any burst of downloads; beyond it something else is wrong with the folder.
constexpr int kMaxNameAttempts = 100000;

// Names are chosen under one lock and held until their download ends, so concurrent downloads
// within the same millisecond step aside for each other instead of racing for one name.
std::mutex g_naming_mutex;
std::set<std::string> g_names_in_use;

// A name taken for one download, given back when the download ends.
struct NameHold {
  std::string name;
  ~NameHold() {
    if (name.empty()) return;
    std::lock_guard<std::mutex> lock(g_naming_mutex);
    g_names_in_use.erase(name);
  }
};

DownloadResult failure(std::string error) {
  DownloadResult result;
  result.error = std::move(error);
  return result;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Everything after the body has arrived; runs on a worker without another wait. The picture is
// written under a hidden temporary name and gets its own name only once it is whole, on disk and
// known to be a picture, so the Gallery never lists a cut-off file or an error page.
DownloadResult store_picture(const HttpBody& body, const std::filesystem::path& img_folder,
                             const DownloadSettings& settings) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  if (since_epoch.count() < 0) return failure("the system time is before 1970");

  // A path has a text form when it is valid UTF-8; the name and separators are ASCII.
  const std::string folder = img_folder.string();
  if (!is_valid_utf8(folder)) return failure("the picture folder has no text form");
  const std::string thumbnail_folder = join_path(folder, kThumbnailFolder);

  NameHold hold;
  std::string picture_path;
  std::string thumbnail_path;
  {
    std::lock_guard<std::mutex> lock(g_naming_mutex);
    int64_t number = millis;
    for (int attempt = 0;; ++attempt, ++number) {
      if (attempt == kMaxNameAttempts) return failure("no free name in the picture folder");
      const std::string name = std::to_string(number) + kExtension;
      picture_path = join_path(folder, name);
      thumbnail_path = join_path(thumbnail_folder, name);
      if (g_names_in_use.count(picture_path) == 0 && !exists(picture_path) &&
          !exists(thumbnail_path)) {
        g_names_in_use.insert(picture_path);
        hold.name = picture_path;
        break;
      }
    }
  }
  print_console("create file at " + picture_path + " \n\n");
  // The line above reads as success, so a file that does not come to be is named as well.
  auto file_failed = [&picture_path](std::string error) {
    print_console("failed to create file at " + picture_path + ": " + error + " \n\n");
    return failure(std::move(error));
  };

  std::string error;
  shell::PendingFile picture;
  if (!picture.open(picture_path, 0666, &error)) {
    return file_failed("cannot create the picture file: " + error);
  }
  const auto* bytes = reinterpret_cast<const char*>(body.data());
  for (std::size_t offset = 0; offset < body.size(); offset += kWritePiece) {
    const std::size_t piece = std::min(kWritePiece, body.size() - offset);
    if (!picture.write(std::string_view(bytes + offset, piece), &error)) {
      return file_failed("cannot write the picture file: " + error);
    }
  }
  std::optional<Picture> thumbnail = fit_thumbnail(body.bytes(), settings.decode, &error);
  if (!thumbnail) return file_failed("not a picture: " + error);
  // Another program may have taken the name meanwhile: then this download fails, and theirs stays.
  if (!picture.commit(/*replace=*/false, &error)) {
    return file_failed("cannot store the picture file: " + error);
  }

  // Anything at that path, a file included, counts as present; a concurrent download may create
  // the folder between our look and our creation, which is just as good. From here on a failure
  // keeps the picture, which is whole, and only lacks its thumbnail.
  struct stat info;
  auto thumbnail_failed = [&thumbnail_path](std::string error) {
    print_console("failed to create thumbnail at " + thumbnail_path + ": " + error + " \n\n");
    return failure(std::move(error));
  };
  if (::stat(thumbnail_folder.c_str(), &info) != 0 &&
      ::mkdir(thumbnail_folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return thumbnail_failed(std::string("cannot create the thumbnail folder: ") +
                            std::strerror(errno));
  }
  if (!save_thumbnail(*thumbnail, thumbnail_path, &error)) {
    return thumbnail_failed("thumbnail: " + error);
  }

  print_console("file_path " + picture_path + " \n\n");
  DownloadResult result;
  result.ok = true;
  result.path = std::move(picture_path);
  return result;
}

}  // namespace

std::string join_path(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

void print_console(std::string_view text) {
  // One stdio call per text: the stream's lock keeps concurrent texts apart.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void download_picture(const std::string& url, const std::filesystem::path& img_folder,
                      const DownloadSettings& settings, const Executor& executor,
                      DownloadDone done) {
  print_console("downloading... " + url + " \n\n");
  http_get_bytes(
      url, settings.http,
      [img_folder, settings, executor, done = std::move(done)](HttpResponse response) mutable {
        // The network thread only hands over; the file work belongs to a worker.
        auto shared = std::make_shared<HttpResponse>(std::move(response));
        executor([shared, img_folder = std::move(img_folder), settings,
                  done = std::move(done)]() mutable {
          if (!shared->ok) return done(failure(std::move(shared->error)));
          DownloadResult result = store_picture(shared->body, img_folder, settings);
          shared.reset();
          done(std::move(result));
        });
      });
}

}  // namespace lv
