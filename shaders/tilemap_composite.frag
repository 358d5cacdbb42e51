#version 450
// Draws one tile-layer surface into the native frame: mode 0 resolves it
// against a background colour (replacing the target), mode 1 gives the
// premultiplied colour for blending over the 3D picture, mode 2 copies it.
// Modes 0 and 1 may upscale with edge-directed pixel-art rules (xBR or
// ScaleFX); a tie keeps the centre texel, so flat areas stay untouched.

layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColour;

layout(set = 0, binding = 0) uniform sampler2D uLayer;

#ifdef VRN_TARGET_GL
layout(std140, binding = 1) uniform Push {
#else
layout(push_constant) uniform Push {
#endif
  vec4 background;
  uint mode;     // 0 resolve, 1 blend, 2 copy
  uint upscale;  // 0 plain, 1 xBR, 2 ScaleFX
  vec2 source_size;
} pc;

vec4 texel_at(ivec2 at) {
  ivec2 size = ivec2(pc.source_size);
  return texelFetch(uLayer, clamp(at, ivec2(0), size - 1), 0);
}

float distance_of(vec4 a, vec4 b) {
  vec3 ca = a.a > 0.0 ? a.rgb / a.a : vec3(0.0);
  vec3 cb = b.a > 0.0 ? b.rgb / b.a : vec3(0.0);
  return abs(dot(ca - cb, vec3(0.299, 0.587, 0.114))) * 48.0 + abs(a.a - b.a) * 8.0;
}

vec4 edge_directed(vec2 uv, uint kind) {
  vec2 p = uv * pc.source_size - 0.5;
  vec2 base = floor(p);
  vec2 f = p - base;
  ivec2 e0 = ivec2(base);
  vec4 e = texel_at(e0);
  int sx = f.x < 0.5 ? -1 : 1;
  int sy = f.y < 0.5 ? -1 : 1;
  vec4 corner = texel_at(e0 + ivec2(sx, sy));
  vec4 hn = texel_at(e0 + ivec2(sx, 0));
  vec4 vn = texel_at(e0 + ivec2(0, sy));
  float edge = distance_of(hn, vn);
  float noedge = distance_of(e, corner);
  if (kind == 2u) {
    vec4 hn2 = texel_at(e0 + ivec2(2 * sx, 0));
    vec4 vn2 = texel_at(e0 + ivec2(0, 2 * sy));
    noedge += 0.5 * (distance_of(hn, hn2) + distance_of(vn, vn2));
  }
  float w = clamp((noedge - edge) * 0.5, 0.0, 1.0);
  float d = 1.0 - min(1.0, length(abs(f - step(0.5, f))) * 2.0);
  return mix(e, 0.5 * (hn + vn), w * d);
}

void main() {
  vec4 colour;
  if (pc.upscale != 0u && pc.mode != 2u) {
    colour = edge_directed(vTexCoord, pc.upscale);
  } else {
    colour = texel_at(ivec2(vTexCoord * pc.source_size));
  }
  if (pc.mode == 0u) {
    outColour = vec4(pc.background.rgb * (1.0 - colour.a) + colour.rgb, 1.0);
  } else if (pc.mode == 1u) {
    outColour = colour;
  } else {
    outColour = vec4(colour.rgb, 1.0);
  }
}
