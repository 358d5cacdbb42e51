#pragma once
// The backend of the software graphics choice: it owns the GPU backend that
// presents (OpenGL or Vulkan) and forwards to it everything about the
// window, the overlay, Model 1/2 drawing and presentation, but draws Model 3
// frames itself: its own frame builder at render scale 1, the software
// rasteriser, and the picture handed to the inner backend as a CPU frame.
// Its line-of-sight results go through a four-picture delay into its own
// mailbox. Replacement packs are passed on to the inner backend and never
// drawn here.
#include <memory>

#include "render/backend.h"

namespace vrn::render {

// `threads`: the rasteriser's threads, the caller's included (0: the
// host's). Null when `inner` is null.
std::unique_ptr<Backend> make_software_model3_backend(std::unique_ptr<Backend> inner, u32 threads = 0);

}  // namespace vrn::render
