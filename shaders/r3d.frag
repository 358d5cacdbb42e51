#version 450
// The Real3D fragment program: texture (from the board's texture memory,
// filtered here by hand as the hardware does), the step 1.5 brightening,
// the spotlight, lighting and specular, the final clamp and the fog mix.
// It writes one of three colour layers (opaque, translucency 1 or 2) and
// the line-of-sight target: the linear depth's bits and the no-return flag.
//
// Depth is reversed (larger is nearer). The linear depth is near / w; the
// projection already puts the near value in clip z, so the hardware depth
// is that value too, unless the depth buffer cannot hold it as a float
// (VRN_ENCODE_DEPTH, D24) or the target is OpenGL, where the program
// writes it itself.
//
// The feature switches are specialisation constants on Vulkan (one
// pipeline per draw variant) and read from the uniform record on OpenGL.

#ifndef VRN_TARGET_GL
#extension GL_GOOGLE_include_directive : require
#endif
#include "r3d_uniforms.glsl"

#ifdef VRN_TARGET_GL
#define textureEnabled (u.b_textureEnabled != 0u)
#define microTexture (u.b_microTexture != 0u)
#define textureAlpha (u.b_textureAlpha != 0u)
#define alphaTest (u.b_alphaTest != 0u)
#define lightEnabled (u.b_lightEnabled != 0u)
#define specularEnabled (u.b_specularEnabled != 0u)
#define textureReplaced (u.replaceInfo != 0u)
#ifdef VRN_ANISO
#define anisotropic true
#else
#define anisotropic false
#endif
#else
layout(constant_id = 0) const bool textureEnabled = false;
layout(constant_id = 1) const bool microTexture = false;
layout(constant_id = 2) const bool textureAlpha = false;
layout(constant_id = 3) const bool alphaTest = false;
layout(constant_id = 4) const bool lightEnabled = false;
layout(constant_id = 5) const bool specularEnabled = false;
layout(constant_id = 6) const bool textureReplaced = false;
layout(constant_id = 7) const bool anisotropic = false;
#endif

layout(set = 0, binding = 1) uniform usampler2DArray textureBank;
layout(set = 0, binding = 2) uniform sampler2DArray replaceAtlas;

layout(location = 0) in vec3 fsViewVertex;
layout(location = 1) in vec3 fsViewNormal;
layout(location = 2) in vec4 fsColor;
layout(location = 3) in vec2 fsTexCoord;
layout(location = 4) in float fsFixedShade;
layout(location = 5) in float fsDiscardPoly;
layout(location = 6) in float fsLODBase;

layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
layout(location = 2) out vec4 out2;
layout(location = 3) out uvec2 outLos;

// Depth as a D24 buffer can order it: the float's bits from 2^-32 up,
// scaled into 0..1.
float EncodeDepth(float d) {
  if (u.b_encodeDepth == 0u) return d;
  uint bits = floatBitsToUint(max(d, 0.0));
  uint biased = bits > 796917760u ? bits - 796917760u : 0u;
  return min(float(biased) / 268435456.0, 1.0);
}

float CalcFog() {
  return u.fogIntensity * clamp(u.fogStart + (-fsViewVertex.z) * u.fogDensity, 0.0, 1.0);
}

ivec2 WrapTexCoords(ivec2 c, int level) {
  return ivec2(c.x & (2047 >> level), c.y & (1023 >> level));
}

// The blend weight and the two sample positions (0..1) along one axis.
vec3 LinearTexLocations(int mode, float size, float t) {
  if (mode == 0) {
    float v = t * size - 0.5;
    float t0 = fract((floor(v) + 0.5) / size);
    float t1 = fract(t0 + 1.0 / size);
    return vec3(fract(v), t0, t1);
  }
  if (mode >= 2) {
    t = floor(mod(t, 2.0)) > 0.0 ? 1.0 - fract(t) : fract(t);
  } else {
    t = fract(t);
  }
  float v = t * size - 0.5;
  float t0 = (floor(v) + 0.5) / size;
  float t1 = t0 + 1.0 / size;
  if (t0 < 0.0) t0 = 0.0;
  if (t1 >= 1.0) t1 = 1.0 - 0.5 / size;
  return vec3(fract(v), t0, t1);
}

vec4 ExtractColour(uint value) {
  uvec4 bits = (uvec4(value) >> u.texShift) & u.texMask;
  vec4 c = vec4(bits);
  c = u.texDivide != 0u ? c / u.texScale : c * u.texScale;
  if (u.texAlphaInvert != 0u) c.a = bits.a == u.texMask.a ? 0.0 : 1.0;
  return c;
}

vec4 BankTexel(int page, ivec2 at, int level) {
  return ExtractColour(texelFetch(textureBank, ivec3(WrapTexCoords(at, level), page), level).r);
}

vec4 texBiLinear(int page, ivec2 wrap, ivec2 size, ivec2 position, vec2 uv, int level) {
  vec3 a = LinearTexLocations(wrap.x, float(size.x), uv.x);
  vec3 b = LinearTexLocations(wrap.y, float(size.y), uv.y);
  vec2 fsize = vec2(size);
  vec2 fpos = vec2(position);
  int x0 = int(a.y * fsize.x + fpos.x);
  int x1 = int(a.z * fsize.x + fpos.x);
  int y0 = int(b.y * fsize.y + fpos.y);
  int y1 = int(b.z * fsize.y + fpos.y);
  vec4 p00 = BankTexel(page, ivec2(x0, y0), level);
  vec4 p10 = BankTexel(page, ivec2(x1, y0), level);
  vec4 p01 = BankTexel(page, ivec2(x0, y1), level);
  vec4 p11 = BankTexel(page, ivec2(x1, y1), level);
  if (alphaTest) {
    // A see-through texel takes the colour of a more solid neighbour, so
    // cut-out edges do not fade towards the see-through texels' colour.
    if (p00.a > p10.a) p10.rgb = p00.rgb;
    if (p00.a > p01.a) p01.rgb = p00.rgb;
    if (p10.a > p00.a) p00.rgb = p10.rgb;
    if (p10.a > p11.a) p11.rgb = p10.rgb;
    if (p01.a > p00.a) p00.rgb = p01.rgb;
    if (p01.a > p11.a) p11.rgb = p01.rgb;
    if (p11.a > p01.a) p01.rgb = p11.rgb;
    if (p11.a > p10.a) p10.rgb = p11.rgb;
  }
  return mix(mix(p00, p10, a.x), mix(p01, p11, a.x), b.x);
}

ivec2 GetMicroTexturePos(int id) {
  const int xs[8] = int[8](0, 0, 128, 128, 0, 0, 128, 128);
  const int ys[8] = int[8](0, 128, 0, 128, 256, 384, 256, 384);
  int k = clamp(id, 0, 7);
  return ivec2(xs[k], ys[k]);
}

int MicroIndex() {
  return clamp(int(clamp(u.microTextureMinLOD, -8.0, 8.0)), 0, 3);
}

vec4 MicroTexel(vec2 uv) {
  const float scales[4] = float[4](2.0, 4.0, 16.0, 256.0);
  vec2 scale = (vec2(u.baseTexInfo.zw) / 128.0) * scales[MicroIndex()];
  return texBiLinear((u.texturePage + 1) & 1, ivec2(0), ivec2(128), GetMicroTexturePos(u.microTextureID), uv * scale, 0);
}

float MicroBlend(float lod) {
  return min(-lod * exp2(-u.microTextureMinLOD) * 0.5, 0.5);
}

vec4 SampleBank(vec2 uv, float lod) {
  int smallest = min(u.baseTexInfo.z, u.baseTexInfo.w);
  int levels = smallest >= 1 ? max(findMSB(smallest) - 1, 0) : 0;
  float f = clamp(lod, 0.0, float(levels));
  int level = int(f);
  int page = u.texturePage & 1;
  ivec2 wrap = clamp(u.textureWrapMode, ivec2(0), ivec2(3));
  vec4 t1 = texBiLinear(page, wrap, u.baseTexInfo.zw >> level, u.baseTexInfo.xy >> level, uv, level);
  if (fract(f) > 0.0) {
    int next = level + 1;
    vec4 t2 = texBiLinear(page, wrap, u.baseTexInfo.zw >> next, u.baseTexInfo.xy >> next, uv, next);
    return mix(t1, t2, fract(f));
  }
  if (microTexture && lod < 0.0) return mix(t1, MicroTexel(uv), MicroBlend(lod));
  return t1;
}

float ReplaceWrap(int mode, float t, float margin) {
  if (mode == 0) return fract(t);
  float s = mode >= 2 && floor(mod(t, 2.0)) > 0.0 ? 1.0 - fract(t) : fract(t);
  return clamp(s, margin, 1.0 - margin);
}

vec4 ReplacementTexel(float lod) {
  vec2 xy = vec2(float(u.replaceXY & 0xFFFFu), float(u.replaceXY >> 16));
  vec2 wh = vec2(float(u.replaceWH & 0xFFFFu), float(u.replaceWH >> 16));
  float scale = min(wh.x / float(u.baseTexInfo.z), wh.y / float(u.baseTexInfo.w));
  float r = lod + log2(scale);
  float level = clamp(r, 0.0, float((u.replaceInfo >> 8) & 0xFu));
  vec2 margin = 0.5 * exp2(level) / wh;
  vec2 st = vec2(ReplaceWrap(u.textureWrapMode.x, fsTexCoord.x, margin.x),
                 ReplaceWrap(u.textureWrapMode.y, fsTexCoord.y, margin.y));
  float layer = float(int(u.replaceInfo & 0xFFu) - 1);
  vec4 t = textureLod(replaceAtlas, vec3((xy + st * wh) / 4096.0, layer), level);
  if (microTexture && r < 0.0) t = mix(t, MicroTexel(fsTexCoord), MicroBlend(r));
  return t;
}

vec4 GetTextureValue() {
  float lod = -log2(gl_FragCoord.w * gl_FragCoord.w * fsLODBase);
  int taps = 1;
  vec2 axis = vec2(0.0);
  if (anisotropic) {
    vec2 size = vec2(u.baseTexInfo.zw);
    vec2 t = fsTexCoord * size;
    vec2 dx = dFdx(t);
    vec2 dy = dFdy(t);
    float lx = length(dx);
    float ly = length(dy);
    float ratio = max(lx, ly) / max(min(lx, ly), 1e-6);
    taps = max(int(min(ceil(ratio), float(u.anisoTaps))), 1);
    axis = (lx > ly ? dx : dy) / size;
    lod -= log2(float(taps));
  }
  vec4 tex;
  if (textureReplaced) {
    tex = ReplacementTexel(lod);
  } else if (taps <= 1) {
    tex = SampleBank(fsTexCoord, lod);
  } else {
    tex = vec4(0.0);
    for (int i = 0; i < taps; ++i) {
      tex += SampleBank(fsTexCoord + axis * ((float(i) + 0.5) / float(taps) - 0.5), lod);
    }
    tex /= float(taps);
  }
  if (u.b_textureInverted != 0u) tex.rgb = 1.0 - tex.rgb;
  if (alphaTest && tex.a < 32.0 / 255.0) discard;
  if (textureAlpha) {
    // The opaque pass keeps the solid texels, the translucent passes the rest.
    if (u.b_discardAlpha != 0u ? tex.a < 1.0 : tex.a * fsColor.a >= 1.0) discard;
  }
  if (!textureAlpha && !alphaTest) tex.a = 1.0;
  return tex;
}

vec4 Step15Luminous(vec4 colour) {
  // Step 1.5 boards show unlit polygons brighter.
  if (u.hardwareStep == 0x15 && !lightEnabled) {
    colour.rgb *= u.b_fixedShading != 0u ? 1.0 + fsFixedShade + u.lighting[1].y : 1.5;
  }
  return colour;
}

void WriteOutputs(vec4 final, int layer) {
  if (layer == 0) {
    out0 = vec4(final.rgb, 1.0);
    out1 = vec4(0.0);
    out2 = vec4(0.0);
  } else if (layer == 1) {
    out0 = vec4(0.0);
    out1 = final;
    out2 = vec4(0.0);
  } else {
    out0 = vec4(0.0);
    out1 = vec4(0.0);
    out2 = final;
  }
}

void main() {
  if (fsDiscardPoly > 0.0) discard;  // back face

  float linearDepth = u.projMat[3][2] * gl_FragCoord.w;
#if defined(VRN_TARGET_GL) || defined(VRN_ENCODE_DEPTH)
  gl_FragDepth = EncodeDepth(linearDepth);
#endif

  float fogFactor = CalcFog();
  vec3 fogColour = u.fogColour.rgb * u.fogAmbient;

  vec4 tex = vec4(1.0);
  if (textureEnabled) tex = GetTextureValue();

  vec4 colour = Step15Luminous(fsColor);
  vec4 final = tex * colour;
  if (final.a < 1.0 / 32.0) discard;

  // The spotlight: an ellipse on the screen (y from the bottom) that lights
  // from a distance on.
  vec2 screen = vec2(gl_FragCoord.x, u.fragCoordYTransform.y + u.fragCoordYTransform.x * gl_FragCoord.y);
  vec2 e = (screen - u.spotEllipse.xy) / u.spotEllipse.zw;
  float ellipse = max(0.0, 1.0 - dot(e, e));
  float enable = -fsViewVertex.z >= u.spotRange.x ? 1.0 : 0.0;
  float range = 0.0;
  if (u.spotRange.y != 0.0) {
    float extent = abs(u.spotRange.y);
    float d = min(u.spotRange.x + extent + fsViewVertex.z, 0.0);
    float q = d / (1.0 + extent) - 1.0;
    range = enable / (q * q);
  }
  float lobe = range * ellipse;
  float lobeFog = enable * ellipse;

  if (lightEnabled) {
    vec3 sun = u.lighting[0].xyz;
    float s = u.b_fixedShading != 0u ? fsFixedShade : dot(sun, fsViewNormal);
    s = clamp(s, -1.0, 1.0);
    if (u.b_sunClamp != 0u || final.a < 0.999) s = max(s, 0.0);
    vec3 intensity = s * u.lighting[1].x + u.lighting[1].y + u.spotColor.rgb * lobe;
    if (u.b_intensityClamp != 0u) intensity = min(intensity, vec3(1.0));
    final.rgb *= intensity;
    if (specularEnabled) {
      float k;
      if (u.b_smoothShading != 0u) {
        const float exponents[4] = float[4](8.0, 16.0, 32.0, 64.0);
        const float scales[4] = float[4](1.6, 1.6, 2.4, 3.2);
        int i = clamp(int(clamp(u.shininess, -8.0, 8.0)), 0, 3);
        k = pow(max(0.0, s), exponents[i]) * scales[i];
      } else {
        k = max(0.0, reflect(-sun, fsViewNormal).z);
      }
      k *= u.specularValue * u.lighting[1].x;
      if (colour.a < 1.0) final.a = max(final.a, k);
      final.rgb += k;
    }
  }

  final.rgb = min(final.rgb, vec3(1.0));
  vec3 towards = fogColour + u.spotFogColor.rgb * u.fogAttenuation * u.fogColour.rgb * lobeFog;
  final.rgb = mix(final.rgb, towards, fogFactor);

  WriteOutputs(final, u.colourLayer);
  outLos = uvec2(floatBitsToUint(linearDepth), u.b_noLosReturn != 0u ? 1u : 0u);
}
