// The software rasteriser's pixels: a triangle's coverage within a band,
// and at every pixel it covers the Real3D fragment program on the CPU.
//
// Coverage is exact: edge values are 64-bit integers over 24.8 vertices,
// and an edge owns the pixel centres on it only when it is a top or a left
// edge, so triangles sharing an edge cover each centre once.
//
// The fragment program: texture, colour, the step 1.5 brightening, the
// spotlight, lighting and specular, the final clamp and the fog mix, in
// that order, with the feature switches read from the draw's uniform
// record. Texels come from texture memory, or from the frame's copy of a
// texture's levels: level L of a page is the block of (2048 >> L) x
// (1024 >> L) texels at the right and bottom of the page.
//
// The pixel code is built twice, for every x86-64 processor and for AVX2
// (raster_triangle and raster_triangle_avx2), from the one body they both
// inline; the frame takes the second where the processor has AVX2.
//
// Every float-to-integer step saturates and takes a NaN as 0, and a clamp
// takes a NaN as its low bound, so no value a game writes reaches an
// undefined conversion; min and max carry a NaN through, as the shaders'
// do.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <emmintrin.h>

#include "render/model3/soft_renderer.h"

namespace vrn::render::model3 {
namespace {

[[gnu::always_inline]] inline float fract(float x) { return x - std::floor(x); }

// Truncation toward zero, saturating; a NaN gives 0.
[[gnu::always_inline]] inline i32 to_int(float x) {
  if (std::isnan(x)) return 0;
  return i32(std::clamp(x, -2147483648.0f, 2147483520.0f));
}

float clamp_low(float x, float lo, float hi) { return x > lo ? (x > hi ? hi : x) : lo; }
float min_nan(float a, float b) { return std::isnan(a) || std::isnan(b) ? std::numeric_limits<float>::quiet_NaN() : (b < a ? b : a); }
float max_nan(float a, float b) { return std::isnan(a) || std::isnan(b) ? std::numeric_limits<float>::quiet_NaN() : (a < b ? b : a); }

[[gnu::always_inline]] inline __m128 select(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// std::floor in every lane, to the bit: a zero keeps its sign, and NaNs,
// infinities and values beyond 2^23 (whole already) pass unchanged.
[[gnu::always_inline]] inline __m128 floor4(__m128 x) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(8388608.0f));
  __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
  t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
  t = _mm_or_ps(t, _mm_and_ps(x, sign));
  return select(small, t, x);
}

[[gnu::always_inline]] inline __m128 fract4(__m128 x) { return _mm_sub_ps(x, floor4(x)); }

// to_int in every lane: truncation toward zero, saturating, a NaN giving 0.
[[gnu::always_inline]] inline __m128i to_int4(__m128 x) {
  x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
  x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-2147483648.0f)), _mm_set1_ps(2147483520.0f));
  return _mm_cvttps_epi32(x);
}

// The weight and the two sample positions (0..1) along four axes at once
// (the u and v of two taps), each of `size` texels under its wrap mode:
// 0 repeat (lanes set in `repeat`), 1 repeat and clamp, 2 and 3 mirror
// (lanes set in `mirror`). Where the lanes go different ways, both are
// worked out in every lane and each lane's own kept.
struct Axes {
  __m128 weight, s0, s1;
};

// `power_of_two`: every lane's size is a power of two (1 to 2^30), so that
// x / size is x times 1 / size to the last bit and the divisions become
// multiplications.
[[gnu::always_inline]] inline Axes tex_locations(__m128 repeat, __m128 mirror, __m128 size, bool power_of_two,
                                                 __m128 u) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 zero = _mm_setzero_ps();
  const __m128 inverse = _mm_div_ps(one, size);
  auto over = [&](__m128 x) { return power_of_two ? _mm_mul_ps(x, inverse) : _mm_div_ps(x, size); };
  // Each way is worked out only when some lane takes it.
  const i32 repeats = _mm_movemask_ps(repeat);
  Axes r{}, c{};
  if (repeats != 0) {
    const __m128 v = _mm_sub_ps(_mm_mul_ps(u, size), half);
    r.s0 = fract4(over(_mm_add_ps(floor4(v), half)));
    r.s1 = fract4(_mm_add_ps(r.s0, inverse));
    r.weight = fract4(v);
    if (repeats == 0xF) return r;
  }
  const __m128 fu = fract4(u);
  __m128 cu = fu;
  if (_mm_movemask_ps(mirror) != 0) {
    // u / 2 is u x 0.5 to the last bit.
    const __m128 odd = _mm_cmpgt_ps(floor4(_mm_sub_ps(u, _mm_mul_ps(two, floor4(_mm_mul_ps(u, half))))), zero);
    cu = select(_mm_and_ps(mirror, odd), _mm_sub_ps(one, fu), fu);
  }
  const __m128 v = _mm_sub_ps(_mm_mul_ps(cu, size), half);
  c.s0 = over(_mm_add_ps(floor4(v), half));
  c.s1 = _mm_add_ps(c.s0, inverse);
  c.s0 = _mm_andnot_ps(_mm_cmplt_ps(c.s0, zero), c.s0);
  c.s1 = select(_mm_cmpge_ps(c.s1, one), _mm_sub_ps(one, over(half)), c.s1);
  c.weight = fract4(v);
  if (repeats == 0) return c;
  return {select(repeat, r.weight, c.weight), select(repeat, r.s0, c.s0), select(repeat, r.s1, c.s1)};
}

__m128 lane_mask(bool a, bool b, bool c, bool d) {
  return _mm_castsi128_ps(_mm_setr_epi32(-i32(a), -i32(b), -i32(c), -i32(d)));
}

// The alpha lane of a colour.
[[gnu::always_inline]] inline float alpha_of(__m128 c) { return _mm_cvtss_f32(_mm_shuffle_ps(c, c, 0xFF)); }

static_assert(sizeof(Rgba) == 4 * sizeof(float), "Rgba is stored as one SSE vector");

// Smallest k >= 0 with e + k * step >= 0, for e < 0 < step.
i64 steps_to_reach(i64 e, i64 step) { return (-e + step - 1) / step; }

constexpr std::array<float, 4> kShineExponent = {8.0f, 16.0f, 32.0f, 64.0f};
constexpr std::array<float, 4> kShineScale = {1.6f, 1.6f, 2.4f, 3.2f};

}  // namespace

// A texel's four channels under the draw's format. A field of a 16-bit
// texel, masked in place and scaled by 2^-shift, is the field's value
// exactly, so one vector step unpacks all four.
[[gnu::always_inline]] inline __m128 SoftRenderer::decode_texel(const PreparedDraw& d, u32 texel) const {
  const __m128i fields = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d.texel_fields.data()));
  const __m128i masked = _mm_and_si128(_mm_set1_epi32(i32(texel)), fields);
  const __m128 bits = _mm_mul_ps(_mm_cvtepi32_ps(masked), _mm_loadu_ps(d.texel_unshift.data()));
  const __m128 scale = _mm_loadu_ps(d.texel_scale.data());
  __m128 c = d.texel_divide ? _mm_div_ps(bits, scale) : _mm_mul_ps(bits, scale);
  if (d.texel_alpha_invert) {
    // Alpha 0 where the field's bits are all the mask's, else 1.
    const __m128i full = _mm_setr_epi32(-1, -1, -1, i32(d.texel_alpha_full));
    const __m128 alpha = _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(masked, full)), _mm_set1_ps(1.0f));
    c = select(lane_mask(false, false, false, true), alpha, c);
  }
  return c;
}

void SoftRenderer::copy_texture(const LinearTexture& t) {
  const u32 page = t.key[0];
  const i32 x0 = i32(t.key[1]), y0 = i32(t.key[2]), width0 = i32(t.key[3]), height0 = i32(t.key[4]);
  u16* out = m_linear_texels.data() + t.first;
  for (i32 level = 0; level <= std::min(i32(t.key[5]), 10); ++level) {
    const i32 x = x0 >> level, y = y0 >> level;
    const i32 width = width0 >> level, height = height0 >> level;
    const u32 col0 = 2048 - (2048u >> level);
    const u32 row0 = page * 1024 + 1024 - (1024u >> level);
    u16* at = out + t.level[size_t(level)];
    // Read as a sample reads it: coordinates wrap within the level's block.
    // Only what differs from the last frame's copy at the same place is
    // written: texels a frame leaves unchanged stay in every processor's
    // cache rather than moving to the one that copied them.
    const u32 columns = 2048u >> level;
    for (i32 dy = 0; dy < height; ++dy) {
      const u16* line = m_texture_ram.data() + size_t(row0 + (u32(y + dy) & (1023u >> level))) * 2048 + col0;
      if (x >= 0 && u32(x) + u32(width) <= columns) {
        // The row lies within the block: no column wraps.
        const size_t bytes = size_t(width) * sizeof(u16);
        if (std::memcmp(at, line + x, bytes) != 0) std::memcpy(at, line + x, bytes);
        at += width;
      } else {
        for (i32 dx = 0; dx < width; ++dx, ++at) {
          const u16 texel = line[u32(x + dx) & (columns - 1)];
          if (*at != texel) *at = texel;
        }
      }
    }
  }
}


[[gnu::always_inline]] inline __m128 SoftRenderer::filter_tap(const PreparedDraw& d, const TapLevel& tap,
                                                              const u32* tx, const u32* ty, const u32* dx,
                                                              const u32* dy, bool inside, float wu, float wv) const {
  const R3DUniforms& un = *d.uniforms;
  // The four texels as SSE vectors r, g, b, a: every lane takes the same
  // single-precision steps as the scalar code would.
  __m128 p[2][2];  // [i across][j down]
  u32 texels[2][2];  // [i across][j down]
  const u32 width = u32(tap.extent[0]);
  if (tap.linear && inside) {
    // All four inside the level's copy, the usual case.
    for (u32 j = 0; j < 2; ++j) {
      const u16* line = tap.linear + size_t(dy[j]) * width;
      for (u32 i = 0; i < 2; ++i) texels[i][j] = line[dx[i]];
    }
  } else {
    for (u32 j = 0; j < 2; ++j) {
      for (u32 i = 0; i < 2; ++i) {
        u32 texel = 0;
        if (tap.linear && dx[i] < width && dy[j] < u32(tap.extent[1])) {
          texel = tap.linear[size_t(dy[j]) * width + dx[i]];
        } else if (tap.in_memory) {
          texel = m_texture_ram[size_t(tap.block) + size_t(ty[j]) * 2048 + tx[i]];
        }
        texels[i][j] = texel;
      }
    }
  }
  if (d.texel_grey) {
    // One field read four times: the four texels' values in one step.
    const __m128i masked = _mm_and_si128(_mm_setr_epi32(i32(texels[0][0]), i32(texels[1][0]), i32(texels[0][1]),
                                                        i32(texels[1][1])),
                                         _mm_set1_epi32(i32(d.texel_fields[0])));
    const __m128 bits = _mm_mul_ps(_mm_cvtepi32_ps(masked), _mm_set1_ps(d.texel_unshift[0]));
    const __m128 scale = _mm_set1_ps(d.texel_scale[0]);
    const __m128 grey = d.texel_divide ? _mm_div_ps(bits, scale) : _mm_mul_ps(bits, scale);
    const __m128 alpha =
        d.texel_alpha_invert
            ? _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(masked, _mm_set1_epi32(i32(d.texel_alpha_full)))),
                            _mm_set1_ps(1.0f))
            : grey;
    // Texel n as (grey n, grey n, grey n, alpha n).
    const __m128 low = _mm_unpacklo_ps(grey, alpha);   // g0 a0 g1 a1
    const __m128 high = _mm_unpackhi_ps(grey, alpha);  // g2 a2 g3 a3
    p[0][0] = _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 0, 0));
    p[1][0] = _mm_shuffle_ps(low, low, _MM_SHUFFLE(3, 2, 2, 2));
    p[0][1] = _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 0, 0, 0));
    p[1][1] = _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 2, 2, 2));
  } else {
    for (u32 j = 0; j < 2; ++j) {
      for (u32 i = 0; i < 2; ++i) p[i][j] = decode_texel(d, texels[i][j]);
    }
  }
  if (un.b_alphaTest) {
    // A transparent texel takes the colour of an opaque neighbour, so
    // that cut-out edges do not fade to the colour of the see-through
    // texels. Selected lane by lane rather than branched on: which texels
    // are see-through is as random as the texture.
    static constexpr std::array<std::array<u32, 4>, 8> kSteps = {{{0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0},
                                                                  {1, 0, 1, 1}, {0, 1, 0, 0}, {0, 1, 1, 1},
                                                                  {1, 1, 0, 1}, {1, 1, 1, 0}}};
    const __m128 rgb = lane_mask(true, true, true, false);
    for (const auto& s : kSteps) {
      const __m128 src = p[s[0]][s[1]];
      __m128& dst = p[s[2]][s[3]];
      const __m128 take =
          _mm_and_ps(rgb, _mm_cmpgt_ps(_mm_shuffle_ps(src, src, 0xFF), _mm_shuffle_ps(dst, dst, 0xFF)));
      dst = select(take, src, dst);
    }
  }
  auto lerp = [](__m128 x, __m128 y, float w) {
    return _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(1.0f - w)), _mm_mul_ps(y, _mm_set1_ps(w)));
  };
  return lerp(lerp(p[0][0], p[1][0], wu), lerp(p[0][1], p[1][1], wu), wv);
}

template <u32 count>
[[gnu::always_inline]] inline void SoftRenderer::fetch_bilinear(const PreparedDraw& d, const TapLevel& a,
                                                                const TapLevel& b, bool micro, __m128 uv,
                                                                __m128* out) const {
  // Lanes: u and v of the first tap, then of the second.
  const __m128 shape_a = _mm_load_ps(a.shape.data());
  const __m128 shape_b = _mm_load_ps(b.shape.data());
  const __m128 size = _mm_movelh_ps(shape_a, shape_b);
  const __m128 place = _mm_movehl_ps(shape_b, shape_a);
  const auto lanes = [](const std::array<u32, 4>& m) {
    return _mm_load_ps(reinterpret_cast<const float*>(m.data()));
  };
  const auto pair = [](const std::array<i32, 2>& x, const std::array<i32, 2>& y) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x.data())),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y.data())));
  };
  const Axes ax = tex_locations(lanes(micro ? d.repeat_lanes_micro : d.repeat_lanes),
                                lanes(micro ? d.mirror_lanes_micro : d.mirror_lanes), size,
                                a.power_of_two && b.power_of_two, uv);
  // The texel positions within each level's block and from its corner,
  // and whether each lies within the level (an unsigned comparison).
  const __m128i mask = pair(a.mask, b.mask);
  const __m128i origin = pair(a.origin, b.origin);
  const __m128i t0 = _mm_and_si128(to_int4(_mm_add_ps(_mm_mul_ps(ax.s0, size), place)), mask);
  const __m128i t1 = _mm_and_si128(to_int4(_mm_add_ps(_mm_mul_ps(ax.s1, size), place)), mask);
  const __m128i d0 = _mm_sub_epi32(t0, origin);
  const __m128i d1 = _mm_sub_epi32(t1, origin);
  const __m128i sign = _mm_set1_epi32(i32(0x80000000u));
  const __m128i extent = _mm_xor_si128(pair(a.extent, b.extent), sign);
  const __m128i within = _mm_and_si128(_mm_cmpgt_epi32(extent, _mm_xor_si128(d0, sign)),
                                       _mm_cmpgt_epi32(extent, _mm_xor_si128(d1, sign)));
  const i32 inside = _mm_movemask_ps(_mm_castsi128_ps(within));
  // Each tap's x of both samples, then its y of both.
  alignas(16) std::array<u32, 8> in_block, in_level;
  _mm_store_si128(reinterpret_cast<__m128i*>(in_block.data()), _mm_unpacklo_epi32(t0, t1));
  _mm_store_si128(reinterpret_cast<__m128i*>(in_block.data() + 4), _mm_unpackhi_epi32(t0, t1));
  _mm_store_si128(reinterpret_cast<__m128i*>(in_level.data()), _mm_unpacklo_epi32(d0, d1));
  _mm_store_si128(reinterpret_cast<__m128i*>(in_level.data() + 4), _mm_unpackhi_epi32(d0, d1));
  alignas(16) std::array<float, 4> weight;
  _mm_store_ps(weight.data(), ax.weight);
  out[0] = filter_tap(d, a, &in_block[0], &in_block[2], &in_level[0], &in_level[2], (inside & 3) == 3, weight[0],
                      weight[1]);
  if constexpr (count == 2) {
    out[1] = filter_tap(d, b, &in_block[4], &in_block[6], &in_level[4], &in_level[6], (inside & 12) == 12,
                        weight[2], weight[3]);
  }
}

[[gnu::always_inline]] inline __m128 SoftRenderer::sample_bank(const PreparedDraw& d, float u, float v,
                                                               float lod) const {
  const R3DUniforms& un = *d.uniforms;
  const float f = clamp_low(lod, 0.0f, float(d.levels));
  const i32 level = to_int(f);
  const float blend = fract(f);
  const TapLevel* levels = m_tap_levels.data() + d.tap_levels;
  // The second tap, when there is one: the next level, or the micro texture
  // close up.
  __m128 c[2];
  float second = 0.0f;
  u32 count = 1;
  if (blend > 0.0f) {
    fetch_bilinear<2>(d, levels[level], levels[level + 1], false, _mm_setr_ps(u, v, u, v), c);
    count = 2;
    second = blend;
  } else if (un.b_microTexture && lod < 0.0f) {
    fetch_bilinear<2>(d, levels[level], levels[d.levels + 2], true,
                      _mm_setr_ps(u, v, u * d.micro_scale_u, v * d.micro_scale_v), c);
    count = 2;
    second = min_nan(-lod * d.micro_fade * 0.5f, 0.5f);
  } else {
    fetch_bilinear<1>(d, levels[level], levels[level], false, _mm_setr_ps(u, v, u, v), c);
  }
  if (count == 2) c[0] = _mm_add_ps(_mm_mul_ps(c[0], _mm_set1_ps(1.0f - second)), _mm_mul_ps(c[1], _mm_set1_ps(second)));
  return c[0];
}

[[gnu::always_inline]] inline bool SoftRenderer::shade_fragment(const PreparedDraw& d, const float* v, float iw,
                                                                float ex, float ey, __m128& out) const {
  const R3DUniforms& u = *d.uniforms;
  const float vz = v[kViewZ];
  const float fog = u.fogIntensity * clamp_low(u.fogStart + -vz * u.fogDensity, 0.0f, 1.0f);
  // Colours stay in the lanes of a vector (r, g, b, a) from the texel to
  // the end; every lane takes the steps the channel would on its own.
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 rgb_lanes = lane_mask(true, true, true, false);

  __m128 tex = one;
  if (u.b_textureEnabled) {
    const float lod = -std::log2(iw * iw * v[kLodBase]);
    tex = sample_bank(d, v[kU], v[kV], lod);
    if (u.b_textureInverted) tex = select(rgb_lanes, _mm_sub_ps(one, tex), tex);
    const float alpha = alpha_of(tex);
    if (u.b_alphaTest && alpha < 32.0f / 255.0f) return false;
    if (u.b_textureAlpha) {
      // The opaque pass keeps the solid texels, the translucent passes the
      // others.
      if (u.b_discardAlpha ? alpha < 1.0f : alpha * v[kAlpha] >= 1.0f) return false;
    }
    if (!u.b_textureAlpha && !u.b_alphaTest) tex = select(rgb_lanes, tex, one);
  }

  __m128 colour = _mm_loadu_ps(v + kRed);
  if (u.hardwareStep == 0x15 && !u.b_lightEnabled) {
    // Step 1.5 boards show unlit polygons brighter.
    const float k = u.b_fixedShading ? 1.0f + v[kShade] + u.lighting[1].y : 1.5f;
    colour = select(rgb_lanes, _mm_mul_ps(colour, _mm_set1_ps(k)), colour);
  }
  const __m128 final = _mm_mul_ps(tex, colour);
  float final_alpha = alpha_of(final);
  if (final_alpha < 1.0f / 32.0f) return false;

  // The spotlight: an ellipse on the screen (y counted from the bottom)
  // that lights from a distance on.
  const Vec2& sr = u.spotRange;
  float ellipse = 1.0f - (ex * ex + ey * ey);
  if (!(ellipse > 0.0f)) ellipse = 0.0f;
  const float enable = -vz >= sr.x ? 1.0f : 0.0f;
  float spread = 0.0f;
  if (sr.y != 0.0f) {
    const float e = std::fabs(sr.y);
    const float dist = min_nan(sr.x + e + vz, 0.0f);
    const float q = dist / (1.0f + e) - 1.0f;
    spread = enable / (q * q);
  }
  const float lobe = spread * ellipse;
  const float lobe_fog = enable * ellipse;

  // From here on only the colour lanes count; the alpha lane is put back
  // at the end.
  __m128 rgb = final;
  if (u.b_lightEnabled) {
    const Vec4& sun = u.lighting[0];
    float s = u.b_fixedShading ? v[kShade] : sun.x * v[kNormalX] + sun.y * v[kNormalY] + sun.z * v[kNormalZ];
    s = min_nan(max_nan(s, -1.0f), 1.0f);
    if (u.b_sunClamp || final_alpha < 0.999f) s = max_nan(s, 0.0f);
    const __m128 spot = _mm_setr_ps(u.spotColor.x, u.spotColor.y, u.spotColor.z, 0.0f);
    __m128 intensity = _mm_add_ps(_mm_set1_ps(s * u.lighting[1].x + u.lighting[1].y), _mm_mul_ps(spot, _mm_set1_ps(lobe)));
    // min(1, x) keeps a NaN x, as the shaders' min does.
    if (u.b_intensityClamp) intensity = _mm_min_ps(one, intensity);
    rgb = _mm_mul_ps(rgb, intensity);
    if (u.b_specularEnabled) {
      float k;
      if (u.b_smoothShading) {
        const float base = s > 0.0f ? s : 0.0f;
        k = std::pow(base, kShineExponent[d.shine]) * kShineScale[d.shine];
      } else {
        // reflect(-sun, normal).z
        const float ix = -sun.x, iy = -sun.y, iz = -sun.z;
        const float dot = v[kNormalX] * ix + v[kNormalY] * iy + v[kNormalZ] * iz;
        k = max_nan(iz - 2.0f * dot * v[kNormalZ], 0.0f);
      }
      k = k * (u.specularValue * u.lighting[1].x);
      if (v[kAlpha] < 1.0f) final_alpha = max_nan(final_alpha, k);
      rgb = _mm_add_ps(rgb, _mm_set1_ps(k));
    }
  }

  const __m128 fog_colour = _mm_setr_ps(u.fogColour.x, u.fogColour.y, u.fogColour.z, 0.0f);
  const __m128 spot_fog = _mm_setr_ps(u.spotFogColor.x, u.spotFogColor.y, u.spotFogColor.z, 0.0f);
  const __m128 towards =
      _mm_add_ps(_mm_mul_ps(fog_colour, _mm_set1_ps(u.fogAmbient)),
                 _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(spot_fog, _mm_set1_ps(u.fogAttenuation)), fog_colour),
                            _mm_set1_ps(lobe_fog)));
  rgb = _mm_add_ps(_mm_mul_ps(_mm_min_ps(one, rgb), _mm_set1_ps(1.0f - fog)), _mm_mul_ps(towards, _mm_set1_ps(fog)));
  out = select(rgb_lanes, rgb, _mm_set1_ps(final_alpha));
  return true;
}

bool SoftRenderer::host_has_avx2() {
  // The processor's features are read here rather than trusted to have been
  // read by the time the first renderer is made.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

void SoftRenderer::raster_triangle(const TriangleSetup& t, const PreparedDraw& d, u32 layer, i32 y0, i32 y1,
                                   i32 group) {
  raster_pixels(t, d, layer, y0, y1, group);
}

// The same instructions in their three-operand forms, with the wider
// conversions and rounding AVX2 processors have; no fused multiply-add, so
// that every step rounds as the other build's does.
[[gnu::target("avx2")]] void SoftRenderer::raster_triangle_avx2(const TriangleSetup& t, const PreparedDraw& d,
                                                                u32 layer, i32 y0, i32 y1, i32 group) {
  raster_pixels(t, d, layer, y0, y1, group);
}

[[gnu::always_inline]] inline void SoftRenderer::raster_pixels(const TriangleSetup& t, const PreparedDraw& d,
                                                               u32 layer, i32 y0, i32 y1, i32 group) {
  const R3DUniforms& u = *d.uniforms;
  const i32 r0 = std::max(y0, i32(t.row0));
  const i32 r1 = std::min(y1 - 1, i32(t.row1));
  const i32 c0 = t.col0;
  const i32 c1 = t.col1;
  const i64 x0 = t.x[0], x1 = t.x[1], x2 = t.x[2];
  const i64 ya = t.y[0], yb = t.y[1], yc = t.y[2];
  // An edge from a to b owns the centres on it when it runs up the screen,
  // or along a row to the right: E + bias >= 0 is then E >= 0, else E > 0.
  auto bias = [](i64 xa, i64 yfrom, i64 xb, i64 yto) -> i64 {
    return (yto < yfrom || (yto == yfrom && xa < xb)) ? 0 : -1;
  };
  const i64 bias01 = bias(x0, ya, x1, yb);
  const i64 bias12 = bias(x1, yb, x2, yc);
  const i64 bias20 = bias(x2, yc, x0, ya);
  // Each edge value changes by a fixed step from one column to the next.
  const i64 step01 = -(yb - ya) * 256;
  const i64 step12 = -(yc - yb) * 256;
  const i64 step20 = -(ya - yc) * 256;
  const i64 area = (yc - ya) * (x1 - x0) - (yb - ya) * (x2 - x0);
  const float farea = float(area);
  const bool fill = d.stencil_count;
  const u8 bit7 = d.stencil_bit7 ? 0x80 : 0;
  const bool los = layer == 0 && group >= 0;
  const i32 los_x = los ? m_plan->groups[size_t(group)].read_x : -1;
  const i32 los_y = los ? m_plan->groups[size_t(group)].read_y : -1;
  const i32 colour_layer = u.colourLayer;
  const i64 px0 = 256 * i64(c0) + 128;
  // The pixel weights, depth and perspective of four columns at a time:
  // every lane takes the steps the single-pixel arithmetic takes.
  const __m128 area4 = _mm_set1_ps(farea);
  const __m128 z0 = _mm_set1_ps(t.z0), dz1 = _mm_set1_ps(t.dz1), dz2 = _mm_set1_ps(t.dz2);
  const __m128 iw0 = _mm_set1_ps(t.iw[0]), iw1 = _mm_set1_ps(t.iw[1]), iw2 = _mm_set1_ps(t.iw[2]);
  const __m128 one = _mm_set1_ps(1.0f);
  const Vec4& se = u.spotEllipse;
  const __m128 spot_x = _mm_set1_ps(se.x), spot_w = _mm_set1_ps(se.z);

  for (i32 row = r0; row <= r1; ++row) {
    const i64 py = 256 * i64(row) + 128;
    const i64 e01_0 = (py - ya) * (x1 - x0) - (yb - ya) * (px0 - x0);
    const i64 e12_0 = (py - yb) * (x2 - x1) - (px0 - x1) * (yc - yb);
    const i64 e20_0 = (x0 - x2) * (py - yc) - (ya - yc) * (px0 - x2);
    // The columns where all three edge values pass, worked out exactly.
    i64 lo = 0, hi = c1 - c0;
    bool empty = false;
    for (const auto& [e, step] : {std::pair{e01_0 + bias01, step01}, std::pair{e12_0 + bias12, step12},
                                 std::pair{e20_0 + bias20, step20}}) {
      if (step == 0) {
        empty = empty || e < 0;
      } else if (step > 0) {
        if (e < 0) lo = std::max(lo, steps_to_reach(e, step));
      } else if (e < 0) {
        empty = true;
      } else {
        hi = std::min(hi, e / -step);
      }
    }
    if (empty || lo > hi) continue;
    i64 e01 = e01_0 + lo * step01;
    i64 e20 = e20_0 + lo * step20;
    const bool los_row = row == los_y;
    const float sy = u.fragCoordYTransform.y + u.fragCoordYTransform.x * (float(row) + 0.5f);
    const float ey = (sy - se.y) / se.w;
    const size_t row_at = size_t(row) * m_width + size_t(c0);
    for (i64 k0 = lo; k0 <= hi; k0 += 4, e01 += 4 * step01, e20 += 4 * step20) {
      const u32 lanes = u32(std::min<i64>(4, hi - k0 + 1));
      alignas(16) std::array<float, 4> f20, f01;
      for (u32 l = 0; l < 4; ++l) {
        f20[l] = float(e20 + i64(l) * step20);
        f01[l] = float(e01 + i64(l) * step01);
      }
      const __m128 b1 = _mm_div_ps(_mm_load_ps(f20.data()), area4);
      const __m128 b2 = _mm_div_ps(_mm_load_ps(f01.data()), area4);
      alignas(16) std::array<float, 4> zs, iws, p1s, p2s;
      const __m128 z = _mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(b1, dz1)), _mm_mul_ps(b2, dz2));
      if (!fill) {
        // Four pixels all behind what is drawn there: nothing more to do.
        const float* depth = m_depth.data() + row_at + size_t(k0);
        __m128 s4;
        if (lanes == 4) {
          s4 = _mm_loadu_ps(depth);
        } else {
          alignas(16) std::array<float, 4> stored{};
          for (u32 l = 0; l < lanes; ++l) stored[l] = depth[l];
          s4 = _mm_load_ps(stored.data());
        }
        const __m128 pass = layer == 0 ? _mm_cmple_ps(s4, z) : _mm_cmplt_ps(s4, z);
        if ((_mm_movemask_ps(pass) & ((1 << lanes) - 1)) == 0) continue;
      }
      _mm_store_ps(zs.data(), z);
      const __m128 iw = _mm_add_ps(
          _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_sub_ps(one, b1), b2), iw0), _mm_mul_ps(b1, iw1)),
          _mm_mul_ps(b2, iw2));
      _mm_store_ps(iws.data(), iw);
      _mm_store_ps(p1s.data(), _mm_div_ps(_mm_mul_ps(b1, iw1), iw));
      _mm_store_ps(p2s.data(), _mm_div_ps(_mm_mul_ps(b2, iw2), iw));
      alignas(16) std::array<float, 4> exs;
      const i32 col0 = c0 + i32(k0);
      const __m128 centre =
          _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(col0, col0 + 1, col0 + 2, col0 + 3)), _mm_set1_ps(0.5f));
      _mm_store_ps(exs.data(), _mm_div_ps(_mm_sub_ps(centre, spot_x), spot_w));
      for (u32 l = 0; l < lanes; ++l) {
        const i64 k = k0 + l;
        const size_t at = row_at + size_t(k);
        const i32 col = c0 + i32(k);
        const float zl = zs[l];
        const u8 st = m_stencil[at];
        if (fill && (st & 0x7F)) continue;
        const float stored = m_depth[at];
        const bool pass = layer == 0 ? stored <= zl : stored < zl;
        if (!pass && !fill) continue;
        const float p1 = p1s[l];
        const float p2 = p2s[l];
        if (t.test_back && t.v0[kBack] + p1 * t.d1[kBack] + p2 * t.d2[kBack] > 0.0f) continue;
        alignas(16) std::array<float, kVaryingLanes> v;
        const __m128 q1 = _mm_set1_ps(p1);
        const __m128 q2 = _mm_set1_ps(p2);
        for (u32 j = 0; j < 4; ++j) {
          const __m128 v0 = _mm_load_ps(t.v0.data() + 4 * j);
          const __m128 d1 = _mm_load_ps(t.d1.data() + 4 * j);
          const __m128 d2 = _mm_load_ps(t.d2.data() + 4 * j);
          _mm_store_ps(v.data() + 4 * j, _mm_add_ps(_mm_add_ps(v0, _mm_mul_ps(q1, d1)), _mm_mul_ps(q2, d2)));
        }
        const float iwl = iws[l];
        __m128 cv;
        if (!shade_fragment(d, v.data(), iwl, exs[l], ey, cv)) continue;
        if (fill) {
          // Counted even where the depth test failed: a later fill-mask draw
          // no longer reaches this pixel in the group.
          m_stencil[at] = u8((((st & 0x7F) + 1) & 0x7F) | (st & 0x80));
          if (!pass) continue;
        } else {
          m_stencil[at] = u8((st & 0x7F) | bit7);
        }
        m_depth[at] = zl;
        if (layer != 0) {
          m_colour[layer][at] = colour_layer == i32(layer) ? pack_rgba8(cv) : 0;
        } else if (colour_layer == 1 || colour_layer == 2) {
          m_colour[0][at] = 0;
          m_colour[size_t(3 - colour_layer)][at] = 0;
          m_colour[size_t(colour_layer)][at] = pack_rgba8(cv);
        } else {
          m_colour[0][at] = pack_rgba8(cv) | 0xFF000000u;
          m_colour[1][at] = 0;
          m_colour[2][at] = 0;
        }
        if (los_row && col == los_x) m_group_los[size_t(group)] = {iwl * u.projMat[14], u.b_noLosReturn != 0};
      }
    }
  }
}

}  // namespace vrn::render::model3
