#version 450
// The overlay's vertices: ImGui's positions in window pixels, mapped to clip
// space by the push constants' scale and offset; colours arrive as four
// unsigned bytes, normalised by the vertex input.
layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColor;

layout(push_constant) uniform Overlay {
  vec2 scale;
  vec2 translate;
} pc;

layout(location = 0) out vec4 vColor;
layout(location = 1) out vec2 vUv;

void main() {
  vColor = inColor;
  vUv = inUv;
  gl_Position = vec4(inPosition * pc.scale + pc.translate, 0.0, 1.0);
}
