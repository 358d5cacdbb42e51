#version 450
// Places one vertex of a Model 1/2 polygon. The position is divided by the
// view depth on the way to the rasteriser, so that what it interpolates is
// perspective-correct; the depth written is the drawing order (polygon 0,
// the nearest, smallest), which only the blended polygons test against.

layout(location = 0) in vec2 inPosition;  // native raster pixels
layout(location = 1) in vec2 inTexel;
layout(location = 2) in float inDepth;
layout(location = 3) in uint inPolygon;

#ifdef VRN_TARGET_GL
layout(std140, binding = 4) uniform Push {
#else
layout(push_constant) uniform Push {
#endif
  vec2 invRaster;  // 1 / raster width, 1 / 384
  uint renderScale;
  uint textureQuality;
} pc;

layout(location = 0) out vec2 vTexel;
layout(location = 1) out flat uint vPolygon;

void main() {
  vec2 ndc = inPosition * pc.invRaster * 2.0 - 1.0;
  float w = max(inDepth, 1.0e-6);
  float order = float(inPolygon + 1u) / 32769.0;
#ifdef VRN_TARGET_GL
  order = order * 2.0 - 1.0;
#endif
  gl_Position = vec4(ndc * w, order * w, w);
  vTexel = inTexel;
  vPolygon = inPolygon;
}
