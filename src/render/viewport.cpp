#include "render/viewport.h"

#include <cmath>

namespace vrn::render {

ViewRect fit_viewport(u32 window_width, u32 window_height, u32 aspect_mode, u32 scaling_method,
                      const ViewRect& area) {
  const float ww = float(window_width);
  const float wh = float(window_height);
  const float aw = ww * area.width;
  const float ah = wh * area.height;
  float width = aw;
  float height = ah;
  if (aspect_mode != 3) {
    const float ratio = aspect_mode == 1 ? 1.2916666f : aspect_mode == 2 ? 1.7777778f : 1.3333334f;
    if (aw / ratio > ah) {
      height = ah;
      width = ratio * ah;
    } else {
      width = aw;
      height = aw / ratio;
    }
    if (scaling_method == 3) {
      // Whole multiples of the 384 native rows keep every scanline the same
      // height; a window too small for one still gets one.
      // (trunc, not a cast to int: an absurd area must not overflow.)
      float k = std::trunc(height / 384.0f);
      if (!(k >= 1.0f)) k = 1.0f;
      width = height > 0.0f ? width * ((k * 384.0f) / height) : ratio * k * 384.0f;
      height = k * 384.0f;
    }
  }
  ViewRect out;
  out.width = width;
  out.height = height;
  out.x = (aw - width) * 0.5f + ww * area.x;
  out.y = wh * area.y + (ah - height) * 0.5f;
  return out;
}

}  // namespace vrn::render
