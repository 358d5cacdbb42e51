// The Model 3 scene set (tv3_scene) replays from a saved state: a state
// taken after frame SAVE_AT and loaded into a fresh machine of the set gives
// every later frame's software picture, and the machine's state at the end,
// byte for byte as the run that never stopped. The sanitizer tree replays a
// shorter stretch.
#include <gtest/gtest.h>

#include <vector>

#include "hw/model3/model3.h"
#include "render/model3/frame_builder.h"
#include "render/model3/soft_renderer.h"
#include "tests/hw/model2/model2_fixture.h"

namespace vrn::hw {
namespace {

#ifdef VRN_SCENE_SHORT
constexpr int save_at = 40, last = 100;
#else
constexpr int save_at = 200, last = 599;
#endif

// One window's worth of drawing: the frame builder that carries the texture
// mirror and the layers' scroll history from frame to frame, and the
// rasteriser, at render scale 1.
struct Screen {
  render::model3::FrameBuilder builder;
  render::model3::SoftRenderer renderer{0};
  std::vector<u32> pixels;

  Screen() { builder.set_options(render::model3::frame_options(1, 0, 0)); }

  // Builds the machine's last frame; draws it when asked.
  void submit(Machine& m, bool draw) {
    builder.submit(m.as_model3()->current_frame(), false);
    if (!draw) return;
    const render::model3::FrameView view = builder.view();
    pixels.assign(size_t(view.plan.width) * view.plan.height, 0);
    renderer.render(view, pixels);
  }
};

TEST(Model3Scene, LoadedStateRedrawsEveryFrame) {
  std::unique_ptr<Machine> a = test::load_set("tv3_scene");
  ASSERT_NE(a, nullptr) << "build the test sets into " << VRN_TESTSETS_DIR;
  ASSERT_NE(a->as_model3(), nullptr);
  Screen sa, sb;
  for (int frame = 1; frame <= save_at; ++frame) {
    a->run_frame();
    sa.submit(*a, false);
  }
  const std::vector<u8> state = test::save(*a);

  std::unique_ptr<Machine> b = test::load_set("tv3_scene");
  ASSERT_NE(b, nullptr);
  test::run(*b, 1);
  ASSERT_TRUE(b->load_state_data(state));
  int moved = 0;
  std::vector<u32> before;
  for (int frame = save_at + 1; frame <= last; ++frame) {
    a->run_frame();
    b->run_frame();
    sa.submit(*a, true);
    sb.submit(*b, true);
    if (sa.pixels != sb.pixels) {
      ADD_FAILURE() << "frame " << frame << " differs after the load";
      break;
    }
    if (!before.empty() && sa.pixels != before) ++moved;
    before = sa.pixels;
  }
  EXPECT_EQ(moved, last - save_at - 1) << "frames that differ from the one before";
  EXPECT_EQ(test::first_difference(test::save(*a), test::save(*b)), -1);
  EXPECT_EQ(a->frames_run(), b->frames_run());
}

}  // namespace
}  // namespace vrn::hw
