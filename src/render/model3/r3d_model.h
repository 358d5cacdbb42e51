#pragma once
// The Real3D vertex, mesh and model-instance records of the Model 3 frame
// builder, the texel-format table of the Real3D shaders and the draw
// variant. The vertex layout is a binary format: the Vulkan and OpenGL
// vertex inputs and the software rasteriser read these 60 bytes as they
// stand, so every offset counts.
//
// Vertex numbers are global across the builder's two pools: numbers below
// `kFramePoolBase` index the cached pool (models decoded once from VROM),
// numbers from it up the per-frame pool at (number - `kFramePoolBase`).
#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/types.h"
#include "render/model3/frame_plan.h"

namespace vrn::render::model3 {

// The first global number of the per-frame pool; also the most vertices
// the cached pool may hold before the builder empties it.
inline constexpr u32 kFramePoolBase = 1500000;
inline constexpr u32 kMaxCachedVertices = 1500000;
// The most per-frame vertices the drawing paths take.
inline constexpr u32 kMaxFrameVertices = 300000;

// One Real3D vertex; the members carry the names of the shaders' inputs.
struct FVertexLayout {
  std::array<float, 4> inVertex{};      // model-space x, y, z and w = 1
  std::array<float, 3> inNormal{};      // vertex normal (the face normal without vertex normals)
  std::array<float, 2> inTexCoord{};    // u, v in texture widths and heights
  float inFixedShade = 0.0f;            // 0..1, read only with fixed shading
  std::array<float, 3> inFaceNormal{};  // the polygon's normal
  std::array<u8, 4> inColour{};         // r, g, b, a, unsigned normalised
  float inTextureNP = 0.0f;             // the polygon's texture NP value
};
static_assert(sizeof(FVertexLayout) == 60, "the vertex buffer stride is 60 bytes");
static_assert(offsetof(FVertexLayout, inVertex) == 0);
static_assert(offsetof(FVertexLayout, inNormal) == 16);
static_assert(offsetof(FVertexLayout, inTexCoord) == 28);
static_assert(offsetof(FVertexLayout, inFixedShade) == 36);
static_assert(offsetof(FVertexLayout, inFaceNormal) == 40);
static_assert(offsetof(FVertexLayout, inColour) == 52);
static_assert(offsetof(FVertexLayout, inTextureNP) == 56);

// The triangles of one model that share one polygon state; the state is
// that of the first polygon with it. Texture fields are 0 when untextured.
struct Mesh {
  i32 format = 0;  // texel format 0..11
  i32 x = 0;       // texture position and size in texels
  i32 y = 0;
  i32 width = 0;
  i32 height = 0;
  i32 page = 0;  // toggles the instance's texture page
  bool inverted = false;
  i32 wrap_u = 0;  // bit 0 clamp, bit 1 mirror
  i32 wrap_v = 0;
  bool micro = false;  // a micro texture is blended in
  i32 micro_id = 0;    // 0..7
  float micro_min_lod = 0.0f;
  bool textured = false;
  bool translucent = false;
  bool texture_alpha = false;
  bool alpha_test = false;
  bool fill_mask = false;
  bool second_layer = false;
  bool layer2 = false;  // translucent layer 2 rather than 1
  bool translator_map = false;
  bool no_los_return = false;
  bool fixed_shading = false;
  bool smooth_shading = false;  // vertex normals
  bool lit = false;
  bool specular = false;
  float shininess = 0.0f;  // 0..3
  float specular_value = 0.0f;
  float fog_intensity = 0.0f;
  u32 first_vertex = 0;  // global vertex number
  u32 vertex_count = 0;  // three a triangle
};

using MeshList = std::vector<Mesh>;

// One model reached by the scene walk, with the node state it was reached
// with. Cached models share their mesh list with the mesh cache.
struct ModelInstance {
  std::shared_ptr<MeshList> meshes;
  u32 per_frame = 1;  // the meshes' vertices are in the per-frame pool
  u32 tex_x_offset = 0;
  u32 tex_y_offset = 0;
  u32 page = 0;
  Mat4 matrix{};  // model-view, column-major
  float scale = 1.0f;
  float alpha = 1.0f;
};

// How the Real3D shaders unpack one texel format: a channel is
// ((texel >> shift) & mask), divided by scale when `divide` is 1, else
// multiplied by it.
struct TexelFormat {
  UVec4 shift;
  UVec4 mask;
  Vec4 scale;
  u32 divide = 0;
  u32 alpha_invert = 0;
};

inline constexpr float kBy31 = 1.0f / 31.0f;
inline constexpr float kBy15 = 1.0f / 15.0f;

inline constexpr std::array<TexelFormat, 12> kTexelFormats = {{
    // 0: ARGB 1555, bit 15 set is transparent
    {{10, 5, 0, 15}, {31, 31, 31, 1}, {kBy31, kBy31, kBy31, 1.0f}, 0, 1},
    // 1 to 4: 4-bit grey and 4-bit alpha in one byte of the texel
    {{0, 0, 0, 4}, {15, 15, 15, 15}, {kBy15, kBy15, kBy15, kBy15}, 0, 0},
    {{4, 4, 4, 0}, {15, 15, 15, 15}, {kBy15, kBy15, kBy15, kBy15}, 0, 0},
    {{8, 8, 8, 12}, {15, 15, 15, 15}, {kBy15, kBy15, kBy15, kBy15}, 0, 0},
    {{12, 12, 12, 8}, {15, 15, 15, 15}, {kBy15, kBy15, kBy15, kBy15}, 0, 0},
    // 5, 6: 8-bit grey, low and high byte
    {{0, 0, 0, 0}, {255, 255, 255, 255}, {255.0f, 255.0f, 255.0f, 255.0f}, 1, 1},
    {{8, 8, 8, 8}, {255, 255, 255, 255}, {255.0f, 255.0f, 255.0f, 255.0f}, 1, 1},
    // 7: RGBA 4444, red in bits 12-15
    {{12, 8, 4, 0}, {15, 15, 15, 15}, {kBy15, kBy15, kBy15, kBy15}, 0, 0},
    // 8 to 11: 4-bit grey in one nibble
    {{0, 0, 0, 0}, {15, 15, 15, 15}, {15.0f, 15.0f, 15.0f, 15.0f}, 1, 1},
    {{4, 4, 4, 4}, {15, 15, 15, 15}, {15.0f, 15.0f, 15.0f, 15.0f}, 1, 1},
    {{8, 8, 8, 8}, {15, 15, 15, 15}, {15.0f, 15.0f, 15.0f, 15.0f}, 1, 1},
    {{12, 12, 12, 12}, {15, 15, 15, 15}, {15.0f, 15.0f, 15.0f, 15.0f}, 1, 1},
}};

// The table row of a format; values outside 0..11 are clamped into range.
constexpr const TexelFormat& texel_format(i32 format) { return kTexelFormats[size_t(std::clamp(format, 0, 11))]; }

// R3DDraw::variant bits: the Vulkan pipelines' specialisation constants 0-6.
inline constexpr u32 kVariantTextured = 1u << 0;
inline constexpr u32 kVariantMicroTexture = 1u << 1;
inline constexpr u32 kVariantTextureAlpha = 1u << 2;
inline constexpr u32 kVariantAlphaTest = 1u << 3;
inline constexpr u32 kVariantLit = 1u << 4;
inline constexpr u32 kVariantSpecular = 1u << 5;
inline constexpr u32 kVariantReplaced = 1u << 6;

// The variant a draw of uniform record `u` takes.
constexpr u32 draw_variant(const R3DUniforms& u) {
  return (u.b_textureEnabled ? kVariantTextured : 0) | (u.b_microTexture ? kVariantMicroTexture : 0) |
         (u.b_textureAlpha ? kVariantTextureAlpha : 0) | (u.b_alphaTest ? kVariantAlphaTest : 0) |
         (u.b_lightEnabled ? kVariantLit : 0) | (u.b_specularEnabled ? kVariantSpecular : 0) |
         (u.replaceInfo != 0 ? kVariantReplaced : 0);
}

}  // namespace vrn::render::model3
