#pragma once
// capture_frame and save_capture on Vulkan: the current native frame, at
// render scale, is copied into a host-visible buffer as part of the frame's
// own command buffer, and once the frame has finished on the GPU its pixels
// are written as an RGB PNG. The buffer stays from one capture to the next
// and is replaced only when a larger one is needed.
#include <string>
#include <vulkan/vulkan.h>

#include "render/vk/allocator.h"

namespace vrn::render::vk {

class Context;
class PresentPass;

class FrameCapture {
 public:
  void set_context(Context* context) { m_context = context; }
  bool capture_frame(const PresentPass& present);
  bool save_capture(const std::string& path) const;
  void release();

  u32 width() const { return m_width; }
  u32 height() const { return m_height; }
  u64 size() const { return m_size; }
  const u8* pixels() const { return m_mapped; }

 private:
  Context* m_context = nullptr;
  VkBuffer m_buffer = VK_NULL_HANDLE;
  Allocation m_allocation;
  u8* m_mapped = nullptr;
  u64 m_size = 0;
  u32 m_width = 0;
  u32 m_height = 0;
  VkFormat m_format = VK_FORMAT_R8G8B8A8_UNORM;
  bool m_captured = false;
};

}  // namespace vrn::render::vk
