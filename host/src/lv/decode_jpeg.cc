#include "host/src/lv/decode_jpeg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/src/lv/picture_jpeg.h"

namespace lv::decode {
namespace {

// libjpeg reports damaged data (a truncated file, a bad Huffman code, stray bytes) as warnings and
// goes on with made-up samples; we refuse such pictures. Only the two notes that say nothing about
// the samples stay harmless.
void on_message(j_common_ptr info, int level) {
  if (level >= 0) return;
  int code = info->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  JpegErrorTrap::leave(info);
}

// Adobe's CMYK JPEGs store inverted inks (255 = no ink); others store plain ones.
void cmyk_to_rgb(const uint8_t* cmyk, uint8_t* rgb, uint32_t width, bool inverted) {
  for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    uint32_t k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int i = 0; i < 3; ++i) {
      uint32_t c = inverted ? cmyk[i] : 255 - cmyk[i];
      rgb[i] = uint8_t((c * k + 127) / 255);
    }
  }
}

}  // namespace

bool read_jpeg_rows(Bytes bytes, const DecodeLimits& limits, const JpegRowSink& sink,
                    std::string* err) {
  // Everything with a destructor lives before setjmp, so that a jump back skips none.
  std::vector<uint8_t> decoded;
  std::vector<uint8_t> converted;
  jpeg_decompress_struct info;
  JpegErrorTrap trap;
  info.err = trap.install();
  trap.manager.emit_message = on_message;
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_decompress(&info);
    fail(err, std::string("JPEG: ") + trap.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  if (!size_allowed(info.image_width, info.image_height, limits, err)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                         : cmyk                                 ? JCS_CMYK
                                                                : JCS_RGB;
  jpeg_start_decompress(&info);
  const uint32_t width = info.output_width;
  const uint32_t height = info.output_height;
  PixelLayout layout =
      info.out_color_space == JCS_GRAYSCALE ? PixelLayout::kGray : PixelLayout::kRgb;
  decoded.resize(size_t{width} * info.output_components);
  if (cmyk) converted.resize(size_t{width} * 3);
  sink.start(width, height, layout);

  while (info.output_scanline < height) {
    uint32_t row = info.output_scanline;
    // The last row is always read: skipping to the end marks the data as consumed without
    // decoding it, and a file cut short would then pass.
    uint32_t wanted = std::min(sink.next_wanted(row), height - 1);
    if (wanted > row) {
      // One call per gap: skipping in several smaller steps across block rows loses the
      // neighbouring chroma rows that upsampling needs, and later rows come out different.
      jpeg_skip_scanlines(&info, wanted - row);
      continue;
    }
    JSAMPROW target = decoded.data();
    jpeg_read_scanlines(&info, &target, 1);
    if (cmyk) cmyk_to_rgb(decoded.data(), converted.data(), width, info.saw_Adobe_marker);
    sink.take_row(row, cmyk ? converted.data() : decoded.data());
  }
  // Reads the rest of the data up to the end marker, so that a file cut short fails here.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

std::optional<Picture> jpeg(Bytes bytes, const DecodeLimits& limits, std::string* err) {
  Picture picture;
  size_t row_bytes = 0;
  JpegRowSink sink{
      .start =
          [&](uint32_t width, uint32_t height, PixelLayout layout) {
            picture = blank_picture(width, height, layout, SampleType::kU8);
            row_bytes = size_t{width} * channels(layout);
          },
      .next_wanted = [](uint32_t row) { return row; },
      .take_row =
          [&](uint32_t row, const uint8_t* samples) {
            std::memcpy(picture.samples.data() + row * row_bytes, samples, row_bytes);
          },
  };
  if (!read_jpeg_rows(bytes, limits, sink, err)) return std::nullopt;
  return picture;
}

}  // namespace lv::decode
