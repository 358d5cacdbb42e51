// The geometry engine: register loads, object memories, the four object
// variants, lighting and the matrix choice of opcode 17.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/log.h"

#include "tests/hw/model2/geo_rig.h"

namespace vrn::hw::test {
namespace {

// A scene of one model drawn by object commands: the whole picture, focal
// scale 100, the model 10 units in front of the eye.
struct ObjectRig : GeoRig {
  ObjectRig() { full_window().focus(100, 100).matrix(GeoList::translate(0, 0, 10)); }
  // Uploads `model` to RAM A at 0 and draws it with `opcode` in `mode`.
  RenderFrame& draw(const GeoModel& model, u32 mode, u32 opcode = 1) {
    list.upload(false, 0, model.words).mode(mode).object(0x800000, 0x800000, 0, 0, opcode).end();
    return run();
  }
};

// A unit square facing the eye at z = 0 (before the matrix), with the normal
// of the record.
GeoModel square(GeoPoint normal, GeoHeader h = {}) {
  GeoModel m({-1, -1, 0}, {1, -1, 0});
  m.record(h, normal, {-1, 1, 0}, {1, 1, 0}).end();
  return m;
}

TEST(Engine, an_attribute_upload_from_entry_30_wraps_to_0_and_1) {
  GeoRig rig;
  rig.list.attributes(30, {{GeoList::attribute(1, 2, 3, 4), fbits(0.5f)},
                           {GeoList::attribute(5, 6, 7, 8), fbits(1.5f)},
                           {GeoList::attribute(9, 10, 11, 12), fbits(2.5f)},
                           {GeoList::attribute(13, 14, 15, 255), fbits(3.5f)}})
      .end();
  rig.run();
  const auto& attrs = rig.geo.engine().attributes();
  const auto& lods = rig.geo.engine().lod_factors();
  const u32 entries[] = {30, 31, 0, 1};
  for (u32 i = 0; i < 4; ++i) {
    const GeoAttribute& a = attrs[entries[i]];
    EXPECT_EQ(a.diffuse, float(1 + 4 * i));
    EXPECT_EQ(a.ambient, float(2 + 4 * i));
    EXPECT_EQ(a.specular, float(3 + 4 * i));
    EXPECT_EQ(lods[entries[i]], 0.5f + float(i));
  }
  EXPECT_EQ(attrs[1].specular_code, 255u);
  EXPECT_EQ(attrs[2].diffuse, 0.0f);
  EXPECT_EQ(attrs[29].diffuse, 0.0f);
}

TEST(Engine, specular_codes_raise_the_highlight_to_1_2_4_or_8) {
  // Normal (0, 0, -1) and light (0, 0, 0.9): the reflection term is 0.9, and
  // with a specular level of 255 and nothing else the intensity is
  // 255 x 0.9^power.
  struct Case {
    u32 code;
    u32 light;
  };
  const Case cases[] = {{0, 0},   {1, 229}, {2, 206}, {3, 206},
                        {4, 167}, {6, 167}, {7, 109}, {255, 109}};
  for (const Case& c : cases) {
    ObjectRig rig;
    rig.list.light(0, 0, 0.9f).attributes(0, {{GeoList::attribute(0, 0, 255, c.code), fbits(1.0f)}});
    const RenderFrame& f = rig.draw(square({0, 0, -1}), 1);
    ASSERT_EQ(f.polygons.size(), 1u);
    EXPECT_EQ(f.polygons[0].light, c.light) << "code " << c.code;
  }
}

TEST(Engine, the_specular_term_needs_a_variant_with_highlights) {
  for (u32 mode : {0u, 2u}) {
    ObjectRig rig;
    rig.list.light(0, 0, 0.9f).attributes(0, {{GeoList::attribute(0, 0, 255, 1), fbits(1.0f)}});
    EXPECT_EQ(rig.draw(square({0, 0, -1}), mode).polygons.at(0).light, 0u) << mode;
  }
}

TEST(Engine, diffuse_light_and_facing_from_the_record_normal) {
  // d = n . (third corner); a polygon whose d is negative faces away and
  // carries the back-facing bit, which culls it unless it is double-sided.
  struct Case {
    GeoPoint normal;
    GeoPoint light;
    bool two_sided;
    size_t drawn;
    u32 intensity;
  };
  const Case cases[] = {
      {{0, 0, 1}, {0, 0, -0.5f}, false, 1, 10},         // d x l < 0: ambient only
      {{0, 0, 1}, {0, 0, 0.5f}, false, 1, 10 + 50},      // lit: |l| x diffuse + ambient
      {{0, 0, -1}, {0, 0, -0.5f}, false, 0, 0},          // faces away: culled
      {{0, 0, -1}, {0, 0, 0.5f}, true, 1, 10 + 50},      // ... unless double-sided
      {{0, 0, 1}, {0, 0, 4.0f}, false, 1, 255},          // saturates
  };
  for (const Case& c : cases) {
    ObjectRig rig;
    rig.list.light(c.light.x, c.light.y, c.light.z)
        .attributes(0, {{GeoList::attribute(100, 10, 0, 0), fbits(1.0f)}});
    GeoHeader h;
    h.two_sided = c.two_sided;
    const RenderFrame& f = rig.draw(square(c.normal, h), 0);
    ASSERT_EQ(f.polygons.size(), c.drawn) << c.normal.z << " " << c.light.z;
    if (c.drawn) {
      EXPECT_EQ(f.polygons[0].light, c.intensity) << c.normal.z << " " << c.light.z;
    }
    EXPECT_EQ(f.stats.culled_backface, 1 - c.drawn);
  }
}

TEST(Engine, computed_normals_follow_the_winding_of_the_corners) {
  // (c1 - c0) x (c2 - c0) for c0 = (-1, -1), c1 = (1, -1), c2 = (-1, 1):
  // (0, 0, 4), normalised (0, 0, 1), so d = 10 > 0 and the polygon faces the
  // eye; the mirrored winding faces away.
  for (bool mirrored : {false, true}) {
    ObjectRig rig;
    rig.list.light(0, 0, 0.5f).attributes(0, {{GeoList::attribute(100, 10, 0, 0), fbits(1.0f)}});
    GeoHeader h;
    h.two_sided = false;
    const float s = mirrored ? -1.0f : 1.0f;
    GeoModel m({-s, -1, 0}, {s, -1, 0});
    m.record(h, {0, 0, -1}, {-s, 1, 0}, {s, 1, 0}).end();  // the record's normal is ignored
    const RenderFrame& f = rig.draw(m, 2);
    EXPECT_EQ(f.polygons.size(), mirrored ? 0u : 1u);
    if (!mirrored) {
      EXPECT_EQ(f.polygons[0].light, 60u);
    }
  }
}

TEST(Engine, the_lod_word_is_the_log_of_depth_times_factor_and_scale) {
  // |d| = 10 (normal (0, 0, 1), third corner at z 10), factor 0.25, scale
  // 3.2: 8.0, whose exponent gives (130 - 127) x 128 with an empty
  // logarithm table.
  ObjectRig rig;
  rig.list.lod_scale(3.2f).attributes(0, {{0, fbits(0.25f)}});
  const RenderFrame& f = rig.draw(square({0, 0, 1}), 0);
  ASSERT_EQ(f.polygons.size(), 1u);
  EXPECT_EQ(f.polygons[0].lod, 3 * 128);
}

TEST(Engine, corners_are_transformed_and_focal_scaled) {
  ObjectRig rig;
  rig.list.matrix({0, 1, 0, -1, 0, 0, 0, 0, 1, 2, 0, 20});  // a quarter turn, then moved
  const RenderFrame& f = rig.draw(square({0, 0, 1}), 0);
  ASSERT_EQ(f.polygons.size(), 1u);
  // The first corner drawn is the model's second, (1, -1, 0): turned to
  // (1, 1, 0), moved to (3, 1, 20), on screen at 248 + 100 x 3 / 20 and
  // 192 - 100 x 1 / 20.
  const RenderVertex& v = f.polygons[0].vertices[0];
  EXPECT_FLOAT_EQ(v.x, 263.0f);
  EXPECT_FLOAT_EQ(v.y, 187.0f);
  EXPECT_FLOAT_EQ(v.z, 20.0f);
}

TEST(Engine, matrix_b_serves_corners_only_under_opcode_17_with_computed_normals) {
  // Corners whose x word has bit 0 set; matrix B sits 100 units to the side.
  auto x_word_marked = [](float x) { return std::bit_cast<float>(fbits(x) | 1); };
  struct Case {
    u32 opcode;
    u32 mode;
    bool uses_b;
  };
  for (const Case& c : {Case{17, 2, true}, Case{17, 3, true}, Case{17, 0, false}, Case{1, 2, false}}) {
    ObjectRig rig;
    rig.list.matrix(GeoList::translate(10, 0, 10), true);
    const bool short_records = c.opcode == 17 && c.mode >= 2;
    GeoModel m({x_word_marked(-1), -1, 0}, {x_word_marked(1), -1, 0});
    if (short_records) {
      m.short_record(GeoHeader{}, {x_word_marked(-1), 1, 0}, GeoPoint{x_word_marked(1), 1, 0});
    } else {
      m.record(GeoHeader{}, {0, 0, 1}, {x_word_marked(-1), 1, 0}, {x_word_marked(1), 1, 0});
    }
    m.end();
    const RenderFrame& f = rig.draw(m, c.mode, c.opcode);
    ASSERT_EQ(f.polygons.size(), 1u) << c.opcode << " " << c.mode;
    const float expected = 248.0f + 100.0f * ((c.uses_b ? 10.0f : 0.0f) + 1.0f) / 10.0f;
    EXPECT_NEAR(f.polygons[0].vertices[0].x, expected, 0.01f) << c.opcode << " " << c.mode;
  }
}

TEST(Engine, opcode_17_keeps_its_bit_in_the_rasterizer_and_selects_a_centre) {
  ObjectRig rig;
  rig.list.at = 0;
  rig.list.window(0, 0, 495, 383, {{{248, 192}, {100, 100}, {300, 50}, {10, 20}}})
      .focus(100, 100)
      .matrix(GeoList::translate(0, 0, 10));
  rig.list.upload(false, 0, square({0, 0, 1}).words).mode(0).object(0x800000, 0x800000, 0, 0, 17, 2).end();
  const RenderFrame& f = rig.run();
  ASSERT_EQ(f.polygons.size(), 1u);
  EXPECT_EQ(rig.geo.rasterizer().poly_flag(), 1u);
  EXPECT_EQ(f.stats.center_select, 2u);
  EXPECT_NEAR(f.polygons[0].vertices[0].x, 300.0f + 10.0f, 0.01f);
}

TEST(Engine, models_come_from_ram_b_or_the_polygon_rom_by_address_bits) {
  const GeoModel model = square({0, 0, 1});
  std::vector<u8> rom(256 * 4, 0);
  std::memcpy(rom.data() + 100 * 4, model.words.data(), model.words.size() * 4);
  for (u32 address : {0x1000000u | 40u, 0x800000u | 100u, 0x800000u | 256u | 100u}) {
    ObjectRig rig;
    rig.geo.set_polygon_rom(rom);
    rig.list.upload(true, 40, model.words).mode(0).object(0x800000, 0x800000, address, 0).end();
    EXPECT_EQ(rig.run().polygons.size(), 1u) << std::hex << address;
  }
}

TEST(Engine, a_rom_model_without_a_polygon_rom_is_empty_and_said_once_at_info) {
  const std::string path = std::string(::testing::TempDir()) + "geo_no_rom_" +
                           std::to_string(::getpid()) + ".txt";
  const int level = log::level();
  log::set_level(log::info);
  log::open_file(path);
  // Models from RAM say nothing; the ROM is only missed when asked for.
  ObjectRig ram_only;
  EXPECT_EQ(ram_only.draw(square({0, 0, 1}), 0).polygons.size(), 1u);
  const bool quiet_before = std::ifstream(path).peek() == std::ifstream::traits_type::eof();
  ObjectRig rig;
  rig.list.mode(0).object(0x800000, 0x800000, 0x800000u | 100u, 0);
  rig.list.object(0x800000, 0x800000, 0x800000u | 200u, 0).end();
  for (int frame = 0; frame < 2; ++frame) EXPECT_TRUE(rig.run().polygons.empty());
  log::close_file();
  log::set_level(level);
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  std::remove(path.c_str());
  EXPECT_TRUE(quiet_before);
  const std::string line = "[info ] geo: no polygon ROM; every model will be empty\n";
  EXPECT_EQ(text, line);
}

TEST(Engine, object_ram_uploads_wrap_within_the_ram) {
  GeoRig rig;
  rig.list.upload(true, 0x7FFE, {1, 2, 3, 4}).end();
  rig.run();
  const auto ram_b = rig.geo.engine().ram_b();
  EXPECT_EQ(ram_b[0x7FFE], 1u);
  EXPECT_EQ(ram_b[0x7FFF], 2u);
  EXPECT_EQ(ram_b[0], 3u);
  EXPECT_EQ(ram_b[1], 4u);
  EXPECT_EQ(rig.geo.engine().ram_a()[0], 0u);
}

}  // namespace
}  // namespace vrn::hw::test
