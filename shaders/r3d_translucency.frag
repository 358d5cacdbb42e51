#version 450
// The two translucency layers over the opaque picture. Where both hold a
// colour they are mixed by their alphas into an opaque pixel; otherwise
// whichever holds one is blended by its own alpha.

// The fullscreen triangle's coordinate, not needed here.
layout(location = 0) in vec2 vTexCoord;

layout(location = 0) out vec4 outColour;

layout(set = 0, binding = 0) uniform sampler2D translucent1;
layout(set = 0, binding = 1) uniform sampler2D translucent2;

void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec4 t1 = texelFetch(translucent1, at, 0);
  vec4 t2 = texelFetch(translucent2, at, 0);
  if (t1.a * t2.a > 0.0) {
    outColour = vec4(mix(t1.rgb, t2.rgb, (t2.a + (1.0 - t1.a)) * 0.5), 1.0);
  } else if (t1.a > 0.0) {
    outColour = t1;
  } else {
    outColour = t2;
  }
}
