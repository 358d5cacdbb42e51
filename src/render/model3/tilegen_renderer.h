#pragma once
// The Model 3 tile generator's four scrolling layers, drawn line by line
// into two 32-bit surfaces: surface 0 goes under the 3D picture, surface 1
// over it. Each frame is drawn from the frame's VRAM snapshot, its
// registers and the registers latched at each line; the VRAM writes the
// game made during the frame are replayed at their line, so a palette
// changed mid-screen shows from that line on. For widescreen output the
// surfaces are then widened and their side columns filled: by drawing
// scrolling layers past the screen edge, by repeating a uniform edge
// pattern, or by stretching the picture.
//
// Pixels: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31; a pixel
// with alpha 0 is transparent. The 512-wide surfaces show 496 columns.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"
#include "hw/model3/video_frame.h"

namespace vrn::render::model3 {

class TilegenRenderer {
 public:
  static constexpr u32 kSurfaceWidth = 512;
  static constexpr u32 kShown = 496;
  static constexpr u32 kLines = 384;
  static constexpr u32 kVramBytes = hw::model3::tilegen_vram_size;
  static constexpr u32 kPaletteBytes = 0x20000;  // from byte 0x100000
  static constexpr u32 kPaletteEntries = 0x8000;
  // Scroll counters stop here; a scrolling line turns still after so many
  // frames without a change.
  static constexpr u32 kStillFrames = 1200;

  TilegenRenderer();

  // Forgets which layer lines were scrolling (also on a builder reset).
  void reset_lines();
  // Widescreen columns a side: a change resizes both wide surfaces
  // (zeroed), 0 drops them.
  void set_columns(u32 columns);
  void set_fill(bool mirror_fill, bool stretch_fill) {
    m_mirror_fill = mirror_fill;
    m_stretch_fill = stretch_fill;
  }
  // Draws both surfaces of one frame. A VRAM span shorter than the VRAM
  // reads as zero past its end and its writes are ignored.
  void compose(std::span<const u8> vram, const std::array<u32, 64>& regs,
               std::span<const hw::model3::TilegenLineState> lines,
               std::span<const hw::model3::TilegenWrite> writes);
  // Widens both surfaces when there are side columns.
  void finish();

  u32 columns() const { return m_columns; }
  u32 wide_width() const { return kShown + 2 * m_columns; }
  std::span<const u32> surface(u32 i) const { return m_surfaces[i & 1]; }
  // Empty without side columns.
  std::span<const u32> wide(u32 i) const { return m_wide[i & 1]; }
  std::span<u32> wide(u32 i) { return m_wide[i & 1]; }
  // The surfaces the drawing paths show: the wide ones when there are side
  // columns, else the 512-wide ones.
  std::span<const u32> shown(u32 i) const { return m_columns ? wide(i) : surface(i); }
  // The line's side columns in wide surface 0 got pixels of a scrolling
  // layer this frame.
  bool side_drawn(u32 line) const { return line < kLines && m_side_drawn[line]; }
  bool scrolling(u32 layer, u32 line) const { return m_scrolling[(layer & 3) * kLines + line % kLines]; }

 private:
  // One layer as a line's registers set it up.
  struct Layer {
    u32 index = 0;
    bool enabled = false;
    u32 surface = 0;
    bool four_bit = false;
    u32 x_scroll = 0;
    u32 y_scroll = 0;
  };

  // Brings the palette copy and the converted palettes up to date with the
  // VRAM in use.
  void load_vram(const std::array<u32, 64>& regs);
  void set_colour_offsets(u32 a, u32 b);
  void set_offsets(u32 group, u32 raw);
  u32 convert(u32 group, u32 colour) const;
  void convert_palette(u32 group);
  void convert_entry(u32 index);
  void draw_line(u32 line, const std::array<u32, 64>& regs);
  void track_scroll(const Layer& layer, u32 line);
  void draw_side_columns(u32 line, const Layer* pair, u32 mask, const u32* palette);
  // `count` pixels of a layer from x on, any x: converted colours, 0 where
  // transparent.
  void side_texels(const Layer& layer, i32 x, u32 count, u32 line, const u32* palette, u32* out) const;
  static const Layer& side_layer(i32 x, const Layer* pair, u32 mask);
  bool edge_is_uniform(const std::vector<u32>& surface, u32 x0, const std::array<bool, kLines>& opaque) const;
  Layer layer_state(u32 index, u32 line, const std::array<u32, 64>& regs) const;

  u32 word(u32 index) const;

  // The VRAM in use, by 4 KiB pages: the snapshot's, or those of the own
  // copy where the snapshot is short or replayed writes change a page.
  static constexpr u32 kPageBytes = 4096;
  static constexpr u32 kPages = kVramBytes / kPageBytes;
  void use_own_copy();
  void own_page(std::span<const u8> vram, u32 page);
  std::array<const u8*, kPages> m_pages{};
  std::array<bool, kPages> m_own_pages{};
  std::vector<u8> m_own;
  std::array<i64, 2> m_last_offsets{};  // raw 0x40 and 0x44 last converted with, -1 none
  std::vector<u8> m_palette_copy;
  bool m_palette_valid = false;
  // A group's colour offsets applied to every 5-bit channel value, each in
  // its place in the pixel; and the pixel of a transparent colour.
  struct ColourRamp {
    std::array<std::array<u32, 32>, 3> channel{};
    u32 clear = 0;
  };
  std::array<ColourRamp, 2> m_ramps{};
  std::array<std::vector<u32>, 2> m_palettes;     // converted, per group
  std::array<std::vector<u32>, 2> m_surfaces;
  u32 m_columns = 0;
  bool m_mirror_fill = false;
  bool m_stretch_fill = false;
  std::array<std::vector<u32>, 2> m_wide;
  std::vector<i32> m_scroll_keys;  // per layer and line: (y << 16) | (x & 0x1FF), -1 none
  std::vector<u32> m_scroll_counters;
  std::vector<u8> m_scrolling;
  std::array<bool, kLines> m_side_drawn{};
  std::vector<u32> m_write_order;  // replayed writes, by line
  std::vector<u32> m_side_colours;
};

}  // namespace vrn::render::model3
