// The Vulkan Model 3 pass's uniform record strides for a device's offset
// alignment.
#include <gtest/gtest.h>

#include "render/vk/model3_pass.h"

namespace vrn::render::vk {
namespace {

TEST(VkModel3Strides, records_take_the_device_alignment_and_at_least_16_bytes) {
  struct Case {
    VkDeviceSize alignment;
    VkDeviceSize uniforms, fog;
  };
  for (const Case& c : {Case{256, 512, 256}, Case{64, 448, 64}, Case{16, 400, 64}, Case{4, 400, 64},
                        Case{0, 400, 64}}) {
    const auto s = Model3Pass::strides(c.alignment);
    EXPECT_EQ(s[0], c.uniforms) << "alignment " << c.alignment;
    EXPECT_EQ(s[1], c.fog) << "alignment " << c.alignment;
  }
}

}  // namespace
}  // namespace vrn::render::vk
