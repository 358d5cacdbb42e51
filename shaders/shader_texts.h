#pragma once
// The shader texts of shaders/, embedded at build time as NUL-terminated
// GLSL 450 (Vulkan-flavoured) sources. The OpenGL backend rewrites them for
// its dialect before compiling.
#include <cstddef>
#include <span>
#include <string_view>

namespace vrn::shaders {

struct ShaderText {
  const char* name;  // the file name, for example "polygon.frag"
  const char* text;
};

// The generated table behind all().
extern const ShaderText kShaderTexts[];
extern const size_t kShaderTextCount;

// Every embedded text, in the build's order.
std::span<const ShaderText> all();
// The text of the file `name`, or null when there is none.
const char* text(std::string_view name);

// The texts by name.
inline const char* fullscreen_vert() { return text("fullscreen.vert"); }
inline const char* present_frag() { return text("present.frag"); }
inline const char* polygon_vert() { return text("polygon.vert"); }
inline const char* polygon_frag() { return text("polygon.frag"); }
inline const char* texel_decode_comp() { return text("texel_decode.comp"); }
inline const char* tilemap_gather_comp() { return text("tilemap_gather.comp"); }
inline const char* tilemap_composite_frag() { return text("tilemap_composite.frag"); }
// The Real3D programs of the Model 3 passes (fullscreen.vert is their
// fullscreen triangle).
inline const char* r3d_vert() { return text("r3d.vert"); }
inline const char* r3d_frag() { return text("r3d.frag"); }
inline const char* r3d_fog_frag() { return text("r3d_fog.frag"); }
inline const char* r3d_base_frag() { return text("r3d_base.frag"); }
inline const char* r3d_translucency_frag() { return text("r3d_translucency.frag"); }
inline const char* r3d_layer_frag() { return text("r3d_layer.frag"); }

}  // namespace vrn::shaders
