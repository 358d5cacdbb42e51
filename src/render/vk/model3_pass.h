#pragma once
// The seam of the Vulkan Model 3 pass. The Model 3 renderer is not here
// yet: the pass builds no targets and records nothing, and since the frame
// builder never holds a built frame, the backend never asks it to draw. Its
// fields are those the backend reads and sets.
#include <array>
#include <vulkan/vulkan.h>

#include "render/backend.h"

namespace vrn::render {
class CustomTextures;
}
namespace vrn::render::model3 {
class FrameBuilder;
}

namespace vrn::render::vk {

class Context;

class Model3Pass {
 public:
  struct Slot {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    u64 build = 0;
    u64 texture_generation = 0;
    bool timestamps = false;
    std::array<bool, 4> rays{};
    u64 stamp = 0;
  };

  bool init(Context& context, u32 scale, u32 native_width);
  void destroy(bool keep_atlas);
  bool record_slot(model3::FrameBuilder& builder, u32 slot, bool asynchronous);
  void record(model3::FrameBuilder& builder, VkCommandBuffer cmd, VkImageView native_view);

  bool built = false;
  bool upscale_2d = false;
  u32 anisotropic_taps = 1;
  VkFormat depth_format = VK_FORMAT_D32_SFLOAT_S8_UINT;
  CustomTextures* custom_textures = nullptr;
  u64 frame_counter = 0;
  std::array<Slot, 4> slots{};
  LineOfSightMailbox mailbox;
  double record_ms = 0.0;
  u64 pending_upload = 0;
  u64 texture_generation = 1;

 private:
  Context* m_context = nullptr;
};

}  // namespace vrn::render::vk
