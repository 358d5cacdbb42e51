#pragma once
// The geometrizer's rasterizer unit. It listens to the 24-bit word stream the
// geometry engine and the display-list commands send it (a coordinate is the
// top 24 bits of an IEEE single), assembles triangles and quadrilaterals from
// it, culls them, clips them against the planes of the current window, gives
// each a depth key and files it into the polygon pool's sort buckets. The
// geometrizer's flush then maps the pool to the screen.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"
#include "hw/model2/render_frame.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Geometrizer;

// A clip plane through the eye: a point v is inside when offset <= normal . v.
// The three middle words and the offset are always 0 on this board, but they
// are part of the plane registers the state image keeps.
struct GeoPlane {
  float nx = 0.0f;
  float ny = 0.0f;
  float nz = 0.0f;
  std::array<float, 3> reserved{};
  float offset = 0.0f;
};

// A polygon corner inside the rasterizer: position and texture coordinates.
// Plain data (no initialisers), so the clipper's scratch arrays cost nothing
// to set up; the pool's entries are value-initialised to zero.
struct GeoCorner {
  float x, y, z, u, v;
};

// One entry of the polygon pool, half a cache line. Its corners (eye space)
// follow one another in the pool's corner store, from `first_corner`; the
// bucket chains and a copy of the window number live beside the pool. So the
// flush, which visits the entries in depth order rather than in the order
// they were filed, touches little more than the bytes it copies.
struct alignas(32) GeoPolygon {
  u32 first_corner = 0;
  i32 lod = 0;
  std::array<u16, 4> header{};       // texture header words 0-3
  std::array<i16, 4> window_rect{};  // x0, y0, x1, y1 in force when emitted
  std::array<i16, 2> center{};       // the selected window centre
  u8 count = 3;
  u8 light = 0;
  u8 window = 0;  // window counter when emitted
};
static_assert(sizeof(GeoPolygon) == 32);

class GeoRasterizer {
 public:
  static constexpr u32 pool_size = 32768;
  static constexpr u32 bucket_count = 65536;
  static constexpr u32 param_ram_words = 65536;
  static constexpr u32 log_ram_bytes = 32768;
  static constexpr u8 z_clip_off = 255;

  enum Plane : u32 { left = 0, right = 1, top = 2, bottom = 3 };

  // The owner supplies the widescreen settings and display offsets the
  // window command uses, and takes the pass statistics and the warnings.
  explicit GeoRasterizer(Geometrizer& owner);
  GeoRasterizer(const GeoRasterizer&) = delete;
  GeoRasterizer& operator=(const GeoRasterizer&) = delete;

  // geo_rasterizer.cpp: the word protocol
  // One word of the stream: a command header when idle, else a data word.
  void command(u32 word);
  // Several words in a row, as command() one by one would take them; the
  // engine hands over a polygon's words at once.
  void command_block(const u32* words, u32 count);
  bool idle() const { return m_command == 0; }

  // The texture-parameter ROM (16-bit words, little-endian bytes). Reads of
  // an absent ROM give 0.
  void set_param_rom(std::span<const u8> bytes);
  // The board's master z clip register (255 = off).
  void set_z_clip(u8 value) { m_z_clip = value; }
  u8 z_clip() const { return m_z_clip; }

  // The polygon-count register: entries filed this pass, and those of them
  // visible within the unwidened window.
  u32 pool_count() const { return m_pool_count; }
  u32 count_4x3() const { return m_count_4x3; }

  // The window command of the display list counts the windows of the pass
  // (wrapping at 256) before it forwards the window.
  void count_window() {
    if (++m_window_counter == 0) m_windows_wrapped = true;
  }
  // The counter went past 255 this pass: window numbers above it are in use
  // too, by windows older than every one numbered up to it.
  bool windows_wrapped() const { return m_windows_wrapped; }

  // Reset values of everything the geometrizer's reset covers here.
  void reset();
  // The start of a pass: empty pool and buckets, window counter 0.
  void begin_pass();
  // What a state image does not hold takes its reset value after a load.
  void clear_unsaved();

  // Read-only views for the flush, the statistics and the tests.
  const std::array<i16, 4>& window() const { return m_window; }
  const std::array<std::array<i16, 2>, 4>& centers() const { return m_centers; }
  u16 center_select() const { return m_center_select; }
  u32 zsort_ref() const { return m_zsort_ref; }
  u32 poly_flag() const { return m_poly_flag; }
  float sort_depth() const { return m_sort_depth; }
  u8 window_counter() const { return m_window_counter; }
  u16 key_min() const { return m_key_min; }
  u16 key_max() const { return m_key_max; }
  // The chain of a depth key, most recently filed first: entry indices plus
  // one, 0 at the end.
  u32 bucket_head(u32 key) const { return m_buckets[key]; }
  u32 next_in_bucket(u32 index) const { return m_next[index]; }
  u8 window_of(u32 index) const { return m_entry_window[index]; }
  const GeoPolygon& entry(u32 index) const { return m_pool[index]; }
  // An entry's corners; the store holds 8 spare corners past the last one, so
  // four may always be read from any corner on.
  const GeoCorner* corners(const GeoPolygon& p) const { return &m_corners[p.first_corner]; }
  bool stretched() const { return m_stretched; }
  const std::array<std::array<GeoPlane, 4>, 4>& planes() const { return m_planes; }
  std::span<const u16> param_ram() const { return m_param_ram; }
  std::span<const u8> log_ram() const { return m_log_ram; }

  // Depth key of z against the z-sort reference (the bits of a float): grows
  // with z, 0 for negative depths.
  static u16 depth_key(float z, u32 reference_bits);

  // The part of the state image this unit holds (the geometrizer orders it).
  void serialize_registers(Archive& ar);
  void serialize_rams(Archive& ar);

 private:
  using Corner = GeoCorner;

  void empty_pool();
  void polygon_word();
  void window_command();
  void ram_write_word(u32 word);
  // One polygon from its nine words (header, light word, LOD word, third
  // corner, fourth corner) and the carried words 0-7.
  void emit_polygon(const u32* words, bool quad);
  // Whether every one of 3 or 4 corners is inside all four planes.
  static inline bool inside_all(const GeoPlane* planes, const Corner* corners, u32 count);
  // Sutherland-Hodgman against one plane: the corners left in `out`, or, when
  // every corner is inside, `count` with `clipped` false and `out` untouched.
  static u32 clip_plane(const GeoPlane& plane, const Corner* in, u32 count, Corner* out, bool& clipped);
  // Clips in place through `planes`; the result is in the buffer `corners`
  // points to at the end. `counters` (or null) count the planes that take a
  // polygon below 3 corners. Returns the corners left.
  static u32 clip(const GeoPlane* planes, u32 plane_count, Corner*& corners, Corner* spare,
                  u32 count, u32* const* counters);
  // The plane through the eye for a window edge at `distance` pixels from
  // the centre, facing inwards along (sx, sy).
  static GeoPlane edge_plane(float sx, float sy, i32 distance);
  u16 param_word(u32 pointer) const;
  // `count` texture-parameter words from `pointer` on.
  void read_params(u32 pointer, u32 count, u16* out) const;

  Geometrizer& m_owner;

  std::span<const u8> m_param_rom;
  u32 m_param_rom_mask = 0;
  std::array<i16, 4> m_window{};
  std::array<std::array<i16, 2>, 4> m_centers{};
  u16 m_center_select = 0;
  u32 m_poly_flag = 0;
  u32 m_zsort_ref = 0;
  float m_sort_depth = 1e10f;
  u8 m_z_clip = z_clip_off;
  u32 m_command = 0;
  std::array<u32, 32> m_words{};
  u32 m_word_count = 0;
  std::vector<GeoPolygon> m_pool;
  std::vector<GeoCorner> m_corners;  // 8 per entry at most, and 8 spare
  u32 m_corner_count = 0;
  u32 m_pool_count = 0;
  std::vector<u32> m_buckets;       // chain heads, entry index + 1
  std::vector<u32> m_next;          // chain links, entry index + 1
  std::vector<u8> m_entry_window;   // each entry's window number
  u16 m_key_min = 0xFFFF;
  u16 m_key_max = 0;
  std::vector<u16> m_param_ram;
  std::vector<u8> m_log_ram;
  u8 m_window_counter = 0;
  bool m_windows_wrapped = false;
  std::array<std::array<GeoPlane, 4>, 4> m_planes{};
  std::array<std::array<GeoPlane, 2>, 4> m_narrow_planes{};  // left, right of the unwidened window
  bool m_stretched = false;
  u32 m_count_4x3 = 0;
};

}  // namespace vrn::hw
