#include "host/commands/save2db.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace lv::host {

std::filesystem::path db_file_path(const std::filesystem::path& app_dir) {
  const char* override_path = std::getenv("LUMIVANE_DB_FILE");
  if (override_path && *override_path) return override_path;
  return app_dir / "lv.db";
}

namespace {

void report(int error) {
  std::fprintf(stderr, "Couldn't write to file: %s\n", std::strerror(error));
  std::fflush(stderr);
}

// Appends `bytes` to the existing file; the errno of the failure, or 0.
int append_existing(const std::filesystem::path& path, const std::string& bytes) {
#if defined(__unix__) || defined(__APPLE__)
  // No O_CREAT: a missing file stays missing. O_APPEND puts every write at the end.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
#else
  // "r+" opens for writing without creating the file.
  std::FILE* file = std::fopen(path.string().c_str(), "r+b");
  if (!file) return errno;
  bool ok = std::fseek(file, 0, SEEK_END) == 0 &&
            std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
            std::fflush(file) == 0;
  int error = ok ? 0 : (errno ? errno : EIO);
  if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
  return error;
#endif
}

}  // namespace

void save2db(const std::filesystem::path& db_file, const std::string& data) {
  std::fputs("save2db...\n", stdout);
  std::fflush(stdout);
  if (int error = append_existing(db_file, data + '\n')) report(error);
}

}  // namespace lv::host
