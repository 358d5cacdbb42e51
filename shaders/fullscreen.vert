#version 450
// The oversized triangle of every fullscreen pass: three vertices without
// inputs, (-1, -1), (3, -1) and (-1, 3), whose texture coordinates run from
// 0 to 1 across the viewport once the triangle is clipped to it.
//
// OpenGL has its texture and window origin at the bottom left; the
// negated clip-space y makes every pass write its target in the same
// orientation as on Vulkan.

layout(location = 0) out vec2 vTexCoord;

void main() {
#ifdef VRN_TARGET_GL
  int index = gl_VertexID;
#else
  int index = gl_VertexIndex;
#endif
  vTexCoord = vec2(float((index << 1) & 2), float(index & 2));
  vec2 clip = vTexCoord * 2.0 - 1.0;
#ifdef VRN_TARGET_GL
  clip.y = -clip.y;
#endif
  gl_Position = vec4(clip, 0.0, 1.0);
}
