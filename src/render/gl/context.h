#pragma once
// The OpenGL context of the OpenGL backend: the SDL context on the window,
// what the driver offers, and the checks that decide whether it can be
// used. The backend owns one and creates it first in its init; everything
// runs on the thread that created it.
#include <string>

#include "base/types.h"

namespace vrn::render::gl {

struct ContextRequest {
  bool vsync = true;
  bool gles = false;  // OpenGL ES instead of desktop OpenGL
};

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { destroy(); }

  // Destroys the SDL context, if any, and forgets the window.
  void destroy();

  void* m_window = nullptr;
  void* m_context = nullptr;
  bool m_buffer_storage = false;  // persistent buffer storage
  bool m_gles = false;
  bool m_compute = true;  // compute shaders, storage buffers, image load/store
  std::string m_renderer_name;
};

// Fills `context` and leaves the new context current; on false there is no
// context (every failure is logged).
bool create_context(Context& context, void* sdl_window, const ContextRequest& request);

// The checks of a created context, on the numbers it reports; each writes
// the message of the first line that fails into `error`.
// Desktop: 4.1 core or newer.
bool desktop_version_usable(int major, int minor, bool core, std::string* error);
// ES: 3.1 or newer.
bool es_version_usable(int major, int minor, std::string* error);

// One row of the ES minimum table.
struct EsLimit {
  const char* name;
  u32 pname;
  int minimum;
};
// GL_MAX_TEXTURE_SIZE 1024, GL_MAX_VERTEX_ATTRIBS 4, GL_MAX_COLOR_ATTACHMENTS 1,
// GL_MAX_DRAW_BUFFERS 1, in this order.
const EsLimit* es_limits(size_t* count);

// "OpenGL 4.6 core", "OpenGL ES 3.2".
std::string renderer_name(bool gles, int major, int minor);

}  // namespace vrn::render::gl
