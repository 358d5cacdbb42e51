/*
 * Runs hand-made polygon lists on a fake machine through build_model2_geometry and checks the
 * triangle list, the per-polygon records and the draw batches that come out. polygon() makes the
 * input and build() wraps the call, so tests differ mainly in the frame they set. Each output
 * vertex carries an index into params and geoms, which have equal length, and batches cut the
 * vertex list into consecutive runs with one clip window and one kind of opacity. With blending
 * on, stippled polygons move behind the rest in reverse list order. Further tests fix the capacity
 * limits and the clamping of a batch to the screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "render/model2_geometry.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/render/sheet_texel.h"

namespace vrn::render {
namespace {

using vrn::test::FakeModel2Machine;
using test::set_texel;

// Corners lie on a circle of radius 50 around (200, 150), each with its own z, u and v, so a
// misplaced corner shows up. Corner 3 has z 13, u 3 and v 6; z starts at 10, which keeps 1/z
// finite. The clip bounds are inclusive, so the defaults cover 496 x 384. Only eight corners are
// filled, whatever the count.
hw::RenderPolygon polygon(u32 count, u16 flags = 0, i16 x0 = 0, i16 y0 = 0, i16 x1 = 495, i16 y1 = 383) {
  hw::RenderPolygon p;
  p.count = u8(count);
  p.flags = flags;
  p.clip_x0 = x0;
  p.clip_y0 = y0;
  p.clip_x1 = x1;
  p.clip_y1 = y1;
  for (u32 k = 0; k < 8 && k < count; ++k) {
    const float a = float(k) * 6.2831853f / float(count);
    p.vertices[k] = {200 + 50 * std::cos(a), 150 + 50 * std::sin(a), 10.0f + float(k), float(k), float(2 * k), 0};
  }
  return p;
}

Model2Geometry build(FakeModel2Machine& m, bool blend = false, bool* warned = nullptr) {
  return build_model2_geometry(&m, m.video(), warned, nullptr, blend);
}

constexpr u16 kTranslucent = hw::RenderPolygon::translucent;
constexpr u16 kTextured = hw::RenderPolygon::textured;
constexpr u16 kStipple = hw::RenderPolygon::stippled;

TEST(Model2Geometry, EmptyFrameOrNoMachine) {
  FakeModel2Machine m;
  for (const Model2Geometry& g : {build(m), build_model2_geometry(nullptr, m.video(), nullptr, nullptr, true)}) {
    EXPECT_TRUE(g.vertices.empty() && g.params.empty() && g.geoms.empty() && g.batches.empty());
    EXPECT_EQ(g.polygons_drawn, 0u);
    EXPECT_EQ(g.polygons_blank, 0u);
  }
  // With a polygon now in the frame, an empty result can only come from the null machine.
  m.m_frame.polygons = {polygon(3)};
  EXPECT_TRUE(build_model2_geometry(nullptr, m.video(), nullptr, nullptr, false).vertices.empty());
}

TEST(Model2Geometry, ReusedResultKeepsItsCapacity) {
  FakeModel2Machine m;
  // Every third polygon from 0 on is stippled, 34 of the 100, so with blending on both the direct
  // and the moved vertices are exercised on reuse.
  for (int k = 0; k < 100; ++k) m.m_frame.polygons.push_back(polygon(8, k % 3 ? 0 : kStipple));
  Model2Geometry g;
  build_model2_geometry(g, &m, m.video(), nullptr, nullptr, true);
  // An unchanged data pointer after the second build shows that the vector was refilled in place
  // and not reallocated.
  const PolyVertex* vertices = g.vertices.data();
  const PolyGeom* geoms = g.geoms.data();
  const Model2Geometry fresh = build(m, true);
  build_model2_geometry(g, &m, m.video(), nullptr, nullptr, true);
  EXPECT_EQ(g.vertices.data(), vertices);
  EXPECT_EQ(g.geoms.data(), geoms);
  ASSERT_EQ(g.vertices.size(), fresh.vertices.size());
  EXPECT_EQ(0, std::memcmp(g.vertices.data(), fresh.vertices.data(), g.vertices.size() * sizeof(PolyVertex)));
  ASSERT_EQ(g.batches.size(), fresh.batches.size());
  EXPECT_EQ(g.polygons_drawn, fresh.polygons_drawn);
  // A null machine empties it.
  build_model2_geometry(g, nullptr, m.video(), nullptr, nullptr, true);
  EXPECT_TRUE(g.vertices.empty() && g.batches.empty() && g.params.empty());
}

TEST(Model2Geometry, FansAndRings) {
  FakeModel2Machine m;
  m.m_frame.polygons = {polygon(4), polygon(8)};
  const Model2Geometry g = build(m);
  // A fan over n corners gives n - 2 triangles: 2 for the quad and 6 for the octagon, 24 vertices
  // in all.
  ASSERT_EQ(g.vertices.size(), 3u * (2 + 6));
  // A quad is (0,1,2), (0,2,3).
  const u32 quad[] = {0, 1, 2, 0, 2, 3};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(g.vertices[k].x, m.m_frame.polygons[0].vertices[quad[k]].x);
    EXPECT_EQ(g.vertices[k].u, m.m_frame.polygons[0].vertices[quad[k]].u);
    EXPECT_EQ(g.vertices[k].depth, m.m_frame.polygons[0].vertices[quad[k]].z);
    EXPECT_EQ(g.vertices[k].polygon, 0u);
  }
  for (size_t k = 6; k < g.vertices.size(); ++k) EXPECT_EQ(g.vertices[k].polygon, 1u);
  ASSERT_EQ(g.geoms.size(), 2u);
  // The ring keeps the corners in outline order, not fan order, with the attributes already
  // divided by depth: corner 3 has uOverZ 3/13 and vOverZ 6/13.
  const PolyGeom& ring = g.geoms[1];
  EXPECT_EQ(ring.numVertices, 8u);
  for (int k = 0; k < 8; ++k) {
    const hw::RenderVertex& v = m.m_frame.polygons[1].vertices[k];
    EXPECT_EQ(ring.x[k], v.x);
    EXPECT_FLOAT_EQ(ring.oneOverZ[k], 1.0f / v.z);
    EXPECT_FLOAT_EQ(ring.uOverZ[k], v.u / v.z);
    EXPECT_FLOAT_EQ(ring.vOverZ[k], v.v / v.z);
  }
  EXPECT_EQ(g.geoms[0].x[5], 0.0f);  // slots past the count stay zero
  EXPECT_EQ(g.polygons_drawn, 2u);
  // One batch: same scissor, both opaque.
  ASSERT_EQ(g.batches.size(), 1u);
  EXPECT_EQ(g.batches[0].count, 24u);
  EXPECT_EQ(g.batches[0].width, 496);
  EXPECT_EQ(g.batches[0].height, 384);
}

TEST(Model2Geometry, ZeroDepthStaysFinite) {
  FakeModel2Machine m;
  m.m_frame.polygons = {polygon(3)};
  // A plain 1/z would be infinite for this corner. The test asks only for a finite value and does
  // not fix which one.
  m.m_frame.polygons[0].vertices[0].z = 0.0f;
  const Model2Geometry g = build(m);
  EXPECT_TRUE(std::isfinite(g.geoms[0].oneOverZ[0]));
}

TEST(Model2Geometry, WhatIsSkipped) {
  FakeModel2Machine m;
  // Inclusive bounds make 10 to 9 a width of zero, so this polygon covers nothing.
  hw::RenderPolygon inverted = polygon(3, 0, 10, 10, 9, 20);
  hw::RenderPolygon inverted_rows = polygon(3, 0, 10, 10, 20, 5);
  hw::RenderPolygon single_column = polygon(3, 0, 10, 10, 10, 10);  // inclusive: one pixel
  // Translucent without textured is what counts as blank; with both flags a polygon is drawn, as
  // the batch test below shows.
  hw::RenderPolygon blank = polygon(3, kTranslucent);
  hw::RenderPolygon two = polygon(2);
  hw::RenderPolygon many = polygon(8);
  many.count = 200;  // a record from a bad list: only eight corners exist
  m.m_frame.polygons = {inverted, blank, two, inverted_rows, single_column, blank, many};
  const Model2Geometry g = build(m);
  // Of the seven records two are blank and two are drawn. The two inverted clips and the
  // two-cornered record appear in neither count.
  EXPECT_EQ(g.polygons_blank, 2u);
  EXPECT_EQ(g.polygons_drawn, 2u);
  ASSERT_EQ(g.geoms.size(), 2u);
  EXPECT_EQ(g.geoms[1].numVertices, 8u);
  EXPECT_EQ(g.vertices.size(), 3u + 18u);
  ASSERT_EQ(g.batches.size(), 2u);
  EXPECT_EQ(g.batches[0].x, 10);
  EXPECT_EQ(g.batches[0].width, 1);
  EXPECT_EQ(g.batches[0].height, 1);
}

TEST(Model2Geometry, BatchesFollowScissorAndOpacity) {
  struct Case {
    const char* what;
    std::vector<hw::RenderPolygon> polygons;
    bool blend;
    std::vector<std::array<u32, 4>> batches;  // first, count, opaque, blended
  };
  const hw::RenderPolygon opaque = polygon(3);
  const hw::RenderPolygon translucent = polygon(3, kTextured | kTranslucent);
  const hw::RenderPolygon stippled = polygon(3, kStipple);
  const hw::RenderPolygon elsewhere = polygon(3, 0, 0, 0, 99, 99);
  const hw::RenderPolygon stippled_elsewhere = polygon(3, kStipple, 0, 0, 99, 99);
  // Without blending the list order is kept even where it costs batches: the third polygon matches
  // the first but cannot join it across the one between. With blending, the two opaque polygons in
  // the fourth case become neighbours, vertices 0 to 5, and the two stippled ones follow as 6 to
  // 11.
  const Case cases[] = {
      {"opaque, translucent, opaque with one clip", {opaque, translucent, opaque}, false,
       {{0, 3, 1, 0}, {3, 3, 0, 0}, {6, 3, 1, 0}}},
      {"a new clip starts a batch", {opaque, elsewhere, elsewhere}, false, {{0, 3, 1, 0}, {3, 6, 1, 0}}},
      {"stipple stays in place without blending", {opaque, stippled, opaque}, false,
       {{0, 3, 1, 0}, {3, 3, 0, 0}, {6, 3, 1, 0}}},
      {"blended polygons move to the end and share a batch", {stippled, opaque, stippled, opaque}, true,
       {{0, 6, 1, 0}, {6, 6, 0, 1}}},
      {"blended batches split on the clip", {stippled, stippled_elsewhere, stippled}, true,
       {{0, 3, 0, 1}, {3, 3, 0, 1}, {6, 3, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeModel2Machine m;
    m.m_frame.polygons = c.polygons;
    const Model2Geometry g = build(m, c.blend);
    ASSERT_EQ(g.batches.size(), c.batches.size());
    for (size_t k = 0; k < c.batches.size(); ++k) {
      EXPECT_EQ(g.batches[k].first, c.batches[k][0]) << k;
      EXPECT_EQ(g.batches[k].count, c.batches[k][1]) << k;
      EXPECT_EQ(g.batches[k].opaque, c.batches[k][2]) << k;
      EXPECT_EQ(g.batches[k].blended, c.batches[k][3]) << k;
    }
  }
}

TEST(Model2Geometry, BlendedOrderIsFarthestFirst) {
  FakeModel2Machine m;
  hw::RenderPolygon near = polygon(3, kStipple);
  hw::RenderPolygon far = polygon(3, kStipple);
  // Both polygons have the same z values, so the expected order comes from their place in the
  // list, not from a depth comparison. The x of corner 0 only tells them apart in the output.
  near.vertices[0].x = 1;
  far.vertices[0].x = 2;
  m.m_frame.polygons = {near, polygon(3), far};
  const Model2Geometry g = build(m, true);
  ASSERT_EQ(g.vertices.size(), 9u);
  EXPECT_EQ(g.vertices[3].x, 2.0f);
  // Only the vertices move. The index still follows list order, so the last polygon keeps 2 and
  // params needs no reordering.
  EXPECT_EQ(g.vertices[3].polygon, 2u);
  EXPECT_EQ(g.vertices[6].x, 1.0f);
  EXPECT_EQ(g.vertices[6].polygon, 0u);
  // Blending takes the place of the checker pattern, so the one flag is cleared when the other is
  // set.
  EXPECT_EQ(g.params[0].flags & (kFlagChecker | kFlagBlended), kFlagBlended);
  EXPECT_EQ(g.params[1].flags & kFlagBlended, 0u);
}

TEST(Model2Geometry, CapacityStopsTheWalkOnce) {
  // Every polygon adds a multiple of three vertices: 7,281 octagons (18
  // each) and a hexagon make 131,070, and the next triangle would make
  // 131,073, one past the buffers. It and everything after it are dropped,
  // even a blank polygon that would only have been counted.
  FakeModel2Machine m;
  // These polygons number far fewer than 32,768, so the vertex limit is the one reached.
  const u32 octagons = kMaxGeometryVertices / 18;
  for (u32 k = 0; k < octagons; ++k) m.m_frame.polygons.push_back(polygon(8));
  m.m_frame.polygons.push_back(polygon(6));
  m.m_frame.polygons.push_back(polygon(3));
  m.m_frame.polygons.push_back(polygon(3, kTranslucent));
  bool warned = false;
  testing::internal::CaptureStderr();
  Model2Geometry g = build(m, false, &warned);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(warned);
  EXPECT_NE(log.find("3d: more geometry than the buffers hold (131072 vertices, 32768 polygons); "
                     "the rest of this frame is dropped"),
            std::string::npos);
  EXPECT_EQ(g.vertices.size(), 131070u);
  EXPECT_EQ(g.polygons_drawn, octagons + 1);
  EXPECT_EQ(g.polygons_blank, 0u);
  EXPECT_EQ(g.batches.back().first + g.batches.back().count, 131070u);

  // The flag lives in the pass: the warning comes once.
  testing::internal::CaptureStderr();
  g = build(m, false, &warned);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g.vertices.size(), 131070u);
}

TEST(Model2Geometry, PolygonLimit) {
  FakeModel2Machine m;
  // Triangles reach the polygon limit first: 32,768 of them need 98,304 vertices, below the
  // 131,072 allowed. The last five are dropped.
  for (u32 k = 0; k < kMaxGeometryPolygons + 5; ++k) m.m_frame.polygons.push_back(polygon(3));
  const Model2Geometry g = build(m);
  EXPECT_EQ(g.polygons_drawn, kMaxGeometryPolygons);
  EXPECT_EQ(g.params.size(), kMaxGeometryPolygons);
}

TEST(Model2Geometry, BlendedVerticesCountTowardsTheLimit) {
  FakeModel2Machine m;
  const u32 octagons = kMaxGeometryVertices / 18;
  // Blended vertices end up behind the opaque ones, yet they must count during the walk; otherwise
  // the opaque octagon below would still seem to fit.
  for (u32 k = 0; k < octagons; ++k) m.m_frame.polygons.push_back(polygon(8, kStipple));
  m.m_frame.polygons.push_back(polygon(8));  // would make 131,076
  const Model2Geometry g = build(m, true);
  EXPECT_EQ(g.vertices.size(), octagons * 18u);
  EXPECT_EQ(g.polygons_drawn, octagons);
}

TEST(Model2Geometry, Scissors) {
  struct Case {
    PolyBatch batch;
    u32 scale;
    ScissorRect expect;
  };
  // The second case spans x -10 to 20 and y -5 to 15. Cut at 0 that leaves 20 x 15, and scale 2
  // makes it 40 x 30. A batch off the screen gets width 0, not a negative one.
  const Case cases[] = {
      {{0, 0, 497, 385}, 1, {0, 0, 496, 384}},    // a full window reaches one past
      {{-10, -5, 30, 20}, 2, {0, 0, 40, 30}},     // origins clamp at 0
      {{490, 380, 50, 50}, 1, {490, 380, 6, 4}},
      {{600, 10, 5, 5}, 1, {496, 10, 0, 5}},      // wholly outside: empty
      {{-100, 0, 50, 10}, 1, {0, 0, 0, 10}},
  };
  for (const Case& c : cases) {
    const ScissorRect r = batch_scissor(c.batch, 496, 384, c.scale);
    EXPECT_EQ(r.x, c.expect.x);
    EXPECT_EQ(r.y, c.expect.y);
    EXPECT_EQ(r.width, c.expect.width);
    EXPECT_EQ(r.height, c.expect.height);
  }
}

// Random frames, including garbage fields: the structure always holds
// (every vertex in exactly one batch, indices in range), and nothing the
// sanitizers object to happens.
TEST(Model2Geometry, RandomFrames) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(31);
  const float specials[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, -0.0f};
  for (int round = 0; round < 200; ++round) {
    FakeModel2Machine m;
    // At most 299 polygons of 18 vertices, 5,382 in all, so neither capacity limit interferes with
    // the checks.
    const u32 n = rng() % 300;
    for (u32 k = 0; k < n; ++k) {
      hw::RenderPolygon p;
      // Any byte may come up, so counts below three and above the eight stored corners both occur.
      p.count = u8(rng());
      p.flags = u16(rng());
      p.texture = u16(rng());
      p.color = u16(rng());
      p.tone = u16(rng());
      p.light = u8(rng());
      p.lod = i32(rng());
      p.flat_color = i32(rng());
      p.clip_x0 = i16(rng());
      p.clip_y0 = i16(rng());
      p.clip_x1 = i16(rng());
      p.clip_y1 = i16(rng());
      for (auto& v : p.vertices) {
        v.x = (rng() % 8) ? float(rng() % 1000) - 200 : specials[rng() % 7];
        v.y = float(rng() % 800) - 200;
        v.z = (rng() % 8) ? float(rng() % 1000) / 10.0f : specials[rng() % 7];
        v.u = float(rng() % 4096);
        v.v = float(rng() % 4096);
      }
      m.m_frame.polygons.push_back(p);
    }
    const bool blend = rng() & 1;
    const Model2Geometry g = build(m, blend);
    ASSERT_EQ(g.params.size(), g.geoms.size());
    ASSERT_EQ(g.params.size(), g.polygons_drawn);
    // Each batch has to start where the previous one ended, and the last must end at the vertex
    // count; together that rules out gaps and overlaps.
    u32 next = 0;
    for (const PolyBatch& b : g.batches) {
      ASSERT_EQ(b.first, next);
      ASSERT_GT(b.count, 0u);
      ASSERT_GE(b.width, 1);
      ASSERT_GE(b.height, 1);
      next += b.count;
    }
    ASSERT_EQ(next, g.vertices.size());
    for (const PolyVertex& v : g.vertices) ASSERT_LT(v.polygon, g.params.size());
    for (const PolyGeom& r : g.geoms) ASSERT_LE(r.numVertices, 8u);
  }
}

}  // namespace
}  // namespace vrn::render
