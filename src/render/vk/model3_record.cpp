// The Vulkan Model 3 pass's frame: line-of-sight results of the oldest
// slot, the uploads of the frame (texture regions, the 2D layers), the
// recording of a slot's secondary command buffer (the Real3D groups) and
// the composite of the layers into the native frame.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "render/model3/frame_builder.h"
#include "render/model3/model3_layer.h"
#include "render/vk/check.h"
#include "render/vk/functions.h"
#include "render/vk/model3_pass.h"

namespace vrn::render::vk {
namespace {

using model3::FramePlan;
using model3::FVertexLayout;
using model3::R3DDraw;
using model3::R3DGroup;

constexpr VkFormat kRgba = VK_FORMAT_R8G8B8A8_UNORM;
// Every barrier between rendering passes uses this stage mask together with kAttachmentAccess, so
// colour, depth and stencil work of one pass ends before the next pass touches the same images.
constexpr VkPipelineStageFlags2 kAttachmentStages = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT |
                                                    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT |
                                                    VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
constexpr VkAccessFlags2 kAttachmentAccess =
    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT |
    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT;

// Vulkan forbids negative scissor offsets, so the part left of or above zero is cut off and the
// size shrinks with it: x = -10 with width 100 becomes x = 0 with width 90. A rectangle that lies
// wholly outside on that side ends with size 0, not with a huge unsigned value.
VkRect2D clamp_scissor(const model3::PlanRect& r) {
  const i32 x = std::max(0, r.x);
  const i32 y = std::max(0, r.y);
  return {{x, y}, {u32(std::max(0, r.x + r.width - x)), u32(std::max(0, r.y + r.height - y))}};
}

// The clear value stays zero, so a cleared colour target starts as transparent black. Callers that
// need another value set clearValue on the result.
VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, bool clear, bool store) {
  VkRenderingAttachmentInfo a{};
  a.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  a.imageView = view;
  a.imageLayout = layout;
  a.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  a.storeOp = store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
  return a;
}

// Tells whether a draw in the half-open range has fill_mask set. The second bound keeps a range
// that runs past the draw list from reading outside it. record_frame uses the answer to decide
// whether a group needs a stencil buffer.
bool stencil_counts(const FramePlan& plan, const std::array<u32, 2>& range) {
  for (u32 i = range[0]; i < range[1] && i < plan.draws.size(); ++i) {
    if (plan.draws[i].fill_mask) return true;
  }
  return false;
}

// Ranges are half-open, so equal ends hold nothing; a reversed pair counts as empty too.
bool empty(const std::array<u32, 2>& range) { return range[1] <= range[0]; }

}  // namespace

// Orders two rendering passes that use the same attachments without changing any image layout. It
// is recorded after vkCmdEndRendering, so that a pass which loads colour or depth sees what the
// one before it stored.
void Model3Pass::memory_barrier(VkCommandBuffer cmd) {
  VkMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
  barrier.srcStageMask = kAttachmentStages;
  barrier.srcAccessMask = kAttachmentAccess;
  barrier.dstStageMask = kAttachmentStages;
  barrier.dstAccessMask = kAttachmentAccess;
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.memoryBarrierCount = 1;
  dep.pMemoryBarriers = &barrier;
  device_functions().vkCmdPipelineBarrier2(cmd, &dep);
}

// Runs on the main thread once a frame: it collects old ray results, records the uploads, makes
// sure this frame's slot has a current secondary command buffer, executes it and composites. The
// uploads come first in cmd because the slot's draws and the composite sample the images they
// fill.
void Model3Pass::record(model3::FrameBuilder& builder, VkCommandBuffer cmd, VkImageView native_view) {
  if (!built || !builder.built()) return;
  const u64 n = frame_counter++;

  // The oldest slot's rays came back with its frame, three frames ago.
  Slot& oldest = slots[(n + 1) % 4];
  // Set when at least one ray of the slot was copied back; the flags are cleared while reading so
  // that no ray is reported twice.
  bool pending = false;
  LineOfSight result;
  for (u32 k = 0; k < 4; ++k) {
    if (!oldest.rays[k]) continue;
    u32 words[2];
    // Each ray owns 16 bytes of the readback buffer, matching the bufferOffset used in
    // record_frame. The first word holds the bits of a float depth, the second is only tested for
    // being non-zero.
    std::memcpy(words, oldest.readback.host.mapped + 16 * k, sizeof(words));
    float depth;
    std::memcpy(&depth, &words[0], sizeof(depth));
    result.value[k] = encode_los_value(depth, words[1] != 0);
    oldest.rays[k] = false;
    pending = true;
  }
  // A recorded frame without rays still posts its stamp, with the values a fresh LineOfSight
  // holds. A slot with neither rays nor a stamp posts nothing.
  if (pending || oldest.stamp != 0) {
    result.stamp = oldest.stamp;
    mailbox.write(result);
  }
  oldest.stamp = 0;

  // This has to come before the slot check below, because record_slot refuses to record until the
  // atlas has been written.
  update_atlas(cmd);
  // The job of the previous frame walks m_deferred_copies, so it must have ended before the list
  // is cleared and filled again.
  if (pending_upload) {
    builder.wait(pending_upload);
    pending_upload = 0;
  }
  m_deferred_copies.clear();
  // There is one staging buffer per frame in flight, so writing this frame's data does not
  // overwrite bytes the GPU may still be reading for an earlier one.
  HostBuffer& staging = m_staging[m_context->frame_index() % kFramesInFlight];
  // upload only records the GPU copies and lists the memcpys that feed them. The job does the
  // memcpys, and as the GPU reads staging when cmd executes, they must be finished before cmd is
  // submitted. The ticket stays in pending_upload for that wait.
  if (upload(builder, staging, cmd) && !m_deferred_copies.empty()) {
    pending_upload = builder.enqueue([this] {
      for (const Copy& c : m_deferred_copies) std::memcpy(c.destination, c.source, c.bytes);
    });
  }

  const u32 s = u32(n % 4);
  Slot& slot = slots[s];
  // A slot recorded ahead of time is used only if it came from the current build and the current
  // textures. Otherwise it is recorded here, and if that fails the frame ends without a composite.
  if (slot.build != builder.build_count() || slot.texture_generation != texture_generation) {
    if (!record_slot(builder, s, false)) return;
  }
  if (slot.has_3d) m_context->timestamp(2);
  // The secondary buffer begins its own rendering passes, so it has to be executed while no
  // rendering is active in cmd.
  fn().vkCmdExecuteCommands(cmd, 1, &slot.commands);
  if (slot.has_3d) m_context->timestamp(3);
  // The commands were recorded for a single submission. Clearing the build number keeps them from
  // matching again, so the slot is recorded anew before its next use.
  slot.build = 0;
  m_context->timestamp(4);
  composite(builder.plan(), native_view, cmd);
  m_context->timestamp(5);
}

// Fills staging in a fixed order: 2D layer 0, 2D layer 1, then the texture regions one after
// another. It returns false before recording any command if the buffer cannot be made or a layer
// has an unexpected size; the images then keep their earlier contents.
bool Model3Pass::upload(model3::FrameBuilder& builder, HostBuffer& staging, VkCommandBuffer cmd) {
  const model3::FrameView v = builder.view();
  const model3::TextureMirror& mirror = v.mirror;
  const VkDeviceSize layer_bytes = VkDeviceSize(m_layer_width) * 384 * 4;
  VkDeviceSize needed = layer_bytes * 2;
  // Texels take 2 bytes and each region is rounded up to a multiple of 4, so a 3 by 3 region needs
  // 18 bytes and takes 20. Regions skipped further down are counted as well, which makes this an
  // upper bound.
  for (const model3::UploadRegion& r : mirror.pending) needed += (VkDeviceSize(r.width) * r.height * 2 + 3) & ~3ull;
  // Growing to one and a half times the need avoids a new buffer for each slightly larger frame.
  // The old buffer is destroyed at once, which relies on the GPU having finished the last frame
  // that used this index.
  if (!staging.buffer || staging.size < needed) {
    if (staging.buffer) destroy_host_buffer(m_context->allocator(), staging);
    if (!VRN_VK_OK(create_host_buffer(m_context->allocator(), std::max<VkDeviceSize>(65536, needed + needed / 2),
                                      VK_BUFFER_USAGE_TRANSFER_SRC_BIT, staging))) {
      destroy_host_buffer(m_context->allocator(), staging);
      return false;
    }
  }
  const size_t layer_pixels = size_t(m_layer_width) * 384;
  // The deferred memcpy takes layer_bytes from each layer without looking at its size, so a
  // mismatch has to stop here.
  if (v.layers[0].size() != layer_pixels || v.layers[1].size() != layer_pixels) return false;
  Functions& f = fn();
  for (u32 l = 0; l < 2; ++l) {
    const VkDeviceSize offset = layer_bytes * l;
    // Only the pointers are stored. The builder's layer pixels must stay in place and unchanged
    // until the job queued by record has run.
    m_deferred_copies.push_back({staging.mapped + offset, reinterpret_cast<const u8*>(v.layers[l].data()),
                                 size_t(layer_bytes)});
    // The copy replaces the whole image, so its old contents may be dropped by starting from
    // UNDEFINED. Earlier frames only sampled it, and waiting for their reads needs no source
    // access mask.
    image_barrier(cmd, m_layers[l].image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, 0,
                  VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkBufferImageCopy copy{};
    copy.bufferOffset = offset;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {m_layer_width, 384, 1};
    f.vkCmdCopyBufferToImage(cmd, staging.buffer, m_layers[l].image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    image_barrier(cmd, m_layers[l].image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                  VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
  }
  // Before the first fill this runs even with nothing pending, since the bank has to leave the
  // UNDEFINED layout before a shader may sample it.
  if (!mirror.pending.empty() || !m_bank_filled) {
    std::vector<VkBufferImageCopy> copies;
    copies.reserve(mirror.pending.size());
    VkDeviceSize at = layer_bytes * 2;
    const u16* texels = mirror.texels.data();
    for (const model3::UploadRegion& r : mirror.pending) {
      // Empty regions, levels or halves out of range and sources that reach past the mirror are
      // dropped. The sums are done in 64 bits so that a large ram_x cannot wrap round and pass the
      // test. A dropped region does not advance the staging offset.
      if (r.width == 0 || r.height == 0 || r.level >= 12 || r.half > 1 ||
          u64(r.ram_x) + r.width > model3::TextureMirror::kSize ||
          u64(r.ram_y) + r.height > model3::TextureMirror::kSize) {
        continue;
      }
      // Rows lie kSize texels apart in the mirror but are packed tightly in staging, so each row
      // is its own copy. For a region 16 texels wide, row 1 starts at mirror texel (ram_y + 1) *
      // kSize + ram_x and goes to at + 32.
      for (u32 i = 0; i < r.height; ++i) {
        m_deferred_copies.push_back({staging.mapped + at + VkDeviceSize(i) * r.width * 2,
                                     reinterpret_cast<const u8*>(texels + size_t(r.ram_y + i) *
                                                                              model3::TextureMirror::kSize +
                                                                          r.ram_x),
                                     size_t(r.width) * 2});
      }
      VkBufferImageCopy copy{};
      copy.bufferOffset = at;
      // The region's level selects the mip level and its half selects the array layer. Leaving
      // bufferRowLength at zero tells Vulkan that the rows are tightly packed.
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, r.level, r.half, 1};
      copy.imageOffset = {i32(r.x), i32(r.y), 0};
      copy.imageExtent = {r.width, r.height, 1};
      copies.push_back(copy);
      // This must use the same rounding as the size sum at the top, or the regions could run past
      // the end of the buffer.
      at += (VkDeviceSize(r.width) * r.height * 2 + 3) & ~3ull;
    }
    m_uploaded_bytes += at - layer_bytes * 2;
    // After the first fill the old layout must be named rather than UNDEFINED, because only the
    // listed regions are rewritten and all other texels have to survive.
    image_barrier(cmd, m_bank.image, VK_IMAGE_ASPECT_COLOR_BIT,
                  m_bank_filled ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, 0,
                  VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // Vulkan does not accept a copy with zero regions. In that case just the two layout changes
    // are recorded.
    if (!copies.empty()) {
      f.vkCmdCopyBufferToImage(cmd, staging.buffer, m_bank.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                               u32(copies.size()), copies.data());
    }
    image_barrier(cmd, m_bank.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                  VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                  VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    m_bank_filled = true;
    // Reached once the pending list has been turned into commands and deferred copies. The early
    // returns above skip it, so the builder is then not told that its regions were taken.
    builder.textures_uploaded();
  }
  return true;
}

// Brings the slot's buffers up to date with the builder's view and records its secondary command
// buffer. With asynchronous set it gives up where the main thread would wait for the GPU, and
// record then records the slot itself.
bool Model3Pass::record_slot(model3::FrameBuilder& builder, u32 index, bool asynchronous) {
  // The slots' sets name the atlas only once the main thread's first
  // update_atlas has written it; until then the main thread records.
  if (!built || index >= slots.size() || !m_atlas_written) return false;
  const auto start = std::chrono::steady_clock::now();
  Slot& slot = slots[index];
  // The build number is cleared first and set last, so a return in between leaves a slot that
  // record will not take for a finished one.
  slot.build = 0;
  // The slot's old rays are dropped here, so record must have collected them already. It does so
  // one frame earlier: frame n reads slot (n + 1) % 4, which is the slot frame n + 1 uses.
  slot.rays = {};
  slot.has_3d = false;
  const model3::FrameView v = builder.view();
  const FramePlan& plan = v.plan;
  const bool has_3d = !plan.no_3d;
  if (has_3d) {
    const u64 cached = std::min<u64>(v.cached_vertices.size(), model3::kMaxCachedVertices);
    // A new mesh generation or a shorter list means the vertices already in the shared buffer no
    // longer match. They must be written again from the start, which is allowed only when no frame
    // in flight reads them.
    if (v.mesh_generation != m_mesh_generation || cached < m_uploaded_vertices) {
      if (m_uploaded_vertices > 0) {
        if (asynchronous) return false;  // the buffer may be in use; only the main thread may wait
        m_context->wait_idle();
      }
      m_uploaded_vertices = 0;
      m_mesh_generation = v.mesh_generation;
    }
    // Within one generation the buffer only grows. With 1000 vertices uploaded and 1200 cached,
    // just the last 200 are copied, and frames in flight can go on reading the first 1000 without
    // a wait.
    if (cached > m_uploaded_vertices) {
      std::memcpy(m_vertices.host.mapped + m_uploaded_vertices * sizeof(FVertexLayout),
                  v.cached_vertices.data() + m_uploaded_vertices,
                  size_t(cached - m_uploaded_vertices) * sizeof(FVertexLayout));
      m_uploaded_bytes += (cached - m_uploaded_vertices) * sizeof(FVertexLayout);
      m_uploaded_vertices = cached;
    }
    // Per-frame vertices belong to the slot and are replaced in full. At least one vertex is
    // reserved because a Vulkan buffer cannot have size zero, while the stored count stays 0 so
    // that draw_range skips such draws.
    const u32 frame = u32(std::min<u64>(v.frame_vertices.size(), model3::kMaxFrameVertices));
    if (!reserve(slot.frame_vertices, VkDeviceSize(sizeof(FVertexLayout)) * std::max(1u, frame),
                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) {
      return false;
    }
    if (frame) std::memcpy(slot.frame_vertices.host.mapped, v.frame_vertices.data(), size_t(frame) * sizeof(FVertexLayout));
    slot.frame_vertex_count = frame;

    // The draw records come first, the fog records after them. With 3 records and a stride of 256
    // the fog starts at byte 768. One record's space is kept even when there are none, and
    // draw_fog computes the same base, so the two must change together.
    const size_t records = std::max<size_t>(1, plan.uniforms.size());
    const VkDeviceSize fog_base = records * m_uniform_stride;
    const VkDeviceSize needed = fog_base + plan.scroll_fog.size() * m_fog_stride;
    if (!reserve(slot.uniforms, needed, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT)) return false;
    for (size_t i = 0; i < plan.uniforms.size(); ++i) {
      u8* at = slot.uniforms.host.mapped + i * m_uniform_stride;
      std::memcpy(at, &plan.uniforms[i], sizeof(model3::R3DUniforms));
      // Overrides the tap count in the copied record only; the plan is left as it is. At 1 or
      // below, the value from the plan stays in force.
      if (anisotropic_taps > 1) {
        std::memcpy(at + offsetof(model3::R3DUniforms, anisoTaps), &anisotropic_taps, sizeof(u32));
      }
    }
    for (size_t i = 0; i < plan.scroll_fog.size(); ++i) {
      std::memcpy(slot.uniforms.host.mapped + fog_base + i * m_fog_stride, &plan.scroll_fog[i].fog,
                  sizeof(model3::ScrollFogUniforms));
    }
    // The sets are rewritten only when reserve has put another buffer in place. Both describe a
    // single record at offset 0, and the dynamic offset given at bind time picks the actual one.
    // No pending command buffer may be using the sets at this point.
    if (slot.uniform_id != slot.uniforms.id) {
      VkDevice device = m_context->device();
      const VkDescriptorBufferInfo draw{slot.uniforms.host.buffer, 0, sizeof(model3::R3DUniforms)};
      const VkDescriptorBufferInfo fog{slot.uniforms.host.buffer, 0, sizeof(model3::ScrollFogUniforms)};
      VkWriteDescriptorSet writes[2]{};
      for (u32 k = 0; k < 2; ++k) {
        writes[k].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[k].dstSet = k == 0 ? slot.real3d_set : slot.fog_set;
        writes[k].dstBinding = 0;
        writes[k].descriptorCount = 1;
        writes[k].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
        writes[k].pBufferInfo = k == 0 ? &draw : &fog;
      }
      fn().vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
      slot.uniform_id = slot.uniforms.id;
    }
    slot.has_3d = true;
  }

  // Vulkan requires this structure for a secondary buffer. It can stay blank because the buffer
  // does not continue a rendering pass of the primary but begins its own.
  VkCommandBufferInheritanceInfo inheritance{};
  inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  begin.pInheritanceInfo = &inheritance;
  VRN_VK_TRY(fn().vkBeginCommandBuffer(slot.commands, &begin));
  if (slot.has_3d) {
    record_frame(plan, slot, slot.commands);
  } else {
    // Without 3D the old contents are discarded and the targets just move to the layout a frame
    // with 3D leaves them in. The composite does not draw them in this case.
    for (Image& target : m_colour) {
      image_barrier(slot.commands, target.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                    VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                    VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    }
  }
  VRN_VK_TRY(fn().vkEndCommandBuffer(slot.commands));
  // record hands this serial out together with the slot's rays, so a reader can tell which build
  // they belong to.
  slot.stamp = v.built_serial;
  slot.texture_generation = texture_generation;
  slot.build = v.build_count;
  record_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return true;
}

// Draws the groups in order into three shared colour targets, the opaque draws into layer 0 and
// the translucent ones into layers 1 and 2. Colour is cleared once and piles up across groups,
// while depth is cleared for each group, so a later group is not hidden by the depth of an earlier
// one.
void Model3Pass::record_frame(const FramePlan& plan, Slot& slot, VkCommandBuffer cmd) {
  // Earlier frames sampled and wrote these targets; the layout changes wait
  // for all of that.
  for (Image* target : {&m_colour[0], &m_colour[1], &m_colour[2], &m_los}) {
    image_barrier(cmd, target->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                  VK_ACCESS_2_MEMORY_WRITE_BIT, kAttachmentStages, kAttachmentAccess);
  }
  // Only the working depth image is prepared here. The second one is a scratch copy that
  // copy_depth brings out of UNDEFINED itself.
  image_barrier(cmd, m_depth[0].image, depth_aspects(depth_format), VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                VK_ACCESS_2_MEMORY_WRITE_BIT, kAttachmentStages, kAttachmentAccess);
  // An undefined format means that there is no depth-only buffer, and every group then uses the
  // one with stencil.
  if (m_flat_depth_format != VK_FORMAT_UNDEFINED) {
    image_barrier(cmd, m_flat_depth[0].image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                  VK_ACCESS_2_MEMORY_WRITE_BIT, kAttachmentStages, kAttachmentAccess);
  }
  const VkRect2D area{{0, 0}, {m_target_width, m_target_height}};
  const DeviceFunctions& d = device_functions();
  Functions& f = fn();

  // Without groups no pass below would clear the colour targets, yet the composite still reads
  // them. This pass clears them and draws the fog alone, with the pipeline meant for three colour
  // targets and no depth.
  if (plan.groups.empty()) {
    std::array<VkRenderingAttachmentInfo, 3> colours{};
    for (u32 k = 0; k < 3; ++k) {
      colours[k] = attachment(m_colour[k].view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true, true);
    }
    VkRenderingInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = area;
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 3;
    rendering.pColorAttachments = colours.data();
    d.vkCmdBeginRendering(cmd, &rendering);
    draw_fog(plan, m_fog, slot, cmd);
    d.vkCmdEndRendering(cmd);
    memory_barrier(cmd);
  }

  for (size_t g = 0; g < plan.groups.size(); ++g) {
    const R3DGroup& group = plan.groups[g];
    const bool any_count = stencil_counts(plan, group.opaque) || stencil_counts(plan, group.translucent1) ||
                           stencil_counts(plan, group.translucent2);
    // Variant 1 is the depth-only buffer, taken when it exists and no draw of the group has
    // fill_mask set. The choice holds for the whole group because its translucent passes load the
    // depth that the opaque pass stored.
    const u32 variant = m_flat_depth_format != VK_FORMAT_UNDEFINED && !any_count ? 1 : 0;
    std::array<Image, 2>& depth = variant == 1 ? m_flat_depth : m_depth;
    const bool translucent = !empty(group.translucent1) || !empty(group.translucent2);
    std::array<VkRenderingAttachmentInfo, 4> colours{};
    for (u32 k = 0; k < 3; ++k) {
      colours[k] = attachment(m_colour[k].view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, g == 0, true);
    }
    // Cleared for every group, so a ray sees the opaque draws of its own group and nothing from
    // earlier ones. It is stored only if the group asks for a ray.
    colours[3] = attachment(m_los.view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true, group.line_of_sight != 0);
    // Depth is kept only when a translucent pass will load it; otherwise the driver may drop it.
    VkRenderingAttachmentInfo depth_attachment =
        attachment(depth[0].view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, true, translucent);
    // Depth starts at 0.0 and not at the more common 1.0. This value and the depth comparison of
    // the pipelines must be changed together.
    depth_attachment.clearValue.depthStencil = {0.0f, 0};
    VkRenderingInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = area;
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 4;
    rendering.pColorAttachments = colours.data();
    rendering.pDepthAttachment = &depth_attachment;
    if (variant == 0) rendering.pStencilAttachment = &depth_attachment;
    d.vkCmdBeginRendering(cmd, &rendering);
    // Fog goes in before any geometry of the first group, so that the draws land on top of it.
    if (g == 0) draw_fog(plan, variant == 1 ? m_fog_layer_flat : m_fog_layer, slot, cmd);
    draw_range(plan, group.opaque, 0, slot, cmd, variant);
    d.vkCmdEndRendering(cmd);
    memory_barrier(cmd);

    // The readback buffer is used as four entries of 16 bytes, so a priority of 4 or more is
    // ignored. The copy is recorded right after the opaque pass, before translucent draws.
    if (group.line_of_sight && group.priority < 4) {
      image_barrier(cmd, m_los.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                    VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT);
      VkBufferImageCopy copy{};
      copy.bufferOffset = VkDeviceSize(16) * group.priority;
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      // The read position is clamped to the target, as a copy outside the image is invalid: on a
      // target 496 wide, a read_x of 600 becomes 495.
      copy.imageOffset = {std::clamp(group.read_x, 0, i32(m_target_width) - 1),
                          std::clamp(group.read_y, 0, i32(m_target_height) - 1), 0};
      copy.imageExtent = {1, 1, 1};
      f.vkCmdCopyImageToBuffer(cmd, m_los.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, slot.readback.host.buffer, 1,
                               &copy);
      // The host reads the value three frames later, after the fence of
      // this frame: make the copy visible to it.
      VkMemoryBarrier2 host{};
      host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
      host.srcStageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
      host.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
      host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
      host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
      VkDependencyInfo dep{};
      dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
      dep.memoryBarrierCount = 1;
      dep.pMemoryBarriers = &host;
      d.vkCmdPipelineBarrier2(cmd, &dep);
      // The translucent passes and the next group may attach this image again, so it goes back to
      // the attachment layout.
      image_barrier(cmd, m_los.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
      slot.rays[group.priority] = true;
    }
    const VkImageAspectFlags aspect = depth_aspects(variant == 1 ? m_flat_depth_format : depth_format);
    // Both translucent layers have to start from the depth of the opaque draws. When both are
    // present, that depth is saved before layer 1 and put back before layer 2; with one layer
    // there is nothing to protect and both copies are spared.
    const bool saved = !empty(group.translucent1) && !empty(group.translucent2);
    if (saved) copy_depth(cmd, depth[0], depth[1], aspect, true);
    if (!empty(group.translucent1)) translucent_pass(plan, 1, group.translucent1, slot, cmd, variant);
    if (saved) copy_depth(cmd, depth[1], depth[0], aspect, false);
    if (!empty(group.translucent2)) translucent_pass(plan, 2, group.translucent2, slot, cmd, variant);
  }
  // The composite samples these three in its fragment shaders. The line-of-sight image is not
  // changed because it is read only through the copy above.
  for (Image& target : m_colour) {
    image_barrier(cmd, target.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, kAttachmentStages, kAttachmentAccess,
                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
  }
}

// Draws one translucent layer over what is already there: colour and depth are loaded, not
// cleared, so the opaque depth can hide translucent draws. The depth is stored again at the end.
void Model3Pass::translucent_pass(const FramePlan& plan, u32 layer, const std::array<u32, 2>& range,
                                  const Slot& slot, VkCommandBuffer cmd, u32 depth_variant) {
  const Image& depth = depth_variant == 1 ? m_flat_depth[0] : m_depth[0];
  // With independent blend state every target stays attached (the program
  // writes all four outputs) and the pipeline writes only this layer's.
  const bool all = m_context->independent_blend();
  std::array<VkRenderingAttachmentInfo, 4> colours{};
  for (u32 k = 0; k < 4; ++k) {
    colours[k].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    // Without independent blend the other entries keep a null view, and Vulkan discards writes to
    // them. The count stays at four so that the outputs keep their positions.
    if (!all && k != layer) continue;
    colours[k] = attachment(k < 3 ? m_colour[k].view : m_los.view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, false,
                            k < 3);
  }
  VkRenderingAttachmentInfo depth_attachment =
      attachment(depth.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, false, true);
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {m_target_width, m_target_height}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 4;
  rendering.pColorAttachments = colours.data();
  rendering.pDepthAttachment = &depth_attachment;
  if (depth_variant == 0) rendering.pStencilAttachment = &depth_attachment;
  device_functions().vkCmdBeginRendering(cmd, &rendering);
  draw_range(plan, range, layer, slot, cmd, depth_variant);
  device_functions().vkCmdEndRendering(cmd);
  memory_barrier(cmd);
}

// Copies a whole depth image and leaves both images in the attachment layout, so the caller can
// render straight afterwards. Both must have the same format and contain the aspects given.
void Model3Pass::copy_depth(VkCommandBuffer cmd, const Image& from, const Image& to, VkImageAspectFlags aspect,
                            bool saving) {
  image_barrier(cmd, from.image, aspect, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, kAttachmentStages, kAttachmentAccess,
                VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
  // When saving, the scratch image's old contents do not matter, so it starts from UNDEFINED. When
  // restoring, the target is the working depth image, which is in the attachment layout.
  image_barrier(cmd, to.image, aspect,
                saving ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_MEMORY_READ_BIT, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT);
  VkImageCopy copy{};
  copy.srcSubresource = {aspect, 0, 0, 1};
  copy.dstSubresource = {aspect, 0, 0, 1};
  copy.extent = {m_target_width, m_target_height, 1};
  fn().vkCmdCopyImage(cmd, from.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to.image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  image_barrier(cmd, from.image, aspect, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                VK_ACCESS_2_TRANSFER_READ_BIT, kAttachmentStages, kAttachmentAccess);
  // Transfer reads are included because a saved image is next used as the source of the restoring
  // copy, not as an attachment.
  image_barrier(cmd, to.image, aspect, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, kAttachmentStages | VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
                kAttachmentAccess | VK_ACCESS_2_TRANSFER_READ_BIT);
}

// Records the draws of a range in order and sends state only when it differs from the draw before.
// A draw with a bad index, no usable vertices or no pipeline is left out and the rest go on.
void Model3Pass::draw_range(const FramePlan& plan, const std::array<u32, 2>& range, u32 layer, const Slot& slot,
                            VkCommandBuffer cmd, u32 depth_variant) {
  Functions& f = fn();
  VkPipeline bound_pipeline = VK_NULL_HANDLE;
  // These start at values taken as matching no real index, so the first draw sets everything.
  // Nothing is assumed to carry over from an earlier call.
  u32 bound_viewport = ~0u, bound_uniform = ~0u, bound_model = ~0u, bound_reference = ~0u;
  int bound_pool = -1;
  const u32 end = std::min<u32>(range[1], u32(plan.draws.size()));
  for (u32 i = range[0]; i < end; ++i) {
    const R3DDraw& draw = plan.draws[i];
    if (draw.viewport >= plan.viewports.size() || draw.uniform >= plan.uniforms.size() ||
        draw.model >= plan.models.size()) {
      continue;
    }
    // Only the vertices uploaded are drawn, in whole triangles.
    const u64 limit = draw.per_frame ? slot.frame_vertex_count : m_uploaded_vertices;
    if (draw.first_vertex >= limit) continue;
    // With a limit of 1000, a first vertex of 990 and a count of 12, 10 vertices are available and
    // 9 are drawn. The test above keeps the subtraction from going below zero.
    const u32 count = u32(std::min<u64>(draw.vertex_count, limit - draw.first_vertex) / 3 * 3);
    if (count == 0) continue;
    u32 variant = draw.variant & 0x7F;
    // With no atlas present the bit for replaced textures is removed, so the pipeline chosen does
    // not depend on one.
    if (!m_atlas_present) variant &= ~model3::kVariantReplaced;
    VkPipeline pipeline = real3d_pipeline(layer, draw.fill_mask != 0, variant, depth_variant);
    if (!pipeline) continue;
    if (pipeline != bound_pipeline) {
      f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      bound_pipeline = pipeline;
      // Forces the stencil reference to be sent again, so that it does not depend on what the
      // previous pipeline left of that dynamic state.
      bound_reference = ~0u;
    }
    const model3::R3DViewportRect& r = plan.viewports[draw.viewport];
    if (r.viewport.width <= 0 || r.viewport.height <= 0) continue;  // covers nothing
    if (draw.viewport != bound_viewport) {
      // The negative height turns the y axis over, and the origin moves to the lower edge to make
      // up for it: y = 10 with height 100 becomes y = 110 with height -100.
      const VkViewport viewport{float(r.viewport.x), float(r.viewport.y + r.viewport.height),
                                float(r.viewport.width), -float(r.viewport.height), 0.0f, 1.0f};
      const VkRect2D scissor = clamp_scissor(r.scissor);
      f.vkCmdSetViewport(cmd, 0, 1, &viewport);
      f.vkCmdSetScissor(cmd, 0, 1, &scissor);
      bound_viewport = draw.viewport;
    }
    if (draw.uniform != bound_uniform) {
      // Selects the draw's record in the slot's uniform buffer. The stride has to be a multiple of
      // the device's minimum uniform offset alignment.
      const u32 offset = u32(draw.uniform * m_uniform_stride);
      f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_real3d_pipeline_layout, 0, 1,
                                &slot.real3d_set, 1, &offset);
      bound_uniform = draw.uniform;
    }
    if (draw.model != bound_model) {
      f.vkCmdPushConstants(cmd, m_real3d_pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                           u32(sizeof(model3::R3DModel)), &plan.models[draw.model]);
      bound_model = draw.model;
    }
    if (depth_variant == 0) {
      // The reference is 0x80 only for a draw with mask_bit set and fill_mask clear; the other
      // three combinations give 0. Variant 1 has no stencil, so it skips this.
      const u32 reference = draw.fill_mask || !draw.mask_bit ? 0 : 0x80;
      if (reference != bound_reference) {
        f.vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
        bound_reference = reference;
      }
    }
    const int pool = draw.per_frame ? 1 : 0;
    if (pool != bound_pool) {
      const VkDeviceSize offset = 0;
      // Cached meshes come from the buffer all slots share, per-frame vertices from the slot's
      // own. Both are bound at offset 0, so first_vertex counts from the start of the buffer.
      const VkBuffer buffer = pool ? slot.frame_vertices.host.buffer : m_vertices.host.buffer;
      f.vkCmdBindVertexBuffers(cmd, 0, 1, &buffer, &offset);
      bound_pool = pool;
    }
    f.vkCmdDraw(cmd, count, 1, draw.first_vertex, 0);
  }
}

// Draws one triangle for each fog entry, confined to that entry's viewport and scissor. The caller
// passes the pipeline that fits the attachments of the active pass.
void Model3Pass::draw_fog(const FramePlan& plan, VkPipeline pipeline, const Slot& slot, VkCommandBuffer cmd) {
  if (plan.scroll_fog.empty() || !pipeline) return;
  Functions& f = fn();
  f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  // Repeats the layout from record_slot: with 5 draw records and a stride of 256 the first fog
  // record is at byte 1280.
  const VkDeviceSize base = std::max<size_t>(1, plan.uniforms.size()) * m_uniform_stride;
  for (size_t i = 0; i < plan.scroll_fog.size(); ++i) {
    const u32 index = plan.scroll_fog[i].viewport;
    if (index >= plan.viewports.size()) continue;
    const model3::R3DViewportRect& r = plan.viewports[index];
    // A viewport without area covers nothing (and Vulkan takes none).
    if (r.viewport.width <= 0 || r.viewport.height <= 0) continue;
    // Unlike in draw_range, the viewport is not turned over here.
    const VkViewport viewport{float(r.viewport.x), float(r.viewport.y), float(r.viewport.width),
                              float(r.viewport.height), 0.0f, 1.0f};
    const VkRect2D scissor = clamp_scissor(r.scissor);
    f.vkCmdSetViewport(cmd, 0, 1, &viewport);
    f.vkCmdSetScissor(cmd, 0, 1, &scissor);
    const u32 offset = u32(base + i * m_fog_stride);
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_fog_pipeline_layout, 0, 1, &slot.fog_set, 1,
                              &offset);
    f.vkCmdDraw(cmd, 3, 1, 0, 0);
  }
}

// Builds the native frame from back to front: opaque black, 2D layer 0, the 3D picture, then 2D
// layer 1. The secondary command buffer must have run before, as it leaves the 3D targets ready
// for sampling.
void Model3Pass::composite(const FramePlan& plan, VkImageView target, VkCommandBuffer cmd) {
  Functions& f = fn();
  const VkExtent2D extent{m_width, m_height};
  VkRenderingAttachmentInfo colour = attachment(target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true, true);
  colour.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, extent};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &colour;
  device_functions().vkCmdBeginRendering(cmd, &rendering);
  const VkViewport viewport{0.0f, 0.0f, float(extent.width), float(extent.height), 0.0f, 1.0f};
  f.vkCmdSetViewport(cmd, 0, 1, &viewport);
  VkRect2D scissor = clamp_scissor(plan.display);
  // Nothing outside the frame.
  scissor.extent.width = u32(std::clamp<i64>(i64(extent.width) - scissor.offset.x, 0, scissor.extent.width));
  scissor.extent.height = u32(std::clamp<i64>(i64(extent.height) - scissor.offset.y, 0, scissor.extent.height));
  f.vkCmdSetScissor(cmd, 0, 1, &scissor);
  const auto draw_layer = [&](u32 l) {
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_tile);
    // Each layer has two sets, the second for upscaling, so layer 1 with upscale_2d on uses set 3.
    const VkDescriptorSet set = m_tile_sets[l * 2 + (upscale_2d ? 1 : 0)];
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_tile_pipeline_layout, 0, 1, &set, 0, nullptr);
    const model3::Model3Layer block = model3::model3_layer(plan.layers[l]);
    f.vkCmdPushConstants(cmd, m_tile_pipeline_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(block), &block);
    f.vkCmdDraw(cmd, 3, 1, 0, 0);
  };
  draw_layer(0);
  if (plan.no_3d) {
    // Without 3D the display area is filled with white in place of the 3D picture, which also
    // covers layer 0 there. The clear ignores the scissor, so the rectangle is passed explicitly,
    // and Vulkan does not allow one without area.
    if (scissor.extent.width > 0 && scissor.extent.height > 0) {
      VkClearAttachment clear{};
      clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
      clear.colorAttachment = 0;
      clear.clearValue.color = {{1.0f, 1.0f, 1.0f, 1.0f}};
      const VkClearRect rect{scissor, 0, 1};
      f.vkCmdClearAttachments(cmd, 1, &clear, 1, &rect);
    }
  } else {
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_base);
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_base_pipeline_layout, 0, 1, &m_base_set, 0,
                              nullptr);
    f.vkCmdDraw(cmd, 3, 1, 0, 0);
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_translucency);
    f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_translucency_pipeline_layout, 0, 1,
                              &m_translucency_set, 0, nullptr);
    f.vkCmdDraw(cmd, 3, 1, 0, 0);
  }
  // Drawn last so that this layer lies over the 3D picture or the white fill.
  draw_layer(1);
  device_functions().vkCmdEndRendering(cmd);
}

}  // namespace vrn::render::vk
