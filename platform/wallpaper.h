// The desktop wallpaper of the current user, as one system call reads and sets it.
//
// The shape follows the system-parameters call that the host code is written against: the read
// fills a caller-owned buffer of 260 UTF-16 units (zero-terminated, the rest left as the caller
// filled it); the setting takes a zero-terminated UTF-16 path, stores it in the user's profile and
// announces the change. Both answer 1 on success; on anything else `*last_error` holds the system
// error code of the failure. Implementations hold no state of their own between calls and may be
// called from any thread at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv::platform {

inline constexpr uint32_t SPI_GETDESKWALLPAPER = 0x73;
inline constexpr uint32_t SPI_SETDESKWALLPAPER = 0x14;
inline constexpr uint32_t SPIF_UPDATEINIFILE = 1;
inline constexpr uint32_t SPIF_SENDCHANGE = 2;
inline constexpr uint32_t kWallpaperBufferUnits = 260;

class WallpaperSystem {
 public:
  virtual ~WallpaperSystem() = default;

  // Reads the wallpaper's path into `buffer` (`units` UTF-16 units, the path zero-terminated within
  // them); an empty path means a plain background and is a success. A path that is not valid text
  // is handed back as it is (unpaired surrogates included), never repaired.
  virtual int get_wallpaper(char16_t* buffer, uint32_t units, uint32_t* last_error) = 0;

  // Makes the picture at the zero-terminated `path` the wallpaper; `win_ini` carries
  // SPIF_UPDATEINIFILE | SPIF_SENDCHANGE. An empty path removes the picture (plain background).
  virtual int set_wallpaper(const char16_t* path, uint32_t win_ini, uint32_t* last_error) = 0;
};

// The wallpaper of this desktop (on Linux, that of the desktop found anew on each call); lives for
// the whole process.
WallpaperSystem& system_wallpaper();

// A picture as 8-bit RGB rows, top to bottom, for desktops where the program paints the wallpaper
// itself. pixels.size() == width * height * 3.
struct RgbPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};
// Reads the picture file at a path and scales it to fill a width x height screen: the proportion
// kept, enlarged or reduced until it covers the screen, the overflow cropped evenly on both sides.
// The answer is exactly width x height; nullopt when the file is not a picture it can decode.
using PictureDecoder = std::function<std::optional<RgbPicture>(const std::string& path,
                                                               uint32_t width, uint32_t height)>;

// What the system wallpaper needs of the program: its application folder, where it records the
// picture it last set on desktops that cannot be read back, and its picture decoder. Called once
// at start-up, before the first wallpaper call; until then such desktops answer ENOTSUP.
void configure_system_wallpaper(std::filesystem::path app_folder, PictureDecoder decoder);

// A short name for the class of a system error code ("not found", "permission denied", ...).
std::string system_error_category(uint32_t code);
// The system's message text for a system error code, without a trailing line break.
std::string system_error_message(uint32_t code);

}  // namespace lv::platform
