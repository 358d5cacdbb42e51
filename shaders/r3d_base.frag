#version 450
// The opaque Real3D layer into the native frame, texel for pixel; the pass
// blends it by its alpha over the bottom 2D layer.

// The fullscreen triangle's coordinate, not needed here.
layout(location = 0) in vec2 vTexCoord;

layout(location = 0) out vec4 outColour;

layout(set = 0, binding = 0) uniform sampler2D opaqueLayer;

void main() {
  outColour = texelFetch(opaqueLayer, ivec2(gl_FragCoord.xy), 0);
}
