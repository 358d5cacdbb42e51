/*
 * Fills a RenderFrame with nonzero values, clears it and checks that no counter, statistic or
 * polygon field carries over into the next use.
 */
#include "hw/model2/render_frame.h"

#include <gtest/gtest.h>

namespace vrn::hw {
namespace {

TEST(RenderFrame, ClearEmptiesTheListKeepingItsCapacity) {
  RenderFrame frame;
  for (int i = 0; i < 100; ++i) frame.add_polygon().light = u8(i);
  // Every value checked after the clear is first made nonzero, so a field that clear() skipped
  // would show.
  frame.sorted = 5;
  frame.culled = 6;
  frame.clipped_out = 7;
  frame.stats.opcode_counts[3] = 9;
  frame.stats.focus_x = 1.5f;
  frame.stats.centers[2].x = 4;
  // Read before the clear: equal capacity afterwards means the polygon storage was kept for
  // refilling.
  size_t capacity = frame.polygons.capacity();
  frame.clear();
  EXPECT_TRUE(frame.polygons.empty());
  EXPECT_EQ(frame.polygons.capacity(), capacity);
  EXPECT_EQ(frame.sorted, 0u);
  EXPECT_EQ(frame.culled, 0u);
  EXPECT_EQ(frame.clipped_out, 0u);
  EXPECT_EQ(frame.stats.opcode_counts[3], 0u);
  EXPECT_EQ(frame.stats.focus_x, 0.0f);
  EXPECT_EQ(frame.stats.centers[2].x, 0);
}

TEST(RenderFrame, NewPolygonHasThreeCornersAndNothingElse) {
  RenderFrame frame;
  // Dirties the first slot, so the polygon added after the clear fails if it inherits the old -1.
  frame.add_polygon().flat_color = -1;
  frame.clear();
  RenderPolygon& p = frame.add_polygon();
  EXPECT_EQ(p.count, 3);
  EXPECT_EQ(p.flags, 0);
  EXPECT_EQ(p.flat_color, 0);
  EXPECT_EQ(p.color, 0);
  EXPECT_EQ(p.lod, 0);
  EXPECT_EQ(p.clip_x1, 0);
  // Covers the whole vertex array, including entries beyond the three that count declares.
  for (const RenderVertex& v : p.vertices) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.v, 0.0f);
    EXPECT_EQ(v.w, 0.0f);
  }
}

}  // namespace
}  // namespace vrn::hw
