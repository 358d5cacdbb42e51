// The pixel pipeline of the software 3D renderer: how the pixels of one
// polygon span are coloured. Texture sheets hold 4-bit intensities; a
// sample's intensity runs through the polygon's tone curve (luminance RAM)
// and its light to a column of the colour-translation tables, whose bytes
// go through the brightness curve. Everything per pixel is integer work
// except the one division that gives z.
#include <algorithm>
#include <bit>
#include <cmath>

#include "hw/model2/model2_softrender.h"

namespace vrn::hw {

namespace {

constexpr i32 i32_max = 0x7FFFFFFF;
constexpr i32 i32_min = -0x7FFFFFFF - 1;

// The fractional part of log2 of z's mantissa, 8 bits: entry i is
// floor(256 x log2(1 + i/128)).
struct LogTable {
  std::array<u8, 128> entries{};
  LogTable() {
    for (u32 i = 0; i < 128; ++i) {
      entries[i] = u8(std::floor(256.0 * std::log2(1.0 + double(i) / 128.0)));
    }
  }
};
const LogTable log_table;

// The single-precision value nearest v; magnitudes that round past the
// largest float give infinity, as the hardware's conversion does.
inline float to_float(double v) {
  if (std::fabs(v) >= 0x1.ffffffp127) return v > 0 ? INFINITY : -INFINITY;
  return float(v);
}

// Truncation toward zero, saturating at the 32-bit limits; NaN gives 0.
inline i32 trunc_sat(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0) return i32_max;
  if (v <= -2147483648.0) return i32_min;
  return i32(v);
}

// Both lanes of packed samples (intensity bits 0-7, coverage bits 16-23)
// move toward b by f/256 in one operation.
inline u32 lerp(u32 a, u32 b, u32 f) { return (a + (((b - a) * f) >> 8)) & 0x00FF00FFu; }

constexpr u32 transparent = 240;  // texel 15 x 16
constexpr u32 coverage = 0x800000;

}  // namespace

void Model2SoftRenderer::set_brightness(u32 value) {
  if (value == m_brightness) return;
  m_brightness = value;
  const i32 b = i32(std::min<u32>(value, 128));
  for (i32 i = 0; i < 256; ++i) {
    const i32 n = (i - b) * 255;
    m_brightness_lut[size_t(i)] = n > 0 ? u8(n / (255 - b)) : 0;
  }
}

void Model2SoftRenderer::build_params(const RenderPolygon& polygon, PolygonParams& params) const {
  const u16 f = polygon.flags;
  params.tone_base = u32(polygon.tone & 0xFF) * 128;
  params.color_base = polygon.color >> 6;
  params.stippled = f & RenderPolygon::stippled;
  params.translucent = f & RenderPolygon::translucent;
  params.textured = f & RenderPolygon::textured;
  params.lod = polygon.lod;
  params.light = polygon.light;
  params.flat_color = polygon.flat_color;
  if (!params.textured) return;

  params.mirror_u = f & RenderPolygon::mirror_u;
  params.mirror_v = f & RenderPolygon::mirror_v;
  params.seamless_u = (f & RenderPolygon::seamless_u) && !params.mirror_u;
  params.seamless_v = (f & RenderPolygon::seamless_v) && !params.mirror_v;
  params.micro = f & RenderPolygon::micro_enable;
  params.micro_scale = (f >> 10) & 3;
  const u32 tex_width = 32u << (f & 7);
  const u32 tex_height = 32u << ((f >> 3) & 7);
  params.max_level = u32(std::countr_zero(std::min(tex_width, tex_height))) - 1;
}

void Model2SoftRenderer::build_levels(const RenderPolygon& polygon, PolygonParams& params) const {
  const u16 f = polygon.flags;
  const u32 tex_width = 32u << (f & 7);
  const u32 tex_height = 32u << ((f >> 3) & 7);
  const u32 bank = (polygon.texture >> 12) & 1;
  const std::span<const u32> own = m_sheets[bank];
  const std::span<const u32> other = m_sheets[bank ^ 1];
  const u32 origin_x = u32(polygon.texture & 0x3F) * 32;
  const u32 origin_y = u32((polygon.texture >> 6) & 0x1F) * 32;
  // The smaller levels sit where these origins put them: level 0 at the
  // texture's own place, level L at ((origin - sheet size) >> L), wrapped
  // into the sheet, on the own sheet for even levels and the other for odd.
  for (u32 level = 0; level <= params.max_level; ++level) {
    Level& l = params.levels[level];
    const std::span<const u32> sheet = (level & 1) ? other : own;
    l.sheet = sheet.data();
    l.sheet_words = sheet.size();
    l.width = tex_width >> level;
    l.height = tex_height >> level;
    l.origin_x = ((origin_x - 2048u) >> level) & 0x7FF;
    l.origin_y = ((origin_y - 1024u) >> level) & 0x3FF;
    l.down = level;
    l.up = 0;
  }
  Level& micro = params.micro_level;
  micro.sheet = other.data();
  micro.sheet_words = other.size();
  micro.width = micro.height = 128;
  micro.origin_x = u32((polygon.texture >> 13) & 1) * 128;
  micro.origin_y = u32(polygon.texture >> 14) * 128;
  micro.down = 0;
  micro.up = 1u << params.micro_scale;
}

u32 Model2SoftRenderer::palette_color(u32 color_base, u32 column) const {
  const size_t index = 4096 + size_t(color_base);
  const u32 e = index < m_palette.size() ? m_palette[index] : 0;
  const u8* lut = m_brightness_lut.data();
  auto component = [&](u32 table, u32 value) -> u32 {
    const size_t at = size_t(table) + size_t(value) * 256 + column;
    return lut[at < m_color_xlat.size() ? (m_color_xlat[at] & 0xFF) : 0];
  };
  return 0xFF000000u | component(0x4000, (e >> 10) & 0x1F) << 16 |
         component(0x2000, (e >> 5) & 0x1F) << 8 | component(0x0000, e & 0x1F);
}

#define VRN_SOFT_INLINE inline __attribute__((always_inline))

namespace {

VRN_SOFT_INLINE u32 fetch(const Model2SoftRenderer::Level& level, u32 x, u32 y) {
  u32 sx = level.origin_x + x;
  u32 sy = level.origin_y + y;
  // Past the sheet's right edge the texture continues in the other half of
  // the sheet's rows.
  if (sx >= 1024) {
    sx -= 1024;
    sy ^= 1024;
  }
  // A word holds 4 x 2 texels: two 16-bit halves of 2 x 2. Half, byte and
  // nibble all follow the sheet position, not the offset in the texture:
  // the smaller levels may start at an odd column or row.
  const u32 p = (sy >> 1) * 512 + (sx >> 1);
  const u32 word = (p >> 1) < level.sheet_words ? level.sheet[p >> 1] : 0;
  const u32 half = (p & 1) ? word >> 16 : word & 0xFFFF;
  const u32 byte = (sy & 1) ? half & 0xFF : half >> 8;
  return (sx & 1) ? byte & 0xF : byte >> 4;
}

template <bool translucent>
VRN_SOFT_INLINE u32 sample(const Model2SoftRenderer::PolygonParams& params,
                           const Model2SoftRenderer::Level& level, bool micro, i32 su, i32 sv) {
  if (micro) {
    su = i32(u32(su) << level.up);
    sv = i32(u32(sv) << level.up);
  } else {
    su >>= level.down;
    sv >>= level.down;
  }
  if (!level.sheet_words) return 0;
  const u32 w = level.width, h = level.height;
  if (params.mirror_u && (su & i32(w << 8))) su = ~su;
  if (params.mirror_v && (sv & i32(h << 8))) sv = ~sv;
  const u32 ou = u32(su) - 128u, ov = u32(sv) - 128u;
  u32 x0 = (ou >> 8) & (w - 1), x1 = (x0 + 1) & (w - 1), fu = ou & 0xFF;
  u32 y0 = (ov >> 8) & (h - 1), y1 = (y0 + 1) & (h - 1), fv = ov & 0xFF;
  // Without the seamless flag the filter does not blend across the
  // texture's edge: near it, the nearer edge texel is used alone.
  if (!params.seamless_u && x1 == 0) {
    if (su & 0x80) {
      x1 = x0;
      x0 = x0 - 1;
      fu = 256;
    } else {
      x0 = 0;
      x1 = 1;
      fu = 0;
    }
  }
  if (!params.seamless_v && y1 == 0) {
    if (sv & 0x80) {
      y1 = y0;
      y0 = y0 - 1;
      fv = 256;
    } else {
      y0 = 0;
      y1 = 1;
      fv = 0;
    }
  }
  // The four texels, with the sheet addressing split into its column and
  // row parts (the same as four fetch calls).
  const u32 ox = level.origin_x, oy = level.origin_y;
  const u32 sx0 = ox + x0, sx1 = ox + x1;
  const u32 flip0 = sx0 >= 1024 ? 1024 : 0, flip1 = sx1 >= 1024 ? 1024 : 0;
  const u32 c0 = (sx0 - flip0) >> 1, c1 = (sx1 - flip1) >> 1;
  const u32 sy0 = oy + y0, sy1 = oy + y1;
  const u32 n0 = (sx0 & 1) ? 0 : 4, n1 = (sx1 & 1) ? 0 : 4;
  const u32 b0 = (sy0 & 1) ? 0 : 8, b1 = (sy1 & 1) ? 0 : 8;
  auto texel = [&](u32 sy, u32 flip, u32 column, u32 byte_shift, u32 nibble_shift) {
    const u32 p = ((sy ^ flip) >> 1) * 512 + column;
    const u32 word = (p >> 1) < level.sheet_words ? level.sheet[p >> 1] : 0;
    return ((word >> (((p & 1) << 4) + byte_shift + nibble_shift)) & 0xF) * 16;
  };
  u32 t00 = texel(sy0, flip0, c0, b0, n0);
  u32 t10 = texel(sy0, flip1, c1, b0, n1);
  u32 t01 = texel(sy1, flip0, c0, b1, n0);
  u32 t11 = texel(sy1, flip1, c1, b1, n1);
  if constexpr (!translucent) return lerp(lerp(t00, t10, fu), lerp(t01, t11, fu), fv);

  // Texel 15 is a hole: it lends its neighbour's intensity and adds no
  // coverage, so the edges of holes neither darken nor brighten.
  if (t00 != transparent) t00 |= coverage;
  if (t10 != transparent) t10 |= coverage;
  if (t01 != transparent) t01 |= coverage;
  if (t11 != transparent) t11 |= coverage;
  if (t00 == transparent) t00 = t10 & 0xFF;
  if (t10 == transparent) t10 = t00 & 0xFF;
  if (t01 == transparent) t01 = t11 & 0xFF;
  if (t11 == transparent) t11 = t01 & 0xFF;
  u32 top = lerp(t00, t10, fu);
  u32 bottom = lerp(t01, t11, fu);
  const u32 top_before = top;
  if (top == transparent) top = bottom & 0xFF;
  if (bottom == transparent) bottom = top_before & 0xFF;
  return lerp(top, bottom, fv);
}

}  // namespace

u32 Model2SoftRenderer::fetch_texel(const Level& level, u32 x, u32 y) { return fetch(level, x, y); }

u32 Model2SoftRenderer::sample_texel(const PolygonParams& params, const Level& level, bool micro,
                                     i32 su, i32 sv, bool translucent) {
  return translucent ? sample<true>(params, level, micro, su, sv)
                     : sample<false>(params, level, micro, su, sv);
}

u32 Model2SoftRenderer::fill_span_flat(u32 row, i32 x0, i32 x1, const PolygonParams& params) {
  if (params.translucent) return 0;  // a see-through solid shows what lies behind
  u32 color;
  if (params.flat_color < 0) {
    const u32 fc = u32(params.flat_color);
    color = 0xFF000000u | (fc & 0xFF) << 16 | ((fc >> 8) & 0xFF) << 8 | ((fc >> 16) & 0xFF);
  } else {
    color = palette_color(params.color_base, params.light / 4u);
  }
  i32 step = 1;
  if (params.stippled) {
    step = 2;
    if (((u32(x0) + row) & 1) == 0) ++x0;
  }
  u8* claim = m_stencil.data() + size_t(row) * stride;
  u32* out = m_color.data() + size_t(row) * stride;
  u32 claimed = 0;
  for (i32 x = x0; x < x1; x += step) {
    if (claim[x]) continue;
    claim[x] = 255;
    out[x] = color;
    ++claimed;
  }
  return claimed;
}

u32 Model2SoftRenderer::fill_span_textured(u32 row, i32 x0, i32 x1, const SpanValues& start,
                                           const SpanValues& step,
                                           const PolygonParams& params) {
  SpanValues at = start;
  SpanValues by = step;
  i32 pixel_step = 1;
  if (params.stippled) {
    // Only pixels whose column plus row is odd: a checkerboard.
    pixel_step = 2;
    if (((u32(x0) + row) & 1) == 0) {
      ++x0;
      at = {at.w + step.w, at.u + step.u, at.v + step.v};
    }
    by = {step.w * 2, step.u * 2, step.v * 2};
  }
  if (params.translucent) return textured_pixels<true>(row, x0, x1, at, by, pixel_step, params);
  return textured_pixels<false>(row, x0, x1, at, by, pixel_step, params);
}

template <bool translucent>
u32 Model2SoftRenderer::textured_pixels(u32 row, i32 x0, i32 x1, SpanValues at, SpanValues step,
                                        i32 pixel_step, const PolygonParams& params) {
  u8* claim = m_stencil.data() + size_t(row) * stride;
  u32* out = m_color.data() + size_t(row) * stride;
  const u8* luma = m_luma.data();
  const size_t luma_size = m_luma.size();
  const i64 lod = params.lod;
  const i64 max_level = params.max_level;
  u32 claimed = 0;
  for (i32 x = x0; x < x1; x += pixel_step, at.w += step.w, at.u += step.u, at.v += step.v) {
    if (claim[x]) continue;
    const float z = to_float(1.0 / at.w);
    // Depth as a base-2 logarithm with 8 fraction bits, from z's exponent
    // and the top of its mantissa.
    i32 e = 0;
    if (!(z < 0.0f)) {
      const u32 bits = std::bit_cast<u32>(z);
      e = (i32((bits >> 23) & 0xFF) - 127) * 256 + log_table.entries[(bits >> 16) & 0x7F];
    }
    const i64 d = i64(e) - lod;
    const i64 level = std::clamp<i64>(d >> 7, 0, max_level);
    const i32 su = trunc_sat(double(z) * at.u * 256.0);
    const i32 sv = trunc_sat(double(z) * at.v * 256.0);
    u32 s = sample<translucent>(params, params.levels[size_t(level)], false, su, sv);
    if (d > 0 && level < max_level) {
      // Trilinear: toward the next smaller level by the fraction of d.
      const u32 next = sample<translucent>(params, params.levels[size_t(level) + 1], false, su, sv);
      s = lerp(s, next, u32(2 * (d & 0x7F)));
    } else if (params.micro && d < 0) {
      // Closer than the finest level: blend in the fine detail texture.
      const i64 weight = std::min<i64>((lod - e) >> params.micro_scale, 127);
      const u32 fine = sample<translucent>(params, params.micro_level, true, su, sv);
      s = lerp(s, fine, u32(weight));
    }
    if constexpr (translucent) {
      if (s < 0x400000) continue;  // less than half covered: left for what lies behind
      s &= 0xFF;
    }
    const size_t tone_at = s / 2 + params.tone_base;
    const u32 t = tone_at < luma_size ? luma[tone_at] : 0;
    const u32 column = std::min<u32>((u32(params.light) * t) >> 8, 63);
    if (!(params.columns_done >> column & 1)) {
      params.columns[column] = palette_color(params.color_base, column);
      params.columns_done |= u64(1) << column;
    }
    claim[x] = 255;
    out[x] = params.columns[column];
    ++claimed;
  }
  return claimed;
}

}  // namespace vrn::hw
