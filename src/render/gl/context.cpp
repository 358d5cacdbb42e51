/*
 * Creates the context in stages, each relying on the one before: request and create it, make it
 * current, resolve entry points, check version and limits, then settle the optional entry points.
 * Those are global function pointers, so they are cleared first and afterwards filled, replaced by
 * fallbacks or left null according to what the context offers. Once a context exists, a failing
 * stage logs its reason and then destroys it, so the caller gets either a usable current context
 * or none.
 */
#include "render/gl/context.h"

#include <cstdio>

#include "app/platform/platform.h"
#include "render/gl/gl_functions.h"
#include "render/gl/gl_log.h"
#include "render/gl/mapped_buffer.h"

namespace vrn::render::gl {

namespace {

// The minimums are inclusive: a texture size of 1024 passes and 1023 fails. create_context tests
// them for ES contexts only.
constexpr EsLimit kEsLimits[] = {
    {"GL_MAX_TEXTURE_SIZE", GL_MAX_TEXTURE_SIZE, 1024},
    {"GL_MAX_VERTEX_ATTRIBS", GL_MAX_VERTEX_ATTRIBS, 4},
    {"GL_MAX_COLOR_ATTACHMENTS", GL_MAX_COLOR_ATTACHMENTS, 1},
    {"GL_MAX_DRAW_BUFFERS", GL_MAX_DRAW_BUFFERS, 1},
};

// A plain function, so that its address can also be handed to load_functions.
void* proc(const char* name) { return platform::gl_proc_address(name); }

// The result is null when the platform knows no such name, so callers must test a pointer before
// relying on it.
template <typename T>
T resolve(const char* name) {
  return reinterpret_cast<T>(proc(name));
}

// Without this, pointers resolved for an earlier context could pass the null tests made for the
// next one.
void forget_optional() {
#define VRN_GL_CLEAR(name, type) name = nullptr;
  VRN_GL_OPTIONAL(VRN_GL_CLEAR)
#undef VRN_GL_CLEAR
}

// Callers log before calling this, while the reason is still at hand.
bool fail(Context& context) {
  context.destroy();
  return false;
}

}  // namespace

void Context::destroy() {
  if (m_context) {
    // The frame fence belongs to the context, so it has to go while the context still exists.
    drop_frame_fence();
    platform::gl_delete_context(m_context);
    m_context = nullptr;
  }
  m_window = nullptr;
}

// Both conditions must hold: 4.1 core passes, 4.0 core and a 4.6 context without the core profile
// do not. `error` may be null and is left untouched on success.
bool desktop_version_usable(int major, int minor, bool core, std::string* error) {
  if ((major > 4 || (major == 4 && minor >= 1)) && core) return true;
  if (error) {
    char text[160];
    std::snprintf(text, sizeof text, "gl: context is %d.%d %s, but this backend requires 4.1 core or newer", major,
                  minor, core ? "core" : "not core");
    *error = text;
  }
  return false;
}

// 3.1 and 3.2 pass, 3.0 does not. `error` may be null and is left untouched on success.
bool es_version_usable(int major, int minor, std::string* error) {
  if (major > 3 || (major == 3 && minor >= 1)) return true;
  if (error) {
    char text[240];
    std::snprintf(text, sizeof text,
                  "gles: context is ES %d.%d, but this backend requires ES 3.1 or newer (compute shaders and "
                  "storage buffers are not available below that line)",
                  major, minor);
    *error = text;
  }
  return false;
}

// The table is static, so the caller must not free it. `count` may be null.
const EsLimit* es_limits(size_t* count) {
  if (count) *count = sizeof kEsLimits / sizeof kEsLimits[0];
  return kEsLimits;
}

std::string renderer_name(bool gles, int major, int minor) {
  char text[64];
  if (gles) {
    std::snprintf(text, sizeof text, "OpenGL ES %d.%d", major, minor);
  } else {
    std::snprintf(text, sizeof text, "OpenGL %d.%d core", major, minor);
  }
  return text;
}

bool create_context(Context& context, void* sdl_window, const ContextRequest& request) {
  context.destroy();
  context.m_window = sdl_window;
  context.m_gles = request.gles;
  context.m_compute = true;
  context.m_buffer_storage = false;
  forget_optional();

  // Attributes only affect contexts created afterwards, so they are set first: ES 3.1, or desktop
  // 4.3 for compute shaders.
  platform::gl_set_context_attributes(request.gles, request.gles ? 3 : 4, request.gles ? 1 : 3);
  context.m_context = platform::gl_create_context(sdl_window);
  // Desktop has a second chance at 4.1, where the renderer does without compute shaders. ES has no
  // such path, so its first failure is final.
  if (!context.m_context && !request.gles) {
    VRN_GL_LOG(log::info, "gl: no 4.3 core context (%s); trying 4.1 core", platform::last_error().c_str());
    platform::gl_set_context_minor_version(1);
    context.m_context = platform::gl_create_context(sdl_window);
  }
  if (!context.m_context) {
    VRN_GL_LOG(log::error, "SDL_GL_CreateContext failed: %s", platform::last_error().c_str());
    // There is no context to destroy yet, so clearing the window is all the undoing needed.
    context.m_window = nullptr;
    return false;
  }
  // Every GL call below acts on the current context, so this must come before the first of them.
  if (!platform::gl_make_current(sdl_window, context.m_context)) {
    VRN_GL_LOG(log::error, "SDL_GL_MakeCurrent failed: %s", platform::last_error().c_str());
    return fail(context);
  }
  std::string error;
  if (!load_functions(&proc, &error)) {
    VRN_GL_LOG(log::error, "gl: %s", error.c_str());
    return fail(context);
  }
  // ES has this function only as an extension, under a suffixed name. The pointer is provisional
  // until the extension string has been checked below.
  glBufferStorage = resolve<PFNGLBUFFERSTORAGEPROC>(request.gles ? "glBufferStorageEXT" : "glBufferStorage");

  GLint major = 0;
  GLint minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Contexts older than 3.0 do not know these two queries and raise an error. Version 0.0 then
  // fails either check below.
  if (glGetError() != GL_NO_ERROR) major = minor = 0;

  if (request.gles) {
    if (!es_version_usable(major, minor, &error)) {
      VRN_GL_LOG(log::error, "%s", error.c_str());
      return fail(context);
    }
    size_t rows = 0;
    const EsLimit* limits = es_limits(&rows);
    // The loop runs through all rows before failing, so that one log shows every limit that falls
    // short.
    bool short_of = false;
    for (size_t i = 0; i < rows; ++i) {
      GLint value = 0;
      glGetIntegerv(GLenum(limits[i].pname), &value);
      if (value < limits[i].minimum) {
        VRN_GL_LOG(log::error, "gles: %s is %d, below this renderer's required minimum of %d", limits[i].name, value,
                   limits[i].minimum);
        short_of = true;
      }
    }
    if (short_of) return fail(context);
    context.m_buffer_storage = has_extension("GL_EXT_buffer_storage");
    context.m_renderer_name = renderer_name(true, major, minor);
    VRN_GL_LOG(log::info, "gles: context ES %d.%d, GL_EXT_buffer_storage %s", major, minor,
               context.m_buffer_storage ? "present" : "absent (falling back to BufferSubData)");
  } else {
    GLint profile = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    if (!desktop_version_usable(major, minor, (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0, &error)) {
      VRN_GL_LOG(log::error, "%s", error.c_str());
      return fail(context);
    }
    // Decided by the version received, not the one requested: a driver may answer the 4.1 request
    // with 4.6, which enables compute, while 4.1 and 4.2 do not.
    context.m_compute = major > 4 || (major == 4 && minor >= 3);
    context.m_buffer_storage = has_extension("GL_ARB_buffer_storage");
    context.m_renderer_name = renderer_name(false, major, minor);
    VRN_GL_LOG(log::info, "gl: context %d.%d core, GL_ARB_buffer_storage %s", major, minor,
               context.m_buffer_storage ? "present" : "absent (falling back to BufferSubData)");
    if (!context.m_compute) {
      VRN_GL_LOG(log::info,
                 "gl: no compute shaders: CPU tilemap composite and texture decode, buffer textures for the 3D pass");
    }
  }
  // A driver may return an address for a function it does not support, so a non-null pointer alone
  // proves nothing. After this line, null means no persistent storage.
  if (!context.m_buffer_storage) glBufferStorage = nullptr;

  // Immutable texture storage is core in ES 3.0 and desktop 4.2, so ES 3.1 and a compute context
  // have it. Other desktop contexts must list the extension.
  const bool driver_storage = request.gles || context.m_compute || has_extension("GL_ARB_texture_storage");
  if (driver_storage) {
    glTexStorage2D = resolve<PFNGLTEXSTORAGE2DPROC>("glTexStorage2D");
    glTexStorage3D = resolve<PFNGLTEXSTORAGE3DPROC>("glTexStorage3D");
  }
  // Both pointers are replaced together, so 2D and 3D textures never mix driver storage with the
  // fallback.
  if (!driver_storage || !glTexStorage2D || !glTexStorage3D) {
    glTexStorage2D = &tex_storage_2d_fallback;
    glTexStorage3D = &tex_storage_3d_fallback;
  }

  if (context.m_compute) {
    glBindImageTexture = resolve<PFNGLBINDIMAGETEXTUREPROC>("glBindImageTexture");
    glDispatchCompute = resolve<PFNGLDISPATCHCOMPUTEPROC>("glDispatchCompute");
    glMemoryBarrier = resolve<PFNGLMEMORYBARRIERPROC>("glMemoryBarrier");
    if (!glBindImageTexture || !glDispatchCompute || !glMemoryBarrier) {
      VRN_GL_LOG(log::error, "gl: %s", "could not resolve the compute entry points");
      return fail(context);
    }
  } else {
    // Without storage buffers the 3D pass reads its data through buffer textures, so this function
    // is mandatory here and not looked up on the compute path.
    glTexBuffer = resolve<PFNGLTEXBUFFERPROC>("glTexBuffer");
    if (!glTexBuffer) {
      VRN_GL_LOG(log::error, "gl: %s", "could not resolve glTexBuffer");
      return fail(context);
    }
  }
  // The swap interval applies to the current context, so it can only be set once that exists.
  platform::gl_set_swap_interval(request.vsync ? 1 : 0);
  return true;
}

}  // namespace vrn::render::gl
