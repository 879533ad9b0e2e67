// lv_bench_photo W H BASE: writes a photograph-like picture of W x H pixels as BASE.ppm (8 bits
// per sample), BASE.16.ppm (16 bits) and BASE.exr (half floats, linear light, ZIP compressed),
// the same picture in all three. The thumbnail benchmark makes its other formats from these with
// vipsthumbnail's own library, so every tool reads the same pixels.
//
// The picture is built row by row, so hundreds of megapixels take only a few rows of memory: a
// smooth fractal of colour (features from the whole picture down to 16 pixels), texture at 4
// pixels, and grain at every pixel. The fine parts are what a thumbnail must average away; a
// sampled thumbnail keeps them as noise.
#include <ImfHeader.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

uint32_t hash(uint32_t x, uint32_t y, uint32_t c) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ c * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

// -1 .. 1
float lattice(uint32_t x, uint32_t y, uint32_t c) {
  return float(hash(x, y, c) >> 8) / 8388608.0f - 1.0f;
}

float smooth(float t) { return t * t * (3 - 2 * t); }

// Value noise with lattice spacing `cell` pixels; `salt` keeps octaves apart.
float noise(float x, float y, float cell, uint32_t c, uint32_t salt) {
  const float fx = x / cell, fy = y / cell;
  const auto ix = uint32_t(fx), iy = uint32_t(fy);
  const float tx = smooth(fx - float(ix)), ty = smooth(fy - float(iy));
  const uint32_t ch = c + salt * 8;
  const float a = lattice(ix, iy, ch), b = lattice(ix + 1, iy, ch);
  const float d = lattice(ix, iy + 1, ch), e = lattice(ix + 1, iy + 1, ch);
  return (a + (b - a) * tx) + ((d + (e - d) * tx) - (a + (b - a) * tx)) * ty;
}

float srgb_to_linear(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

bool write_all(FILE* f, const void* data, size_t size) {
  return std::fwrite(data, 1, size, f) == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WIDTH HEIGHT BASE\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "bad size\n");
    return 2;
  }
  const std::string base = argv[3];

  // The coarse fractal is computed once on a grid of 16-pixel cells and interpolated per pixel.
  constexpr int kCell = 16;
  const int gw = width / kCell + 2, gh = height / kCell + 2;
  const float largest = float(std::max(gw, gh));
  std::vector<float> grid(size_t(gw) * size_t(gh) * 3);
  for (int gy = 0; gy < gh; ++gy) {
    for (int gx = 0; gx < gw; ++gx) {
      for (uint32_t c = 0; c < 3; ++c) {
        float sum = 0, amplitude = 0.5f;
        for (float cell = largest / 2; cell >= 1; cell /= 2, amplitude *= 0.62f)
          sum += amplitude * noise(float(gx), float(gy), cell, c, uint32_t(cell));
        grid[(size_t(gy) * size_t(gw) + size_t(gx)) * 3 + c] = sum;
      }
    }
  }

  FILE* ppm8 = std::fopen((base + ".ppm").c_str(), "wb");
  FILE* ppm16 = std::fopen((base + ".16.ppm").c_str(), "wb");
  if (ppm8 == nullptr || ppm16 == nullptr) {
    std::perror(base.c_str());
    return 1;
  }
  std::fprintf(ppm8, "P6\n%d %d\n255\n", width, height);
  std::fprintf(ppm16, "P6\n%d %d\n65535\n", width, height);

  Imf::Header header(width, height);
  header.compression() = Imf::ZIP_COMPRESSION;
  Imf::RgbaOutputFile exr((base + ".exr").c_str(), header, Imf::WRITE_RGB);

  constexpr int kBand = 64;
  std::vector<uint8_t> row8(size_t(width) * 3);
  std::vector<uint8_t> row16(size_t(width) * 6);
  std::vector<Imf::Rgba> band(size_t(width) * kBand);
  // sRGB to linear for every 16-bit value, as a table: the power function per sample would
  // dominate the run time.
  std::vector<half> linear(65536);
  for (size_t v = 0; v < linear.size(); ++v) linear[v] = half(srgb_to_linear(float(v) / 65535.0f));

  for (int y0 = 0; y0 < height; y0 += kBand) {
    const int rows = std::min(kBand, height - y0);
    for (int r = 0; r < rows; ++r) {
      const int y = y0 + r;
      const float gyf = float(y) / kCell;
      const int gy = int(gyf);
      const float ty = gyf - float(gy);
      for (int x = 0; x < width; ++x) {
        const float gxf = float(x) / kCell;
        const int gx = int(gxf);
        const float tx = gxf - float(gx);
        const float* g00 = &grid[(size_t(gy) * size_t(gw) + size_t(gx)) * 3];
        const float* g10 = g00 + 3;
        const float* g01 = g00 + size_t(gw) * 3;
        const float* g11 = g01 + 3;
        Imf::Rgba& out = band[size_t(r) * size_t(width) + size_t(x)];
        half* channels[3] = {&out.r, &out.g, &out.b};
        for (uint32_t c = 0; c < 3; ++c) {
          const float top = g00[c] + (g10[c] - g00[c]) * tx;
          const float bottom = g01[c] + (g11[c] - g01[c]) * tx;
          const float coarse = top + (bottom - top) * ty;
          const float texture = noise(float(x), float(y), 4, c, 1000);
          const float grain = lattice(uint32_t(x), uint32_t(y), c + 100);
          const float v = 0.5f + 0.55f * coarse + 0.10f * texture + 0.05f * grain;
          const auto v16 = uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
          row16[size_t(x) * 6 + c * 2] = uint8_t(v16 >> 8);
          row16[size_t(x) * 6 + c * 2 + 1] = uint8_t(v16 & 0xff);
          row8[size_t(x) * 3 + c] = uint8_t((uint32_t(v16) * 255 + 32767) / 65535);
          *channels[c] = linear[v16];
        }
        out.a = 1.0f;
      }
      if (!write_all(ppm8, row8.data(), row8.size()) ||
          !write_all(ppm16, row16.data(), row16.size())) {
        std::perror(base.c_str());
        return 1;
      }
    }
    // The frame buffer is addressed as if it held the whole picture.
    exr.setFrameBuffer(band.data() - ptrdiff_t(y0) * width, 1, size_t(width));
    exr.writePixels(rows);
  }
  if (std::fclose(ppm8) != 0 || std::fclose(ppm16) != 0) {
    std::perror(base.c_str());
    return 1;
  }
  return 0;
}
