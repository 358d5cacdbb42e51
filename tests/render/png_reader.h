#pragma once
// A PNG written by the dumps, read back as stored, for the tests to compare
// texel by texel. The image library is private to the including test.
#include <filesystem>
#include <vector>

#include "base/types.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace vrn::test {

struct Picture {
  int w = 0;
  int h = 0;
  int channels = 0;
  std::vector<u8> bytes;  // as stored: `channels` bytes a pixel
  bool ok() const { return w > 0; }
  const u8* at(int x, int y) const { return bytes.data() + (size_t(y) * w + x) * channels; }
};

inline Picture read_png(const std::filesystem::path& path) {
  Picture p;
  int n = 0;
  if (!stbi_info(path.string().c_str(), &p.w, &p.h, &n)) return {};
  stbi_uc* data = stbi_load(path.string().c_str(), &p.w, &p.h, &n, 0);
  if (!data) return {};
  p.channels = n;
  p.bytes.assign(data, data + size_t(p.w) * p.h * n);
  stbi_image_free(data);
  return p;
}

}  // namespace vrn::test
