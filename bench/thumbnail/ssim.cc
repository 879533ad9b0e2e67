// lv_bench_ssim REFERENCE.ppm PICTURE.ppm: prints the SSIM of the picture's luma against the
// reference's (Wang et al. 2004: 11x11 Gaussian window, sigma 1.5, K1 0.01, K2 0.03, windows
// wholly inside the picture) and the PSNR over the three colour channels, in dB. Both are 8-bit
// binary PPMs of the same size; no tool on this machine prints SSIM.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> samples;
};

// The next number of a PPM header, past white space and comments.
bool header_number(std::istream& in, int* value) {
  for (;;) {
    const int c = in.peek();
    if (c == '#') {
      in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    } else if (std::isspace(c)) {
      in.get();
    } else {
      return bool(in >> *value);
    }
  }
}

bool read_ppm(const char* file, Rgb* out) {
  std::ifstream in(file, std::ios::binary);
  char magic[2] = {};
  int maxval = 0;
  if (!in.read(magic, 2) || magic[0] != 'P' || magic[1] != '6' || !header_number(in, &out->width) ||
      !header_number(in, &out->height) || !header_number(in, &maxval) || maxval != 255 ||
      out->width <= 0 || out->height <= 0)
    return false;
  in.get();  // the one white-space character after the header
  out->samples.resize(size_t(out->width) * size_t(out->height) * 3);
  return bool(
      in.read(reinterpret_cast<char*>(out->samples.data()), std::streamsize(out->samples.size())));
}

std::vector<double> luma(const Rgb& p) {
  std::vector<double> y(size_t(p.width) * size_t(p.height));
  for (size_t i = 0; i < y.size(); ++i)
    y[i] = 0.299 * p.samples[i * 3] + 0.587 * p.samples[i * 3 + 1] + 0.114 * p.samples[i * 3 + 2];
  return y;
}

// Separable Gaussian filter, keeping only the windows wholly inside ("valid").
std::vector<double> blur(const std::vector<double>& in, int w, int h, int* ow, int* oh) {
  constexpr int kSize = 11;
  double kernel[kSize], sum = 0;
  for (int i = 0; i < kSize; ++i) sum += kernel[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
  for (double& k : kernel) k /= sum;
  *ow = w - kSize + 1;
  *oh = h - kSize + 1;
  std::vector<double> across(size_t(*ow) * size_t(h)), out(size_t(*ow) * size_t(*oh));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < *ow; ++x) {
      double v = 0;
      for (int i = 0; i < kSize; ++i) v += kernel[i] * in[size_t(y) * size_t(w) + size_t(x + i)];
      across[size_t(y) * size_t(*ow) + size_t(x)] = v;
    }
  for (int y = 0; y < *oh; ++y)
    for (int x = 0; x < *ow; ++x) {
      double v = 0;
      for (int i = 0; i < kSize; ++i)
        v += kernel[i] * across[size_t(y + i) * size_t(*ow) + size_t(x)];
      out[size_t(y) * size_t(*ow) + size_t(x)] = v;
    }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Rgb a, b;
  if (argc != 3 || !read_ppm(argv[1], &a) || !read_ppm(argv[2], &b)) {
    std::fprintf(stderr, "usage: %s REFERENCE.ppm PICTURE.ppm (8-bit binary PPMs)\n", argv[0]);
    return 2;
  }
  if (a.width != b.width || a.height != b.height || a.width < 11 || a.height < 11) {
    std::fprintf(stderr, "sizes differ or are too small: %dx%d and %dx%d\n", a.width, a.height,
                 b.width, b.height);
    return 1;
  }
  const int w = a.width, h = a.height;
  const std::vector<double> x = luma(a), y = luma(b);
  std::vector<double> xx(x.size()), yy(x.size()), xy(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    xx[i] = x[i] * x[i];
    yy[i] = y[i] * y[i];
    xy[i] = x[i] * y[i];
  }
  int ow = 0, oh = 0;
  const auto mx = blur(x, w, h, &ow, &oh), my = blur(y, w, h, &ow, &oh);
  const auto sxx = blur(xx, w, h, &ow, &oh), syy = blur(yy, w, h, &ow, &oh),
             sxy = blur(xy, w, h, &ow, &oh);
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  for (size_t i = 0; i < mx.size(); ++i) {
    const double vx = sxx[i] - mx[i] * mx[i], vy = syy[i] - my[i] * my[i],
                 cxy = sxy[i] - mx[i] * my[i];
    total += ((2 * mx[i] * my[i] + c1) * (2 * cxy + c2)) /
             ((mx[i] * mx[i] + my[i] * my[i] + c1) * (vx + vy + c2));
  }
  double squared = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    const double d = double(a.samples[i]) - double(b.samples[i]);
    squared += d * d;
  }
  const double mse = squared / double(a.samples.size());
  std::printf("%.4f %.2f\n", total / double(mx.size()),
              mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
  return 0;
}
