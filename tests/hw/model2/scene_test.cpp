// The scene sets' boards replay from a saved state: a state taken after
// frame SAVE_AT and loaded into a fresh machine of the set gives every
// later frame's software picture, and the machine's state at the end, byte
// for byte as the run that never stopped. The sanitizer tree replays a
// shorter stretch.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "hw/model2/model2_softrender.h"
#include "tests/hw/model2/model2_fixture.h"

namespace vrn::hw {
namespace {

#ifdef VRN_SCENE_SHORT
constexpr int save_at = 40, last = 100;
#else
constexpr int save_at = 200, last = 599;
#endif

// The software picture of the machine's last frame.
std::vector<u32> picture(Machine& m, Model2SoftRenderer& renderer) {
  Model2MachineBase& board = *m.as_model2_base();
  board.compose_video();
  std::vector<u32> pixels(Model2SoftRenderer::picture_pixels, 0);
  renderer.render_machine(board, board.render_frame(), pixels);
  return pixels;
}

class SceneReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(SceneReplay, LoadedStateRedrawsEveryFrame) {
  const std::string set = GetParam();
  std::unique_ptr<Machine> a = test::load_set(set);
  ASSERT_NE(a, nullptr) << "build the test sets into " << VRN_TESTSETS_DIR;
  test::run(*a, save_at + 1);
  const std::vector<u8> state = test::save(*a);

  std::unique_ptr<Machine> b = test::load_set(set);
  ASSERT_NE(b, nullptr);
  test::run(*b, 1);
  ASSERT_TRUE(b->load_state_data(state));
  Model2SoftRenderer ra, rb;
  int drawn = 0;
  for (int frame = save_at + 1; frame <= last; ++frame) {
    a->run_frame();
    b->run_frame();
    const std::vector<u32> pa = picture(*a, ra), pb = picture(*b, rb);
    if (pa != pb) {
      ADD_FAILURE() << set << ": frame " << frame << " differs after the load";
      break;
    }
    if (ra.pixels_written() > 0) ++drawn;
  }
  EXPECT_EQ(drawn, last - save_at) << "frames with 3D pixels";
  EXPECT_EQ(test::first_difference(test::save(*a), test::save(*b)), -1);
  EXPECT_EQ(a->frames_run(), b->frames_run());
}

INSTANTIATE_TEST_SUITE_P(Sets, SceneReplay,
                         ::testing::Values("tv1_scene", "tv2a_scene", "tv2o_scene", "tv2b_scene",
                                           "tv2c_scene"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace vrn::hw
