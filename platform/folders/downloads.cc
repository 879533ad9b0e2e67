/*
 * Turns a page's suggested download name into one plain file name, creates an empty file under it
 * in a folder, and finds the user's Downloads folder. download_file_name cleans the name and
 * numbered_file_name makes its n-th alternative. reserve_download_file tries those alternatives in
 * order through one directory descriptor, so every candidate is resolved inside that folder. A
 * candidate counts as free only when neither of its engine sidecar names exists, and the exclusive
 * create decides the rest.
 */
#include "platform/folders/downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lv::platform {
namespace {

// The highest number tried after the plain name, so at most 10000 candidates are checked before
// giving up.
constexpr int kMaxNumber = 9999;
// An extension longer than this is no extension worth keeping when a name has to be cut.
constexpr std::size_t kMaxKeptExtension = 16;
// The engine writes the data beside the destination under these names and keeps a backup of
// one that exists: a name is only free when these are free too.
constexpr const char* kEngineSuffixes[] = {".wkdownload", ".wkdownload~"};

// The first `bytes` bytes of `text`, shortened further to end on a UTF-8 character boundary.
std::string utf8_prefix(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

bool exists_at(int folder, const std::string& name) {
  struct stat info;
  // Any stat failure other than ENOENT, such as a permission error, also counts as existing, so a
  // name is free only when it is known to be absent. A symlink is checked itself, not its target.
  return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  const std::size_t separator = suggested.find_last_of("/\\");
  std::string name(separator == std::string_view::npos ? suggested
                                                       : suggested.substr(separator + 1));
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '_';
  }
  // Drops every leading dot, so ".bashrc" becomes "bashrc" and ".." becomes empty.
  // find_first_not_of gives npos for an all-dot name, and erase then clears the whole name.
  name.erase(0, name.find_first_not_of('.'));
  if (name.size() > kMaxDownloadNameBytes) {
    const std::size_t dot = name.rfind('.');
    // The extension counts its dot: ".jpg" is 4 bytes and is kept. A 41-byte tail after the last
    // dot is not kept, and the whole name is cut instead.
    const bool keep = dot != std::string::npos && name.size() - dot <= kMaxKeptExtension;
    const std::string extension = keep ? name.substr(dot) : std::string();
    name =
        utf8_prefix(keep ? name.substr(0, dot) : name, kMaxDownloadNameBytes - extension.size()) +
        extension;
  }
  return name.empty() ? "download" : name;
}

std::string numbered_file_name(const std::string& name, int n) {
  if (n == 0) return name;
  const std::string number = " (" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  // A dot only at the start is not treated as an extension, so the number goes at the end.
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

std::optional<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                           std::string_view suggested) {
  // O_DIRECTORY makes a plain file fail here, as well as a missing path.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  const std::string name = download_file_name(suggested);
  std::optional<std::filesystem::path> reserved;
  for (int n = 0; n <= kMaxNumber && !reserved; ++n) {
    const std::string candidate = numbered_file_name(name, n);
    bool taken = false;
    for (const char* suffix : kEngineSuffixes) taken = taken || exists_at(dir, candidate + suffix);
    if (taken) continue;
    // O_EXCL makes the create fail with EEXIST when anything, a symlink included, already has the
    // name, and O_NOFOLLOW keeps a link from being opened. EEXIST moves on to the next number.
    const int fd =
        openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      reserved = folder / candidate;
    } else if (errno != EEXIST) {
      break;
    }
  }
  close(dir);
  return reserved;
}

std::optional<std::filesystem::path> downloads_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path folder = xdg != nullptr
                                           ? std::filesystem::path(xdg)
                                           : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code error;
  // Errors from creating the folder are ignored here; is_directory alone decides, so a folder that
  // already exists still counts.
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

}  // namespace lv::platform
