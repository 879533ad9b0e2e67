// Where a download that a page starts may land: a new file of the user's Downloads folder.
//
// A page names its download (Content-Disposition, the address's last segment, an anchor's
// download attribute), so the name is hostile. It is cut to one plain file name that is neither
// hidden nor a path, and it never replaces a file: when the name is taken, " (1)", " (2)", ... is
// added before the extension, and the file is created exclusively, never through a link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::platform {

// The longest file name we make, in bytes: well under the file systems' 255, so that a number
// and the engine's temporary suffix still fit.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;

// One plain file name made from `suggested`: only what follows its last '/' or '\\'; control
// characters become '_'; leading dots and blanks and trailing dots and blanks are dropped; cut to
// kMaxDownloadNameBytes on a UTF-8 character boundary, keeping a short extension. "download"
// when nothing is left.
std::string download_file_name(std::string_view suggested);

// `name` with " (n)" before its extension (the part from the last '.'); `name` itself for n 0.
std::string numbered_file_name(const std::string& name, int n);

// Creates a new empty file in `folder` for the download named `suggested` (made plain with
// download_file_name) under the first of name, "name (1)", ... up to "name (9999)" that is
// free, together with the names the engine writes beside it while it downloads (".wkdownload"
// and ".wkdownload~" added). The creation is exclusive and follows no link, so no existing file is
// ever opened. Returns the new file's path, or nullopt when no name could be created (folder
// missing or not writable, every number taken).
std::optional<std::filesystem::path> reserve_download_file(const std::filesystem::path& folder,
                                                           std::string_view suggested);

// The user's Downloads folder (the XDG user directory DOWNLOAD, else ~/Downloads), created when
// missing. nullopt when it is not a folder and cannot be made one.
std::optional<std::filesystem::path> downloads_folder();

}  // namespace lv::platform
