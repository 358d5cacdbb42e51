#pragma once
// The tile-layer video of the Model 1 and Model 2 boards: four 512x512 layers
// of 8x8 cells, each cell a 16-bit name-table word in tile RAM pointing at a
// 4-bit character in character RAM, coloured through palette RAM and (on
// Model 2) the colour-translation tables. The machine owns the memories and
// hands this object views of them; everything derived from them lives here:
//   - a shadow of tile RAM latched once a frame at vertical blank, which is
//     what decode, composition and every consumer of tile RAM read;
//   - per-layer caches of pen indices and flag bytes, decoded lazily through
//     per-cell and per-character dirty maps;
//   - the 0x1000 pens and the brightness curve;
//   - the display offsets the sync registers set;
//   - the two composed 496x384 surfaces (behind and in front of the 3D
//     picture) and the map saying which category won each pixel.
//
// Pixels are 32-bit RGBA words, red in bits 0-7 and alpha in bits 24-31;
// 0 is transparent. Surfaces are 496 pixels a row, 384 rows, row-major.
//
// Threads: everything runs on the machine's thread except `compose` (and the
// `draw` steps below it), which reads only the layer caches and the overlay
// snapshot, and writes only the buffers it is given; a renderer thread may
// run it between two `take_layer_snapshot` calls.
#include <span>
#include <vector>

#include "base/types.h"
#include "hw/model2/render_frame.h"

namespace vrn::hw {

class Model2Video {
 public:
  static constexpr i32 width = 496;
  static constexpr i32 height = 384;
  static constexpr u32 surface_pixels = u32(width) * u32(height);
  static constexpr u32 layer_count = 4;
  static constexpr u32 layer_size = 512;  // pixels a side, wrapping
  static constexpr u32 layer_pixels = layer_size * layer_size;
  static constexpr u32 cells_per_layer = 4096;  // 64 x 64 cells of 8 x 8
  static constexpr u32 cell_count = layer_count * cells_per_layer;
  static constexpr u32 char_count = 0x4000;  // 32 bytes each
  static constexpr u32 pen_count = 0x1000;
  static constexpr u32 color_lut_entries = 32 * 256;
  static constexpr i16 default_x_offset = 84;
  static constexpr i16 default_y_offset = 130;
  static constexpr u32 default_brightness = 40;

  // Flag byte of a cache pixel.
  static constexpr u8 flag_opaque = 0x10;    // character pixel not 0
  static constexpr u8 flag_category = 0x01;  // the tile word's bit 15

  // Tile RAM word indices.
  static constexpr u32 row_scroll_base = 0x4000;  // + 0x200 x layer + line
  static constexpr u32 h_scroll_base = 0x5000;    // + layer
  static constexpr u32 v_scroll_base = 0x5004;    // + layer
  static constexpr u32 mask_a_base = 0x6000;      // + 4 x line + block
  static constexpr u32 mask_b_base = 0x6800;

  // What one `draw` call passes down to the steps that do the work.
  struct DrawContext {
    std::span<const u8> tile_view;
    std::span<const u32> pens;  // at least pen_count entries
    u32* out = nullptr;         // surface rows, `stride` pixels apart
    i32 stride = width;
    u8* select = nullptr;  // parallel to `out`, or null
    u8 select_value = 0;
    u32 mask_base = mask_a_base;
    u8 match = flag_opaque;  // flag byte a pixel needs to be drawn
    bool opaque = false;     // draw every pixel whatever its flag byte
    bool invert = false;     // the window (odd) layer of its pair
    bool mask_on = true;
    bool mask_off_by_override = false;
    i32 first_row = 0;
    i32 last_row = height;
    // Set only inside `compose`, instead of `out`: a band of pen codes, one
    // 16-bit word per pixel (pen index, bit 12 the category that wins,
    // bit 15 drawn), in which one pass paints both categories of a layer
    // exactly as the category-0 call and then the category-1 call would.
    u16* codes = nullptr;
    i32 codes_row = 0;  // the surface row the band's first row stands for
  };

  Model2Video();

  // --- model2_video.cpp: memories, decode, pens, brightness ---------------

  // Wiring by the owning machine at initialisation: the live tile RAM (the
  // shadow starts as a copy of it), character RAM, palette RAM and
  // colour-translation RAM. Every cell becomes dirty and the pens are built.
  void attach(std::span<const u8> tile_ram, std::span<const u8> char_ram,
              std::span<const u16> palette, std::span<const u16> color_xlat);
  // Every cell dirty, no character pending; after a state load (followed by
  // `update_pens`).
  void invalidate();
  // Power-on: `invalidate`, surfaces cleared, default offsets, pens rebuilt.
  void reset();
  // The bus side of a character-RAM write of `bytes` bytes at `offset`:
  // flags each character it touches for the next refresh.
  void mark_char_write(u32 offset, u32 bytes);
  // At vertical blank: copies changed 8-byte groups of the live tile RAM into
  // the shadow and flags the cells whose name-table words changed. True when
  // anything differed (scroll words and window masks count too).
  bool scan_tile_ram();
  // Decodes every cell that is dirty, directly or through a written character.
  void refresh_tiles();
  void decode_tile(u32 layer, u32 cell);
  void update_pens();
  // The 32 x 256 colour table of the GPU passes; `out` needs 8192 entries,
  // anything shorter is left alone.
  void build_color_lut(std::span<u32> out) const;
  // Stores the value and rebuilds the curve; the pens are not rebuilt.
  void set_brightness(u32 value);
  void set_vertical_sync(u16 value);
  void set_horizontal_sync(u16 value);
  // Between frames, on the machine's thread: decodes what is dirty and
  // latches the overlay polygons and their shift for `compose`, so that
  // composition elsewhere reads nothing the machine writes during a frame.
  void take_layer_snapshot();
  // The GPU path's frame start: the layer snapshot.
  void prepare_gpu_frame();

  // --- model2_video_compose.cpp: layer drawing and composition ------------

  // Rows [first_row, last_row) of `below`, `above` and `select` from every
  // layer, with the latched overlay polygons. Rows are limited to [0, 384)
  // and to the rows each buffer holds; an empty range writes nothing.
  void compose(std::span<const u8> tile_view, bool window_override, std::span<const u32> pens,
               std::span<u32> below, std::span<u32> above, std::span<u8> select, i32 first_row,
               i32 last_row) const;
  // One layer (code = 2 x layer + category) into one surface; `select` may
  // be empty.
  void draw(std::span<const u8> tile_view, bool window_override, u32 layer_code, bool opaque,
            std::span<const u32> pens, std::span<u32> out, std::span<u8> select, u8 select_value,
            i32 first_row, i32 last_row) const;
  void draw_split(const DrawContext& ctx, u32 even_layer, u32 split_mode, u16 h_scroll,
                  u16 v_scroll) const;
  // A destination rectangle whose source wraps at 512 both ways.
  void draw_region(const DrawContext& ctx, u32 layer, u32 source_x, u32 source_y, i32 x0, i32 y0,
                   i32 x1, i32 y1) const;
  // A destination rectangle whose source does not wrap.
  void draw_rect(const DrawContext& ctx, u32 layer, u32 source_x, u32 source_y, i32 x0, i32 y0,
                 i32 x1, i32 y1) const;
  void draw_overlay_polygons(std::span<u32> above, i32 first_row, i32 last_row) const;
  // The whole frame into m_below, m_above and m_above_select, timed.
  void compose_software();
  // Render test mode: a framebuffer bank (512 words a row) into m_below.
  void show_framebuffer(std::span<const u16> bank);
  // The light-gun flash hiding, once a frame.
  void update_window_override(bool enabled, u8 port_byte);

  // Tile RAM word `index` of a view, 0 past its end.
  static u16 tile_word(std::span<const u8> view, u32 index) {
    size_t at = size_t(index) * 2;
    if (at + 1 >= view.size()) return 0;
    return u16(view[at] | (view[at + 1] << 8));
  }

  // Fields, in this order.
  std::span<const u8> m_tile_view;  // the shadow, as decode and composition read it
  std::span<const u8> m_char_ram;
  std::vector<u16> m_layer_pens;   // layer x 512 x 512 + row x 512 + column
  std::vector<u8> m_layer_flags;   // same layout: flag_opaque | category
  std::vector<u8> m_cell_dirty;    // layer x 4096 + cell
  std::vector<u8> m_char_dirty;    // char_count
  i32 m_dirty_chars = 0;
  i32 m_dirty_cells = 0;
  bool m_window_override = false;
  std::span<const u8> m_tile_ram;  // the machine's live tile RAM
  std::vector<u8> m_tile_shadow;
  u8 m_flash_prev_pressed = 0;
  u8 m_flash_frames = 0xFF;
  bool m_flash_prev_full = false;
  std::span<const u16> m_palette;
  std::span<const u16> m_color_xlat;
  std::vector<RenderPolygon> m_overlay_polygons;  // Model 1: written each frame
  std::vector<RenderPolygon> m_overlay_draw;      // the latched copy composition draws
  i32 m_overlay_x_shift = 0;                      // Model 1: written each frame
  i32 m_overlay_draw_x_shift = 0;                 // the latched copy composition uses
  std::vector<u32> m_pens;                        // pen_count, alpha always 0xFF
  bool m_direct_color = false;                    // Model 1: RGB555 palette
  std::vector<u8> m_brightness_lut;               // 256
  u32 m_brightness = default_brightness;
  std::vector<u32> m_below;         // behind the 3D picture
  std::vector<u32> m_above;         // in front of it
  std::vector<u8> m_above_select;   // 1 = the winning tile pixel was category 1
  i16 m_x_offset = default_x_offset;
  i16 m_y_offset = default_y_offset;
  u64 m_compose_ns = 0;

 private:
  // One layer as `draw` does it, with the context already built.
  void draw_layer(DrawContext& ctx, u32 layer, u32 layer_code) const;
};

}  // namespace vrn::hw
