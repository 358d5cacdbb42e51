// r3d_layout: prints the byte offset of every member of the four blocks the
// Real3D programs share with the C++ records, one "BLOCK MEMBER OFFSET" line
// each, and the block sizes as "BLOCK . SIZE"; r3d_layout_check.py compares
// them with what spirv-dis reads out of the compiled programs.
#include <cstddef>
#include <cstdio>

#include "render/model3/frame_plan.h"
#include "render/model3/model3_layer.h"

using namespace vrn::render::model3;

// Prints the shared blocks' layout as the C++ compiler sees it: MEMBER turns one type and member
// into a line of text, and main works through the blocks in turn, then prints their sizes. The
// macro's # operator prints both names exactly as written here, so a name in the output is the C++
// spelling and a comparison by name depends on it. Nothing is checked here and main returns 0
// whatever the offsets are.
#define MEMBER(T, m) std::printf("%s %s %zu\n", #T, #m, offsetof(T, m))

int main() {
  // The list is kept by hand: a member added to a record gets no line until it is added here,
  // while one that is removed or renamed stops the build at its offsetof.
  MEMBER(R3DUniforms, projMat);
  MEMBER(R3DUniforms, fogColour);
  MEMBER(R3DUniforms, spotEllipse);
  MEMBER(R3DUniforms, spotColor);
  MEMBER(R3DUniforms, spotFogColor);
  MEMBER(R3DUniforms, lighting);
  MEMBER(R3DUniforms, baseTexInfo);
  MEMBER(R3DUniforms, spotRange);
  MEMBER(R3DUniforms, textureWrapMode);
  MEMBER(R3DUniforms, fragCoordYTransform);
  MEMBER(R3DUniforms, cota);
  MEMBER(R3DUniforms, fogIntensity);
  MEMBER(R3DUniforms, fogDensity);
  MEMBER(R3DUniforms, fogStart);
  MEMBER(R3DUniforms, fogAttenuation);
  MEMBER(R3DUniforms, fogAmbient);
  MEMBER(R3DUniforms, specularValue);
  MEMBER(R3DUniforms, shininess);
  MEMBER(R3DUniforms, microTextureMinLOD);
  MEMBER(R3DUniforms, baseTexType);
  MEMBER(R3DUniforms, microTextureID);
  MEMBER(R3DUniforms, texturePage);
  MEMBER(R3DUniforms, hardwareStep);
  MEMBER(R3DUniforms, colourLayer);
  MEMBER(R3DUniforms, b_textureEnabled);
  MEMBER(R3DUniforms, b_microTexture);
  MEMBER(R3DUniforms, b_textureInverted);
  MEMBER(R3DUniforms, b_textureAlpha);
  MEMBER(R3DUniforms, b_alphaTest);
  MEMBER(R3DUniforms, b_discardAlpha);
  MEMBER(R3DUniforms, b_lightEnabled);
  MEMBER(R3DUniforms, b_sunClamp);
  MEMBER(R3DUniforms, b_intensityClamp);
  MEMBER(R3DUniforms, b_specularEnabled);
  MEMBER(R3DUniforms, b_fixedShading);
  MEMBER(R3DUniforms, b_smoothShading);
  MEMBER(R3DUniforms, b_polyAlpha);
  MEMBER(R3DUniforms, b_noLosReturn);
  MEMBER(R3DUniforms, b_encodeDepth);
  MEMBER(R3DUniforms, texAlphaInvert);
  MEMBER(R3DUniforms, texShift);
  MEMBER(R3DUniforms, texMask);
  MEMBER(R3DUniforms, texScale);
  MEMBER(R3DUniforms, texDivide);
  MEMBER(R3DUniforms, replaceInfo);
  MEMBER(R3DUniforms, replaceXY);
  MEMBER(R3DUniforms, replaceWH);
  MEMBER(R3DUniforms, anisoTaps);
  MEMBER(R3DModel, modelMat);
  MEMBER(R3DModel, modelScale);
  MEMBER(R3DModel, nodeAlpha);
  MEMBER(R3DModel, b_translatorMap);
  MEMBER(ScrollFogUniforms, fogColour);
  MEMBER(ScrollFogUniforms, spotEllipse);
  MEMBER(ScrollFogUniforms, spotFogColor);
  MEMBER(ScrollFogUniforms, fragCoordYTransform);
  MEMBER(ScrollFogUniforms, fogAttenuation);
  MEMBER(ScrollFogUniforms, fogAmbient);
  MEMBER(Model3Layer, rect);
  MEMBER(Model3Layer, uv_scale);
  MEMBER(Model3Layer, clip);
  // The dot stands where a member name would, so size lines split into three words like the rest.
  // sizeof counts padding after the last member, which no offset shows.
  std::printf("R3DUniforms . %zu\nR3DModel . %zu\nScrollFogUniforms . %zu\nModel3Layer . %zu\n", sizeof(R3DUniforms),
              sizeof(R3DModel), sizeof(ScrollFogUniforms), sizeof(Model3Layer));
  return 0;
}
