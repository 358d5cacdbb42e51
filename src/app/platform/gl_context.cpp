// The SDL side of an OpenGL context: its attributes, creation, the current
// context, the swap interval and the buffer swap.
#include <SDL.h>

#include "app/platform/platform.h"

namespace vrn::platform {

// Each call stands before "&& ok", so a failed attribute does not stop the later ones from being
// set, and the result is true if all succeeded. SDL uses these values when the window and context
// are created, so they must be set beforehand.
bool gl_set_context_attributes(bool es, int major, int minor) {
  bool ok = SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                                es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE) == 0;
  ok = SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major) == 0 && ok;
  ok = SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor) == 0 && ok;
  ok = SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0) == 0 && ok;
  ok = SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0) == 0 && ok;
  ok = SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1) == 0 && ok;
  return ok;
}

// Changes the minor version alone, leaving the other attributes as they were set.
bool gl_set_context_minor_version(int minor) {
  return SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor) == 0;
}

void* gl_create_context(void* sdl_window) {
  if (!sdl_window) {
    // Leaves a reason in SDL_GetError, as a failure inside SDL would.
    SDL_SetError("there is no window");
    return nullptr;
  }
  return SDL_GL_CreateContext(static_cast<SDL_Window*>(sdl_window));
}

bool gl_make_current(void* sdl_window, void* context) {
  return SDL_GL_MakeCurrent(static_cast<SDL_Window*>(sdl_window), static_cast<SDL_GLContext>(context)) == 0;
}

void gl_delete_context(void* context) {
  if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

// False means the driver or SDL refused the interval.
bool gl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void gl_swap_window(void* sdl_window) {
  if (sdl_window) SDL_GL_SwapWindow(static_cast<SDL_Window*>(sdl_window));
}

}  // namespace vrn::platform
