// The software rasteriser's fragments: the Real3D fragment program on the
// CPU. Texture, colour, the step 1.5 brightening, the spotlight, lighting
// and specular, the final clamp and the fog mix, in that order, with the
// feature switches read from the draw's uniform record. Texels come
// straight from texture memory: level L of a page is the block of
// (2048 >> L) x (1024 >> L) texels at the right and bottom of the page.
//
// Every float-to-integer step saturates and takes a NaN as 0, and a clamp
// takes a NaN as its low bound, so no value a game writes reaches an
// undefined conversion; min and max carry a NaN through, as the shaders'
// do.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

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

[[gnu::always_inline]] inline Rgba mix(const Rgba& x, const Rgba& y, float a) {
  const float k = 1.0f - a;
  return {x.r * k + y.r * a, x.g * k + y.g * a, x.b * k + y.b * a, x.a * k + y.a * a};
}

// The weight and the two sample positions (0..1) along one axis of a
// texture of `size` texels under a wrap mode: 0 repeat, 1 repeat and clamp,
// 2 and 3 mirror.
struct Axis {
  float weight;
  float s0, s1;
};

// x / size for a texture side of `n` texels. With a power of two that is x
// times 2^-k to the last bit, which saves the division.
struct Size {
  float size, inverse;
  bool power_of_two;
  explicit Size(i32 n) : size(float(n)) {
    power_of_two = n > 0 && (n & (n - 1)) == 0;
    inverse = power_of_two ? std::bit_cast<float>(u32(127 - std::countr_zero(u32(n))) << 23) : 1.0f / size;
  }
  float over(float x) const { return power_of_two ? x * inverse : x / size; }
};

[[gnu::always_inline]] inline Axis tex_locations(i32 mode, const Size& size, float u) {
  if (mode == 0) {
    const float v = u * size.size - 0.5f;
    const float u0 = fract(size.over(std::floor(v) + 0.5f));
    const float u1 = fract(u0 + size.inverse);
    return {fract(v), u0, u1};
  }
  if (mode >= 2) {
    u = std::floor(u - 2.0f * std::floor(u / 2.0f)) > 0.0f ? 1.0f - fract(u) : fract(u);
  } else {
    u = fract(u);
  }
  const float v = u * size.size - 0.5f;
  float u0 = size.over(std::floor(v) + 0.5f);
  float u1 = u0 + size.inverse;
  if (u0 < 0.0f) u0 = 0.0f;
  if (u1 >= 1.0f) u1 = 1.0f - size.over(0.5f);
  return {fract(v), u0, u1};
}

// One texel as four channels under the uniform record's format fields.
[[gnu::always_inline]] inline Rgba extract_colour(const R3DUniforms& u, u32 texel) {
  const std::array<u32, 4> shift = {u.texShift.x, u.texShift.y, u.texShift.z, u.texShift.w};
  const std::array<u32, 4> mask = {u.texMask.x, u.texMask.y, u.texMask.z, u.texMask.w};
  const std::array<float, 4> scale = {u.texScale.x, u.texScale.y, u.texScale.z, u.texScale.w};
  std::array<float, 4> c{};
  u32 alpha_bits = 0;
  for (u32 k = 0; k < 4; ++k) {
    const u32 bits = shift[k] < 32 ? (texel >> shift[k]) & mask[k] : 0;
    const float v = float(bits);
    c[k] = u.texDivide ? v / scale[k] : v * scale[k];
    if (k == 3) alpha_bits = bits;
  }
  if (u.texAlphaInvert) c[3] = alpha_bits == mask[3] ? 0.0f : 1.0f;
  return {c[0], c[1], c[2], c[3]};
}

constexpr std::array<float, 4> kShineExponent = {8.0f, 16.0f, 32.0f, 64.0f};
constexpr std::array<float, 4> kShineScale = {1.6f, 1.6f, 2.4f, 3.2f};

}  // namespace

Rgba SoftRenderer::fetch_bilinear(const PreparedDraw& d, u32 page, std::array<i32, 2> wrap, i32 width, i32 height,
                                  i32 x, i32 y, float u, float v, i32 level) const {
  const R3DUniforms& un = *d.uniforms;
  const float sw = float(width);
  const float sh = float(height);
  const Axis a = tex_locations(wrap[0], Size(width), u);
  const Axis b = tex_locations(wrap[1], Size(height), v);
  const float px = float(x);
  const float py = float(y);
  const std::array<i32, 2> cx = {to_int(a.s0 * sw + px), to_int(a.s1 * sw + px)};
  const std::array<i32, 2> cy = {to_int(b.s0 * sh + py), to_int(b.s1 * sh + py)};
  std::array<std::array<u32, 2>, 2> texel{};  // [i across][j down]
  if (level <= 10 && m_texture_ram.size() >= size_t(TextureMirror::kSize) * TextureMirror::kSize) {
    const u32 col0 = 2048 - (2048u >> level);
    const u32 row0 = page * 1024 + 1024 - (1024u >> level);
    for (u32 j = 0; j < 2; ++j) {
      const u16* line = m_texture_ram.data() + size_t(row0 + u32(cy[j] & (1023 >> level))) * 2048 + col0;
      for (u32 i = 0; i < 2; ++i) texel[i][j] = line[u32(cx[i] & (2047 >> level))];
    }
  }
  std::array<std::array<Rgba, 2>, 2> p;
  if (d.channel_table[0] != kNoTable && d.channel_table[1] != kNoTable && d.channel_table[2] != kNoTable &&
      d.channel_table[3] != kNoTable) {
    const std::array<u32, 4> shift = {un.texShift.x, un.texShift.y, un.texShift.z, un.texShift.w};
    const std::array<u32, 4> mask = {un.texMask.x, un.texMask.y, un.texMask.z, un.texMask.w};
    const float* values = m_channel_values.data();
    for (u32 i = 0; i < 2; ++i) {
      for (u32 j = 0; j < 2; ++j) {
        std::array<float, 4> c;
        u32 alpha_bits = 0;
        for (u32 k = 0; k < 4; ++k) {
          const u32 bits = shift[k] < 32 ? (texel[i][j] >> shift[k]) & mask[k] : 0;
          c[k] = values[d.channel_table[k] + bits];
          alpha_bits = bits;
        }
        if (un.texAlphaInvert) c[3] = alpha_bits == mask[3] ? 0.0f : 1.0f;
        p[i][j] = {c[0], c[1], c[2], c[3]};
      }
    }
  } else {
    for (u32 i = 0; i < 2; ++i) {
      for (u32 j = 0; j < 2; ++j) p[i][j] = extract_colour(un, texel[i][j]);
    }
  }
  if (un.b_alphaTest) {
    // A transparent texel takes the colour of an opaque neighbour, so that
    // cut-out edges do not fade to the colour of the see-through texels.
    static constexpr std::array<std::array<u32, 4>, 8> kSteps = {{{0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 0, 0},
                                                                  {1, 0, 1, 1}, {0, 1, 0, 0}, {0, 1, 1, 1},
                                                                  {1, 1, 0, 1}, {1, 1, 1, 0}}};
    for (const auto& s : kSteps) {
      const Rgba& src = p[s[0]][s[1]];
      Rgba& dst = p[s[2]][s[3]];
      if (src.a > dst.a) {
        dst.r = src.r;
        dst.g = src.g;
        dst.b = src.b;
      }
    }
  }
  return mix(mix(p[0][0], p[1][0], a.weight), mix(p[0][1], p[1][1], a.weight), b.weight);
}

Rgba SoftRenderer::sample_bank(const PreparedDraw& d, float u, float v, float lod) const {
  const R3DUniforms& un = *d.uniforms;
  const float f = clamp_low(lod, 0.0f, float(d.levels));
  const i32 level = to_int(f);
  const float blend = fract(f);
  const u32 page = u32(un.texturePage) & 1;
  const IVec4& t = un.baseTexInfo;
  const Rgba t1 = fetch_bilinear(d, page, d.wrap, t.z >> level, t.w >> level, t.x >> level, t.y >> level, u, v, level);
  if (blend > 0.0f) {
    const i32 next = level + 1;
    return mix(t1, fetch_bilinear(d, page, d.wrap, t.z >> next, t.w >> next, t.x >> next, t.y >> next, u, v, next),
               blend);
  }
  if (un.b_microTexture && lod < 0.0f) {
    const Rgba t2 = fetch_bilinear(d, (u32(un.texturePage) + 1) & 1, {0, 0}, 128, 128, d.micro_x, d.micro_y,
                                   u * d.micro_scale_u, v * d.micro_scale_v, 0);
    return mix(t1, t2, min_nan(-lod * d.micro_fade * 0.5f, 0.5f));
  }
  return t1;
}

bool SoftRenderer::shade_fragment(const PreparedDraw& d, const float* v, float iw, float x, float y, Rgba& out) const {
  const R3DUniforms& u = *d.uniforms;
  const float vz = v[kViewZ];
  const float fog = u.fogIntensity * clamp_low(u.fogStart + -vz * u.fogDensity, 0.0f, 1.0f);

  Rgba tex{1.0f, 1.0f, 1.0f, 1.0f};
  if (u.b_textureEnabled) {
    const float lod = -std::log2(iw * iw * v[kLodBase]);
    tex = sample_bank(d, v[kU], v[kV], lod);
    if (u.b_textureInverted) {
      tex.r = 1.0f - tex.r;
      tex.g = 1.0f - tex.g;
      tex.b = 1.0f - tex.b;
    }
    if (u.b_alphaTest && tex.a < 32.0f / 255.0f) return false;
    if (u.b_textureAlpha) {
      // The opaque pass keeps the solid texels, the translucent passes the
      // others.
      if (u.b_discardAlpha ? tex.a < 1.0f : tex.a * v[kAlpha] >= 1.0f) return false;
    }
    if (!u.b_textureAlpha && !u.b_alphaTest) tex.a = 1.0f;
  }

  Rgba colour{v[kRed], v[kGreen], v[kBlue], v[kAlpha]};
  if (u.hardwareStep == 0x15 && !u.b_lightEnabled) {
    // Step 1.5 boards show unlit polygons brighter.
    const float k = u.b_fixedShading ? 1.0f + v[kShade] + u.lighting[1].y : 1.5f;
    colour.r = colour.r * k;
    colour.g = colour.g * k;
    colour.b = colour.b * k;
  }
  Rgba final{tex.r * colour.r, tex.g * colour.g, tex.b * colour.b, tex.a * colour.a};
  if (final.a < 1.0f / 32.0f) return false;

  // The spotlight: an ellipse on the screen (y counted from the bottom)
  // that lights from a distance on.
  const Vec4& se = u.spotEllipse;
  const Vec2& sr = u.spotRange;
  const float sy = u.fragCoordYTransform.y + u.fragCoordYTransform.x * y;
  const float ex = (x - se.x) / se.z;
  const float ey = (sy - se.y) / se.w;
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

  if (u.b_lightEnabled) {
    const Vec4& sun = u.lighting[0];
    float s = u.b_fixedShading ? v[kShade] : sun.x * v[kNormalX] + sun.y * v[kNormalY] + sun.z * v[kNormalZ];
    s = min_nan(max_nan(s, -1.0f), 1.0f);
    if (u.b_sunClamp || final.a < 0.999f) s = max_nan(s, 0.0f);
    const std::array<float, 3> spot = {u.spotColor.x, u.spotColor.y, u.spotColor.z};
    std::array<float, 3> rgb = {final.r, final.g, final.b};
    for (u32 k = 0; k < 3; ++k) {
      float intensity = s * u.lighting[1].x + u.lighting[1].y + spot[k] * lobe;
      if (u.b_intensityClamp) intensity = min_nan(intensity, 1.0f);
      rgb[k] = rgb[k] * intensity;
    }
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
      if (colour.a < 1.0f) final.a = max_nan(final.a, k);
      for (float& c : rgb) c = c + k;
    }
    final.r = rgb[0];
    final.g = rgb[1];
    final.b = rgb[2];
  }

  const std::array<float, 3> fog_colour = {u.fogColour.x, u.fogColour.y, u.fogColour.z};
  const std::array<float, 3> spot_fog = {u.spotFogColor.x, u.spotFogColor.y, u.spotFogColor.z};
  std::array<float, 3> rgb = {final.r, final.g, final.b};
  for (u32 k = 0; k < 3; ++k) {
    const float c = min_nan(rgb[k], 1.0f);
    const float towards = fog_colour[k] * u.fogAmbient + spot_fog[k] * u.fogAttenuation * fog_colour[k] * lobe_fog;
    rgb[k] = c * (1.0f - fog) + towards * fog;
  }
  out = {rgb[0], rgb[1], rgb[2], final.a};
  return true;
}

}  // namespace vrn::render::model3
