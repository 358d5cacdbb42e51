#pragma once
// The one window the program draws into. `main` owns it for a presentation
// set-up and hands it to the render backend, which keeps a pointer to it for
// its whole life. It starts the video subsystem, loads the graphics loader
// the renderer needs, opens the window with the program's icon, and later
// reports its size, sets its title and switches fullscreen, optionally at a
// display mode named in the settings.
#include <string>

#include "app/platform/platform.h"
#include "base/types.h"

namespace vrn::osd {

// What the presentation set-up asks for.
struct WindowSpec {
  std::string title;
  u32 width = 992;
  u32 height = 768;
  bool fullscreen = false;
  std::string fullscreen_resolution;  // "WxH", or empty for the desktop's mode
  bool resizable = true;
  u32 graphics_api = 1;  // 0 Vulkan, anything else OpenGL
};

// The program's icon: 64 x 64 pixels, bytes red, green, blue, alpha.
inline constexpr int icon_size = 64;
const u8* icon_pixels();

struct Window {
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window() { destroy(); }

  // The SDL window (null when there is none, as in a headless run) and the
  // platform window behind it.
  void* sdl_window = nullptr;
  platform::Window* platform = nullptr;
  bool fullscreen = false;
  std::string fullscreen_resolution;
  bool video_started = false;
  u32 graphics_api = 1;
  // The last create found no display at all: no other renderer can help.
  bool no_display = false;

  // Starts video, loads the loader and opens the window; false (logged)
  // when any of the three fails. Call destroy afterwards in either case.
  bool create(const WindowSpec& spec);
  // Closes the window, unloads the loader, stops video. Any state, any
  // number of times.
  void destroy();

  // Binds the record to a platform window someone else opened (or to none).
  void attach(platform::Window* window) {
    platform = window;
    sdl_window = window ? window->sdl_window() : nullptr;
  }

  void* handle() const { return sdl_window; }
  // The size in pixels; 0 x 0 without a window. Never fails.
  static void pixel_size(const Window& window, int* width, int* height);
  void pixel_size(int& width, int& height) const { pixel_size(*this, &width, &height); }
  // The size in screen units.
  void logical_size(int& width, int& height) const;
  u32 id() const { return platform ? platform->id() : 0; }
  // Reads the size until two successive reads agree, pumping events and
  // waiting 1 ms between them, at most 32 more reads; gives the last one.
  void wait_for_stable_pixel_size(int& width, int& height) const;
  void set_title(const std::string& title);
  bool is_fullscreen() const { return fullscreen; }
  // Nothing when `on` is the current state.
  void set_fullscreen(bool on);
  // The display mode of `fullscreen_resolution`, when the display has it;
  // true when a mode was set.
  bool apply_fullscreen_mode();

 private:
  platform::Window m_window;
  bool m_exclusive = false;  // the last mode choice took a display mode
};

}  // namespace vrn::osd
