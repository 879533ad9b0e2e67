// Resizing a picture by area averaging as its rows arrive, so that no more than a few rows of
// accumulators and the result are ever held.
//
// Each output pixel is the average of the source area it covers, every source pixel weighted by
// how much of it lies inside: the box filter, exact for any ratio, which neither aliases fine
// patterns when shrinking nor invents detail. Enlarging repeats pixels, blending only at their
// edges. Pixels with alpha are weighted by it, so that the colour of transparent pixels (often
// arbitrary) does not bleed into their neighbours. 8- and 16-bit samples are averaged as stored;
// floating-point samples (linear light) likewise, NaN counting as 0.
#pragma once

#include <cstdint>
#include <vector>

#include "host/pictures/picture.h"

namespace lv {

// The part of the source an output shows, in source pixels: x, y its top left corner (which may be
// fractional), width and height its size. The whole source by default.
struct SourceWindow {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class AreaResampler {
 public:
  // Resizes `source` to out_width x out_height (each at least 1); `window` picks the part shown
  // (a cover crop), or the whole source when its width or height is 0.
  AreaResampler(const RowFormat& source, uint32_t out_width, uint32_t out_height,
                SourceWindow window = {});

  // The next source row, top to bottom: source.width pixels as RowSink delivers them.
  void add_row(const uint8_t* row);
  // True once every output row is complete (rows after the window's last are not needed).
  bool complete() const { return next_out_ == out_.height; }
  // The output, with the source's layout and sample type. Only once, when complete.
  Picture take() { return std::move(out_); }

 private:
  // For each output index along one side, which source indices it averages and with what weight.
  struct Axis {
    std::vector<uint32_t> first;
    std::vector<uint32_t> count;
    std::vector<uint32_t> weight_at;  // index into weights of each output's first weight
    std::vector<float> weights;
  };
  static Axis axis(uint32_t source, uint32_t out, double start, double length);

  void load_row(const uint8_t* row);
  void finish_row();

  RowFormat source_;
  Picture out_;
  Axis columns_;
  Axis rows_;
  uint32_t channels_;
  int alpha_ = -1;                  // index of the alpha channel, or -1
  float full_ = 1;                  // the largest sample value: 255, 65535 or 1
  uint32_t next_in_ = 0;            // the next source row
  uint32_t next_out_ = 0;           // the output row being accumulated
  std::vector<float> line_;         // the current source row, premultiplied, as floats
  std::vector<float> reduced_;      // the current source row averaged across
  std::vector<float> accumulated_;  // the output row being accumulated
};

}  // namespace lv
