#version 450
// One 2D tile-generator layer surface placed at a rectangle of the frame
// (R3DLayer of render/model3/frame_plan); the sampler decides between
// nearest and bilinear. Pixels outside the rectangle, or left or right of
// its clip range, are not drawn.

// The fullscreen triangle's coordinate, not needed here.
layout(location = 0) in vec2 vTexCoord;

layout(location = 0) out vec4 outColour;

layout(set = 0, binding = 0) uniform sampler2D layerSurface;

#ifdef VRN_TARGET_GL
layout(std140, binding = 4) uniform Model3Layer {
#else
layout(push_constant, std140) uniform Model3Layer {
#endif
  vec4 rect;      // x, y, width, height in target pixels
  vec2 uv_scale;  // visible fraction of the surface's width, 1
  vec2 clip;      // start and end of the drawn horizontal range
} layer;

void main() {
  vec2 uv = (gl_FragCoord.xy - layer.rect.xy) / layer.rect.zw;
  if (uv.x < layer.clip.x || uv.y < 0.0 || uv.x >= layer.clip.y || uv.y >= 1.0) discard;
  outColour = texture(layerSurface, uv * layer.uv_scale);
}
