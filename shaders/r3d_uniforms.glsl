// The per-draw uniform block of the Real3D programs: R3DUniforms of
// render/model3/frame_plan, 400 bytes in std140, member for member. Set 0
// binding 0 with a dynamic offset on Vulkan, binding 0 on OpenGL.
layout(std140, set = 0, binding = 0) uniform R3DUniforms {
  mat4 projMat;
  vec4 fogColour;
  vec4 spotEllipse;  // centre x, centre y from the bottom, half width, half height
  vec4 spotColor;
  vec4 spotFogColor;
  vec4 lighting[2];  // sun x, y, z; sun intensity, ambient
  ivec4 baseTexInfo;  // texture x, y, width, height in texels
  vec2 spotRange;     // start, extent
  ivec2 textureWrapMode;
  vec2 fragCoordYTransform;
  float cota;
  float fogIntensity;
  float fogDensity;
  float fogStart;
  float fogAttenuation;
  float fogAmbient;
  float specularValue;
  float shininess;
  float microTextureMinLOD;
  int baseTexType;
  int microTextureID;
  int texturePage;
  int hardwareStep;
  int colourLayer;
  uint b_textureEnabled;
  uint b_microTexture;
  uint b_textureInverted;
  uint b_textureAlpha;
  uint b_alphaTest;
  uint b_discardAlpha;
  uint b_lightEnabled;
  uint b_sunClamp;
  uint b_intensityClamp;
  uint b_specularEnabled;
  uint b_fixedShading;
  uint b_smoothShading;
  uint b_polyAlpha;
  uint b_noLosReturn;
  uint b_encodeDepth;
  uint texAlphaInvert;
  uvec4 texShift;
  uvec4 texMask;
  vec4 texScale;
  uint texDivide;
  uint replaceInfo;  // (atlas layer + 1) | level count << 8; 0 not replaced
  uint replaceXY;
  uint replaceWH;
  uint anisoTaps;
} u;
