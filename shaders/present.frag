#version 450
// Scales the finished native frame into the window: nearest, bilinear,
// sharp-bilinear or integer (the look comes from the sampler, except for
// sharp-bilinear), optionally through the CRT filter: curvature, glow,
// scanlines along native rows and an aperture mask along window columns.

layout(location = 0) in vec2 vTexCoord;
layout(location = 0) out vec4 outColour;

layout(set = 0, binding = 0) uniform sampler2D uLayer;

#ifdef VRN_TARGET_GL
layout(std140, binding = 1) uniform Present {
#else
layout(push_constant) uniform Present {
#endif
  vec2 source_size;  // native width, 384
  vec2 target_size;  // the picture's rectangle in window pixels
  uint method;       // 0 nearest, 1 bilinear, 2 sharp-bilinear, 3 integer
  uint crt_enabled;
  float crt_scanline;
  float crt_mask;
  float crt_glow;
  float crt_curvature;
  float gain;
} pc;

// The pipeline without the CRT block keeps the plain path small.
#ifdef VRN_TARGET_GL
const bool kCrtVariant = true;
#else
layout(constant_id = 0) const bool kCrtVariant = true;
#endif

// Sharp-bilinear holds the texel centre across each magnified texel and
// interpolates only the window pixel that straddles a texel boundary.
vec2 sample_coord(vec2 uv) {
  if (pc.method != 2u) return uv;
  vec2 scale = pc.target_size / pc.source_size;
  vec2 src = uv * pc.source_size;
  vec2 centre = floor(src) + 0.5;
  vec2 offset = clamp((src - centre) * scale, -0.5, 0.5);
  return (centre + offset) / pc.source_size;
}

void main() {
  vec2 uv = vTexCoord;
  if (!kCrtVariant || pc.crt_enabled == 0u) {
    outColour = vec4(texture(uLayer, sample_coord(uv)).rgb * pc.gain, 1.0);
    return;
  }
  if (pc.crt_curvature > 0.0) {
    vec2 c = uv * 2.0 - 1.0;
    c = c * (1.0 + pc.crt_curvature * dot(c.yx, c.yx) * 0.25);
    uv = c * 0.5 + 0.5;
    if (uv.x < 0.0 || uv.x > 1.0 || uv.y < 0.0 || uv.y > 1.0) {
      outColour = vec4(0.0, 0.0, 0.0, 1.0);
      return;
    }
  }
  vec2 at = sample_coord(uv);
  vec3 colour = texture(uLayer, at).rgb;
  if (pc.crt_glow > 0.0) {
    vec2 r = 1.0 / pc.source_size;
    vec3 blur = texture(uLayer, at + vec2(r.x, 0.0)).rgb + texture(uLayer, at - vec2(r.x, 0.0)).rgb +
                texture(uLayer, at + vec2(0.0, r.y)).rgb + texture(uLayer, at - vec2(0.0, r.y)).rgb;
    colour = mix(colour, max(colour, blur * 0.25), pc.crt_glow);
  }
  if (pc.crt_scanline > 0.0) {
    float line = uv.y * pc.source_size.y;
    float s = 0.5 + 0.5 * cos(6.2831853 * line);
    colour *= 1.0 - pc.crt_scanline * s;
  }
  if (pc.crt_mask > 0.0) {
    float column = uv.x * pc.target_size.x;
    int phase = int(mod(column, 3.0));
    vec3 tint = phase == 0 ? vec3(1.0, 0.7, 0.7) : (phase == 1 ? vec3(0.7, 1.0, 0.7) : vec3(0.7, 0.7, 1.0));
    colour *= mix(vec3(1.0), tint, pc.crt_mask);
  }
  outColour = vec4(colour * pc.gain, 1.0);
}
