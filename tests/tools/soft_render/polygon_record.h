#pragma once
// One polygon as tests/tools/picref/raster.py packs it (POLY_FORMAT,
// "<48fBHHHHBihhhhBi"): the eight corners' x, y, z, u, v and w, then the
// polygon's fields, little-endian and unpadded.
#include <bit>
#include <cstddef>
#include <vector>

#include "base/types.h"
#include "hw/model2/render_frame.h"

namespace vrn::test {

inline constexpr size_t polygon_record_size = 48 * 4 + 1 + 2 * 4 + 1 + 4 + 2 * 4 + 1 + 4;

inline void put_polygon_record(std::vector<u8>& out, const hw::RenderPolygon& p) {
  const auto put = [&out](u32 v, size_t n) {
    for (size_t b = 0; b < n; ++b) out.push_back(u8(v >> (8 * b)));
  };
  for (const hw::RenderVertex& v : p.vertices) {
    for (float f : {v.x, v.y, v.z, v.u, v.v, v.w}) put(std::bit_cast<u32>(f), 4);
  }
  put(p.count, 1);
  put(p.flags, 2);
  put(p.tone, 2);
  put(p.texture, 2);
  put(p.color, 2);
  put(p.light, 1);
  put(u32(p.lod), 4);
  put(u16(p.clip_x0), 2);
  put(u16(p.clip_y0), 2);
  put(u16(p.clip_x1), 2);
  put(u16(p.clip_y1), 2);
  put(p.window, 1);
  put(u32(p.flat_color), 4);
}

}  // namespace vrn::test
