#include "shell/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace lv::shell {
namespace stdfs = std::filesystem;

namespace {

// Longer chains are loops in practice; the kernel gives up at the same depth.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNameAttempts = 100;

std::string errno_text() { return std::strerror(errno); }

std::string size_text(uint64_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// A name no other writer picks: the process, a per-process count and the clock.
std::string temp_name(const std::string& final_name) {
  static std::atomic<uint64_t> count{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%d.%llu.%llx.tmp", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(count.fetch_add(1)),
                static_cast<unsigned long long>(now) & 0xffffff);
  return "." + final_name + suffix;
}

bool all_of(std::string_view text, const char* allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// The writer's process id when `name` has temp_name's form, else 0.
pid_t temp_file_writer(std::string_view name) {
  if (!name.starts_with(".") || !name.ends_with(".tmp")) return 0;
  name.remove_suffix(4);
  std::string_view fields[3];  // hex, count, pid, from the end
  for (std::string_view& field : fields) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return 0;
    field = name.substr(dot + 1);
    name = name.substr(0, dot);
  }
  if (!all_of(fields[0], "0123456789abcdef") || !all_of(fields[1], "0123456789") ||
      !all_of(fields[2], "0123456789") || fields[2].size() > 9) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(std::string(fields[2])));
}

bool process_may_run(pid_t pid) {
  return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

// Makes a rename durable: the folder's entry is on disk, not only the file's data. A failure here
// is not reported: the rename itself has happened and the file is whole either way.
void sync_folder(const stdfs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames without ever overwriting. Where the file system lacks the no-replace rename, a hard link
// gives the same guarantee.
bool rename_no_replace(const stdfs::path& from, const stdfs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::optional<std::string> read_regular_file(const stdfs::path& path, uint64_t max_bytes,
                                             std::string* err) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *err = errno_text();
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *err = errno_text();
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    *err = "it is a folder";
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) {
    *err = "it is not a regular file";
    return std::nullopt;
  }
  if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    *err = "it is larger than " + size_text(max_bytes);
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno_text();
      return std::nullopt;
    }
    // The file may grow while it is read.
    if (text.size() + static_cast<size_t>(n) > max_bytes) {
      *err = "it is larger than " + size_text(max_bytes);
      return std::nullopt;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

stdfs::path link_target(const stdfs::path& path) {
  stdfs::path target = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code ec;
    if (!stdfs::is_symlink(stdfs::symlink_status(target, ec))) break;
    stdfs::path next = stdfs::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool PendingFile::open(const stdfs::path& final_path, mode_t mode, std::string* err) {
  discard();
  final_ = final_path;
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    stdfs::path temp = final_path.parent_path() / temp_name(final_path.filename().string());
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
      return true;
    }
    if (errno != EEXIST) break;
  }
  *err = errno_text();
  return false;
}

bool PendingFile::write(std::string_view bytes, std::string* err) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err = n < 0 ? errno_text() : "nothing was written";
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool PendingFile::commit(bool replace, std::string* err) {
  if (fd_ < 0) {
    *err = "the file is not open";
    return false;
  }
  // fsync is where a full disk shows on file systems that allocate late.
  if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
    *err = errno_text();
    fd_ = -1;
    discard();
    return false;
  }
  fd_ = -1;
  const bool renamed =
      replace ? ::rename(temp_.c_str(), final_.c_str()) == 0 : rename_no_replace(temp_, final_);
  if (!renamed) {
    *err = errno_text();
    discard();
    return false;
  }
  temp_.clear();
  sync_folder(final_.parent_path());
  return true;
}

int remove_abandoned_temp_files(const stdfs::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t writer = temp_file_writer(it->path().filename().native());
    if (writer <= 0 || process_may_run(writer)) continue;
    std::error_code type_ec;
    if (!stdfs::is_regular_file(it->symlink_status(type_ec)) || type_ec) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool replace_file(const stdfs::path& path, std::string_view bytes, std::string* err) {
  const stdfs::path target = link_target(path);
  mode_t mode = 0666;  // a new file: the umask decides, as for any created file
  struct stat info;
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists) {
    if (S_ISDIR(info.st_mode)) {
      *err = "it is a folder";
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      *err = "it is not a regular file";
      return false;
    }
    mode = info.st_mode & 07777;
  }
  PendingFile file;
  if (!file.open(target, mode, err)) return false;
  // open() applied the umask; a replaced file keeps exactly its earlier mode.
  if (exists && ::fchmod(file.fd(), mode) != 0) {
    *err = errno_text();
    return false;
  }
  return file.write(bytes, err) && file.commit(true, err);
}

}  // namespace lv::shell
