// The software rasteriser by tables: the pool, thread counts, the
// line-of-sight record, the frame's edges (no 3D, a small target, the
// vertex caps) and non-finite input. Its pictures against the drawing
// rules are m3_soft_check.py's (m3raster.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "render/model3/soft_renderer.h"
#include "tests/render/model3/soft_fixture.h"

namespace vrn::render::model3 {
namespace {

using test::SoftPlan;

// Draws made-up plans through SoftRenderer and compares whole pictures and line-of-sight records,
// either between two runs that differ in one setting or against values worked out by hand. draw()
// is the common path: it makes a new renderer for each call, so nothing carries over, and returns
// picture and record together; at() reads one pixel of the result. Tests about reuse hold a
// renderer of their own instead. A plan is built in order: uniform() first, because
// SoftPlan::draw() takes the last uniform record, then the draws, then group(), which claims the
// draws following the previous group's.
struct Drawn {
  std::vector<u32> picture;
  LineOfSight los;
};

Drawn draw(const SoftPlan& p, u32 threads = 1, bool linear = false, bool avx2 = true) {
  SoftRenderer r(threads);
  r.set_avx2(avx2);
  r.set_linear_2d(linear);
  Drawn out;
  // The target starts as a colour that is not black, so a black pixel in the result was written by
  // the renderer. Two runs that both leave a pixel unwritten would still compare equal.
  out.picture.assign(size_t(p.plan.width) * p.plan.height, 0x12345678u);
  out.los = r.render(p.view(), out.picture);
  return out;
}

// Rows follow each other with no gap, so pixel (x, y) is at y * width + x. Nothing checks the
// range: an x past the width reads from the next row.
u32 at(const Drawn& d, const SoftPlan& p, u32 x, u32 y) { return d.picture[size_t(y) * p.plan.width + x]; }

TEST(M3Soft, PoolRunsEveryIndexOnce) {
  for (u32 threads : {1u, 2u, 4u, 8u, 16u}) {
    SoftRenderer r(threads);
    EXPECT_EQ(r.threads(), threads);
    for (u32 count : {0u, 1u, 7u, 1000u}) {
      // The counters are atomic because jobs run at the same time, and they start at zero. Count 0
      // must make no call at all, and counts 1 and 7 leave some of the 8 or 16 threads without an
      // item.
      std::vector<std::atomic<u32>> seen(count);
      r.parallel_for(count, [&](u32 i) { seen[i].fetch_add(1); });
      for (u32 i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1u) << threads << " threads, item " << i;
    }
  }
  // A request above the maximum is cut to it, and 0 asks for the host's default, which must itself
  // lie from 1 to the maximum.
  EXPECT_EQ(SoftRenderer(100).threads(), SoftRenderer::kMaxThreads);
  EXPECT_EQ(SoftRenderer(0).threads(), SoftRenderer::default_threads());
  EXPECT_GE(SoftRenderer::default_threads(), 1u);
  EXPECT_LE(SoftRenderer::default_threads(), SoftRenderer::kMaxThreads);
}

TEST(M3Soft, NestedParallelForIsAFault) {
  // In this style the death test runs the test program again for its child process instead of
  // going on from a bare fork, which matters for a statement that works with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto nested = [] {
    // The renderer is made inside the lambda so that its threads belong to the process that runs
    // the statement. Eight outer jobs of three inner indices each give the 24 expected below.
    SoftRenderer r(4);
    std::atomic<u32> inner{0};
    r.parallel_for(8, [&](u32) { r.parallel_for(3, [&](u32) { inner.fetch_add(1); }); });
    return inner.load();
  };
  // Asserted where assertions are on; elsewhere the inner job runs on the
  // thread that started it, once for each index.
  EXPECT_DEBUG_DEATH(EXPECT_EQ(nested(), 24u), "parallel_for called from one of its own jobs");
}

TEST(M3Soft, ThreadCountsDrawTheSameBytes) {
  struct Case {
    const char* name;
    SoftPlan plan;
  };
  const Case cases[] = {{"2,000 triangles", test::busy_soft_plan(7, 2000)},
                        {"widescreen, 2,000 triangles", test::busy_soft_plan(8, 2000, 64)},
                        {"the bench's plan", test::busy_soft_plan(1, 20000)}};
  for (const Case& c : cases) {
    const Drawn one = draw(c.plan, 1);
    u32 lit = 0;
    // The mask drops alpha, so opaque black does not count as lit. Without this check two empty
    // pictures would pass as equal.
    for (u32 px : one.picture) lit += (px & 0xFFFFFF) != 0;
    EXPECT_GT(lit, one.picture.size() / 2) << c.name << ": most of the picture is drawn";
    EXPECT_EQ(one.los.stamp, c.plan.serial);
    for (u32 threads : {2u, 4u, 8u}) {
      const Drawn many = draw(c.plan, threads);
      // Compared inside EXPECT_TRUE so that a failure prints the case and thread count and not
      // hundreds of thousands of pixels.
      EXPECT_TRUE(many.picture == one.picture) << c.name << ", " << threads << " threads";
      EXPECT_EQ(many.los.value, one.los.value) << c.name << ", " << threads << " threads";
    }
    // A second frame on the same renderer: nothing is kept from the first.
    SoftRenderer r(4);
    // Both frames go into this one buffer with no clearing between them, so a pixel the second
    // frame failed to write would show the first. In the widescreen case the buffer is 624 by 384
    // while the first frame is 496 by 384: a target larger than the plan is accepted.
    std::vector<u32> picture(one.picture.size());
    // The view points into the temporary plan, which lives until the end of this statement, so
    // render must be done with it when it returns.
    r.render(test::busy_soft_plan(99, 500).view(), picture);
    r.render(c.plan.view(), picture);
    EXPECT_TRUE(picture == one.picture) << c.name << ", drawn after another frame";
  }
}

// The bench's kind of plan with every fragment switch thrown at random and
// textures of every shape: small, wide, not powers of two, and too large to
// be copied out (read from texture memory).
SoftPlan every_switch_plan(u32 seed) {
  // The seed sets both the plan and the switches thrown over it, so a seed named in a failure
  // draws the same plan again.
  SoftPlan p = test::busy_soft_plan(seed, 3000);
  std::mt19937 rng(seed);
  auto flag = [&] { return u32(rng() % 2); };
  static constexpr std::array<i32, 6> kSides = {8, 48, 64, 100, 256, 1024};
  for (R3DUniforms& u : p.plan.uniforms) {
    u.b_microTexture = flag();
    u.microTextureMinLOD = float(rng() % 4);
    u.microTextureID = i32(rng() % 8);
    u.b_textureInverted = flag();
    u.b_textureAlpha = flag();
    u.b_alphaTest = flag();
    u.b_discardAlpha = flag();
    u.b_sunClamp = flag();
    u.b_intensityClamp = flag();
    u.b_fixedShading = flag();
    u.hardwareStep = flag() ? 0x15 : 0x20;
    // Width and height are picked separately, so shapes such as 8 by 1024 occur. The texture's
    // corner stays where the busy plan put it, at a multiple of 64.
    u.baseTexInfo.z = kSides[rng() % kSides.size()];
    u.baseTexInfo.w = kSides[rng() % kSides.size()];
    u.spotRange = {float(rng() % 4), flag() ? 0.0f : 2.0f};
    // The busy plan leaves the spotlight at the fixture's values; here it is centred on (248,
    // 192), the middle of a 496 by 384 picture.
    u.spotEllipse = {248, 192, 150, 100};
    u.spotColor = {0.5f, 0.3f, 0.1f, 0};
    u.fogStart = 0.1f;
  }
  return p;
}

TEST(M3Soft, BothPixelBuildsDrawTheSameBytes) {
  if (!SoftRenderer::host_has_avx2()) GTEST_SKIP() << "the host has no AVX2: only one pixel build runs here";
  // draw() sets the pixel build itself, so this is the check that a new renderer picks AVX2
  // unasked when the host has it.
  EXPECT_TRUE(SoftRenderer(1).avx2());
  struct Case {
    const char* name;
    SoftPlan plan;
  };
  const Case cases[] = {{"the bench's plan", test::busy_soft_plan(1, 20000)},
                        {"widescreen, 2,000 triangles", test::busy_soft_plan(8, 2000, 64)},
                        {"every switch, seed 3", every_switch_plan(3)},
                        {"every switch, seed 4", every_switch_plan(4)}};
  for (const Case& c : cases) {
    for (const bool linear : {false, true}) {
      const Drawn wide = draw(c.plan, 4, linear, true);
      const Drawn base = draw(c.plan, 4, linear, false);
      u32 lit = 0;
      for (u32 px : base.picture) lit += (px & 0xFFFFFF) != 0;
      EXPECT_GT(lit, base.picture.size() / 2) << c.name << ": most of the picture is drawn";
      EXPECT_TRUE(wide.picture == base.picture) << c.name << (linear ? ", bilinear 2D layers" : "");
      EXPECT_EQ(wide.los.value, base.los.value) << c.name;
    }
  }
}

TEST(M3Soft, TextureMemoryIsReadAgainEveryFrame) {
  // The same plan on one renderer while texture memory changes under it:
  // every frame must show the texels of its own.
  SoftPlan p = test::busy_soft_plan(5, 2000);
  SoftRenderer r(4);
  std::vector<u32> picture(size_t(p.plan.width) * p.plan.height);
  std::mt19937 rng(11);
  // The texels are changed in place, while the plan's serial and the mirror's generation stay as
  // they were: a renderer that kept decoded textures by either number would show old ones.
  std::vector<u16>& texels = p.mirror.texels;
  for (const char* change : {"as it was", "one texel in every 97", "every texel", "back to zero"}) {
    const std::string what = change;
    if (what == "one texel in every 97") {
      // Exclusive-or with a value other than zero changes each texel it touches, where a random
      // one could repeat the old value. Most texels stay the same, so a test of a few samples
      // could miss the change.
      for (size_t i = 0; i < texels.size(); i += 97) texels[i] ^= 0x5A5A;
    } else if (what == "every texel") {
      for (u16& t : texels) t = u16(rng());
    } else if (what == "back to zero") {
      std::fill(texels.begin(), texels.end(), u16(0));
    }
    r.render(p.view(), picture);
    // The reference comes from a new renderer, which has no earlier frame to remember.
    EXPECT_TRUE(picture == draw(p, 4).picture) << "texture memory " << change;
  }
}

TEST(M3Soft, EncodesLineOfSightValues) {
  struct Case {
    float depth;
    bool no_return;
    u32 want;
  };
  // The value is the bits of depth / 0.001 as a float, with bit 0 overwritten: set for a surface
  // that returns, clear for one that does not. Depth 0 has all bits clear and so gives 1 or 0;
  // depth 0.25 gives the bits of about 250 with bit 0 set.
  const Case cases[] = {
      {0.0f, false, 1},
      {0.0f, true, 0},
      {1.0f, false, std::bit_cast<u32>(1.0f / 0.001f) | 1},
      {1.0f, true, std::bit_cast<u32>(1.0f / 0.001f) & ~1u},
      {0.25f, false, std::bit_cast<u32>(0.25f / 0.001f) | 1},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_los_value(c.depth, c.no_return), c.want) << c.depth;
}

TEST(M3Soft, LineOfSightRecord) {
  // A viewport group reading back pixel (20, 20): what covers it there.
  struct Case {
    const char* name;
    int cover;  // 0 nothing, 1 an opaque surface, 2 the same without return, 3 translucent only, 4 fog only
    u32 want;
  };
  const float w = 2.0f;
  // The surface's depth is kNear / w = 0.0005, and dividing by 0.001 gives 0.5, whose bits are
  // 0x3F000000. The record should hold 0x3F000001 with a return and 0x3F000000 without.
  const u32 opaque = std::bit_cast<u32>(SoftPlan::kNear / w / 0.001f);
  // Three cases want 1, the value of depth 0 with a return: translucent surfaces and the fog quad
  // leave no depth for the record.
  const Case cases[] = {
      {"nothing drawn", 0, 1},
      {"an opaque surface", 1, opaque | 1},
      {"the same surface without return", 2, opaque & ~1u},
      {"a translucent surface only", 3, 1},
      {"the fog quad only", 4, 1},
  };
  for (const Case& c : cases) {
    SoftPlan p(64, 48);
    R3DUniforms& u = p.uniform();
    u.b_noLosReturn = c.cover == 2;
    u.colourLayer = c.cover == 3 ? 1 : 0;
    // The triangle covers the read position: its slanted edge from (60, 4) to (4, 44) passes x =
    // 20 near y = 32.6, below pixel (20, 20).
    if (c.cover == 1 || c.cover == 2 || c.cover == 3) p.draw(p.triangle({0, 0, 60, 4, 4, 44}, w, {200, 0, 0, 255}));
    if (c.cover == 4) p.plan.scroll_fog.push_back({0, {}, {{0.5f, 0.5f, 0.5f, 1.0f}, {0, 0, 1, 1}, {}, {-1, 48}, 0, 1}});
    // The draw is counted as translucent or opaque to match its colourLayer. With no draws the
    // group is empty but still makes its request.
    R3DGroup& g = c.cover == 3 ? p.group(0, u32(p.plan.draws.size())) : p.group(u32(p.plan.draws.size()));
    // The priority picks the slot of the result, so the value is expected in value[2] and zeros in
    // the other three.
    g.priority = 2;
    g.line_of_sight = 1;
    g.read_x = 20;
    g.read_y = 20;
    p.serial = 77;
    const Drawn d = draw(p);
    EXPECT_EQ(d.los.stamp, 77u) << c.name;
    EXPECT_EQ(d.los.value, (std::array<u32, 4>{0, 0, c.want, 0})) << c.name;
  }

  // No request: four zeros and the frame's stamp. Two groups on one slot:
  // the later one's value.
  SoftPlan p(64, 48);
  p.uniform();
  p.draw(p.triangle({0, 0, 60, 4, 4, 44}, w, {200, 0, 0, 255}));
  p.group(1);
  EXPECT_EQ(draw(p).los.value, (std::array<u32, 4>{}));
  EXPECT_EQ(draw(p).los.stamp, 1u);
  p.plan.groups[0].line_of_sight = 1;
  p.plan.groups[0].read_x = p.plan.groups[0].read_y = 10;
  // An empty group gets priority 1 from its place in the plan; the next line moves it to slot 0,
  // where the first group also writes.
  p.group(0).line_of_sight = 1;
  p.plan.groups[1].priority = 0;
  p.plan.groups[1].read_x = p.plan.groups[1].read_y = 10;
  // The 1 also shows that depth is cleared between groups: the first group's triangle covers (10,
  // 10), and its depth would give 0x3F000001.
  EXPECT_EQ(draw(p).los.value[0], 1u) << "the later group, which drew nothing, wins";
}

TEST(M3Soft, FrameEdges) {
  // No 3D: white inside the clip rectangle, the top layer over it, black
  // outside; the polygons of the plan are not drawn.
  SoftPlan p(64, 48);
  p.plan.no_3d = 1;
  // The rectangle covers x from 5 to 54 and y from 3 to 42. The probes below take its two opposite
  // corners and the first pixels outside its left, right and bottom edges.
  p.plan.display = {5, 3, 50, 40};
  p.uniform();
  p.draw(p.triangle({0, 0, 60, 4, 4, 44}, 1.0f, {200, 0, 0, 255}));
  p.group(1);
  // Layer texel (x, y) on target pixel (x, y).
  for (auto& l : p.plan.layers) l = {{0, 0, 512, 384}, 1.0f, 0.0f, 1.0f};
  p.surfaces[1][10 * 512 + 10] = 0xFF00FF00u;  // opaque green at (10, 10)
  p.surfaces[1][10 * 512 + 11] = 0x800000FFu;  // half red at (11, 10)
  const Drawn d = draw(p);
  EXPECT_EQ(at(d, p, 0, 0), 0xFF000000u);
  EXPECT_EQ(at(d, p, 4, 20), 0xFF000000u);
  EXPECT_EQ(at(d, p, 55, 20), 0xFF000000u);
  EXPECT_EQ(at(d, p, 20, 43), 0xFF000000u);
  EXPECT_EQ(at(d, p, 5, 3), 0xFFFFFFFFu);
  EXPECT_EQ(at(d, p, 54, 42), 0xFFFFFFFFu);
  EXPECT_EQ(at(d, p, 10, 10), 0xFF00FF00u);
  // The expected value comes from blend_over itself, so rounding agrees; PacksAndBlends checks
  // that function on its own. The backdrop is the white of a frame without 3D.
  EXPECT_EQ(at(d, p, 11, 10), blend_over(unpack_rgba8(0x800000FFu), 0xFFFFFFFFu));

  // A target smaller than the plan: untouched, stamp 0.
  SoftRenderer r(2);
  // One pixel short of 64 by 48, the smallest shortfall there can be.
  std::vector<u32> small(64 * 48 - 1, 0xABCDEF01u);
  EXPECT_EQ(r.render(p.view(), small).stamp, 0u);
  for (u32 px : small) ASSERT_EQ(px, 0xABCDEF01u);

  // A draw running past the per-frame pool's cap is cut to the whole
  // triangles below it.
  SoftPlan capped(64, 16);
  capped.uniform();
  // The filler leaves three places below the cap: the green triangle takes them, and the blue one
  // starts exactly at the cap.
  capped.vertices.resize(kMaxFrameVertices - 3, capped.vertex(0, 0, 1.0f));
  for (const FVertexLayout& v : capped.triangle({1, 1, 20, 1, 1, 14}, 1.0f, {0, 200, 0, 255})) {
    capped.vertices.push_back(v);
  }
  for (const FVertexLayout& v : capped.triangle({40, 1, 60, 1, 40, 14}, 1.0f, {0, 0, 200, 255})) {
    capped.vertices.push_back(v);
  }
  // Made by hand because SoftPlan::draw() would append its own vertices, while these six are
  // already in the pool. Of the six, three lie below the cap and are kept.
  R3DDraw cut;
  cut.first_vertex = kMaxFrameVertices - 3;
  cut.vertex_count = 6;
  cut.per_frame = 1;
  capped.plan.draws.push_back(cut);
  capped.group(1);
  const Drawn c = draw(capped, 4);
  EXPECT_EQ(at(c, capped, 4, 4), 0xFF00C800u) << "the triangle below the cap";
  EXPECT_EQ(at(c, capped, 44, 4), 0xFF000000u) << "the triangle past the cap";
}

TEST(M3Soft, NonFiniteInputDrawsNothingWrong) {
  // A clean triangle on the left; a second draw, scissored to the right
  // half, carries the hostile value. The left half never changes, and the
  // sanitizer trees see no undefined conversion.
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  auto base = [] {
    SoftPlan p(64, 32);
    // Viewport 1 covers the same area as viewport 0 but is scissored to x from 32 up, so a poked
    // triangle that lands anywhere else is cut off.
    p.rect({0, 0, 64, 32}, PlanRect{32, 0, 32, 32});
    // The second draw needs its own model record, or a poked matrix would also move the clean
    // triangle.
    p.plan.models.push_back(p.plan.models[0]);
    R3DUniforms& u = p.uniform();
    u.b_textureEnabled = 1;
    u.b_lightEnabled = 1;
    u.b_specularEnabled = 1;
    u.b_microTexture = 1;
    u.fogIntensity = 0.5f;
    u.fogDensity = 0.1f;
    u.spotRange = {0.5f, 2.0f};
    p.draw(p.triangle({1, 1, 30, 2, 2, 30}, 1.0f, {200, 100, 50, 255}));
    // Copied by value before the next uniform() call, which may move the vector's storage and
    // leave u pointing at freed memory.
    const R3DUniforms first = p.plan.uniforms[0];
    p.uniform() = first;
    p.draw(p.triangle({33, 1, 62, 2, 34, 30}, 1.0f, {50, 100, 200, 255}, 1), 1, 1);
    p.group(2);
    return p;
  };
  const SoftPlan clean = base();
  const Drawn want = draw(clean);
  using Poke = void (*)(SoftPlan&, float);
  struct Field {
    const char* name;
    Poke poke;
  };
  // The pokes touch only what the second draw uses: model 1, uniform record 1 and vertices 3 to 5.
  const Field fields[] = {
      {"modelMat", [](SoftPlan& p, float v) { p.plan.models[1].modelMat[5] = v; }},
      {"modelMat translation", [](SoftPlan& p, float v) { p.plan.models[1].modelMat[14] = v; }},
      {"projMat (the frustum)", [](SoftPlan& p, float v) { p.plan.uniforms[1].projMat[0] = v; }},
      {"projMat near value", [](SoftPlan& p, float v) { p.plan.uniforms[1].projMat[14] = v; }},
      {"modelScale", [](SoftPlan& p, float v) { p.plan.models[1].modelScale = v; }},
      {"nodeAlpha", [](SoftPlan& p, float v) { p.plan.models[1].nodeAlpha = v; }},
      {"texture coordinates", [](SoftPlan& p, float v) {
         for (size_t k = 3; k < 6; ++k) p.vertices[k].inTexCoord = {v, -v};
       }},
      {"texture NP", [](SoftPlan& p, float v) {
         for (size_t k = 3; k < 6; ++k) p.vertices[k].inTextureNP = v;
       }},
      {"a vertex position", [](SoftPlan& p, float v) { p.vertices[4].inVertex[0] = v; }},
      {"spotRange", [](SoftPlan& p, float v) { p.plan.uniforms[1].spotRange = {v, v}; }},
      {"spotEllipse", [](SoftPlan& p, float v) { p.plan.uniforms[1].spotEllipse = {v, v, 0, v}; }},
      {"fog", [](SoftPlan& p, float v) {
         p.plan.uniforms[1].fogDensity = v;
         p.plan.uniforms[1].fogStart = -v;
       }},
      {"lighting", [](SoftPlan& p, float v) { p.plan.uniforms[1].lighting[1] = {v, v, 0, 0}; }},
      {"shininess and micro level", [](SoftPlan& p, float v) {
         p.plan.uniforms[1].shininess = v;
         p.plan.uniforms[1].microTextureMinLOD = v;
       }},
      {"texScale", [](SoftPlan& p, float v) { p.plan.uniforms[1].texScale = {v, v, v, v}; }},
  };
  for (const Field& f : fields) {
    // 1e30 is finite, so a test for NaN or infinity lets it through, yet its square overflows a
    // float and it fits no integer type.
    for (float v : {kNan, kInf, -kInf, 1e30f, -1e30f}) {
      // A new plan for each value, so that one poke does not stay for the next.
      SoftPlan p = base();
      f.poke(p, v);
      const Drawn d = draw(p, 2);
      for (u32 y = 0; y < 32; ++y) {
        // Only the left half is compared; the right half may show whatever the value led to.
        for (u32 x = 0; x < 32; ++x) {
          ASSERT_EQ(at(d, p, x, y), at(want, clean, x, y)) << f.name << " = " << v << " at " << x << ", " << y;
        }
      }
    }
  }
  // Hostile texture fields: sizes, offsets, page and format words.
  for (i32 v : {-1, 1 << 30, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()}) {
    SoftPlan p = base();
    R3DUniforms& u = p.plan.uniforms[1];
    u.baseTexInfo = {v, v, v, v};
    u.texturePage = v;
    u.microTextureID = v;
    u.textureWrapMode = {v, v};
    // A shift by 31 is the largest defined for a 32-bit value and 32 the first that is not; the
    // other two shifts are v itself, so -1 becomes 0xFFFFFFFF.
    u.texShift = {u32(v), u32(v), 31, 32};
    const Drawn d = draw(p, 2);
    for (u32 y = 0; y < 32; ++y) {
      for (u32 x = 0; x < 32; ++x) ASSERT_EQ(at(d, p, x, y), at(want, clean, x, y)) << v;
    }
  }
}

TEST(M3Soft, PacksAndBlends) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  // Red is the lowest byte and alpha the highest. NaN and negative values become 0, values above 1
  // become 255, and 0.5 is 127.5, which rounds up to 0x80.
  EXPECT_EQ(pack_rgba8(kNan, 2.0f, -1.0f, 0.5f), 0x80'00'FF'00u);
  EXPECT_EQ(pack_rgba8(0.5f, 0, 1, 1), 0xFF'FF'00'80u);
  // With alpha 0 the pixel below comes back unchanged, its own alpha of 0x11 included; with alpha
  // 1 it is replaced and the result is opaque. A NaN alpha counts as 0, so the NaN in red does not
  // reach the picture.
  EXPECT_EQ(blend_over({1, 1, 1, 0}, 0x11223344u), 0x11223344u);
  EXPECT_EQ(blend_over({1, 0, 0, 1}, 0x11223344u), 0xFF0000FFu);
  EXPECT_EQ(blend_over({kNan, 0, 0, kNan}, 0x11223344u), 0x11223344u);
}

}  // namespace
}  // namespace vrn::render::model3
