/*
 * Copies the present pass's target into a mapped readback buffer and later turns it into a PNG.
 * capture_frame only records barriers and a copy into the frame's command buffer, so save_capture
 * has to wait until that frame was submitted and has finished. m_captured links the two: it is
 * cleared when a capture starts and set at its end, so after a failed attempt no older pixels are
 * saved. set_context has to come first, and again after release.
 */
#include "render/vk/frame_capture.h"

#include <vector>

#include "app/log.h"
#include "render/backend.h"
#include "render/png_writer.h"
#include "render/vk/check.h"
#include "render/vk/context.h"
#include "render/vk/functions.h"
#include "render/vk/present_pass.h"

namespace vrn::render::vk {

bool FrameCapture::capture_frame(const PresentPass& present) {
  m_captured = false;
  if (!m_context || !present.built() || !present.target().image) return false;
  const u32 w = present.native_width() * present.scale();
  const u32 h = kNativeHeight * present.scale();
  if (w == 0 || h == 0) return false;
  // Four bytes per pixel, widened to 64 bits before multiplying: 992 by 768 gives 3,047,424 bytes.
  const u64 bytes = u64(w) * h * 4;
  Allocator& allocator = m_context->allocator();
  if (m_buffer && m_size < bytes) {
    allocator.destroy_buffer(m_buffer, m_allocation);
    m_buffer = VK_NULL_HANDLE;
    m_mapped = nullptr;
    m_size = 0;
  }
  if (!m_buffer) {
    VkBufferCreateInfo buffer{};
    buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    buffer.size = bytes;
    buffer.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VRN_VK_TRY(allocator.create_buffer(buffer, MemoryKind::readback, &m_buffer, &m_allocation));
    m_mapped = static_cast<u8*>(m_allocation.mapped);
    m_size = bytes;
  }
  if (!m_mapped) return false;

  VkCommandBuffer cmd = m_context->command_buffer();
  const VkImage image = present.target().image;
  // The copy needs the target in the transfer source layout, and this barrier also makes it wait
  // for the colour writes. The barrier after the copy returns the image to the attachment layout,
  // so it leaves as it came. The copy may not be recorded inside an active rendering.
  image_barrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
  // Row length and image height stay 0, which means tightly packed rows; save_capture relies on
  // that when it steps four bytes per pixel.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {w, h, 1};
  fn().vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_buffer, 1, &region);
  image_barrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT);
  m_width = w;
  m_height = h;
  m_format = VK_FORMAT_R8G8B8A8_UNORM;
  m_captured = true;
  return true;
}

bool FrameCapture::save_capture(const std::string& path) const {
  if (!m_captured || !m_mapped) {
    if (log::level() <= log::error) log::write(log::error, "frame capture: nothing was captured");
    return false;
  }
  const bool bgr = m_format == VK_FORMAT_B8G8R8A8_UNORM || m_format == VK_FORMAT_B8G8R8A8_SNORM ||
                   m_format == VK_FORMAT_B8G8R8A8_SRGB;
  const size_t pixels = size_t(m_width) * m_height;
  std::vector<u8> rgb(pixels * 3);
  for (size_t k = 0; k < pixels; ++k) {
    const u8* p = m_mapped + k * 4;
    rgb[k * 3] = p[bgr ? 2 : 0];
    rgb[k * 3 + 1] = p[1];
    rgb[k * 3 + 2] = p[bgr ? 0 : 2];
  }
  if (!write_png(path, m_width, m_height, 3, rgb.data())) return false;
  if (log::level() <= log::info) {
    log::write(log::info, "captured %ux%u frame to %s", m_width, m_height, path.c_str());
  }
  return true;
}

void FrameCapture::release() {
  if (m_context && m_buffer) m_context->allocator().destroy_buffer(m_buffer, m_allocation);
  m_buffer = VK_NULL_HANDLE;
  m_allocation = {};
  m_mapped = nullptr;
  m_size = 0;
  m_context = nullptr;
  m_captured = false;
}

}  // namespace vrn::render::vk
