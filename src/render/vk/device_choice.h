#pragma once
// Which physical device the backend takes, as plain rules over what each
// device reports, so the choice can be checked on made-up device tables.
#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>
#include <vulkan/vulkan.h>

#include "base/types.h"

namespace vrn::render::vk {

// What the context read of one physical device, in the loader's order.
struct DeviceCandidate {
  std::string name;
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  u32 api_version = 0;
  u32 graphics_family = 0xFFFFFFFF;  // first family with the graphics bit
  u32 present_family = 0xFFFFFFFF;   // first family that can present to the surface
  std::vector<std::string> extensions;
  bool has_features2 = true;  // vkGetPhysicalDeviceFeatures2 could be looked up
  bool has_features = false;  // dynamic rendering, synchronization2, demote (and extended dynamic state below 1.3)
};

// The four extensions a device below Vulkan 1.3 must offer.
const std::vector<const char*>& required_device_extensions();

bool offers(const std::vector<std::string>& extensions, const char* name);

// The device to use: the first qualifying device named exactly `configured`,
// else the first of the highest rank (discrete 5, integrated 3, others 1).
// Skipped devices are logged at debug level; -1 when none qualifies.
i32 choose_device(std::span<const DeviceCandidate> devices, u32 instance_api_version,
                  const std::string& configured);

// The fill-mask format: the first of D24_UNORM_S8_UINT, D32_SFLOAT_S8_UINT,
// D16_UNORM_S8_UINT and S8_UINT whose optimal tiling can be a depth-stencil
// attachment; VK_FORMAT_UNDEFINED when none can.
VkFormat choose_fill_mask_format(const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_features);

}  // namespace vrn::render::vk
