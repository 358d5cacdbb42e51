/*
 * Readies a frame for reuse, dropping its extra width too.
 */
#include "hw/model2/render_frame.h"

namespace vrn::hw {

void RenderFrame::clear() {
  polygons.clear();
  sorted = 0;
  culled = 0;
  clipped_out = 0;
  stats = GeoFrameStats{};
  extra_width = 0;
}

}  // namespace vrn::hw
