#include <algorithm>
#include <vector>

#include "host/pictures/decode_formats.h"
#include "host/pictures/picture_jpeg.h"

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

// The reduced scale to decode at: libjpeg's scaled inverse DCT averages each block for free, so
// the largest of 1/8, 1/4 and 1/2 that still leaves twice the target, for the area filter to
// finish without the blockiness of a bare block average.
unsigned scale_for(const jpeg_decompress_struct& info, const RowSink& sink) {
  if (!sink.target) return 1;
  const FitSize target = sink.target(info.image_width, info.image_height);
  unsigned denominator = 8;
  while (denominator > 1 &&
         ((info.image_width + denominator - 1) / denominator < 2 * uint64_t{target.width} ||
          (info.image_height + denominator - 1) / denominator < 2 * uint64_t{target.height})) {
    denominator /= 2;
  }
  return denominator;
}

// A progressive (or otherwise multi-scan) JPEG keeps every DCT coefficient of the picture until
// its last scan has arrived: 2 bytes for each sample of each component, in whole blocks.
uint64_t coefficient_bytes(const jpeg_decompress_struct& info) {
  uint64_t total = 0;
  for (int i = 0; i < info.num_components; ++i) {
    const jpeg_component_info& component = info.comp_info[i];
    const uint64_t h = std::max(1, component.h_samp_factor);
    const uint64_t v = std::max(1, component.v_samp_factor);
    total += (uint64_t{component.width_in_blocks} + h - 1) / h * h *
             ((uint64_t{component.height_in_blocks} + v - 1) / v * v) * DCTSIZE2 * sizeof(JCOEF);
  }
  return total;
}

}  // namespace

bool jpeg(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  // Everything with a destructor lives before setjmp, so that a jump back skips none.
  std::vector<uint8_t> decoded;
  std::vector<uint8_t> converted;
  BudgetHold hold(limits.budget);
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
  const bool ok = stream_allowed(info.image_width, info.image_height, limits, err) &&
                  (!jpeg_has_multiple_scans(&info) || hold.take(coefficient_bytes(info), err));
  if (!ok) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                         : cmyk                                 ? JCS_CMYK
                                                                : JCS_RGB;
  info.scale_num = 1;
  info.scale_denom = scale_for(info, sink);
  jpeg_start_decompress(&info);
  const uint32_t width = info.output_width;
  const uint32_t height = info.output_height;
  const PixelLayout layout =
      info.out_color_space == JCS_GRAYSCALE ? PixelLayout::kGray : PixelLayout::kRgb;
  decoded.resize(size_t{width} * info.output_components);
  if (cmyk) converted.resize(size_t{width} * 3);
  if (!start(sink, {width, height, layout, SampleType::kU8}, err)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < height) {
    JSAMPROW target = decoded.data();
    jpeg_read_scanlines(&info, &target, 1);
    if (cmyk) cmyk_to_rgb(decoded.data(), converted.data(), width, info.saw_Adobe_marker);
    sink.row(cmyk ? converted.data() : decoded.data());
  }
  // Reads the rest of the data up to the end marker, so that a file cut short fails here.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace lv::decode
