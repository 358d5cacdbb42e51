// The rasterizer unit: polygon assembly from the word stream, culling, depth
// keys, clipping, the pool, widening and stretch, the flush's order and
// records, and corners that are not finite numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "tests/hw/comm/log_capture.h"
#include "tests/hw/model2/geo_rig.h"

namespace vrn::hw::test {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(Rasterizer, depth_keys_grow_with_depth) {
  const u32 one = fbits(1.0f);
  EXPECT_EQ(GeoRasterizer::depth_key(0.5f, one), 0x0800);
  EXPECT_EQ(GeoRasterizer::depth_key(1.0f, one), 0x1000);
  EXPECT_EQ(GeoRasterizer::depth_key(1.5f, one), 0x1800);
  EXPECT_EQ(GeoRasterizer::depth_key(2.0f, one), 0x2000);
  EXPECT_EQ(GeoRasterizer::depth_key(-2.0f, one), 0);
  EXPECT_EQ(GeoRasterizer::depth_key(-0.0f, one), 0);
  EXPECT_EQ(GeoRasterizer::depth_key(1.0f / 8192.0f, one), 0);  // 13 octaves nearer
  EXPECT_EQ(GeoRasterizer::depth_key(1e10f, fbits(524287.0f)), 0xFFFF);
  EXPECT_EQ(GeoRasterizer::depth_key(65536.0f, one), 0xFFFF);  // 16 octaves farther
  // A mantissa that rounds up carries into the next octave.
  EXPECT_EQ(GeoRasterizer::depth_key(std::bit_cast<float>(0x3FFFFF00u), one), 0x2000);
}

TEST(Rasterizer, the_frame_is_front_to_back_by_window_then_depth) {
  GeoRig rig;
  rig.full_window().zsort(1.0f);
  // With the reference at 1 the keys are 0x2000 here and 0x0800 for the next square, so the frame
  // must reverse the order of the list.
  square(rig.list, 10, 10, 20, 20, 2.0f);
  square(rig.list, 30, 10, 40, 20, 0.5f);
  rig.full_window();  // a second window: drawn in front of the first
  // Depth 4 is farther than both squares above. It still comes first, because the window outranks
  // the depth key.
  square(rig.list, 50, 10, 60, 20, 4.0f);
  rig.list.end();
  const RenderFrame& f = rig.run();
  ASSERT_EQ(f.polygons.size(), 3u);
  EXPECT_EQ(f.polygons[0].window, 2u);
  // A square is drawn second corner first, so vertices[0] holds its right edge; 60 identifies the
  // square from 50 to 60.
  EXPECT_NEAR(f.polygons[0].vertices[0].x, 60.0f, 1e-3f);
  EXPECT_EQ(f.polygons[1].window, 1u);
  EXPECT_NEAR(f.polygons[1].vertices[0].x, 40.0f, 1e-3f);  // nearer first
  EXPECT_NEAR(f.polygons[2].vertices[0].x, 20.0f, 1e-3f);
  EXPECT_EQ(f.sorted, 3u);
}

TEST(Rasterizer, windows_past_255_share_the_low_numbers_and_lose_no_polygon) {
  GeoRig rig;
  // The window number is one byte: window 256 gets number 0 and window 300 gets 300 - 256 = 44,
  // which it shares with the 44th. A polygon filed under a reused number has to join the earlier
  // one, not replace it.
  for (u32 w = 1; w <= 300; ++w) {
    rig.full_window();
    square(rig.list, float(w), 10, float(w) + 5, 20, 1.0f);  // the window's number in x
  }
  rig.list.end();
  const RenderFrame& f = rig.run();
  ASSERT_EQ(f.polygons.size(), 300u);
  // Window 300 (number 44) first; then 299 down to 256 with 44 down to 0 and
  // their namesakes 43 and down; then 255 down to 45.
  EXPECT_EQ(f.polygons[0].window, 44u);
  EXPECT_FLOAT_EQ(f.polygons[0].vertices[0].x, 305.0f);
  EXPECT_FLOAT_EQ(f.polygons[1].vertices[0].x, 49.0f);  // window 44, the first time round
  // Numbers 44 down to 1 hold two polygons each, 88 in all, so index 88 is the lone polygon of
  // number 0. The walk then wraps to 255 and ends at 45: 88 + 1 + 211 = 300.
  EXPECT_EQ(f.polygons[88].window, 0u);
  EXPECT_EQ(f.polygons[89].window, 255u);
  EXPECT_EQ(f.polygons.back().window, 45u);
}

TEST(Rasterizer, sort_mode_0_on_the_first_polygon_sorts_at_1e10) {
  GeoRig rig;
  rig.full_window().zsort(1.0f);
  // Depth 0.5 would give key 0x0800 and put this square in front. With sort mode 0 and no polygon
  // before it, the depth used is 1e10, which saturates the key, so the square at depth 2 is drawn
  // first.
  square(rig.list, 10, 10, 20, 20, 0.5f, header(true, 2, 0));  // far away by the key
  square(rig.list, 30, 10, 40, 20, 2.0f, header(true, 2, 1));
  rig.list.end();
  const RenderFrame& f = rig.run();
  ASSERT_EQ(f.polygons.size(), 2u);
  EXPECT_NEAR(f.polygons[0].vertices[0].x, 40.0f, 1e-3f);
  EXPECT_EQ(rig.geo.rasterizer().key_max(), 0xFFFF);
}

TEST(Rasterizer, link_type_0_is_culled_but_hands_its_corners_on) {
  GeoRig rig;
  rig.full_window();
  rig.list.direct(0x800000, 0x800000, on_screen(10, 10, 1), on_screen(20, 10, 1));
  // The corners move on just as they do for link type 2. If culling skipped that step, the
  // triangle would still start from (10,10) and (20,10).
  rig.list.polygon(header(true, 0), direct_light(0), 0, on_screen(10, 20, 1), on_screen(20, 20, 1));
  rig.list.polygon(header(false, 2), direct_light(0), 0, on_screen(15, 30, 1)).direct_end().end();
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.stats.culled_linktype0, 1u);
  EXPECT_EQ(f.culled, 1u);
  ASSERT_EQ(f.polygons.size(), 1u);
  // The triangle's first and second corners are the culled quadrilateral's
  // third and fourth; it is drawn second, first, third.
  const auto& v = f.polygons[0].vertices;
  EXPECT_EQ(f.polygons[0].count, 3);
  EXPECT_FLOAT_EQ(v[0].x, 20.0f);
  EXPECT_FLOAT_EQ(v[0].y, 20.0f);
  EXPECT_FLOAT_EQ(v[1].x, 10.0f);
  EXPECT_FLOAT_EQ(v[1].y, 20.0f);
  EXPECT_FLOAT_EQ(v[2].x, 15.0f);
  EXPECT_FLOAT_EQ(v[2].y, 30.0f);
}

TEST(Rasterizer, the_link_types_keep_the_corners_of_the_next_polygon) {
  // After a quadrilateral with corners first (10,10), second (20,10), third
  // (10,20), fourth (20,20), the next triangle starts from:
  struct Case {
    u32 link;
    float second_x, second_y, first_x, first_y;
  };
  // Type 1 keeps the first corner and makes the third the new second; type 2 goes on from the
  // third and fourth; type 3 keeps the second and makes the fourth the new first. The pairs are
  // written in draw order, second corner before first, so type 1 reads (10,20), (10,10).
  for (const Case& c : {Case{1, 10, 20, 10, 10}, Case{2, 20, 20, 10, 20}, Case{3, 20, 10, 20, 20}}) {
    GeoRig rig;
    rig.full_window();
    rig.list.direct(0x800000, 0x800000, on_screen(10, 10, 1), on_screen(20, 10, 1));
    rig.list.polygon(header(true, c.link), direct_light(0), 0, on_screen(10, 20, 1), on_screen(20, 20, 1));
    rig.list.polygon(header(false, 2), direct_light(0), 0, on_screen(40, 40, 1)).direct_end().end();
    const RenderFrame& f = rig.run();
    ASSERT_EQ(f.polygons.size(), 2u);
    // Both polygons lie at the same depth, so the triangle is found by its corner count rather
    // than by its place in the frame.
    const RenderPolygon* tri = f.polygons[0].count == 3 ? &f.polygons[0] : &f.polygons[1];
    EXPECT_FLOAT_EQ(tri->vertices[0].x, c.second_x) << c.link;
    EXPECT_FLOAT_EQ(tri->vertices[0].y, c.second_y) << c.link;
    EXPECT_FLOAT_EQ(tri->vertices[1].x, c.first_x) << c.link;
    EXPECT_FLOAT_EQ(tri->vertices[1].y, c.first_y) << c.link;
  }
}

TEST(Rasterizer, texture_pointers_step_6_or_8_and_by_the_header_step) {
  GeoRig rig;
  // Texture-parameter RAM word i holds i, through the rasterizer RAM write.
  rig.list.word(GeoList::command(4)).words({0x800000, 64});
  for (u32 i = 0; i < 64; ++i) rig.list.word(i);
  rig.full_window();
  // The texture pointer starts at word 0 and the header pointer at word 40, far enough apart that
  // a value read back tells which pointer it came through. Bit 23 selects the RAM filled above.
  rig.list.direct(0x800000 | 0, 0x800000 | 40, on_screen(10, 10, 1), on_screen(20, 10, 1));
  // Link type 3 keeps the polygons apart in depth order: each nearer.
  rig.list.polygon(header(false, 2, 3, -1), direct_light(0), 0, on_screen(10, 20, 1));
  // A header step counts in units of four words and takes effect after its own polygon has read
  // its header: the triangle with step -1 reads at 40 and leaves 36, and this quadrilateral with
  // step 2 reads at 36 and leaves 44.
  rig.list.polygon(header(true, 2, 3, 2), direct_light(0), 0, on_screen(10, 30, 1), on_screen(20, 30, 1));
  rig.list.polygon(header(false, 2, 3, 0), direct_light(0), 0, on_screen(10, 40, 1)).direct_end().end();
  const RenderFrame& f = rig.run();
  ASSERT_EQ(f.polygons.size(), 3u);
  // All three share key 0xFFFF; the bucket gives the last filed first.
  const RenderPolygon& first = f.polygons[2];
  const RenderPolygon& second = f.polygons[1];
  const RenderPolygon& third = f.polygons[0];
  // Corner k takes v = word 2k and u = word 2k + 1.
  EXPECT_EQ(first.vertices[0].v, 0.0f);
  // The vertices are in draw order, so words 0 and 1 go to the polygon's second corner and words 4
  // and 5 to its third.
  EXPECT_EQ(first.vertices[0].u, 1.0f);
  EXPECT_EQ(first.vertices[2].u, 5.0f);
  EXPECT_EQ(second.vertices[0].v, 6.0f);  // a triangle steps 6
  EXPECT_EQ(second.vertices[3].u, 13.0f);
  EXPECT_EQ(third.vertices[0].v, 14.0f);  // a quadrilateral steps 8
  // Header words from 40, then 40 - 4, then 36 + 8.
  EXPECT_EQ(first.flags, 40);
  // Flags, tone and colour come from words 0, 1 and 3 of the header: the colour is 40 + 3 here,
  // and the second polygon's tone is 36 + 1.
  EXPECT_EQ(first.color, 43);
  EXPECT_EQ(second.flags, 36);
  EXPECT_EQ(second.tone, 37);
  EXPECT_EQ(third.flags, 44);
}

TEST(Rasterizer, texture_parameters_come_from_the_rom_unless_bit_23_is_set) {
  // Eight 16-bit words, low byte first, so word i holds 100 + i. The count is a power of two,
  // which lets an address wrap with the mask 8 - 1.
  std::vector<u8> rom(8 * 2);
  for (u32 i = 0; i < 8; ++i) rom[2 * i] = u8(100 + i);
  for (bool with_rom : {true, false}) {
    GeoRig rig;
    if (with_rom) rig.geo.set_param_rom(rom);
    rig.full_window();
    // Address 10 wraps to word 2, giving v = 102. Address 12 wraps to word 4, giving flags 104,
    // and the colour three words on is 107. With no ROM set the same reads give 0.
    rig.list.direct(8 + 2, 8 + 4, on_screen(10, 10, 1), on_screen(20, 10, 1));  // wrap with the mask 7
    rig.list.polygon(header(false), direct_light(0), 0, on_screen(10, 20, 1)).direct_end().end();
    const RenderFrame& f = rig.run();
    ASSERT_EQ(f.polygons.size(), 1u);
    EXPECT_EQ(f.polygons[0].vertices[0].v, with_rom ? 102.0f : 0.0f);
    EXPECT_EQ(f.polygons[0].flags, with_rom ? 104 : 0);
    EXPECT_EQ(f.polygons[0].color, with_rom ? 107 : 0);
  }
}

TEST(Rasterizer, light_and_lod_come_from_the_polygon_words) {
  GeoRig rig;
  rig.list.word(GeoList::command(4)).words({0x1234, 1, 0x55});  // logarithm table byte 0x1234
  rig.full_window();
  // The exponent of 4.0 stays in place, and bits 8 to 22 are replaced by the table index 0x1234.
  const u32 lod = (fbits(4.0f) & ~0x7FFF00u) | (0x1234u << 8);  // mantissa bits select the entry
  rig.list.direct(0x800000, 0x800000, on_screen(10, 10, 1), on_screen(20, 10, 1));
  rig.list.polygon(header(true), direct_light(77), lod, on_screen(10, 20, 1), on_screen(20, 20, 1));
  rig.list.direct_end().end();
  const RenderFrame& f = rig.run();
  ASSERT_EQ(f.polygons.size(), 1u);
  EXPECT_EQ(f.polygons[0].light, 77);
  // The result is a base-2 logarithm with seven fraction bits. 129 is the biased exponent of 4.0
  // and 0x3F80 is the bias, 127 * 128, so the exponent contributes 2 * 128 = 256; the table byte
  // adds 85, which makes 341.
  EXPECT_EQ(f.polygons[0].lod, 0x55 - 0x3F80 + 129 * 128);
}

TEST(Rasterizer, culling_reasons_are_counted_in_order) {
  struct Case {
    const char* name;
    float z;
    GeoHeader h;
    u32 light;
    u8 z_clip;
    // The counter the case must raise; null means the polygon is drawn.
    u32 GeoFrameStats::*reason;
  };
  // The back-facing mark travels in the light word: the first and last cases use the same word and
  // differ in the header's two_sided. Master z compares the integer part of 1 / z with the limit:
  // 1 / 0.3 gives 3, above 2, and is culled, while 1 / 0.4 gives 2, equal to the limit, and is
  // drawn. A limit of 255 keeps that check out of the cases at depth 1, where 1 / z is 1.
  const Case cases[] = {
      {"back-facing", 1.0f, header(true, 2, 1, 0, false), direct_light(0, true), 255,
       &GeoFrameStats::culled_backface},
      {"link type 0", 1.0f, header(true, 0), direct_light(0), 255, &GeoFrameStats::culled_linktype0},
      {"master z", 0.3f, header(true), direct_light(0), 2, &GeoFrameStats::culled_master_z},
      {"behind", -1.0f, header(true), direct_light(0), 255, &GeoFrameStats::culled_behind},
      {"drawn: 1 / 0.4 has the integer part 2", 0.4f, header(true), direct_light(0), 2, nullptr},
      {"drawn: double-sided", 1.0f, header(true), direct_light(0, true), 255, nullptr},
  };
  for (const Case& c : cases) {
    GeoRig rig;
    rig.geo.set_z_clip(c.z_clip);
    rig.full_window();
    square(rig.list, 10, 10, 20, 20, c.z, c.h, c.light).end();
    const RenderFrame& f = rig.run();
    EXPECT_EQ(f.polygons.size(), c.reason ? 0u : 1u) << c.name;
    EXPECT_EQ(f.culled, c.reason ? 1u : 0u) << c.name;
    if (c.reason) {
      EXPECT_EQ(f.stats.*c.reason, 1u) << c.name;
    }
    EXPECT_EQ(f.stats.z_clip, c.z_clip);
  }
}

TEST(Rasterizer, clipping_trims_to_the_window_and_counts_what_it_removes) {
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
    // Null marks a square of which something stays visible; the others must raise this counter and
    // leave the frame empty.
    u32 GeoFrameStats::*counter;
    u8 corners;
  };
  const Case cases[] = {
      {"inside", 110, 100, 200, 200, nullptr, 4},
      {"across the left edge", 50, 100, 150, 200, nullptr, 4},
      {"left of it", 10, 100, 90, 200, &GeoFrameStats::clipped_left, 0},
      {"right of it", 410, 100, 490, 200, &GeoFrameStats::clipped_right, 0},
      {"above it", 100, 10, 200, 90, &GeoFrameStats::clipped_top, 0},
      {"below it", 100, 300, 200, 380, &GeoFrameStats::clipped_bottom, 0},
  };
  for (const Case& c : cases) {
    GeoRig rig;
    // Window rows count up from the bottom of the 384-row picture and clip rows down from the top,
    // so 100 and 290 become 384 - 100 = 284 and 384 - 290 = 94. The centre is the one on_screen()
    // assumes, so the squares can be given in screen positions.
    rig.list.window(100, 100, 400, 290, 248, 192);  // screen rows 94 to 284
    square(rig.list, c.x0, c.y0, c.x1, c.y1, 1.0f).end();
    const RenderFrame& f = rig.run();
    EXPECT_EQ(f.clipped_out, c.counter ? 1u : 0u) << c.name;
    if (c.counter) {
      EXPECT_EQ(f.stats.*c.counter, 1u) << c.name;
      EXPECT_TRUE(f.polygons.empty()) << c.name;
    } else {
      // The square across the left edge loses columns 50 to 100 but keeps four corners, two of
      // them moved onto x = 100. Those are computed intersections, hence the small tolerance
      // below.
      ASSERT_EQ(f.polygons.size(), 1u) << c.name;
      EXPECT_EQ(f.polygons[0].count, c.corners) << c.name;
      for (u32 k = 0; k < f.polygons[0].count; ++k)
        EXPECT_GE(f.polygons[0].vertices[k].x, 100.0f - 1e-3f) << c.name;
      EXPECT_EQ(f.polygons[0].clip_x0, 100);
      EXPECT_EQ(f.polygons[0].clip_y0, 384 - 290);
      EXPECT_EQ(f.polygons[0].clip_x1, 400);
      EXPECT_EQ(f.polygons[0].clip_y1, 284);
    }
  }
}

TEST(Rasterizer, a_triangle_across_a_corner_of_the_window_gains_corners) {
  GeoRig rig;
  rig.list.window(100, 100, 400, 290, 248, 192);
  // The long side runs along x + y = 200. Trimming at column 100 replaces (50,150) by (100,100)
  // and (100,150), which makes four corners. Trimming at row 94 then replaces (150,50) by (106,94)
  // and (150,94), which makes five.
  rig.list.direct(0x800000, 0x800000, on_screen(50, 150, 1), on_screen(150, 50, 1));
  rig.list.polygon(header(false), direct_light(0), 0, on_screen(150, 150, 1)).direct_end().end();
  const RenderFrame& f = rig.run();
  ASSERT_EQ(f.polygons.size(), 1u);
  EXPECT_EQ(f.polygons[0].count, 5);
  // Unused corner slots must stay zero: same_polygon() compares the whole array, so leftovers
  // there would make equal polygons differ.
  for (u32 k = 5; k < 8; ++k) EXPECT_EQ(f.polygons[0].vertices[k].x, 0.0f);
}

TEST(Rasterizer, a_full_window_is_widened_and_full_width_polygons_stretched) {
  GeoRig rig;
  rig.geo.set_extra_width(64);
  rig.full_window();
  // Touching both edges is what earns the stretch. This square goes to 0 and 496 + 2 * 64 = 624,
  // while the next is just moved by 64, from 10 and 496 to 74 and 560.
  square(rig.list, 0, 100, 496, 200, 1.0f);   // edge to edge: 64 to 560 on the wide screen
  square(rig.list, 10, 100, 496, 200, 1.0f);  // not from the left edge
  rig.list.end();
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.extra_width, 64u);
  // The statistics keep the widened window in the list's own columns, whereas the polygons' clip
  // rectangle is moved right by 64 so that it starts at 0.
  EXPECT_EQ(f.stats.window_x0, -64);
  EXPECT_EQ(f.stats.window_x1, 559);
  ASSERT_EQ(f.polygons.size(), 2u);
  for (const RenderPolygon& p : f.polygons) {
    EXPECT_EQ(p.clip_x0, 0);
    EXPECT_EQ(p.clip_x1, 623);  // the window's last column, 495, widened by 64 on each side
    EXPECT_EQ(p.clip_y1, 384);
  }
  // vertices[1] is the first corner, the left one, and a stretched polygon has it at exactly 0.
  // That tells the two apart without relying on the order of equal depths.
  const RenderPolygon& full = f.polygons[0].vertices[1].x == 0.0f ? f.polygons[0] : f.polygons[1];
  const RenderPolygon& part = &full == &f.polygons[0] ? f.polygons[1] : f.polygons[0];
  EXPECT_EQ(full.vertices[0].x, 624.0f);
  EXPECT_EQ(full.vertices[1].x, 0.0f);
  EXPECT_EQ(full.vertices[2].x, 0.0f);
  EXPECT_EQ(full.vertices[3].x, 624.0f);
  EXPECT_FLOAT_EQ(part.vertices[0].x, 560.0f);
  EXPECT_FLOAT_EQ(part.vertices[1].x, 74.0f);
  EXPECT_EQ(rig.geo.polygon_count(), 2u);  // both within the 4:3 window
}

TEST(Rasterizer, no_widening_without_stretch_or_for_a_partial_window) {
  struct Case {
    const char* name;
    bool stretch;
    i32 x0, x1;
    i16 x_shift;
  };
  // Each case breaks one condition for widening: the setting, a window spanning columns 0 to 495,
  // or a shift that leaves the window at the edge of the picture. The statistics must then show x0
  // as the list gave it, not x0 - 64.
  for (const Case& c : {Case{"stretch off", false, 0, 495, 0}, Case{"narrow window", true, 10, 495, 0},
                        Case{"shifted off the edge", true, 0, 495, -10}}) {
    GeoRig rig;
    rig.geo.set_extra_width(64);
    rig.geo.set_stretch(c.stretch);
    rig.geo.set_shift(c.x_shift, 0);
    rig.list.window(c.x0, 0, c.x1, 383, 248, 192);
    square(rig.list, 0, 100, 496, 200, 1.0f).end();
    const RenderFrame& f = rig.run();
    EXPECT_EQ(f.stats.window_x0, c.x0) << c.name;
    EXPECT_FALSE(rig.geo.rasterizer().stretched()) << c.name;
    ASSERT_EQ(f.polygons.size(), 1u) << c.name;
    // The square reaches from column 0 to 496, so a stretch would have put its left corner at
    // exactly 0.
    EXPECT_NE(f.polygons[0].vertices[1].x, 0.0f) << c.name;
  }
}

TEST(Rasterizer, the_4_3_count_leaves_out_polygons_only_in_the_extra_columns) {
  GeoRig rig;
  rig.geo.set_extra_width(64);
  rig.full_window();
  // This square ends at x = -10, left of column 0. It is drawn and takes a place in the pool, but
  // stays out of the 4:3 count, which is the number polygon_count() reports.
  square(rig.list, -50, 100, -10, 200, 1.0f);  // only in the left extra columns
  square(rig.list, 100, 100, 200, 200, 1.0f);
  rig.list.end();
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.polygons.size(), 2u);
  EXPECT_EQ(rig.geo.rasterizer().pool_count(), 2u);
  EXPECT_EQ(rig.geo.rasterizer().count_4x3(), 1u);
  EXPECT_EQ(rig.geo.polygon_count(), 1u);
}

TEST(Rasterizer, shifts_and_centres_place_the_picture_and_the_clip_rectangle) {
  GeoRig rig;
  rig.geo.set_shift(5, -7);
  rig.list.window(20, 30, 300, 200, {{{100, 50}, {150, 60}, {0, 0}, {0, 0}}});
  // The last argument selects centre 1, (150, 60). The corners are in eye space and are divided by
  // their depth of 2.
  rig.list.direct(0x800000, 0x800000, {10, 20, 2}, {30, 20, 2}, 1);
  rig.list.polygon(header(false), direct_light(0), 0, {10, 40, 2}).direct_end().end();
  const RenderFrame& f = rig.run();
  ASSERT_EQ(f.polygons.size(), 1u);
  const RenderPolygon& p = f.polygons[0];
  // vertices[0] is the second corner, (30, 20, 2), so x is 15 + 150 + 5 = 170. Eye-space y points
  // up and screen rows run down: the centre lies on row 384 - 60 - 7 = 317, and the corner is 20 /
  // 2 = 10 rows above it, on 307.
  EXPECT_FLOAT_EQ(p.vertices[0].x, 30.0f / 2 + 150 + 5);
  EXPECT_FLOAT_EQ(p.vertices[0].y, (-7 - 60 + 384) - 20.0f / 2);
  EXPECT_EQ(p.clip_x0, 5 + 20);
  // The vertical shift is added after the flip, so the window's upper bound 200 gives the top row
  // 177 and its lower bound 30 gives the bottom row 347.
  EXPECT_EQ(p.clip_y0, -7 + 384 - 200);
  EXPECT_EQ(p.clip_x1, 5 + 300);
  EXPECT_EQ(p.clip_y1, -7 + 384 - 30);
  EXPECT_EQ(f.stats.center_select, 1u);
  EXPECT_EQ(f.stats.centers[1].x, 150);
  EXPECT_EQ(f.stats.centers[1].y, 60);
}

TEST(Rasterizer, the_32769th_polygon_is_dropped_with_one_warning) {
  GeoRig rig;
  GeoModel model({-1, -1, 0}, {1, -1, 0});
  for (u32 i = 0; i < 1024; ++i) model.record(GeoHeader{}, {0, 0, 1}, {-1, 1, 0}, {1, 1, 0});
  model.end();
  rig.list.upload(false, 0, model.words);
  rig.full_window().focus(100, 100).matrix(GeoList::translate(0, 0, 10));
  // 32 objects of 1024 polygons fill the pool exactly; the one-polygon object after them is the
  // first to find no room.
  for (u32 i = 0; i < 32; ++i) rig.list.object(0x800000, 0x800000, 0, 1024);
  rig.list.object(0x800000, 0x800000, 0, 1).end();
  {
    LogCapture log(log::warn);
    EXPECT_EQ(rig.run().polygons.size(), 32768u);
    EXPECT_EQ(rig.frame.sorted, 32768u);
    // The second pass overflows again but must stay silent, as the warning is given once until
    // reset().
    rig.run();
    EXPECT_EQ(log.count("[WARN ] geo: the pool of 32768 polygons is exhausted; the rest of this frame is "
                        "dropped\n"),
              1u);
  }
  // A reset arms the warning again and keeps the list RAM attached, so the same list runs without
  // being rebuilt.
  rig.geo.reset();
  LogCapture log(log::warn);
  rig.run();
  EXPECT_EQ(log.count("exhausted"), 1u);
}

TEST(Rasterizer, an_unknown_rasterizer_command_is_warned_about_once) {
  GeoRig rig;
  // A packed byte write whose count wraps leaves bytes for the idle
  // rasterizer to take as commands (0x09: unknown).
  rig.list.words({GeoList::command(20), 0x800000, 0x40000001, 0x04030201, 0x00000009}).end();
  {
    LogCapture log(log::warn);
    GeoRasterizer& r = rig.geo.rasterizer();
    // An unknown command still takes one data word, so 0x1234 is not read as a command in its
    // turn. 5 is logged; 7 and 2 come after it and are not.
    for (u32 command : {5u, 7u, 2u}) {
      r.command(command);
      EXPECT_FALSE(r.idle());
      r.command(0x1234);  // its one data word
      EXPECT_TRUE(r.idle());
    }
    // The byte count of the list's write, 0x40000001 * 4, is 4 modulo 2^32. The rasterizer
    // therefore takes 0x04030201 as the whole write and meets the following 9 while idle. Nothing
    // is logged for it here because 5 has used up the warning.
    rig.run();
    EXPECT_EQ(log.count("[WARN ] geo: unknown rasterizer command 00000005\n"), 1u) << log.text();
    EXPECT_EQ(log.count("unknown rasterizer command"), 1u);
  }
  rig.geo.reset();
  LogCapture log(log::warn);
  rig.run();
  EXPECT_EQ(log.count("[WARN ] geo: unknown rasterizer command 00000009\n"), 1u) << log.text();
}

TEST(Rasterizer, ram_writes_fill_the_parameter_and_logarithm_rams) {
  GeoRig rig;
  // Bit 23 of the address selects the parameter RAM, whose 16-bit words keep the low half of
  // 0xABCD1234. Command 20 sends each word as four bytes to the logarithm RAM, lowest first: from
  // 0x7FFF, 0x11 fills the last entry and 0x22, 0x33 and 0x44 wrap to 0, 1 and 2.
  rig.list.words({GeoList::command(4), 0x80FFFF, 2, 0xABCD1234, 0x5678})
      .words({GeoList::command(20), 0x7FFF, 1, 0x44332211})
      .end();
  rig.run();
  const GeoRasterizer& r = rig.geo.rasterizer();
  EXPECT_EQ(r.param_ram()[0xFFFF], 0x1234);
  EXPECT_EQ(r.param_ram()[0], 0x5678);  // the address wraps
  EXPECT_EQ(r.log_ram()[0x7FFF], 0x11);
  EXPECT_EQ(r.log_ram()[0], 0x22);
  EXPECT_EQ(r.log_ram()[2], 0x44);
  EXPECT_TRUE(r.idle());
}

TEST(Rasterizer, the_frame_carries_the_pass_statistics) {
  GeoRig rig;
  rig.geo.set_list_start(8);
  // The list start is a byte offset, so a start of 8 skips these two words.
  rig.list.words({0, 0});
  rig.full_window().focus(2, 3).light(4, 5, 6).lod_scale(7).mode(8).zsort(9);
  square(rig.list, 10, 10, 20, 20, 1.0f).end();
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.stats.list_start, 8u);
  EXPECT_EQ(f.stats.focus_x, 2.0f);
  EXPECT_EQ(f.stats.focus_y, 3.0f);
  EXPECT_EQ(f.stats.light_x, 4.0f);
  EXPECT_EQ(f.stats.light_z, 6.0f);
  EXPECT_EQ(f.stats.lod_scale, 7.0f);
  EXPECT_EQ(f.stats.mode, 8u);
  EXPECT_EQ(f.stats.z_sort, fbits(9.0f));
  EXPECT_EQ(f.stats.window_x1, 495);
  EXPECT_EQ(f.stats.window_y1, 383);
  // full_window() names one centre, and it must reach the last of the four as well.
  EXPECT_EQ(f.stats.centers[3].x, 248);
  // The counts are indexed by command number: 3 is the window and 2 the direct polygon.
  EXPECT_EQ(f.stats.opcode_counts[3], 1u);
  EXPECT_EQ(f.stats.opcode_counts[2], 1u);
  EXPECT_EQ(f.extra_width, 0u);
}

// Corners that are not finite numbers: counted, passed on where the clip
// leaves three corners, and never a fault in the integer conversions.
TEST(NonFinite, direct_corners_are_counted_and_leave_the_rest_alone) {
  struct Case {
    const char* name;
    GeoPoint bad;
    u32 counted;
  };
  const Case cases[] = {
      {"x inf", {inf, 0, 1}, 1},   {"x -inf", {-inf, 0, 1}, 1}, {"y nan", {0, nan, 1}, 1},
      {"z nan", {0, 0, nan}, 1},   {"z inf", {0, 0, inf}, 1},   {"x 1e38", {1e38f, 0, 1}, 0},
      {"z -inf", {0, 0, -inf}, 1},
  };
  // Puts the bad quadrilateral between two good squares in the list; with a null pointer it builds
  // the reference scene. The bad corner may affect neither the square already filed nor the one
  // still to come.
  auto scene = [](GeoRig& rig, const GeoPoint* bad) {
    rig.geo.set_z_clip(10);
    rig.full_window().zsort(1.0f);
    square(rig.list, 10, 10, 20, 20, 1.0f);
    if (bad) {
      rig.list.direct(0x800000, 0x800000, on_screen(100, 100, 1), on_screen(150, 100, 1));
      rig.list.polygon(header(true), direct_light(0), 0, on_screen(100, 150, 1), *bad).direct_end();
    }
    square(rig.list, 30, 10, 40, 20, 2.0f);
    rig.list.end();
  };
  GeoRig clean;
  scene(clean, nullptr);
  // This refers to the frame inside clean, so clean has to outlive the loop and must not run again
  // before the comparisons are done.
  const RenderFrame& expected = clean.run();
  ASSERT_EQ(expected.polygons.size(), 2u);
  for (const Case& c : cases) {
    GeoRig rig;
    scene(rig, &c.bad);
    const RenderFrame& f = rig.run();
    // 1e38 is huge but still finite, so that case expects a count of 0.
    EXPECT_EQ(f.stats.non_finite, c.counted) << c.name;
    EXPECT_EQ(f.stats.culled_master_z, 0u) << c.name;
    std::vector<const RenderPolygon*> others;
    for (const RenderPolygon& p : f.polygons) {
      // The good squares have vertices[0] at x = 20 and 40, while the bad polygon's finite corners
      // start at x = 100. A NaN compares false here and is left out too.
      if (p.vertices[0].x < 50.0f) others.push_back(&p);
    }
    ASSERT_EQ(others.size(), 2u) << c.name;
    for (size_t i = 0; i < 2; ++i)
      EXPECT_TRUE(same_polygon(*others[i], expected.polygons[i])) << c.name;
  }
}

TEST(NonFinite, a_corner_at_infinity_still_reaches_the_pool) {
  GeoRig rig;
  // With the centre at 0 and this wide window, the three finite corners, at x 0 to 1 on rows 383
  // and 384, lie well inside, so just the infinite one meets the clip.
  rig.list.window(-2048, -2048, 2047, 2047, 0, 0);
  rig.list.direct(0x800000, 0x800000, {0, 0, 1}, {1, 0, 1});
  rig.list.polygon(header(true), direct_light(0), 0, {0, 1, 1}, {inf, 1, 1}).direct_end().end();
  const RenderFrame& f = rig.run();
  EXPECT_EQ(f.stats.non_finite, 1u);
  EXPECT_EQ(f.polygons.size(), 1u);
}

TEST(NonFinite, engine_corners_and_lights_of_any_size_convert_safely) {
  struct Case {
    const char* name;
    GeoPoint corner;
    GeoPoint light;
  };
  const Case cases[] = {
      {"huge corner", {1e38f, 1e38f, 1e38f}, {0, 0, 1}},
      {"infinite corner", {inf, 0, 0}, {0, 0, 1}},
      {"negative infinity", {0, -inf, 0}, {0, 0, 1}},
      {"undefined corner", {nan, 0, 0}, {0, 0, 1}},
      {"undefined light", {0, 0, 0}, {nan, nan, nan}},
      {"infinite light", {0, 0, 0}, {inf, 0, -inf}},
      {"huge light", {0, 0, 0}, {1e38f, 1e38f, 1e38f}},
  };
  for (const Case& c : cases) {
    for (u32 mode : {1u, 3u}) {
      GeoRig rig;
      rig.geo.set_z_clip(3);
      rig.full_window().focus(100, 100).matrix(GeoList::translate(0, 0, 10)).mode(mode);
      // The specular entry and the level-of-detail scale are 1e38 in every case, so the
      // conversions face extreme values even where the corner or the light is ordinary.
      rig.list.light(c.light.x, c.light.y, c.light.z)
          .attributes(0, {{GeoList::attribute(255, 255, 255, 9), fbits(1e38f)}})
          .lod_scale(1e38f);
      GeoModel m({-1, -1, 0}, {1, -1, 0});
      m.record(GeoHeader{}, {0, 0, 1}, {-1, 1, 0}, c.corner);
      m.record(GeoHeader{}, {0, 0, 1}, {-1, 2, 0}, {1, 2, 0}).end();
      rig.list.upload(false, 0, m.words).object(0x800000, 0x800000, 0, 0).end();
      const RenderFrame& f = rig.run();
      EXPECT_LE(f.polygons.size(), 2u) << c.name;
      // Whatever the values turn into, each polygon must leave by one of three ways: sorted into
      // the frame, culled or clipped away. A sum of 2 shows that neither was lost or counted
      // twice.
      EXPECT_EQ(f.sorted + f.culled + f.clipped_out, 2u) << c.name;
    }
  }
}

}  // namespace
}  // namespace vrn::hw::test
