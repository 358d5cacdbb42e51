// Scene memory as a broken or hostile game may leave it: loops, self
// links, graphs that double at every level, endless sibling chains, reuse
// bits beyond a polygon's corners, models past their memory's end, more
// states and polygons than any frame draws, NaN and infinity wherever a
// float is read. Every build must stay bounded in time and memory and read
// nothing outside its spans (the sanitizer tree checks the reads and every
// float conversion); each case also states what the bounds leave.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <functional>
#include <random>

#include "render/model3/frame_builder.h"
#include "tests/render/model3/scene_fixture.h"

namespace vrn::render::model3 {
namespace {

using test::f32_word;
using test::Polygon;
using test::SceneFrame;

// Tags for the top byte of a node's link, combined with an address in the low bits: kModel | 0x100
// names the model at 0x100, kList | 0x200 a list of nodes at 0x200.
constexpr u32 kModel = 0x01000000;
constexpr u32 kList = 0x04000000;

size_t instances(const FrameBuilder& b) {
  size_t n = 0;
  for (const ViewportState& vp : b.viewports()) n += vp.instances.size();
  return n;
}

// On Linux ru_maxrss is in KiB. It is a high-water mark for the whole process, so it never falls
// and includes whatever ran earlier.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// `setup` damages a fresh scene before the build; `check` states what must be left of it
// afterwards.
struct Hostile {
  const char* name;
  std::function<void(SceneFrame&)> setup;
  std::function<void(const FrameBuilder&)> check;
};

TEST(M3FrameHostile, ScenesStayBounded) {
  const Polygon triangle = Polygon::flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  const Hostile cases[] = {
      {"a viewport chain back to itself: 4097 viewports",
       [&](SceneFrame& s) {
         // The third argument links to the next viewport. Its low bits are 0, this viewport's own
         // address, so only the builder's limit ends the chain.
         s.viewport(0, 0x10, 0x800000);
         s.node(0x10, kModel | 0x100);
         SceneFrame::model(s.poly, 0x100, {triangle});
       },
       [](const FrameBuilder& b) {
         EXPECT_EQ(b.viewports().size(), FrameBuilder::kMaxViewports);
         EXPECT_EQ(instances(b), FrameBuilder::kMaxViewports);
       }},
      {"a node its own child: 128 levels",
       [&](SceneFrame& s) {
         s.viewport(0, 0x10);
         s.node(0x10, kList | 0x200);
         // A list runs until an entry carries 0x02000000. The first entry re-enters the node and
         // opens the same list one level deeper; the second adds one model per level.
         s.high[0x200] = 0x10;               // the node itself,
         s.high[0x201] = 0x02000000 | 0x30;  // then a node holding the model
         s.node(0x30, kModel | 0x100, 0, 0, 0);
         SceneFrame::model(s.poly, 0x100, {triangle});
       },
       [](const FrameBuilder& b) {
         // The node holding the model sits one level below the list's owner, so of 128 levels it
         // appears on 2 to 128, which makes 127.
         EXPECT_EQ(instances(b), FrameBuilder::kMaxDepth - 1);
       }},
      {"a node its own sibling: stopped after the visits",
       [&](SceneFrame& s) {
         s.viewport(0, 0x10, 0x800000 | 40);
         // The last argument is the node's own address, so following siblings never reaches an end
         // and the limit on visits has to stop the walk.
         s.node(0x10, kModel | 0x100, 0, 0, -10, 0x10);
         s.viewport(40, 0x10);
         SceneFrame::model(s.poly, 0x100, {triangle});
       },
       [](const FrameBuilder& b) {
         EXPECT_EQ(b.viewports().size(), 1u) << "the chain ends with the walk";
         EXPECT_EQ(instances(b), 0u) << "no node body runs before its endless sibling chain";
       }},
      {"a graph of depth 40, each level listing the next twice",
       [&](SceneFrame& s) {
         s.viewport(0, 0x1000);
         // Each of the 39 list levels doubles the paths, so a full walk would reach the model 2^39
         // times. At 40 levels the depth limit does not help; only the limit on visits does.
         for (u32 d = 0; d < 40; ++d) {
           const u32 at = 0x1000 + 16 * d;
           const u32 next = at + 16;
           // Only the top node moves the scene back by 10. Offsets add up on the way down, so the
           // rest stay at 0 and each path ends at the same distance.
           s.node(at, d < 39 ? kList | (0x3000 + 4 * d) : kModel | 0x100, 0, 0, d ? 0 : -10);
           s.high[0x3000 + 4 * d] = next;
           s.high[0x3001 + 4 * d] = 0x02000000 | next;
         }
         SceneFrame::model(s.poly, 0x100, {triangle});
       },
       [](const FrameBuilder& b) { EXPECT_LT(instances(b), size_t(FrameBuilder::kMaxVisits)); }},
      {"100,000 siblings, each with a model",
       [&](SceneFrame& s) {
         s.high.assign(0x10 + 10 * 100000 + 16, 0);
         s.viewport(0, 0x10)[23] = 0xFFFFFF;  // no level-of-detail table: nothing culled
         for (u32 k = 0; k < 100000; ++k) {
           // Nodes lie ten words apart, each linked to the next; the last link is 0, which ends
           // the chain.
           s.node(0x10 + 10 * k, kModel | 0x100, 0, 0, -10, k + 1 < 100000 ? 0x10 + 10 * (k + 1) : 0);
         }
         SceneFrame::model(s.poly, 0x100, {triangle});
       },
       [](const FrameBuilder& b) {
         EXPECT_EQ(instances(b), 100000u);
         EXPECT_EQ(b.view().frame_vertices.size(), 300000u) << "the per-frame pool stops at what is drawn";
       }},
      {"a list of 300,000 models: 262,144 instances",
       [&](SceneFrame& s) {
         // The list ends at word 0x40000 + 300,000 = 562,144, so the memory is enlarged to hold
         // it. The walk thus stops at the instance limit and not at the end of its span.
         s.high.assign(0x100000, 0);
         s.viewport(0, 0x10)[23] = 0xFFFFFF;
         s.node(0x10, kList | 0x40000);
         for (u32 k = 0; k < 300000; ++k) s.high[0x40000 + k] = 0x20;
         s.node(0x20, kModel | 0x100, 0, 0, 0);
         Polygon hidden = triangle;
         hidden.w[0] |= 0x300;  // decoded, never drawn
         SceneFrame::model(s.poly, 0x100, {hidden});
       },
       [](const FrameBuilder& b) { EXPECT_EQ(instances(b), FrameBuilder::kMaxInstances); }},
      {"four reuse bits on a triangle, models past the ends of their memories",
       [&](SceneFrame& s) {
         // Both memories are cut short on purpose: 0x1F0 leaves 16 words of polygon RAM, 0x100008
         // leaves 8 of VROM, and 0x0FFFFF and 0xFFFFFF start beyond the end of theirs.
         s.poly.assign(0x200, 0);
         s.vrom.assign(0x100010, 0);
         s.viewport(0, 0x10);
         s.node(0x10, kModel | 0x100, 0, 0, -10, 0x20);
         s.node(0x20, kModel | 0x1F0, 0, 0, -10, 0x30);
         s.node(0x30, kModel | 0x100008, 0, 0, -10, 0x40);
         s.node(0x40, kModel | 0xFFFFFF, 0, 0, -10, 0x50);
         s.node(0x50, kModel | 0x0FFFFF, 0, 0, -10);
         Polygon reuse;
         reuse.w[0] = 0xF;  // a triangle taking over four vertices: three, from the first slots
         reuse.w[1] = 2;
         reuse.w[6] = 0x800000;
         SceneFrame::model(s.poly, 0x100, {triangle, reuse});
         std::vector<u32> quad(23, 0x12345678);
         // 0x40 marks a quad, which needs 7 + 4 * 4 = 23 words; only 16 fit, so it must yield no
         // vertices.
         quad[0] = 0x40;
         std::copy(quad.begin(), quad.begin() + 16, s.poly.begin() + 0x1F0);  // runs past the end
         std::fill(s.vrom.begin() + 0x100008, s.vrom.end(), 0x00800040u);
       },
       [](const FrameBuilder& b) {
         // A model that cannot be read still counts as an instance; it just brings no vertices.
         EXPECT_EQ(instances(b), 5u);
         EXPECT_EQ(b.view().frame_vertices.size(), 6u) << "the triangle, and the reusing one from its slots";
       }},
      {"1,000 states x 10,000 polygons, 60 instances",
       [&](SceneFrame& s) {
         s.poly.assign(0x40000, 0);
         s.viewport(0, 0x10);
         s.node(0x10, kList | 0x200);
         for (u32 k = 0; k < 60; ++k) s.high[0x200 + k] = 0x300;
         s.high[0x200 + 59] |= 0x02000000;
         s.node(0x300, kModel | 0x100, 0, 0, -10);
         std::vector<Polygon> polys;
         for (u32 k = 0; k < 10000; ++k) {
           Polygon p = triangle;
           // The state changes with every polygon and repeats after 1,000, so neighbours never
           // share one and each state gathers 10 polygons from all over the model.
           p.w[6] |= (k % 1000) << 7 & 0x3FF80;  // format, fog and shininess bits: 1,000 states
           p.w[5] = (k % 1000) & 0x1F;
           polys.push_back(p);
         }
         SceneFrame::model(s.poly, 0x100, polys);
       },
       [](const FrameBuilder& b) {
         EXPECT_EQ(instances(b), 60u);
         // All instances together would need 60 * 10,000 * 3 = 1,800,000 vertices. The pool must
         // fill exactly to its limit and go no further.
         EXPECT_EQ(b.view().frame_vertices.size(), size_t(kMaxFrameVertices));
       }},
      {"NaN and infinity wherever a float is read",
       [&](SceneFrame& s) {
         const u32 nan = 0x7FC00000, inf = 0x7F800000, ninf = 0xFF800000;
         u32* vp = s.viewport(0, 0x10, 0x800000 | 40);
         // Points the viewport at address 0x4000, where the 24 words written below alternate
         // infinity and NaN.
         vp[22] = 0x4000;
         for (u32 k : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 31u, 33u, 35u}) vp[k] = k % 2 ? nan : inf;
         for (u32 k = 12; k < 20; ++k) vp[k] = k % 3 ? nan : ninf;
         u32* wide = s.viewport(40, 0x10);
         wide[8] = 0;  // a zero-width frustum
         wide[9] = ninf;
         for (u32 k = 0; k < 24; ++k) s.high[0x4000 + k] = k % 2 ? nan : inf;
         for (u32 k = 0; k < 1024; ++k) s.high[SceneFrame::kLodTable + k] = k % 3 ? nan : inf;
         u32* n = s.node(0x10, kModel | 0x100, 0, 0, -10, 0x20);
         // The low two bits are flags sharing a word with the float. Infinity with them set is
         // itself a NaN pattern if the word is read unmasked.
         n[1] = inf | 3;  // scale and no-cull
         n[0] |= 0x80;
         n[4] = nan;
         u32* m = s.node(0x20, 0x200, 0, 0, -10);
         m[0] = 0x01 | 0x08;  // a level-of-detail block, matrix 1
         m[3] = 1 | 0x20000000;
         m[9] = 0xFFFFFFFF;
         s.high[0x200] = kModel | 0x100;
         s.high[0x201] = 0x01000000 | 0x10;
         Polygon p = triangle;
         // Three vertices of four integer words, with the largest and smallest 32-bit values among
         // them, to strain the conversion to float.
         p.vertices = {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0, 0,
                       0xFFFFFF00, 0xFF, 0x80, 0x12345678};
         p.w[6] |= 0x400 | 0x80000000;
         SceneFrame::model(s.poly, 0x100, {p});
       },
       [](const FrameBuilder& b) { EXPECT_EQ(b.viewports().size(), 2u); }},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    // Scene and builder are new for each case, so no cached mesh or counter carries over from the
    // one before.
    SceneFrame s;
    c.setup(s);
    FrameBuilder builder;
    builder.set_options(frame_options(1, 40, 1));
    builder.submit(s.done(), false);
    ASSERT_TRUE(builder.built());
    c.check(builder);
    // Whatever was built, every draw stays inside its pool.
    const FrameView v = builder.view();
    for (const R3DDraw& d : v.plan.draws) {
      const auto pool = d.per_frame ? v.frame_vertices : v.cached_vertices;
      // Widened before adding: a 32-bit sum such as 0xFFFFFFFF + 2 would wrap to 1 and pass.
      ASSERT_LE(u64(d.first_vertex) + d.vertex_count, pool.size());
      ASSERT_LT(d.uniform, v.plan.uniforms.size());
      ASSERT_LT(d.model, v.plan.models.size());
      ASSERT_LT(d.viewport, v.plan.viewports.size());
    }
  }
  // Checked once after all cases, so the largest of them must keep the process below 512 MiB.
  EXPECT_LT(peak_rss_kib(), 512 * 1024);
}

// Random words in every span, some frames in a row: the builder reads
// only inside them (the fuzz target does the same at length).
TEST(M3FrameHostile, RandomSceneMemory) {
  // A fixed seed gives the same random sequence on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  // One builder serves all 30 frames, so its caches and counters meet memory that changes under
  // them.
  FrameBuilder builder;
  std::vector<u32> high(0x4000), low(0x800), poly(0x2000), vrom(0x100800);
  for (u64 serial = 1; serial <= 30; ++serial) {
    for (auto* span : {&high, &low, &poly}) {
      // About one word in four is masked to the model tag and an 18-bit address, which makes
      // plausible links more common; the rest are arbitrary.
      for (u32& w : *span) w = rng() % 4 ? u32(rng()) : u32(rng()) & 0x0103FFFF;
    }
    for (size_t k = 0x100000; k < vrom.size(); ++k) vrom[k] = u32(rng());
    // Overwrites the first viewport's link so that the next one starts below 0x700 in a span of
    // 0x800 words. The chain then goes on to more random viewports instead of leaving the span at
    // once.
    low[1] = 0x800000 | (rng() % 0x700);
    hw::model3::VideoFrame f;
    f.serial = serial;
    f.step = u8(rng() % 5);
    f.culling_ram_high = high;
    f.culling_ram_low = low;
    f.polygon_ram = poly;
    f.vrom = vrom;
    // Options change from frame to frame: scale 1 to 3, sides of 0 or 50 columns, and fill modes 0
    // to 3.
    builder.set_options(frame_options(1 + rng() % 3, rng() % 2 ? 0 : 50, rng() % 4));
    builder.submit(f, rng() % 2);
    ASSERT_TRUE(builder.built());
  }
}

}  // namespace
}  // namespace vrn::render::model3
