/*
 * Fills the two function tables level by level. load_global_functions gets vkGetInstanceProcAddr
 * from the platform, load_instance_functions uses it with the created instance, and the device
 * loaders use the vkGetDeviceProcAddr found there, so they have to run in this order. The tables
 * are shared by the whole process, and loading for another instance or device overwrites their
 * entries. A missing name from a macro list makes its loader return false, yet the rest of that
 * list is still looked up.
 */
#include "render/vk/functions.h"

#include "app/log.h"
#include "app/platform/platform.h"

namespace vrn::render::vk {

Functions& fn() {
  static Functions table;
  return table;
}

DeviceFunctions& device_functions() {
  static DeviceFunctions table;
  return table;
}

bool load_global_functions() {
  Functions& f = fn();
  // A table that already has vkGetInstanceProcAddr keeps it, so a second call skips the platform
  // and only repeats the lookups.
  if (!f.vkGetInstanceProcAddr) {
    if (!platform::vulkan_load_library()) return false;
    f.vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(platform::vulkan_instance_proc_addr());
    if (!f.vkGetInstanceProcAddr) return false;
  }
  bool ok = true;
#define VRN_VK_LOAD(name)                                                                     \
  f.name = reinterpret_cast<PFN_##name>(f.vkGetInstanceProcAddr(VK_NULL_HANDLE, #name)); \
  ok = ok && f.name != nullptr;
  VRN_VK_GLOBAL_FUNCTIONS(VRN_VK_LOAD)
#undef VRN_VK_LOAD
  f.vkEnumerateInstanceVersion = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
      f.vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
  return ok;
}

bool load_instance_functions(VkInstance instance) {
  Functions& f = fn();
  bool ok = true;
#define VRN_VK_LOAD(name)                                                                \
  f.name = reinterpret_cast<PFN_##name>(f.vkGetInstanceProcAddr(instance, #name));       \
  if (!f.name) {                                                                         \
    if (log::level() <= log::error) log::write(log::error, "Vulkan: %s is unavailable", #name); \
    ok = false;                                                                          \
  }
  VRN_VK_INSTANCE_FUNCTIONS(VRN_VK_LOAD)
#undef VRN_VK_LOAD
  f.vkCreateDebugUtilsMessengerEXT = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
      f.vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
  f.vkDestroyDebugUtilsMessengerEXT = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
      f.vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
  f.vkGetPhysicalDeviceFeatures2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(
      f.vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceFeatures2"));
  // Core since Vulkan 1.1; an older instance can have it only under the KHR name, with the same
  // signature. If both lookups fail the entry stays null without affecting the result, so callers
  // have to test it.
  if (!f.vkGetPhysicalDeviceFeatures2) {
    f.vkGetPhysicalDeviceFeatures2 = reinterpret_cast<PFN_vkGetPhysicalDeviceFeatures2>(
        f.vkGetInstanceProcAddr(instance, "vkGetPhysicalDeviceFeatures2KHR"));
  }
  return ok;
}

bool load_core_device_functions(VkDevice device) {
  Functions& f = fn();
  bool ok = true;
#define VRN_VK_LOAD(name)                                                                \
  f.name = reinterpret_cast<PFN_##name>(f.vkGetDeviceProcAddr(device, #name));           \
  if (!f.name) {                                                                         \
    if (log::level() <= log::error) log::write(log::error, "Vulkan: %s is unavailable", #name); \
    ok = false;                                                                          \
  }
  VRN_VK_DEVICE_FUNCTIONS(VRN_VK_LOAD)
#undef VRN_VK_LOAD
  return ok;
}

namespace {

// The extension name is tried only when the core name gives null. A promoted function has the same
// signature under both names, so one pointer type serves for both. The entry is overwritten even
// when nothing is found, so no pointer from an earlier device stays behind.
template <typename Pfn>
bool load_either(VkDevice device, Pfn& out, const char* core, const char* extension) {
  PFN_vkVoidFunction p = fn().vkGetDeviceProcAddr(device, core);
  if (!p) p = fn().vkGetDeviceProcAddr(device, extension);
  out = reinterpret_cast<Pfn>(p);
  if (p) return true;
  if (log::level() <= log::error) log::write(log::error, "Vulkan: neither %s nor %s is available", core, extension);
  return false;
}

}  // namespace

bool load_device_functions(VkDevice device) {
  DeviceFunctions& d = device_functions();
  bool ok = true;
  // The &= does not short-circuit, so each missing entry gets its own log line. The && at the end
  // does, so the core list is loaded only once all nine were found.
  ok &= load_either(device, d.vkCmdBeginRendering, "vkCmdBeginRendering", "vkCmdBeginRenderingKHR");
  ok &= load_either(device, d.vkCmdEndRendering, "vkCmdEndRendering", "vkCmdEndRenderingKHR");
  ok &= load_either(device, d.vkCmdPipelineBarrier2, "vkCmdPipelineBarrier2", "vkCmdPipelineBarrier2KHR");
  ok &= load_either(device, d.vkCmdWriteTimestamp2, "vkCmdWriteTimestamp2", "vkCmdWriteTimestamp2KHR");
  ok &= load_either(device, d.queue_submit2, "vkQueueSubmit2", "vkQueueSubmit2KHR");
  ok &= load_either(device, d.vkCmdSetDepthTestEnable, "vkCmdSetDepthTestEnable", "vkCmdSetDepthTestEnableEXT");
  ok &= load_either(device, d.vkCmdSetDepthWriteEnable, "vkCmdSetDepthWriteEnable", "vkCmdSetDepthWriteEnableEXT");
  ok &= load_either(device, d.vkCmdSetDepthCompareOp, "vkCmdSetDepthCompareOp", "vkCmdSetDepthCompareOpEXT");
  ok &= load_either(device, d.vkCmdSetStencilTestEnable, "vkCmdSetStencilTestEnable",
                    "vkCmdSetStencilTestEnableEXT");
  return ok && load_core_device_functions(device);
}

}  // namespace vrn::render::vk
