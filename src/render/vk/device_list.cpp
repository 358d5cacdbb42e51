#include "render/vk/device_list.h"

#include <cstring>
#include <vulkan/vulkan.h>

namespace vrn::render::vk {
namespace {

// Loaders that can hide non-conformant (portability) drivers only list them
// when the instance asks for the enumeration extension and sets its flag.
bool loader_offers(const char* extension) {
  uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkExtensionProperties> props(count);
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, props.data()) != VK_SUCCESS) {
    return false;
  }
  for (const auto& p : props) {
    if (std::strcmp(p.extensionName, extension) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> device_names() {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 0);

  const char* portability = VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  if (loader_offers(portability)) {
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &portability;
    info.flags |= VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
  }

  VkInstance instance = VK_NULL_HANDLE;
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return {};

  std::vector<std::string> names;
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
    std::vector<VkPhysicalDevice> devices(count);
    const VkResult r = vkEnumeratePhysicalDevices(instance, &count, devices.data());
    if (r == VK_SUCCESS || r == VK_INCOMPLETE) {
      for (uint32_t i = 0; i < count; ++i) {
        VkPhysicalDeviceProperties props{};
        vkGetPhysicalDeviceProperties(devices[i], &props);
        names.emplace_back(props.deviceName,
                           strnlen(props.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE));
      }
    }
  }
  vkDestroyInstance(instance, nullptr);
  return names;
}

}  // namespace vrn::render::vk
