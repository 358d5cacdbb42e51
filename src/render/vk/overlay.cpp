/*
 * Turns ImGui's draw data into Vulkan commands and keeps the textures that data refers to. A
 * texture's descriptor set doubles as its ImGui texture id, so render() binds what a draw command
 * names without a lookup. Uploads are recorded into the context's current command buffer, so
 * making a texture or refreshing the font needs a frame that is recording. Whatever the GPU may
 * still read goes onto a countdown list that release_scheduled() works down. The expected order is
 * init(), then in each frame release_scheduled(), new_frame(), ImGui's own frame and render(), and
 * finally shutdown() while the context still exists.
 */
#include "render/vk/overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "gui/imgui_compat.h"
#include "render/vk/check.h"
#include "render/vk/functions.h"
#include "render/vk/pipeline_util.h"

namespace vrn::render::vk {
namespace {

// The id is the set handle itself, not a pointer to it, so it is usable only while that set stays
// allocated.
void* as_id(VkDescriptorSet set) { return reinterpret_cast<void*>(set); }
VkDescriptorSet as_set(ImTextureID id) { return reinterpret_cast<VkDescriptorSet>(id); }

}  // namespace

// Pool and sampler failures are undone by hand; failures of the layouts, shaders and pipeline are
// collected in ok and undone by shutdown(). Calling it on a started overlay returns true and
// ignores the context passed in.
bool Overlay::init(Context& context) {
  if (m_started) return true;
  m_context = &context;
  VkDevice device = context.device();
  Functions& f = fn();
  // Baked into the pipeline below. Dynamic rendering needs the attachment's format to match it, so
  // a swapchain of another format needs shutdown() and a new init().
  m_color_format = context.swapchain_format();

  // Each set holds one image descriptor, so the descriptor count equals the set count. Without the
  // free flag, free_texture() could not hand back single sets.
  if (create_pool(device, {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kPoolSets}}, kPoolSets, &m_pool,
                  VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT) != VK_SUCCESS) {
    logf(log::error, "gui: failed to create descriptor pool");
    return false;
  }
  VkSamplerCreateInfo sampler = sampler_info(VK_FILTER_LINEAR);
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  if (f.vkCreateSampler(device, &sampler, nullptr, &m_sampler) != VK_SUCCESS) {
    logf(log::error, "gui: failed to create overlay sampler");
    f.vkDestroyDescriptorPool(device, m_pool, nullptr);
    m_pool = VK_NULL_HANDLE;
    return false;
  }

  VkShaderModule vertex = VK_NULL_HANDLE;
  VkShaderModule fragment = VK_NULL_HANDLE;
  // The chain stops at the first failure and leaves the later handles null. The 16 push constant
  // bytes are the four floats that render() sends.
  bool ok = VRN_VK_OK(create_set_layout(device, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
                                         VK_SHADER_STAGE_FRAGMENT_BIT, &m_set_layout)) &&
            VRN_VK_OK(create_pipeline_layout(device, m_set_layout, VK_SHADER_STAGE_VERTEX_BIT, 16, &m_pipeline_layout)) &&
            create_shader_module(device, "overlay.vert", &vertex) &&
            create_shader_module(device, "overlay.frag", &fragment);
  if (ok) {
    const VkVertexInputBindingDescription vertex_binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    // The locations must match the vertex shader's inputs. UNORM turns each colour byte into a
    // value from 0 to 1, so 255 arrives as 1.0.
    const VkVertexInputAttributeDescription attributes[3] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, u32(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, u32(offsetof(ImDrawVert, uv))},
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, u32(offsetof(ImDrawVert, col))}};
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    input.vertexBindingDescriptionCount = 1;
    input.pVertexBindingDescriptions = &vertex_binding;
    input.vertexAttributeDescriptionCount = 3;
    input.pVertexAttributeDescriptions = attributes;
    GraphicsPipelineDesc desc;
    desc.layout = m_pipeline_layout;
    desc.vertex = vertex;
    desc.fragment = fragment;
    desc.vertex_input = &input;
    // ImGui's vertex colours are not premultiplied, so the blend has to multiply by alpha itself.
    desc.straight_alpha = true;
    desc.color_format = m_color_format;
    ok = VRN_VK_OK(create_graphics_pipeline(device, desc, &m_pipeline));
  }
  // Vulkan needs a module only while the pipeline is being created, so both go whether or not that
  // worked.
  if (vertex) f.vkDestroyShaderModule(device, vertex, nullptr);
  if (fragment) f.vkDestroyShaderModule(device, fragment, nullptr);
  // Set before ok is tested, because shutdown() returns at once on an overlay that is not started
  // and would leave the half-built objects behind.
  m_started = true;
  if (!ok) {
    shutdown();
    return false;
  }
  m_font_uploaded = false;
  return true;
}

// Destroys at once, so the GPU must be done with the texture: shutdown() waits for idle first and
// release_scheduled() waits out the countdown. The set goes before the view it names, and the view
// before its image. The view and set may be null, since make_texture() can schedule a texture that
// never got them.
void Overlay::free_texture(Texture& t) {
  VkDevice device = m_context->device();
  if (t.set) fn().vkFreeDescriptorSets(device, m_pool, 1, &t.set);
  if (t.view) fn().vkDestroyImageView(device, t.view, nullptr);
  m_context->allocator().destroy_image(t.image, t.allocation);
  t = {};
}

// Nulls what it destroys so that init() can run again. m_next_handle is not reset, so a handle
// from before a restart cannot match a texture made after it.
void Overlay::shutdown() {
  if (!m_started) return;
  // With the device idle, the remaining countdowns no longer matter and scheduled entries can be
  // freed below whatever their frames say.
  m_context->wait_idle();
  VkDevice device = m_context->device();
  Functions& f = fn();
  // Textures give their sets back to m_pool, so they must all be freed before the pool is
  // destroyed.
  for (auto& [handle, texture] : m_textures) free_texture(texture);
  m_textures.clear();
  for (Scheduled& s : m_scheduled) free_texture(s.texture);
  m_scheduled.clear();
  for (Staging& s : m_scheduled_staging) m_context->allocator().destroy_buffer(s.buffer, s.allocation);
  m_scheduled_staging.clear();
  free_texture(m_font);
  m_font_uploaded = false;
  for (FrameBuffers& b : m_frames) {
    m_context->allocator().destroy_buffer(b.vertices, b.vertex_allocation);
    m_context->allocator().destroy_buffer(b.indices, b.index_allocation);
    b = {};
  }
  // Otherwise the atlas would go on naming a set from the destroyed pool. ImGui's context may
  // already be gone by now.
  if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
  if (m_pipeline) f.vkDestroyPipeline(device, m_pipeline, nullptr);
  if (m_pipeline_layout) f.vkDestroyPipelineLayout(device, m_pipeline_layout, nullptr);
  if (m_set_layout) f.vkDestroyDescriptorSetLayout(device, m_set_layout, nullptr);
  if (m_sampler) f.vkDestroySampler(device, m_sampler, nullptr);
  if (m_pool) f.vkDestroyDescriptorPool(device, m_pool, nullptr);
  m_pipeline = VK_NULL_HANDLE;
  m_pipeline_layout = VK_NULL_HANDLE;
  m_set_layout = VK_NULL_HANDLE;
  m_sampler = VK_NULL_HANDLE;
  m_pool = VK_NULL_HANDLE;
  m_started = false;
}

// The pixels are copied to staging memory here, so the caller may release them on return, but the
// image is filled only when the frame's commands run. Must be called outside dynamic rendering,
// where Vulkan forbids copy commands. out is written only on success.
bool Overlay::make_texture(u32 w, u32 h, const u8* pixels, Texture& out) {
  VkDevice device = m_context->device();
  Allocator& allocator = m_context->allocator();
  Texture t;
  VkImageCreateInfo image{};
  image.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  image.imageType = VK_IMAGE_TYPE_2D;
  image.format = VK_FORMAT_R8G8B8A8_UNORM;
  image.extent = {w, h, 1};
  image.mipLevels = 1;
  image.arrayLayers = 1;
  image.samples = VK_SAMPLE_COUNT_1_BIT;
  image.tiling = VK_IMAGE_TILING_OPTIMAL;
  image.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (allocator.create_image(image, MemoryKind::device_local, &t.image, &t.allocation) != VK_SUCCESS) {
    logf(log::warn, "overlay: texture image allocation failed (%ux%u)", w, h);
    return false;
  }
  Staging staging;
  VkBufferCreateInfo buffer{};
  buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  // Widened before multiplying so that large sizes do not wrap at 32 bits. A 256x128 image takes
  // 131072 bytes.
  buffer.size = VkDeviceSize(w) * h * 4;
  buffer.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (allocator.create_buffer(buffer, MemoryKind::upload, &staging.buffer, &staging.allocation) != VK_SUCCESS ||
      !staging.allocation.mapped) {
    // No command names these objects yet, so they can go at once instead of through the countdown.
    allocator.destroy_buffer(staging.buffer, staging.allocation);
    allocator.destroy_image(t.image, t.allocation);
    logf(log::warn, "overlay: texture staging allocation failed");
    return false;
  }
  std::memcpy(staging.allocation.mapped, pixels, size_t(buffer.size));
  VkCommandBuffer cmd = m_context->command_buffer();
  image_barrier(cmd, t.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, 0,
                VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {w, h, 1};
  fn().vkCmdCopyBufferToImage(cmd, staging.buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  // Makes the copied texels visible to fragment shaders, so draws recorded later in this same
  // command buffer can sample the texture.
  image_barrier(cmd, t.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
  // The recorded copy still has to read this buffer, so it is scheduled before the steps below can
  // fail.
  staging.frames = kFramesToWait;
  m_scheduled_staging.push_back(staging);

  // From here on the upload is recorded: a failure hands the image to the
  // deferred release, since this frame's commands still name it.
  if (create_view(device, t.image, VK_FORMAT_R8G8B8A8_UNORM, &t.view) != VK_SUCCESS) {
    logf(log::warn, "overlay: texture image view creation failed");
    m_scheduled.push_back({t, kFramesToWait});
    return false;
  }
  if (allocate_set(device, m_pool, m_set_layout, &t.set) != VK_SUCCESS) {
    t.set = VK_NULL_HANDLE;
    logf(log::warn, "overlay: texture descriptor set allocation failed (pool exhausted?)");
    m_scheduled.push_back({t, kFramesToWait});
    return false;
  }
  write_image_set(device, t.set, 0, m_sampler, t.view);
  out = t;
  return true;
}

// Returns 0 when no texture was made. Real handles start at 1, so 0 is free to mean none.
u64 Overlay::create_texture(u32 w, u32 h, const u8* pixels) {
  if (w == 0 || h == 0 || !pixels || !m_started || !m_context->recording()) return 0;
  // Scheduled textures still hold their sets, so they count too. With 1024 sets and 16 reserved,
  // creation stops once live and scheduled textures reach 1008, and resumes as release_scheduled()
  // frees some.
  if (m_textures.size() + m_scheduled.size() + kReservedSets >= kPoolSets) {
    if (!m_pool_full_warned) {
      m_pool_full_warned = true;
      logf(log::warn, "overlay: texture pool full (%u sets); skipping further art", kPoolSets);
    }
    return 0;
  }
  Texture t;
  if (!make_texture(w, h, pixels, t)) return 0;
  const u64 handle = m_next_handle++;
  m_textures.emplace(handle, t);
  return handle;
}

// The handle dies at once, but the texture outlives it, so draw lists already holding its id can
// still be rendered. Unknown or already destroyed handles are ignored.
void Overlay::destroy_texture(u64 handle) {
  auto it = m_textures.find(handle);
  if (handle == 0 || it == m_textures.end()) return;
  m_scheduled.push_back({it->second, kFramesToWait});
  m_textures.erase(it);
}

void* Overlay::texture_id(u64 handle) const {
  auto it = m_textures.find(handle);
  if (handle == 0 || it == m_textures.end()) return nullptr;
  return as_id(it->second.set);
}

// Must run once per frame, since each call counts as one frame. An entry scheduled with 3 drops to
// 2, 1 and 0 over three calls and is freed by the fourth.
void Overlay::release_scheduled() {
  if (!m_started) return;
  for (size_t i = 0; i < m_scheduled.size();) {
    if (m_scheduled[i].frames > 0) {
      --m_scheduled[i].frames;
      ++i;
      continue;
    }
    free_texture(m_scheduled[i].texture);
    // i stays put, because the erase moves the next entry into this slot.
    m_scheduled.erase(m_scheduled.begin() + ptrdiff_t(i));
  }
  for (size_t i = 0; i < m_scheduled_staging.size();) {
    if (m_scheduled_staging[i].frames > 0) {
      --m_scheduled_staging[i].frames;
      ++i;
      continue;
    }
    m_context->allocator().destroy_buffer(m_scheduled_staging[i].buffer, m_scheduled_staging[i].allocation);
    m_scheduled_staging.erase(m_scheduled_staging.begin() + ptrdiff_t(i));
  }
}

// Uploads again when the atlas generation has changed, the atlas has lost its id or the last
// attempt failed; otherwise it costs only the comparison.
bool Overlay::upload_font() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  const u64 generation = osd::compat::generation();
  if (m_font_uploaded && generation == m_font_generation && atlas->TexID) return true;
  unsigned char* pixels = nullptr;
  int w = 0;
  int h = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (!pixels || w <= 0 || h <= 0) return false;
  // Earlier frames may still sample the old font, so it is scheduled like any other texture.
  if (m_font.image) m_scheduled.push_back({m_font, kFramesToWait});
  m_font = {};
  m_font_uploaded = false;
  // Cleared before the upload, so that a failure leaves no stale id and the next call tries again.
  atlas->SetTexID(nullptr);
  if (!make_texture(u32(w), u32(h), pixels, m_font)) return false;
  atlas->SetTexID(as_id(m_font.set));
  m_font_generation = generation;
  m_font_uploaded = true;
  return true;
}

// On failure the buffer is null and size is 0, so the next call starts afresh. Growing drops the
// old contents, which is fine because render() rewrites them each frame.
bool Overlay::ensure_buffer(VkBuffer& buffer, Allocation& allocation, VkDeviceSize& size, VkDeviceSize wanted,
                            VkBufferUsageFlags usage) {
  if (buffer && size >= wanted) return true;
  // The frame slot's fence has passed, so its old buffer is free to go.
  m_context->allocator().destroy_buffer(buffer, allocation);
  buffer = VK_NULL_HANDLE;
  size = 0;
  // Doubling keeps reallocation rare: a need of 100000 bytes gets 131072, and a later need of
  // 120000 reuses that buffer.
  VkDeviceSize grown = 64 * 1024;
  while (grown < wanted) grown *= 2;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = grown;
  info.usage = usage;
  if (m_context->allocator().create_buffer(info, MemoryKind::upload, &buffer, &allocation) != VK_SUCCESS ||
      !allocation.mapped) {
    m_context->allocator().destroy_buffer(buffer, allocation);
    buffer = VK_NULL_HANDLE;
    return false;
  }
  size = grown;
  return true;
}

// A failed upload can be ignored here, as render() tries again and draws nothing without a font.
void Overlay::new_frame() {
  if (!m_started || !m_context->recording() || !ImGui::GetCurrentContext()) return;
  upload_font();
}

// Expects ImGui's draw data to be finished, the swapchain image to be in the colour attachment
// layout and no rendering to be active on the command buffer.
void Overlay::render(bool draw) {
  if (!draw || !m_started || !m_context->recording() || !ImGui::GetCurrentContext()) return;
  if (!upload_font()) return;
  ImDrawData* data = ImGui::GetDrawData();
  if (!data || !data->Valid) return;
  const VkExtent2D extent = m_context->swapchain_extent();
  VkCommandBuffer cmd = m_context->command_buffer();
  Functions& f = fn();

  // Buffers belong to a frame slot, because the GPU may still be reading those of the other slots.
  FrameBuffers& b = m_frames[m_context->frame_index()];
  const VkDeviceSize vertex_bytes = VkDeviceSize(data->TotalVtxCount) * sizeof(ImDrawVert);
  const VkDeviceSize index_bytes = VkDeviceSize(data->TotalIdxCount) * sizeof(ImDrawIdx);
  if (vertex_bytes > 0) {
    if (!ensure_buffer(b.vertices, b.vertex_allocation, b.vertex_size, vertex_bytes,
                       VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
        !ensure_buffer(b.indices, b.index_allocation, b.index_size, index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT)) {
      return;
    }
    u8* vertices = static_cast<u8*>(b.vertex_allocation.mapped);
    u8* indices = static_cast<u8*>(b.index_allocation.mapped);
    // Lists are packed back to back, in the order in which the draw loop below advances its bases.
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      const size_t vb = size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert);
      const size_t ib = size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx);
      std::memcpy(vertices, list->VtxBuffer.Data, vb);
      std::memcpy(indices, list->IdxBuffer.Data, ib);
      vertices += vb;
      indices += ib;
    }
  }

  begin_color_rendering(cmd, m_context->swapchain_view(), extent, false);

  const float fb_width = data->DisplaySize.x * data->FramebufferScale.x;
  const float fb_height = data->DisplaySize.y * data->FramebufferScale.y;
  if (vertex_bytes > 0 && fb_width > 0 && fb_height > 0) {
    f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline);
    const VkDeviceSize zero = 0;
    f.vkCmdBindVertexBuffers(cmd, 0, 1, &b.vertices, &zero);
    f.vkCmdBindIndexBuffer(cmd, b.indices, 0, sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    const VkViewport viewport{0.0f, 0.0f, fb_width, fb_height, 0.0f, 1.0f};
    f.vkCmdSetViewport(cmd, 0, 1, &viewport);
    // Scale and offset that take DisplayPos to -1 and the far edge to 1. With DisplayPos.x 100 and
    // DisplaySize.x 200 they are 0.01 and -2, so x = 100 gives -1 and x = 300 gives 1.
    const float push[4] = {2.0f / data->DisplaySize.x, 2.0f / data->DisplaySize.y,
                           -1.0f - data->DisplayPos.x * 2.0f / data->DisplaySize.x,
                           -1.0f - data->DisplayPos.y * 2.0f / data->DisplaySize.y};
    f.vkCmdPushConstants(cmd, m_pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(push), push);
    const ImVec2 clip_off = data->DisplayPos;
    const ImVec2 clip_scale = data->FramebufferScale;
    u32 vertex_base = 0;
    u32 index_base = 0;
    VkDescriptorSet bound = VK_NULL_HANDLE;
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      for (int i = 0; i < list->CmdBuffer.Size; ++i) {
        const ImDrawCmd& c = list->CmdBuffer[i];
        if (c.UserCallback) {
          // The reset value is a marker and not a real function, so it must not be called.
          if (c.UserCallback != ImDrawCallback_ResetRenderState) c.UserCallback(list, &c);
          continue;
        }
        // Moves the clip rectangle from display to framebuffer coordinates: with no offset and a
        // scale of 2, 50 to 120 becomes 100 to 240. Vulkan does not accept negative scissor
        // offsets, hence the clamp at 0.
        const float x0 = std::max((c.ClipRect.x - clip_off.x) * clip_scale.x, 0.0f);
        const float y0 = std::max((c.ClipRect.y - clip_off.y) * clip_scale.y, 0.0f);
        const float x1 = std::min((c.ClipRect.z - clip_off.x) * clip_scale.x, float(extent.width));
        const float y1 = std::min((c.ClipRect.w - clip_off.y) * clip_scale.y, float(extent.height));
        if (x1 <= x0 || y1 <= y0 || c.ElemCount == 0) continue;
        // Width is measured from the truncated left edge to keep the right edge in place: 10.6 to
        // 20.4 gives offset 10 and width 10, ending at 20, where 20.4 - 10.6 would give 9 and end
        // at 19.
        const VkRect2D scissor{{i32(x0), i32(y0)}, {u32(x1 - i32(x0)), u32(y1 - i32(y0))}};
        f.vkCmdSetScissor(cmd, 0, 1, &scissor);
        VkDescriptorSet set = c.TextureId ? as_set(c.TextureId) : m_font.set;
        if (set != bound) {
          f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_pipeline_layout, 0, 1, &set, 0,
                                    nullptr);
          bound = set;
        }
        // Offsets in a command are relative to its own list. After a first list of 400 vertices
        // and 600 indices, a command with IdxOffset 30 and VtxOffset 0 starts at index 630 with
        // vertex offset 400.
        f.vkCmdDrawIndexed(cmd, c.ElemCount, 1, c.IdxOffset + index_base, i32(c.VtxOffset + vertex_base), 0);
      }
      vertex_base += u32(list->VtxBuffer.Size);
      index_base += u32(list->IdxBuffer.Size);
    }
  }
  device_functions().vkCmdEndRendering(cmd);
}

}  // namespace vrn::render::vk
