#include "render/vk/model3_pass.h"

namespace vrn::render::vk {

bool Model3Pass::init(Context& context, u32, u32) {
  m_context = &context;
  built = true;
  return true;
}

void Model3Pass::destroy(bool) {
  built = false;
  m_context = nullptr;
}

bool Model3Pass::record_slot(model3::FrameBuilder&, u32, bool) { return false; }

void Model3Pass::record(model3::FrameBuilder&, VkCommandBuffer, VkImageView) { ++frame_counter; }

}  // namespace vrn::render::vk
