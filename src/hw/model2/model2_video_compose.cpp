// Tile-layer drawing and composition into the two 496x384 surfaces, the
// Model 1 overlay polygons, the render-test framebuffer read-back and the
// light-gun flash override.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#include "hw/model2/model2_video.h"

namespace vrn::hw {

namespace {

constexpr u64 byte_ones = 0x0101010101010101ull;
constexpr u64 byte_highs = 0x8080808080808080ull;

// Non-zero when some byte of `v` is zero.
inline u64 has_zero_byte(u64 v) { return (v - byte_ones) & ~v & byte_highs; }

inline u64 load8(const u8* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}

// How one span of pixels is written. Single: one category into `out` (the
// `draw` operation as the dumps use it). Both: the two categories of a layer
// in one pass, the category-1 pixels routed to the front surface (only
// inside `compose`).
enum class SpanMode { single_opaque, single_match, both_opaque, both_match };

// Writes destination columns [0, n) of one row from the cache row `pens_src`
// / `flags_src` (already offset to the first column).
template <SpanMode mode>
inline void write_span(const Model2Video::DrawContext& ctx, const u16* pens_src,
                       const u8* flags_src, i32 n, u32* out, u8* sel, u32* above) {
  const u32* pens = ctx.pens.data();
  if constexpr (mode == SpanMode::single_opaque) {
    for (i32 i = 0; i < n; ++i) out[i] = pens[pens_src[i]];
    if (sel) std::memset(sel, ctx.select_value, size_t(n));
  } else if constexpr (mode == SpanMode::both_opaque) {
    // Every pixel drawn; category 1 wins only where the pixel is opaque,
    // as the category-1 pass would have drawn over the category-0 one.
    for (i32 i = 0; i < n; ++i) {
      u8 f = flags_src[i];
      u32 c = pens[pens_src[i]];
      u8 s = u8((f >> 4) & f & 1);
      sel[i] = s;
      if (s) {
        above[i] = c;
        out[i] = 0;
      } else {
        out[i] = c;
        above[i] = 0;
      }
    }
  } else {
    i32 i = 0;
    const u64 want = mode == SpanMode::single_match ? ctx.match * byte_ones : 0;
    while (i < n) {
      if (i + 8 <= n) {
        u64 v = load8(flags_src + i);
        bool any = mode == SpanMode::single_match ? has_zero_byte(v ^ want) != 0
                                                  : (v & (u64(Model2Video::flag_opaque) * byte_ones)) != 0;
        if (!any) {
          i += 8;
          continue;
        }
      }
      i32 end = std::min(n, i + 8);
      for (; i < end; ++i) {
        u8 f = flags_src[i];
        if constexpr (mode == SpanMode::single_match) {
          if (f != ctx.match) continue;
          out[i] = pens[pens_src[i]];
          if (sel) sel[i] = ctx.select_value;
        } else {
          if (!(f & Model2Video::flag_opaque)) continue;
          u32 c = pens[pens_src[i]];
          u8 s = f & 1;
          sel[i] = s;
          if (s) {
            above[i] = c;
            out[i] = 0;
          } else {
            out[i] = c;
            above[i] = 0;
          }
        }
      }
    }
  }
}

// A span cut by the 8-pixel groups its mask word hides.
template <SpanMode mode>
void write_masked(const Model2Video::DrawContext& ctx, const u16* pens_row, const u8* flags_row,
                  i32 origin, i32 x0, i32 x1, u16 mask, u32* out_row, u8* sel_row,
                  u32* above_row) {
  i32 x = x0;
  while (x < x1) {
    i32 group_end = std::min(x1, (x & ~7) + 8);
    if (!(mask & (0x8000u >> ((x & 127) >> 3)))) {
      // Extend over the following visible groups of the block.
      while (group_end < x1 && !(mask & (0x8000u >> ((group_end & 127) >> 3))))
        group_end = std::min(x1, group_end + 8);
      write_span<mode>(ctx, pens_row + (x - origin), flags_row + (x - origin), group_end - x,
                       out_row + x, sel_row ? sel_row + x : nullptr,
                       above_row ? above_row + x : nullptr);
    }
    x = group_end;
  }
}

template <SpanMode mode>
void rect_rows(const Model2Video& video, const Model2Video::DrawContext& ctx, u32 layer, u32 sx,
               u32 sy, i32 x0, i32 y0, i32 x1, i32 y1) {
  size_t layer_base = size_t(layer) * Model2Video::layer_pixels;
  bool masked = ctx.mask_on && !ctx.mask_off_by_override;
  for (i32 y = y0; y < y1; ++y) {
    size_t src = layer_base + size_t(sy + u32(y - y0)) * Model2Video::layer_size + sx;
    // The cache pixels of destination column x0; column x is x - x0 on.
    const u16* pens_row = video.m_layer_pens.data() + src;
    const u8* flags_row = video.m_layer_flags.data() + src;
    size_t row = size_t(y) * size_t(ctx.stride);
    u32* out_row = ctx.out + row;
    u8* sel_row = ctx.select ? ctx.select + row : nullptr;
    u32* above_row = ctx.above ? ctx.above + row : nullptr;
    for (i32 bx = x0; bx < x1;) {
      i32 block = bx >> 7;
      i32 bend = std::min(x1, (block + 1) * 128);
      u16 m = 0;
      if (ctx.mask_on) {
        if (masked) m = Model2Video::tile_word(ctx.tile_view, ctx.mask_base + 4 * u32(y) + u32(block));
        if (ctx.invert) m = u16(~m);
      }
      if (m == 0) {
        write_span<mode>(ctx, pens_row + (bx - x0), flags_row + (bx - x0), bend - bx,
                         out_row + bx, sel_row ? sel_row + bx : nullptr,
                         above_row ? above_row + bx : nullptr);
      } else if (m != 0xFFFF) {
        write_masked<mode>(ctx, pens_row, flags_row, x0, bx, bend, m, out_row, sel_row,
                           above_row);
      }
      bx = bend;
    }
  }
}

// NaN and values outside the 32-bit range become the most negative integer.
i32 span_end(float v) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT_MIN;
  return i32(v);
}

}  // namespace

void Model2Video::compose(std::span<const u8> tile_view, bool window_override,
                          std::span<const u32> pens, std::span<u32> below, std::span<u32> above,
                          std::span<u8> select, i32 first_row, i32 last_row) const {
  i64 last = std::min<i64>({last_row, height, i64(below.size() / width),
                            i64(above.size() / width), i64(select.size() / width)});
  i32 first = std::max(first_row, 0);
  if (last <= first) return;
  size_t begin = size_t(first) * width;
  size_t count = size_t(last - first) * width;
  std::fill_n(below.begin() + begin, count, 0u);
  std::fill_n(above.begin() + begin, count, 0u);
  std::fill_n(select.begin() + begin, count, u8(0));

  if (!tile_view.empty() && pens.size() >= pen_count) {
    DrawContext ctx;
    ctx.tile_view = tile_view;
    ctx.pens = pens;
    ctx.out = below.data();
    ctx.above = above.data();
    ctx.select = select.data();
    ctx.both_categories = true;
    // Bands of rows keep the destination rows in cache while all four
    // layers are painted over them, back to front.
    constexpr i32 band = 16;
    for (i32 y = first; y < last; y += band) {
      ctx.first_row = y;
      ctx.last_row = i32(std::min<i64>(last, y + band));
      for (i32 layer = 3; layer >= 0; --layer) {
        u32 code = u32(layer) * 2;
        ctx.mask_base = code >= 4 ? mask_b_base : mask_a_base;
        ctx.opaque = layer >= 2;
        ctx.invert = (layer & 1) != 0;
        ctx.mask_on = true;
        ctx.mask_off_by_override = window_override && code < 4;
        draw_layer(ctx, u32(layer), code);
      }
    }
  }
  if (!m_overlay_draw.empty()) draw_overlay_polygons(above, first, i32(last));
}

void Model2Video::draw(std::span<const u8> tile_view, bool window_override, u32 layer_code,
                       bool opaque, std::span<const u32> pens, std::span<u32> out,
                       std::span<u8> select, u8 select_value, i32 first_row,
                       i32 last_row) const {
  if (tile_view.empty() || out.empty() || pens.size() < pen_count) return;
  layer_code &= 7;
  DrawContext ctx;
  ctx.tile_view = tile_view;
  ctx.pens = pens;
  ctx.out = out.data();
  ctx.select = select.empty() ? nullptr : select.data();
  ctx.select_value = select_value;
  ctx.mask_base = layer_code >= 4 ? mask_b_base : mask_a_base;
  ctx.match = u8(flag_opaque | (layer_code & 1));
  ctx.opaque = opaque;
  ctx.invert = ((layer_code >> 1) & 1) != 0;
  ctx.mask_on = true;
  ctx.mask_off_by_override = window_override && layer_code < 4;
  // Never past the rows the buffers hold.
  i64 last = std::min<i64>({last_row, height, i64(out.size() / width)});
  if (!select.empty()) last = std::min<i64>(last, i64(select.size() / width));
  ctx.first_row = std::max(first_row, 0);
  ctx.last_row = i32(last);
  if (ctx.last_row <= ctx.first_row) return;
  draw_layer(ctx, (layer_code >> 1) & 3, layer_code);
}

void Model2Video::draw_layer(DrawContext& ctx, u32 layer, u32 layer_code) const {
  u16 h = tile_word(ctx.tile_view, h_scroll_base + layer);
  u16 v = tile_word(ctx.tile_view, v_scroll_base + layer);
  u8 control = u8(tile_word(ctx.tile_view, layer_code < 4 ? 0x5004 : 0x5006) >> 8);
  if (v & 0x8000) return;  // layer disabled
  if (control & 0x60) {
    // Split modes: the even layer draws both layers of its pair, without
    // the window mask.
    if (layer & 1) return;
    ctx.mask_on = false;
    draw_split(ctx, layer, (control >> 5) & 3, h, v);
    return;
  }
  if (h & 0x8000) {
    for (i32 y = ctx.first_row; y < ctx.last_row; ++y) {
      u16 row_h = tile_word(ctx.tile_view, row_scroll_base + 0x200 * layer + u32(y));
      draw_region(ctx, layer, u32(-row_h) & 0x1FF, (u32(y) + v) & 0x1FF, 0, y, width, y + 1);
    }
    return;
  }
  for (i32 y = ctx.first_row; y < ctx.last_row;) {
    u32 sy = (v + u32(y)) & 0x1FF;
    i32 band = std::min(i32(layer_size - sy), ctx.last_row - y);
    for (i32 x = 0; x < width;) {
      u32 sx = (u32(x) - h) & 0x1FF;
      i32 chunk = std::min(i32(layer_size - sx), width - x);
      draw_rect(ctx, layer, sx, sy, x, y, x + chunk, y + band);
      x += chunk;
    }
    y += band;
  }
}

void Model2Video::draw_split(const DrawContext& ctx, u32 even_layer, u32 split_mode,
                             u16 h_scroll, u16 v_scroll) const {
  u32 layer = even_layer & 2;
  u32 other = layer ^ 1;
  u32 neg_v = u32(-i32(v_scroll));
  if (h_scroll & 0x8000) {
    for (i32 y = ctx.first_row; y < ctx.last_row; ++y) {
      u16 h = tile_word(ctx.tile_view, row_scroll_base + 0x200 * layer + u32(y));
      u32 sx = u32(-i32(h)) & 0x1FF;
      u32 sy = (u32(y) + v_scroll) & 0x1FF;
      if (split_mode == 1) {
        i32 s = i32(neg_v & 0x1FF);
        u32 top = (neg_v & 0x200) ? layer : other;
        draw_region(ctx, y < s ? top : top ^ 1, sx, sy, 0, y, width, y + 1);
      } else {
        i32 c = std::min(i32(h & 0x1FF), width);
        u32 left = (h & 0x200) ? layer : other;
        draw_region(ctx, left, sx, sy, 0, y, c, y + 1);
        draw_region(ctx, left ^ 1, (u32(c) + sx) & 0x1FF, sy, c, y, width, y + 1);
      }
    }
    return;
  }
  u32 sx = u32(-i32(h_scroll)) & 0x1FF;
  if (split_mode == 1) {
    i32 s = std::min(i32(neg_v & 0x1FF), height);
    u32 top = (neg_v & 0x200) ? layer : other;
    draw_region(ctx, top, sx, v_scroll & 0x1FF, 0, 0, width, s);
    draw_region(ctx, top ^ 1, sx, (v_scroll + u32(s)) & 0x1FF, 0, s, width, height);
  } else {
    i32 c = std::min(i32(h_scroll & 0x1FF), width);
    u32 left = (h_scroll & 0x200) ? layer : other;
    draw_region(ctx, left, sx, v_scroll & 0x1FF, 0, 0, c, height);
    draw_region(ctx, left ^ 1, (u32(c) + sx) & 0x1FF, v_scroll & 0x1FF, c, 0, width, height);
  }
}

void Model2Video::draw_region(const DrawContext& ctx, u32 layer, u32 source_x, u32 source_y,
                              i32 x0, i32 y0, i32 x1, i32 y1) const {
  if (y0 < ctx.first_row) {
    source_y += u32(ctx.first_row - y0);
    y0 = ctx.first_row;
  }
  y1 = std::min(y1, ctx.last_row);
  if (x0 < 0) {
    source_x += u32(-x0);
    x0 = 0;
  }
  x1 = std::min(x1, width);
  if (x1 <= x0 || y1 <= y0) return;
  for (i32 y = y0; y < y1;) {
    u32 sy = (source_y + u32(y - y0)) & 0x1FF;
    i32 band = std::min(i32(layer_size - sy), y1 - y);
    for (i32 x = x0; x < x1;) {
      u32 sx = (source_x + u32(x - x0)) & 0x1FF;
      i32 chunk = std::min(i32(layer_size - sx), x1 - x);
      draw_rect(ctx, layer, sx, sy, x, y, x + chunk, y + band);
      x += chunk;
    }
    y += band;
  }
}

void Model2Video::draw_rect(const DrawContext& ctx, u32 layer, u32 source_x, u32 source_y,
                            i32 x0, i32 y0, i32 x1, i32 y1) const {
  // Keep inside the destination rows, the surface width and the caches.
  if (layer >= layer_count || source_x >= layer_size || source_y >= layer_size || !ctx.out)
    return;
  if (ctx.pens.size() < pen_count) return;
  if (y0 < ctx.first_row) {
    source_y += u32(ctx.first_row - y0);
    y0 = ctx.first_row;
  }
  y1 = std::min({y1, ctx.last_row, y0 + i32(layer_size - std::min(source_y, layer_size))});
  if (x0 < 0) {
    source_x += u32(-x0);
    x0 = 0;
  }
  if (source_x >= layer_size) return;
  x1 = std::min({x1, width, ctx.stride, x0 + i32(layer_size - source_x)});
  if (x1 <= x0 || y1 <= y0) return;
  if (ctx.both_categories && ctx.select && ctx.above) {
    if (ctx.opaque)
      rect_rows<SpanMode::both_opaque>(*this, ctx, layer, source_x, source_y, x0, y0, x1, y1);
    else
      rect_rows<SpanMode::both_match>(*this, ctx, layer, source_x, source_y, x0, y0, x1, y1);
  } else if (ctx.opaque) {
    rect_rows<SpanMode::single_opaque>(*this, ctx, layer, source_x, source_y, x0, y0, x1, y1);
  } else {
    rect_rows<SpanMode::single_match>(*this, ctx, layer, source_x, source_y, x0, y0, x1, y1);
  }
}

void Model2Video::draw_overlay_polygons(std::span<u32> above, i32 first_row,
                                        i32 last_row) const {
  i64 rows_held = i64(above.size() / width);
  i64 first_limit = std::max(first_row, 0);
  i64 last_limit = std::min<i64>({last_row, height, rows_held});
  i64 shift = m_overlay_draw_x_shift;
  float shift_f = float(m_overlay_draw_x_shift);
  for (const RenderPolygon& poly : m_overlay_draw) {
    if (poly.count < 3 || poly.flat_color >= 0) continue;
    u32 fc = u32(poly.flat_color);
    u32 colour = ((fc >> 16) & 0xFF) | (fc & 0xFF00) | ((fc & 0xFF) << 16) | 0xFF000000u;
    bool stippled = (poly.flags & RenderPolygon::stippled) != 0;
    u32 n = std::min<u32>(poly.count, u32(poly.vertices.size()));
    i64 y_end = std::min<i64>(poly.clip_y1, last_limit);
    i64 col_lo = std::max<i64>(0, i64(poly.clip_x0) - shift);
    i64 col_hi = std::min<i64>(i64(poly.clip_x1) - shift, width);
    for (i64 y = std::max<i64>(first_limit, poly.clip_y0); y < y_end; ++y) {
      float c = float(y) + 0.5f;
      float lo = 1e9f, hi = -1e9f;
      for (u32 i = 0; i < n; ++i) {
        const RenderVertex& a = poly.vertices[i];
        const RenderVertex& b = poly.vertices[(i + 1) % n];
        if ((c >= a.y) == (c >= b.y)) continue;
        float x = a.x + (b.x - a.x) * (c - a.y) / (b.y - a.y) - shift_f;
        if (x < lo) lo = x;
        if (x > hi) hi = x;
      }
      i64 start = std::max<i64>(span_end(std::ceil(lo - 0.5f)), col_lo);
      i64 end = std::min<i64>(span_end(std::ceil(hi - 0.5f)), col_hi);
      u32* row = above.data() + y * width;
      for (i64 x = start; x < end; ++x) {
        if (stippled && !((x ^ y) & 1)) continue;
        u32 p = row[x];
        bool dark = (p & 0xFFu) <= 8 && ((p >> 8) & 0xFFu) <= 8 && ((p >> 16) & 0xFFu) <= 8;
        if ((p >> 24) == 0 || dark) row[x] = colour;
      }
    }
  }
}

void Model2Video::compose_software() {
  auto start = std::chrono::steady_clock::now();
  take_layer_snapshot();
  m_below.resize(surface_pixels);
  m_above.resize(surface_pixels);
  m_above_select.resize(surface_pixels);
  compose(m_tile_view, m_window_override, m_pens, m_below, m_above, m_above_select, 0, height);
  m_compose_ns = u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count());
}

void Model2Video::show_framebuffer(std::span<const u16> bank) {
  if (bank.empty()) return;
  m_below.resize(surface_pixels);
  // The read-back goes through column 0x40 of the tables, like the tile pens.
  auto component = [&](u32 table, u32 c) -> u32 {
    u32 index = table + c * 256 + 0x40;
    return m_brightness_lut[index < m_color_xlat.size() ? u8(m_color_xlat[index]) : 0];
  };
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      i64 index = (i64(y) + 128 - m_y_offset) * 512 + (i64(x) - m_x_offset);
      u16 w = (index >= 0 && index < i64(bank.size())) ? bank[size_t(index)] : 0;
      u32 r = component(0x0000, (w >> 5) & 0x1F);
      u32 g = component(0x2000, (w >> 10) & 0x1F);
      u32 b = component(0x4000, w & 0x1F);
      m_below[size_t(y) * width + size_t(x)] = r | (g << 8) | (b << 16) | 0xFF000000u;
    }
  }
}

void Model2Video::update_window_override(bool enabled, u8 port_byte) {
  bool full = true;
  for (u32 w = mask_a_base; w < mask_a_base + 0x600 && full; ++w) {
    size_t at = size_t(w) * 2;
    full = at + 1 < m_tile_view.size() && tile_word(m_tile_view, w) == 0xFFFF;
  }
  u8 pressed = u8(~port_byte & 3);
  u32 n;
  if (pressed & ~m_flash_prev_pressed) {
    m_flash_frames = 0;
    n = 0;
  } else {
    if (m_flash_frames <= 2) ++m_flash_frames;
    n = m_flash_frames;
  }
  m_window_override = enabled && full && !m_flash_prev_full && n <= 2;
  m_flash_prev_pressed = pressed;
  m_flash_prev_full = full;
}

}  // namespace vrn::hw
