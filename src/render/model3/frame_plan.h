#pragma once
// The frame plan: what the frame builder makes of one Model 3 frame and the
// three drawing paths (Vulkan, OpenGL, the software rasteriser) draw. Most
// records go unchanged into GPU buffers, so their layouts are binary
// formats shared with the Real3D shaders: every offset and padding byte
// counts, and padding is always zero because uniform records are merged by
// comparing their bytes.
#include <array>
#include <cstddef>
#include <vector>

#include "base/types.h"
#include "render/texture_identity.h"

namespace vrn::render::model3 {

// std140 vectors as the shaders declare them.
struct Vec2 {
  float x = 0.0f, y = 0.0f;
};
struct Vec4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};
struct IVec2 {
  i32 x = 0, y = 0;
};
struct IVec4 {
  i32 x = 0, y = 0, z = 0, w = 0;
};
struct UVec4 {
  u32 x = 0, y = 0, z = 0, w = 0;
};
using Mat4 = std::array<float, 16>;  // column-major

// One record per distinct draw state: the Real3D shaders' uniform block.
// Booleans hold 0 or 1.
struct R3DUniforms {
  Mat4 projMat{};
  Vec4 fogColour;     // w = 0
  Vec4 spotEllipse;   // target pixels: centre x, centre y from the bottom, half sizes
  Vec4 spotColor;     // w = 0
  Vec4 spotFogColor;  // w = 0
  std::array<Vec4, 2> lighting{};  // sun x, y, z, 0; sun intensity, ambient, 0, 0
  IVec4 baseTexInfo;               // texture x, y, width, height in texels
  Vec2 spotRange;                  // start, extent
  IVec2 textureWrapMode;           // u, v: 0 repeat, 1 clamp, 2 mirror, 3 mirror and clamp
  Vec2 fragCoordYTransform;        // (-1, plan height)
  float cota = 0.0f;
  float fogIntensity = 0.0f;
  float fogDensity = 0.0f;
  float fogStart = 0.0f;
  float fogAttenuation = 0.0f;
  float fogAmbient = 0.0f;
  float specularValue = 0.0f;
  float shininess = 0.0f;
  float microTextureMinLOD = 0.0f;
  i32 baseTexType = 0;  // texel format 0..11
  i32 microTextureID = 0;
  i32 texturePage = 0;
  i32 hardwareStep = 0;  // 0x10, 0x15, 0x20 or 0x21
  i32 colourLayer = 0;   // 0 opaque, 1 and 2 the translucent layers
  u32 b_textureEnabled = 0;
  u32 b_microTexture = 0;
  u32 b_textureInverted = 0;
  u32 b_textureAlpha = 0;
  u32 b_alphaTest = 0;
  u32 b_discardAlpha = 0;
  u32 b_lightEnabled = 0;
  u32 b_sunClamp = 0;
  u32 b_intensityClamp = 0;
  u32 b_specularEnabled = 0;
  u32 b_fixedShading = 0;
  u32 b_smoothShading = 0;
  u32 b_polyAlpha = 0;
  u32 b_noLosReturn = 0;
  u32 b_encodeDepth = 0;
  u32 texAlphaInvert = 0;
  UVec4 texShift;
  UVec4 texMask;
  Vec4 texScale;
  u32 texDivide = 0;
  u32 replaceInfo = 0;  // (atlas layer + 1) | level count << 8 when replaced
  u32 replaceXY = 0;    // atlas x | y << 16
  u32 replaceWH = 0;    // width | height << 16
  u32 anisoTaps = 0;
  std::array<u32, 3> padding{};
};
static_assert(sizeof(R3DUniforms) == 400, "the shaders' uniform block is 400 bytes");
static_assert(offsetof(R3DUniforms, fogColour) == 64);
static_assert(offsetof(R3DUniforms, lighting) == 128);
static_assert(offsetof(R3DUniforms, baseTexInfo) == 160);
static_assert(offsetof(R3DUniforms, textureWrapMode) == 184);
static_assert(offsetof(R3DUniforms, cota) == 200);
static_assert(offsetof(R3DUniforms, baseTexType) == 236);
static_assert(offsetof(R3DUniforms, texturePage) == 244);
static_assert(offsetof(R3DUniforms, b_textureEnabled) == 256);
static_assert(offsetof(R3DUniforms, b_textureAlpha) == 268);
static_assert(offsetof(R3DUniforms, b_alphaTest) == 272);
static_assert(offsetof(R3DUniforms, texShift) == 320);
static_assert(offsetof(R3DUniforms, texDivide) == 368);
static_assert(offsetof(R3DUniforms, anisoTaps) == 384);

// The region of texture memory a textured uniform record samples, its
// fields brought into range: the key of the texture hash.
inline TextureRegion texture_region_of(const R3DUniforms& u) {
  TextureRegion r;
  r.page = u32(u.texturePage) & 1;
  r.x = u32(u.baseTexInfo.x) & 0x7FF;
  r.y = u32(u.baseTexInfo.y) & 0x3FF;
  r.width = u32(u.baseTexInfo.z < 1 ? 1 : u.baseTexInfo.z > 2048 ? 2048 : u.baseTexInfo.z);
  r.height = u32(u.baseTexInfo.w < 1 ? 1 : u.baseTexInfo.w > 1024 ? 1024 : u.baseTexInfo.w);
  r.format = u32(u.baseTexType < 0 ? 0 : u.baseTexType > 15 ? 15 : u.baseTexType);
  return r;
}

// One draw call: a triangle list of one vertex pool.
struct R3DDraw {
  u32 uniform = 0;  // index of its R3DUniforms record
  // Bit 0 textured, 1 micro texture, 2 texture alpha, 3 alpha test, 4 lit,
  // 5 specular, 6 replaced: the pipeline specialisation constants 0-6.
  u32 variant = 0;
  u32 model = 0;     // index of its R3DModel record
  u32 viewport = 0;  // index of its R3DViewportRect record
  u32 first_vertex = 0;  // relative to its pool
  u32 vertex_count = 0;  // a multiple of 3
  u8 per_frame = 0;  // the vertices are in the per-frame pool
  u8 fill_mask = 0;  // drawn only where the low stencil bits are 0, counting them up
  u8 mask_bit = 0;   // stencil bit 7 a draw without the fill mask writes
  u8 padding = 0;
};
static_assert(sizeof(R3DDraw) == 28);

// One model instance (push constants on Vulkan, uniform binding 2 on OpenGL).
struct R3DModel {
  Mat4 modelMat{};  // model-view, column-major
  float modelScale = 1.0f;
  float nodeAlpha = 1.0f;
  u32 b_translatorMap = 0;
  u32 padding = 0;
};
static_assert(sizeof(R3DModel) == 80);

// One viewport priority pass; ranges are [first, end) of the draw list.
struct R3DGroup {
  u32 priority = 0;  // 0..3, also the line-of-sight slot
  u8 second_layer = 0;
  std::array<u8, 3> padding0{};
  std::array<u32, 2> opaque{};
  std::array<u32, 2> translucent1{};
  std::array<u32, 2> translucent2{};
  u8 line_of_sight = 0;  // a read-back is asked for
  std::array<u8, 3> padding1{};
  i32 read_x = 0;  // read-back pixel, y from the top row
  i32 read_y = 0;
};
static_assert(sizeof(R3DGroup) == 44);
static_assert(offsetof(R3DGroup, opaque) == 8);
static_assert(offsetof(R3DGroup, line_of_sight) == 32);

// Rectangles of the plan count y from the top row of the output.
struct PlanRect {
  i32 x = 0, y = 0, width = 0, height = 0;
};

// A viewport and its scissor (the viewport clipped to the output and the 3D
// display rectangle). Sizes may be negative for a degenerate viewport.
struct R3DViewportRect {
  PlanRect viewport;
  PlanRect scissor;
};
static_assert(sizeof(R3DViewportRect) == 32);

struct ScrollFogUniforms {
  Vec4 fogColour;  // r, g, b, density
  Vec4 spotEllipse;
  Vec4 spotFogColor;  // w = 0
  Vec2 fragCoordYTransform;
  float fogAttenuation = 0.0f;
  float fogAmbient = 0.0f;
};
static_assert(sizeof(ScrollFogUniforms) == 64);

// A full-viewport fog quad, drawn into the opaque target before any group.
struct R3DScrollFog {
  u32 viewport = 0;  // the R3DViewportRect it covers
  std::array<u8, 12> unused{};
  ScrollFogUniforms fog;
};
static_assert(sizeof(R3DScrollFog) == 80);
static_assert(offsetof(R3DScrollFog, fog) == 16);

// Where one 2D layer surface lands in the output.
struct R3DLayer {
  PlanRect rect;  // x and y may be negative
  float texture_scale = 1.0f;  // visible fraction of the surface's width
  float clip_start = 0.0f;
  float clip_end = 1.0f;
};
static_assert(sizeof(R3DLayer) == 28);

struct FramePlan {
  u32 width = 496;  // (496 + 2 x columns) x scale
  u32 height = 384;
  u8 no_3d = 0;  // no 3D picture: the passes show the 2D layers only
  PlanRect display;  // where the 3D may draw
  PlanRect picture;  // the native 496 x 384 picture in the output
  std::array<R3DLayer, 2> layers{};  // under the 3D, over it
  u8 full_width = 0;  // a viewport covers the picture while the 3D reaches the sides
  std::vector<R3DScrollFog> scroll_fog;
  std::vector<R3DGroup> groups;  // in drawing order
  std::vector<R3DDraw> draws;
  std::vector<R3DUniforms> uniforms;
  std::vector<R3DModel> models;
  std::vector<R3DViewportRect> viewports;
  // Content hashes of texture regions, kept across builds.
  TextureHashCache texture_hashes;
};

}  // namespace vrn::render::model3
