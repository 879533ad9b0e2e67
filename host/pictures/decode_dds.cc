// DirectDraw surfaces: the top level of the first surface, either block-compressed (DXT1, DXT3,
// DXT5, that is BC1 to BC3; decoded to RGBA) or uncompressed RGB, RGBA, luminance or luminance
// with alpha described by channel bit masks (decoded to 8-bit samples).
#include <bit>
#include <cstring>

#include "host/pictures/decode_formats.h"

namespace lv::decode {
namespace {

// The pixel data starts right after this offset, where decoding begins.
constexpr size_t kHeaderEnd = 128;  // "DDS " and the 124-byte header
// Flag bits at offset 80: kFourCc selects block decoding, kRgb or kLuminance the uncompressed
// path, and kAlphaPixels makes that path read an alpha mask.
constexpr uint32_t kAlphaPixels = 0x1;
constexpr uint32_t kFourCc = 0x4;
constexpr uint32_t kRgb = 0x40;
constexpr uint32_t kLuminance = 0x20000;

using Rgba = uint8_t[4];

// Repeats each channel's top bits in the freed low bits, so the maximum reaches 255: red 31 gives
// 248 | 7 = 255, red 16 gives 128 | 4 = 132.
void expand_565(uint32_t c, Rgba out) {
  const uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
  out[0] = uint8_t(r << 3 | r >> 2);
  out[1] = uint8_t(g << 2 | g >> 4);
  out[2] = uint8_t(b << 3 | b >> 2);
  out[3] = 255;
}

// The colour half of a block: two 5:6:5 end points and 2-bit indices. BC1 uses a three-colour
// mode with transparent black when the first end point is not the greater; BC2 and BC3 never do.
void color_block(const uint8_t* block, bool always_four, Rgba pixels[16]) {
  const uint32_t c0 = le16(block), c1 = le16(block + 2), indices = le32(block + 4);
  Rgba palette[4];
  expand_565(c0, palette[0]);
  expand_565(c1, palette[1]);
  for (int i = 0; i < 3; ++i) {
    const uint32_t a = palette[0][i], b = palette[1][i];
    // Four-colour mode takes rounded thirds (a = 255, b = 0 gives 170 and 85); three-colour mode,
    // also chosen when the end points are equal, takes the midpoint, 128, and makes index 3 black.
    if (c0 > c1 || always_four) {
      palette[2][i] = uint8_t((2 * a + b + 1) / 3);
      palette[3][i] = uint8_t((a + 2 * b + 1) / 3);
    } else {
      palette[2][i] = uint8_t((a + b + 1) / 2);
      palette[3][i] = 0;
    }
  }
  palette[2][3] = 255;
  palette[3][3] = (c0 > c1 || always_four) ? 255 : 0;
  // Two index bits per pixel, pixel 0 in the lowest bits, rows of four.
  for (int p = 0; p < 16; ++p) std::memcpy(pixels[p], palette[indices >> (2 * p) & 3], 4);
}

// BC2: sixteen explicit 4-bit alphas.
void explicit_alpha(const uint8_t* block, Rgba pixels[16]) {
  // The even pixel of each pair is in the low nibble; times 17 maps 15 to 255 and 8 to 136.
  for (int p = 0; p < 16; ++p) pixels[p][3] = uint8_t((block[p / 2] >> (4 * (p % 2)) & 15) * 17);
}

// BC3: two 8-bit end points and 3-bit indices into eight (or six plus 0 and 255) alphas.
void interpolated_alpha(const uint8_t* block, Rgba pixels[16]) {
  const uint32_t a0 = block[0], a1 = block[1];
  uint32_t alphas[8] = {a0, a1};
  for (uint32_t k = 2; k < 8; ++k) {
    // a0 > a1 interpolates in sevenths (255 and 0 give 219 at k = 2); otherwise k = 2..5
    // interpolate in fifths (0 and 255 give 51 at k = 2) and k = 6 and 7 are 0 and 255.
    alphas[k] = a0 > a1  ? ((8 - k) * a0 + (k - 1) * a1 + 3) / 7
                : k < 6  ? ((6 - k) * a0 + (k - 1) * a1 + 2) / 5
                : k == 6 ? 0
                         : 255;
  }
  uint64_t indices = 0;
  // Six index bytes form a 48-bit little-endian number, three bits per pixel.
  for (int i = 0; i < 6; ++i) indices |= uint64_t{block[2 + i]} << (8 * i);
  for (int p = 0; p < 16; ++p) pixels[p][3] = uint8_t(alphas[indices >> (3 * p) & 7]);
}

std::optional<Picture> block_compressed(Bytes bytes, uint32_t width, uint32_t height, int bc,
                                        BudgetHold& hold, std::string* err) {
  // BC2 and BC3 blocks hold 8 bytes of alpha before 8 of colour, hence the colour half at
  // block_bytes - 8.
  const size_t block_bytes = bc == 1 ? 8 : 16;
  // Edge blocks count whole: a width of 5 needs 2 blocks.
  const uint64_t blocks_x = (uint64_t{width} + 3) / 4, blocks_y = (uint64_t{height} + 3) / 4;
  // surface has checked that the 128-byte header is present, so the subtraction cannot wrap.
  if (bytes.size() - kHeaderEnd < blocks_x * blocks_y * block_bytes) {
    return fail(err, "DDS: truncated");
  }
  if (!hold.take(uint64_t{width} * height * 4, err)) return std::nullopt;
  Picture picture = blank_picture(width, height, PixelLayout::kRgba, SampleType::kU8);
  const uint8_t* block = bytes.data() + kHeaderEnd;
  for (uint64_t by = 0; by < blocks_y; ++by) {
    for (uint64_t bx = 0; bx < blocks_x; ++bx, block += block_bytes) {
      Rgba pixels[16];
      color_block(block + block_bytes - 8, bc != 1, pixels);
      if (bc == 2) explicit_alpha(block, pixels);
      if (bc == 3) interpolated_alpha(block, pixels);
      for (uint64_t p = 0; p < 16; ++p) {
        const uint64_t x = bx * 4 + p % 4, y = by * 4 + p / 4;
        // Pixels of edge blocks past the picture are dropped.
        if (x >= width || y >= height) continue;
        std::memcpy(picture.samples.data() + (y * width + x) * 4, pixels[p], 4);
      }
    }
  }
  return picture;
}

// One channel's bits under `mask`, scaled to 0..255.
uint8_t masked(uint32_t value, uint32_t mask) {
  if (mask == 0) return 255;
  // top is the field's largest value: mask 0xF800 gives top 31, and a field of 16 becomes 16 * 255
  // / 31 = 131.
  const uint32_t top = mask >> std::countr_zero(mask);
  return uint8_t(uint64_t((value & mask) >> std::countr_zero(mask)) * 255 / top);
}

std::optional<Picture> uncompressed(Bytes bytes, uint32_t width, uint32_t height, uint32_t flags,
                                    BudgetHold& hold, std::string* err) {
  // Pixel format at offset 80: bit count at 88, red, green, blue and alpha masks at 92 to 104.
  const uint8_t* format = bytes.data() + 80;
  const uint32_t bits = le32(format + 8);
  const uint32_t masks[4] = {le32(format + 12), le32(format + 16), le32(format + 20),
                             flags & kAlphaPixels ? le32(format + 24) : 0};
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return fail(err, "DDS: bad bit count");
  const uint32_t pixel = bits / 8;
  // Pixels are packed without row padding.
  if (bytes.size() - kHeaderEnd < uint64_t{width} * height * pixel) {
    return fail(err, "DDS: truncated");
  }
  const bool gray = flags & kLuminance;
  const bool alpha = masks[3] != 0;
  const PixelLayout layout = gray ? (alpha ? PixelLayout::kGrayAlpha : PixelLayout::kGray)
                                  : (alpha ? PixelLayout::kRgba : PixelLayout::kRgb);
  if (!hold.take(uint64_t{width} * height * channels(layout), err)) return std::nullopt;
  Picture picture = blank_picture(width, height, layout, SampleType::kU8);
  const uint8_t* in = bytes.data() + kHeaderEnd;
  uint8_t* out = picture.samples.data();
  for (uint64_t i = 0; i < uint64_t{width} * height; ++i, in += pixel) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < pixel; ++b) value |= uint32_t(in[b]) << (8 * b);
    *out++ = masked(value, masks[0]);
    if (!gray) {
      *out++ = masked(value, masks[1]);
      *out++ = masked(value, masks[2]);
    }
    if (alpha) *out++ = masked(value, masks[3]);
  }
  return picture;
}

// The top level of the first surface, held whole (decoded from 4 x 4 blocks).
std::optional<Picture> surface(Bytes bytes, const DecodeLimits& limits, BudgetHold& hold,
                               std::string* err) {
  // Requires header size 124 at offset 4 and pixel-format size 32 at offset 76.
  if (bytes.size() < kHeaderEnd || le32(bytes.data() + 4) != 124 || le32(bytes.data() + 76) != 32) {
    return fail(err, "DDS: damaged header");
  }
  // Height is stored before width.
  const uint32_t height = le32(bytes.data() + 12);
  const uint32_t width = le32(bytes.data() + 16);
  if (!size_allowed(width, height, limits, err)) return std::nullopt;
  const uint32_t flags = le32(bytes.data() + 80);
  if (flags & kFourCc) {
    const std::string_view four_cc(reinterpret_cast<const char*>(bytes.data() + 84), 4);
    const int bc = four_cc == "DXT1" ? 1 : four_cc == "DXT3" ? 2 : four_cc == "DXT5" ? 3 : 0;
    if (bc == 0) return fail(err, "DDS: unsupported compression");
    return block_compressed(bytes, width, height, bc, hold, err);
  }
  if (flags & (kRgb | kLuminance)) return uncompressed(bytes, width, height, flags, hold, err);
  return fail(err, "DDS: unsupported pixel format");
}

}  // namespace

bool dds(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  // The hold lives until deliver returns, so whatever it holds stays held while the picture is
  // delivered.
  BudgetHold hold(limits.budget);
  const std::optional<Picture> picture = surface(bytes, limits, hold, err);
  return picture && deliver(sink, *picture, err);
}

}  // namespace lv::decode
