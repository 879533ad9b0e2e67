/*
 * Resizes a picture by box-filter averaging while its rows arrive top to bottom. The constructor
 * builds one weight table per side: for each output column or row, the first source index it
 * covers, how many it covers, and a weight for each. add_row turns each source row into floats and
 * premultiplies colour by alpha. It then reduces the row across into reduced_ and adds it, with
 * its row weight, into accumulated_. When an output row's last source row has arrived, finish_row
 * undoes the premultiplication, writes the row into out_ and clears the accumulator.
 */
#include "host/pictures/area_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/pictures/decode_formats.h"

namespace lv {
namespace {

// Reads one sample as a float; 16-bit and float samples are copied out with memcpy, so the row
// need not be aligned.
float load(const uint8_t* at, SampleType sample) {
  switch (sample) {
    case SampleType::kU8:
      return *at;
    case SampleType::kU16: {
      uint16_t value;
      std::memcpy(&value, at, 2);
      return value;
    }
    case SampleType::kF32: {
      float value;
      std::memcpy(&value, at, 4);
      // Infinities would turn into NaN once weighted by 0; no picture needs values this large.
      return std::isnan(value) ? 0.0f : std::clamp(value, -1e30f, 1e30f);
    }
  }
  // Reached only for a value outside the enum.
  return 0;
}

// Integer samples are rounded half away from zero and clamped to their range, so 1000.5 becomes
// 1001 and -3 becomes 0; floats are written unrounded.
void store(float value, uint8_t* at, SampleType sample) {
  switch (sample) {
    case SampleType::kU8:
      *at = uint8_t(std::clamp(std::lround(value), 0L, 255L));
      return;
    case SampleType::kU16: {
      const uint16_t stored = uint16_t(std::clamp(std::lround(value), 0L, 65535L));
      std::memcpy(at, &stored, 2);
      return;
    }
    case SampleType::kF32:
      std::memcpy(at, &value, 4);
      return;
  }
}

}  // namespace

AreaResampler::Axis AreaResampler::axis(uint32_t source, uint32_t out, double start,
                                        double length) {
  Axis axis;
  axis.first.resize(out);
  axis.count.resize(out);
  axis.weight_at.resize(out);
  // Each output covers `step` source pixels; `out` is at least 1.
  const double step = length / out;
  for (uint32_t i = 0; i < out; ++i) {
    const double from = start + i * step;
    const double to = from + step;
    // Clamping keeps windows that start before 0 or past the last pixel on a real source index.
    const uint32_t first = uint32_t(std::clamp(std::floor(from), 0.0, double(source - 1)));
    // `last` is never below `first`, so each output covers at least one source pixel.
    const uint32_t last =
        uint32_t(std::clamp(std::ceil(to) - 1, double(first), double(source - 1)));
    axis.first[i] = first;
    axis.count[i] = last - first + 1;
    axis.weight_at[i] = uint32_t(axis.weights.size());
    // Example: shrinking 3 to 2 gives a step of 1.5. Output 0 spans 0 to 1.5 and covers pixels 0
    // and 1 by 1 and 0.5, so its weights are 2/3 and 1/3. Output 1 gets 1/3 and 2/3, which turns
    // 0, 90, 180 into 30 and 150.
    double total = 0;
    for (uint32_t j = first; j <= last; ++j) {
      total += std::max(0.0, std::min<double>(to, j + 1) - std::max<double>(from, j));
    }
    for (uint32_t j = first; j <= last; ++j) {
      const double part = std::max(0.0, std::min<double>(to, j + 1) - std::max<double>(from, j));
      // A window reaching past the source's edge leaves nothing to cover: the edge pixel stands in.
      axis.weights.push_back(total > 0 ? float(part / total) : (j == first ? 1.0f : 0.0f));
    }
  }
  return axis;
}

AreaResampler::AreaResampler(const RowFormat& source, uint32_t out_width, uint32_t out_height,
                             SourceWindow window)
    : source_(source), channels_(channels(source.layout)) {
  // A window with no width or height stands for the whole source.
  if (window.width <= 0 || window.height <= 0) {
    window = {0, 0, double(source.width), double(source.height)};
  }
  out_ = decode::blank_picture(out_width, out_height, source.layout, source.sample);
  columns_ = axis(source.width, out_width, window.x, window.width);
  rows_ = axis(source.height, out_height, window.y, window.height);
  // Alpha is always the last channel of these two layouts.
  if (source.layout == PixelLayout::kGrayAlpha || source.layout == PixelLayout::kRgba) {
    alpha_ = int(channels_) - 1;
  }
  full_ = source.sample == SampleType::kU8    ? 255.0f
          : source.sample == SampleType::kU16 ? 65535.0f
                                              : 1.0f;
  // One source row, one reduced row and one output row of floats: the memory used does not grow
  // with the source's height.
  line_.resize(size_t{source.width} * channels_);
  reduced_.resize(size_t{out_width} * channels_);
  accumulated_.assign(size_t{out_width} * channels_, 0.0f);
}

void AreaResampler::load_row(const uint8_t* row) {
  const uint32_t bytes = sample_bytes(source_.sample);
  const size_t count = size_t{source_.width} * channels_;
  for (size_t i = 0; i < count; ++i) line_[i] = load(row + i * bytes, source_.sample);
  if (alpha_ >= 0) {
    for (size_t p = 0; p < count; p += channels_) {
      // Coverage is alpha scaled to 0..1, so 8-bit alpha 128 multiplies colour by about 0.5.
      const float coverage = std::clamp(line_[p + alpha_] / full_, 0.0f, 1.0f);
      for (int c = 0; c < alpha_; ++c) line_[p + c] *= coverage;
    }
  }
  // Each output column sums its covered source pixels times their column weights, channel by
  // channel.
  for (uint32_t o = 0; o < out_.width; ++o) {
    float* to = &reduced_[size_t{o} * channels_];
    std::fill(to, to + channels_, 0.0f);
    const float* weight = &columns_.weights[columns_.weight_at[o]];
    const float* from = &line_[size_t{columns_.first[o]} * channels_];
    for (uint32_t k = 0; k < columns_.count[o]; ++k, from += channels_) {
      for (uint32_t c = 0; c < channels_; ++c) to[c] += weight[k] * from[c];
    }
  }
}

void AreaResampler::finish_row() {
  const uint32_t bytes = sample_bytes(out_.sample);
  // Output rows are tightly packed, so row next_out_ starts at next_out_ * width * channels *
  // bytes.
  uint8_t* to = out_.samples.data() + size_t{next_out_} * out_.width * channels_ * bytes;
  for (uint32_t o = 0; o < out_.width; ++o) {
    float* pixel = &accumulated_[size_t{o} * channels_];
    if (alpha_ >= 0) {
      // Back from premultiplied: the average colour of what is visible.
      const float coverage = std::clamp(pixel[alpha_] / full_, 0.0f, 1.0f);
      // Where nothing is visible, colour is set to 0, giving transparent black.
      for (int c = 0; c < alpha_; ++c) pixel[c] = coverage > 0 ? pixel[c] / coverage : 0.0f;
    }
    for (uint32_t c = 0; c < channels_; ++c, to += bytes) store(pixel[c], to, out_.sample);
  }
  // Cleared so the next output row starts from zero.
  std::fill(accumulated_.begin(), accumulated_.end(), 0.0f);
  ++next_out_;
}

void AreaResampler::add_row(const uint8_t* row) {
  const uint32_t y = next_in_++;
  // next_in_ counts every row given, even skipped ones, because row indices must keep matching
  // rows_.
  if (complete() || y < rows_.first[next_out_]) return;  // outside the window
  load_row(row);
  // A source row can finish one output row and start the next, or, when enlarging, be all of
  // several.
  while (!complete() && y >= rows_.first[next_out_]) {
    // k is this row's place among the source rows of the current output row; it picks its weight.
    const uint32_t k = y - rows_.first[next_out_];
    const float weight = rows_.weights[rows_.weight_at[next_out_] + k];
    for (size_t i = 0; i < accumulated_.size(); ++i) accumulated_[i] += weight * reduced_[i];
    // More source rows still belong to this output row, so it waits for them. Otherwise the row is
    // finished, and the loop tries the same source row on the next output row. When enlarging 1
    // row to 2, row 0 completes both outputs.
    if (k + 1 < rows_.count[next_out_]) break;
    finish_row();
  }
}

}  // namespace lv
