#pragma once
// Where the native picture goes in a window. The present passes, the
// light-gun aiming and the overlay's bezel and crosshairs all ask this one
// rule, so the picture, the aim and the artwork agree to the pixel.
#include "base/types.h"

namespace vrn::render {

struct ViewRect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};

// Aspect modes: 0 4:3, 1 native 496:384, 2 16:9, 3 stretch (others as 0).
// Scaling method 3 (integer) snaps the height to a whole multiple of 384;
// the other methods leave the rectangle alone. `area` is the part of the
// window the picture may use, as fractions of the window.
ViewRect fit_viewport(u32 window_width, u32 window_height, u32 aspect_mode, u32 scaling_method,
                      const ViewRect& area);

}  // namespace vrn::render
