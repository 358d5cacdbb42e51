// Model 1 frames drawn by the asynchronous software renderer while the
// board runs on: each picture is the synchronous one of the frame before.
// Runs in the thread-sanitizer tree too (label tsan): the board rewrites
// its frames, overlay list and memories while the picture is drawn.
#include <gtest/gtest.h>

#include <vector>

#include "hw/model1/model1.h"
#include "hw/model2/async_softrender.h"
#include "hw/model2/model2_softrender.h"
#include "tests/hw/model2/model2_fixture.h"

namespace vrn::hw {
namespace {

constexpr u32 N = Model2SoftRenderer::picture_pixels;

TEST(Model1Render, AsyncPicturesFollowTheBoard) {
  std::unique_ptr<Machine> a = test::load_set("tv1_flat");
  std::unique_ptr<Machine> b = test::load_set("tv1_flat");
  ASSERT_TRUE(a && b) << "build the test sets into " << VRN_TESTSETS_DIR;
  Model2MachineBase& ma = *a->as_model2_base();
  Model2MachineBase& mb = *b->as_model2_base();
  Model2SoftRenderer async_renderer, sync_renderer;
  AsyncSoftRenderer async(async_renderer);
  std::vector<u32> target(N, 0), expected(N, 0);
  for (u32 frame = 0; frame < 12; ++frame) {
    a->run_frame();  // while the previous picture is drawn
    async.wait();
    if (frame > 0) {
      ASSERT_TRUE(target == expected) << "picture of frame " << frame - 1;
    }
    b->run_frame();
    mb.compose_video();
    sync_renderer.render_machine(mb, mb.render_frame(), expected);
    ma.compose_video();
    async.submit(ma, target, false);
  }
  async.wait();
  EXPECT_TRUE(target == expected) << "picture of the last frame";
  EXPECT_GT(async_renderer.pixels_written(), 0u);
}

}  // namespace
}  // namespace vrn::hw
