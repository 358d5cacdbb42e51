// The half of the context that turns the window into presented frames: the
// swapchain and its rebuilds, the surface's recovery, and the per-frame
// begin and end with three frames in flight.
#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "app/platform/platform.h"
#include "app/window.h"
#include "render/vk/check.h"
#include "render/vk/context.h"
#include "render/vk/functions.h"

namespace vrn::render::vk {
namespace {

const char* mode_name(VkPresentModeKHR mode) {
  switch (mode) {
    case VK_PRESENT_MODE_FIFO_KHR: return "FIFO";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE";
    default: return "other";
  }
}

// A surface query's failure: a lost surface is recovered at the next frame.
bool surface_query(VkResult r, const char* call, bool& surface_lost) {
  // VK_INCOMPLETE means the list grew between the counting call and the fetching call; the entries
  // already written are still usable.
  if (r == VK_SUCCESS || r == VK_INCOMPLETE) return true;
  if (r == VK_ERROR_SURFACE_LOST_KHR) {
    logf(log::warn, "swapchain: %s lost the surface (%s); will recreate", call, result_name(r));
    surface_lost = true;
  } else {
    logf(log::error, "%s failed: %s", call, result_name(r));
  }
  return false;
}

}  // namespace

// No member except m_surface_lost changes until vkCreateSwapchainKHR succeeds, so an earlier
// failure leaves the members describing the previous swapchain. The device must be idle when there
// is a previous one, because its views and semaphores are destroyed here.
bool Context::create_swapchain(VkSwapchainKHR previous) {
  Functions& f = fn();
  // The flag sends the next begin_frame() through recreate_surface().
  if (!m_surface) {
    m_surface_lost = true;
    return false;
  }
  VkSurfaceCapabilitiesKHR caps{};
  if (!surface_query(f.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(m_physical_device, m_surface, &caps),
                     "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", m_surface_lost)) {
    return false;
  }
  VkExtent2D extent = caps.currentExtent;
  // This special width means that the surface takes its size from the swapchain, so the window's
  // pixel size is used within the surface's limits. A window 5000 pixels wide with a maximum of
  // 4096 gives 4096; a negative size counts as 0 and rises to the minimum.
  if (extent.width == 0xFFFFFFFF) {
    int w = 0;
    int h = 0;
    if (m_window) osd::Window::pixel_size(*m_window, &w, &h);
    extent.width = std::clamp(u32(std::max(w, 0)), caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(u32(std::max(h, 0)), caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  // A swapchain with a zero extent is invalid, and some platforms report one for a minimised
  // window.
  if (extent.width == 0 || extent.height == 0) {
    logf(log::debug, "swapchain creation deferred: surface extent is zero");
    return false;
  }

  u32 count = 0;
  if (!surface_query(f.vkGetPhysicalDeviceSurfaceFormatsKHR(m_physical_device, m_surface, &count, nullptr),
                     "vkGetPhysicalDeviceSurfaceFormatsKHR", m_surface_lost)) {
    return false;
  }
  std::vector<VkSurfaceFormatKHR> formats(count);
  if (count && !surface_query(f.vkGetPhysicalDeviceSurfaceFormatsKHR(m_physical_device, m_surface, &count,
                                                                     formats.data()),
                              "vkGetPhysicalDeviceSurfaceFormatsKHR", m_surface_lost)) {
    return false;
  }
  // The second call may return fewer entries than the first one counted, so the unused tail is
  // dropped.
  formats.resize(count);
  if (formats.empty()) {
    logf(log::error, "the surface reports no supported formats");
    return false;
  }
  // The first format is the fallback. The loop prefers an 8-bit UNORM format because it stores the
  // shader's values without the sRGB encoding that an SRGB format would add.
  VkSurfaceFormatKHR format = formats[0];
  for (const VkSurfaceFormatKHR& sf : formats) {
    if ((sf.format == VK_FORMAT_B8G8R8A8_UNORM || sf.format == VK_FORMAT_R8G8B8A8_UNORM) &&
        sf.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      format = sf;
      break;
    }
  }

  count = 0;
  if (!surface_query(f.vkGetPhysicalDeviceSurfacePresentModesKHR(m_physical_device, m_surface, &count, nullptr),
                     "vkGetPhysicalDeviceSurfacePresentModesKHR", m_surface_lost)) {
    return false;
  }
  std::vector<VkPresentModeKHR> modes(count);
  if (count && !surface_query(f.vkGetPhysicalDeviceSurfacePresentModesKHR(m_physical_device, m_surface, &count,
                                                                          modes.data()),
                              "vkGetPhysicalDeviceSurfacePresentModesKHR", m_surface_lost)) {
    return false;
  }
  modes.resize(count);
  auto offered = [&](VkPresentModeKHR m) { return std::find(modes.begin(), modes.end(), m) != modes.end(); };
  // FIFO is the one mode that Vulkan requires a surface to support, so it needs no check. Without
  // vsync MAILBOX comes first because it does not tear, and IMMEDIATE, which may, comes second.
  VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
  if (!m_vsync) {
    if (offered(VK_PRESENT_MODE_MAILBOX_KHR)) mode = VK_PRESENT_MODE_MAILBOX_KHR;
    else if (offered(VK_PRESENT_MODE_IMMEDIATE_KHR)) mode = VK_PRESENT_MODE_IMMEDIATE_KHR;
  }

  // One image above the minimum, but at least four: a minimum of 2 gives 4 and a minimum of 4
  // gives 5. A maximum of 3 would cut either to 3, while a maximum of 0 means no limit.
  u32 images = std::max(caps.minImageCount + 1, 4u);
  if (caps.maxImageCount > 0) images = std::min(images, caps.maxImageCount);

  VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
    usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    logf(log::warn,
         "the surface does not support TRANSFER_DST usage; offscreen rendering will have to composite through a "
         "draw");
  }
  // The identity transform leaves any rotation to the presentation engine, so the passes can draw
  // upright. The current transform is the fallback because it is a supported one.
  const VkSurfaceTransformFlagBitsKHR transform =
      (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                                                                         : caps.currentTransform;

  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = m_surface;
  info.minImageCount = images;
  info.imageFormat = format.format;
  info.imageColorSpace = format.colorSpace;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = usage;
  const u32 families[2] = {m_graphics_family, m_present_family};
  // Concurrent sharing lets the two queue families use the images without ownership transfer
  // barriers, which end_frame() does not record.
  if (m_graphics_family != m_present_family) {
    info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
    info.queueFamilyIndexCount = 2;
    info.pQueueFamilyIndices = families;
  } else {
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  }
  info.preTransform = transform;
  info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  info.presentMode = mode;
  info.clipped = VK_TRUE;
  info.oldSwapchain = previous;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  if (!surface_query(f.vkCreateSwapchainKHR(m_device, &info, nullptr, &swapchain), "vkCreateSwapchainKHR",
                     m_surface_lost)) {
    return false;
  }
  // The views go before the swapchain that owns their images, and the old swapchain is destroyed
  // only now that its replacement exists.
  destroy_swapchain_views();
  if (previous) f.vkDestroySwapchainKHR(m_device, previous, nullptr);
  m_swapchain = swapchain;
  m_swapchain_format = format.format;
  m_swapchain_color_space = format.colorSpace;
  m_swapchain_extent = extent;
  m_present_mode = mode;

  // The requested count was only a minimum, so the driver may have created more images; the
  // per-image arrays below follow the real number.
  u32 actual_count = 0;
  VRN_VK_TRY(f.vkGetSwapchainImagesKHR(m_device, m_swapchain, &actual_count, nullptr));
  m_swapchain_images.resize(actual_count);
  VRN_VK_TRY(f.vkGetSwapchainImagesKHR(m_device, m_swapchain, &actual_count, m_swapchain_images.data()));
  // Filling with null first keeps the list destroyable if a view fails halfway, since
  // destroy_swapchain_views() skips null entries.
  m_swapchain_views.assign(actual_count, VK_NULL_HANDLE);
  for (u32 index = 0; index < actual_count; ++index) {
    VkImageViewCreateInfo view_info{};
    view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view_info.image = m_swapchain_images[index];
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = m_swapchain_format;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VRN_VK_TRY(f.vkCreateImageView(m_device, &view_info, nullptr, &m_swapchain_views[index]));
  }

  // These semaphores belong to swapchain images, not frame slots, because a present may still hold
  // one until its image is acquired again. They are rebuilt with the swapchain since the image
  // count can change.
  for (VkSemaphore s : m_render_finished) {
    if (s) f.vkDestroySemaphore(m_device, s, nullptr);
  }
  m_render_finished.assign(actual_count, VK_NULL_HANDLE);
  for (VkSemaphore& semaphore : m_render_finished) {
    VkSemaphoreCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    VRN_VK_TRY(f.vkCreateSemaphore(m_device, &info, nullptr, &semaphore));
  }
  // Null marks an image that no frame has used since this rebuild, so begin_frame() has no fence
  // to wait for.
  m_images_in_flight.assign(actual_count, VK_NULL_HANDLE);

  logf(log::info, "swapchain %ux%u, %u images, present mode %s, transform 0x%x (surface 0x%x)", extent.width,
       extent.height, actual_count, mode_name(mode), unsigned(transform), unsigned(caps.currentTransform));
  // A surface whose transform was not adopted can report suboptimal on every frame. begin_frame()
  // and end_frame() ignore that result while this is set, as a rebuild would choose the same
  // transform again.
  m_transform_mismatch = transform != caps.currentTransform;
  // Both flags are cleared only once everything has been built, so a failure above leaves a
  // pending rebuild pending.
  m_swapchain_stale = false;
  m_surface_lost = false;
  return true;
}

// The images belong to the swapchain and are only forgotten here; the views are ours to destroy.
void Context::destroy_swapchain_views() {
  for (VkImageView v : m_swapchain_views) {
    if (v) fn().vkDestroyImageView(m_device, v, nullptr);
  }
  m_swapchain_views.clear();
  m_swapchain_images.clear();
}

// Handles a changed size or a stale swapchain on a surface that still works, and hands over to
// recreate_surface() when it does not. False means there is nothing to draw into yet, and a later
// frame tries again.
bool Context::recreate_swapchain() {
  if (!m_window) return false;
  if (m_surface_lost || !m_surface) return recreate_surface();
  int w = 0;
  int h = 0;
  m_window->wait_for_stable_pixel_size(w, h);
  if (w <= 0 || h <= 0) {
    m_swapchain_stale = true;
    return false;
  }
  // Frames in flight may still use the old views and semaphores that create_swapchain() is about
  // to destroy.
  VRN_VK_WARN(fn().vkDeviceWaitIdle(m_device));
  return create_swapchain(m_swapchain);
}

// Tears down in the order Vulkan requires: views, swapchain, then surface. True is returned only
// when both a new surface and a new swapchain exist.
bool Context::recreate_surface() {
  Functions& f = fn();
  if (!m_window || !m_instance || !m_device) return false;
  // Set before the teardown so that each early return below leaves the flag raised and the next
  // frame starts the recovery again.
  m_surface_lost = true;
  VRN_VK_WARN(f.vkDeviceWaitIdle(m_device));
  destroy_swapchain_views();
  if (m_swapchain) f.vkDestroySwapchainKHR(m_device, m_swapchain, nullptr);
  m_swapchain = VK_NULL_HANDLE;
  if (m_surface) f.vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
  m_surface = VK_NULL_HANDLE;

  u64 surface = 0;
  if (!m_window->platform || !platform::vulkan_create_surface(*m_window->platform, m_instance, &surface)) {
    logf(log::warn, "SDL_Vulkan_CreateSurface deferred after surface loss: %s", platform::last_error().c_str());
    return false;
  }
  // VkSurfaceKHR is a pointer type on 64-bit builds and an integer on 32-bit ones, so the handle's
  // bytes are copied instead of cast.
  std::memcpy(&m_surface, &surface, sizeof(m_surface));
  VkBool32 present = VK_FALSE;
  // The device and its present queue family are kept, so the new surface must be one that this
  // family can present to.
  if (f.vkGetPhysicalDeviceSurfaceSupportKHR(m_physical_device, m_present_family, m_surface, &present) !=
          VK_SUCCESS ||
      !present) {
    logf(log::error, "recreated Vulkan surface is not supported by present queue");
    f.vkDestroySurfaceKHR(m_instance, m_surface, nullptr);
    m_surface = VK_NULL_HANDLE;
    return false;
  }
  int w = 0;
  int h = 0;
  m_window->wait_for_stable_pixel_size(w, h);
  // The surface itself is good from here on. If only the swapchain is missing, the stale flag
  // below sends the next frame to recreate_swapchain() and the new surface is kept, unless
  // create_swapchain() reports it lost again.
  m_surface_lost = false;
  if (w > 0 && h > 0 && create_swapchain(VK_NULL_HANDLE)) {
    logf(log::info, "recreated Vulkan surface and swapchain (%ux%u)", m_swapchain_extent.width,
         m_swapchain_extent.height);
    return true;
  }
  m_swapchain_stale = true;
  return false;
}

// Waits without a time limit. The caller passes its own text, file and line so that a logged
// failure points to the call and not to this helper.
bool Context::wait_fence(VkFence* fence, const char* text, const char* file, int line) {
  const VkResult r = fn().vkWaitForFences(m_device, 1, fence, VK_TRUE, UINT64_MAX);
  if (r == VK_ERROR_DEVICE_LOST) m_device_lost = true;
  return checked(r, file, line, text);
}

// An acquire that succeeded signals the frame's semaphore; when the frame
// then fails before anything waits on it, the semaphore would stay signalled
// and the next acquire with it would be invalid, so it is made anew.
bool Context::recreate_frame_semaphore() {
  Functions& f = fn();
  // The acquire may not have finished signalling the semaphore, and a semaphore in use must not be
  // destroyed.
  VRN_VK_WARN(f.vkDeviceWaitIdle(m_device));
  f.vkDestroySemaphore(m_device, m_image_available[m_frame_index], nullptr);
  m_image_available[m_frame_index] = VK_NULL_HANDLE;
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VRN_VK_TRY(f.vkCreateSemaphore(m_device, &info, nullptr, &m_image_available[m_frame_index]));
  return true;
}

// Makes the swapchain usable, waits for the frame slot, acquires an image and opens the command
// buffer. After false nothing is being recorded, so the caller must skip drawing and end_frame()
// for this frame.
bool Context::begin_frame() {
  Functions& f = fn();
  if (m_recording) {
    logf(log::error, "begin_frame called while a frame was already recording");
    return false;
  }
  if (!m_device) return false;
  u32 image = 0;
  bool acquired = false;
  // The second attempt exists for an acquire that finds the swapchain out of date or the surface
  // lost: it rebuilds and tries once more. If that fails too, the rebuild is still done but the
  // frame is given up, so a continuous resize cannot hold the loop here.
  for (int attempt = 0; attempt < 2 && !acquired; ++attempt) {
    if (!m_window || !m_window->platform || platform::window_minimised(*m_window->platform)) return false;
    int w = 0;
    int h = 0;
    osd::Window::pixel_size(*m_window, &w, &h);
    if (w < 1 || h < 1) return false;
    if (m_surface_lost || !m_surface) {
      if (!recreate_surface()) return false;
    }
    // The size is read again because recreate_surface() may have waited while the window was being
    // resized. A swapchain of 1280x720 against a window of 1281x720 is already stale.
    osd::Window::pixel_size(*m_window, &w, &h);
    if (w > 0 && h > 0 && (u32(w) != m_swapchain_extent.width || u32(h) != m_swapchain_extent.height)) {
      m_swapchain_stale = true;
    }
    if (m_swapchain_stale || !m_swapchain) {
      if (!recreate_swapchain()) return false;
    }
    // The slot's previous submission must have finished before its semaphore and command buffer
    // are used again. The wait comes before the acquire, so a failure here leaves no signalled
    // semaphore behind.
    if (!wait_fence(&m_in_flight[m_frame_index],
                    "note(vkWaitForFences(m_device, 1, &m_in_flight[m_frame_index], VK_TRUE, UINT64_MAX))", __FILE__,
                    __LINE__)) {
      return false;
    }
    const VkResult r = f.vkAcquireNextImageKHR(m_device, m_swapchain, UINT64_MAX, m_image_available[m_frame_index],
                                               VK_NULL_HANDLE, &image);
    if (r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR) {
      // A suboptimal image can still be drawn and presented, so this frame goes on and the rebuild
      // waits for the next one.
      if (r == VK_SUBOPTIMAL_KHR && !m_transform_mismatch) m_swapchain_stale = true;
      acquired = true;
    } else if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_ERROR_SURFACE_LOST_KHR) {
      const bool rebuilt = r == VK_ERROR_OUT_OF_DATE_KHR ? recreate_swapchain() : recreate_surface();
      if (!rebuilt || attempt > 0) return false;
    } else {
      if (r == VK_ERROR_DEVICE_LOST) m_device_lost = true;
      logf(log::error, "vkAcquireNextImageKHR failed: %s", result_name(r));
      return false;
    }
  }
  if (!acquired) return false;
  // The image cannot be used, but its acquire has signalled the semaphore, which therefore has to
  // be replaced.
  if (m_surface_lost || !m_swapchain || image >= m_images_in_flight.size()) {
    recreate_frame_semaphore();
    return false;
  }
  m_image_index = image;
  // Images need not come back in step with the frame slots. If image 0 was last drawn by slot 1
  // and is now acquired by slot 2, slot 1's fence must be waited for as well.
  if (m_images_in_flight[image] && m_images_in_flight[image] != m_in_flight[m_frame_index]) {
    if (!wait_fence(&m_images_in_flight[image],
                    "note(vkWaitForFences(m_device, 1, &m_images_in_flight[image_index], VK_TRUE, UINT64_MAX))",
                    __FILE__, __LINE__)) {
      // After a device loss a new semaphore would be of no use.
      if (!m_device_lost) recreate_frame_semaphore();
      return false;
    }
  }
  // The entry only borrows the slot's fence; it does not own it.
  m_images_in_flight[image] = m_in_flight[m_frame_index];

  VkCommandBuffer command_buffer = m_command_buffers[m_frame_index];
  // The fence is reset only after the early returns above, so those leave it signalled and the
  // next wait on it returns at once.
  if (!VRN_VK_OK(f.vkResetFences(m_device, 1, &m_in_flight[m_frame_index])) ||
      !VRN_VK_OK(f.vkResetCommandBuffer(command_buffer, 0))) {
    recreate_frame_semaphore();
    return false;
  }
  // The slot's fence has been waited for, so its last timestamps are as complete as they will get.
  // They must be read before the reset below erases them.
  collect_gpu_timings(m_frame_index);
  VkCommandBufferBeginInfo begin_info{};
  begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!VRN_VK_OK(f.vkBeginCommandBuffer(command_buffer, &begin_info))) {
    recreate_frame_semaphore();
    return false;
  }
  // A query must be reset before it is written again. Each slot has its own range, starting at
  // slot * kQueriesPerFrame, so this does not touch the queries of frames still in flight.
  if (m_query_pool) {
    f.vkCmdResetQueryPool(command_buffer, m_query_pool, m_frame_index * kQueriesPerFrame, kQueriesPerFrame);
  }
  m_recording = true;
  return true;
}

// Closes, submits and presents the frame that begin_frame() opened. A stale swapchain or lost
// surface found while presenting still returns true, since the work was submitted and the next
// begin_frame() does the rebuild.
bool Context::end_frame() {
  Functions& f = fn();
  if (!m_recording) {
    logf(log::error, "end_frame called without a matching begin_frame");
    return false;
  }
  VkCommandBuffer command_buffer = m_command_buffers[m_frame_index];
  // Expects the image in the colour attachment layout, as PresentPass::present() leaves it. No
  // destination access is needed because the semaphore wait in the present makes the writes
  // visible.
  image_barrier(command_buffer, m_swapchain_images[m_image_index], VK_IMAGE_ASPECT_COLOR_BIT,
                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, 0);
  // Cleared before the calls that can fail, so that the next begin_frame() is not refused as
  // already recording.
  m_recording = false;
  VRN_VK_TRY(f.vkEndCommandBuffer(command_buffer));

  VkSemaphoreSubmitInfo wait{};
  wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  wait.semaphore = m_image_available[m_frame_index];
  // Only colour output waits for the acquired image; earlier stages and compute or transfer work
  // may start before it is available.
  wait.stageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSemaphoreSubmitInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO;
  // Chosen by image index, while the wait semaphore above is chosen by frame slot; the two indices
  // can differ.
  signal.semaphore = m_render_finished[m_image_index];
  signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  VkCommandBufferSubmitInfo cmd{};
  cmd.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
  cmd.commandBuffer = command_buffer;
  VkSubmitInfo2 submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
  submit.waitSemaphoreInfoCount = 1;
  submit.pWaitSemaphoreInfos = &wait;
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &cmd;
  submit.signalSemaphoreInfoCount = 1;
  submit.pSignalSemaphoreInfos = &signal;
  // The fence is signalled when this submission completes, which is what the next begin_frame() on
  // this slot waits for.
  const VkResult submitted =
      device_functions().queue_submit2(m_graphics_queue, 1, &submit, m_in_flight[m_frame_index]);
  if (submitted == VK_ERROR_DEVICE_LOST) m_device_lost = true;
  if (!checked(submitted, __FILE__, __LINE__,
               "note(device_functions().queue_submit2(m_graphics_queue, 1, &submit, m_in_flight[m_frame_index]))")) {
    return false;
  }

  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &m_render_finished[m_image_index];
  present.swapchainCount = 1;
  present.pSwapchains = &m_swapchain;
  present.pImageIndices = &m_image_index;
  const VkResult r = f.vkQueuePresentKHR(m_present_queue, &present);
  // The slot advances whatever the present returned, because its fence and command buffer are now
  // in use by the submission. With three frames it runs 0, 1, 2, 0.
  m_frame_index = (m_frame_index + 1) % kFramesInFlight;
  switch (r) {
    case VK_SUCCESS:
      return true;
    case VK_SUBOPTIMAL_KHR:
      if (!m_transform_mismatch) m_swapchain_stale = true;
      return true;
    case VK_ERROR_OUT_OF_DATE_KHR:
      m_swapchain_stale = true;
      return true;
    case VK_ERROR_SURFACE_LOST_KHR:
      m_surface_lost = true;
      return true;
    default:
      if (r == VK_ERROR_DEVICE_LOST) m_device_lost = true;
      logf(log::error, "vkQueuePresentKHR failed: %s", result_name(r));
      return false;
  }
}

// Reads the timestamps of a slot's previous use without waiting, so the figures belong to an
// earlier frame than the one about to be recorded.
void Context::collect_gpu_timings(u32 frame) {
  if (!m_query_pool) return;
  // Two values per query: the timestamp, then a non-zero word if it is available.
  u64 values[kQueriesPerFrame * 2] = {};
  const VkResult result =
      fn().vkGetQueryPoolResults(m_device, m_query_pool, frame * kQueriesPerFrame, kQueriesPerFrame, sizeof(values),
                                 values, sizeof(u64) * 2, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
  // VK_NOT_READY is normal when a pass did not run and left its queries unwritten; the
  // availability words below sort out the pairs that did.
  if (result != VK_SUCCESS && result != VK_NOT_READY) {
    checked(result, __FILE__, __LINE__, "result", log::warn);
    return;
  }
  // The order must match the timestamp numbers that the passes write: entry k is measured by
  // queries 2k and 2k + 1.
  GpuTimings::Entry* entries[5] = {&m_gpu_timings.texture_decode, &m_gpu_timings.poly3d, &m_gpu_timings.composite,
                                   &m_gpu_timings.present, &m_gpu_timings.tilemap_compose};
  for (u32 k = 0; k < 5; ++k) {
    // For k = 3, the present pass, first is values[12] with its availability in values[13], and
    // second is values[14] with values[15], which are queries 6 and 7.
    const u64* first = values + 4 * k;
    const u64* second = first + 2;
    if (first[1] && second[1]) {
      // The period is in nanoseconds per tick: 150000 ticks at 10 ns are 1500000 ns, or 1.5 ms. A
      // pair with either end unavailable is reset instead, so an old figure is not shown as
      // current.
      entries[k]->ms = double(second[0] - first[0]) * m_timestamp_period / 1000000.0;
      entries[k]->valid = true;
    } else {
      *entries[k] = {};
    }
  }
}

}  // namespace vrn::render::vk
