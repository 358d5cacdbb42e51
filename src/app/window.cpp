#include "app/window.h"

namespace vrn::osd {

void Window::pixel_size(const Window& window, int* width, int* height) {
  int w = 0;
  int h = 0;
  if (window.sdl_window && window.platform) window.platform->pixel_size(w, h);
  if (width) *width = w < 0 ? 0 : w;
  if (height) *height = h < 0 ? 0 : h;
}

void Window::wait_for_stable_pixel_size(int& width, int& height) const {
  pixel_size(*this, &width, &height);
  for (int poll = 1; poll < 32; ++poll) {
    platform::sleep_until_ns(platform::now_ns() + 1000000);
    int w = 0;
    int h = 0;
    pixel_size(*this, &w, &h);
    const bool same = w == width && h == height;
    width = w;
    height = h;
    if (same) return;
  }
}

}  // namespace vrn::osd
