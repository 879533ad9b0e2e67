// The thumbnail of a downloaded picture: a JPEG that fits into 300 x 300.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/pictures/picture.h"

namespace lv {

inline constexpr uint32_t kThumbnailBox = 300;

// The thumbnail picture of `body`: the picture fitted into kThumbnailBox x kThumbnailBox (the
// size fit_size gives; a picture whose fitted size is its own keeps it) by area averaging, with
// the decoded layout and sample type. The picture is reduced as it is decoded (decode_image_rows):
// JPEG and WebP at a reduced scale first, and never held whole by the formats that allow it, so a
// thumbnail of any size of such a picture takes a few megabytes; the others wait for the decode
// budget. Fails (nullopt, reason in *err when err is not null) exactly when decoding fails.
std::optional<Picture> fit_thumbnail(std::span<const uint8_t> body, const DecodeLimits& limits,
                                     std::string* err);

// Saves the fitted picture at `thumb_path` (by its extension, so normally a JPEG) with 8-bit
// samples (see to_8bit), atomically: the file appears whole or not at all, and an existing file
// is never overwritten. Returns true on success; on failure false with a reason in *err (when err
// is not null).
bool save_thumbnail(const Picture& thumbnail, const std::string& thumb_path, std::string* err);

// Decodes `body`, fits it into kThumbnailBox x kThumbnailBox and saves it at `thumb_path`:
// fit_thumbnail, then save_thumbnail. No file is left when either fails. Any thread may call it.
bool make_thumbnail(std::span<const uint8_t> body, const std::string& thumb_path,
                    const DecodeLimits& limits, std::string* err);

}  // namespace lv
