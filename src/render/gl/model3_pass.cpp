#include "render/gl/model3_pass.h"

#include "render/model3/frame_builder.h"

namespace vrn::render::gl {

bool Model3Pass::init(u32 render_scale, u32 native_width) {
  (void)render_scale;
  (void)native_width;
  created = true;
  return true;
}

void Model3Pass::draw(model3::FrameBuilder& builder, u32 framebuffer) {
  (void)framebuffer;
  if (!builder.built()) return;
}

void Model3Pass::destroy(bool keep_textures) {
  (void)keep_textures;
  created = false;
}

}  // namespace vrn::render::gl
