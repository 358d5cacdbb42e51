#pragma once
// The Model 1/2 polygons on the GPU, drawn between the tile layers behind
// and in front of them into the native frame. The board's drawing rules
// rather than a depth buffer: polygons arrive nearest first and a stencil
// fill mask gives each pixel to the first polygon that draws it;
// translucency is a stipple or an alpha test; only the optional 50 % blend
// of stippled polygons tests depth. The pass also owns the GPU copy of the
// replacement-texture atlas.
#include <array>
#include <vector>
#include <vulkan/vulkan.h>

#include "render/model2_geometry.h"
#include "render/vk/context.h"
#include "render/vk/pipeline_util.h"

namespace vrn::hw {
class Model2MachineBase;
class Model2Video;
}  // namespace vrn::hw

namespace vrn::render {
class CustomTextures;
}

namespace vrn::render::vk {

class Poly3dPass {
 public:
  bool setup(Context& context, u32 scale);
  void teardown();
  bool built() const { return m_context != nullptr; }

  void prepare(const hw::Model2MachineBase& machine, const hw::Model2Video& video);
  void sync_atlas();
  void upload_geometry(const hw::Model2MachineBase* machine, const hw::Model2Video& video);
  void prepare_stencil();
  void record_draw();
  // The current slot's fill-mask view (the backend's depth-stencil attachment).
  VkImageView stencil_view() const { return m_targets[m_context->frame_index()].stencil_view; }

  void set_custom_textures(CustomTextures* pack) { m_pack = pack; }
  void set_raster_width(u32 width) { m_raster_width = width; }
  void set_texture_quality(u32 taps) { m_texture_quality = taps; }
  void set_translucency(bool blended) { m_translucency = blended; }
  bool blending() const { return m_translucency && m_context->fill_mask_has_depth(); }

  const Model2Geometry& geometry() const { return m_geometry; }
  u32 vertex_count() const { return m_vertex_count; }
  u64 decodes() const { return m_decodes; }
  u64 uploaded_bytes() const { return m_uploaded_bytes; }
  bool atlas_has_content() const { return m_atlas_content; }
  u32 atlas_layers() const { return m_atlas_layers; }

 private:
  struct Target {
    HostBuffer vertices;
    HostBuffer params;
    HostBuffer geoms;
    HostBuffer sheets;
    HostBuffer luma;
    HostBuffer tone_staging;
    VkImage tone = VK_NULL_HANDLE;
    Allocation tone_allocation;
    VkImageView tone_view = VK_NULL_HANDLE;
    VkImage stencil = VK_NULL_HANDLE;
    Allocation stencil_allocation;
    VkImageView stencil_view = VK_NULL_HANDLE;
    VkImage decoded = VK_NULL_HANDLE;
    Allocation decoded_allocation;
    VkImageView decoded_view = VK_NULL_HANDLE;
    VkDescriptorSet polygon_set = VK_NULL_HANDLE;
    VkDescriptorSet decode_set = VK_NULL_HANDLE;
    u64 texture_generation = ~u64(0);
    u64 pens_generation = ~u64(0);
    bool tone_valid = false;
  };

  bool create_targets();
  bool create_descriptors();
  bool create_pipelines();
  bool create_atlas(u32 size, u32 layers, u32 levels);
  void destroy_atlas();
  void point_sets_at_atlas();

  Context* m_context = nullptr;
  VkFormat m_stencil_format = VK_FORMAT_UNDEFINED;
  VkPipelineLayout m_polygon_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_polygon_set_layout = VK_NULL_HANDLE;
  VkPipeline m_pipeline = VK_NULL_HANDLE;
  VkPipeline m_pipeline_early = VK_NULL_HANDLE;
  VkSampler m_sampler = VK_NULL_HANDLE;
  VkSampler m_decoded_sampler = VK_NULL_HANDLE;
  VkSampler m_atlas_sampler = VK_NULL_HANDLE;
  VkDescriptorPool m_pool = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_decode_set_layout = VK_NULL_HANDLE;
  VkPipelineLayout m_decode_layout = VK_NULL_HANDLE;
  VkPipeline m_decode = VK_NULL_HANDLE;
  VkImage m_atlas = VK_NULL_HANDLE;
  Allocation m_atlas_alloc;
  VkImageView m_atlas_view = VK_NULL_HANDLE;
  u32 m_atlas_size = 1;
  u32 m_atlas_layers = 1;
  u32 m_atlas_levels = 1;
  HostBuffer m_atlas_staging;
  u32 m_atlas_staging_frames = 0;  // frames until the staging's upload has surely finished
  CustomTextures* m_pack = nullptr;
  u64 m_atlas_key = 0;
  bool m_atlas_content = false;
  bool m_atlas_ready = false;
  Model2Geometry m_geometry;
  std::vector<u32> m_colour_table = std::vector<u32>(8192, 0);
  u32 m_vertex_count = 0;
  bool m_warned = false;
  u32 m_scale = 1;
  u32 m_raster_width = kNativeWidth;
  u32 m_texture_quality = 0;
  bool m_translucency = false;
  std::array<Target, kFramesInFlight> m_targets{};
  u64 m_decodes = 0;
  u64 m_uploaded_bytes = 0;
};

}  // namespace vrn::render::vk
