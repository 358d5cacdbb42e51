#pragma once
// Small pieces every pass of the backend builds its objects from.
#include <initializer_list>
#include <string_view>
#include <vulkan/vulkan.h>

#include "base/types.h"
#include "render/vk/allocator.h"

namespace vrn::render::vk {

// A shader module from the embedded SPIR-V named `name`; false (logged)
// when the module is missing or the device refuses it.
bool create_shader_module(VkDevice device, std::string_view name, VkShaderModule* out_module);

// One combined image sampler at binding 0 of set `set`, written with `view`
// in shader-read-only layout.
void write_image_set(VkDevice device, VkDescriptorSet set, u32 binding, VkSampler sampler, VkImageView view,
                     VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                     VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
void write_buffer_set(VkDevice device, VkDescriptorSet set, u32 binding, VkBuffer buffer,
                      VkDeviceSize range = VK_WHOLE_SIZE);

// A buffer in mapped memory of one kind (upload, or read-back).
struct HostBuffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation allocation;
  u8* mapped = nullptr;
  VkDeviceSize size = 0;
};
// VK_ERROR_MEMORY_MAP_FAILED when the memory came back without a mapping.
VkResult create_host_buffer(Allocator& allocator, VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out,
                            MemoryKind kind = MemoryKind::upload);
void destroy_host_buffer(Allocator& allocator, HostBuffer& buffer);

// A device-local image of one 2D size, levels and layers, optimal tiling.
VkResult create_image_2d(Allocator& allocator, VkFormat format, u32 width, u32 height, u32 levels, u32 layers,
                         VkImageUsageFlags usage, VkImage* image, Allocation* allocation);

// A set layout whose binding i holds one descriptor of types[i], all for
// the same stages; a pool of those sizes; one set from a pool.
VkResult create_set_layout(VkDevice device, std::initializer_list<VkDescriptorType> types, VkShaderStageFlags stages,
                           VkDescriptorSetLayout* layout);
VkResult create_pool(VkDevice device, std::initializer_list<VkDescriptorPoolSize> sizes, u32 max_sets,
                     VkDescriptorPool* pool, VkDescriptorPoolCreateFlags flags = 0);
VkResult allocate_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout, VkDescriptorSet* set);
// One set layout and one push-constant range (none when `push_bytes` is 0).
VkResult create_pipeline_layout(VkDevice device, VkDescriptorSetLayout set_layout, VkShaderStageFlags push_stages,
                                u32 push_bytes, VkPipelineLayout* layout);
// A compute pipeline from the embedded module `name`; false (logged with
// `tag`, as "<tag>: vkCreateComputePipelines failed: ...") on failure.
bool create_compute_pipeline(VkDevice device, std::string_view name, VkPipelineLayout layout, const char* tag,
                             VkPipeline* pipeline);

// Records the upload of a mipmapped RGBA8 array image: level 0 of its
// first `copy_layers` layers from `staging` (square layers of `size`
// texels, one after another), every further level of `image_layers` layers
// blitted down from the one above with linear filtering, and all of it
// moved to shader-read-only layout for fragment shaders.
void record_mipmapped_upload(VkCommandBuffer cmd, VkImage image, VkBuffer staging, u32 size, u32 copy_layers,
                             u32 image_layers, u32 levels);

// A 2D colour view of one level and layer.
VkResult create_view(VkDevice device, VkImage image, VkFormat format, VkImageView* view,
                     VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT);

// Dynamic rendering into one colour view of `extent`, its content cleared
// to opaque black or loaded, and stored.
void begin_color_rendering(VkCommandBuffer cmd, VkImageView view, VkExtent2D extent, bool clear_to_black);

// A sampler with one filter for magnification and minification, clamped.
VkSamplerCreateInfo sampler_info(VkFilter filter);

// The fixed state of a fullscreen or overlay pipeline drawn with dynamic
// rendering into one colour attachment; the caller fills stages and layout.
struct GraphicsPipelineDesc {
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkShaderModule vertex = VK_NULL_HANDLE;
  VkShaderModule fragment = VK_NULL_HANDLE;
  const VkSpecializationInfo* fragment_specialisation = nullptr;
  const VkPipelineVertexInputStateCreateInfo* vertex_input = nullptr;  // null: no vertex input
  bool blend = false;           // ONE, ONE_MINUS_SRC_ALPHA (premultiplied)
  bool straight_alpha = false;  // SRC_ALPHA, ONE_MINUS_SRC_ALPHA (the overlay's colours)
  VkFormat color_format = VK_FORMAT_UNDEFINED;
  VkFormat depth_format = VK_FORMAT_UNDEFINED;
  VkFormat stencil_format = VK_FORMAT_UNDEFINED;
  // The polygon pass's fill-mask tests (null: none) and its dynamic depth
  // and stencil switches.
  const VkPipelineDepthStencilStateCreateInfo* depth_stencil = nullptr;
  bool dynamic_depth_stencil = false;
};
VkResult create_graphics_pipeline(VkDevice device, const GraphicsPipelineDesc& desc, VkPipeline* pipeline);

// The states every graphics pipeline here shares: triangle lists, one
// dynamic viewport and scissor, filled and unculled, one sample.
struct FixedPipelineStates {
  FixedPipelineStates();
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  VkPipelineViewportStateCreateInfo viewport{};
  VkPipelineRasterizationStateCreateInfo raster{};
  VkPipelineMultisampleStateCreateInfo multisample{};
};

}  // namespace vrn::render::vk
