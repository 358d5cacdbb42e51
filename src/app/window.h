#pragma once
// The window record `main` owns and hands to the render backend, which keeps
// a pointer to it for its whole life. Its first field is the SDL window
// (null when there is none, as in a headless run). For now it only wraps the
// platform window; the presentation's window handling grows here.
#include "app/platform/platform.h"

namespace vrn::osd {

struct Window {
  void* sdl_window = nullptr;
  platform::Window* platform = nullptr;

  // Binds the record to an open platform window (or to none).
  void attach(platform::Window* window) {
    platform = window;
    sdl_window = window ? window->sdl_window() : nullptr;
  }

  // The size in pixels; 0 x 0 without a window. Never fails.
  static void pixel_size(const Window& window, int* width, int* height);
  // Reads the size until two successive reads agree, about 1 ms apart, at
  // most 32 reads; gives the last one read.
  void wait_for_stable_pixel_size(int& width, int& height) const;
};

}  // namespace vrn::osd
