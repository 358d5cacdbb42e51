/*
 * Prepares the window that a GPU backend's init then takes, so it has to run before that init. The
 * backend's name alone chooses the graphics flags, and a failure returns before anything is
 * attached.
 */
#include "tests/tools/render_probe/gpu_window.h"

#include <cstdio>

#include "tests/render/gl/keep_gl_driver.h"

namespace vrn::test {

bool open_gpu_window(const std::string& backend, u32 width, u32 height, platform::Window& platform_window,
                     osd::Window& window) {
  if (backend == "opengl") keep_gl_driver();
  if (!platform::init("render_probe", "0", "render_probe")) {
    std::fprintf(stderr, "render_probe: the platform did not start: %s\n", platform::last_error().c_str());
    return false;
  }
  platform::WindowDesc desc;
  desc.title = "render_probe";
  desc.width = width;
  desc.height = height;
  desc.resizable = false;
  desc.vulkan = backend == "vulkan";
  desc.opengl = backend == "opengl";
  desc.hidden = backend == "opengl";
  if (!platform_window.create(desc)) {
    std::fprintf(stderr, "render_probe: no window: %s\n", platform::last_error().c_str());
    return false;
  }
  window.attach(&platform_window);
  // Let the window reach its size before the swapchain is made.
  platform::Event event;
  // Twenty rounds of 5,000,000 ns make about 100 ms. Events are drained and dropped, so input from
  // this time is lost to the caller.
  for (int k = 0; k < 20; ++k) {
    while (platform::poll_event(event)) {
    }
    platform::sleep_until_ns(platform::now_ns() + 5000000);
  }
  return true;
}

}  // namespace vrn::test
