/*
 * Draws a frame's 3D polygons with Vulkan, keeping the buffers, images and descriptor sets that
 * change between frames once per frame slot. After setup, a frame goes through prepare (decoded
 * texels and tone table), sync_atlas (custom textures), upload_geometry (vertices and batches),
 * prepare_stencil and record_draw. upload_geometry reads the atlas state left by sync_atlas, and
 * record_draw replays the batches left by upload_geometry. The methods before record_draw that
 * record copies, dispatches or layout changes must run outside dynamic rendering, while
 * record_draw must run inside it.
 */
#include "render/vk/poly3d_pass.h"

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "render/custom_textures.h"
#include "render/vk/check.h"
#include "render/vk/functions.h"

namespace vrn::render::vk {
namespace {

// Sizes of the buffers in each frame slot, fixed at the geometry limits. upload_geometry and
// record_draw clamp to the same limits, so a change here has to be made there too.
constexpr VkDeviceSize kVertexBytes = VkDeviceSize(kMaxGeometryVertices) * sizeof(PolyVertex);
constexpr VkDeviceSize kParamBytes = VkDeviceSize(kMaxGeometryPolygons) * sizeof(PolyParams);
constexpr VkDeviceSize kGeomBytes = VkDeviceSize(kMaxGeometryPolygons) * sizeof(PolyGeom);
// Both texture banks in one buffer: bank 1 starts kSheetWords * 4 bytes in, the offset prepare
// computes.
constexpr VkDeviceSize kSheetBytes = VkDeviceSize(2) * kSheetWords * 4;
constexpr VkDeviceSize kLumaBytes = 32 * 1024;
// Must equal the tone image made in create_targets: 256 x 32 texels of 4 bytes are 32768.
constexpr VkDeviceSize kToneBytes = 32 * 1024;
constexpr u32 kAtlasSize = CustomTextures::kLayerSize;
// Vulkan allows floor(log2(size)) + 1 levels at most, so 13 needs a layer edge of 4096 texels or
// more; 4096 >> 12 is 1, the end of the chain.
constexpr u32 kAtlasLevels = 13;
// The stencil image is made once for the widest picture, with the extra columns on both sides, so
// m_raster_width has to stay within this.
constexpr u32 kMaxStencilWidth = kNativeWidth + 2 * kWidescreenColumns;

// Push constants read by the vertex and fragment stages, so the field order must match the
// shaders. The two floats, the scale and the quality take 8 + 4 + 4 = 16 bytes without padding,
// which the assertion below pins.
struct Push {
  float inv_raster[2];
  u32 render_scale;
  u32 texture_quality;
};
static_assert(sizeof(Push) == 16);

}  // namespace

// m_context is stored before anything can fail, because teardown returns at once without it and so
// could not release a partly built pass.
bool Poly3dPass::setup(Context& context, u32 scale) {
  m_context = &context;
  m_scale = scale;
  m_stencil_format = context.fill_mask_format();
  if (m_stencil_format == VK_FORMAT_UNDEFINED) {
    logf(log::error, "3d: no stencil format, so the fill mask cannot be built");
    return false;
  }
  Functions& f = fn();
  const VkSamplerCreateInfo sampler = sampler_info(VK_FILTER_NEAREST);
  // Both of these are nearest: the decoded image has an integer format, which cannot be filtered
  // linearly, and the tone image is a lookup table whose neighbouring entries must not mix.
  VRN_VK_TRY(f.vkCreateSampler(context.device(), &sampler, nullptr, &m_sampler));
  VRN_VK_TRY(f.vkCreateSampler(context.device(), &sampler, nullptr, &m_decoded_sampler));
  VkSamplerCreateInfo atlas = sampler_info(VK_FILTER_LINEAR);
  atlas.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  // Far above any real level, so the level count of the bound view is the only limit. The same
  // sampler then fits both the one-level placeholder and the full atlas.
  atlas.maxLod = 1000.0f;
  VRN_VK_TRY(f.vkCreateSampler(context.device(), &atlas, nullptr, &m_atlas_sampler));
  m_geometry.vertices.reserve(16384);
  m_geometry.params.reserve(4096);
  m_geometry.geoms.reserve(4096);
  std::fill(m_colour_table.begin(), m_colour_table.end(), 0u);
  // Key 0 means no pack. With m_atlas_ready false, the first sync_atlas still does its work
  // although the key matches, and so gives the placeholder its layout.
  m_atlas_key = 0;
  m_atlas_content = false;
  m_atlas_ready = false;
  // The order matters: the descriptor sets are written with the views of the targets and the
  // atlas, and the pipelines need the set layouts. The 1x1 atlas gives binding 4 a valid view
  // while there is no pack.
  return create_targets() && create_atlas(1, 1, 1) && create_descriptors() && create_pipelines();
}

// Builds every frame slot in full, so that the CPU can fill one slot while the GPU still reads
// another. The images start in an undefined layout; prepare and prepare_stencil move them on
// before use.
bool Poly3dPass::create_targets() {
  VkDevice device = m_context->device();
  Allocator& allocator = m_context->allocator();
  for (Target& t : m_targets) {
    const std::pair<HostBuffer*, std::pair<VkDeviceSize, VkBufferUsageFlags>> buffers[] = {
        {&t.vertices, {kVertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT}},
        {&t.params, {kParamBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT}},
        {&t.geoms, {kGeomBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT}},
        {&t.sheets, {kSheetBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT}},
        {&t.luma, {kLumaBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT}},
        {&t.tone_staging, {kToneBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT}}};
    for (const auto& [buffer, desc] : buffers) {
      const VkResult r = create_host_buffer(allocator, desc.first, desc.second, *buffer);
      if (r == VK_ERROR_MEMORY_MAP_FAILED) {
        logf(log::error, "3d: a host buffer was not mapped");
        return false;
      }
      VRN_VK_TRY(r);
    }
    VRN_VK_TRY(create_image_2d(allocator, VK_FORMAT_R8G8B8A8_UNORM, 256, 32, 1, 1,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, &t.tone,
                               &t.tone_allocation));
    VRN_VK_TRY(create_view(device, t.tone, VK_FORMAT_R8G8B8A8_UNORM, &t.tone_view));
    // Sized by m_scale on both axes, so another scale needs the targets built again.
    VRN_VK_TRY(create_image_2d(allocator, m_stencil_format, m_scale * kMaxStencilWidth, m_scale * kNativeHeight, 1, 1,
                               VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, &t.stencil, &t.stencil_allocation));
    // A format that also holds depth gets a view of both aspects, so one view can serve as depth
    // and stencil attachment. create_pipelines makes the same choice for depth_format.
    const VkImageAspectFlags aspect = m_context->fill_mask_has_depth()
                                          ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                          : VK_IMAGE_ASPECT_STENCIL_BIT;
    VRN_VK_TRY(create_view(device, t.stencil, m_stencil_format, &t.stencil_view, aspect));
    // One layer for each texture bank, written by the decode shader as a storage image and then
    // sampled by the polygon shader.
    VRN_VK_TRY(create_image_2d(allocator, VK_FORMAT_R8G8B8A8_UINT, 512, 1024, 1, 2,
                               VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, &t.decoded,
                               &t.decoded_allocation));
    // Built by hand because create_view covers a single layer, while both layers are needed here.
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = t.decoded;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    view.format = VK_FORMAT_R8G8B8A8_UINT;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2};
    VRN_VK_TRY(fn().vkCreateImageView(device, &view, nullptr, &t.decoded_view));
    // All ones marks a slot as never filled, so its first prepare uploads. The tone data has its
    // own flag as well, so it is uploaded first time whatever the counter holds.
    t.texture_generation = ~u64(0);
    t.pens_generation = ~u64(0);
    t.tone_valid = false;
  }
  return true;
}

// Makes the image and its view but neither fills it nor sets its layout; sync_atlas does that. It
// overwrites the handles, so an older atlas must have gone through destroy_atlas first. The levels
// are blitted from one another, which is why the image is both transfer source and destination.
bool Poly3dPass::create_atlas(u32 size, u32 layers, u32 levels) {
  VkDevice device = m_context->device();
  VRN_VK_TRY(create_image_2d(m_context->allocator(), VK_FORMAT_R8G8B8A8_UNORM, size, size, levels, layers,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                 VK_IMAGE_USAGE_SAMPLED_BIT,
                             &m_atlas, &m_atlas_alloc));
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = m_atlas;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  view.format = VK_FORMAT_R8G8B8A8_UNORM;
  // An array view even for a single layer, so the placeholder and the real atlas suit the same
  // shader binding.
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, layers};
  VRN_VK_TRY(fn().vkCreateImageView(device, &view, nullptr, &m_atlas_view));
  m_atlas_size = size;
  m_atlas_layers = layers;
  m_atlas_levels = levels;
  return true;
}

// Also drops the staging buffer, so no submitted frame may still use either. The null m_atlas it
// leaves makes sync_atlas build a new one; the key and the flags are left to the caller.
void Poly3dPass::destroy_atlas() {
  if (m_atlas_view) fn().vkDestroyImageView(m_context->device(), m_atlas_view, nullptr);
  m_atlas_view = VK_NULL_HANDLE;
  m_context->allocator().destroy_image(m_atlas, m_atlas_alloc);
  m_atlas = VK_NULL_HANDLE;
  destroy_host_buffer(m_context->allocator(), m_atlas_staging);
}

// Rewrites binding 4 in the sets of all slots, not just the current one. A set must not be updated
// while a submitted frame uses it, so sync_atlas waits for the device first, and it must run
// before record_draw binds the set.
void Poly3dPass::point_sets_at_atlas() {
  for (Target& t : m_targets) {
    if (t.polygon_set) write_image_set(m_context->device(), t.polygon_set, 4, m_atlas_sampler, m_atlas_view);
  }
}

bool Poly3dPass::create_descriptors() {
  VkDevice device = m_context->device();
  constexpr VkDescriptorType kImage = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  // The place in the list is the binding number: 0 decoded texels, 1 luma, 2 tone, 3 params, 4
  // atlas, 5 geoms. The writes below and the shaders have to agree with it.
  VRN_VK_TRY(create_set_layout(device, {kImage, kStorage, kImage, kStorage, kImage, kStorage},
                               VK_SHADER_STAGE_FRAGMENT_BIT, &m_polygon_set_layout));
  VRN_VK_TRY(create_set_layout(device, {kStorage, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}, VK_SHADER_STAGE_COMPUTE_BIT,
                               &m_decode_set_layout));
  // Counted for three slots of two sets each: storage buffers (3 + 1) * 3 = 12, sampled images 3 *
  // 3 = 9, storage images 1 * 3 = 3, sets 2 * 3 = 6. More slots or bindings need larger numbers
  // here.
  VRN_VK_TRY(create_pool(device, {{kStorage, 12}, {kImage, 9}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 3}}, 6, &m_pool));
  for (Target& t : m_targets) {
    VRN_VK_TRY(allocate_set(device, m_pool, m_polygon_set_layout, &t.polygon_set));
    VRN_VK_TRY(allocate_set(device, m_pool, m_decode_set_layout, &t.decode_set));
    write_image_set(device, t.polygon_set, 0, m_decoded_sampler, t.decoded_view);
    write_buffer_set(device, t.polygon_set, 1, t.luma.buffer);
    write_image_set(device, t.polygon_set, 2, m_sampler, t.tone_view);
    write_buffer_set(device, t.polygon_set, 3, t.params.buffer);
    write_image_set(device, t.polygon_set, 4, m_atlas_sampler, m_atlas_view);
    write_buffer_set(device, t.polygon_set, 5, t.geoms.buffer);
    write_buffer_set(device, t.decode_set, 0, t.sheets.buffer);
    // The same image as binding 0 of the polygon set, but in the general layout that storage
    // writes need. prepare moves it between the two layouts around the dispatch.
    write_image_set(device, t.decode_set, 1, VK_NULL_HANDLE, t.decoded_view, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                    VK_IMAGE_LAYOUT_GENERAL);
  }
  return true;
}

bool Poly3dPass::create_pipelines() {
  VkDevice device = m_context->device();
  Functions& f = fn();
  // The stages and the size here must match the vkCmdPushConstants call in record_draw.
  VRN_VK_TRY(create_pipeline_layout(device, m_polygon_set_layout,
                                    VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(Push),
                                    &m_polygon_layout));
  VRN_VK_TRY(create_pipeline_layout(device, m_decode_set_layout, 0, 0, &m_decode_layout));
  if (!create_compute_pipeline(device, "texel_decode.comp", m_decode_layout, "3d", &m_decode)) return false;

  VkShaderModule vertex = VK_NULL_HANDLE;
  VkShaderModule fragment = VK_NULL_HANDLE;
  VkShaderModule early = VK_NULL_HANDLE;
  // The chain stops at the first failure and leaves later modules null, which the clean-up loop at
  // the end relies on.
  bool ok = create_shader_module(device, "polygon.vert", &vertex) &&
            create_shader_module(device, "polygon.frag", &fragment) &&
            create_shader_module(device, "polygon.frag.early", &early);
  const VkVertexInputBindingDescription binding{0, sizeof(PolyVertex), VK_VERTEX_INPUT_RATE_VERTEX};
  // The byte offsets are written out by hand, so PolyVertex must keep two floats at 0, two at 8,
  // one at 16 and an unsigned integer at 20.
  const VkVertexInputAttributeDescription attributes[4] = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0},
                                                           {1, 0, VK_FORMAT_R32G32_SFLOAT, 8},
                                                           {2, 0, VK_FORMAT_R32_SFLOAT, 16},
                                                           {3, 0, VK_FORMAT_R32_UINT, 20}};
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  input.vertexBindingDescriptionCount = 1;
  input.pVertexBindingDescriptions = &binding;
  input.vertexAttributeDescriptionCount = 4;
  input.pVertexAttributeDescriptions = attributes;
  // The fill mask: a pixel passes while it is 0, and the first polygon that
  // draws it counts it up, so it belongs to that polygon.
  VkStencilOpState stencil{};
  // Traced for one pixel: the mask is 0, equals the reference, and becomes 1. A later polygon then
  // compares 0 with 1, fails and leaves the mask alone. Draw order therefore decides which polygon
  // owns a pixel, not depth.
  stencil.failOp = VK_STENCIL_OP_KEEP;
  stencil.passOp = VK_STENCIL_OP_INCREMENT_AND_CLAMP;
  stencil.depthFailOp = VK_STENCIL_OP_KEEP;
  stencil.compareOp = VK_COMPARE_OP_EQUAL;
  stencil.compareMask = 0xFF;
  stencil.writeMask = 0xFF;
  stencil.reference = 0;
  // The depth fields stay zero because record_draw sets the depth switches, the compare operation
  // and the stencil switch as dynamic state. Only the stencil operations, masks and reference are
  // fixed here.
  VkPipelineDepthStencilStateCreateInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depth.stencilTestEnable = VK_TRUE;
  depth.front = stencil;
  depth.back = stencil;
  GraphicsPipelineDesc desc;
  desc.layout = m_polygon_layout;
  desc.vertex = vertex;
  desc.vertex_input = &input;
  // Premultiplied blending gives source + destination * (1 - alpha), so a pixel with alpha 1
  // simply replaces what is there.
  desc.blend = true;
  desc.color_format = VK_FORMAT_R8G8B8A8_UNORM;
  // Dynamic rendering requires these formats to match the attachments the draw is recorded with.
  desc.stencil_format = m_stencil_format;
  if (m_context->fill_mask_has_depth()) desc.depth_format = m_stencil_format;
  desc.depth_stencil = &depth;
  desc.dynamic_depth_stencil = true;
  for (int e = 0; ok && e < 2; ++e) {
    desc.fragment = e ? early : fragment;
    ok = VRN_VK_OK(create_graphics_pipeline(device, desc, e ? &m_pipeline_early : &m_pipeline));
  }
  // A pipeline does not need its modules once it is created, so they go on success and on failure
  // alike.
  for (VkShaderModule m : {vertex, fragment, early}) {
    if (m) f.vkDestroyShaderModule(device, m, nullptr);
  }
  return ok;
}

// Does not wait for the GPU, so the caller must have made sure that no submitted frame still uses
// these objects. Clearing m_context at the end turns a second call into a no-op.
void Poly3dPass::teardown() {
  if (!m_context) return;
  VkDevice device = m_context->device();
  Allocator& allocator = m_context->allocator();
  Functions& f = fn();
  for (Target& t : m_targets) {
    for (HostBuffer* b : {&t.vertices, &t.params, &t.geoms, &t.sheets, &t.luma, &t.tone_staging}) {
      destroy_host_buffer(allocator, *b);
    }
    for (VkImageView v : {t.tone_view, t.stencil_view, t.decoded_view}) {
      if (v) f.vkDestroyImageView(device, v, nullptr);
    }
    allocator.destroy_image(t.tone, t.tone_allocation);
    allocator.destroy_image(t.stencil, t.stencil_allocation);
    allocator.destroy_image(t.decoded, t.decoded_allocation);
    // Also forgets the slot's descriptor sets, which are never freed one by one: destroying the
    // pool below frees them.
    t = {};
  }
  destroy_atlas();
  for (VkPipeline* p : {&m_pipeline, &m_pipeline_early, &m_decode}) {
    if (*p) f.vkDestroyPipeline(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  for (VkPipelineLayout* p : {&m_polygon_layout, &m_decode_layout}) {
    if (*p) f.vkDestroyPipelineLayout(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  if (m_pool) f.vkDestroyDescriptorPool(device, m_pool, nullptr);
  m_pool = VK_NULL_HANDLE;
  for (VkDescriptorSetLayout* p : {&m_polygon_set_layout, &m_decode_set_layout}) {
    if (*p) f.vkDestroyDescriptorSetLayout(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  for (VkSampler* s : {&m_sampler, &m_decoded_sampler, &m_atlas_sampler}) {
    if (*s) f.vkDestroySampler(device, *s, nullptr);
    *s = VK_NULL_HANDLE;
  }
  m_atlas_ready = false;
  m_atlas_content = false;
  m_context = nullptr;
}

// Refreshes the current slot's copies of texture, luma and colour data. Each slot remembers the
// generations it holds, so one change is uploaded again for every slot as its turn comes, and
// unchanged slots cost nothing.
void Poly3dPass::prepare(const hw::Model2MachineBase& machine, const hw::Model2Video& video) {
  Target& t = m_targets[m_context->frame_index()];
  VkCommandBuffer cmd = m_context->command_buffer();
  Functions& f = fn();
  if (machine.texture_generation() != t.texture_generation) {
    for (i32 bank = 0; bank < 2; ++bank) {
      const std::span<const u32> words = machine.texture_ram(bank);
      const size_t n = std::min<size_t>(words.size(), kSheetWords);
      u8* dst = t.sheets.mapped + size_t(bank) * kSheetWords * 4;
      // A board without texture RAM (Model 1) has no sheet words at all.
      if (n > 0) std::memcpy(dst, words.data(), n * 4);
      // Clears the rest of the bank, so the decode never reads words left from an earlier upload.
      if (n < kSheetWords) std::memset(dst + n * 4, 0, (kSheetWords - n) * 4);
      m_uploaded_bytes += n * 4;
    }
    t.texture_generation = machine.texture_generation();
    // Timestamps 0 and 1 are written only in frames that decode.
    m_context->timestamp(0);
    // Starting from the undefined layout discards the old texels, which is fine as the dispatch
    // rewrites them. The barrier still waits for earlier fragment shaders that may be sampling the
    // image.
    image_barrier(cmd, t.decoded, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL,
                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, 0, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                  VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_decode);
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_decode_layout, 0, 1, &t.decode_set, 0, nullptr);
    // 32 x 64 groups span the 512 x 1024 image at 16 x 16 texels a group (32 * 16 = 512, 64 * 16 =
    // 1024), with one group in depth for each bank. The image size, these counts and the shader's
    // group size must change together.
    f.vkCmdDispatch(cmd, 32, 64, 2);
    m_context->timestamp(1);
    // Makes the decoded texels visible to the polygon shader and puts the image in the layout its
    // descriptor names.
    image_barrier(cmd, t.decoded, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                  VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    ++m_decodes;
  }
  // Luma and tone are both keyed to the pens generation, so a change to luma RAM alone reaches the
  // GPU only when that counter moves.
  if (machine.pens_generation() == t.pens_generation && t.tone_valid) return;
  t.pens_generation = machine.pens_generation();
  const std::span<const u8> luma = machine.luma_ram();
  const size_t n = std::min<size_t>(luma.size(), kLumaBytes);
  if (n > 0) std::memcpy(t.luma.mapped, luma.data(), n);
  if (n < kLumaBytes) std::memset(t.luma.mapped + n, 0, size_t(kLumaBytes - n));
  video.build_color_lut(m_colour_table);
  // The table must hold at least 8192 entries of 4 bytes to cover kToneBytes.
  std::memcpy(t.tone_staging.mapped, m_colour_table.data(), kToneBytes);
  m_uploaded_bytes += n + kToneBytes;
  image_barrier(cmd, t.tone, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, 0,
                VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  // The row length and image height stay 0, which Vulkan reads as tightly packed rows.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {256, 32, 1};
  f.vkCmdCopyBufferToImage(cmd, t.tone_staging.buffer, t.tone, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  image_barrier(cmd, t.tone, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
  t.tone_valid = true;
}

// Brings the atlas in line with m_pack. An unchanged key returns early; a new one rebuilds the
// image and its descriptors, then records the upload. It must be called once per frame, because
// the staging buffer's lifetime is counted in calls.
void Poly3dPass::sync_atlas() {
  // The staging of the last upload goes once that frame has surely finished:
  // its slot's fence is waited for before the slot is recorded again.
  if (m_atlas_staging.buffer && m_atlas_staging_frames > 0 && --m_atlas_staging_frames == 0) {
    destroy_host_buffer(m_context->allocator(), m_atlas_staging);
  }
  // A pack without entries or layers counts as none. Since 0 stands for that case, a pack must
  // carry a non-zero generation to be loaded.
  const bool present = m_pack && !m_pack->entries.empty() && !m_pack->layers.empty();
  const u64 key = present ? m_pack->generation : 0;
  if (m_atlas_ready && key == m_atlas_key) return;
  VkCommandBuffer cmd = m_context->command_buffer();
  Functions& f = fn();
  if (key != m_atlas_key || !m_atlas) {
    // Frames of other slots may still sample the old atlas through sets that are about to be
    // rewritten, so the device has to be idle first.
    m_context->wait_idle();
    destroy_atlas();
    bool content = false;
    if (present) {
      bool pixels = true;
      // One empty layer rejects the whole pack, because the copy below reads a full layer from
      // each.
      for (const AtlasLayer& layer : m_pack->layers) pixels = pixels && !layer.empty();
      const u32 max_layers = m_context->properties().limits.maxImageArrayLayers;
      u32 layers = u32(m_pack->layers.size());
      if (layers > max_layers) {
        logf(log::warn, "3d: the custom texture pack has %u atlas layers; the device holds %u", layers, max_layers);
        layers = max_layers;
      }
      if (pixels && layers > 0) {
        // Widened before multiplying, as the total can pass 32 bits: with an edge of 4096 a layer
        // takes 64 MiB, and 64 layers take 4 GiB.
        const VkDeviceSize layer_bytes = VkDeviceSize(kAtlasSize) * kAtlasSize * 4;
        if (create_atlas(kAtlasSize, layers, kAtlasLevels) &&
            create_host_buffer(m_context->allocator(), layer_bytes * layers, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                               m_atlas_staging) == VK_SUCCESS) {
          for (u32 l = 0; l < layers; ++l) {
            std::memcpy(m_atlas_staging.mapped + layer_bytes * l, m_pack->layers[l].data(), size_t(layer_bytes));
          }
          // Only after every layer has been copied to staging, since the copies read the pack's
          // own pixels.
          m_pack->release_pixels();
          content = true;
        } else {
          logf(log::error, "3d: could not allocate the custom texture atlas; drawing without it");
          // The image may exist even though the staging buffer failed, so it is removed before the
          // placeholder takes its place.
          destroy_atlas();
        }
      }
    }
    // The descriptor still needs a valid image when there is nothing to show.
    if (!content && !create_atlas(1, 1, 1)) return;
    // Stored even when the pack could not be loaded, so a failing pack is not tried again, with a
    // full device wait, on every frame.
    m_atlas_key = key;
    m_atlas_content = content;
    point_sets_at_atlas();
  }
  if (m_atlas_content) {
    image_barrier(cmd, m_atlas, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, 0,
                  VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    std::vector<VkBufferImageCopy> regions(m_atlas_layers);
    for (u32 l = 0; l < m_atlas_layers; ++l) {
      regions[l] = {};
      // The same offsets at which the layers were copied into staging.
      regions[l].bufferOffset = VkDeviceSize(kAtlasSize) * kAtlasSize * 4 * l;
      regions[l].imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, l, 1};
      regions[l].imageExtent = {kAtlasSize, kAtlasSize, 1};
    }
    f.vkCmdCopyBufferToImage(cmd, m_atlas_staging.buffer, m_atlas, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             m_atlas_layers, regions.data());
    // Level i was just written by the copy or by the previous blit. It becomes a transfer source,
    // then fills level i + 1 for all layers at once. With 13 levels, i runs from 0 to 11.
    for (u32 i = 0; i + 1 < m_atlas_levels; ++i) {
      VkImageMemoryBarrier2 barrier{};
      barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
      barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
      barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
      barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.image = m_atlas;
      barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, i, 1, 0, m_atlas_layers};
      VkDependencyInfo dependency{};
      dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
      dependency.imageMemoryBarrierCount = 1;
      dependency.pImageMemoryBarriers = &barrier;
      device_functions().vkCmdPipelineBarrier2(cmd, &dependency);
      // With an edge of 4096, i = 0 halves 4096 to 2048 and i = 11 goes from 2 to 1. The lower
      // bound of 1 keeps a longer chain from reaching an empty size.
      const i32 from = i32(std::max(1u, kAtlasSize >> i));
      const i32 to = i32(std::max(1u, kAtlasSize >> (i + 1)));
      VkImageBlit blit{};
      blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, m_atlas_layers};
      blit.srcOffsets[1] = {from, from, 1};
      blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i + 1, 0, m_atlas_layers};
      blit.dstOffsets[1] = {to, to, 1};
      f.vkCmdBlitImage(cmd, m_atlas, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_atlas,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    }
    // The levels end in two different layouts: all but the last were read by a blit and are
    // transfer sources, while the last was only written. Each group needs its own barrier, here
    // levels 0 to 11 and level 12.
    VkImageMemoryBarrier2 barriers[2]{};
    for (VkImageMemoryBarrier2& b : barriers) {
      b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
      b.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      b.dstStageMask = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
      b.dstAccessMask = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT;
      b.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = m_atlas;
    }
    barriers[0].srcAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    barriers[0].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barriers[0].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, m_atlas_levels - 1, 0, m_atlas_layers};
    barriers[1].srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barriers[1].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barriers[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, m_atlas_levels - 1, 1, 0, m_atlas_layers};
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 2;
    dependency.pImageMemoryBarriers = barriers;
    device_functions().vkCmdPipelineBarrier2(cmd, &dependency);
    // With 3 slots this starts at 4. The third call after this one records the same slot again,
    // its fence already waited for, and the fourth frees the buffer.
    m_atlas_staging_frames = kFramesInFlight + 1;
  } else {
    // The placeholder only gets a valid layout; its texel stays undefined. upload_geometry passes
    // no pack to the geometry builder in this state.
    image_barrier(cmd, m_atlas, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, 0,
                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
  }
  m_atlas_ready = true;
}

// Runs after sync_atlas, since m_atlas_content decides whether the geometry may use the pack.
// blending() must give the same answer here and in record_draw, or the batches and the depth state
// would disagree.
void Poly3dPass::upload_geometry(const hw::Model2MachineBase* machine, const hw::Model2Video& video) {
  build_model2_geometry(m_geometry, machine, video, &m_warned, m_atlas_content ? m_pack : nullptr, blending());
  m_vertex_count = u32(m_geometry.vertices.size());
  if (m_vertex_count == 0) return;
  Target& t = m_targets[m_context->frame_index()];
  // Anything past the limits is dropped so that the mapped buffers are not overrun. The batches
  // keep their full counts, and record_draw cuts them to match.
  const size_t vertices = std::min<size_t>(m_geometry.vertices.size(), kMaxGeometryVertices);
  const size_t params = std::min<size_t>(m_geometry.params.size(), kMaxGeometryPolygons);
  const size_t geoms = std::min<size_t>(m_geometry.geoms.size(), kMaxGeometryPolygons);
  std::memcpy(t.vertices.mapped, m_geometry.vertices.data(), vertices * sizeof(PolyVertex));
  std::memcpy(t.params.mapped, m_geometry.params.data(), params * sizeof(PolyParams));
  std::memcpy(t.geoms.mapped, m_geometry.geoms.data(), geoms * sizeof(PolyGeom));
}

// Discards the previous mask, so rendering must begin by clearing the stencil to 0, the value the
// test compares with. A combined format has to change layout in both aspects together.
void Poly3dPass::prepare_stencil() {
  const Target& t = m_targets[m_context->frame_index()];
  const VkImageAspectFlags aspect = m_context->fill_mask_has_depth()
                                        ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                        : VK_IMAGE_ASPECT_STENCIL_BIT;
  image_barrier(m_context->command_buffer(), t.stencil, aspect, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT,
                VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
}

// Needs rendering already begun and the viewport set, as only the scissor is set here. Timestamps
// 2 and 3 are written even with nothing to draw, so the pair is complete whenever this runs.
void Poly3dPass::record_draw() {
  m_context->timestamp(2);
  if (m_vertex_count == 0) {
    m_context->timestamp(3);
    return;
  }
  Target& t = m_targets[m_context->frame_index()];
  VkCommandBuffer cmd = m_context->command_buffer();
  Functions& f = fn();
  const DeviceFunctions& d = device_functions();
  // The reciprocals are of the unscaled raster size; the scale travels separately.
  Push push{{1.0f / float(m_raster_width), 1.0f / float(kNativeHeight)}, m_scale, m_texture_quality};
  f.vkCmdPushConstants(cmd, m_polygon_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
  const VkDeviceSize zero = 0;
  f.vkCmdBindVertexBuffers(cmd, 0, 1, &t.vertices.buffer, &zero);
  f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_polygon_layout, 0, 1, &t.polygon_set, 0,
                            nullptr);
  // Vulkan writes depth only while the depth test is enabled. With blending, the test is therefore
  // on but passes always, so each pixel that wins the fill mask stores its depth for the blended
  // polygons. Without blending, the fill mask works alone.
  const bool blend = blending();
  d.vkCmdSetDepthTestEnable(cmd, blend ? VK_TRUE : VK_FALSE);
  d.vkCmdSetDepthWriteEnable(cmd, blend ? VK_TRUE : VK_FALSE);
  d.vkCmdSetDepthCompareOp(cmd, VK_COMPARE_OP_ALWAYS);
  d.vkCmdSetStencilTestEnable(cmd, VK_TRUE);
  bool switched = false;
  VkPipeline bound = VK_NULL_HANDLE;
  for (const PolyBatch& batch : m_geometry.batches) {
    if (batch.count == 0) continue;
    // Stops instead of skipping, which relies on batches being in rising order of first. It also
    // keeps the subtraction in the count below from wrapping.
    if (batch.first >= kMaxGeometryVertices) break;
    // From the first blended batch on, polygons are tested against the stored depth without
    // writing it, and the fill mask is off so that several can layer on one pixel. Nothing
    // switches back, so the blended batches must all come last.
    if (batch.blended && !switched) {
      d.vkCmdSetDepthTestEnable(cmd, VK_TRUE);
      d.vkCmdSetDepthWriteEnable(cmd, VK_FALSE);
      d.vkCmdSetDepthCompareOp(cmd, VK_COMPARE_OP_LESS);
      d.vkCmdSetStencilTestEnable(cmd, VK_FALSE);
      switched = true;
    }
    const VkPipeline pipeline = batch.opaque ? m_pipeline_early : m_pipeline;
    // The dynamic depth, stencil and scissor state survives this bind, because both pipelines
    // declare the same dynamic states.
    if (pipeline != bound) {
      f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      bound = pipeline;
    }
    const ScissorRect r = batch_scissor(batch, m_raster_width, kNativeHeight, m_scale);
    if (r.width == 0 || r.height == 0) continue;
    const VkRect2D scissor{{i32(r.x), i32(r.y)}, {r.width, r.height}};
    f.vkCmdSetScissor(cmd, 0, 1, &scissor);
    // A batch that crosses the limit is shortened: starting 3 vertices before it with a count of
    // 6, it draws 3.
    const u32 count = std::min<u32>(batch.count, kMaxGeometryVertices - batch.first);
    f.vkCmdDraw(cmd, count, 1, batch.first, 0);
  }
  m_context->timestamp(3);
}

}  // namespace vrn::render::vk
