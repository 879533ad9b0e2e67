// The desktop wallpaper of the current user: read the picture it shows, set another.
//
// Paths are bytes as the file system holds them, of any length. Both calls answer 0 on success and
// an errno value on failure (system_error_message() gives its text). The setting is kept with the
// user's desktop settings and shows at once. Implementations hold no state of their own between
// calls and may be called from any thread at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv::platform {

class WallpaperSystem {
 public:
  virtual ~WallpaperSystem() = default;

  // The path of the picture the desktop shows, into `*path`; the empty path means a plain
  // background and is a success. A path that is not valid text is handed back as it is, never
  // repaired.
  virtual int get_wallpaper(std::string* path) = 0;

  // Makes the picture at `path` the wallpaper; the empty path removes the picture (plain
  // background).
  virtual int set_wallpaper(const std::string& path) = 0;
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

// A short name for the class of an errno value ("not found", "permission denied", ...).
std::string system_error_category(int code);
// The system's message text for an errno value, without a trailing line break.
std::string system_error_message(int code);

}  // namespace lv::platform
