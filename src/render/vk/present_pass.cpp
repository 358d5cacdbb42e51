/*
 * Draws the finished native frame into the swapchain image, scaled and optionally CRT-filtered,
 * with one three-vertex draw. init() builds in dependency order: samplers and images, then the
 * descriptor sets that join them, then the layout and two pipelines. set_frame() picks the target
 * that target() hands out and present() samples, so both must refer to the same slot within a
 * frame. present() records into the context's command buffer, so it belongs between begin_frame()
 * and end_frame(), after the passes that draw into the target.
 */
#include "render/vk/present_pass.h"

#include <algorithm>
#include <cmath>

#include "app/log.h"
#include "render/present_constants.h"
#include "render/viewport.h"
#include "render/vk/check.h"
#include "render/vk/functions.h"
#include "render/vk/pipeline_util.h"

namespace vrn::render::vk {

// The viewport keeps the untruncated rectangle so the scaling stays exact, and only the scissor is
// cut to the image. For a 1000x300 image and a 496x384 rectangle at (252, -42), the rows run from
// clamp(-42) = 0 to clamp(342) = 300, so the scissor is 496x300 at (252, 0).
PresentRect present_rect(VkExtent2D extent, const PresentOptions& options) {
  const ViewRect area{options.game_rect[0], options.game_rect[1], options.game_rect[2], options.game_rect[3]};
  const ViewRect r = fit_viewport(extent.width, extent.height, options.aspect_mode, options.scaling_method, area);
  PresentRect out;
  out.viewport = {r.x, r.y, r.width, r.height, 0.0f, 1.0f};
  // Origin and size are truncated separately before they are added: x = 10.6 with width 100.6
  // gives the edges 10 and 110, not 111. Vulkan forbids a negative scissor offset, hence the lower
  // clamp.
  const i64 x0 = std::clamp<i64>(i64(std::trunc(r.x)), 0, extent.width);
  const i64 y0 = std::clamp<i64>(i64(std::trunc(r.y)), 0, extent.height);
  const i64 x1 = std::clamp<i64>(i64(std::trunc(r.x)) + i64(std::trunc(r.width)), 0, extent.width);
  const i64 y1 = std::clamp<i64>(i64(std::trunc(r.y)) + i64(std::trunc(r.height)), 0, extent.height);
  // A rectangle wholly outside the image has both edges clamped to the same value, and the zero
  // extent makes present() skip the draw.
  out.scissor = {{i32(x0), i32(y0)}, {u32(std::max<i64>(x1 - x0, 0)), u32(std::max<i64>(y1 - y0, 0))}};
  return out;
}

// m_context is set before anything is created, so after a failure built() is already true and
// destroy() still releases what was made.
bool PresentPass::init(Context& context, u32 scale, u32 native_width) {
  m_context = &context;
  m_scale = scale;
  m_native_width = native_width;
  VkDevice device = context.device();
  Allocator& allocator = context.allocator();
  Functions& f = fn();

  // The sampler index doubles as the descriptor set slot: 0 nearest, 1 linear.
  for (u32 i = 0; i < 2; ++i) {
    const VkSamplerCreateInfo sampler = sampler_info(i == 0 ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
    VRN_VK_TRY(f.vkCreateSampler(context.device(), &sampler, nullptr, &m_samplers[i]));
  }

  for (Target& target : m_targets) {
    VkImageCreateInfo image{};
    image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    image.imageType = VK_IMAGE_TYPE_2D;
    image.format = VK_FORMAT_R8G8B8A8_UNORM;
    image.extent = {native_width * scale, kNativeHeight * scale, 1};
    image.mipLevels = 1;
    image.arrayLayers = 1;
    image.samples = VK_SAMPLE_COUNT_1_BIT;
    image.tiling = VK_IMAGE_TILING_OPTIMAL;
    image.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VRN_VK_TRY(allocator.create_image(image, MemoryKind::device_local, &target.image, &target.allocation));
    VRN_VK_TRY(create_view(device, target.image, VK_FORMAT_R8G8B8A8_UNORM, &target.view));
    VkBufferCreateInfo staging{};
    staging.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    // The staging buffer holds an unscaled picture at four bytes a pixel. With a native width of
    // 496 and a scale of 2 the image is 992 pixels wide, but a staging row is 496 * 4 = 1984
    // bytes.
    staging.size = VkDeviceSize(native_width) * kNativeHeight * 4;
    staging.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    VRN_VK_TRY(allocator.create_buffer(staging, MemoryKind::upload, &target.host_staging, &target.host_allocation));
    target.mapped = static_cast<u8*>(target.host_allocation.mapped);
    if (!target.mapped) {
      if (log::level() <= log::error) log::write(log::error, "present: host staging buffer was not mapped");
      return false;
    }
  }

  VRN_VK_TRY(create_set_layout(device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, VK_SHADER_STAGE_FRAGMENT_BIT,
                               &m_set_layout));
  // Six sets are two filters for each of three frames in flight; a larger kFramesInFlight needs a
  // larger pool.
  VRN_VK_TRY(create_pool(device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 6}}, 6, &m_pool));
  for (Target& target : m_targets) {
    for (u32 slot = 0; slot < 2; ++slot) {
      // The sets are written once here, since the views and samplers they name live until
      // destroy(). present() changes filter by binding the other set.
      VRN_VK_TRY(allocate_set(device, m_pool, m_set_layout, &target.set[slot]));
      write_image_set(device, target.set[slot], 0, m_samplers[slot], target.view);
    }
  }
  VRN_VK_TRY(create_pipeline_layout(device, m_set_layout, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(PresentConstants),
                                    &m_pipeline_layout));
  return create_pipeline(false) && create_pipeline(true);
}

// Both variants come from the same two shaders and differ only in specialisation constant 0, which
// fixes the CRT choice when the pipeline is built.
bool PresentPass::create_pipeline(bool crt) {
  VkDevice device = m_context->device();
  VkShaderModule vertex = VK_NULL_HANDLE;
  VkShaderModule fragment = VK_NULL_HANDLE;
  bool ok = create_shader_module(device, "fullscreen.vert", &vertex) &&
            create_shader_module(device, "present.frag", &fragment);
  if (ok) {
    // A boolean specialisation constant is read as a four-byte VkBool32, so a C++ bool would have
    // the wrong size.
    const VkBool32 variant = crt ? VK_TRUE : VK_FALSE;
    const VkSpecializationMapEntry entry{0, 0, sizeof(VkBool32)};
    VkSpecializationInfo specialisation{1, &entry, sizeof(variant), &variant};
    GraphicsPipelineDesc desc;
    desc.layout = m_pipeline_layout;
    desc.vertex = vertex;
    desc.fragment = fragment;
    desc.fragment_specialisation = &specialisation;
    // The attachment format is fixed in the pipeline, so the swapchain must exist before init()
    // runs.
    desc.color_format = m_context->swapchain_format();
    VkPipeline* out = crt ? &m_pipeline_crt : &m_pipeline;
    ok = VRN_VK_OK(create_graphics_pipeline(device, desc, out));
  }
  // The modules are needed only while the pipeline is being created, and are released on the
  // failure path too.
  if (vertex) fn().vkDestroyShaderModule(device, vertex, nullptr);
  if (fragment) fn().vkDestroyShaderModule(device, fragment, nullptr);
  return ok;
}

// Nothing here waits for the GPU, so no submitted frame may still be using these objects. A second
// call returns at once because m_context is cleared at the end.
void PresentPass::destroy() {
  if (!m_context) return;
  VkDevice device = m_context->device();
  Allocator& allocator = m_context->allocator();
  Functions& f = fn();
  for (Target& target : m_targets) {
    if (target.view) f.vkDestroyImageView(device, target.view, nullptr);
    allocator.destroy_image(target.image, target.allocation);
    allocator.destroy_buffer(target.host_staging, target.host_allocation);
    target = {};
  }
  if (m_pipeline) f.vkDestroyPipeline(device, m_pipeline, nullptr);
  if (m_pipeline_crt) f.vkDestroyPipeline(device, m_pipeline_crt, nullptr);
  if (m_pipeline_layout) f.vkDestroyPipelineLayout(device, m_pipeline_layout, nullptr);
  // Destroying the pool also frees the descriptor sets allocated from it.
  if (m_pool) f.vkDestroyDescriptorPool(device, m_pool, nullptr);
  if (m_set_layout) f.vkDestroyDescriptorSetLayout(device, m_set_layout, nullptr);
  for (VkSampler& s : m_samplers) {
    if (s) f.vkDestroySampler(device, s, nullptr);
    s = VK_NULL_HANDLE;
  }
  m_pipeline = m_pipeline_crt = VK_NULL_HANDLE;
  m_pipeline_layout = VK_NULL_HANDLE;
  m_pool = VK_NULL_HANDLE;
  m_set_layout = VK_NULL_HANDLE;
  m_context = nullptr;
}

void PresentPass::present() {
  Context& c = *m_context;
  VkCommandBuffer cmd = c.command_buffer();
  Functions& f = fn();
  // The undefined old layout discards the image's previous contents. The source stage matches the
  // one at which end_frame() waits for the acquire semaphore, so the layout change cannot run
  // before the image is available.
  image_barrier(cmd, c.swapchain_image(), VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, 0,
                VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
  // Timestamps 6 and 7 enclose this pass; collect_gpu_timings() reads them as the present entry.
  c.timestamp(6);
  const Target& t = m_targets[m_frame];
  // Makes the earlier passes' colour writes visible to the fragment shader. The target must arrive
  // in the colour attachment layout and is left in the shader read layout.
  image_barrier(cmd, t.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);

  const VkExtent2D extent = c.swapchain_extent();
  begin_color_rendering(cmd, c.swapchain_view(), extent, true);

  const PresentRect rect = present_rect(extent, m_present_options);
  // Vulkan requires a viewport width above zero. With an empty rectangle only the draw is skipped;
  // the rendering scope and the closing timestamp are still recorded.
  if (rect.scissor.extent.width > 0 && rect.scissor.extent.height > 0 && rect.viewport.width > 0 &&
      rect.viewport.height > 0) {
    f.vkCmdSetViewport(cmd, 0, 1, &rect.viewport);
    f.vkCmdSetScissor(cmd, 0, 1, &rect.scissor);
    const PresentOptions& o = m_present_options;
    const PresentConstants push = present_constants(m_native_width, rect.viewport.width, rect.viewport.height, o);
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, o.crt_enabled ? m_pipeline_crt : m_pipeline);
    const u32 set = present_samples_nearest(o.scaling_method) ? 0 : 1;
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline_layout, 0, 1, &t.set[set], 0,
                              nullptr);
    f.vkCmdPushConstants(cmd, m_pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
    f.vkCmdDraw(cmd, 3, 1, 0, 0);
  }
  device_functions().vkCmdEndRendering(cmd);
  c.timestamp(7);
}

}  // namespace vrn::render::vk
