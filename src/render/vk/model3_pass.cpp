// The Vulkan Model 3 pass: its objects (model3_pass.cpp) and the frame
// recording (model3_record.cpp).
#include "render/vk/model3_pass.h"

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "render/custom_textures.h"
#include "render/model3/frame_builder.h"
#include "render/vk/check.h"
#include "render/vk/functions.h"

namespace vrn::render::vk {
namespace {

// The bank has a full mip chain: 2048 halves to 1 in 11 steps, which makes 12 levels. Its integer
// format cannot be filtered linearly, so it is bound with the nearest sampler.
constexpr u32 kBankWidth = 2048;
constexpr u32 kBankHeight = 1024;
constexpr u32 kBankLevels = 12;
constexpr VkDeviceSize kVertexBytes = VkDeviceSize(model3::kMaxCachedVertices) * sizeof(model3::FVertexLayout);
constexpr u32 kAtlasSize = 4096;
// Twelve halvings of 4096 plus the base level. The base level of one layer takes 4096 * 4096 * 4 =
// 67,108,864 bytes.
constexpr u32 kAtlasLevels = 13;
constexpr VkDeviceSize kAtlasLayerBytes = VkDeviceSize(kAtlasSize) * kAtlasSize * 4;
// Depth-stencil attachment, transfer source and destination.
constexpr VkFormatFeatureFlags kDepthFeatures = 0xC200;
// Two anisotropy states, two depth variants and three layers, with 256 entries for each
// combination. The index formula in real3d_pipeline has to stay within this.
constexpr u32 kPipelineCount = 3072;

// Rounds up to a multiple of to, which must not be 0 but need not be a power of two: round_up(992,
// 64) is 1055 / 64 * 64 = 1024.
u32 round_up(u32 v, u32 to) { return (v + to - 1) / to * to; }
VkDeviceSize round_up(VkDeviceSize v, VkDeviceSize to) { return (v + to - 1) / to * to; }

bool depth_usable(VkPhysicalDevice device, VkFormat format) {
  VkFormatProperties props{};
  fn().vkGetPhysicalDeviceFormatProperties(device, format, &props);
  return (props.optimalTilingFeatures & kDepthFeatures) == kDepthFeatures;
}

}  // namespace

// Creates the image and one view over all its levels and layers. Two or more layers give a 2D
// array view and one layer a plain 2D view, so a shader that samples an array needs at least two.
// When the view fails, img still holds the image; free_image later releases whichever of the two
// exists.
bool Model3Pass::create_image(Image& img, VkFormat format, u32 width, u32 height, u32 levels, u32 layers,
                              VkImageUsageFlags usage, VkImageAspectFlags aspect) {
  VkDevice device = m_context->device();
  if (!VRN_VK_OK(create_image_2d(m_context->allocator(), format, width, height, levels, layers, usage, &img.image,
                                 &img.allocation))) {
    img.image = VK_NULL_HANDLE;
    return false;
  }
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = img.image;
  view.viewType = layers >= 2 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  view.format = format;
  view.subresourceRange = {aspect, 0, levels, 0, layers};
  VRN_VK_TRY(fn().vkCreateImageView(device, &view, nullptr, &img.view));
  return true;
}

void Model3Pass::free_image(Image& img) {
  if (img.view) fn().vkDestroyImageView(m_context->device(), img.view, nullptr);
  if (img.image) m_context->allocator().destroy_image(img.image, img.allocation);
  img = {};
}

bool Model3Pass::create_buffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage, MemoryKind kind) {
  if (!VRN_VK_OK(create_host_buffer(m_context->allocator(), size, usage, b.host, kind))) {
    destroy_host_buffer(m_context->allocator(), b.host);
    return false;
  }
  // Each creation takes a new id, so a replaced buffer can be told from its predecessor even if
  // the driver returns the same handle again.
  b.id = ++m_buffer_ids;
  return true;
}

void Model3Pass::free_buffer(Buffer& b) {
  if (b.host.buffer) destroy_host_buffer(m_context->allocator(), b.host);
  b = {};
}

// Grows by replacement: the old contents are lost and the caller has to fill the buffer again.
// Half as much again is added to spare later reallocations, with a floor of 65536: a need of
// 100,000 bytes allocates 150,000, a need of 10,000 allocates 65,536.
bool Model3Pass::reserve(Buffer& b, VkDeviceSize needed, VkBufferUsageFlags usage) {
  if (b.host.buffer && b.host.size >= needed) return true;
  free_buffer(b);
  return create_buffer(b, std::max<VkDeviceSize>(65536, needed + needed / 2), usage);
}

// A dynamic uniform offset must be a multiple of the device's alignment, so each block is padded
// to it, and to at least 16. With an alignment of 64, a 200-byte block would take 256 bytes.
// Element 0 is for R3DUniforms, element 1 for ScrollFogUniforms.
std::array<VkDeviceSize, 2> Model3Pass::strides(VkDeviceSize alignment) {
  const VkDeviceSize a = std::max<VkDeviceSize>(16, alignment);
  return {round_up(VkDeviceSize(sizeof(model3::R3DUniforms)), a),
          round_up(VkDeviceSize(sizeof(model3::ScrollFogUniforms)), a)};
}

// Can be called again for a new scale or width. It then tears down the previous objects but keeps
// the atlas, so an unchanged texture pack need not be uploaded again.
bool Model3Pass::init(Context& context, u32 scale, u32 native_width) {
  destroy(true);
  if (!context.device()) return false;
  m_context = &context;
  // A scale of 0 counts as 1. The targets are rounded up to multiples of 64: scale 2 with a native
  // width of 496 gives a 992 by 768 picture in 1024 by 768 targets.
  m_scale = std::max(scale, 1u);
  m_width = m_scale * native_width;
  m_height = m_scale * 384;
  m_target_width = round_up(m_width, 64u);
  m_target_height = round_up(m_height, 64u);
  m_layer_width = native_width <= 496 ? 512 : native_width;
  m_uniform_align = std::max<VkDeviceSize>(16, context.properties().limits.minUniformBufferOffsetAlignment);
  const std::array<VkDeviceSize, 2> s = strides(m_uniform_align);
  m_uniform_stride = s[0];
  m_fog_stride = s[1];

  VkPhysicalDevice physical = context.physical_device();
  depth_format = VK_FORMAT_UNDEFINED;
  m_flat_depth_format = VK_FORMAT_UNDEFINED;
  for (VkFormat f : {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT}) {
    if (m_force_d24 && f == VK_FORMAT_D32_SFLOAT_S8_UINT) continue;
    if (depth_usable(physical, f)) {
      depth_format = f;
      break;
    }
  }
  if (depth_format == VK_FORMAT_UNDEFINED) {
    logf(log::error, "vk: no depth/stencil format for the Model 3 renderer");
    m_context = nullptr;
    return false;
  }
  // Only the D24S8 fallback gets the extra float format. D32_SFLOAT has no stencil aspect, so
  // pipelines with depth variant 1 neither test nor write stencil.
  if (depth_format == VK_FORMAT_D24_UNORM_S8_UINT && depth_usable(physical, VK_FORMAT_D32_SFLOAT)) {
    m_flat_depth_format = VK_FORMAT_D32_SFLOAT;
    logf(log::info, "vk: model3 depth %s, D32_SFLOAT for passes without stencil draws", "D24S8");
  }
  // The order matters: the descriptor sets refer to the image views and samplers, and the
  // pipelines use the layouts made with the sets. A step that fails returns at once and leaves
  // what it made to destroy(false), which frees a kept atlas too.
  if (!create_targets() || !create_descriptors() || !create_pipelines()) {
    logf(log::error, "vk: could not create the Model 3 pass");
    destroy(false);
    return false;
  }
  built = true;
  // The vertex buffer, the bank image and the descriptor sets are new, so what tracked their
  // contents is reset. Clearing m_atlas_written makes update_atlas fill binding 2 of the new sets
  // even when the atlas itself was kept.
  m_mesh_generation = 0;
  m_uploaded_vertices = 0;
  m_bank_filled = false;
  m_atlas_written = false;
  for (Slot& s : slots) {
    s.build = 0;
    s.stamp = 0;
    s.rays = {};
  }
  return true;
}

bool Model3Pass::create_targets() {
  VkDevice device = m_context->device();
  constexpr VkImageUsageFlags kSampledDst = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  constexpr VkImageUsageFlags kColour = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  constexpr VkImageUsageFlags kDepth = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
                                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (!create_image(m_bank, VK_FORMAT_R16_UINT, kBankWidth, kBankHeight, kBankLevels, 2, kSampledDst,
                    VK_IMAGE_ASPECT_COLOR_BIT)) {
    return false;
  }
  for (Image& layer : m_layers) {
    if (!create_image(layer, VK_FORMAT_R8G8B8A8_UNORM, m_layer_width, 384, 1, 1, kSampledDst,
                      VK_IMAGE_ASPECT_COLOR_BIT)) {
      return false;
    }
  }
  for (Image& target : m_colour) {
    if (!create_image(target, VK_FORMAT_R8G8B8A8_UNORM, m_target_width, m_target_height, 1, 1, kColour,
                      VK_IMAGE_ASPECT_COLOR_BIT)) {
      return false;
    }
  }
  if (!create_image(m_los, VK_FORMAT_R32G32_UINT, m_target_width, m_target_height, 1, 1,
                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                    VK_IMAGE_ASPECT_COLOR_BIT)) {
    return false;
  }
  for (Image& d : m_depth) {
    if (!create_image(d, depth_format, m_target_width, m_target_height, 1, 1, kDepth, depth_aspects(depth_format))) {
      return false;
    }
  }
  if (m_flat_depth_format != VK_FORMAT_UNDEFINED) {
    for (Image& d : m_flat_depth) {
      if (!create_image(d, m_flat_depth_format, m_target_width, m_target_height, 1, 1, kDepth,
                        VK_IMAGE_ASPECT_DEPTH_BIT)) {
        return false;
      }
    }
  }
  if (!create_buffer(m_vertices, kVertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return false;
  for (Slot& s : slots) {
    if (!create_buffer(s.readback, 64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryKind::readback)) return false;
    // Zeroed so that a read before the slot's first GPU copy yields zeros and not leftover memory.
    std::memset(s.readback.host.mapped, 0, 64);
  }
  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // The reset flag lets one slot's command buffer be recorded anew while the others stay as they
  // are.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = m_context->graphics_family();
  VRN_VK_TRY(fn().vkCreateCommandPool(m_context->device(), &pool, nullptr, &m_slot_pool));
  for (Slot& s : slots) {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = m_slot_pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_SECONDARY;
    info.commandBufferCount = 1;
    VRN_VK_TRY(fn().vkAllocateCommandBuffers(m_context->device(), &info, &s.commands));
  }
  VkSamplerCreateInfo nearest = sampler_info(VK_FILTER_NEAREST);
  nearest.maxLod = 1000.0f;
  VRN_VK_TRY(fn().vkCreateSampler(device, &nearest, nullptr, &m_nearest));
  VkSamplerCreateInfo linear = sampler_info(VK_FILTER_LINEAR);
  linear.maxLod = 1000.0f;
  VRN_VK_TRY(fn().vkCreateSampler(device, &linear, nullptr, &m_linear));
  VkSamplerCreateInfo atlas = linear;
  atlas.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  VRN_VK_TRY(fn().vkCreateSampler(device, &atlas, nullptr, &m_atlas_sampler));
  return true;
}

bool Model3Pass::create_descriptors() {
  VkDevice device = m_context->device();
  constexpr VkDescriptorType kDynamic = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
  constexpr VkDescriptorType kImage = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  {
    const VkDescriptorSetLayoutBinding bindings[3] = {
        {0, kDynamic, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, kImage, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {2, kImage, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = 3;
    info.pBindings = bindings;
    VRN_VK_TRY(fn().vkCreateDescriptorSetLayout(device, &info, nullptr, &m_real3d_layout));
  }
  VRN_VK_TRY(create_set_layout(device, {kDynamic}, VK_SHADER_STAGE_FRAGMENT_BIT, &m_fog_layout));
  VRN_VK_TRY(create_set_layout(device, {kImage}, VK_SHADER_STAGE_FRAGMENT_BIT, &m_texture_layout));
  VRN_VK_TRY(create_set_layout(device, {kImage, kImage}, VK_SHADER_STAGE_FRAGMENT_BIT, &m_translucency_layout));
  // Each slot takes two sets, two dynamic buffers and two images; the shared sets add six sets and
  // seven images. Fourteen sets and eight dynamic buffers are thus enough for four slots, and more
  // slots need a larger pool.
  VRN_VK_TRY(create_pool(device, {{kDynamic, 8}, {kImage, 19}}, 14, &m_pool));
  for (Slot& s : slots) {
    VRN_VK_TRY(allocate_set(device, m_pool, m_real3d_layout, &s.real3d_set));
    VRN_VK_TRY(allocate_set(device, m_pool, m_fog_layout, &s.fog_set));
    // Only binding 1 is filled here. Binding 0 has to wait for the slot's uniform buffer, which
    // does not exist yet, and update_atlas fills binding 2.
    write_image_set(device, s.real3d_set, 1, m_nearest, m_bank.view);
    s.uniform_id = 0;
  }
  VRN_VK_TRY(allocate_set(device, m_pool, m_texture_layout, &m_base_set));
  write_image_set(device, m_base_set, 0, m_nearest, m_colour[0].view);
  VRN_VK_TRY(allocate_set(device, m_pool, m_translucency_layout, &m_translucency_set));
  write_image_set(device, m_translucency_set, 0, m_nearest, m_colour[1].view);
  write_image_set(device, m_translucency_set, 1, m_nearest, m_colour[2].view);
  // Bit 0 of k picks the filter and bit 1 the layer: set 3 is m_layers[1] through the linear
  // sampler, set 0 is m_layers[0] through the nearest one.
  for (u32 k = 0; k < 4; ++k) {
    VRN_VK_TRY(allocate_set(device, m_pool, m_texture_layout, &m_tile_sets[k]));
    write_image_set(device, m_tile_sets[k], 0, (k & 1) ? m_linear : m_nearest, m_layers[k >> 1].view);
  }
  VRN_VK_TRY(create_pipeline_layout(device, m_real3d_layout, VK_SHADER_STAGE_VERTEX_BIT,
                                    u32(sizeof(model3::R3DModel)), &m_real3d_pipeline_layout));
  VRN_VK_TRY(create_pipeline_layout(device, m_fog_layout, 0, 0, &m_fog_pipeline_layout));
  VRN_VK_TRY(create_pipeline_layout(device, m_texture_layout, 0, 0, &m_base_pipeline_layout));
  VRN_VK_TRY(create_pipeline_layout(device, m_translucency_layout, 0, 0, &m_translucency_pipeline_layout));
  VRN_VK_TRY(create_pipeline_layout(device, m_texture_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 32,
                                    &m_tile_pipeline_layout));
  return true;
}

// Builds a pipeline for dynamic rendering, so the formats given here have to match the attachments
// of the rendering it is used in. There is room for four colours at most. depth_mode 0 turns depth
// and stencil off, 1 passes equal or greater depth, and 2 only greater. written has one bit per
// colour target, and a cleared bit leaves that target untouched. A failure is logged and returns a
// null handle.
VkPipeline Model3Pass::create_pipeline(VkShaderModule vertex, VkShaderModule fragment, VkPipelineLayout layout,
                                       std::initializer_list<VkFormat> colours, VkFormat depth, bool vertex_input,
                                       bool blend, u32 depth_mode, bool stencil_count,
                                       const VkSpecializationInfo* specialisation, u32 written) {
  std::array<VkFormat, 4> formats{};
  u32 count = 0;
  for (VkFormat f : colours) formats[count++] = f;
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = count;
  rendering.pColorAttachmentFormats = formats.data();
  rendering.depthAttachmentFormat = depth;
  const bool stencil = depth != VK_FORMAT_UNDEFINED && depth != VK_FORMAT_D32_SFLOAT;
  rendering.stencilAttachmentFormat = stencil ? depth : VK_FORMAT_UNDEFINED;

  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex;
  stages[0].pName = "main";
  stages[1] = stages[0];
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = fragment;
  stages[1].pSpecializationInfo = specialisation;

  const VkVertexInputBindingDescription binding{0, u32(sizeof(model3::FVertexLayout)), VK_VERTEX_INPUT_RATE_VERTEX};
  // The offsets have to follow model3::FVertexLayout. The fields run without gaps from 0 to 60,
  // but locations 3 and 4 are not in memory order: the three floats at 40 are location 3, the
  // single float at 36 is location 4.
  const VkVertexInputAttributeDescription attributes[7] = {
      {0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0},  {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 16},
      {2, 0, VK_FORMAT_R32G32_SFLOAT, 28},       {3, 0, VK_FORMAT_R32G32B32_SFLOAT, 40},
      {4, 0, VK_FORMAT_R32_SFLOAT, 36},          {5, 0, VK_FORMAT_R8G8B8A8_UNORM, 52},
      {6, 0, VK_FORMAT_R32_SFLOAT, 56}};
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  if (vertex_input) {
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = 7;
    input.pVertexAttributeDescriptions = attributes;
  }
  const FixedPipelineStates fixed;
  std::array<VkPipelineColorBlendAttachmentState, 4> attachments{};
  for (u32 k = 0; k < 4; ++k) {
    VkPipelineColorBlendAttachmentState& a = attachments[k];
    if ((written >> k) & 1) {
      a.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                         VK_COLOR_COMPONENT_A_BIT;
    }
    if (blend) {
      a.blendEnable = VK_TRUE;
      a.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
      a.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      a.colorBlendOp = VK_BLEND_OP_ADD;
      a.srcAlphaBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
      a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      a.alphaBlendOp = VK_BLEND_OP_ADD;
    }
  }
  VkPipelineColorBlendStateCreateInfo colour_blend{};
  colour_blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  colour_blend.attachmentCount = count;
  colour_blend.pAttachments = attachments.data();
  VkPipelineDepthStencilStateCreateInfo ds{};
  ds.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  if (depth_mode != 0) {
    ds.depthTestEnable = VK_TRUE;
    ds.depthWriteEnable = VK_TRUE;
    // Larger depth values win. With mode 1 a later draw at equal depth replaces the earlier one;
    // with mode 2 the earlier one stays.
    ds.depthCompareOp = depth_mode == 1 ? VK_COMPARE_OP_GREATER_OR_EQUAL : VK_COMPARE_OP_GREATER;
    if (stencil) {
      ds.stencilTestEnable = VK_TRUE;
      VkStencilOpState s{};
      if (stencil_count) {
        // Fill-mask draws: only where the low seven bits are 0, counting them up.
        s.compareOp = VK_COMPARE_OP_EQUAL;
        // Bit 7 is masked out of both test and write, so it survives: 0x80 compares as 0 and
        // becomes 0x81, and the next fragment there compares as 1 and fails. The count also rises
        // where the depth test fails, because depthFailOp increments too.
        s.compareMask = 0x7F;
        s.writeMask = 0x7F;
        s.passOp = VK_STENCIL_OP_INCREMENT_AND_CLAMP;
        s.depthFailOp = VK_STENCIL_OP_INCREMENT_AND_CLAMP;
        s.failOp = VK_STENCIL_OP_KEEP;
      } else {
        // Other draws copy bit 7 of the dynamic stencil reference to where the depth test passes
        // and leave the low seven bits, the fill-mask count, alone.
        s.compareOp = VK_COMPARE_OP_ALWAYS;
        s.compareMask = 0x80;
        s.writeMask = 0x80;
        s.passOp = VK_STENCIL_OP_REPLACE;
        s.depthFailOp = VK_STENCIL_OP_KEEP;
        s.failOp = VK_STENCIL_OP_KEEP;
      }
      ds.front = s;
      ds.back = s;
    }
  }
  std::array<VkDynamicState, 3> dynamic_states = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                                  VK_DYNAMIC_STATE_STENCIL_REFERENCE};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = depth_mode != 0 && stencil ? 3 : 2;
  dynamic.pDynamicStates = dynamic_states.data();

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = 2;
  info.pStages = stages;
  info.pVertexInputState = &input;
  info.pInputAssemblyState = &fixed.assembly;
  info.pViewportState = &fixed.viewport;
  info.pRasterizationState = &fixed.raster;
  info.pMultisampleState = &fixed.multisample;
  // With a depth attachment but mode 0 the zeroed state is passed, so the pipeline fits a
  // rendering that has depth without testing or writing it.
  info.pDepthStencilState = depth != VK_FORMAT_UNDEFINED ? &ds : nullptr;
  info.pColorBlendState = &colour_blend;
  info.pDynamicState = &dynamic;
  info.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult r = fn().vkCreateGraphicsPipelines(m_context->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (r != VK_SUCCESS) {
    logf(log::error, "vk: Model 3 pipeline creation failed: %s", result_name(r));
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

bool Model3Pass::create_pipelines() {
  VkDevice device = m_context->device();
  VkShaderModule fullscreen = VK_NULL_HANDLE, fog = VK_NULL_HANDLE, base = VK_NULL_HANDLE,
                 translucency = VK_NULL_HANDLE, tile = VK_NULL_HANDLE;
  bool ok = create_shader_module(device, "fullscreen.vert", &fullscreen) &&
            create_shader_module(device, "r3d_fog.frag", &fog) && create_shader_module(device, "r3d_base.frag", &base) &&
            create_shader_module(device, "r3d_translucency.frag", &translucency) &&
            create_shader_module(device, "r3d_layer.frag", &tile) &&
            create_shader_module(device, "r3d.vert", &m_real3d_vert) &&
            create_shader_module(device, depth_format == VK_FORMAT_D24_UNORM_S8_UINT ? "r3d.frag.encode" : "r3d.frag",
                                 &m_real3d_frag);
  // The encode variant goes with D24S8 only; the float depth format beside it needs the plain
  // shader, hence a second module.
  if (ok && m_flat_depth_format != VK_FORMAT_UNDEFINED) {
    ok = create_shader_module(device, "r3d.frag", &m_real3d_frag_flat);
  }
  constexpr VkFormat kRgba = VK_FORMAT_R8G8B8A8_UNORM;
  constexpr VkFormat kLos = VK_FORMAT_R32G32_UINT;
  if (ok) {
    m_fog = create_pipeline(fullscreen, fog, m_fog_pipeline_layout, {kRgba, kRgba, kRgba}, VK_FORMAT_UNDEFINED,
                            false, false, 0, false, nullptr);
    // These are the colour and depth formats of a layer 0 pipeline from real3d_pipeline, so the
    // fog can be drawn within the same rendering. The flat version pairs with depth variant 1.
    m_fog_layer = create_pipeline(fullscreen, fog, m_fog_pipeline_layout, {kRgba, kRgba, kRgba, kLos}, depth_format,
                                  false, false, 0, false, nullptr);
    if (m_flat_depth_format != VK_FORMAT_UNDEFINED) {
      m_fog_layer_flat = create_pipeline(fullscreen, fog, m_fog_pipeline_layout, {kRgba, kRgba, kRgba, kLos},
                                         m_flat_depth_format, false, false, 0, false, nullptr);
    }
    m_base = create_pipeline(fullscreen, base, m_base_pipeline_layout, {kRgba}, VK_FORMAT_UNDEFINED, false, true, 0,
                             false, nullptr);
    m_translucency = create_pipeline(fullscreen, translucency, m_translucency_pipeline_layout, {kRgba},
                                     VK_FORMAT_UNDEFINED, false, true, 0, false, nullptr);
    m_tile = create_pipeline(fullscreen, tile, m_tile_pipeline_layout, {kRgba}, VK_FORMAT_UNDEFINED, false, true, 0,
                             false, nullptr);
  }
  // A pipeline no longer needs its shader modules once it is created, so these go on success and
  // failure alike. The r3d modules stay, because real3d_pipeline builds from them on demand.
  for (VkShaderModule m : {fullscreen, fog, base, translucency, tile}) {
    if (m) fn().vkDestroyShaderModule(device, m, nullptr);
  }
  if (!ok || !m_fog || !m_fog_layer || (m_flat_depth_format != VK_FORMAT_UNDEFINED && !m_fog_layer_flat) ||
      !m_base || !m_translucency || !m_tile) {
    return false;
  }
  m_pipelines.assign(kPipelineCount, VK_NULL_HANDLE);
  // Builds one of the on-demand pipelines right away, so a driver that rejects it fails init and
  // not the first draw. Variant 17 sets constants 0 and 4.
  return real3d_pipeline(0, false, 17, 0) != VK_NULL_HANDLE;
}

// Looks a pipeline up and builds it at first use. The index packs the choices that tell pipelines
// apart: anisotropy on, depth variant 1, layer 2, stencil counting and variant 5 give ((2 + 1) * 3
// + 2) * 256 + 128 + 5 = 2949. A failed build leaves the entry null, so the next call tries again.
VkPipeline Model3Pass::real3d_pipeline(u32 layer, bool stencil_count, u32 variant, u32 depth_variant) {
  // The size test also turns away calls before init and after destroy, when the vector is empty.
  if (m_pipelines.size() != kPipelineCount || layer > 2 || depth_variant > 1) return VK_NULL_HANDLE;
  if (depth_variant == 1 && m_flat_depth_format == VK_FORMAT_UNDEFINED) return VK_NULL_HANDLE;
  const bool aniso = anisotropic_taps > 1;
  // An eighth bit would run into the stencil_count half of the index.
  variant &= 0x7F;
  const size_t index = ((size_t(aniso) * 2 + depth_variant) * 3 + layer) * 256 + (stencil_count ? 128 : 0) + variant;
  if (m_pipelines[index]) return m_pipelines[index];
  std::array<VkBool32, 8> constants{};
  std::array<VkSpecializationMapEntry, 8> entries{};
  // Constants 0 to 6 are the bits of variant and constant 7 is anisotropy, each a four-byte
  // VkBool32 at offset k * 4. Variant 5 sets constants 0 and 2.
  for (u32 k = 0; k < 8; ++k) {
    constants[k] = k < 7 ? VkBool32((variant >> k) & 1) : VkBool32(aniso);
    entries[k] = {k, k * 4, 4};
  }
  VkSpecializationInfo specialisation{8, entries.data(), sizeof(constants), constants.data()};
  // The program writes all four outputs. With independent blend state a
  // translucent pass keeps every target attached and writes only its own
  // layer; without it only that layer is attached.
  constexpr VkFormat kRgba = VK_FORMAT_R8G8B8A8_UNORM;
  constexpr VkFormat kNone = VK_FORMAT_UNDEFINED;
  const bool all = layer == 0 || m_context->independent_blend();
  const VkFormat depth = depth_variant == 0 ? depth_format : m_flat_depth_format;
  m_pipelines[index] = create_pipeline(
      m_real3d_vert, depth_variant == 0 ? m_real3d_frag : m_real3d_frag_flat, m_real3d_pipeline_layout,
      {all || layer == 0 ? kRgba : kNone, all || layer == 1 ? kRgba : kNone, all || layer == 2 ? kRgba : kNone,
       all ? VK_FORMAT_R32G32_UINT : kNone},
      depth, true, false, layer == 0 ? 1 : 2, stencil_count, &specialisation, layer == 0 ? 0xF : 1u << layer);
  return m_pipelines[index];
}

// The GPU must have finished with the atlas; update_atlas and destroy wait for that first.
// Clearing m_atlas_made makes the next update_atlas start over, and clearing m_atlas_written makes
// it put the new view into the slots' sets.
void Model3Pass::free_atlas() {
  free_image(m_atlas);
  if (m_atlas_staging.buffer) destroy_host_buffer(m_context->allocator(), m_atlas_staging);
  m_atlas_staging = {};
  m_atlas_staging_frames = 0;
  m_atlas_levels = 0;
  m_atlas_layers = 0;
  m_atlas_identity = nullptr;
  m_atlas_pack_generation = 0;
  m_atlas_made = false;
  m_atlas_present = false;
  m_atlas_written = false;
}

// Brings the atlas in line with custom_textures, recording an upload into cmd when one is needed.
// If the pack's address and generation are those of the last build, the image stays as it is. A
// difference frees it and makes a new one, or a 1 by 1 placeholder when no pack is usable.
void Model3Pass::update_atlas(VkCommandBuffer cmd) {
  // The GPU reads the staging buffer only after cmd is submitted, so the buffer outlives the
  // upload call. The counter starts at 4 and the buffer goes on the fourth later call; with one
  // call per frame that is beyond the three frames in flight.
  if (m_atlas_staging.buffer && m_atlas_staging_frames > 0 && --m_atlas_staging_frames == 0) {
    destroy_host_buffer(m_context->allocator(), m_atlas_staging);
    m_atlas_staging = {};
  }
  CustomTextures* pack = custom_textures;
  const bool usable = pack && !pack->layers.empty();
  const void* identity = usable ? static_cast<const void*>(pack) : nullptr;
  const u64 generation = usable ? pack->generation : 0;
  if (!m_atlas_made || identity != m_atlas_identity || generation != m_atlas_pack_generation) {
    // Frames still in flight may sample the old atlas, so it must not be freed before they finish.
    m_context->wait_idle();
    free_atlas();
    bool pixels = usable;
    if (usable) {
      for (const AtlasLayer& layer : pack->layers) pixels = pixels && !layer.empty();
    }
    if (pixels) {
      const u32 layers = u32(pack->layers.size());
      // At least two layers are made, so that create_image gives an array view even for a pack of
      // one. The staging buffer holds only the pack's own layers.
      const bool made = create_image(m_atlas, VK_FORMAT_R8G8B8A8_UNORM, kAtlasSize, kAtlasSize, kAtlasLevels,
                                     std::max(2u, layers),
                                     VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT,
                                     VK_IMAGE_ASPECT_COLOR_BIT) &&
                        VRN_VK_OK(create_host_buffer(m_context->allocator(), kAtlasLayerBytes * layers,
                                                     VK_BUFFER_USAGE_TRANSFER_SRC_BIT, m_atlas_staging));
      if (made) {
        for (u32 l = 0; l < layers; ++l) {
          std::memcpy(m_atlas_staging.mapped + kAtlasLayerBytes * l, pack->layers[l].data(), size_t(kAtlasLayerBytes));
        }
        pack->release_pixels();
        m_atlas_staging_frames = 4;
        m_atlas_levels = kAtlasLevels;
        m_atlas_layers = std::max(2u, layers);
        record_mipmapped_upload(cmd, m_atlas.image, m_atlas_staging.buffer, kAtlasSize, layers, m_atlas_layers,
                                kAtlasLevels);
        m_atlas_present = true;
      } else {
        logf(log::error, "vk: could not allocate the Model 3 custom texture atlas; drawing without it");
        free_atlas();
      }
    }
    // Reached without usable pixels and after a failed allocation. Binding 2 needs a valid image
    // either way, and m_atlas_present stays false to mark the placeholder. If even this image
    // fails, m_atlas_made stays false and the next call tries again.
    if (!m_atlas_present) {
      if (!create_image(m_atlas, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, 2, VK_IMAGE_USAGE_SAMPLED_BIT,
                        VK_IMAGE_ASPECT_COLOR_BIT)) {
        free_atlas();
        return;
      }
      m_atlas_levels = 1;
      m_atlas_layers = 2;
      // Nothing is uploaded to the placeholder, but an image has to leave the undefined layout
      // before a shader may sample it.
      image_barrier(cmd, m_atlas.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_NONE, 0,
                    VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    }
    // Also set after a failed upload, so the same pack is not tried again on each call, only when
    // its address or generation changes.
    m_atlas_made = true;
    m_atlas_identity = identity;
    m_atlas_pack_generation = generation;
  }
  // Updating a set invalidates command buffers already recorded with it, and texture_generation
  // counts these updates. No pending frame uses the sets at this point: either the atlas was just
  // rebuilt after wait_idle, or init has made the sets since the last call.
  if (!m_atlas_written) {
    ++texture_generation;
    for (Slot& s : slots) write_image_set(m_context->device(), s.real3d_set, 2, m_atlas_sampler, m_atlas.view);
    m_atlas_written = true;
  }
}

// Waits for the GPU, then frees what exists. Handles are tested before release and cleared after
// it, so this works after a partly failed init and when repeated. With keep_atlas the context
// pointer stays as well, because free_atlas needs it later.
void Model3Pass::destroy(bool keep_atlas) {
  if (!m_context) return;
  m_context->wait_idle();
  VkDevice device = m_context->device();
  Functions& f = fn();
  if (!keep_atlas) free_atlas();
  for (VkPipeline& p : m_pipelines) {
    if (p) f.vkDestroyPipeline(device, p, nullptr);
  }
  m_pipelines.clear();
  for (VkPipeline* p : {&m_fog, &m_fog_layer, &m_fog_layer_flat, &m_base, &m_translucency, &m_tile}) {
    if (*p) f.vkDestroyPipeline(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  for (VkShaderModule* m : {&m_real3d_vert, &m_real3d_frag, &m_real3d_frag_flat}) {
    if (*m) f.vkDestroyShaderModule(device, *m, nullptr);
    *m = VK_NULL_HANDLE;
  }
  for (VkPipelineLayout* l : {&m_real3d_pipeline_layout, &m_fog_pipeline_layout, &m_base_pipeline_layout,
                              &m_translucency_pipeline_layout, &m_tile_pipeline_layout}) {
    if (*l) f.vkDestroyPipelineLayout(device, *l, nullptr);
    *l = VK_NULL_HANDLE;
  }
  for (VkDescriptorSetLayout* l : {&m_real3d_layout, &m_fog_layout, &m_texture_layout, &m_translucency_layout}) {
    if (*l) f.vkDestroyDescriptorSetLayout(device, *l, nullptr);
    *l = VK_NULL_HANDLE;
  }
  // Destroying the pool frees its sets, so the set handles are only cleared.
  if (m_pool) f.vkDestroyDescriptorPool(device, m_pool, nullptr);
  m_pool = VK_NULL_HANDLE;
  m_base_set = m_translucency_set = VK_NULL_HANDLE;
  m_tile_sets = {};
  for (VkSampler* s : {&m_nearest, &m_linear, &m_atlas_sampler}) {
    if (*s) f.vkDestroySampler(device, *s, nullptr);
    *s = VK_NULL_HANDLE;
  }
  for (Slot& s : slots) {
    free_buffer(s.frame_vertices);
    free_buffer(s.uniforms);
    free_buffer(s.readback);
    s = {};
  }
  // The slots' command buffers are freed with their pool; the loop above has already dropped their
  // handles.
  if (m_slot_pool) f.vkDestroyCommandPool(device, m_slot_pool, nullptr);
  m_slot_pool = VK_NULL_HANDLE;
  free_buffer(m_vertices);
  for (HostBuffer& b : m_staging) {
    if (b.buffer) destroy_host_buffer(m_context->allocator(), b);
  }
  m_staging = {};
  free_image(m_bank);
  for (Image* img : {&m_layers[0], &m_layers[1], &m_colour[0], &m_colour[1], &m_colour[2], &m_los, &m_depth[0],
                     &m_depth[1], &m_flat_depth[0], &m_flat_depth[1]}) {
    free_image(*img);
  }
  m_deferred_copies.clear();
  built = false;
  if (!keep_atlas) m_context = nullptr;
}

}  // namespace vrn::render::vk
