#pragma once
// The software renderer's benchmark frame, shared by `video_bench --case
// soft` and the renderer's tests: 10,000 textured quads of 8 to 24 pixels a
// side scattered over the picture, a third of them translucent, at depths
// that make every pixel blend two texture levels, over random texture
// sheets, palette, colour translation and tone curves. Deterministic for a
// seed; corners sit on a 1/16-pixel grid.
#include <cmath>
#include <random>
#include <vector>

#include "base/types.h"
#include "hw/model2/render_frame.h"

namespace vrn::bench {

struct SoftBenchScene {
  std::vector<u16> palette;     // 8192 entries
  std::vector<u16> color_xlat;  // 0x6000
  std::vector<u8> luma;         // 0x10000
  std::vector<u32> sheets[2];   // 1024 x 2048 texels each
  hw::RenderFrame frame;
  u32 background = 0xFF201008;
};

inline SoftBenchScene make_soft_bench_scene(u32 seed, u32 polygons = 10000) {
  SoftBenchScene s;
  std::mt19937 rng(seed);
  auto pick = [&](u32 lo, u32 hi) { return std::uniform_int_distribution<u32>(lo, hi)(rng); };
  s.palette.resize(8192);
  for (auto& e : s.palette) e = u16(pick(0, 0x7FFF));
  s.color_xlat.resize(0x6000);
  for (auto& e : s.color_xlat) e = u16(pick(0, 0xFFFF));
  s.luma.resize(0x10000);
  for (size_t i = 0; i < s.luma.size(); ++i) s.luma[i] = u8(std::min<size_t>(255, (i & 127) * 2 + pick(0, 8)));
  for (auto& sheet : s.sheets) {
    sheet.resize(1024 * 2048 / 8);
    for (auto& w : sheet) w = rng();
  }
  s.frame.polygons.reserve(polygons);
  for (u32 n = 0; n < polygons; ++n) {
    hw::RenderPolygon& p = s.frame.add_polygon();
    p.count = 4;
    const float side = float(pick(8 * 16, 24 * 16)) / 16.0f;
    const float cx = float(pick(0, 495 * 16)) / 16.0f;
    const float cy = float(pick(0, 383 * 16)) / 16.0f;
    const double angle = double(pick(0, 359)) * 3.14159265358979 / 180.0;
    const float dx = std::round(float(std::cos(angle)) * side * 8.0f) / 16.0f;
    const float dy = std::round(float(std::sin(angle)) * side * 8.0f) / 16.0f;
    // Corners of a square around the centre, in outline order.
    const float ox[4] = {-dx - dy, dx - dy, dx + dy, -dx + dy};
    const float oy[4] = {-dy + dx, dy + dx, dy - dx, -dy - dx};
    const u32 code = pick(0, 2);
    const float tex = float(32u << code) * 8.0f;  // eighths of a texel
    const float depth = float(pick(16, 400));
    for (u32 i = 0; i < 4; ++i) {
      hw::RenderVertex& v = p.vertices[i];
      v.x = cx + ox[i];
      v.y = cy + oy[i];
      v.z = depth + float(i);
      v.u = (i == 1 || i == 2) ? tex : 0.0f;
      v.v = (i >= 2) ? tex : 0.0f;
    }
    p.flags = u16(hw::RenderPolygon::textured | code | (code << 3) |
                  (n % 3 == 0 ? hw::RenderPolygon::translucent : 0) |
                  (pick(0, 3) == 0 ? hw::RenderPolygon::seamless_u : 0) |
                  (pick(0, 3) == 0 ? hw::RenderPolygon::mirror_v : 0));
    p.tone = u16(pick(0, 255));
    p.texture = u16(pick(0, 31) | (pick(0, 31) << 6) | (pick(0, 1) << 12));
    p.color = u16(pick(0, 1023) << 6);
    p.light = u8(pick(96, 255));
    // A level-of-detail reference below the depth's logarithm, so that
    // d = log2(z) - lod lands between two levels.
    const i32 e = i32(std::floor(std::log2(depth) * 256.0));
    p.lod = e - i32(pick(130, 500));
    p.clip_x0 = 0;
    p.clip_y0 = 0;
    p.clip_x1 = 496;
    p.clip_y1 = 384;
  }
  return s;
}

}  // namespace vrn::bench
