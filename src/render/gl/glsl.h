#pragma once
// The shader texts are Vulkan-flavoured GLSL 450; these functions rewrite a
// text for the dialect of the current OpenGL context and build programs
// from it. The texts test two macros only this translation defines:
// VRN_TARGET_GL (any OpenGL dialect) and VRN_GL41 (OpenGL 4.1: buffer
// textures instead of storage buffers). OpenGL 4.1 also has no binding
// qualifiers: `strip_bindings` moves them out and `build_program` applies
// them after linking.
#include <string>
#include <vector>

#include "base/types.h"

namespace vrn::render::gl {

// The dialect of the current context: "#version 430 core" (the initial
// value), "#version 410 core" or "#version 310 es"; set by the backend's
// init before the first translation.
extern const char* glsl_version_line;

struct UniformBinding {
  std::string name;  // sampler, image or uniform block
  i32 binding = 0;
  bool is_block = false;
};

// `define`, when given, is one more macro defined as 1.
std::string translate_glsl(const std::string& source, const char* version_line, const char* define);
// The 4.1 rewrite: binding qualifiers out of the active lines, one record
// each for the uniforms among them appended to `bindings`.
std::string strip_bindings(const std::string& source, std::vector<UniformBinding>& bindings);

// A GL shader type and its text; 0 on failure (logged with the info log).
u32 compile_shader(u32 stage, const std::string& source);
// Links the shaders and deletes them; 0 on failure.
u32 link_program(const std::vector<u32>& shaders);
// Both texts already translated; 0 on failure.
u32 build_program(const std::string& vertex_source, const std::string& fragment_source);
// OpenGL 4.3 or ES only; 0 on failure.
u32 build_compute_program(const std::string& source);

}  // namespace vrn::render::gl
