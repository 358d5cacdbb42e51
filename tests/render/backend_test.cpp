#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "render/backend.h"
#include "render/model3/frame_builder.h"

namespace vrn::render {
namespace {

TEST(RenderBackend, RenderScaleClamps) {
  EXPECT_EQ(clamp_render_scale(0), 1u);
  EXPECT_EQ(clamp_render_scale(1), 1u);
  EXPECT_EQ(clamp_render_scale(8), 8u);
  EXPECT_EQ(clamp_render_scale(9), 8u);
  EXPECT_EQ(clamp_render_scale(0xFFFFFFFFu), 8u);
}

TEST(RenderBackend, LineOfSightMailboxKeepsTheNewest) {
  LineOfSightMailbox box;
  EXPECT_EQ(box.read().stamp, 0u);
  // A renderer thread writes while the main thread reads: every read is one
  // whole record, never a mix of two.
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (u64 s = 1; s <= 20000; ++s) box.write({s, {u32(s), u32(s), u32(s), u32(s)}});
    stop = true;
  });
  while (!stop) {
    const LineOfSight r = box.read();
    ASSERT_TRUE(r.value[0] == u32(r.stamp) && r.value[3] == u32(r.stamp));
  }
  writer.join();
  EXPECT_EQ(box.read().stamp, 20000u);
  EXPECT_EQ(box.read().stamp, 20000u);  // reading does not clear it
}

TEST(RenderBackend, FrameBuilderTicketsAndOptions) {
  model3::FrameBuilder builder;
  EXPECT_EQ(builder.last_ticket(), 0u);
  builder.wait_all();  // nothing queued, no thread: returns at once
  std::atomic<int> done{0};
  EXPECT_EQ(builder.enqueue([&] { ++done; }), 1u);
  EXPECT_EQ(builder.enqueue([&] { ++done; }), 2u);
  const u64 last = builder.enqueue([&] { ++done; });
  EXPECT_EQ(last, 3u);
  builder.wait(last);
  EXPECT_EQ(done.load(), 3);

  model3::FrameOptions wide;
  wide.render_scale = 2;
  wide.wide_columns = 83;
  wide.widescreen = true;
  builder.set_options(wide);
  EXPECT_EQ(builder.output_width(), (496u + 166u) * 2);
  EXPECT_EQ(builder.output_height(), 768u);
  EXPECT_FALSE(builder.built());
  const u64 generation = builder.mirror().generation;
  builder.reset();
  EXPECT_EQ(builder.remembered_frame(), nullptr);
  EXPECT_EQ(builder.mirror().texels.size(), 2048u * 2048);
  // The texels stay; a full upload under a new generation follows.
  EXPECT_EQ(builder.mirror().generation, generation + 1);
  EXPECT_TRUE(builder.mirror().full_upload);
}

TEST(RenderBackend, Model3SideFillPicksTheRenderersMode) {
  struct Case {
    rom::SideFill fill;
    u32 mode;
  } cases[] = {
      {rom::SideFill::mirror, 1},
      {rom::SideFill::stretch, 3},
      {rom::SideFill::black, 2},
      {rom::SideFill::menu, 2},
      {rom::SideFill::pillarbox, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(model3::side_fill_mode(c.fill), c.mode) << int(c.fill);
}

TEST(RenderBackend, FrameBuilderDrainsItsQueueOnDestruction) {
  std::atomic<int> done{0};
  {
    model3::FrameBuilder builder;
    for (int k = 0; k < 50; ++k) builder.enqueue([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 50);
}

// A job that throws is logged and counted done: whoever waits for it, and
// the jobs queued after it, go on.
TEST(RenderBackend, FrameBuilderJobThatThrowsIsCountedDone) {
  model3::FrameBuilder builder;
  std::atomic<int> done{0};
  testing::internal::CaptureStderr();
  EXPECT_EQ(builder.enqueue([] { throw std::runtime_error("mesh out of range"); }), 1u);
  builder.enqueue([] { throw 7; });
  const u64 last = builder.enqueue([&] { ++done; });
  builder.wait(1);
  builder.wait(last);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(done.load(), 1);
  EXPECT_NE(log.find("frame builder: a job failed: mesh out of range\n"), std::string::npos) << log;
  EXPECT_NE(log.find("frame builder: a job failed\n"), std::string::npos) << log;
  builder.wait_all();
}

}  // namespace
}  // namespace vrn::render
