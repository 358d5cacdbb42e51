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
// `draw` operation as the dumps use it). Codes: both categories of a layer
// into the band of pen codes (only inside `compose`).
enum class SpanMode { single_opaque, single_match, codes_opaque, codes_match };

// A pen code: bits 0-12 index a pen table whose entry 0x1000 is transparent
// (a pixel no layer drew), bit 13 the category that wins.
constexpr u16 code_undrawn = 0x1000;
constexpr u32 code_index_mask = 0x1FFF;
constexpr u32 code_category_shift = 13;
#if defined(__GNUC__)
typedef u16 v8u16 __attribute__((vector_size(16)));
typedef u8 v8u8 __attribute__((vector_size(8)));
typedef u32 v4u32 __attribute__((vector_size(16)));
typedef u16 v4u16 __attribute__((vector_size(8)));
typedef u8 v4u8 __attribute__((vector_size(4)));
#endif

// Every pixel of a band undrawn.
void fill_codes(u16* codes, i32 n) {
  i32 i = 0;
#if defined(__GNUC__)
  const v8u16 undrawn = {code_undrawn, code_undrawn, code_undrawn, code_undrawn,
                         code_undrawn, code_undrawn, code_undrawn, code_undrawn};
  for (; i + 8 <= n; i += 8) std::memcpy(codes + i, &undrawn, 16);
#endif
  for (; i < n; ++i) codes[i] = code_undrawn;
}

// One layer's pixel over a pen code: opaque mode draws every pixel, category
// 1 winning only where the pixel is opaque (as the category-1 pass would
// have drawn over the category-0 one); otherwise only opaque pixels draw,
// with their own category.
template <bool opaque>
inline void paint_code(u16 pen, u32 f, u16& dst) {
  if constexpr (opaque) {
    dst = u16(pen | (((f >> 4) & f & 1) << code_category_shift));
  } else if (f & Model2Video::flag_opaque) {
    dst = u16(pen | ((f & 1) << code_category_shift));
  }
}

// Destination columns [x0, x1) of one band row. pens_row and flags_row are
// the cache pixels from column x0 on; masks are the row's four effective
// mask words (a set bit hides 8 pixels). Whole 8-pixel groups, each under a
// single mask bit, go eight lanes at a time (SSE2 or NEON).
template <bool opaque>
void paint_codes_row(const u16* pens_row, const u8* flags_row, u16* dst, i32 x0, i32 x1,
                     const u16* masks) {
  auto hidden = [masks](i32 x) { return (masks[x >> 7] & (0x8000u >> ((x & 127) >> 3))) != 0; };
  i32 x = x0;
  i32 head = std::min(x1, (x0 + 7) & ~7);
  for (; x < head; ++x)
    if (!hidden(x)) paint_code<opaque>(pens_row[x - x0], flags_row[x - x0], dst[x]);
#if defined(__GNUC__)
  for (; x + 8 <= x1; x += 8) {
    if (hidden(x)) continue;
    v8u8 f8;
    v8u16 pens;
    std::memcpy(&f8, flags_row + (x - x0), 8);
    std::memcpy(&pens, pens_row + (x - x0), 16);
    v8u16 f = __builtin_convertvector(f8, v8u16);
    if constexpr (opaque) {
      v8u16 code = pens | (((f >> 4) & f & 1) << code_category_shift);
      std::memcpy(dst + x, &code, 16);
    } else {
      v8u16 old;
      std::memcpy(&old, dst + x, 16);
      v8u16 draw = (v8u16)((f & Model2Video::flag_opaque) != 0);
      v8u16 code = pens | ((f & 1) << code_category_shift);
      v8u16 merged = (old & ~draw) | (code & draw);
      std::memcpy(dst + x, &merged, 16);
    }
  }
#endif
  for (; x < x1; ++x)
    if (!hidden(x)) paint_code<opaque>(pens_row[x - x0], flags_row[x - x0], dst[x]);
}

// Writes destination columns [0, n) of one surface row from the cache row
// `pens_src` / `flags_src` (already offset to the first column).
template <SpanMode mode, typename Dst>
inline void write_span(const Model2Video::DrawContext& ctx, const u16* pens_src,
                       const u8* flags_src, i32 n, Dst* dst, u8* sel) {
  if constexpr (mode == SpanMode::single_opaque) {
    const u32* pens = ctx.pens.data();
    for (i32 i = 0; i < n; ++i) dst[i] = pens[pens_src[i]];
    if (sel) std::memset(sel, ctx.select_value, size_t(n));
  } else {
    const u32* pens = ctx.pens.data();
    const u64 want = ctx.match * byte_ones;
    for (i32 i = 0; i < n;) {
      // Eight flag bytes at a time: skip the groups with no byte equal to
      // the match byte.
      if (i + 8 <= n && !has_zero_byte(load8(flags_src + i) ^ want)) {
        i += 8;
        continue;
      }
      for (i32 end = std::min(n, i + 8); i < end; ++i) {
        if (flags_src[i] != ctx.match) continue;
        dst[i] = pens[pens_src[i]];
        if (sel) sel[i] = ctx.select_value;
      }
    }
  }
}

// A span cut by the 8-pixel groups its mask word hides; `origin` is the
// destination column of pens_row[0].
template <SpanMode mode, typename Dst>
void write_masked(const Model2Video::DrawContext& ctx, const u16* pens_row, const u8* flags_row,
                  i32 origin, i32 x0, i32 x1, u16 mask, Dst* dst_row, u8* sel_row) {
  auto hidden = [mask](i32 x) { return (mask & (0x8000u >> ((x & 127) >> 3))) != 0; };
  for (i32 x = x0; x < x1;) {
    i32 end = std::min(x1, (x & ~7) + 8);
    if (!hidden(x)) {
      // Extend over the following visible groups of the block.
      while (end < x1 && !hidden(end)) end = std::min(x1, end + 8);
      write_span<mode>(ctx, pens_row + (x - origin), flags_row + (x - origin), end - x,
                       dst_row + x, sel_row ? sel_row + x : nullptr);
    }
    x = end;
  }
}

// The effective mask word of each 128-pixel block of destination row y: 0
// where the mask does not apply, inverted for the window layer.
void row_masks(const Model2Video::DrawContext& ctx, i32 y, u16* masks) {
  bool masked = ctx.mask_on && !ctx.mask_off_by_override;
  for (u32 k = 0; k < 4; ++k) {
    u16 m = 0;
    if (ctx.mask_on) {
      if (masked) m = Model2Video::tile_word(ctx.tile_view, ctx.mask_base + 4 * u32(y) + k);
      if (ctx.invert) m = u16(~m);
    }
    masks[k] = m;
  }
}

template <SpanMode mode>
void rect_rows(const Model2Video& video, const Model2Video::DrawContext& ctx, u32 layer, u32 sx,
               u32 sy, i32 x0, i32 y0, i32 x1, i32 y1) {
  size_t layer_base = size_t(layer) * Model2Video::layer_pixels;
  for (i32 y = y0; y < y1; ++y) {
    size_t src = layer_base + size_t(sy + u32(y - y0)) * Model2Video::layer_size + sx;
    // The cache pixels of destination column x0; column x is x - x0 on.
    const u16* pens_row = video.m_layer_pens.data() + src;
    const u8* flags_row = video.m_layer_flags.data() + src;
    u16 masks[4];
    row_masks(ctx, y, masks);
    if constexpr (mode == SpanMode::codes_opaque || mode == SpanMode::codes_match) {
      u16* dst = ctx.codes + size_t(y - ctx.codes_row) * size_t(ctx.stride);
      paint_codes_row<mode == SpanMode::codes_opaque>(pens_row, flags_row, dst, x0, x1, masks);
    } else {
      u32* out_row = ctx.out + size_t(y) * size_t(ctx.stride);
      u8* sel_row = ctx.select ? ctx.select + size_t(y) * size_t(ctx.stride) : nullptr;
      for (i32 bx = x0; bx < x1;) {
        i32 block = bx >> 7;
        i32 bend = std::min(x1, (block + 1) * 128);
        u16 m = masks[block];
        if (m == 0) {
          write_span<mode>(ctx, pens_row + (bx - x0), flags_row + (bx - x0), bend - bx,
                           out_row + bx, sel_row ? sel_row + bx : nullptr);
        } else if (m != 0xFFFF) {
          write_masked<mode>(ctx, pens_row, flags_row, x0, bx, bend, m, out_row, sel_row);
        }
        bx = bend;
      }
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
  i32 last = i32(std::min<i64>({last_row, height, i64(below.size() / width),
                                i64(above.size() / width), i64(select.size() / width)}));
  i32 first = std::max(first_row, 0);
  if (last <= first) return;
  bool layers = !tile_view.empty() && pens.size() >= pen_count;

  // Bands of rows: the four layers paint pen codes into a band that stays in
  // cache, back to front, later writes winning; then each pixel's code
  // becomes its colour in the surface its category picks.
  u32 table[pen_count + 1];
  if (layers) std::copy_n(pens.begin(), pen_count, table);
  table[code_undrawn] = 0;
  constexpr i32 band_rows = 16;
  u16 codes[band_rows * width];
  DrawContext ctx;
  ctx.tile_view = tile_view;
  ctx.pens = pens;
  ctx.codes = codes;
  for (i32 y = first; y < last; y += band_rows) {
    i32 rows = std::min(band_rows, last - y);
    fill_codes(codes, rows * width);
    if (layers) {
      ctx.first_row = y;
      ctx.last_row = y + rows;
      ctx.codes_row = y;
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
    size_t at = size_t(y) * width;
    u32* back = below.data() + at;
    u32* front = above.data() + at;
    u8* sel = select.data() + at;
    i32 n = rows * width;
    i32 i = 0;
#if defined(__GNUC__)
    for (; i + 4 <= n; i += 4) {
      v4u16 c;
      std::memcpy(&c, codes + i, 8);
      v4u32 colour = {table[c[0] & code_index_mask], table[c[1] & code_index_mask],
                      table[c[2] & code_index_mask], table[c[3] & code_index_mask]};
      v4u32 category = __builtin_convertvector(c >> code_category_shift, v4u32);
      v4u32 in_front = 0u - category;
      v4u32 b = colour & ~in_front;
      v4u32 f = colour & in_front;
      v4u8 s4 = __builtin_convertvector(category, v4u8);
      std::memcpy(back + i, &b, 16);
      std::memcpy(front + i, &f, 16);
      std::memcpy(sel + i, &s4, 4);
    }
#endif
    for (; i < n; ++i) {
      u32 c = codes[i];
      u32 colour = table[c & code_index_mask];
      u32 category = c >> code_category_shift;
      u32 in_front = 0u - category;
      back[i] = colour & ~in_front;
      front[i] = colour & in_front;
      sel[i] = u8(category);
    }
  }
  if (!m_overlay_draw.empty()) draw_overlay_polygons(above, first, last);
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
  if (layer >= layer_count || source_x >= layer_size || source_y >= layer_size) return;
  if (ctx.pens.size() < pen_count || (!ctx.out && !ctx.codes)) return;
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
  if (ctx.codes) {
    if (ctx.opaque)
      rect_rows<SpanMode::codes_opaque>(*this, ctx, layer, source_x, source_y, x0, y0, x1, y1);
    else
      rect_rows<SpanMode::codes_match>(*this, ctx, layer, source_x, source_y, x0, y0, x1, y1);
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
