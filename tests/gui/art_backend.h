#pragma once
// A render backend for the overlay's artwork tests: render_probe's capture
// backend whose overlay textures are kept as copies of the pixels handed
// over (the upload a GPU backend would make), numbered from 1, with counts
// of what was made and destroyed.
#include <cstring>
#include <vector>

#include "tests/tools/render_probe/capture_backend.h"

namespace vrn::test {

class ArtBackend : public CaptureBackend {
 public:
  struct Texture {
    u32 width = 0;
    u32 height = 0;
    std::vector<u8> pixels;
    bool alive = false;
  };

  u64 create_overlay_texture(u32 width, u32 height, const u8* pixels) override {
    if (width == 0 || height == 0 || !pixels) return 0;
    Texture& t = textures.emplace_back();
    t.width = width;
    t.height = height;
    t.pixels.resize(size_t(width) * height * 4);
    std::memcpy(t.pixels.data(), pixels, t.pixels.size());
    t.alive = true;
    return textures.size();
  }
  void destroy_overlay_texture(u64 handle) override {
    if (handle >= 1 && handle <= textures.size()) {
      textures[handle - 1].alive = false;
      textures[handle - 1].pixels = {};
      ++destroyed;
    }
  }
  void* overlay_texture_id(u64 handle) const override { return reinterpret_cast<void*>(uintptr_t(handle)); }

  size_t alive() const {
    size_t n = 0;
    for (const Texture& t : textures) n += t.alive;
    return n;
  }

  std::vector<Texture> textures;
  size_t destroyed = 0;
};

}  // namespace vrn::test
