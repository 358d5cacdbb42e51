#pragma once
// The Model 1 display-list processor: turns the list the V60 writes into
// display-list RAM into flat-shaded screen-space polygons. The machine runs
// it twice at every vertical blank over the same list: pass 0 draws the 3D
// scene and the 2D objects, pass 1 the overlay objects. It keeps what the
// list builds up (attribute RAM, polygon RAM, materials, view port, matrix,
// light) from frame to frame.
//
// For every object it reads vertices, normals and flag words from the
// polygon ROM or polygon RAM, transforms them by the current matrix, lights
// them, culls back faces and picks a depth. At every view-port change and
// at the end of the list the pending polygons are sorted farthest first,
// clipped against the view frustum, projected and written into the frame
// with a direct 24-bit colour.
//
// Lists are outside input: word indices wrap, ROM reads past the end give
// 0.0, an object stops at 0x400000 vertices and a frame at `polygon_cap`
// polygons, so a bad list costs bounded time and memory.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"
#include "hw/model2/render_frame.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

struct Model1Vertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;  // view space; larger z is farther
  float sx = 0.0f, sy = 0.0f;          // screen position
};

struct Model1Polygon {
  u32 c0 = 0, c1 = 0, c2 = 0, c3 = 0;  // indices into the vertices, in outline order
  float depth = 0.0f;                  // sort key
  u32 colour = 0;                      // 0xRRGGBB
  u8 stippled = 0;
  u8 screen_space = 0;  // corners already projected
  float x_shift = 0.0f;  // added to every screen x (widescreen)
  u32 viewport = 0;
};

struct Model1Viewport {
  float focal_x = 0.0f, focal_y = 0.0f;
  float offset_x = 0.0f, offset_y = 0.0f;
  float slope_top = 0.0f, slope_bottom = 0.0f, slope_left = 0.0f, slope_right = 0.0f;
};

// What the machine hands each pass.
struct Model1ListParams {
  std::span<const u16> list;  // 0x8000 words
  std::span<const u16> palette;
  std::span<const u16> color_xlat;
  u64 frame = 0;
  u32 extra_width = 0;
  u16 hud_left = 0;
  u16 hud_right = 0;
};

class Model1DisplayList {
 public:
  static constexpr u32 list_words = 0x8000;
  static constexpr u32 attribute_words = 0xC0000;
  static constexpr u32 polygon_ram_words = 0x40000;
  static constexpr u32 max_commands = 0x8000;
  static constexpr u32 max_vertices = 0x400000;
  static constexpr u32 max_entries = 0x8000;  // per upload, per 2D object
  // Polygons one pass may write into its frame. Real lists stay far below;
  // a list that would pass it is cut there (and warned about once), and no
  // further object is read, so its time is bounded too.
  static constexpr u32 polygon_cap = 131072;
  // Frames the widescreen shift stays in force after a frame with objects
  // on both sides.
  static constexpr u32 shift_frames = 30;
  static constexpr u32 max_clip_corners = 16;

  struct Material {
    float ambient = 0.0f;
    float diffuse = 0.0f;
    float specular = 0.0f;
    i32 exponent = 0;
  };

  Model1DisplayList();

  // model1_display_list.cpp: the pass and its commands
  void set_polygon_rom(std::span<const u8> bytes) { m_polygon_rom = bytes; }
  // One pass (0: scene, 1: overlay), appended to `frame`.
  void execute(const Model1ListParams& params, u32 pass, RenderFrame& frame);
  // The machine's reset: memories, materials, view and transform zero.
  void reset();
  bool shift_active() const { return m_shift_countdown != 0; }
  // The view state and memories of the machine's state image, in its order:
  // attribute RAM, polygon RAM, materials, view.
  void serialize(Archive& ar);

  // model1_display_list_emit.cpp: sorting, clipping, projection, output
  void flush(RenderFrame* frame);
  // One polygon: clipped in view space and projected (or taken as it is for
  // a screen-space one), then emitted.
  void clip_project(const Model1Polygon& polygon, RenderFrame& frame);
  // Corners in screen space to at most 8-corner RenderPolygons.
  void emit(std::span<const Model1Vertex> corners, u32 colour, bool stippled, RenderFrame& frame);
  void fill_clip(RenderPolygon& polygon) const;
  u32 color(u32 attribute_address, u32 shade, bool lit) const;

  // Reached by the machine and the tests.
  std::span<const u8> m_polygon_rom;  // little-endian 32-bit words, read as floats
  std::vector<u16> m_attribute_ram;
  std::vector<float> m_polygon_ram;
  std::array<Material, 256> m_materials{};
  float m_center_x = 0.0f, m_center_y = 0.0f;
  i32 m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  float m_focal_x = 0.0f, m_focal_y = 0.0f;
  float m_offset_x = 0.0f, m_offset_y = 0.0f;
  float m_slope_top = 0.0f, m_slope_bottom = 0.0f, m_slope_left = 0.0f, m_slope_right = 0.0f;
  std::array<float, 12> m_matrix{};
  std::array<float, 3> m_light{};
  bool m_specular = false;
  std::vector<Model1Vertex> m_vertices;
  std::vector<Model1Polygon> m_polygons;
  std::vector<Model1Viewport> m_viewports;
  u16 m_hud_left = 0, m_hud_right = 0;
  u32 m_shift_sides = 0;
  u32 m_shift_countdown = 0;
  bool m_viewport_stale = true;
  std::vector<u32> m_sort_order;
  std::span<const u16> m_list;
  std::span<const u16> m_palette;
  std::span<const u16> m_color_xlat;
  u64 m_frame_count = 0;
  u32 m_extra_width = 0;
  // Not part of the state: the pass's running depth, the polygons it wrote,
  // whether the cap was met, and whether that was ever warned about.
  float m_running_depth = 0.0f;
  u32 m_pass_polygons = 0;
  bool m_capped = false;
  bool m_cap_warned = false;

 private:
  u16 word(u32 index) const { return m_list[index & (list_words - 1)]; }
  u32 word32(u32 index) const { return word(index) | u32(word(index + 1)) << 16; }
  float word_float(u32 index) const;
  // A polygon-data word; `past_end` is set for a ROM address past the end.
  u32 data_bits(u32 address, bool& past_end) const;
  float data_float(u32 address, bool& past_end) const;
  // False once the pass has met the polygon cap (warned once).
  bool below_cap();

  u32 command(u32 at, u32 pass, RenderFrame& frame);  // returns the next word
  void set_viewport(u32 at);
  void update_slopes();
  u32 push_viewport();
  Model1Vertex transform(float x, float y, float z) const;
  void draw_object(u32 attribute, u32 data, u32 limit);
  void shift_object(size_t first_vertex, size_t first_polygon);
  u32 draw_2d_object(u32 at, bool draw);
};

}  // namespace vrn::hw
