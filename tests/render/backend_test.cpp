#include <gtest/gtest.h>

#include <atomic>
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

TEST(RenderBackend, FrameBuilderDrainsItsQueueOnDestruction) {
  std::atomic<int> done{0};
  {
    model3::FrameBuilder builder;
    for (int k = 0; k < 50; ++k) builder.enqueue([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 50);
}

}  // namespace
}  // namespace vrn::render
