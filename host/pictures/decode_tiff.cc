#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/pictures/codec_module.h"

namespace lv::decode {
namespace {

// libtiff reads through these callbacks from the input held in memory.
struct MemoryFile {
  Bytes bytes;
  uint64_t position = 0;
  std::string first_error;
};

tmsize_t read_proc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<MemoryFile*>(handle);
  if (size <= 0 || file->position >= file->bytes.size()) return 0;
  size_t count = std::min<uint64_t>(uint64_t(size), file->bytes.size() - file->position);
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return tmsize_t(count);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(handle);
  uint64_t base = whence == SEEK_CUR ? file->position : whence == SEEK_END ? file->bytes.size() : 0;
  // libtiff passes negative relative offsets as wrapped-around unsigned values.
  file->position = base + offset;
  return file->position;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int keep_first_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* file = static_cast<MemoryFile*>(user_data);
  if (file->first_error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    file->first_error = text;
  }
  return 1;
}

int ignore_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

template <typename T>
T field_or(TIFF* tiff, ttag_t tag, T fallback) {
  T value{};
  return TIFFGetField(tiff, tag, &value) == 1 ? value : fallback;
}

bool tiff_failure(std::string* err, const MemoryFile& file, const char* what) {
  return refuse(err, std::string("TIFF: ") + (file.first_error.empty() ? what : file.first_error));
}

// Grey or RGB, with or without alpha, 8- or 16-bit integer or 32-bit float samples stored pixel
// by pixel: decoded directly so that the sample type stays, and handed over as it is read. libtiff
// hands the samples over in the machine's byte order. Strips are read a row at a time; tiles a
// row of tiles at a time, which is held (and taken from the budget, since a file may declare
// tiles as large as the picture).
bool read_direct(TIFF* tiff, const RowFormat& format, const DecodeLimits& limits,
                 const RowSink& sink, MemoryFile& file, std::string* err) {
  const size_t pixel = pixel_bytes(format.layout, format.sample);
  const size_t row_bytes = size_t{format.width} * pixel;
  if (TIFFIsTiled(tiff)) {
    const uint32_t tile_w = field_or<uint32_t>(tiff, TIFFTAG_TILEWIDTH, 0);
    const uint32_t tile_h = field_or<uint32_t>(tiff, TIFFTAG_TILELENGTH, 0);
    const uint64_t tile_bytes = uint64_t{tile_w} * tile_h * pixel;
    if (tile_w == 0 || tile_h == 0 || tmsize_t(tile_bytes) != TIFFTileSize(tiff)) {
      return tiff_failure(err, file, "damaged tile layout");
    }
    const uint64_t band_rows = std::min(tile_h, format.height);
    BudgetHold hold(limits.budget);
    if (!hold.take(tile_bytes + band_rows * row_bytes, err)) return false;
    std::vector<uint8_t> tile(tile_bytes);
    std::vector<uint8_t> band(band_rows * row_bytes);
    if (!start(sink, format, err)) return false;
    for (uint32_t y = 0; y < format.height; y += tile_h) {
      const uint32_t rows = std::min(tile_h, format.height - y);
      for (uint32_t x = 0; x < format.width; x += tile_w) {
        if (TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, x, y, 0, 0), tile.data(),
                                tmsize_t(tile_bytes)) != tmsize_t(tile_bytes)) {
          return tiff_failure(err, file, "damaged picture data");
        }
        const size_t copy = size_t{std::min(tile_w, format.width - x)} * pixel;
        for (uint32_t r = 0; r < rows; ++r) {
          std::memcpy(band.data() + r * row_bytes + x * pixel,
                      tile.data() + size_t{r} * tile_w * pixel, copy);
        }
      }
      for (uint32_t r = 0; r < rows; ++r) sink.row(band.data() + r * row_bytes);
    }
    return true;
  }
  if (tmsize_t(row_bytes) != TIFFScanlineSize(tiff)) {
    return tiff_failure(err, file, "damaged strip layout");
  }
  if (!start(sink, format, err)) return false;
  std::vector<uint8_t> row(row_bytes);
  for (uint32_t y = 0; y < format.height; ++y) {
    if (TIFFReadScanline(tiff, row.data(), y, 0) != 1) {
      return tiff_failure(err, file, "damaged picture data");
    }
    sink.row(row.data());
  }
  return true;
}

// The pixel type of a directly decodable picture, or nullopt.
std::optional<SampleType> direct_sample_type(TIFF* tiff) {
  const auto bits = field_or<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE, 1);
  const auto format = field_or<uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  const auto photometric = field_or<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, 0xffff);
  const auto samples = field_or<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  const auto planar = field_or<uint16_t>(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  const auto orientation = field_or<uint16_t>(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  const bool shape = planar == PLANARCONFIG_CONTIG &&
                     ((photometric == PHOTOMETRIC_MINISBLACK && samples <= 2) ||
                      (photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4)));
  if (!shape) return std::nullopt;
  // 8-bit pictures have a general path that also turns them upright; deeper ones keep their type
  // and are taken as stored.
  if (bits == 8 && format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT) {
    return SampleType::kU8;
  }
  if (bits == 16 && format == SAMPLEFORMAT_UINT) return SampleType::kU16;
  if (bits == 32 && format == SAMPLEFORMAT_IEEEFP) return SampleType::kF32;
  return std::nullopt;
}

}  // namespace

bool codec::tiff(Bytes bytes, const DecodeLimits& limits, const RowSink& sink, std::string* err) {
  MemoryFile file{bytes};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return refuse(err, "TIFF: out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keep_first_error, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignore_warning, nullptr);
  // "m": never map the "file"; it is our read-only buffer.
  std::unique_ptr<TIFF, TiffCloser> tiff(
      TIFFClientOpenExt("picture", "rm", &file, read_proc, write_proc, seek_proc, close_proc,
                        size_proc, map_proc, unmap_proc, options.get()));
  if (!tiff) return tiff_failure(err, file, "damaged header");
  const uint32_t width = field_or<uint32_t>(tiff.get(), TIFFTAG_IMAGEWIDTH, 0);
  const uint32_t height = field_or<uint32_t>(tiff.get(), TIFFTAG_IMAGELENGTH, 0);

  if (std::optional<SampleType> sample = direct_sample_type(tiff.get())) {
    if (!stream_allowed(width, height, limits, err)) return false;
    const auto samples = field_or<uint16_t>(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    const PixelLayout layouts[] = {PixelLayout::kGray, PixelLayout::kGrayAlpha, PixelLayout::kRgb,
                                   PixelLayout::kRgba};
    return read_direct(tiff.get(), {width, height, layouts[samples - 1], *sample}, limits, sink,
                       file, err);
  }

  // Everything else (palettes, bilevel, YCbCr, CMYK, separate planes, odd bit depths) through
  // libtiff's general RGBA reader, which fills a whole raster.
  BudgetHold hold(limits.budget);
  if (!whole_allowed(width, height, uint64_t{width} * height * 4, limits, hold, err)) return false;
  char reason[1024] = "";
  if (!TIFFRGBAImageOK(tiff.get(), reason)) return refuse(err, std::string("TIFF: ") + reason);
  Picture picture = blank_picture(width, height, PixelLayout::kRgba, SampleType::kU8);
  auto* raster = reinterpret_cast<uint32_t*>(picture.samples.data());
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, ORIENTATION_TOPLEFT, 1)) {
    return tiff_failure(err, file, "damaged picture data");
  }
  // The reader packs each pixel into a 32-bit word; spread it into bytes in R, G, B, A order.
  for (size_t i = 0; i < size_t{width} * height; ++i) {
    uint32_t packed = raster[i];
    uint8_t* pixel = picture.samples.data() + i * 4;
    pixel[0] = uint8_t(TIFFGetR(packed));
    pixel[1] = uint8_t(TIFFGetG(packed));
    pixel[2] = uint8_t(TIFFGetB(packed));
    pixel[3] = uint8_t(TIFFGetA(packed));
  }
  return deliver(sink, picture, err);
}

}  // namespace lv::decode
