// Row-by-row JPEG decoding, shared by the whole-picture decoder and the thumbnail maker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/src/lv/decode_formats.h"

namespace lv::decode {

// Where read_jpeg_rows hands what it decodes. All three members must be set.
struct JpegRowSink {
  // Called once, before any row, with the picture's size (within the limits) and its layout:
  // kGray for greyscale pictures, kRgb for all others (CMYK is converted).
  std::function<void(uint32_t width, uint32_t height, PixelLayout layout)> start;
  // The first row at or after `row` that the sink wants, or the height when it wants no more.
  // The last row is handed over whether wanted or not.
  // Rows in between are skipped without colour conversion, and whole blocks of rows without
  // their inverse DCT; a row that is read has the same samples whatever was skipped before it.
  std::function<uint32_t(uint32_t row)> next_wanted;
  // One wanted row's 8-bit samples, width * channels bytes; valid during the call only.
  std::function<void(uint32_t row, const uint8_t* samples)> take_row;
};

// Decodes the JPEG in `bytes` row by row with libjpeg, keeping no more than one row of output.
// The whole input is decoded to its last row and read to its end marker even when the sink wants
// no more rows, so that a truncated or damaged file fails; the decoder's "corrupt data" warnings
// count as errors. A progressive JPEG is an exception to the one-row memory use: libjpeg holds all
// of its coefficients until the last scan has arrived. Returns false with
// a reason in *err (when err is not null) on any failure; the sink may have seen rows by then.
bool read_jpeg_rows(Bytes bytes, const DecodeLimits& limits, const JpegRowSink& sink,
                    std::string* err);

}  // namespace lv::decode
