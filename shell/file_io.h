// Reading and writing the files the user keeps, so that no fault can damage them.
//
// Reads take regular files only and stop at a size limit: a FIFO, a device or a link to one is
// refused at once instead of blocking or filling memory. Writes go to a hidden temporary file in
// the target's own folder, which is flushed to disk and only then renamed over the target, so a
// kill, a full disk or a write error at any point leaves either the old file or the new one, never
// a mix, and never a cut-off file. Errors are texts for the page or the log; nothing throws.
//
// Every function may run on any thread; none touches shared state.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::shell {

// The largest file read whole into memory: far above any settings file, far below what would
// strain the machine.
inline constexpr uint64_t kMaxReadBytes = 64ull * 1024 * 1024;

// The whole content of the regular file at `path` (links followed). nullopt with `err` set when it
// cannot be opened, is not a regular file, holds more than `max_bytes` or a read fails. Never
// blocks on a FIFO or a device.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, uint64_t max_bytes,
                                             std::string* err);

// The file a write of `path` must replace: `path` itself, or, when it is a symbolic link, the
// file the chain of links ends at (which may not exist yet), so the link stays a link.
std::filesystem::path link_target(const std::filesystem::path& path);

// A file under construction: written under a hidden temporary name beside its final path and
// renamed to that path by commit(). Until then the final path is untouched; a PendingFile that is
// destroyed without a successful commit removes its temporary file.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();

  // Creates the temporary file in the folder of `final_path` with `mode` (before the umask).
  bool open(const std::filesystem::path& final_path, mode_t mode, std::string* err);
  int fd() const { return fd_; }
  const std::filesystem::path& temp_path() const { return temp_; }

  // Appends `bytes`, retrying short writes.
  bool write(std::string_view bytes, std::string* err);

  // Flushes the data to disk, then renames the file to its final path. With `replace` false an
  // existing file there is never overwritten: the commit fails and leaves it alone.
  bool commit(bool replace, std::string* err);

 private:
  void discard();

  std::filesystem::path final_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

// Removes from `folder` the temporary files of PendingFile writers whose process has ended before
// it committed (killed, crashed): each holds a part of a write nobody will finish. A file whose
// writer may still run (this process, a live process id) is left alone, as is anything but a
// regular file of exactly that name form. Returns how many were removed; a folder that cannot be
// listed removes nothing.
int remove_abandoned_temp_files(const std::filesystem::path& folder);

// Replaces the file at `path` (a link's target, see link_target) with `bytes` atomically, keeping
// the mode of the file it replaces. An existing target that is not a regular file is refused. On
// failure the earlier content stays byte for byte.
bool replace_file(const std::filesystem::path& path, std::string_view bytes, std::string* err);

}  // namespace lv::shell
