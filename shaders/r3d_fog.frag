#version 450
// The scroll fog of one viewport (an R3DScrollFog record): ambient fog
// colour plus the spotlight's fog lobe, over the whole viewport, into the
// opaque layer. The translucency layers and the line-of-sight target stay
// clear.

// The fullscreen triangle's coordinate, not needed here.
layout(location = 0) in vec2 vTexCoord;

layout(location = 0) out vec4 out0;
layout(location = 1) out vec4 out1;
layout(location = 2) out vec4 out2;
layout(location = 3) out uvec2 outLos;

#ifdef VRN_TARGET_GL
layout(std140, binding = 3) uniform ScrollFogUniforms {
#else
layout(std140, set = 0, binding = 0) uniform ScrollFogUniforms {
#endif
  vec4 fogColour;  // r, g, b, density
  vec4 spotEllipse;
  vec4 spotFogColor;
  vec2 fragCoordYTransform;
  float fogAttenuation;
  float fogAmbient;
} fog;

void main() {
  vec2 screen = vec2(gl_FragCoord.x, fog.fragCoordYTransform.y + fog.fragCoordYTransform.x * gl_FragCoord.y);
  vec2 d = (screen - fog.spotEllipse.xy) / fog.spotEllipse.zw;
  float lobe = max(0.0, 1.0 - dot(d, d));
  vec3 colour = fog.fogColour.rgb * fog.fogAmbient +
                fog.spotFogColor.rgb * lobe * fog.fogColour.rgb * fog.fogAttenuation;
  out0 = vec4(colour, fog.fogColour.a);
  out1 = vec4(0.0);
  out2 = vec4(0.0);
  outLos = uvec2(0u);
}
