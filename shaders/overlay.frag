#version 450
// One overlay draw command: its texture (the font atlas or an overlay
// picture) modulated by the vertex colour, blended over the picture.
layout(location = 0) in vec4 vColor;
layout(location = 1) in vec2 vUv;

layout(set = 0, binding = 0) uniform sampler2D uTexture;

layout(location = 0) out vec4 outColor;

void main() {
  outColor = vColor * texture(uTexture, vUv);
}
