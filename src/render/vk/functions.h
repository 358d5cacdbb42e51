#pragma once
// Every Vulkan call of the backend goes through one process-wide table,
// filled from the platform's vkGetInstanceProcAddr: the program does not link
// the loader, so a machine without one simply has no Vulkan and the OpenGL
// backend takes over. Tests replace single entries (the acquire, present,
// submit and fence waits) to script what the driver answers.
#include <vulkan/vulkan.h>

#include "base/types.h"

namespace vrn::render::vk {

// Looked up with a null instance.
#define VRN_VK_GLOBAL_FUNCTIONS(X)       \
  X(vkCreateInstance)                    \
  X(vkEnumerateInstanceExtensionProperties) \
  X(vkEnumerateInstanceLayerProperties)

// Looked up on the instance (vkEnumerateInstanceVersion is optional: a 1.0
// loader lacks it).
#define VRN_VK_INSTANCE_FUNCTIONS(X)             \
  X(vkDestroyInstance)                           \
  X(vkEnumeratePhysicalDevices)                  \
  X(vkGetPhysicalDeviceProperties)               \
  X(vkGetPhysicalDeviceQueueFamilyProperties)    \
  X(vkGetPhysicalDeviceFeatures)                 \
  X(vkGetPhysicalDeviceFormatProperties)         \
  X(vkGetPhysicalDeviceMemoryProperties)         \
  X(vkEnumerateDeviceExtensionProperties)        \
  X(vkCreateDevice)                              \
  X(vkGetDeviceProcAddr)                         \
  X(vkDestroySurfaceKHR)                         \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)        \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)   \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)        \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR)

#define VRN_VK_DEVICE_FUNCTIONS(X)   \
  X(vkDestroyDevice)                 \
  X(vkGetDeviceQueue)                \
  X(vkDeviceWaitIdle)                \
  X(vkQueueWaitIdle)                 \
  X(vkQueueSubmit)                   \
  X(vkCreateCommandPool)             \
  X(vkDestroyCommandPool)            \
  X(vkAllocateCommandBuffers)        \
  X(vkFreeCommandBuffers)            \
  X(vkResetCommandBuffer)            \
  X(vkBeginCommandBuffer)            \
  X(vkEndCommandBuffer)              \
  X(vkCreateSemaphore)               \
  X(vkDestroySemaphore)              \
  X(vkCreateFence)                   \
  X(vkDestroyFence)                  \
  X(vkWaitForFences)                 \
  X(vkResetFences)                   \
  X(vkCreateQueryPool)               \
  X(vkDestroyQueryPool)              \
  X(vkCmdResetQueryPool)             \
  X(vkGetQueryPoolResults)           \
  X(vkCreateSwapchainKHR)            \
  X(vkDestroySwapchainKHR)           \
  X(vkGetSwapchainImagesKHR)         \
  X(vkAcquireNextImageKHR)           \
  X(vkQueuePresentKHR)               \
  X(vkCreateImageView)               \
  X(vkDestroyImageView)              \
  X(vkCreateImage)                   \
  X(vkDestroyImage)                  \
  X(vkCreateBuffer)                  \
  X(vkDestroyBuffer)                 \
  X(vkGetBufferMemoryRequirements)   \
  X(vkGetImageMemoryRequirements)    \
  X(vkAllocateMemory)                \
  X(vkFreeMemory)                    \
  X(vkMapMemory)                     \
  X(vkUnmapMemory)                   \
  X(vkBindBufferMemory)              \
  X(vkBindImageMemory)               \
  X(vkInvalidateMappedMemoryRanges)  \
  X(vkCreateSampler)                 \
  X(vkDestroySampler)                \
  X(vkCreateDescriptorSetLayout)     \
  X(vkDestroyDescriptorSetLayout)    \
  X(vkCreateDescriptorPool)          \
  X(vkDestroyDescriptorPool)         \
  X(vkAllocateDescriptorSets)        \
  X(vkFreeDescriptorSets)            \
  X(vkUpdateDescriptorSets)          \
  X(vkCreatePipelineLayout)          \
  X(vkDestroyPipelineLayout)         \
  X(vkCreateShaderModule)            \
  X(vkDestroyShaderModule)           \
  X(vkCreateGraphicsPipelines)       \
  X(vkCreateComputePipelines)        \
  X(vkDestroyPipeline)               \
  X(vkCmdBindPipeline)               \
  X(vkCmdBindDescriptorSets)         \
  X(vkCmdBindVertexBuffers)          \
  X(vkCmdBindIndexBuffer)            \
  X(vkCmdPushConstants)              \
  X(vkCmdSetViewport)                \
  X(vkCmdSetScissor)                 \
  X(vkCmdDraw)                       \
  X(vkCmdDrawIndexed)                \
  X(vkCmdDispatch)                   \
  X(vkCmdCopyBufferToImage)          \
  X(vkCmdCopyImageToBuffer)          \
  X(vkCmdBlitImage)                  \
  X(vkCmdCopyImage)                  \
  X(vkCmdSetStencilReference)        \
  X(vkCmdClearAttachments)           \
  X(vkCmdFillBuffer)                 \
  X(vkCmdClearColorImage)            \
  X(vkCmdUpdateBuffer)               \
  X(vkCmdPipelineBarrier)            \
  X(vkCmdExecuteCommands)

struct Functions {
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
  PFN_vkEnumerateInstanceVersion vkEnumerateInstanceVersion = nullptr;  // optional
  PFN_vkCreateDebugUtilsMessengerEXT vkCreateDebugUtilsMessengerEXT = nullptr;  // optional
  PFN_vkDestroyDebugUtilsMessengerEXT vkDestroyDebugUtilsMessengerEXT = nullptr;
  PFN_vkGetPhysicalDeviceFeatures2 vkGetPhysicalDeviceFeatures2 = nullptr;  // or its KHR name
#define VRN_VK_MEMBER(name) PFN_##name name = nullptr;
  VRN_VK_GLOBAL_FUNCTIONS(VRN_VK_MEMBER)
  VRN_VK_INSTANCE_FUNCTIONS(VRN_VK_MEMBER)
  VRN_VK_DEVICE_FUNCTIONS(VRN_VK_MEMBER)
#undef VRN_VK_MEMBER
};

// The table. Entries stay null until their level was loaded.
Functions& fn();

// Loads the loader through the platform and fills the global entries;
// false (nothing logged) when there is no loader or it lacks them.
bool load_global_functions();
// The instance-level entries (every one required).
bool load_instance_functions(VkInstance instance);
// The device-level entries of the table (every one required); the nine
// entries that may carry an extension name are load_device_functions'.
bool load_core_device_functions(VkDevice device);

// The nine entry points that Vulkan 1.3 has in core and earlier devices
// offer as extensions; every pass calls them through this table.
struct DeviceFunctions {
  PFN_vkCmdBeginRendering vkCmdBeginRendering = nullptr;
  PFN_vkCmdEndRendering vkCmdEndRendering = nullptr;
  PFN_vkCmdPipelineBarrier2 vkCmdPipelineBarrier2 = nullptr;
  PFN_vkCmdWriteTimestamp2 vkCmdWriteTimestamp2 = nullptr;
  PFN_vkQueueSubmit2 queue_submit2 = nullptr;
  PFN_vkCmdSetDepthTestEnable vkCmdSetDepthTestEnable = nullptr;
  PFN_vkCmdSetDepthWriteEnable vkCmdSetDepthWriteEnable = nullptr;
  PFN_vkCmdSetDepthCompareOp vkCmdSetDepthCompareOp = nullptr;
  PFN_vkCmdSetStencilTestEnable vkCmdSetStencilTestEnable = nullptr;
};
DeviceFunctions& device_functions();
// Each under its core name, else its extension name; each one found under
// neither is logged; true only when all nine were found.
bool load_device_functions(VkDevice device);

}  // namespace vrn::render::vk
