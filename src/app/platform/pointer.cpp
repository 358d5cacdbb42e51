// The overlay's cursor and pointer: the system cursor shown or hidden, the
// pointer over a window, the mouse confined to a window, and whether that
// window is full screen.
#include <SDL.h>

#include "app/platform/platform.h"

namespace vrn::platform {

void show_cursor(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

bool window_pointer(void* sdl_window, float& x, float& y) {
  if (!sdl_window || SDL_GetMouseFocus() != static_cast<SDL_Window*>(sdl_window)) return false;
  int mx = 0;
  int my = 0;
  SDL_GetMouseState(&mx, &my);
  x = float(mx);
  y = float(my);
  return true;
}

void set_mouse_grab(void* sdl_window, bool grabbed) {
  if (sdl_window) SDL_SetWindowGrab(static_cast<SDL_Window*>(sdl_window), grabbed ? SDL_TRUE : SDL_FALSE);
}

bool window_fullscreen(void* sdl_window) {
  return sdl_window && (SDL_GetWindowFlags(static_cast<SDL_Window*>(sdl_window)) & SDL_WINDOW_FULLSCREEN) != 0;
}

}  // namespace vrn::platform
