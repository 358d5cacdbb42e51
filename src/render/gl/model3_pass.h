#pragma once
// The OpenGL Model 3 pass as the backend drives it. The Model 3 renderer
// builds no plan yet (the frame builder's build makes nothing), so the pass
// holds its settings and mailbox and draws nothing.
#include "base/types.h"
#include "render/backend.h"

namespace vrn::render {
class CustomTextures;
}
namespace vrn::render::model3 {
class FrameBuilder;
}

namespace vrn::render::gl {

class Model3Pass {
 public:
  bool init(u32 render_scale, u32 native_width);
  // Draws the builder's plan into `framebuffer`, when there is one.
  void draw(model3::FrameBuilder& builder, u32 framebuffer);
  void destroy(bool keep_textures);

  bool created = false;
  u32 aniso_taps = 1;
  bool upscale_2d = false;
  CustomTextures* pack = nullptr;
  LineOfSightMailbox mailbox;
};

}  // namespace vrn::render::gl
