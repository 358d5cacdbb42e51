// The software 3D renderer's frame, bands and threads, and the pixel rules
// that are easiest to pin down one pixel at a time. Whole pictures are
// compared with the reference rasteriser by soft_render_reference_test.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "bench/video/soft_frame.h"
#include "hw/model2/model2_softrender.h"
#include "tests/hw/model2/geo_rig.h"

namespace vrn::hw {
namespace {

constexpr u32 W = Model2SoftRenderer::width;
constexpr u32 H = Model2SoftRenderer::height;
constexpr u32 N = Model2SoftRenderer::picture_pixels;

// Memories that make palette entry 4096 + k a plain colour: the colour
// translation maps every component and column to its row number x 8.
struct Memories {
  std::vector<u16> palette = std::vector<u16>(8192, 0x7FFF);
  std::vector<u16> xlat = std::vector<u16>(0x6000);
  std::vector<u8> luma = std::vector<u8>(0x10000);
  std::vector<u32> sheet0 = std::vector<u32>(1024 * 2048 / 8, 0);
  std::vector<u32> sheet1 = std::vector<u32>(1024 * 2048 / 8, 0);
  RenderFrame frame;
  Memories() {
    for (u32 i = 0; i < xlat.size(); ++i) xlat[i] = u16(((i >> 8) & 0x1F) * 8 + (i & 0x3F));
    for (u32 i = 0; i < luma.size(); ++i) luma[i] = u8((i & 127) * 2);
  }
  SoftFrameInputs inputs() const {
    SoftFrameInputs in;
    in.palette = palette;
    in.color_xlat = xlat;
    in.luma = luma;
    in.sheet0 = sheet0;
    in.sheet1 = sheet1;
    in.background = 0xFF123456;
    in.frame = &frame;
    return in;
  }
};

RenderPolygon quad(float x0, float y0, float x1, float y1, u16 flags = 0) {
  RenderPolygon p;
  p.count = 4;
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (u32 i = 0; i < 4; ++i) {
    p.vertices[i].x = xs[i];
    p.vertices[i].y = ys[i];
    p.vertices[i].z = 1.0f;
  }
  p.flags = flags;
  p.clip_x1 = 496;
  p.clip_y1 = 384;
  p.light = 255;
  return p;
}

std::vector<u32> draw(Model2SoftRenderer& r, const SoftFrameInputs& in) {
  std::vector<u32> out(N, 0xDEADBEEF);
  r.render_frame(in, out);
  return out;
}

TEST(SoftRenderFrame, a_short_target_or_no_frame_is_left_untouched) {
  Memories m;
  m.frame.polygons.push_back(quad(0, 0, 496, 384));
  Model2SoftRenderer r;
  std::vector<u32> small(N - 1, 7);
  r.render_frame(m.inputs(), small);
  EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](u32 p) { return p == 7; }));
  SoftFrameInputs none = m.inputs();
  none.frame = nullptr;
  std::vector<u32> full(N, 7);
  r.render_frame(none, full);
  EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](u32 p) { return p == 7; }));
}

TEST(SoftRenderFrame, layers_stack_background_below_polygons_above) {
  Memories m;
  m.frame.polygons.push_back(quad(0, 0, 100, 384));
  std::vector<u32> below(N, 0), above(N, 0);
  for (u32 y = 0; y < H; ++y) {
    below[y * W + 50] = 0xFF0000AA;   // under the polygon: hidden
    below[y * W + 200] = 0xFF0000BB;  // beside it: shown
    below[y * W + 201] = 0x00FFFFFF;  // alpha 0: the background shows
    above[y * W + 60] = 0x01000001;   // any alpha covers the polygon
  }
  SoftFrameInputs in = m.inputs();
  in.below = below;
  in.above = above;
  Model2SoftRenderer r;
  auto out = draw(r, in);
  const u32 poly = out[10];
  EXPECT_EQ(poly >> 24, 0xFFu);
  EXPECT_EQ(out[5 * W + 50], poly);
  EXPECT_EQ(out[5 * W + 200], 0xFF0000BBu);
  EXPECT_EQ(out[5 * W + 201], 0xFF123456u);
  EXPECT_EQ(out[5 * W + 60], 0x01000001u);
  EXPECT_EQ(out[5 * W + 300], 0xFF123456u);
  EXPECT_EQ(r.pixels_written(), 100u * 384u);

  // Render test mode: no polygons, nothing counted.
  in.render_test = true;
  out = draw(r, in);
  EXPECT_EQ(out[10], 0xFF123456u);
  EXPECT_EQ(out[5 * W + 50], 0xFF0000AAu);
  EXPECT_EQ(out[5 * W + 60], 0x01000001u);
  EXPECT_EQ(r.pixels_written(), 0u);
}

TEST(SoftRenderPixels, direct_colours_translucent_solids_and_the_first_claim) {
  Memories m;
  RenderPolygon red = quad(0, 0, 10, 10);
  red.flat_color = i32(0x80FF0000u);
  RenderPolygon see_through = quad(10, 0, 20, 10, RenderPolygon::translucent);
  RenderPolygon behind = quad(0, 0, 30, 10);
  behind.color = 3 << 6;
  behind.light = 40;  // column 10
  m.palette[4096 + 3] = u16(1 | 2 << 5 | 3 << 10);
  m.frame.polygons = {red, see_through, behind};
  Model2SoftRenderer r;
  auto out = draw(r, m.inputs());
  EXPECT_EQ(out[5 * W + 5], 0xFF0000FFu);
  // Column 10 of rows 1, 2, 3: bytes 18, 26, 34 through the default curve.
  const auto curve = r.brightness_curve();
  const u32 expect = 0xFF000000u | u32(curve[34]) << 16 | u32(curve[26]) << 8 | curve[18];
  EXPECT_EQ(out[5 * W + 15], expect);
  EXPECT_EQ(out[5 * W + 25], expect);
  EXPECT_EQ(r.pixels_written(), 300u);  // 100 red, 200 of the one behind
}

TEST(SoftRenderPixels, brightness_curve) {
  Model2SoftRenderer r;
  auto c = r.brightness_curve();
  EXPECT_EQ(r.brightness(), 40u);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[40], 0);
  EXPECT_EQ(c[41], 1);
  EXPECT_EQ(c[100], 71);
  EXPECT_EQ(c[255], 255);
  r.set_brightness(128);
  std::vector<u8> at128(c.begin(), c.end());
  EXPECT_EQ(at128[128], 0);
  EXPECT_EQ(at128[129], 2);
  r.set_brightness(200);
  EXPECT_TRUE(std::equal(at128.begin(), at128.end(), r.brightness_curve().begin()));
  EXPECT_EQ(r.brightness(), 200u);
}

// A level-0 texture of 32 x 32 at the sheet's origin whose texel (x, y) is
// `texel(x, y)`.
template <typename Fn>
void fill_texture(std::vector<u32>& sheet, u32 size, Fn texel) {
  for (u32 y = 0; y < size; ++y) {
    for (u32 x = 0; x < size; ++x) {
      const u32 p = (y >> 1) * 512 + (x >> 1);
      const u32 shift = ((p & 1) ? 16 : 0) + ((y & 1) ? 0 : 8) + ((x & 1) ? 0 : 4);
      sheet[p >> 1] = (sheet[p >> 1] & ~(0xFu << shift)) | (u32(texel(x, y)) << shift);
    }
  }
}

Model2SoftRenderer::Level level0(const std::vector<u32>& sheet, u32 w, u32 h) {
  Model2SoftRenderer::Level l{};
  l.sheet = sheet.data();
  l.sheet_words = sheet.size();
  l.width = w;
  l.height = h;
  return l;
}

TEST(SoftRenderPixels, seams_mirrors_and_holes) {
  std::vector<u32> sheet(1024 * 2048 / 8, 0);
  fill_texture(sheet, 32, [](u32 x, u32) { return x == 31 ? 14 : (x == 0 ? 2 : 5); });
  const auto lv = level0(sheet, 32, 32);
  Model2SoftRenderer::PolygonParams params;
  // u = 0.25 texel (64/256): texel 0 alone without the seamless flag, a
  // blend of texels 31 and 0 with it.
  EXPECT_EQ(Model2SoftRenderer::sample_texel(params, lv, false, 64, 128, false), 2u * 16);
  params.seamless_u = true;
  const u32 blend = Model2SoftRenderer::sample_texel(params, lv, false, 64, 128, false);
  EXPECT_GT(blend, 2u * 16);
  EXPECT_LT(blend, 14u * 16);
  // Mirror: just past the width reads the last column first.
  params.seamless_u = false;
  params.mirror_u = true;
  EXPECT_EQ(Model2SoftRenderer::sample_texel(params, lv, false, 32 * 256 + 127, 128, false),
            14u * 16);
  params.mirror_u = false;
  EXPECT_EQ(Model2SoftRenderer::sample_texel(params, lv, false, 32 * 256 + 127, 128, false),
            2u * 16);

  // Texel 15 among 15s: no coverage in a translucent polygon, the brightest
  // intensity in an opaque one.
  fill_texture(sheet, 32, [](u32, u32) { return 15; });
  EXPECT_LT(Model2SoftRenderer::sample_texel(params, lv, false, 1000, 1000, true), 0x400000u);
  EXPECT_EQ(Model2SoftRenderer::sample_texel(params, lv, false, 1000, 1000, false), 240u);
  // A hole beside an opaque texel takes its intensity, half the coverage.
  fill_texture(sheet, 32, [](u32 x, u32) { return x < 4 ? 6 : 15; });
  EXPECT_EQ(Model2SoftRenderer::sample_texel(params, lv, false, 4 * 256, 2 * 256 + 128, true),
            0x400000u | 96);
}

// A texel's byte and nibble follow its sheet position, so a smaller level
// whose origin is odd reads its own rectangle, like the texture at level 0.
TEST(SoftRenderPixels, levels_at_odd_origins_read_their_own_texels) {
  std::vector<u32> sheet(1024 * 2048 / 8, 0);
  // Sheet texel (x, y) holds (x + 3 y) & 15, on both halves of the sheet.
  for (u32 y = 0; y < 2048; ++y) {
    for (u32 x = 0; x < 1024; ++x) {
      const u32 p = (y >> 1) * 512 + (x >> 1);
      const u32 shift = ((p & 1) ? 16 : 0) + ((y & 1) ? 0 : 8) + ((x & 1) ? 0 : 4);
      sheet[p >> 1] |= ((x + 3 * y) & 15) << shift;
    }
  }
  // Origins (in the 2048-wide logical sheet) of 32 x 32 levels.
  struct Case {
    u32 ox, oy;
  } const cases[] = {{0, 0}, {33, 0}, {0, 17}, {65, 31}, {1009, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "origin " << c.ox << ", " << c.oy);
    auto lv = level0(sheet, 32, 32);
    lv.origin_x = c.ox;
    lv.origin_y = c.oy;
    Model2SoftRenderer::PolygonParams params;
    for (u32 y = 0; y < 32; y += 3) {
      for (u32 x = 0; x < 32; ++x) {
        u32 sx = c.ox + x, sy = c.oy + y;
        if (sx >= 1024) sx -= 1024, sy ^= 1024;
        const u32 want = (sx + 3 * sy) & 15;
        ASSERT_EQ(Model2SoftRenderer::fetch_texel(lv, x, y), want) << x << ", " << y;
        // At a texel's centre the filter reads that texel alone.
        const i32 u = i32(x * 256 + 128), v = i32(y * 256 + 128);
        ASSERT_EQ(Model2SoftRenderer::sample_texel(params, lv, false, u, v, false), want * 16)
            << x << ", " << y;
      }
    }
  }
}

TEST(SoftRenderPixels, texture_sizes_give_their_number_of_levels) {
  Memories m;
  // A 32 x 1024 texture far away: level 4 is the last, not 9.
  RenderPolygon p = quad(0, 0, 64, 64, RenderPolygon::textured | (5 << 3));
  for (auto& v : p.vertices) v.z = 1e6f;
  m.frame.polygons = {p};
  Model2SoftRenderer r;
  draw(r, m.inputs());
  EXPECT_EQ(r.pixels_written(), 64u * 64u);
}

// The thread count changes nothing but the speed.
TEST(SoftRenderThreads, every_thread_count_gives_the_same_bytes) {
  const bench::SoftBenchScene s = bench::make_soft_bench_scene(7);
  std::vector<u32> below(N), above(N, 0);
  for (u32 i = 0; i < N; ++i) {
    below[i] = (i % 7) ? 0xFF000000u | i : 0;
    if (i % 97 == 0) above[i] = 0xFF00FF00u;
  }
  SoftFrameInputs in;
  in.palette = s.palette;
  in.color_xlat = s.color_xlat;
  in.luma = s.luma;
  in.sheet0 = s.sheets[0];
  in.sheet1 = s.sheets[1];
  in.below = below;
  in.above = above;
  in.background = s.background;
  in.frame = &s.frame;
  std::vector<u32> first;
  u32 first_count = 0;
  for (u32 threads : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 12u}) {
    Model2SoftRenderer r;
    r.set_thread_setting(threads);
    auto out = draw(r, in);
    EXPECT_EQ(r.band_ns().size(), threads == 1 ? 1u : 2 * std::min(threads, 8u));
    EXPECT_EQ(r.worker_count(), std::min(threads, 8u) - 1);
    if (first.empty()) {
      first = out;
      first_count = r.pixels_written();
      EXPECT_GT(first_count, N / 2);
      continue;
    }
    EXPECT_EQ(r.pixels_written(), first_count) << threads << " threads";
    EXPECT_TRUE(out == first) << threads << " threads";
    // Again, on the workers already started.
    out = draw(r, in);
    EXPECT_TRUE(out == first) << threads << " threads, second picture";
  }
}

TEST(SoftRenderThreads, the_first_picture_fixes_the_workers) {
  Memories m;
  m.frame.polygons.push_back(quad(0, 0, 496, 384));
  Model2SoftRenderer r;
  r.set_thread_setting(3);
  draw(r, m.inputs());
  EXPECT_EQ(r.worker_count(), 2u);
  r.set_thread_setting(8);
  draw(r, m.inputs());
  EXPECT_EQ(r.worker_count(), 2u);
  EXPECT_EQ(r.band_ns().size(), 6u);
  r.set_thread_setting(1);
  draw(r, m.inputs());
  EXPECT_EQ(r.band_ns().size(), 1u);
  EXPECT_EQ(r.pixels_written(), N);
  r.set_thread_setting(0);  // automatic: at most 4, and no more than started
  draw(r, m.inputs());
  EXPECT_LE(r.band_ns().size(), 6u);
}

// Records the rows each band asks for, and paints them into the surface.
struct RecordingComposer : SoftRowComposer {
  std::mutex mutex;
  std::vector<std::pair<u32, u32>> calls;
  std::vector<u32> below = std::vector<u32>(N, 0);
  void compose_rows(u32 first, u32 end) override {
    for (u32 i = first * W; i < end * W; ++i) below[i] = 0xFF000000u | first;
    std::lock_guard lock(mutex);
    calls.emplace_back(first, end);
  }
};

TEST(SoftRenderThreads, the_composer_fills_each_band_before_it_is_drawn) {
  Memories m;
  for (u32 threads : {1u, 3u, 5u, 8u}) {
    RecordingComposer composer;
    SoftFrameInputs in = m.inputs();
    in.below = composer.below;
    in.composer = &composer;
    Model2SoftRenderer r;
    r.set_thread_setting(threads);
    auto out = draw(r, in);
    std::sort(composer.calls.begin(), composer.calls.end());
    ASSERT_EQ(composer.calls.size(), threads == 1 ? 1 : 2 * threads);
    u32 row = 0;
    for (auto [first, end] : composer.calls) {
      EXPECT_EQ(first, row);
      EXPECT_EQ(out[first * W], 0xFF000000u | first);
      EXPECT_EQ(out[(end - 1) * W + 495], 0xFF000000u | first);
      row = end;
    }
    EXPECT_EQ(row, H);
  }
}

// Values that no real geometry gives: the renderer must neither misbehave
// nor touch pixels outside the polygon's clip rectangle.
TEST(SoftRenderFaults, non_finite_and_huge_values_stay_inside_their_clip) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 2147483648.0f, -2147483648.0f, 0.0f};
  Memories m;
  for (u32 i = 0; i < m.sheet0.size(); ++i) m.sheet0[i] = m.sheet1[i] = i * 2654435761u;
  RenderPolygon floor = quad(0, 0, 496, 384, RenderPolygon::textured | 1 | 8);
  floor.vertices[1].u = floor.vertices[2].u = 512;
  floor.vertices[2].v = floor.vertices[3].v = 512;
  m.frame.polygons = {floor};
  Model2SoftRenderer plain;
  plain.set_thread_setting(4);
  const auto expected = draw(plain, m.inputs());

  Model2SoftRenderer r;
  r.set_thread_setting(4);
  auto check = [&](RenderPolygon bad, const char* what) {
    bad.clip_x0 = 100;
    bad.clip_y0 = 100;
    bad.clip_x1 = 199;
    bad.clip_y1 = 199;
    m.frame.polygons = {bad, floor};
    const auto out = draw(r, m.inputs());
    for (u32 y = 0; y < H; ++y) {
      for (u32 x = 0; x < W; ++x) {
        if (x >= 100 && x <= 199 && y >= 100 && y <= 199) continue;
        if (out[y * W + x] != expected[y * W + x]) {
          ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") changed";
          return;
        }
      }
    }
  };
  for (float v : values) {
    for (u32 corner = 0; corner < 4; ++corner) {
      for (u32 field = 0; field < 5; ++field) {
        for (u16 flags : {u16(0), u16(RenderPolygon::textured | RenderPolygon::micro_enable | 2 |
                                  (4 << 3)),
                          u16(RenderPolygon::textured | RenderPolygon::translucent)}) {
          RenderPolygon bad = quad(120, 110, 180, 190, flags);
          bad.vertices[1].u = bad.vertices[2].u = 4000;
          bad.vertices[2].v = bad.vertices[3].v = 4000;
          float* f = &bad.vertices[corner].x;
          f[field] = v;
          check(bad, "corner value");
        }
      }
    }
  }
  for (i32 lod : {std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max(), -40000,
                  40000}) {
    RenderPolygon bad =
        quad(120, 110, 180, 190, RenderPolygon::textured | RenderPolygon::micro_enable | 3);
    bad.lod = lod;
    bad.vertices[0].z = 1e-30f;
    check(bad, "lod");
  }
  // Corners out of the picture's range in both directions, and records
  // with impossible corner counts.
  RenderPolygon wide = quad(-1e30f, -1e30f, 1e30f, 1e30f, RenderPolygon::textured);
  check(wide, "huge polygon");
  for (u8 count : {0, 1, 2, 9, 255}) {
    RenderPolygon odd = quad(120, 110, 180, 190);
    odd.count = count;
    check(odd, "corner count");
  }
}

TEST(SoftRenderFrame, the_extra_width_is_taken_off_x_and_the_clip_columns) {
  Memories m;
  RenderPolygon a = quad(-10, 20, 300, 100);
  RenderPolygon b = quad(400, 150, 600, 250);
  b.color = 5 << 6;
  b.clip_x0 = 20;
  b.clip_x1 = 460;
  m.frame.polygons = {a, b};
  Model2SoftRenderer r;
  const auto narrow = draw(r, m.inputs());
  const u32 count = r.pixels_written();
  for (auto& p : m.frame.polygons) {
    for (auto& v : p.vertices) v.x += 64;
    p.clip_x0 = i16(p.clip_x0 + 64);
    p.clip_x1 = i16(p.clip_x1 == 496 ? 496 + 128 : p.clip_x1 + 64);
  }
  m.frame.extra_width = 64;
  const auto wide = draw(r, m.inputs());
  EXPECT_TRUE(wide == narrow);
  EXPECT_EQ(r.pixels_written(), count);
  EXPECT_EQ(narrow[50 * W + 0], narrow[50 * W + 10]);  // the full-width one reaches column 0
}

// The same display list through the geometrizer at 0 and at 64 extra
// columns: the widened frame's polygons reach past the 4:3 picture (and the
// full-width ones are stretched over the extra columns), yet the software
// picture is the same.
TEST(SoftRenderFrame, one_scene_flushed_narrow_and_wide_gives_one_picture) {
  auto frame_for = [](i32 extra) {
    test::GeoRig rig;
    rig.geo.set_extra_width(extra);
    // A window whose right clip plane is the picture's right edge (x = 496).
    rig.list.window(0, 0, 496, 384, 248, 192);
    test::square(rig.list, 40.25f, 30.5f, 120.75f, 90.0f, 1.0f);
    test::square(rig.list, -30.0f, 120.0f, 50.5f, 200.0f, 2.0f);   // past the left edge
    test::square(rig.list, 450.0f, 250.0f, 530.0f, 300.5f, 2.0f);  // past the right edge
    test::square(rig.list, 200.0f, 100.0f, 300.0f, 380.0f, 4.0f, test::header(true),
                 test::direct_light(200));
    test::square(rig.list, 0.0f, 0.0f, 496.0f, 384.0f, 8.0f, test::header(true),
                 test::direct_light(90));  // edge to edge, behind everything
    rig.list.end();
    return rig.run();
  };
  const RenderFrame narrow = frame_for(0);
  const RenderFrame wide = frame_for(64);
  ASSERT_EQ(wide.extra_width, 64u);
  ASSERT_FALSE(narrow.polygons.empty());
  Memories m;
  Model2SoftRenderer r;
  m.frame = narrow;
  const auto a = draw(r, m.inputs());
  const u32 count = r.pixels_written();
  m.frame = wide;
  const auto b = draw(r, m.inputs());
  EXPECT_GE(count, N - 496);  // the edge-to-edge polygon covers every column
  EXPECT_EQ(r.pixels_written(), count);
  EXPECT_TRUE(a == b);
  for (u32 y = 10; y < 380; y += 37) {
    EXPECT_NE(a[y * W + 0], m.inputs().background);
    EXPECT_NE(a[y * W + 495], m.inputs().background);
  }
}

}  // namespace
}  // namespace vrn::hw
