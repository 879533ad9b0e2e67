#include "host/src/lv/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>

#include "host/src/lv/app_conf.h"
#include "host/src/lv/thumbnail.h"

namespace lv {
namespace {

constexpr char kThumbnailFolder[] = "thumbnail";
constexpr char kExtension[] = ".jpg";
constexpr std::size_t kWritePiece = 8192;
// Enough to step past any burst of downloads; beyond it something else is wrong with the folder.
constexpr int kMaxNameAttempts = 100000;

// Names are chosen and their files created under one lock, so concurrent downloads within the
// same millisecond step aside for each other instead of racing for one name.
std::mutex g_naming_mutex;

struct FileCloser {
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

DownloadResult failure(std::string error) {
  DownloadResult result;
  result.error = std::move(error);
  return result;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool write_all(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Everything after the body has arrived; runs on a worker without another wait.
DownloadResult store_picture(const HttpBody& body, const std::filesystem::path& img_folder,
                             const DownloadSettings& settings) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  if (since_epoch.count() < 0) return failure("the system time is before 1970");

  // A path has a text form when it is valid UTF-8; the name and separators are ASCII.
  const std::string folder = img_folder.string();
  if (!is_valid_utf8(folder)) return failure("the picture folder has no text form");
  const std::string thumbnail_folder = join_path(folder, kThumbnailFolder);

  std::string picture_path;
  std::string thumbnail_path;
  FileCloser file;
  {
    std::lock_guard<std::mutex> lock(g_naming_mutex);
    int64_t number = millis;
    for (int attempt = 0;; ++attempt, ++number) {
      if (attempt == kMaxNameAttempts) return failure("no free name in the picture folder");
      const std::string name = std::to_string(number) + kExtension;
      picture_path = join_path(folder, name);
      thumbnail_path = join_path(thumbnail_folder, name);
      if (exists(picture_path) || exists(thumbnail_path)) continue;
      print_console("create file at " + picture_path + " \n\n");
      file.fd = ::open(picture_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (file.fd >= 0) break;
      // Another program took the name between the look and the creation: try the next number.
      if (errno != EEXIST) return failure(errno_text("cannot create the picture file"));
    }
  }

  for (std::size_t offset = 0; offset < body.size(); offset += kWritePiece) {
    if (!write_all(file.fd, body.data() + offset, std::min(kWritePiece, body.size() - offset))) {
      return failure(errno_text("cannot write the picture file"));
    }
  }

  // Anything at that path, a file included, counts as present; a concurrent download may create
  // the folder between our look and our creation, which is just as good.
  struct stat info;
  if (::stat(thumbnail_folder.c_str(), &info) != 0 &&
      ::mkdir(thumbnail_folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return failure(errno_text("cannot create the thumbnail folder"));
  }

  std::string error;
  if (!make_thumbnail(body.bytes(), thumbnail_path, settings.decode, &error)) {
    return failure("thumbnail: " + error);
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
