/*
 * Copies a byte string into an anonymous memory file and seals its size and contents; the reading
 * side accepts a descriptor only when sealed_size finds those seals, then reads it whole. Failures
 * come back as a negative errno from the writer and as nullopt from the readers.
 */
#include "platform/linux/sealed_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lv::platform {
namespace {

// The seals every reader demands; the writer adds F_SEAL_SEAL on top so no further seal can be
// added.
constexpr int kFixedSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

}  // namespace

int sealed_memory_file(std::string_view bytes) {
  int fd = memfd_create("lumivane-bytes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -errno;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full memory (ENOSPC under a size limit, ENOMEM) ends the write.
      int err = n < 0 ? errno : EIO;
      close(fd);
      return -err;
    }
    done += static_cast<size_t>(n);
  }
  // Sealing must follow the loop, because F_SEAL_WRITE would refuse the writes above.
  if (fcntl(fd, F_ADD_SEALS, kFixedSeals | F_SEAL_SEAL) < 0) {
    int err = errno;
    close(fd);
    return -err;
  }
  return fd;
}

std::optional<size_t> sealed_size(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int seals = fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kFixedSeals) != kFixedSeals) return std::nullopt;
  return static_cast<size_t>(st.st_size);
}

std::optional<std::string> read_sealed_memory_file(int fd) {
  std::optional<size_t> size = sealed_size(fd);
  if (!size) return std::nullopt;
  std::string bytes(*size, '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<size_t>(n);
  }
  return bytes;
}

}  // namespace lv::platform
