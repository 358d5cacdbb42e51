// Writes a PNG of a known pattern with the program's writer, for the
// outside checks (pngcheck, Python PIL, imgcmp):
//   png_fixture OUT WIDTH HEIGHT CHANNELS [noise]
// Byte c of pixel (x, y) is (x * 7 + y * 13 + c * 61 + x * y) & 255, or with
// "noise" a 32-bit LCG stream (seed 1) that does not compress.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/png_writer.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: png_fixture OUT WIDTH HEIGHT CHANNELS [noise]\n");
    return 2;
  }
  const unsigned w = unsigned(std::strtoul(argv[2], nullptr, 10));
  const unsigned h = unsigned(std::strtoul(argv[3], nullptr, 10));
  const unsigned ch = unsigned(std::strtoul(argv[4], nullptr, 10));
  const bool noise = argc > 5 && !std::strcmp(argv[5], "noise");
  std::vector<unsigned char> pixels(size_t(w) * h * ch);
  unsigned state = 1;
  size_t k = 0;
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      for (unsigned c = 0; c < ch; ++c) {
        if (noise) {
          state = state * 1664525u + 1013904223u;
          pixels[k++] = static_cast<unsigned char>(state >> 24);
        } else {
          pixels[k++] = static_cast<unsigned char>((x * 7 + y * 13 + c * 61 + x * y) & 255);
        }
      }
    }
  }
  return vrn::render::write_png(argv[1], w, h, ch, pixels.data()) ? 0 : 1;
}
