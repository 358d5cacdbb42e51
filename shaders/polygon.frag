#version 450
// The board's pixel stage for one Model 1/2 polygon. A texel is four bits of
// intensity; it is filtered (bilinear within a mipmap level, linear between
// two levels) in fixed point on the 4-bit values scaled to 8 bits, looked
// up in the polygon's 128-entry tone curve, scaled by the lighting into a
// 6-bit shade and only then coloured through the colour table, one lookup a
// channel. The integer arithmetic is exact and in the board's order.
//
// Output is premultiplied, blended ONE, ONE_MINUS_SRC_ALPHA by the pass.

#ifndef VRN_TARGET_GL
#extension GL_EXT_demote_to_helper_invocation : require
#endif

#ifdef VRN_EARLY_FRAGMENT_TESTS
layout(early_fragment_tests) in;
#endif

layout(location = 0) in vec2 vTexel;
layout(location = 1) in flat uint vPolygon;
layout(location = 0) out vec4 outColour;

#ifdef VRN_TARGET_GL
layout(std140, binding = 4) uniform Push {
#else
layout(push_constant) uniform Push {
#endif
  vec2 invRaster;
  uint renderScale;
  uint textureQuality;  // 0 single tap, else the ceiling of anisotropic taps
} pc;

struct PolyParams {
  uint colour;
  uint lumaBase;
  uint lumaScale;
  int texLod;
  uint texWidth;
  uint texHeight;
  uint texX;
  uint texY;
  uint flags;
  uint microX;
  uint microY;
  uint microMinLod;
  uint replace;
  uint replaceXY;
  uint replaceWH;
  uint tint;
};

struct PolyGeom {
  float x[8];
  float y[8];
  float oneOverZ[8];
  float uOverZ[8];
  float vOverZ[8];
  uint numVertices;
  uint pad0;
  uint pad1;
  uint pad2;
};

layout(set = 0, binding = 0) uniform usampler2DArray uSheets;
layout(set = 0, binding = 2) uniform sampler2D uTone;
layout(set = 0, binding = 4) uniform sampler2DArray uReplace;

#ifdef VRN_GL41
layout(binding = 6) uniform usamplerBuffer uLumaTexels;
layout(binding = 7) uniform usamplerBuffer uPolygonTexels;
layout(binding = 8) uniform usamplerBuffer uGeomTexels;
#else
layout(std430, set = 0, binding = 1) readonly buffer Luma { uint uLuma[]; };
layout(std430, set = 0, binding = 3) readonly buffer Polys { PolyParams uPolygon[]; };
layout(std430, set = 0, binding = 5) readonly buffer Geom { PolyGeom uGeom[]; };
#endif

const uint kFlagTextured = 1u;
const uint kFlagChecker = 2u;
const uint kFlagWrapX = 4u;
const uint kFlagWrapY = 8u;
const uint kFlagMirrorX = 16u;
const uint kFlagMirrorY = 32u;
const uint kFlagSheet = 64u;
const uint kFlagMicro = 128u;
const uint kFlagTranslucent = 4096u;
const uint kFlagBlended = 8192u;
const uint kFlagDirect = 16384u;

const int kTransparent = 0xF0;  // texel 15 scaled to 8 bits
const int kOpaque = 0x80;
const int kAlphaThreshold = 0x40;
const uint kSheetWords = 0x40000u;
const float kReplaceLayerSize = 4096.0;

// floor(256 x log2(1 + i / 128))
const uint kLog2Table[128] = uint[128](
    0u, 2u, 5u, 8u, 11u, 14u, 16u, 19u, 22u, 25u, 27u, 30u, 33u, 35u, 38u, 40u,
    43u, 46u, 48u, 51u, 53u, 56u, 58u, 61u, 63u, 65u, 68u, 70u, 73u, 75u, 77u, 80u,
    82u, 84u, 87u, 89u, 91u, 93u, 96u, 98u, 100u, 102u, 104u, 106u, 109u, 111u, 113u, 115u,
    117u, 119u, 121u, 123u, 125u, 127u, 129u, 132u, 134u, 136u, 138u, 140u, 141u, 143u, 145u, 147u,
    149u, 151u, 153u, 155u, 157u, 159u, 161u, 162u, 164u, 166u, 168u, 170u, 172u, 173u, 175u, 177u,
    179u, 181u, 182u, 184u, 186u, 188u, 189u, 191u, 193u, 194u, 196u, 198u, 200u, 201u, 203u, 205u,
    206u, 208u, 209u, 211u, 213u, 214u, 216u, 218u, 219u, 221u, 222u, 224u, 225u, 227u, 229u, 230u,
    232u, 233u, 235u, 236u, 238u, 239u, 241u, 242u, 244u, 245u, 247u, 248u, 250u, 251u, 253u, 254u);

PolyParams p;

void load_params(uint index) {
#ifdef VRN_GL41
  int at = int(index) * 4;
  uvec4 a = texelFetch(uPolygonTexels, at);
  uvec4 b = texelFetch(uPolygonTexels, at + 1);
  uvec4 c = texelFetch(uPolygonTexels, at + 2);
  uvec4 d = texelFetch(uPolygonTexels, at + 3);
  p.colour = a.x;
  p.lumaBase = a.y;
  p.lumaScale = a.z;
  p.texLod = int(a.w);
  p.texWidth = b.x;
  p.texHeight = b.y;
  p.texX = b.z;
  p.texY = b.w;
  p.flags = c.x;
  p.microX = c.y;
  p.microY = c.z;
  p.microMinLod = c.w;
  p.replace = d.x;
  p.replaceXY = d.y;
  p.replaceWH = d.z;
  p.tint = d.w;
#else
  p = uPolygon[index];
#endif
}

// The polygon's screen-space ring: x, y, 1/z, u/z, v/z per vertex.
float ringX[8];
float ringY[8];
vec3 ringValue[8];
uint ringCount;

void load_ring(uint index) {
#ifdef VRN_GL41
  int at = int(index) * 11;
  for (int k = 0; k < 2; ++k) {
    vec4 x = uintBitsToFloat(texelFetch(uGeomTexels, at + k));
    vec4 y = uintBitsToFloat(texelFetch(uGeomTexels, at + 2 + k));
    vec4 w = uintBitsToFloat(texelFetch(uGeomTexels, at + 4 + k));
    vec4 u = uintBitsToFloat(texelFetch(uGeomTexels, at + 6 + k));
    vec4 v = uintBitsToFloat(texelFetch(uGeomTexels, at + 8 + k));
    for (int j = 0; j < 4; ++j) {
      ringX[k * 4 + j] = x[j];
      ringY[k * 4 + j] = y[j];
      ringValue[k * 4 + j] = vec3(u[j], v[j], w[j]);
    }
  }
  ringCount = texelFetch(uGeomTexels, at + 10).x;
#else
  for (int k = 0; k < 8; ++k) {
    ringX[k] = uGeom[index].x[k];
    ringY[k] = uGeom[index].y[k];
    ringValue[k] = vec3(uGeom[index].uOverZ[k], uGeom[index].vOverZ[k], uGeom[index].oneOverZ[k]);
  }
  ringCount = uGeom[index].numVertices;
#endif
  ringCount = min(ringCount, 8u);
}

uint luma_byte(uint index) {
  index &= 0x7FFFu;
#ifdef VRN_GL41
  uint word = texelFetch(uLumaTexels, int(index >> 2)).x;
#else
  uint word = uLuma[index >> 2];
#endif
  return (word >> ((index & 3u) * 8u)) & 0xFFu;
}

// The board's whole-polygon convex interpolation at native pixel (fx, fy):
// the left-most and right-most edge crossings of the row, then across.
// Gives (u/z, v/z, 1/z).
vec3 edge_walk(float fx, float fy) {
  bool found = false;
  float leftX = 0.0;
  float rightX = 0.0;
  vec3 leftValue = vec3(0.0);
  vec3 rightValue = vec3(0.0);
  for (uint i = 0u; i < ringCount; ++i) {
    uint j = i + 1u == ringCount ? 0u : i + 1u;
    float y1 = ringY[i];
    float y2 = ringY[j];
    if (y1 == y2) continue;
    if (fy < min(y1, y2) - 0.5 || fy > max(y1, y2) + 0.5) continue;
    float t = clamp((fy - y1) / (y2 - y1), 0.0, 1.0);
    float x = ringX[i] + (ringX[j] - ringX[i]) * t;
    vec3 value = ringValue[i] + (ringValue[j] - ringValue[i]) * t;
    if (!found || x < leftX) {
      leftX = x;
      leftValue = value;
    }
    if (!found || x > rightX) {
      rightX = x;
      rightValue = value;
    }
    found = true;
  }
  if (!found) return ringValue[0];
  float span = rightX - leftX;
  float tx = span > 1.0e-6 ? clamp((fx - leftX) / span, 0.0, 1.0) : 0.0;
  return leftValue + (rightValue - leftValue) * tx;
}

// 8.8 fixed-point log2 from the exponent and the top seven mantissa bits.
int fast_log2(float z) {
  if (z < 0.0) return 0;
  uint b = floatBitsToUint(z) >> 16;
  int e = int(b >> 7) - 127;
  return (e << 8) | int(kLog2Table[b & 127u]);
}

// Texels are (intensity, alpha) pairs of 8-bit lanes.
int lerp8(int x, int y, int a) { return (x + (((y - x) * a) >> 8)) & 0xFF; }
ivec2 lerp2(ivec2 x, ivec2 y, int a) { return ivec2(lerp8(x.x, y.x, a), lerp8(x.y, y.y, a)); }
bool is_transparent(ivec2 t) { return t.x == kTransparent && t.y == 0; }

// The texel at logical (x, y) of sheet s, by the sheets' address rule; 0
// past the sheet's end.
int sheet_texel(uint x, uint y, uint s) {
  if (x >= 1024u) {
    x -= 1024u;
    y ^= 1024u;
  }
  uint word = (y >> 1) * 256u + (x >> 2);
  if (word >= kSheetWords) return 0;
  ivec3 at = ivec3(int(((word & 255u) << 1) | ((x >> 1) & 1u)), int(word >> 8), int(s));
  uvec4 nibbles = texelFetch(uSheets, at, 0);
  uint value = (y & 1u) == 0u ? ((x & 1u) == 0u ? nibbles.r : nibbles.g) : ((x & 1u) == 0u ? nibbles.b : nibbles.a);
  return int(value);
}

// One bilinear sample of mipmap level `level` (-1: the microtexture).
ivec2 filter_level(int level, int u, int v) {
  bool translucent = (p.flags & kFlagTranslucent) != 0u;
  uint s = (p.flags & kFlagSheet) != 0u ? 1u : 0u;
  int width;
  int height;
  uint baseX;
  uint baseY;
  if (level < 0) {
    width = 128;
    height = 128;
    baseX = p.microX;
    baseY = p.microY;
    s ^= 1u;
    u <<= (1u << p.microMinLod);
    v <<= (1u << p.microMinLod);
  } else {
    width = int(p.texWidth >> uint(level));
    height = int(p.texHeight >> uint(level));
    baseX = ((p.texX - 2048u) >> uint(level)) & 2047u;
    baseY = ((p.texY - 1024u) >> uint(level)) & 1023u;
    s ^= uint(level) & 1u;
    u >>= level;
    v >>= level;
  }
  if ((p.flags & kFlagMirrorX) != 0u && (u & (width << 8)) != 0) u = ~u;
  if ((p.flags & kFlagMirrorY) != 0u && (v & (height << 8)) != 0) v = ~v;
  u -= 0x80;
  v -= 0x80;
  int ufrac = u & 0xFF;
  int vfrac = v & 0xFF;
  int c0 = (u >> 8) & (width - 1);
  int c1 = (c0 + 1) & (width - 1);
  int r0 = (v >> 8) & (height - 1);
  int r1 = (r0 + 1) & (height - 1);
  if ((p.flags & kFlagWrapX) == 0u && c1 == 0) {
    if (ufrac >= 0x80) {
      c0 = 0;
      c1 = 1;
      ufrac = 0;
    } else {
      c1 = c0;
      c0 = c0 - 1;
      ufrac = 0x100;
    }
  }
  if ((p.flags & kFlagWrapY) == 0u && r1 == 0) {
    if (vfrac >= 0x80) {
      r0 = 0;
      r1 = 1;
      vfrac = 0;
    } else {
      r1 = r0;
      r0 = r0 - 1;
      vfrac = 0x100;
    }
  }
  ivec2 t00 = ivec2(sheet_texel(baseX + uint(c0), baseY + uint(r0), s) << 4, 0);
  ivec2 t10 = ivec2(sheet_texel(baseX + uint(c1), baseY + uint(r0), s) << 4, 0);
  ivec2 t01 = ivec2(sheet_texel(baseX + uint(c0), baseY + uint(r1), s) << 4, 0);
  ivec2 t11 = ivec2(sheet_texel(baseX + uint(c1), baseY + uint(r1), s) << 4, 0);
  if (translucent) {
    t00.y = t00.x != kTransparent ? kOpaque : 0;
    t10.y = t10.x != kTransparent ? kOpaque : 0;
    t01.y = t01.x != kTransparent ? kOpaque : 0;
    t11.y = t11.x != kTransparent ? kOpaque : 0;
    // A cut-out's edge must not fade towards whatever colour the
    // transparent entry happens to have.
    if (is_transparent(t00)) t00 = ivec2(t10.x, 0);
    if (is_transparent(t10)) t10 = ivec2(t00.x, 0);
    if (is_transparent(t01)) t01 = ivec2(t11.x, 0);
    if (is_transparent(t11)) t11 = ivec2(t01.x, 0);
  }
  ivec2 top = lerp2(t00, t10, ufrac);
  ivec2 bottom = lerp2(t01, t11, ufrac);
  if (translucent) {
    if (is_transparent(top)) top = ivec2(bottom.x, 0);
    if (is_transparent(bottom)) bottom = ivec2(top.x, 0);
  }
  return lerp2(top, bottom, vfrac);
}

ivec2 mip_chain(int u, int v, int mml, int level, int maxLevel) {
  ivec2 texel = filter_level(level, u, v);
  if (mml > 0 && level < maxLevel) {
    texel = lerp2(texel, filter_level(level + 1, u, v), (mml & 127) << 1);
  } else if ((p.flags & kFlagMicro) != 0u && mml < 0) {
    texel = lerp2(texel, filter_level(-1, u, v), min((-mml) >> p.microMinLod, 127));
  }
  return texel;
}

vec3 tone(uint shade) {
  int column = int(shade);
  return vec3(texelFetch(uTone, ivec2(column, int(p.colour & 0x1Fu)), 0).r,
              texelFetch(uTone, ivec2(column, int((p.colour >> 8) & 0x1Fu)), 0).g,
              texelFetch(uTone, ivec2(column, int((p.colour >> 16) & 0x1Fu)), 0).b);
}

// Vulkan demotes the fragment to a helper invocation, which keeps the
// derivatives of its quad valid and writes nothing. (One line each: older
// dialects have no line continuation.)
#ifdef VRN_TARGET_GL
#define VRN_DISCARD { discard; }
#else
#define VRN_DISCARD { demote; return; }
#endif

void main() {
  load_params(vPolygon);
  load_ring(vPolygon);

  float scale = float(pc.renderScale);
  vec3 walked = edge_walk(gl_FragCoord.x / scale, gl_FragCoord.y / scale);
  float zRecon = 1.0 / walked.z;
  vec2 tc = walked.xy * zRecon;  // eighths of a texel
  vec2 dx = dFdx(tc);
  vec2 dy = dFdy(tc);

  if ((p.flags & kFlagChecker) != 0u) {
    uvec2 native = uvec2(gl_FragCoord.xy) / max(pc.renderScale, 1u);
    if (((native.x ^ native.y) & 1u) == 0u) VRN_DISCARD
  }
  float coverage = (p.flags & kFlagBlended) != 0u ? 0.5 : 1.0;
  bool textured = (p.flags & kFlagTextured) != 0u;

  if (textured && p.replace != 0u) {
    vec2 size = vec2(float(p.texWidth), float(p.texHeight)) * 8.0;
    vec2 st = tc / size;
    vec2 wrapped = fract(st);
    if ((p.flags & kFlagMirrorX) != 0u && (int(floor(st.x)) & 1) != 0) wrapped.x = 1.0 - wrapped.x;
    if ((p.flags & kFlagMirrorY) != 0u && (int(floor(st.y)) & 1) != 0) wrapped.y = 1.0 - wrapped.y;
    vec2 xy = vec2(float(p.replaceXY & 0xFFFFu), float(p.replaceXY >> 16));
    vec2 wh = vec2(float(p.replaceWH & 0xFFFFu), float(p.replaceWH >> 16));
    vec2 ddx = dx / size * wh;
    vec2 ddy = dy / size * wh;
    float rho2 = max(dot(ddx, ddx), dot(ddy, ddy));
    float lod = clamp(0.5 * log2(max(rho2, 1.0e-8)), 0.0, float((p.replace >> 8) & 0xFu));
    vec4 picked = textureLod(uReplace, vec3((xy + wrapped * wh) / kReplaceLayerSize, float(int(p.replace & 0xFFu) - 1)),
                             lod);
    if ((p.flags & kFlagTranslucent) != 0u && picked.a < 0.5) VRN_DISCARD
    vec3 tint = vec3(float(p.tint & 0x3FFu), float((p.tint >> 10) & 0x3FFu), float((p.tint >> 20) & 0x3FFu)) / 512.0;
    outColour = vec4(min(picked.rgb * tint, vec3(1.0)) * coverage, coverage);
    return;
  }

  if ((p.flags & kFlagDirect) != 0u) {
    vec3 direct = vec3(float(p.colour & 0xFFu), float((p.colour >> 8) & 0xFFu), float((p.colour >> 16) & 0xFFu)) / 255.0;
    outColour = vec4(direct * coverage, coverage);
    return;
  }

  uint shade;
  if (textured) {
    int u = int(tc.x * 32.0);
    int v = int(tc.y * 32.0);
    int mml = -p.texLod + fast_log2(zRecon);
    int maxLevel = int((p.flags >> 8) & 0xFu);
    int level = clamp(mml >> 7, 0, maxLevel);
    ivec2 texel = mip_chain(u, v, mml, level, maxLevel);
    if (pc.textureQuality > 1u) {
      vec2 du = dx * 32.0;
      vec2 dv = dy * 32.0;
      float lx = dot(du, du);
      float ly = dot(dv, dv);
      vec2 major = lx > ly ? du : dv;
      float ratio = sqrt(max(lx, ly) / max(min(lx, ly), 1.0));
      int taps = clamp(int(ratio), 2, int(pc.textureQuality));
      ivec2 sum = texel;
      int n = 1;
      for (int t = 1; t < taps; ++t) {
        float off = float(t) / float(taps - 1) - 0.5;
        sum += mip_chain(u + int(major.x * off), v + int(major.y * off), mml, level, maxLevel);
        n += 1;
      }
      texel = sum / n;
    }
    // Translucency is an alpha test: a discarded pixel leaves the fill mask
    // unclaimed for the polygons behind.
    if ((p.flags & kFlagTranslucent) != 0u && texel.y < kAlphaThreshold) VRN_DISCARD
    uint curve = luma_byte(p.lumaBase + (uint(texel.x) >> 1));
    shade = min((curve * p.lumaScale) / 256u, 63u);
  } else {
    shade = p.lumaScale >> 2;
  }
  outColour = vec4(tone(shade) * coverage, coverage);
}
