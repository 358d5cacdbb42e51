/*
 * Picks the physical device and the fill-mask format from plain data and makes no Vulkan calls
 * itself. choose_device puts each candidate through qualifies, which drops it at the first failing
 * test, and ranks the rest by type. The configured name is compared only after those tests, so
 * naming an unfit device does not force it. Nothing is kept from one call to the next.
 */
#include "render/vk/device_choice.h"

#include "app/log.h"

namespace vrn::render::vk {

const std::vector<const char*>& required_device_extensions() {
  static const std::vector<const char*> names{
      "VK_KHR_dynamic_rendering", "VK_KHR_synchronization2", "VK_EXT_shader_demote_to_helper_invocation",
      "VK_EXT_extended_dynamic_state"};
  return names;
}

bool offers(const std::vector<std::string>& extensions, const char* name) {
  for (const std::string& e : extensions) {
    if (e == name) return true;
  }
  return false;
}

namespace {

void skip(const char* format, const DeviceCandidate& d) {
  if (log::level() <= log::debug) log::write(log::debug, format, d.name.c_str());
}

bool qualifies(const DeviceCandidate& d, u32 instance_api_version) {
  if (d.graphics_family == 0xFFFFFFFF || d.present_family == 0xFFFFFFFF) {
    skip("skipping '%s': no graphics+present queue", d);
    return false;
  }
  if (!offers(d.extensions, "VK_KHR_swapchain")) {
    skip("skipping '%s': no swapchain support", d);
    return false;
  }
  // The lower of the two versions counts: a 1.3 device under a 1.1 instance is held to the
  // extension list, just as a 1.2 device is.
  const u32 api = std::min(instance_api_version, d.api_version);
  if (api < VK_API_VERSION_1_3) {
    for (const char* ext : required_device_extensions()) {
      if (offers(d.extensions, ext)) continue;
      if (log::level() <= log::debug) {
        log::write(log::debug, "skipping '%s': Vulkan %u.%u without %s", d.name.c_str(),
                   VK_API_VERSION_MAJOR(d.api_version), VK_API_VERSION_MINOR(d.api_version), ext);
      }
      return false;
    }
  }
  if (!d.has_features2) {
    skip("skipping '%s': vkGetPhysicalDeviceFeatures2 unavailable", d);
    return false;
  }
  if (!d.has_features) {
    skip("skipping '%s': no dynamic rendering, synchronization2, demote or extended dynamic state", d);
    return false;
  }
  return true;
}

int rank(VkPhysicalDeviceType type) {
  if (type == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) return 5;
  if (type == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU) return 3;
  return 1;
}

}  // namespace

i32 choose_device(std::span<const DeviceCandidate> devices, u32 instance_api_version,
                  const std::string& configured) {
  i32 best = -1;
  int best_rank = 0;
  for (size_t i = 0; i < devices.size(); ++i) {
    const DeviceCandidate& d = devices[i];
    if (!qualifies(d, instance_api_version)) continue;
    // Returning here beats the ranking, even over a higher-ranked device found earlier in the
    // loop; a name that matches nothing leaves the choice to the ranking.
    if (!configured.empty() && d.name == configured) {
      if (log::level() <= log::info) log::write(log::info, "using configured device '%s'", d.name.c_str());
      return i32(i);
    }
    const int r = rank(d.type);
    // Strictly greater keeps the earlier device on a tie: integrated, discrete, discrete gives
    // ranks 3, 5, 5 and index 1. Ranks start at 1, so a qualifying device always replaces the
    // initial -1.
    if (r > best_rank) {
      best = i32(i);
      best_rank = r;
    }
  }
  return best;
}

VkFormat choose_fill_mask_format(const std::function<VkFormatFeatureFlags(VkFormat)>& optimal_features) {
  for (VkFormat f : {VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT,
                     VK_FORMAT_S8_UINT}) {
    if (optimal_features(f) & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) return f;
  }
  return VK_FORMAT_UNDEFINED;
}

}  // namespace vrn::render::vk
