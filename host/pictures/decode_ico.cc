// Windows icons: the largest entry of the directory, which is either a whole PNG file or a
// bitmap without its file header (1-, 4- or 8-bit palette, 24- or 32-bit), whose height counts
// both the colour rows and the 1-bit transparency mask that follows them, bottom row first.
#include <cstring>
#include <string_view>

#include "host/pictures/decode_formats.h"

namespace lv::decode {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

// One directory entry: area from the width and height bytes, the stated bit count, and where the
// entry's data lies.
struct Entry {
  uint64_t area = 0;
  uint32_t bits = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

std::optional<Entry> largest_entry(Bytes bytes) {
  const uint32_t count = le16(bytes.data() + 4);
  // A 6-byte header, then 16 bytes per entry.
  if (count == 0 || bytes.size() < 6 + size_t{count} * 16) return std::nullopt;
  Entry best;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes.data() + 6 + i * 16;
    // A stored 0 means 256.
    const uint64_t area = uint64_t{e[0] ? e[0] : 256u} * (e[1] ? e[1] : 256u);
    // Bit count at offset 6, data size at 8, data offset at 12.
    const Entry entry{area, le16(e + 6), le32(e + 12), le32(e + 8)};
    // The largest area wins, then the higher bit count, then the earlier entry: a 0 x 0 entry
    // (65536) beats 48 x 48.
    if (i == 0 || area > best.area || (area == best.area && entry.bits > best.bits)) best = entry;
  }
  // Written so that offset plus size cannot overflow.
  if (best.offset > bytes.size() || bytes.size() - best.offset < best.size) return std::nullopt;
  return best;
}

std::optional<Picture> bitmap(Bytes dib, const DecodeLimits& limits, BudgetHold& hold,
                              std::string* err) {
  if (dib.size() < 40 || le32(dib.data()) < 40) return fail(err, "ICO: damaged bitmap header");
  const uint32_t header_size = le32(dib.data());
  const int32_t stored_width = int32_t(le32(dib.data() + 4));
  const int32_t stored_height = int32_t(le32(dib.data() + 8));
  const uint32_t bits = le16(dib.data() + 14);
  const uint32_t compression = le32(dib.data() + 16);
  const uint32_t colours_used = le32(dib.data() + 32);
  if (stored_width <= 0 || stored_height <= 0) return fail(err, "ICO: bad bitmap size");
  const uint32_t width = uint32_t(stored_width);
  // The stored height counts the mask rows too: 64 gives 32; a stored 1 gives 0, which
  // size_allowed refuses.
  const uint32_t height = uint32_t(stored_height) / 2;
  if (!size_allowed(width, height, limits, err)) return std::nullopt;
  if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
    return fail(err, "ICO: unsupported bitmap format");
  }

  // Palette entries are 4 bytes, blue, green, red and one more; with no stated count there are 2
  // to the bit count.
  const uint64_t palette_size = bits <= 8 ? (colours_used ? colours_used : 1u << bits) : 0;
  // Rows are padded to 4 bytes: width 10 at 4 bits needs 5 bytes, stored as 8; its mask row takes
  // 4.
  const uint64_t colour_stride = (uint64_t{width} * bits + 31) / 32 * 4;
  const uint64_t mask_stride = (uint64_t{width} + 31) / 32 * 4;
  const uint64_t colour_at = uint64_t{header_size} + palette_size * 4;
  const uint64_t mask_at = colour_at + colour_stride * height;
  if (palette_size > 256 || dib.size() < mask_at) return fail(err, "ICO: truncated bitmap");
  // Some writers leave out the mask of 32-bit entries; their alpha channel is enough.
  const bool has_mask = dib.size() >= mask_at + mask_stride * height;
  // Only 32-bit entries may omit the mask.
  if (!has_mask && bits != 32) return fail(err, "ICO: truncated bitmap");
  if (!hold.take(uint64_t{width} * height * 4, err)) return std::nullopt;

  Picture picture = blank_picture(width, height, PixelLayout::kRgba, SampleType::kU8);
  const uint8_t* palette = dib.data() + header_size;
  bool any_alpha = false;
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are stored bottom first.
    const uint8_t* row = dib.data() + colour_at + colour_stride * (height - 1 - y);
    uint8_t* out = picture.samples.data() + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x, out += 4) {
      const uint8_t* bgr = nullptr;
      if (bits <= 8) {
        const uint32_t per_byte = 8 / bits;
        // Pixels fill each byte from its top bits: at 4 bits, even x takes the high nibble.
        const uint32_t shift = 8 - bits * (x % per_byte + 1);
        const uint32_t index = row[x / per_byte] >> shift & ((1u << bits) - 1);
        if (index >= palette_size) return fail(err, "ICO: colour index outside the palette");
        bgr = palette + index * 4;
      } else {
        bgr = row + size_t{x} * (bits / 8);
      }
      // Stored order is blue, green, red.
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
      out[3] = bits == 32 ? bgr[3] : 255;
      // Records whether any pixel has non-zero alpha; a 32-bit entry whose alpha is zero
      // everywhere falls back to the mask.
      any_alpha = any_alpha || out[3] != 0;
    }
  }
  // The mask decides transparency unless a 32-bit entry carries its own alpha.
  if (has_mask && (bits != 32 || !any_alpha)) {
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = dib.data() + mask_at + mask_stride * (height - 1 - y);
      uint8_t* out = picture.samples.data() + size_t{y} * width * 4;
      for (uint32_t x = 0; x < width; ++x) {
        // A set mask bit, read from the top bit down, makes the pixel transparent.
        out[x * 4 + 3] = (row[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
      }
    }
  }
  return picture;
}

}  // namespace

bool ico(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  if (bytes.size() < 6) return refuse(err, "ICO: truncated header");
  std::optional<Entry> entry = largest_entry(bytes);
  if (!entry) return refuse(err, "ICO: damaged directory");
  // largest_entry has checked that this range lies within the input.
  Bytes data = bytes.subspan(entry->offset, entry->size);
  std::string_view head(reinterpret_cast<const char*>(data.data()), data.size());
  // A PNG entry goes to the PNG decoder with the same limits and sink.
  if (head.starts_with(kPngSignature)) return png(data, limits, sink, err);
  BudgetHold hold(limits.budget);
  const std::optional<Picture> picture = bitmap(data, limits, hold, err);
  return picture && deliver(sink, *picture, err);
}

}  // namespace lv::decode
