/*
 * Defines the process-wide GL pointers and resolves the required ones by name. The required list
 * is expanded as definitions, as name strings and as load steps, so the three cannot drift apart
 * in content or order. `has_extension` and the storage fallbacks call through these same pointers,
 * so `load_functions` has to succeed before they are of use.
 */
#include "render/gl/gl_functions.h"

#include <cstring>

namespace vrn::render::gl {

#define VRN_GL_DEFINE(name, type) type name = nullptr;
VRN_GL_REQUIRED(VRN_GL_DEFINE)
VRN_GL_OPTIONAL(VRN_GL_DEFINE)
#undef VRN_GL_DEFINE

namespace {

#define VRN_GL_NAME(name, type) #name,
const char* const kRequiredNames[] = {VRN_GL_REQUIRED(VRN_GL_NAME)};
#undef VRN_GL_NAME

// The client format and type a mutable level is given with.
void client_format(GLenum internal_format, GLenum& format, GLenum& type) {
  // GL checks format and type against the internal format even when no data is given: an integer
  // texture with a plain GL_RGBA client format is an error. An integer format added to the
  // fallbacks therefore needs its own case here.
  switch (internal_format) {
    case GL_R16UI:
      format = GL_RED_INTEGER;
      type = GL_UNSIGNED_SHORT;
      break;
    case GL_R32UI:
      format = GL_RED_INTEGER;
      type = GL_UNSIGNED_INT;
      break;
    case GL_RGBA8UI:
      format = GL_RGBA_INTEGER;
      type = GL_UNSIGNED_BYTE;
      break;
    default:
      format = GL_RGBA;
      type = GL_UNSIGNED_BYTE;
      break;
  }
}

// Halves a mip dimension, rounding down and stopping at 1: 5 gives 2, and 1 stays 1.
GLsizei half(GLsizei v) { return v > 1 ? v / 2 : 1; }

}  // namespace

// A failure leaves the pointers before the missing name set and the later ones as they were. A
// null `get_proc` fails on the first name.
bool load_functions(GetProcFn get_proc, std::string* error) {
#define VRN_GL_LOAD(name, type)                                          \
  name = reinterpret_cast<type>(get_proc ? get_proc(#name) : nullptr);   \
  if (!name) {                                                           \
    if (error) *error = std::string("could not resolve GL function '") + #name + "'"; \
    return false;                                                        \
  }
  VRN_GL_REQUIRED(VRN_GL_LOAD)
#undef VRN_GL_LOAD
  return true;
}

const char* const* required_function_names(size_t* count) {
  // The array has no terminating null, so a caller needs the count to walk it.
  if (count) *count = sizeof kRequiredNames / sizeof kRequiredNames[0];
  return kRequiredNames;
}

bool has_extension(const char* name) {
  if (!glGetIntegerv || !glGetStringi || !name) return false;
  // Stays 0 if the query fails, which skips the loop.
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const char* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    if (ext && std::strcmp(ext, name) == 0) return true;
  }
  return false;
}

void APIENTRY tex_storage_2d_fallback(GLenum target, GLsizei levels, GLenum internal_format, GLsizei width,
                                      GLsizei height) {
  GLenum format;
  GLenum type;
  client_format(internal_format, format, type);
  for (GLsizei level = 0; level < levels; ++level) {
    glTexImage2D(target, level, GLint(internal_format), width, height, 0, format, type, nullptr);
    width = half(width);
    height = half(height);
  }
  // The default maximum level is 1000, so without this a shorter chain counts as incomplete under
  // mipmap filtering.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
}

void APIENTRY tex_storage_3d_fallback(GLenum target, GLsizei levels, GLenum internal_format, GLsizei width,
                                      GLsizei height, GLsizei depth) {
  GLenum format;
  GLenum type;
  client_format(internal_format, format, type);
  for (GLsizei level = 0; level < levels; ++level) {
    glTexImage3D(target, level, GLint(internal_format), width, height, depth, 0, format, type, nullptr);
    width = half(width);
    height = half(height);
    // A 2D array keeps its layer count.
    if (target == GL_TEXTURE_3D) depth = half(depth);
  }
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels - 1);
}

}  // namespace vrn::render::gl
