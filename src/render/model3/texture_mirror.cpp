#include "render/model3/texture_mirror.h"

namespace vrn::render::model3 {

std::array<float, 4> decode_texel(u32 format, u16 t) {
  auto n4 = [](u32 v) { return float(v & 15) / 15.0f; };
  auto lum_alpha = [&](u32 lum, u32 alpha) { return std::array<float, 4>{n4(lum), n4(lum), n4(lum), n4(alpha)}; };
  auto lum4 = [&](u32 lum) {
    const float l = n4(lum);
    return std::array<float, 4>{l, l, l, (lum & 15) == 15 ? 0.0f : 1.0f};
  };
  auto lum8 = [](u32 v) {
    const float l = float(v & 0xFF) / 255.0f;
    return std::array<float, 4>{l, l, l, (v & 0xFF) == 255 ? 0.0f : 1.0f};
  };
  switch (format) {
    case 0:
      return {float((t >> 10) & 31) / 31.0f, float((t >> 5) & 31) / 31.0f, float(t & 31) / 31.0f,
              (t & 0x8000) ? 0.0f : 1.0f};
    case 1: return lum_alpha(t, t >> 4);
    case 2: return lum_alpha(t >> 4, t);
    case 3: return lum_alpha(t >> 8, t >> 12);
    case 4: return lum_alpha(t >> 12, t >> 8);
    case 5: return lum8(t);
    case 6: return lum8(t >> 8);
    case 7: return {n4(t >> 12), n4(t >> 8), n4(t >> 4), n4(t)};
    case 8: return lum4(t);
    case 9: return lum4(t >> 4);
    case 10: return lum4(t >> 8);
    case 11: return lum4(t >> 12);
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
  }
}

}  // namespace vrn::render::model3
