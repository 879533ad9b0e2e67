// The picture decoder the platform uses on desktops where the program paints the wallpaper itself.
#pragma once

#include <optional>
#include <string>

#include "platform/wallpaper.h"

namespace lv {

// Reads the picture file at `path` (a regular file of at most kMaxWallpaperFileBytes; anything
// else, a FIFO or a device included, is refused without blocking) and decodes it with the program's
// own decoders into 8-bit RGB: grey is spread to the three channels, alpha is dropped, 16-bit
// samples keep their high byte and floating-point samples are clamped to 0..1. nullopt when the
// file cannot be read or is not a picture the decoders know.
std::optional<platform::RgbPicture> read_wallpaper_picture(const std::string& path);

inline constexpr std::size_t kMaxWallpaperFileBytes = 256u << 20;

}  // namespace lv
