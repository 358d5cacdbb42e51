#pragma once
// The window a GPU backend of render_probe draws into: Vulkan a visible
// one, OpenGL a hidden one for its context (the driver stays loaded until
// exit).
#include <string>

#include "app/platform/platform.h"
#include "app/window.h"
#include "base/types.h"

namespace vrn::test {

// Starts the platform, opens the window and attaches it to `window`; false
// (with the reason on standard error) when that fails.
bool open_gpu_window(const std::string& backend, u32 width, u32 height, platform::Window& platform_window,
                     osd::Window& window);

}  // namespace vrn::test
