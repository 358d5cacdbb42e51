/*
 * Turns Vulkan results into log text and records image barriers. The check macros hand a call's
 * result to checked, which looks up a name through result_name only when a failure passes the log
 * threshold. image_barrier is separate from that path and records through the device function
 * table, which must be loaded first.
 */
#include "render/vk/check.h"

#include "app/log.h"
#include "render/vk/functions.h"

namespace vrn::render::vk {

const char* result_name(VkResult result) {
  switch (result) {
// The macro builds both the case label and the returned text from one token, so a name cannot
// drift from its value.
#define VRN_VK_NAME(r) \
  case r:              \
    return #r;
    VRN_VK_NAME(VK_SUCCESS)
    VRN_VK_NAME(VK_NOT_READY)
    VRN_VK_NAME(VK_TIMEOUT)
    VRN_VK_NAME(VK_EVENT_SET)
    VRN_VK_NAME(VK_EVENT_RESET)
    VRN_VK_NAME(VK_INCOMPLETE)
    VRN_VK_NAME(VK_SUBOPTIMAL_KHR)
    VRN_VK_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
    VRN_VK_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    VRN_VK_NAME(VK_ERROR_INITIALIZATION_FAILED)
    VRN_VK_NAME(VK_ERROR_DEVICE_LOST)
    VRN_VK_NAME(VK_ERROR_MEMORY_MAP_FAILED)
    VRN_VK_NAME(VK_ERROR_LAYER_NOT_PRESENT)
    VRN_VK_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
    VRN_VK_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
    VRN_VK_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
    VRN_VK_NAME(VK_ERROR_TOO_MANY_OBJECTS)
    VRN_VK_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
    VRN_VK_NAME(VK_ERROR_FRAGMENTED_POOL)
    VRN_VK_NAME(VK_ERROR_UNKNOWN)
    VRN_VK_NAME(VK_ERROR_OUT_OF_POOL_MEMORY)
    VRN_VK_NAME(VK_ERROR_INVALID_EXTERNAL_HANDLE)
    VRN_VK_NAME(VK_ERROR_FRAGMENTATION)
    VRN_VK_NAME(VK_ERROR_SURFACE_LOST_KHR)
    VRN_VK_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    VRN_VK_NAME(VK_ERROR_OUT_OF_DATE_KHR)
    VRN_VK_NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
    VRN_VK_NAME(VK_ERROR_VALIDATION_FAILED_EXT)
#undef VRN_VK_NAME
    default:
      // Reached by codes a driver or extension returns that have no case above; like the others it
      // is a literal, so callers may keep the pointer.
      return "VkResult(unrecognised)";
  }
}

bool checked(VkResult result, const char* file, int line, const char* call, int level) {
  // Strict on purpose of the contract: VK_INCOMPLETE and VK_SUBOPTIMAL_KHR also count as failures
  // here.
  if (result == VK_SUCCESS) return true;
  // With the threshold at 4, a level 3 check logs nothing yet still returns false.
  if (log::level() <= level) log::write(level, "%s:%d: %s failed: %s", file, line, call, result_name(result));
  return false;
}

void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout old_layout,
                   VkImageLayout new_layout, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                   VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access) {
  VkImageMemoryBarrier2 barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
  barrier.srcStageMask = src_stage;
  barrier.srcAccessMask = src_access;
  barrier.dstStageMask = dst_stage;
  barrier.dstAccessMask = dst_access;
  barrier.oldLayout = old_layout;
  barrier.newLayout = new_layout;
  // Both families ignored means no queue ownership transfer takes place.
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  VkDependencyInfo dependency{};
  dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  device_functions().vkCmdPipelineBarrier2(cmd, &dependency);
}

}  // namespace vrn::render::vk
