#pragma once
// How the backend checks a Vulkan call whose failure ends an operation: the
// failure is logged with the file, the line and the call as written, and
// the operation returns false.
#include <vulkan/vulkan.h>

#include "app/log.h"
#include "base/types.h"

namespace vrn::render::vk {

// The VkResult enumerator's name, "VkResult(unrecognised)" for others.
const char* result_name(VkResult result);

// Logs "%s:%d: %s failed: %s" at `level` (error, or warn for a failed wait
// for an idle device) when `result` is not VK_SUCCESS; true on success.
bool checked(VkResult result, const char* file, int line, const char* call, int level = 4);

// Writes a log line when `level` passes the threshold, tested before formatting.
template <typename... A>
void logf(int level, const char* format, A... args) {
  if (log::level() <= level) log::write(level, format, args...);
}

// One synchronization2 image barrier over all levels and layers.
void image_barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout old_layout,
                   VkImageLayout new_layout, VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access,
                   VkPipelineStageFlags2 dst_stage, VkAccessFlags2 dst_access);

}  // namespace vrn::render::vk

// `return false` from the enclosing operation when the call fails.
#define VRN_VK_TRY(call)                                                           \
  do {                                                                             \
    if (!::vrn::render::vk::checked((call), __FILE__, __LINE__, #call)) return false; \
  } while (0)
// The result of a checked call as a bool, for callers that clean up first.
#define VRN_VK_OK(call) ::vrn::render::vk::checked((call), __FILE__, __LINE__, #call)
// A warn-level check that stops nothing.
#define VRN_VK_WARN(call) (void)::vrn::render::vk::checked((call), __FILE__, __LINE__, #call, 3)
