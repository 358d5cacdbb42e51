#pragma once
// The native frame, one image per frame in flight, into which the other
// passes draw each emulated picture, and the last step of every frame:
// scaling it into the swapchain image by the scaling method, the aspect
// mode and the CRT filter, with a fragment shader over the fullscreen
// triangle.
#include <array>
#include <vulkan/vulkan.h>

#include "render/backend.h"
#include "render/vk/allocator.h"
#include "render/vk/context.h"

namespace vrn::render::vk {

// The picture's rectangle in the swapchain image and the scissor that
// draws it: the scissor is the rectangle truncated to whole pixels and
// clamped into the image, since integer scaling in a low window makes the
// rectangle larger than the window (and its origin negative).
struct PresentRect {
  VkViewport viewport{};
  VkRect2D scissor{};
};
PresentRect present_rect(VkExtent2D extent, const PresentOptions& options);

class PresentPass {
 public:
  struct Target {
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation;
    VkImageView view = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 2> set{};  // [0] nearest, [1] linear
    VkBuffer host_staging = VK_NULL_HANDLE;
    Allocation host_allocation;
    u8* mapped = nullptr;
  };

  bool init(Context& context, u32 scale, u32 native_width);
  void destroy();
  bool built() const { return m_context != nullptr; }
  void set_options(const PresentOptions& options) { m_present_options = options; }
  void set_frame(u32 frame) { m_frame = frame; }
  void present();

  const Target& target() const { return m_targets[m_frame]; }
  u32 scale() const { return m_scale; }
  u32 native_width() const { return m_native_width; }

 private:
  bool create_pipeline(bool crt);

  Context* m_context = nullptr;
  std::array<VkSampler, 2> m_samplers{};
  VkDescriptorPool m_pool = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_set_layout = VK_NULL_HANDLE;
  VkPipelineLayout m_pipeline_layout = VK_NULL_HANDLE;
  VkPipeline m_pipeline = VK_NULL_HANDLE;
  VkPipeline m_pipeline_crt = VK_NULL_HANDLE;
  std::array<Target, kFramesInFlight> m_targets{};
  u32 m_frame = 0;
  u32 m_scale = 1;
  u32 m_native_width = kNativeWidth;
  PresentOptions m_present_options;
};

}  // namespace vrn::render::vk
