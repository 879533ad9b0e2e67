// Netpbm pictures: P1 and P4 bitmaps, P2 and P5 grey maps, P3 and P6 pixel maps (text and binary
// forms) and P7 arbitrary maps. Samples are scaled from 0..maxval to the full 8-bit range, or to
// the full 16-bit range when maxval is above 255.
#include <cstring>
#include <string_view>
#include <vector>

#include "host/pictures/decode_formats.h"

namespace lv::decode {
namespace {

class Reader {
 public:
  explicit Reader(Bytes bytes) : bytes_(bytes) {}

  size_t remaining() const { return bytes_.size() - at_; }
  bool at_end() const { return at_ >= bytes_.size(); }
  uint8_t peek() const { return bytes_[at_]; }
  uint8_t take() { return bytes_[at_++]; }

  static bool is_space(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

  // Skips white space and "#" comments, which run to the end of their line.
  void skip_space() {
    while (!at_end()) {
      if (peek() == '#') {
        while (!at_end() && peek() != '\n' && peek() != '\r') ++at_;
      } else if (is_space(peek())) {
        ++at_;
      } else {
        break;
      }
    }
  }

  // A decimal number after optional white space; nullopt when there is none or it is too large.
  std::optional<uint32_t> number() {
    skip_space();
    uint64_t value = 0;
    size_t digits = 0;
    while (!at_end() && peek() >= '0' && peek() <= '9') {
      value = value * 10 + (take() - '0');
      if (value > 0xffffffffu) return std::nullopt;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return uint32_t(value);
  }

  // One word of P7 header text after optional white space (not comments: they start lines).
  std::string_view word() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++at_;
    size_t start = at_;
    while (!at_end() && !is_space(peek())) ++at_;
    return {reinterpret_cast<const char*>(bytes_.data() + start), at_ - start};
  }

 private:
  Bytes bytes_;
  size_t at_ = 0;
};

struct Header {
  char kind = 0;  // '1' to '7'
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;  // samples per pixel
  uint32_t maxval = 0;
};

std::optional<Header> read_p7_header(Reader& in) {
  Header header{'7'};
  bool ended = false;
  while (!ended && !in.at_end()) {
    in.skip_space();
    std::string_view key = in.word();
    if (key == "ENDHDR") {
      ended = true;
    } else if (key == "TUPLTYPE") {
      while (!in.at_end() && in.peek() != '\n') in.take();
    } else if (key == "WIDTH" || key == "HEIGHT" || key == "DEPTH" || key == "MAXVAL") {
      std::optional<uint32_t> value = in.number();
      if (!value) return std::nullopt;
      (key == "WIDTH"    ? header.width
       : key == "HEIGHT" ? header.height
       : key == "DEPTH"  ? header.depth
                         : header.maxval) = *value;
    } else {
      return std::nullopt;
    }
  }
  // ENDHDR ends its line; the samples start after the line feed.
  if (!ended || in.at_end() || in.take() != '\n') return std::nullopt;
  if (header.depth < 1 || header.depth > 4) return std::nullopt;
  return header;
}

std::optional<Header> read_header(Reader& in) {
  in.take();  // 'P'
  const char kind = char(in.take());
  if (kind == '7') return read_p7_header(in);
  Header header{kind};
  std::optional<uint32_t> width = in.number();
  std::optional<uint32_t> height = in.number();
  if (!width || !height) return std::nullopt;
  header.width = *width;
  header.height = *height;
  header.depth = kind == '3' || kind == '6' ? 3 : 1;
  header.maxval = 1;
  if (kind != '1' && kind != '4') {
    std::optional<uint32_t> maxval = in.number();
    if (!maxval) return std::nullopt;
    header.maxval = *maxval;
  }
  // Exactly one white-space character separates the header from binary samples.
  if (kind == '4' || kind == '5' || kind == '6') {
    if (in.at_end() || !Reader::is_space(in.take())) return std::nullopt;
  }
  return header;
}

}  // namespace

bool pnm(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  Reader in(bytes);
  std::optional<Header> header = read_header(in);
  if (!header) return refuse(err, "PNM: damaged header");
  if (header->maxval < 1 || header->maxval > 65535) return refuse(err, "PNM: bad maximum value");
  if (!stream_allowed(header->width, header->height, limits, err)) return false;

  const char kind = header->kind;
  const bool text = kind == '1' || kind == '2' || kind == '3';
  const bool bitmap = kind == '1' || kind == '4';
  const bool wide = header->maxval > 255;
  const uint64_t row_count = uint64_t{header->width} * header->depth;
  // Every sample takes at least one byte (a bit for P4), so a short input fails before any row.
  const uint64_t least = kind == '4' ? uint64_t{(header->width + 7) / 8} * header->height
                                     : row_count * header->height *
                                           (text   ? 1
                                            : wide ? 2
                                                   : 1);
  if (in.remaining() < least) return refuse(err, "PNM: truncated");

  const PixelLayout layouts[] = {PixelLayout::kGray, PixelLayout::kGrayAlpha, PixelLayout::kRgb,
                                 PixelLayout::kRgba};
  const RowFormat format{header->width, header->height, layouts[header->depth - 1],
                         wide ? SampleType::kU16 : SampleType::kU8};
  if (!start(sink, format, err)) return false;
  std::vector<uint8_t> row(row_count * (wide ? 2 : 1));
  const uint32_t full = wide ? 65535 : 255;
  const uint32_t maxval = header->maxval;

  for (uint32_t y = 0; y < header->height; ++y) {
    uint8_t* out = row.data();
    uint8_t bits = 0;  // P4: the byte holding the current pixel; rows start on a new byte
    for (uint64_t i = 0; i < row_count; ++i) {
      uint32_t value = 0;
      if (kind == '4') {
        if (i % 8 == 0) bits = in.take();
        value = (bits >> (7 - i % 8)) & 1;
      } else if (kind == '1') {
        in.skip_space();
        if (in.at_end() || (in.peek() != '0' && in.peek() != '1')) {
          return refuse(err, "PNM: damaged");
        }
        value = uint32_t(in.take() - '0');
      } else if (text) {
        std::optional<uint32_t> number = in.number();
        if (!number) return refuse(err, "PNM: damaged or truncated");
        value = *number;
      } else {
        value = in.take();
        if (wide) value = value << 8 | in.take();
      }
      if (value > maxval) return refuse(err, "PNM: sample above the maximum value");
      // In bitmaps 1 is black.
      if (bitmap) value = 1 - value;
      const uint32_t scaled = maxval == full ? value : (value * full + maxval / 2) / maxval;
      if (wide) {
        const uint16_t sample = uint16_t(scaled);
        std::memcpy(out, &sample, 2);
        out += 2;
      } else {
        *out++ = uint8_t(scaled);
      }
    }
    sink.row(row.data());
  }
  return true;
}

}  // namespace lv::decode
