/*
 * Wraps the Vulkan calls that create pipelines, descriptors, buffers, images and samplers, filling
 * in the structures so that callers pass only what varies. A typical path runs from a set layout
 * to a pipeline layout, then shader modules and a pipeline, while sets come from a pool and are
 * pointed at their resources by the write functions. The functions keep no state of their own:
 * what they create belongs to the caller, and failures come back as a VkResult or false. The two
 * that record commands, for mipmapped uploads and for beginning colour rendering, expect a command
 * buffer in the recording state.
 */
#include "render/vk/pipeline_util.h"

#include <algorithm>
#include <string>
#include <vector>

#include "render/vk/check.h"
#include "render/vk/functions.h"
#include "render/vk/spirv.h"
#include "app/log.h"

namespace vrn::render::vk {

// Looks the code up by name; an unknown name shows up as an empty span and is logged. The caller
// owns the module and may destroy it as soon as its pipelines are created.
bool create_shader_module(VkDevice device, std::string_view name, VkShaderModule* out_module) {
  const std::span<const u32> words = spirv(name);
  if (words.empty()) {
    // The name is copied into a string because a string_view need not end in a zero, which %s
    // relies on.
    if (log::level() <= log::error) {
      log::write(log::error, "vulkan backend: no SPIR-V module named %s was built", std::string(name).c_str());
    }
    return false;
  }
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan takes the size in bytes although the code is an array of 32-bit words: 300 words give
  // 1200.
  info.codeSize = words.size() * sizeof(u32);
  info.pCode = words.data();
  VRN_VK_TRY(fn().vkCreateShaderModule(device, &info, nullptr, out_module));
  return true;
}

// The set must not be in use by pending commands while it is rewritten; the overlay writes each
// set once, straight after allocating it. layout is the one the image will be in when a shader
// reads it, not necessarily its layout now.
void write_image_set(VkDevice device, VkDescriptorSet set, u32 binding, VkSampler sampler, VkImageView view,
                     VkDescriptorType type, VkImageLayout layout) {
  VkDescriptorImageInfo image{sampler, view, layout};
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = type;
  write.pImageInfo = &image;
  fn().vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

// The range starts at the beginning of the buffer. The descriptor type is fixed, so the binding
// must have been declared as a storage buffer in the set layout.
void write_buffer_set(VkDevice device, VkDescriptorSet set, u32 binding, VkBuffer buffer, VkDeviceSize range) {
  VkDescriptorBufferInfo info{buffer, 0, range};
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = binding;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = &info;
  fn().vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

// Binding numbers follow the position in the list: three types become bindings 0, 1 and 2, with
// one descriptor each and the same stages. Reordering the list therefore means changing the
// shaders and the binding numbers given to the write functions.
VkResult create_set_layout(VkDevice device, std::initializer_list<VkDescriptorType> types, VkShaderStageFlags stages,
                           VkDescriptorSetLayout* layout) {
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (VkDescriptorType type : types) {
    bindings.push_back({u32(bindings.size()), type, 1, stages, nullptr});
  }
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.bindingCount = u32(bindings.size());
  info.pBindings = bindings.data();
  return fn().vkCreateDescriptorSetLayout(device, &info, nullptr, layout);
}

// max_sets and the descriptor counts in sizes are separate limits, and allocation can fail on
// either. Sets can be freed one by one only if flags holds the free-descriptor-set bit; otherwise
// they go when the pool is reset or destroyed.
VkResult create_pool(VkDevice device, std::initializer_list<VkDescriptorPoolSize> sizes, u32 max_sets,
                     VkDescriptorPool* pool, VkDescriptorPoolCreateFlags flags) {
  VkDescriptorPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  info.flags = flags;
  info.maxSets = max_sets;
  info.poolSizeCount = u32(sizes.size());
  info.pPoolSizes = sizes.begin();
  return fn().vkCreateDescriptorPool(device, &info, nullptr, pool);
}

// An exhausted pool is an ordinary failure here, returned without a log entry, so the caller
// decides whether it matters.
VkResult allocate_set(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout, VkDescriptorSet* set) {
  VkDescriptorSetAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorPool = pool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  return fn().vkAllocateDescriptorSets(device, &info, set);
}

// Covers exactly one descriptor set, number 0, and at most one push constant range starting at
// byte 0.
VkResult create_pipeline_layout(VkDevice device, VkDescriptorSetLayout set_layout, VkShaderStageFlags push_stages,
                                u32 push_bytes, VkPipelineLayout* layout) {
  const VkPushConstantRange push{push_stages, 0, push_bytes};
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = 1;
  info.pSetLayouts = &set_layout;
  // Vulkan forbids a range of size zero, so push_bytes of 0 has to mean no range at all.
  info.pushConstantRangeCount = push_bytes ? 1 : 0;
  info.pPushConstantRanges = push_bytes ? &push : nullptr;
  return fn().vkCreatePipelineLayout(device, &info, nullptr, layout);
}

// Creates the shader module only for the length of the call. tag just prefixes the log message, to
// tell which part of the program asked.
bool create_compute_pipeline(VkDevice device, std::string_view name, VkPipelineLayout layout, const char* tag,
                             VkPipeline* pipeline) {
  VkShaderModule module = VK_NULL_HANDLE;
  if (!create_shader_module(device, name, &module)) return false;
  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = module;
  info.stage.pName = "main";
  info.layout = layout;
  const VkResult r = fn().vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, pipeline);
  // Destroyed before the result is looked at, so success and failure both release it.
  fn().vkDestroyShaderModule(device, module, nullptr);
  if (r != VK_SUCCESS && log::level() <= log::error) {
    log::write(log::error, "%s: vkCreateComputePipelines failed: %s", tag, result_name(r));
  }
  return r == VK_SUCCESS;
}

// out is overwritten without being freed, so it must not hold a live buffer. Memory that cannot be
// mapped counts as a failure, but out then still owns the buffer and its allocation, and the
// caller has to pass it to destroy_host_buffer().
VkResult create_host_buffer(Allocator& allocator, VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out,
                            MemoryKind kind) {
  out = {};
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  VkResult r = allocator.create_buffer(info, kind, &out.buffer, &out.allocation);
  if (r != VK_SUCCESS) return r;
  out.mapped = static_cast<u8*>(out.allocation.mapped);
  out.size = size;
  return out.mapped ? VK_SUCCESS : VK_ERROR_MEMORY_MAP_FAILED;
}

// Destroys at once, so no pending command may still use the buffer. The reset also clears mapped,
// which would otherwise point into released memory.
void destroy_host_buffer(Allocator& allocator, HostBuffer& buffer) {
  allocator.destroy_buffer(buffer.buffer, buffer.allocation);
  buffer = {};
}

// The image starts in the undefined layout, which is what record_mipmapped_upload() expects. For
// that function, usage must include transfer destination, and transfer source as well when levels
// is above 1, since each level is blitted from the one before.
VkResult create_image_2d(Allocator& allocator, VkFormat format, u32 width, u32 height, u32 levels, u32 layers,
                         VkImageUsageFlags usage, VkImage* image, Allocation* allocation) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = levels;
  info.arrayLayers = layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  return allocator.create_image(info, MemoryKind::device_local, image, allocation);
}

// Fills level 0 of a square image from staging and derives each smaller level by blitting from the
// one above, ending with every level ready for fragment shaders. Staging holds copy_layers layers
// back to back at four bytes per texel, and must live until the commands have run. levels must be
// at least 1, as levels - 1 would wrap around at 0. Layers from copy_layers up to image_layers are
// blitted and transitioned too, but get no pixels here.
void record_mipmapped_upload(VkCommandBuffer cmd, VkImage image, VkBuffer staging, u32 size, u32 copy_layers,
                             u32 image_layers, u32 levels) {
  Functions& f = fn();
  image_barrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, 0, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT);
  std::vector<VkBufferImageCopy> regions(copy_layers);
  for (u32 l = 0; l < copy_layers; ++l) {
    regions[l] = {};
    // Widened first, so the product is computed in 64 bits. With size 256 a layer takes 262144
    // bytes, so layer 2 starts at 524288.
    regions[l].bufferOffset = VkDeviceSize(size) * size * 4 * l;
    regions[l].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, l, 1};
    regions[l].imageExtent = {size, size, 1};
  }
  f.vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, copy_layers, regions.data());
  // Writing the bound as i + 1 < levels leaves the last level out, as it has nothing below it to
  // fill.
  for (u32 i = 0; i + 1 < levels; ++i) {
    VkImageMemoryBarrier2 barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    // Level i has just been written, by the copy or by the previous blit. That write must finish
    // and the level become a transfer source before the next blit reads it, or the smaller levels
    // could be made from unfinished data.
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, i, 1, 0, image_layers};
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    device_functions().vkCmdPipelineBarrier2(cmd, &dependency);
    // Sides halve and round down but never fall below 1, because an empty blit region is useless:
    // size 5 gives 5, 2, 1 and then stays at 1.
    const i32 from = i32(std::max(1u, size >> i));
    const i32 to = i32(std::max(1u, size >> (i + 1)));
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, image_layers};
    blit.srcOffsets[1] = {from, from, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i + 1, 0, image_layers};
    blit.dstOffsets[1] = {to, to, 1};
    f.vkCmdBlitImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                     &blit, VK_FILTER_LINEAR);
  }
  // After the loop the levels are in two different layouts: all but the last became transfer
  // sources, while the last was only written. Each group needs its own old layout, hence two
  // barriers.
  VkImageMemoryBarrier2 barriers[2]{};
  for (VkImageMemoryBarrier2& b : barriers) {
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    b.dstStageMask = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    b.dstAccessMask = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
    b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
  }
  barriers[0].srcAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
  barriers[0].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  // With one level this range would be empty, which Vulkan does not allow; that barrier is then
  // left out below.
  barriers[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels - 1, 0, image_layers};
  barriers[1].srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  barriers[1].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barriers[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, levels - 1, 1, 0, image_layers};
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  // A single level has no transfer-source part.
  dependency.imageMemoryBarrierCount = levels > 1 ? 2 : 1;
  dependency.pImageMemoryBarriers = levels > 1 ? barriers : barriers + 1;
  device_functions().vkCmdPipelineBarrier2(cmd, &dependency);
}

// Shows only the first mip level and the first array layer, so an image with more of either needs
// another kind of view to reach the rest.
VkResult create_view(VkDevice device, VkImage image, VkFormat format, VkImageView* view, VkImageAspectFlags aspect) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.subresourceRange = {aspect, 0, 1, 0, 1};
  return fn().vkCreateImageView(device, &info, nullptr, view);
}

// Opens dynamic rendering with one colour attachment and no depth or stencil; the caller must
// close it with vkCmdEndRendering. The image must already be in the colour attachment layout,
// since no barrier is recorded here. Viewport and scissor are left for the caller to set.
void begin_color_rendering(VkCommandBuffer cmd, VkImageView view, VkExtent2D extent, bool clear_to_black) {
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // Loading keeps what was drawn before, which is how the overlay lands on top of the picture. The
  // clear value below is ignored in that case.
  color.loadOp = clear_to_black ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, extent};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  device_functions().vkCmdBeginRendering(cmd, &rendering);
}

// Returned by value so that a caller can adjust fields before creating the sampler, as
// Overlay::init() does with the mipmap mode.
VkSamplerCreateInfo sampler_info(VkFilter filter) {
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = filter;
  info.minFilter = filter;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // Confines sampling to the base level whatever the mipmap mode; a sampler meant to use smaller
  // levels has to raise this.
  info.maxLod = 0.0f;
  return info;
}

// State shared by every graphics pipeline made here: filled triangle lists, one sample and no
// culling, so winding order does not decide what is drawn.
FixedPipelineStates::FixedPipelineStates() {
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts are fixed. The rectangles are dynamic state, so they must be set on the
  // command buffer before drawing.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  raster.lineWidth = 1.0f;
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
}

// Builds a pipeline for dynamic rendering with a single colour attachment. The create structures
// are locals linked by pointers, which works because Vulkan reads them only during the final call;
// everything desc points to must likewise stay valid until then.
VkResult create_graphics_pipeline(VkDevice device, const GraphicsPipelineDesc& desc, VkPipeline* pipeline) {
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = desc.vertex;
  stages[0].pName = "main";
  stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = desc.fragment;
  stages[1].pName = "main";
  // Only the fragment stage can be specialised; null leaves the shader's constants at their
  // defaults.
  stages[1].pSpecializationInfo = desc.fragment_specialisation;

  // Stands in when desc gives no vertex input; such a vertex shader has to produce its positions
  // without vertex attributes.
  VkPipelineVertexInputStateCreateInfo no_input{};
  no_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  const FixedPipelineStates fixed;
  VkPipelineDepthStencilStateCreateInfo no_tests{};
  no_tests.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  VkPipelineColorBlendAttachmentState attachment{};
  attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  // straight_alpha turns blending on by itself and wins when both flags are set. For red 1.0 at
  // alpha 0.5 over 0.2, straight alpha gives 1.0 * 0.5 + 0.2 * 0.5 = 0.6. A premultiplied source
  // already stores 0.5 and is taken as it is, with the same result.
  if (desc.blend || desc.straight_alpha) {
    attachment.blendEnable = VK_TRUE;
    attachment.srcColorBlendFactor = desc.straight_alpha ? VK_BLEND_FACTOR_SRC_ALPHA : VK_BLEND_FACTOR_ONE;
    attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.colorBlendOp = VK_BLEND_OP_ADD;
    // Alpha itself is never multiplied by alpha, in either mode: 0.5 over an opaque 1.0 gives 0.5
    // + 0.5 = 1.0, so an opaque target stays opaque.
    attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    attachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }
  VkPipelineColorBlendStateCreateInfo blend{};
  blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blend.attachmentCount = 1;
  blend.pAttachments = &attachment;
  // The order matters: a count of 2 takes just viewport and scissor from the front. With all 6,
  // the caller must also set the depth and stencil states before drawing, and their values in the
  // pipeline are ignored.
  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT,           VK_DYNAMIC_STATE_SCISSOR,
                                           VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,  VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE,
                                           VK_DYNAMIC_STATE_DEPTH_COMPARE_OP,   VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = desc.dynamic_depth_stencil ? 6 : 2;
  dynamic.pDynamicStates = dynamic_states;
  // Takes the place of a render pass. The formats must match the attachments of the rendering in
  // which the pipeline is used.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &desc.color_format;
  rendering.depthAttachmentFormat = desc.depth_format;
  rendering.stencilAttachmentFormat = desc.stencil_format;

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = desc.vertex_input ? desc.vertex_input : &no_input;
  info.pInputAssemblyState = &fixed.assembly;
  info.pViewportState = &fixed.viewport;
  info.pRasterizationState = &fixed.raster;
  info.pMultisampleState = &fixed.multisample;
  info.pDepthStencilState = desc.depth_stencil ? desc.depth_stencil : &no_tests;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
  info.layout = desc.layout;
  return fn().vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, pipeline);
}

}  // namespace vrn::render::vk
