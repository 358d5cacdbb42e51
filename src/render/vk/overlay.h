#pragma once
// The overlay on Vulkan: a registry of the overlay's own pictures (bezels,
// crosshairs, box art), RGBA8 images identified by 64-bit handles and
// released only once no frame in flight can still use them, and our own
// renderer of ImGui's draw data. ImGui 1.86's Vulkan back end needs a
// render pass and binds only its font's set, so this one draws with
// dynamic rendering from per-frame buffers, binds each command's texture,
// and uploads the font atlas again after each rebuild.
#include <array>
#include <unordered_map>
#include <vector>
#include <vulkan/vulkan.h>

#include "render/vk/allocator.h"
#include "render/vk/context.h"

namespace vrn::render::vk {

class Overlay {
 public:
  static constexpr u32 kPoolSets = 1024;
  static constexpr u32 kReservedSets = 16;  // kept free for the font atlas
  static constexpr u32 kFramesToWait = 3;

  ~Overlay() { shutdown(); }

  bool init(Context& context);
  void shutdown();
  bool started() const { return m_started; }

  u64 create_texture(u32 width, u32 height, const u8* pixels);
  void destroy_texture(u64 handle);
  void* texture_id(u64 handle) const;
  // At the start of each frame: what was given up four frames ago goes.
  void release_scheduled();
  // Before ImGui's new frame: the font texture for the atlas as it is now,
  // so that the frame's draw lists name the texture that holds their glyphs.
  void new_frame();
  void render(bool draw);

  size_t live_textures() const { return m_textures.size(); }
  size_t scheduled_textures() const { return m_scheduled.size(); }
  size_t scheduled_staging() const { return m_scheduled_staging.size(); }
  u64 font_generation_uploaded() const { return m_font_generation; }

 private:
  struct Texture {
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
  };
  struct Scheduled {
    Texture texture;
    u32 frames = 0;
  };
  struct Staging {
    VkBuffer buffer = VK_NULL_HANDLE;
    Allocation allocation;
    u32 frames = 0;
  };
  struct FrameBuffers {
    VkBuffer vertices = VK_NULL_HANDLE;
    Allocation vertex_allocation;
    VkDeviceSize vertex_size = 0;
    VkBuffer indices = VK_NULL_HANDLE;
    Allocation index_allocation;
    VkDeviceSize index_size = 0;
  };

  // The image, its upload and its set; false leaves nothing live (what was
  // recorded already goes to deferred release).
  bool make_texture(u32 width, u32 height, const u8* pixels, Texture& out);
  void free_texture(Texture& texture);
  bool upload_font();
  bool ensure_buffer(VkBuffer& buffer, Allocation& allocation, VkDeviceSize& size, VkDeviceSize wanted,
                     VkBufferUsageFlags usage);

  Context* m_context = nullptr;
  VkDescriptorPool m_pool = VK_NULL_HANDLE;
  VkFormat m_color_format = VK_FORMAT_UNDEFINED;
  bool m_started = false;
  VkSampler m_sampler = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_set_layout = VK_NULL_HANDLE;
  VkPipelineLayout m_pipeline_layout = VK_NULL_HANDLE;
  VkPipeline m_pipeline = VK_NULL_HANDLE;
  u64 m_next_handle = 1;
  std::unordered_map<u64, Texture> m_textures;
  std::vector<Scheduled> m_scheduled;
  std::vector<Staging> m_scheduled_staging;
  bool m_pool_full_warned = false;
  Texture m_font;
  u64 m_font_generation = 0;
  bool m_font_uploaded = false;
  std::array<FrameBuffers, kFramesInFlight> m_frames{};
};

}  // namespace vrn::render::vk
