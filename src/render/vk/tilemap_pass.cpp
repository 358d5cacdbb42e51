/*
 * Builds two tile layers per frame slot and draws them as full-screen passes under and over the
 * polygons. A layer picture reaches its slot's staging buffers by CPU copy or by compute dispatch,
 * and both ways end in the same copy to images that the fragment shader samples. Surface 2 * slot
 * is the lower layer and 2 * slot + 1 the upper one. Each slot remembers the memory generations
 * and constants of its last gather, so an unchanged slot records nothing. The layers come first,
 * then make_ready, and draw_layer last, inside the caller's rendering scope.
 */
#include "render/vk/tilemap_pass.h"

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "render/vk/check.h"
#include "render/vk/functions.h"

namespace vrn::render::vk {
namespace {

constexpr VkDeviceSize kTileBytes = 64 * 1024;
constexpr VkDeviceSize kCharBytes = 512 * 1024;
constexpr VkDeviceSize kPensBytes = 16 * 1024;

// Push block of the composite fragment shader, whose declaration must have the same layout:
// background at byte 0, mode at 16, upscale at 20 and source_size at 24, which makes the 32 bytes
// asserted below.
struct CompositePush {
  float background[4];
  u32 mode;
  u32 upscale;
  float source_size[2];
};
static_assert(sizeof(CompositePush) == 32);

// Covers the whole buffer from offset 0 and transfers no queue ownership, so it suits only buffers
// used within one queue family.
void buffer_barrier(VkCommandBuffer cmd, VkBuffer buffer, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                    VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
  VkBufferMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2;
  barrier.srcStageMask = src_stage;
  barrier.srcAccessMask = src_access;
  barrier.dstStageMask = dst_stage;
  barrier.dstAccessMask = dst_access;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.buffer = buffer;
  barrier.size = VK_WHOLE_SIZE;
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.bufferMemoryBarrierCount = 1;
  dependency.pBufferMemoryBarriers = &barrier;
  device_functions().vkCmdPipelineBarrier2(cmd, &dependency);
}

}  // namespace

// Expects a pass that is new or torn down, because the handles are overwritten without being
// released. The slots' generations are not reset here; teardown does that.
bool TilemapPass::setup(Context& context, u32 scale, u32 columns) {
  // Set before anything can fail, so that teardown can release a half-built pass. built() is true
  // from here on, even if a later step fails, so a failed setup has to be followed by teardown.
  m_context = &context;
  m_scale = scale;
  m_columns = columns;
  m_tracker.reset();
  m_tracker_out = {};
  // All ones stands for "no generation seen yet" and makes the first comparison with a real
  // counter differ.
  m_tracker_generation = ~u64(0);
  m_panorama_cleared = false;
  m_sky_uploaded = ~u64(0);
  VkDevice device = context.device();
  Allocator& allocator = context.allocator();
  Functions& f = fn();

  const VkSamplerCreateInfo sampler = sampler_info(VK_FILTER_NEAREST);
  VRN_VK_TRY(f.vkCreateSampler(context.device(), &sampler, nullptr, &m_sampler));
  const u32 w = width();
  for (Surface& s : m_surfaces) {
    // Four bytes per texel. Storage usage is needed beside transfer source because the gather
    // shader writes its result straight into this buffer, which is then copied to the image.
    const VkResult r = create_host_buffer(allocator, VkDeviceSize(w) * kNativeHeight * 4,
                                          VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                          s.staging);
    if (r == VK_ERROR_MEMORY_MAP_FAILED) {
      logf(log::error, "tilemap: staging buffer was not mapped");
      return false;
    }
    VRN_VK_TRY(r);
    VRN_VK_TRY(create_image_2d(allocator, VK_FORMAT_R8G8B8A8_UNORM, w, kNativeHeight, 1, 1,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, &s.image,
                               &s.allocation));
    VRN_VK_TRY(create_view(device, s.image, VK_FORMAT_R8G8B8A8_UNORM, &s.view));
  }

  VRN_VK_TRY(create_set_layout(device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, VK_SHADER_STAGE_FRAGMENT_BIT,
                               &m_set_layout));
  // One set for each surface, two per frame slot, so six sets serve at most three frames in
  // flight. Raising kFramesInFlight above 3 needs larger numbers here and in the compute pool.
  VRN_VK_TRY(create_pool(device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 6}}, 6, &m_pool));
  for (Surface& s : m_surfaces) {
    VRN_VK_TRY(allocate_set(device, m_pool, m_set_layout, &s.set));
    // The view stays the same until teardown, so the set is written once and never touched while
    // frames are in flight.
    write_image_set(device, s.set, 0, m_sampler, s.view);
  }
  VRN_VK_TRY(create_pipeline_layout(device, m_set_layout, VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(CompositePush),
                                    &m_pipeline_layout));
  // create_pipelines needs the pipeline layout made just above, and create_gather binds the
  // surfaces' staging buffers, so both must come last.
  return create_pipelines() && create_gather();
}

// Makes two pipelines that differ only in blending: pass 0 of the loop fills m_replace and pass 1
// fills m_blend. The first failure ends the loop.
bool TilemapPass::create_pipelines() {
  VkDevice device = m_context->device();
  VkShaderModule vertex = VK_NULL_HANDLE;
  VkShaderModule fragment = VK_NULL_HANDLE;
  bool ok = create_shader_module(device, "fullscreen.vert", &vertex) &&
            create_shader_module(device, "tilemap_composite.frag", &fragment);
  for (int blend = 0; ok && blend < 2; ++blend) {
    GraphicsPipelineDesc desc;
    desc.layout = m_pipeline_layout;
    desc.vertex = vertex;
    desc.fragment = fragment;
    desc.blend = blend != 0;
    desc.color_format = VK_FORMAT_R8G8B8A8_UNORM;
    // The attachment formats must agree with the rendering scope these pipelines are used in.
    // VulkanBackend::compose binds the fill mask as stencil, and also as depth under the same
    // condition as here.
    desc.stencil_format = m_context->fill_mask_format();
    if (m_context->fill_mask_has_depth()) desc.depth_format = m_context->fill_mask_format();
    ok = VRN_VK_OK(create_graphics_pipeline(device, desc, blend ? &m_blend : &m_replace));
  }
  // Vulkan needs shader modules only while pipelines are being created, so they go on success and
  // failure alike.
  if (vertex) fn().vkDestroyShaderModule(device, vertex, nullptr);
  if (fragment) fn().vkDestroyShaderModule(device, fragment, nullptr);
  return ok;
}

bool TilemapPass::create_gather() {
  VkDevice device = m_context->device();
  Allocator& allocator = m_context->allocator();
  constexpr VkDescriptorType kStorage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  VRN_VK_TRY(create_set_layout(device, {kStorage, kStorage, kStorage, kStorage, kStorage, kStorage},
                               VK_SHADER_STAGE_COMPUTE_BIT, &m_compute_set_layout));
  // Three sets of six storage buffers each, hence 18 descriptors.
  VRN_VK_TRY(create_pool(device, {{kStorage, 18}}, 3, &m_compute_pool));
  VRN_VK_TRY(create_pipeline_layout(device, m_compute_set_layout, VK_SHADER_STAGE_COMPUTE_BIT,
                                    sizeof(TilemapGatherConstants), &m_compute_layout));
  if (!create_compute_pipeline(device, "tilemap_gather.comp", m_compute_layout, "tilemap", &m_gather)) return false;

  VkBufferCreateInfo panorama{};
  panorama.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  panorama.size = kPanoramaBytes;
  panorama.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  // One panorama buffer serves all slots, unlike the other gather inputs. What the shader leaves
  // in it is still there for the next gather, whichever slot that runs in.
  VRN_VK_TRY(allocator.create_buffer(panorama, MemoryKind::device_local, &m_panorama_buffer, &m_panorama_allocation));

  for (u32 s = 0; s < kFramesInFlight; ++s) {
    Slot& slot = m_slots[s];
    for (auto [buffer, bytes] : {std::pair{&slot.tile, kTileBytes}, std::pair{&slot.chars, kCharBytes},
                                 std::pair{&slot.pens, kPensBytes}}) {
      const VkResult made = create_host_buffer(allocator, bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, *buffer);
      if (made == VK_ERROR_MEMORY_MAP_FAILED) {
        logf(log::error, "tilemap: a host buffer was not mapped");
        return false;
      }
      VRN_VK_TRY(made);
    }
    VRN_VK_TRY(allocate_set(device, m_compute_pool, m_compute_set_layout, &slot.set));
    // Binding numbers must match the gather shader: 0 to 2 are the slot's own memories, 3 and 4
    // its lower and upper staging buffers, 5 the shared panorama. Slot 1, for example, writes to
    // surfaces 2 and 3.
    write_buffer_set(device, slot.set, 0, slot.tile.buffer);
    write_buffer_set(device, slot.set, 1, slot.chars.buffer);
    write_buffer_set(device, slot.set, 2, slot.pens.buffer);
    write_buffer_set(device, slot.set, 3, m_surfaces[2 * s].staging.buffer);
    write_buffer_set(device, slot.set, 4, m_surfaces[2 * s + 1].staging.buffer);
    write_buffer_set(device, slot.set, 5, m_panorama_buffer);
  }
  return true;
}

// Does not wait for the GPU, so the caller must have idled the device. Handles are nulled as they
// go, which lets a partly built pass be torn down and a later setup start afresh.
void TilemapPass::teardown() {
  if (!m_context) return;
  VkDevice device = m_context->device();
  Allocator& allocator = m_context->allocator();
  Functions& f = fn();
  for (Slot& slot : m_slots) {
    destroy_host_buffer(allocator, slot.tile);
    destroy_host_buffer(allocator, slot.chars);
    destroy_host_buffer(allocator, slot.pens);
    // Also puts the generations back to all ones, so that after a rebuild the first gather copies
    // every memory into the new buffers.
    slot = {};
  }
  allocator.destroy_buffer(m_panorama_buffer, m_panorama_allocation);
  m_panorama_buffer = VK_NULL_HANDLE;
  for (Surface& s : m_surfaces) {
    if (s.view) f.vkDestroyImageView(device, s.view, nullptr);
    allocator.destroy_image(s.image, s.allocation);
    destroy_host_buffer(allocator, s.staging);
    s = {};
  }
  for (VkPipeline* p : {&m_replace, &m_blend, &m_gather}) {
    if (*p) f.vkDestroyPipeline(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  for (VkPipelineLayout* p : {&m_pipeline_layout, &m_compute_layout}) {
    if (*p) f.vkDestroyPipelineLayout(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  for (VkDescriptorPool* p : {&m_pool, &m_compute_pool}) {
    if (*p) f.vkDestroyDescriptorPool(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  for (VkDescriptorSetLayout* p : {&m_set_layout, &m_compute_set_layout}) {
    if (*p) f.vkDestroyDescriptorSetLayout(device, *p, nullptr);
    *p = VK_NULL_HANDLE;
  }
  if (m_sampler) f.vkDestroySampler(device, m_sampler, nullptr);
  m_sampler = VK_NULL_HANDLE;
  // Makes built() false and turns a second teardown into a no-op.
  m_context = nullptr;
}

// Records the copy of both staging buffers of a slot into their images and leaves the images ready
// for sampling. It must be recorded outside a rendering scope.
void TilemapPass::copy_to_images(u32 slot) {
  VkCommandBuffer cmd = m_context->command_buffer();
  for (u32 k = 0; k < 2; ++k) {
    Surface& s = m_surfaces[2 * slot + k];
    // The old layout is given as undefined because the copy replaces every texel. The source
    // access is 0 since earlier frames only sampled the image, and waiting for those reads to
    // finish is enough.
    image_barrier(cmd, s.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, 0,
                  VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkBufferImageCopy region{};
    region.bufferRowLength = width();
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width(), kNativeHeight, 1};
    fn().vkCmdCopyBufferToImage(cmd, s.staging.buffer, s.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    image_barrier(cmd, s.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                  VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    s.filled = true;
  }
}

// Takes tightly packed layers of kNativeWidth texels per row, without side columns, and centres
// them in the wider surface. It writes mapped memory at once, so the GPU must be done with this
// slot.
void TilemapPass::upload_cpu_layers(std::span<const u32> below, std::span<const u32> above) {
  const u32 slot = m_context->frame_index();
  const u32 w = width();
  const std::span<const u32> layers[2] = {below, above};
  for (u32 k = 0; k < 2; ++k) {
    HostBuffer& staging = m_surfaces[2 * slot + k].staging;
    // Clears the side columns and any rows the input lacks, which would otherwise keep the slot's
    // previous picture.
    std::memset(staging.mapped, 0, size_t(staging.size));
    // Counts whole rows only: an empty span gives 0 and leaves the layer transparent, a partial
    // last row is dropped, and surplus rows are ignored.
    const size_t rows = std::min<size_t>(layers[k].size() / kNativeWidth, kNativeHeight);
    for (size_t y = 0; y < rows; ++y) {
      // The destination row is w texels long and starts after the left side columns. With
      // m_columns = 8, row 2 begins at texel 2 * w + 8, while its source begins at 2 *
      // kNativeWidth.
      std::memcpy(staging.mapped + (y * w + m_columns) * 4, layers[k].data() + y * kNativeWidth, kNativeWidth * 4);
    }
    m_uploaded_bytes += rows * kNativeWidth * 4;
  }
  copy_to_images(slot);
  Slot& s = m_slots[slot];
  // The staging buffers now hold the CPU picture, so the next gather in this slot must not return
  // early. It will also copy all three memories again.
  s.tile_generation = s.char_generation = s.pens_generation = ~u64(0);
  s.gathered = false;
}

// Refreshes the slot's copies of the machine memories where they are stale, then records the
// compute dispatch and the copy to the images. When nothing the shader reads has changed, the
// slot's images are kept.
void TilemapPass::gather(const hw::Model2MachineBase& machine, const hw::Model2Video& video) {
  const u32 index = m_context->frame_index();
  Slot& s = m_slots[index];
  // Compared per slot because each slot has its own copy. With three slots, one change to tile RAM
  // is copied three times, once as each slot comes round. The override counts as a change because
  // it alters the bytes copied.
  const bool tile_dirty = machine.tile_ram_generation() != s.tile_generation ||
                          video.m_window_override != s.window_override;
  const bool char_dirty = machine.char_ram_generation() != s.char_generation;
  const bool pens_dirty = machine.pens_generation() != s.pens_generation;
  const hw::Model2MachineBase::SkyPanorama* sky = nullptr;
  if (m_columns > 0) {
    // The tracker is shared by all slots and so keeps its own generation. Going by the slot's
    // would feed it the same tile RAM once per slot.
    if (machine.tile_ram_generation() != m_tracker_generation) {
      m_tracker_out = m_tracker.update(machine.tile_ram());
      m_tracker_generation = machine.tile_ram_generation();
    }
    sky = machine.sky_panorama();
  }
  const u64 sky_counter = sky ? sky->generation : 0;
  const TilemapGatherConstants push =
      tilemap_gather_constants(width(), m_columns, m_wide_below, m_tracker_out, sky, m_hud);
  // The side columns also follow the sky panorama (its names, place and
  // rows) and the spread-HUD bands, so a change of either gathers again even
  // when the memories stayed.
  if (s.gathered && !tile_dirty && !char_dirty && !pens_dirty && s.constants == push &&
      s.sky_counter == sky_counter) {
    // The images still hold this slot's last gather and are already in the shader-read layout, so
    // nothing needs recording.
    return;
  }
  s.constants = push;
  s.sky_counter = sky_counter;
  if (tile_dirty) {
    const std::span<const u8> tile = machine.tile_ram();
    const size_t n = std::min<size_t>(tile.size(), kTileBytes);
    std::memcpy(s.tile.mapped, tile.data(), n);
    // The shader's buffer has a fixed size, so when the machine's memory is shorter the rest is
    // zeroed instead of keeping undefined bytes.
    if (n < kTileBytes) std::memset(s.tile.mapped + n, 0, size_t(kTileBytes - n));
    // Blanks bytes 0xC000 to 0xCBFF in the copy only; machine RAM is untouched. Turning the
    // override off makes the slot dirty again, and the copy above then restores the real bytes.
    if (video.m_window_override && n >= 0xCC00) std::memset(s.tile.mapped + 0xC000, 0, 0xC00);
    s.tile_generation = machine.tile_ram_generation();
    s.window_override = video.m_window_override;
    m_uploaded_bytes += n;
  }
  if (char_dirty) {
    const std::span<const u8> chars = machine.char_ram();
    const size_t n = std::min<size_t>(chars.size(), kCharBytes);
    std::memcpy(s.chars.mapped, chars.data(), n);
    if (n < kCharBytes) std::memset(s.chars.mapped + n, 0, size_t(kCharBytes - n));
    s.char_generation = machine.char_ram_generation();
    m_uploaded_bytes += n;
  }
  if (pens_dirty) {
    // Counted in pens of four bytes: 0x1000 of them fill kPensBytes exactly, 4096 * 4 = 16384.
    const size_t n = std::min<size_t>(video.m_pens.size(), 0x1000);
    std::memcpy(s.pens.mapped, video.m_pens.data(), n * 4);
    if (n < 0x1000) std::memset(s.pens.mapped + n * 4, 0, (0x1000 - n) * 4);
    s.pens_generation = machine.pens_generation();
    m_uploaded_bytes += n * 4;
  }
  s.gathered = true;

  VkCommandBuffer cmd = m_context->command_buffer();
  Functions& f = fn();
  m_context->timestamp(8);
  // Done once per setup and only below kPanoramaSkyOffset; the part from there on is filled by the
  // sky upload.
  if (!m_panorama_cleared) {
    f.vkCmdFillBuffer(cmd, m_panorama_buffer, 0, kPanoramaSkyOffset, 0);
    m_panorama_cleared = true;
  }
  // Tracked for the pass and not per slot, because there is only one panorama buffer to bring up
  // to date.
  if (sky && sky->generation != m_sky_uploaded) {
    f.vkCmdUpdateBuffer(cmd, m_panorama_buffer, kPanoramaSkyOffset, sizeof(sky->names), sky->names.data());
    m_sky_uploaded = sky->generation;
  }
  // Makes the fill, the sky upload and the panorama writes of earlier gathers visible to this
  // dispatch, which both reads and writes the buffer.
  buffer_barrier(cmd, m_panorama_buffer, VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_CLEAR_BIT |
                                             VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                 VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                 VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                 VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
  f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_gather);
  f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_compute_layout, 0, 1, &s.set, 0, nullptr);
  f.vkCmdPushConstants(cmd, m_compute_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
  // The 511 is 496 plus 15, so the shift rounds 496 + 2 * m_columns up to units of 16: no side
  // columns gives 31 groups, and 8 per side gives 527 >> 4 = 32.
  f.vkCmdDispatch(cmd, (2 * m_columns + 511) >> 4, 24, 1);
  m_context->timestamp(9);
  for (u32 k = 0; k < 2; ++k) {
    // The copy that follows reads what the shader has just written, so it must wait for the
    // compute stage.
    buffer_barrier(cmd, m_surfaces[2 * index + k].staging.buffer, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
  }
  copy_to_images(index);
  ++m_gathers;
}

// Guarantees that both surfaces of the slot can be sampled. It records barriers and a clear, which
// Vulkan forbids inside a rendering scope, so it has to run before rendering begins.
void TilemapPass::make_ready() {
  const u32 slot = m_context->frame_index();
  VkCommandBuffer cmd = m_context->command_buffer();
  for (u32 k = 0; k < 2; ++k) {
    Surface& s = m_surfaces[2 * slot + k];
    // The flag stays set until teardown, so a slot that gets no new layers shows its older picture
    // and is not cleared.
    if (s.filled) continue;
    image_barrier(cmd, s.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, 0,
                  VK_PIPELINE_STAGE_2_CLEAR_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const VkClearColorValue clear{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    fn().vkCmdClearColorImage(cmd, s.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
    image_barrier(cmd, s.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                  VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    s.filled = true;
  }
}

// The caller must have set viewport and scissor and called make_ready. The upper layer blends over
// what is there, while the lower one replaces it.
void TilemapPass::draw_layer(bool above, u32 mode, u32 background) {
  const u32 slot = m_context->frame_index();
  const Surface& s = m_surfaces[2 * slot + (above ? 1 : 0)];
  VkCommandBuffer cmd = m_context->command_buffer();
  Functions& f = fn();
  f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, above ? m_blend : m_replace);
  f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline_layout, 0, 1, &s.set, 0, nullptr);
  CompositePush push{};
  // Red is in the lowest byte: 0x000080FF gives red 255 / 255 = 1.0, green 128 / 255, about 0.5,
  // and blue 0. The top byte is ignored and alpha is fixed at 1.
  push.background[0] = float(background & 0xFF) / 255.0f;
  push.background[1] = float((background >> 8) & 0xFF) / 255.0f;
  push.background[2] = float((background >> 16) & 0xFF) / 255.0f;
  push.background[3] = 1.0f;
  push.mode = mode;
  push.upscale = m_upscale;
  push.source_size[0] = float(width());
  push.source_size[1] = float(kNativeHeight);
  f.vkCmdPushConstants(cmd, m_pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
  // Three vertices and no vertex buffer: the vertex shader has to derive the covering triangle
  // from the vertex index.
  f.vkCmdDraw(cmd, 3, 1, 0, 0);
}

}  // namespace vrn::render::vk
