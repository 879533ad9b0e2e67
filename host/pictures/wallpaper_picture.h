// The picture decoder the platform uses on desktops where the program paints the wallpaper itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/wallpaper/wallpaper.h"

namespace lv {

inline constexpr std::size_t kMaxWallpaperFileBytes = 256u << 20;

// Reads the picture file at `path` (a regular file of at most kMaxWallpaperFileBytes; anything
// else, a FIFO or a device included, is refused without blocking), decodes it with the program's
// own decoders and scales it to fill a width x height screen by area averaging: the proportion
// kept, the picture enlarged or reduced until it covers the screen, the overflow cropped evenly on
// both sides. Grey is spread to the three channels, alpha is dropped, 16-bit samples keep their
// high byte and floating-point samples are clamped to 0..1. The picture is reduced as it is
// decoded (decode_image_rows), so no full-size copy of it is held where its format allows that.
// nullopt when the file cannot be read or is not a picture the decoders know, or when width or
// height is 0.
std::optional<platform::RgbPicture> read_wallpaper_picture(const std::string& path, uint32_t width,
                                                           uint32_t height);

}  // namespace lv
