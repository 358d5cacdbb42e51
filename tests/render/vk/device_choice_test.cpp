// The device choice on made-up device tables, and the fill-mask format.
#include "render/vk/device_choice.h"

#include <gtest/gtest.h>

#include "render/vk/present_pass.h"

namespace vrn::render::vk {
namespace {

// Builds a candidate that qualifies as it stands under a 1.3 instance: both queue families, the
// swapchain extension and the features. A case then spoils one property of it, so a rejection can
// only come from that property.
DeviceCandidate device(const char* name, VkPhysicalDeviceType type, u32 api = VK_API_VERSION_1_3) {
  DeviceCandidate d;
  d.name = name;
  d.type = type;
  d.api_version = api;
  d.graphics_family = 0;
  d.present_family = 0;
  d.extensions = {"VK_KHR_swapchain"};
  d.has_features = true;
  return d;
}

constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

TEST(VkDeviceChoice, ranks_and_names) {
  struct Case {
    const char* what;
    std::vector<DeviceCandidate> devices;
    std::string configured;
    // Index into devices, or -1 when no device qualifies.
    i32 chosen;
  };
  DeviceCandidate no_present = device("B", kDiscrete);
  // All bits set marks a missing family; 0 could not, because it is a valid family index.
  no_present.present_family = 0xFFFFFFFF;
  DeviceCandidate no_swapchain = device("B", kDiscrete);
  no_swapchain.extensions.clear();
  // Vulkan 1.3 has these features in core, so a 1.2 device must list them as extensions. This one
  // lacks extended dynamic state.
  DeviceCandidate old_without_state = device("B", kDiscrete, VK_API_VERSION_1_2);
  old_without_state.extensions = {"VK_KHR_swapchain", "VK_KHR_dynamic_rendering", "VK_KHR_synchronization2",
                                  "VK_EXT_shader_demote_to_helper_invocation"};
  // Copied before the last extension is added, so the two 1.2 devices differ in that one entry
  // alone.
  DeviceCandidate old_with_all = old_without_state;
  old_with_all.extensions.push_back("VK_EXT_extended_dynamic_state");
  DeviceCandidate no_features = device("B", kDiscrete);
  no_features.has_features = false;
  // The rejection cases put a CPU device at index 0 and a flawed discrete one at index 1. The
  // discrete one would win on rank, so an answer of 0 proves that it was skipped and not merely
  // outranked.
  const Case cases[] = {
      {"a discrete GPU beats an earlier integrated one", {device("A", kIntegrated), device("B", kDiscrete)}, "", 1},
      {"two of a kind: the first", {device("A", kDiscrete), device("B", kDiscrete)}, "", 0},
      {"the exact name wins over the rank", {device("A", kDiscrete), device("B", kCpu)}, "B", 1},
      {"a prefix is not the name", {device("A", kIntegrated), device("Bx", kCpu)}, "B", 0},
      {"a name matching nothing: the automatic choice", {device("A", kCpu), device("B", kIntegrated)}, "Z", 1},
      {"no present queue", {device("A", kCpu), no_present}, "", 0},
      {"no swapchain", {device("A", kCpu), no_swapchain}, "", 0},
      {"1.2 without extended dynamic state", {device("A", kCpu), old_without_state}, "", 0},
      {"1.2 with the four extensions", {device("A", kCpu), old_with_all}, "", 1},
      {"features missing", {device("A", kCpu), no_features}, "", 0},
      {"none qualifies", {no_present, no_swapchain}, "", -1},
      {"a skipped device is not taken by name", {device("A", kCpu), no_present}, "B", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(choose_device(c.devices, VK_API_VERSION_1_3, c.configured), c.chosen);
  }
  // A 1.3 device behind a 1.2 instance needs the extensions too.
  const std::vector<DeviceCandidate> plain{device("A", kDiscrete)};
  // The same kind of device is chosen under a 1.3 instance in the table above, so the -1 here
  // comes from the instance version alone.
  EXPECT_EQ(choose_device(plain, VK_API_VERSION_1_2, ""), -1);
}

TEST(VkDeviceChoice, fill_mask_format_prefers_combined_formats_in_order) {
  struct Case {
    std::vector<VkFormat> supported;
    VkFormat chosen;
  };
  // The supported lists are not in order of preference: S8 stands first in the first row, yet
  // D24S8 is expected. Stencil-only S8 is taken when no combined format is there, and a depth
  // format without stencil gives VK_FORMAT_UNDEFINED.
  const Case cases[] = {
      {{VK_FORMAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT}, VK_FORMAT_D24_UNORM_S8_UINT},
      {{VK_FORMAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT}, VK_FORMAT_D32_SFLOAT_S8_UINT},
      {{VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_S8_UINT}, VK_FORMAT_D16_UNORM_S8_UINT},
      {{VK_FORMAT_S8_UINT}, VK_FORMAT_S8_UINT},
      {{VK_FORMAT_D32_SFLOAT}, VK_FORMAT_UNDEFINED},
  };
  for (const Case& c : cases) {
    // Plays the driver's format query: a listed format can be a depth-stencil attachment, and 0
    // means it has no usable feature.
    const VkFormat f = choose_fill_mask_format([&](VkFormat format) -> VkFormatFeatureFlags {
      for (VkFormat s : c.supported) {
        if (s == format) return VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
      }
      return 0;
    });
    EXPECT_EQ(f, c.chosen);
  }
}

// The present rectangle: integer scaling in a window lower than 384 makes
// the picture taller than the window, and the scissor must stay inside it.
TEST(VkPresentRect, integer_scaling_places_and_clamps) {
  PresentOptions o;
  o.scaling_method = 3;
  o.aspect_mode = 0;
  // 1000 / 384 is 2.6, cut to 2, which gives 1024 x 768. The margins are (1600 - 1024) / 2 = 288
  // and (1000 - 768) / 2 = 116, and the scissor equals the viewport because nothing sticks out.
  PresentRect r = present_rect({1600, 1000}, o);
  EXPECT_FLOAT_EQ(r.viewport.width, 1024.0f);
  EXPECT_FLOAT_EQ(r.viewport.height, 768.0f);
  EXPECT_EQ(r.scissor.offset.x, 288);
  EXPECT_EQ(r.scissor.offset.y, 116);
  EXPECT_EQ(r.scissor.extent.width, 1024u);
  EXPECT_EQ(r.scissor.extent.height, 768u);

  // The factor does not drop below 1, so the picture is 384 rows high in a 300-row window and
  // starts at (300 - 384) / 2 = -42. The viewport may keep that negative y, but Vulkan forbids a
  // negative scissor offset, so the scissor is cut to rows 0 to 300.
  r = present_rect({640, 300}, o);
  EXPECT_FLOAT_EQ(r.viewport.height, 384.0f);
  EXPECT_LT(r.viewport.y, 0.0f);
  EXPECT_GE(r.scissor.offset.x, 0);
  EXPECT_EQ(r.scissor.offset.y, 0);
  // The cast to unsigned relies on the offset having been checked as not negative.
  EXPECT_LE(u32(r.scissor.offset.x) + r.scissor.extent.width, 640u);
  EXPECT_EQ(r.scissor.extent.height, 300u);

  o.aspect_mode = 3;  // stretch ignores the integer snap
  r = present_rect({640, 300}, o);
  EXPECT_EQ(r.scissor.extent.width, 640u);
  EXPECT_EQ(r.scissor.extent.height, 300u);
}

}  // namespace
}  // namespace vrn::render::vk
