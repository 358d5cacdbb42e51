/*
 * Drives the tile, polygon, Model 3, overlay and presentation passes through one frame on a shared
 * Vulkan context. begin_frame applies a pending width change, opens the command buffer and makes
 * the frame's target writable; the methods that record into the frame return early when
 * frame_ready() is false. compose layers lower tiles, polygons and upper tiles into that target,
 * and end_frame closes it. Model 3 frames are prepared by a frame builder whose queued work uses
 * the same pass objects, so it is waited for before those are rebuilt or released.
 */
#include "render/vk/vulkan_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "render/vk/check.h"
#include "render/vk/functions.h"

namespace vrn::render::vk {
namespace {

// The device's largest 2D image, or the test override.
u32 image_limit(const VkPhysicalDeviceProperties& properties) {
  // Reads the leading decimal digits, so "4096px" gives 4096. Text with no number falls back to
  // the device limit, and "0" counts as a limit of 0, which brings the render scale down to 1.
  if (const char* text = std::getenv("VRN_TEST_MAX_IMAGE_DIM")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end != text) return u32(std::min<unsigned long>(value, 0xFFFFFFFFul));
  }
  return properties.limits.maxImageDimension2D;
}

}  // namespace

std::vector<std::string> VulkanBackend::device_names() { return list_device_names(); }

VulkanBackend::~VulkanBackend() { release(); }

void VulkanBackend::shutdown() { release(); }

// Builder jobs use the Model 3 pass and the GPU may still be using any pass, so both are waited
// for before anything is destroyed. The context goes last because the passes release their objects
// through it. Both shutdown and the destructor come here, so every step has to bear a second call.
void VulkanBackend::release() {
  m_frame_builder.wait_all();
  m_context.wait_idle();
  m_overlay.shutdown();
  m_model3_pass.destroy(false);
  m_model3_width = 0;
  m_frame_capture.release();
  m_present_pass.destroy();
  m_poly3d_pass.teardown();
  m_tilemap_pass.teardown();
  m_context.destroy();
  m_frame_begun = false;
}

// On failure it returns without cleaning up; whatever was made stays until release() runs.
bool VulkanBackend::init(osd::Window& window, const BackendSettings& settings) {
  m_render_scale = clamp_render_scale(settings.render_scale);
  m_present_options = settings.present;
  m_texture_options = settings.texture;
  if (!m_context.init(window, settings)) return false;

  const u32 limit = image_limit(m_context.properties());
  const u32 requested = m_render_scale;
  // Checks against the widest widescreen frame, not the current one, so that switching widescreen
  // on later never needs a lower scale. If that width were 700 and the limit 2048, a request of 4
  // would try 2800 and 2100 and settle on 2, with 1400. Scale 1 is accepted unchecked.
  u32 scale = requested;
  while (scale > 1 && limit < scale * (kNativeWidth + 2 * kWidescreenColumns)) --scale;
  if (scale != requested) {
    logf(log::warn, "render scale %ux (%ux%u) exceeds device maxImageDimension2D %u; using %ux", requested,
         kNativeWidth * requested, kNativeHeight * requested, limit, scale);
  }
  m_render_scale = scale;
  if (scale != 1) {
    logf(log::info, "render scale %ux: 3D and composite targets at %ux%u", scale, kNativeWidth * scale,
         kNativeHeight * scale);
  }
  // Uses the column count in force. A different count given to set_widescreen is picked up by the
  // next begin_frame.
  if (!m_tilemap_pass.setup(m_context, m_render_scale, m_columns)) {
    logf(log::error, "could not create the 2D pipeline");
    return false;
  }
  if (!m_poly3d_pass.setup(m_context, m_render_scale)) {
    logf(log::error, "could not create the 3D pipeline");
    return false;
  }
  if (!m_present_pass.init(m_context, m_render_scale, kNativeWidth + 2 * m_columns)) {
    logf(log::error, "could not create the presentation pipeline");
    return false;
  }
  m_present_pass.set_options(m_present_options);
  m_poly3d_pass.set_raster_width(kNativeWidth + 2 * m_columns);
  // Comes after the setups because it reads the device's anisotropy limit and hands the settings
  // on to the passes.
  set_texture_options(m_texture_options);
  m_frame_capture.set_context(&m_context);
  return true;
}

BackendCaps VulkanBackend::capabilities() const {
  BackendCaps caps;
  caps.compute_shaders = true;
  caps.gpu_timestamps = m_context.timestamp_period() > 0.0f;
  caps.anisotropy = m_context.anisotropy();
  caps.max_anisotropy = caps.anisotropy ? m_context.properties().limits.maxSamplerAnisotropy : 1.0f;
  // Needs a fill mask format that also carries depth; stencil alone is not enough.
  caps.blended_translucency = m_context.fill_mask_format() != VK_FORMAT_UNDEFINED && m_context.fill_mask_has_depth();
  return caps;
}

// A changed column count rebuilds the native frame and the tile layers. A
// rebuild that failed leaves both passes gone with the new count in force:
// every later frame tries again and draws nothing until it works.
bool VulkanBackend::resize_native_frame() {
  // The built() checks are what make a failed rebuild try again, since the two counts are equal by
  // then.
  if (m_pending_columns == m_columns && m_present_pass.built() && m_tilemap_pass.built()) return true;
  // Earlier frames may still be using the images and pipelines destroyed next.
  m_context.wait_idle();
  m_present_pass.destroy();
  m_tilemap_pass.teardown();
  m_columns = m_pending_columns;
  const u32 width = kNativeWidth + 2 * m_columns;
  if (!m_tilemap_pass.setup(m_context, m_render_scale, m_columns) ||
      !m_present_pass.init(m_context, m_render_scale, width)) {
    logf(log::error, "could not resize the native frame for widescreen");
    // Either pass may have failed, so both are removed. Leaving one standing would keep objects
    // that the next attempt has to replace anyway.
    m_present_pass.destroy();
    m_tilemap_pass.teardown();
    return false;
  }
  // Hands the stored settings to the rebuilt passes. The polygon pass is not rebuilt and only
  // learns the new width.
  m_present_pass.set_options(m_present_options);
  m_tilemap_pass.set_upscale(u32(m_texture_options.upscale_2d));
  m_tilemap_pass.set_side_fill(m_side_fill);
  m_poly3d_pass.set_raster_width(width);
  return true;
}

// Returns false when nothing may be drawn this frame. The resize comes before the context's
// begin_frame because it idles the device and destroys objects that an open command buffer could
// refer to.
bool VulkanBackend::begin_frame() {
  // Cleared first, so that any early return below leaves no frame marked as begun.
  m_frame_begun = false;
  if (!m_context.device()) return false;
  if (!resize_native_frame()) return false;
  if (!m_context.begin_frame()) return false;
  m_overlay.release_scheduled();
  const u32 frame = m_context.frame_index();
  m_present_pass.set_frame(frame);
  const PresentPass::Target& target = m_present_pass.target();
  // An undefined old layout discards the previous picture, which is fine because compose covers
  // the whole target. The barrier waits for the fragment shader reads of the target's last use.
  image_barrier(m_context.command_buffer(), target.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
  m_native_view = target.view;
  m_frame_begun = true;
  m_stencil_prepared = false;
  return true;
}

// Fills the same surfaces as upload_tilemap_layers, so within a frame the later call wins. If
// neither is called, compose uses the slot's older picture, or a transparent one if it never had
// any.
void VulkanBackend::render_tilemap_gpu(hw::Model2MachineBase& machine, hw::Model2Video& video) {
  if (!frame_ready()) return;
  m_tilemap_pass.gather(machine, video);
}

void VulkanBackend::upload_tilemap_layers(std::span<const u32> below, std::span<const u32> above) {
  if (!frame_ready()) return;
  m_tilemap_pass.upload_cpu_layers(below, above);
}

void VulkanBackend::render_polygons(hw::Model2MachineBase& machine, hw::Model2Video& video) {
  if (!frame_ready()) return;
  m_poly3d_pass.prepare(machine, video);
  m_poly3d_pass.sync_atlas();
  m_poly3d_pass.upload_geometry(&machine, video);
}

void VulkanBackend::end_polygons() {
  if (!frame_ready()) return;
  m_poly3d_pass.prepare_stencil();
  // Tells compose that the stencil work is done, so that it is not recorded twice. begin_frame
  // resets the flag.
  m_stencil_prepared = true;
}

// Records the whole picture in one rendering scope at native size times the render scale. With
// skip_3d the two tile layers are still drawn.
void VulkanBackend::compose(u32 background, bool skip_3d) {
  if (!frame_ready()) return;
  // For callers that did not call end_polygons. It has to happen here, before the rendering scope
  // opens.
  if (!m_stencil_prepared) end_polygons();
  m_tilemap_pass.make_ready();
  VkCommandBuffer cmd = m_context.command_buffer();
  Functions& f = fn();
  const u32 width = m_present_pass.native_width() * m_render_scale;
  const u32 height = kNativeHeight * m_render_scale;
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = m_native_view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // The old contents need not be loaded, because the lower tile layer is drawn without blending
  // over the full area.
  color.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingAttachmentInfo stencil{};
  stencil.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  stencil.imageView = m_poly3d_pass.stencil_view();
  stencil.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  stencil.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  // The mask is needed only within this scope: it starts at depth 1 and stencil 0 and is thrown
  // away at the end.
  stencil.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  stencil.clearValue.depthStencil = {1.0f, 0};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {width, height}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  rendering.pStencilAttachment = &stencil;
  // When the mask format has depth, the same view serves as both attachments, matching the depth
  // format given to the tile pipelines.
  if (m_context.fill_mask_has_depth()) rendering.pDepthAttachment = &stencil;
  device_functions().vkCmdBeginRendering(cmd, &rendering);
  const VkViewport viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
  const VkRect2D scissor{{0, 0}, {width, height}};
  f.vkCmdSetViewport(cmd, 0, 1, &viewport);
  f.vkCmdSetScissor(cmd, 0, 1, &scissor);
  m_tilemap_pass.draw_layer(false, 0, background);
  if (!skip_3d) m_poly3d_pass.record_draw();
  // Set again so that a viewport or scissor changed while drawing the polygons does not carry over
  // to the upper layer.
  f.vkCmdSetViewport(cmd, 0, 1, &viewport);
  f.vkCmdSetScissor(cmd, 0, 1, &scissor);
  m_tilemap_pass.draw_layer(true, 1, 0);
  device_functions().vkCmdEndRendering(cmd);
}

// Expects rows of native_width() texels, side columns included, with no padding. The target must
// be in the colour attachment layout, as begin_frame leaves it.
void VulkanBackend::present_software_frame(std::span<const u32> pixels) {
  if (!frame_ready()) return;
  const PresentPass::Target& target = m_present_pass.target();
  const u32 width = m_present_pass.native_width();
  // Surplus input is cut off. Short input overwrites only the start of the staging buffer, and the
  // rest keeps what it held.
  const size_t bytes = std::min(pixels.size_bytes(), size_t(width) * kNativeHeight * 4);
  std::memcpy(target.mapped, pixels.data(), bytes);
  VkCommandBuffer cmd = m_context.command_buffer();
  image_barrier(cmd, target.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {width, kNativeHeight, 1};
  fn().vkCmdCopyBufferToImage(cmd, target.host_staging, target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                              &region);
  // Returns the target to the layout it had on entry, which later work on this frame relies on.
  image_barrier(cmd, target.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
}

bool VulkanBackend::capture_frame() {
  if (!frame_ready()) return false;
  return m_frame_capture.capture_frame(m_present_pass);
}

void VulkanBackend::set_present_options(const PresentOptions& options) {
  // Kept as well as passed on, because a widescreen resize builds a new present pass that needs
  // the same options.
  m_present_options = options;
  m_present_pass.set_options(options);
}

void VulkanBackend::set_texture_options(const TextureOptions& options) {
  m_texture_options = options;
  // Zero taps when the filter mode is not 1. Otherwise the request is capped by the device: 16 on
  // a device that allows 8 gives 8, and a reported limit of 0 counts as 1.
  u32 taps = 0;
  if (options.texture_filter == 1) {
    const u32 device_max = u32(m_context.properties().limits.maxSamplerAnisotropy);
    taps = std::min(options.anisotropy, device_max == 0 ? 1u : device_max);
  }
  m_poly3d_pass.set_texture_quality(taps);
  m_poly3d_pass.set_translucency(options.translucency == 1);
  m_tilemap_pass.set_upscale(u32(options.upscale_2d));
  m_model3_pass.anisotropic_taps = model3_taps();
}

// Stays within 1 to 16 for the Model 3 pass: a setting of 0 becomes 1 and 32 becomes 16. Any
// filter mode other than 1 gives a single tap.
u32 VulkanBackend::model3_taps() const {
  if (m_texture_options.texture_filter != 1) return 1;
  return std::clamp<u32>(m_texture_options.anisotropy, 1, 16);
}

void VulkanBackend::set_custom_textures(CustomTextures* pack) {
  m_poly3d_pass.set_custom_textures(pack);
  m_model3_pass.custom_textures = pack;
  // Queued builds may still be reading the old pack, so the builder gets the new one only after
  // they finish.
  m_frame_builder.wait_all();
  m_frame_builder.set_custom_textures(pack);
}

// The width is only noted here and takes effect in begin_frame, since resizing destroys objects an
// open frame may use. The fill mode needs no rebuild and applies at once.
void VulkanBackend::set_widescreen(u32 columns_per_side, u32 side_fill_mode) {
  m_pending_columns = columns_per_side;
  m_side_fill = side_fill_mode;
  m_tilemap_pass.set_side_fill(side_fill_mode);
}

void VulkanBackend::present() {
  if (!frame_ready()) return;
  m_present_pass.present();
}

void VulkanBackend::gui_new_frame() {
  if (!frame_ready()) return;
  m_overlay.new_frame();
}

void VulkanBackend::render_gui(bool draw) {
  if (!frame_ready()) return;
  m_overlay.render(draw);
}

bool VulkanBackend::end_frame() {
  // The frame may depend on an upload the builder has not finished, so it must be complete before
  // the context ends the frame.
  if (m_model3_pass.pending_upload) {
    m_frame_builder.wait(m_model3_pass.pending_upload);
    m_model3_pass.pending_upload = 0;
  }
  m_frame_begun = false;
  return m_context.end_frame();
}

void VulkanBackend::wait_idle() {
  m_frame_builder.wait_all();
  // Drops the builder's hold on the caller's VideoFrame once no job can be using it.
  m_frame_builder.forget_frame();
  m_context.wait_idle();
}

// Builds the Model 3 pass on first use and again when the native width changes. Callers must have
// waited for the builder, because its jobs use the pass destroyed here. After a failed init the
// next call tries again.
bool VulkanBackend::ensure_model3_pass() {
  const u32 width = kNativeWidth + 2 * m_columns;
  if (!m_model3_pass.built || m_model3_width != width) {
    if (m_model3_pass.built) m_model3_pass.destroy(false);
    if (!m_model3_pass.init(m_context, m_render_scale, width)) return false;
    m_model3_width = width;
  }
  m_model3_pass.upscale_2d = m_texture_options.upscale_2d != 0;
  m_model3_pass.anisotropic_taps = model3_taps();
  return true;
}

model3::FrameOptions VulkanBackend::frame_options() const {
  return model3::frame_options(m_render_scale, m_columns, m_side_fill);
}

// In the asynchronous case the builder goes on reading the frame after this returns, so the caller
// must keep it alive until the work is done or release_model3_frame has returned.
void VulkanBackend::submit_model3_frame(const hw::model3::VideoFrame& frame) {
  m_frame_builder.wait_all();
  if (!ensure_model3_pass()) return;
  m_frame_builder.set_options(frame_options());
  if (m_async_model3) {
    m_frame_builder.submit_async(frame, encode_depth());
    // Read here and captured by value, so that the job does not depend on the counter's value when
    // it runs. A counter of 6 gives slot 2.
    const u32 slot = u32(m_model3_pass.frame_counter % 4);
    m_frame_builder.enqueue([this, slot] {
      // Checked when the job runs, not when it is queued, because the pass or the remembered frame
      // may be gone by then.
      if (m_model3_pass.built && m_frame_builder.remembered_frame()) {
        m_model3_pass.record_slot(m_frame_builder, slot, true);
      }
    });
  } else {
    m_frame_builder.submit(frame, encode_depth());
  }
}

void VulkanBackend::render_model3_frame() {
  m_frame_builder.wait_all();
  if (!frame_ready() || !ensure_model3_pass()) return;
  // Passes the options again because they may have changed since the submit: begin_frame, for one,
  // can bring in a new column count.
  m_frame_builder.refresh(frame_options(), encode_depth());
  if (!m_model3_pass.built || !m_frame_builder.built()) return;
  m_model3_pass.record(m_frame_builder, m_context.command_buffer(), m_native_view);
}

// Forgets the remembered frame unless it is the one to keep; null keeps none. Waiting first
// ensures that no job still reads the frame when the caller reuses it.
void VulkanBackend::release_model3_frame(const hw::model3::VideoFrame* keep) {
  if (keep && keep == m_frame_builder.remembered_frame()) return;
  m_frame_builder.wait_all();
  m_frame_builder.forget_frame();
}

Model3Timings VulkanBackend::model3_timings() const {
  const auto& ms = m_frame_builder.stage_ms();
  // Filled by position, so the builder's stage order must match the order of the fields in
  // Model3Timings.
  return {ms[0], ms[1], ms[2], ms[3], ms[4], m_model3_pass.record_ms};
}

void VulkanBackend::set_texture_dump(Model3TextureDump* dump) {
  m_frame_builder.wait_all();
  m_frame_builder.set_texture_dump(dump);
}

// Either pointer may be null when the caller wants only one dimension.
void VulkanBackend::drawable_size(int* width, int* height) const {
  const VkExtent2D e = m_context.swapchain_extent();
  if (width) *width = int(e.width);
  if (height) *height = int(e.height);
}

}  // namespace vrn::render::vk
