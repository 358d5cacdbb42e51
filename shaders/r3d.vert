#version 450
// The Real3D vertex program: one draw's vertices (the 60-byte vertex of
// render/model3/r3d_model) into view space and clip space. Back faces are
// not culled here: the fragment program drops them per pixel, from the
// sign handed over in fsDiscardPoly.

layout(location = 0) in vec4 inVertex;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec3 inFaceNormal;
layout(location = 4) in float inFixedShade;
layout(location = 5) in vec4 inColour;
layout(location = 6) in float inTextureNP;

#ifndef VRN_TARGET_GL
#extension GL_GOOGLE_include_directive : require
#endif
#include "r3d_uniforms.glsl"

#ifdef VRN_TARGET_GL
layout(std140, binding = 2) uniform R3DModel {
#else
layout(push_constant, std140) uniform R3DModel {
#endif
  mat4 modelMat;
  float modelScale;
  float nodeAlpha;
  uint b_translatorMap;
} model;

layout(location = 0) out vec3 fsViewVertex;
layout(location = 1) out vec3 fsViewNormal;
layout(location = 2) out vec4 fsColor;
layout(location = 3) out vec2 fsTexCoord;
layout(location = 4) out float fsFixedShade;
layout(location = 5) out float fsDiscardPoly;
layout(location = 6) out float fsLODBase;

float CalcBackFace(vec3 viewVertex) {
  return dot(viewVertex, mat3(model.modelMat) * inFaceNormal);
}

vec4 GetColour(vec4 colour) {
  vec4 c = colour;
  // Colours through the translator map are stored at 1/16 of their value.
  if (model.b_translatorMap != 0u) c.rgb *= 16.0;
  c.a *= model.nodeAlpha;
  return c;
}

void main() {
  fsViewVertex = (model.modelMat * inVertex).xyz;
  fsViewNormal = (mat3(model.modelMat) / model.modelScale) * inNormal;
  fsDiscardPoly = CalcBackFace(fsViewVertex);
  fsColor = GetColour(inColour);
  fsTexCoord = inTexCoord;
  fsFixedShade = inFixedShade;
  fsLODBase = fsDiscardPoly * -u.cota * inTextureNP;
  gl_Position = (u.projMat * model.modelMat) * inVertex;
#ifdef VRN_TARGET_GL
  // OpenGL keeps -w <= z <= w, Vulkan 0 <= z <= w: with z' = 2z - w the
  // same polygons are cut at the same places (z = 0 and z = w). The depth
  // itself is written by the fragment program, so the changed window depth
  // is never used.
  gl_Position.y = -gl_Position.y;
  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;
#endif
}
