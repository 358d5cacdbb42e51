#pragma once
// The 3D output of one Model 1 or Model 2 frame: an ordered list of
// screen-space polygons and the statistics of the pass that made them. It is
// all the renderers see of the boards' geometry hardware. Written only on the
// main thread: by the geometrizer at vertical blank on the Model 2 boards, by
// the display-list processor on Model 1.
#include <array>
#include <vector>

#include "base/types.h"

namespace vrn::hw {

// One corner. x runs across a picture 496 + 2 x extra width pixels wide
// (0 = left edge), y down 384 rows; z is eye-space depth (larger is farther,
// Model 1 stores 1.0); u and v are in eighths of a texel; w is reserved.
struct RenderVertex {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
  float w = 0.0f;
};

struct RenderPolygon {
  // Texture header word 0 (flags).
  static constexpr u16 width_code_mask = 0x0007;    // width = 32 << code
  static constexpr u16 height_code_mask = 0x0038;   // height = 32 << code
  static constexpr u16 seamless_u = 0x0040;
  static constexpr u16 seamless_v = 0x0080;
  static constexpr u16 mirror_u = 0x0100;
  static constexpr u16 mirror_v = 0x0200;
  static constexpr u16 micro_scale_mask = 0x0C00;
  static constexpr u16 micro_enable = 0x1000;
  static constexpr u16 translucent = 0x2000;
  static constexpr u16 textured = 0x4000;
  static constexpr u16 stippled = 0x8000;

  std::array<RenderVertex, 8> vertices{};  // entries at and past count are zero
  u8 count = 3;                            // 3 to 8 corners, a convex outline
  u16 flags = 0;
  u16 tone = 0;     // bits 0-7: tone curve = luminance entries number x 128 on
  u16 texture = 0;  // sheet origin, bank (bit 12), microtexture origin
  u16 color = 0;    // bits 6-15: palette entry 4096 + (color >> 6)
  u8 light = 0;     // intensity 0-255
  i32 lod = 0;      // base-2 logarithm, 7 fraction bits
  i16 clip_x0 = 0;  // clip rectangle, right and bottom inclusive
  i16 clip_y0 = 0;
  i16 clip_x1 = 0;
  i16 clip_y1 = 0;
  u8 window = 0;       // 0 before the frame's first window command, then 1, 2, ...
  i32 flat_color = 0;  // negative: direct 24-bit colour, nothing else applies

  // The four pixel paths: 0 solid, 1 solid translucent, 2 textured,
  // 3 textured translucent.
  unsigned pixel_path() const { return (flags >> 13) & 3u; }
};
static_assert(sizeof(RenderVertex) == 24);
static_assert(sizeof(RenderPolygon) == 224, "renderers stream 224-byte records");

struct GeoFrameStats {
  u32 culled_backface = 0;
  u32 culled_linktype0 = 0;
  u32 culled_master_z = 0;
  u32 culled_behind = 0;
  u32 clipped_left = 0;
  u32 clipped_right = 0;
  u32 clipped_top = 0;
  u32 clipped_bottom = 0;
  std::array<u32, 32> opcode_counts{};
  u32 list_words = 0;  // operand words consumed (command words and jumps not counted)
  u32 list_jumps = 0;
  u32 list_start = 0;
  i16 window_x0 = 0;
  i16 window_y0 = 0;
  i16 window_x1 = 0;
  i16 window_y1 = 0;
  struct Center {
    i16 x = 0;
    i16 y = 0;
  };
  std::array<Center, 4> centers{};
  u16 center_select = 0;
  float focus_x = 0.0f;
  float focus_y = 0.0f;
  float light_x = 0.0f;
  float light_y = 0.0f;
  float light_z = 0.0f;
  float lod_scale = 0.0f;
  u32 mode = 0;
  u8 z_clip = 0;  // 255 = off
  u32 z_sort = 0;  // the bits of a float
  u32 non_finite = 0;
};

struct RenderFrame {
  std::vector<RenderPolygon> polygons;  // front to back
  u32 sorted = 0;
  u32 culled = 0;
  u32 clipped_out = 0;
  GeoFrameStats stats;
  // The widescreen extra width E (columns on each side) that the polygons'
  // x coordinates and clip columns include. Set by the geometrizer's flush and
  // by the Model 1 emit; the software renderer subtracts it so a widened frame
  // still gives the 4:3 picture, while the GPU backends keep the wide one.
  u32 extra_width = 0;

  // Empties the list, keeping its capacity, and zeroes every statistic.
  void clear();
  // Appends a default polygon (3 corners, everything else zero) to fill in place.
  RenderPolygon& add_polygon() { return polygons.emplace_back(); }
};

}  // namespace vrn::hw
