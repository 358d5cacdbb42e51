// The Vulkan Model 3 pass on lavapipe (validation and synchronization
// validation on): its targets for a native width and render scale, the
// depth formats of a device without D32S8, and what a frame uploads.
#include <gtest/gtest.h>

#include "render/model3/frame_builder.h"
#include "tests/render/model3/scene_fixture.h"
#include "tests/render/vk/vk_fixture.h"

namespace vrn::render::vk::test {
namespace {

class m3_vulkan : public VkGpuTest {
 protected:
  bool started() {
    if (!m_display || !m_display->ok()) return false;
    return start(BackendSettings{});
  }
  // One Model 3 frame through the backend.
  bool frame(const hw::model3::VideoFrame& f) {
    if (!m_backend->begin_frame()) return false;
    m_backend->submit_model3_frame(f);
    m_backend->render_model3_frame();
    m_backend->present();
    return m_backend->end_frame();
  }
};

TEST_F(m3_vulkan, targets_and_layer_images_follow_the_native_width_and_render_scale) {
  if (!started()) GTEST_SKIP() << "no Xvfb display or Vulkan device";
  struct Case {
    u32 scale, native_width, layer_width, target_width, target_height;
  };
  for (const Case& c : {Case{1, 496, 512, 512, 384}, Case{1, 528, 528, 576, 384}, Case{2, 528, 528, 1088, 768}}) {
    Model3Pass pass;
    ASSERT_TRUE(pass.init(m_backend->context(), c.scale, c.native_width));
    EXPECT_EQ(pass.layer_width(), c.layer_width) << c.native_width;
    EXPECT_EQ(pass.target_width(), c.target_width) << c.scale << "x " << c.native_width;
    EXPECT_EQ(pass.target_height(), c.target_height) << c.scale << "x " << c.native_width;
    EXPECT_EQ(pass.depth_format, VK_FORMAT_D32_SFLOAT_S8_UINT);
    EXPECT_EQ(pass.flat_depth_format(), VK_FORMAT_UNDEFINED);
  }
  EXPECT_EQ(validation_lines(), "");
}

TEST_F(m3_vulkan, a_device_without_d32s8_takes_d24s8_with_flat_d32_and_says_so) {
  if (!started()) GTEST_SKIP() << "no Xvfb display or Vulkan device";
  Model3Pass pass;
  pass.force_d24(true);
  ASSERT_TRUE(pass.init(m_backend->context(), 1, 496));
  EXPECT_EQ(pass.depth_format, VK_FORMAT_D24_UNORM_S8_UINT);
  EXPECT_EQ(pass.flat_depth_format(), VK_FORMAT_D32_SFLOAT);
  EXPECT_NE(log_text().find("vk: model3 depth D24S8, D32_SFLOAT for passes without stencil draws"),
            std::string::npos);
  // Both fragment variants make pipelines.
  EXPECT_NE(pass.real3d_pipeline(0, true, 17, 0), VK_NULL_HANDLE);
  EXPECT_NE(pass.real3d_pipeline(1, false, 1, 1), VK_NULL_HANDLE);
  EXPECT_EQ(validation_lines(), "");
}

TEST_F(m3_vulkan, without_a_pack_the_atlas_is_one_texel_and_an_unchanged_frame_uploads_nothing) {
  if (!started()) GTEST_SKIP() << "no Xvfb display or Vulkan device";
  vrn::test::SceneFrame scene;
  scene.viewport(0, 0x100);
  // A VROM model: its vertices go to the cached pool once.
  scene.node(0x100, 0x01000000 | 0x100000);
  vrn::test::SceneFrame::model(scene.vrom, 0x100000,
                               {vrn::test::Polygon::flat({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}})});
  const Model3Pass& pass = m_backend->model3_pass();
  u64 after_first = 0;
  for (u64 serial = 1; serial <= 4; ++serial) {
    scene.frame.serial = serial;
    ASSERT_TRUE(frame(scene.done()));
    if (serial == 1) after_first = pass.uploaded_bytes();
  }
  EXPECT_GT(after_first, 0u);  // the texture bank's first fill and the model
  EXPECT_EQ(pass.uploaded_bytes(), after_first);
  EXPECT_GT(pass.uploaded_vertices(), 0u);
  EXPECT_FALSE(pass.atlas_present());
  EXPECT_EQ(pass.atlas_layers(), 2u);
  EXPECT_EQ(validation_lines(), "");
}

}  // namespace
}  // namespace vrn::render::vk::test
