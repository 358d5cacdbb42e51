#pragma once
// The Model 1/2 tile layers on the GPU: the "below" and "above" surfaces,
// either the CPU composer's, uploaded as they are, or built by the gather
// shader straight from tile RAM, character RAM and the pens (which also
// fills the widescreen side columns), and their two draws around the
// polygons.
#include <array>
#include <span>
#include <vulkan/vulkan.h>

#include "render/panorama_tracker.h"
#include "render/tilemap_gather.h"
#include "render/vk/context.h"
#include "render/vk/pipeline_util.h"

namespace vrn::hw {
class Model2MachineBase;
class Model2Video;
}  // namespace vrn::hw

namespace vrn::render::vk {

class TilemapPass {
 public:
  struct Surface {
    HostBuffer staging;
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    bool filled = false;  // holds a picture (its layout is shader-read-only)
  };

  bool setup(Context& context, u32 scale, u32 columns);
  void teardown();
  bool built() const { return m_context != nullptr; }

  void upload_cpu_layers(std::span<const u32> below, std::span<const u32> above);
  void gather(const hw::Model2MachineBase& machine, const hw::Model2Video& video);
  // Surfaces of the current slot that were never filled become transparent.
  void make_ready();
  // Inside the backend's rendering scope: below (replace, mode 0) or above
  // (blend, mode 1) of the current slot.
  void draw_layer(bool above, u32 mode, u32 background);

  void set_side_fill(u32 wide_below) { m_wide_below = wide_below; }
  void set_spread_hud(const std::array<u8, 16>& hud) { m_hud = hud; }
  void set_upscale(u32 upscale) { m_upscale = upscale; }
  u32 width() const { return kNativeWidth + 2 * m_columns; }
  // Gathers recorded since set-up (tests and the benchmark).
  u64 gathers() const { return m_gathers; }
  u64 uploaded_bytes() const { return m_uploaded_bytes; }

 private:
  struct Slot {
    HostBuffer tile;
    HostBuffer chars;
    HostBuffer pens;
    VkDescriptorSet set = VK_NULL_HANDLE;
    u64 tile_generation = ~u64(0);
    u64 char_generation = ~u64(0);
    u64 pens_generation = ~u64(0);
    bool window_override = false;
    // What the last gather read besides the memories.
    TilemapGatherConstants constants{};
    u64 sky_counter = ~u64(0);
    bool gathered = false;
  };

  bool create_pipelines();
  bool create_gather();
  void copy_to_images(u32 slot);

  Context* m_context = nullptr;
  u32 m_scale = 1;
  u32 m_columns = 0;
  u32 m_wide_below = 0;
  std::array<u8, 16> m_hud{};
  u32 m_upscale = 0;
  VkSampler m_sampler = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_set_layout = VK_NULL_HANDLE;
  VkDescriptorPool m_pool = VK_NULL_HANDLE;
  VkPipelineLayout m_pipeline_layout = VK_NULL_HANDLE;
  VkPipeline m_replace = VK_NULL_HANDLE;
  VkPipeline m_blend = VK_NULL_HANDLE;
  std::array<Surface, 2 * kFramesInFlight> m_surfaces{};
  VkDescriptorSetLayout m_compute_set_layout = VK_NULL_HANDLE;
  VkDescriptorPool m_compute_pool = VK_NULL_HANDLE;
  VkPipelineLayout m_compute_layout = VK_NULL_HANDLE;
  VkPipeline m_gather = VK_NULL_HANDLE;
  std::array<Slot, kFramesInFlight> m_slots{};
  VkBuffer m_panorama_buffer = VK_NULL_HANDLE;
  Allocation m_panorama_allocation;
  bool m_panorama_cleared = false;
  u64 m_sky_uploaded = ~u64(0);
  PanoramaTracker m_tracker;
  PanoramaTracker::Output m_tracker_out;
  u64 m_tracker_generation = ~u64(0);
  u64 m_gathers = 0;
  u64 m_uploaded_bytes = 0;
};

}  // namespace vrn::render::vk
