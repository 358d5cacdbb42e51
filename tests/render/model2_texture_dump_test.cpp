#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hw/model2/model2_video.h"
#include "render/model2_texture_dump.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/render/png_reader.h"
#include "tests/render/sheet_texel.h"


namespace vrn::render {
namespace {
namespace fs = std::filesystem;
using vrn::test::FakeModel2Machine;
using vrn::test::Picture;
using vrn::test::read_png;

std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// A board with colours that tell the texel values apart: identity
// brightness, ramps in the colour tables and the tone curves.
void colour_board(FakeModel2Machine& m) {
  m.set_brightness(0);
  for (u32 t = 0; t < 3; ++t) {
    for (u32 comp = 0; comp < 32; ++comp) {
      for (u32 s = 0; s < 256; ++s) m.m_color_xlat[t * 0x2000 + comp * 256 + s] = u16((comp * 3 + s * 4 + t * 50) & 0xFF);
    }
  }
  for (u32 i = 0; i < m.m_luma.size(); ++i) m.m_luma[i] = u8(((i & 0x7F) / 8) * 4 + (i >> 7) % 3);
  for (u32 c = 0; c < 1024; ++c) m.m_palette[0x1000 + c] = u16((c & 31) | ((c * 7) & 31) << 5 | ((c * 13) & 31) << 10);
  m.m_palette_dirty = true;
  m.m_pens_generation++;
}

// A textured quad whose texture runs across the screen as `orientation`
// says: u along +x and v along +y for 0; for 5, u up the screen and v to the
// right (stored transposed and upside down).
hw::RenderPolygon quad(u32 orientation, float x, float y, float size, u16 texture, u16 header, u32 colour,
                       u32 tone, u8 light) {
  hw::RenderPolygon p;
  p.count = 4;
  p.flags = u16(hw::RenderPolygon::textured | header);
  p.texture = texture;
  p.color = u16(colour << 6);
  p.tone = u16(tone);
  p.light = light;
  p.clip_x1 = 495;
  p.clip_y1 = 383;
  const float s = 8.0f * 32;
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    const float cx = corners[k][0];
    const float cy = corners[k][1];
    float u = cx * s;
    float v = cy * s;
    if (orientation == 5) {
      u = (1 - cy) * s;
      v = cx * s;
    }
    p.vertices[k] = {x + cx * size, y + cy * size, 10.0f, u, v, 0};
  }
  return p;
}

class TextureDump : public testing::Test {
 protected:
  void SetUp() override {
    // The page test runs one case of this program beside CTest's own run
    // of it: each gets a folder of its own.
    m_dir = fs::path(VRN_BINARY_DIR) / "tests" / "render" /
            (std::getenv("VRN_DUMP_PAGE_DIR") ? "texture_dump_for_page" : "texture_dump") /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(m_dir);
    colour_board(m);
  }
  // A 64 x 32 texture (width code 1) at (64, 32) of sheet 0, texel (x, y)
  // = (x + 2 y) & 15.
  void put_texture(u32 x0 = 64, u32 y0 = 32, u32 w = 64, u32 h = 32, u32 seed = 0) {
    for (u32 y = 0; y < h; ++y) {
      for (u32 x = 0; x < w; ++x) test::set_sheet_texel(m.m_texture[0], x0 + x, y0 + y, (x + 2 * y + seed) & 15);
    }
    ++m.m_texture_generation;
  }
  static constexpr u16 kTexture = 2 | 1 << 6;  // x 64, y 32
  static constexpr u16 kHeader = 1;             // 64 wide, 32 high
  fs::path m_dir;
  FakeModel2Machine m;
};

TEST_F(TextureDump, UprightTexturesAndTheirPage) {
  put_texture();
  {
    Model2TextureDump dump(m_dir.string(), "dumptest");
    EXPECT_TRUE(fs::is_directory(m_dir / "frames"));
    // Frame 1: the texture under two colourings; the second covers more.
    m.m_frame.polygons = {quad(0, 10, 10, 40, kTexture, kHeader, 5, 2, 100),
                          quad(0, 100, 100, 90, kTexture, kHeader, 9, 3, 200)};
    dump.capture(m);
    // Frame 2: nothing new, a brighter light on the first colouring.
    m.m_frame.polygons = {quad(0, 10, 10, 40, kTexture, kHeader, 5, 2, 250)};
    dump.capture(m);
    // Frame 3: a polygon of two corners and an untextured one are passed over.
    hw::RenderPolygon two = quad(0, 0, 0, 10, kTexture, kHeader, 1, 1, 1);
    two.count = 2;
    hw::RenderPolygon flat = quad(0, 0, 0, 10, 0, 0, 1, 1, 1);
    flat.flags = 0;
    m.m_frame.polygons = {two, flat};
    dump.capture(m);
    EXPECT_EQ(dump.frame_number(), 3u);
    EXPECT_EQ(dump.screenshots(), 1u);
    EXPECT_EQ(dump.orientation(), 0u);
    ASSERT_EQ(dump.order().size(), 1u);
    const auto& t = dump.textures().at(dump.order()[0]);
    EXPECT_EQ(t.frames, 2u);
    EXPECT_EQ(t.first, 1u);
    EXPECT_DOUBLE_EQ(t.area, 40.0 * 40 + 90.0 * 90 + 40.0 * 40);
    ASSERT_EQ(t.variants.size(), 2u);
    EXPECT_EQ(t.variants[0].light, 250);
    EXPECT_EQ(t.outlines.size(), 2u);
    testing::internal::CaptureStderr();
    dump.finish(&m);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("texture dump: 1 texture(s), 2 colour variant(s), 1 frame(s), orientation ''; open '" +
                       m_dir.string() + "/index.html'"),
              std::string::npos)
        << log;
  }
  // The shown variant is the larger one (colour 9, tone 3, light 200).
  Model2TextureCache cache;
  const PolyParams params = model2_poly_params(quad(0, 0, 0, 1, kTexture, kHeader, 9, 3, 200), m.video());
  const u64 hash = model2_texture_key(cache, m, params).hash;
  const std::string name = texture_file_name(hash, 9, 3, 200, 0);
  const Picture pic = read_png(m_dir / name);
  ASSERT_TRUE(pic.ok()) << name;
  EXPECT_EQ(pic.w, 64);
  EXPECT_EQ(pic.h, 32);
  EXPECT_EQ(pic.channels, 4);
  std::vector<u32> lut(8192);
  m.video().build_color_lut(lut);
  const auto palette = model2_texel_palette(m.m_luma, lut, params.colour, params.lumaBase, 200);
  for (int y : {0, 7, 31}) {
    for (int x : {0, 5, 63}) {
      const u32 c = palette[(x + 2 * y) & 15];
      const u8* p = pic.at(x, y);
      EXPECT_EQ(u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16, c & 0xFFFFFF) << x << "," << y;
      EXPECT_EQ(p[3], 255);  // not cut
    }
  }
  // The screenshot of frame 1 and the two sheets.
  const Picture shot = read_png(m_dir / "frames" / "frame_000001.png");
  EXPECT_EQ(shot.w, 496);
  EXPECT_EQ(shot.h, 384);
  EXPECT_EQ(shot.channels, 3);
  EXPECT_FALSE(fs::exists(m_dir / "frames" / "frame_000002.png"));
  for (int bank : {0, 1}) {
    const Picture sheet = read_png(m_dir / "frames" / ("sheet" + std::to_string(bank) + ".png"));
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(sheet.w, 2048);
    EXPECT_EQ(sheet.h, 1024);
    EXPECT_EQ(sheet.channels, 1);
    if (bank == 0) {
      EXPECT_EQ(*sheet.at(64 + 5, 32 + 3), u8(((5 + 6) & 15) * 17));
      EXPECT_EQ(*sheet.at(63, 32), 0);
    }
  }
  // The index: keys in order, the JSON in the page.
  const std::string page = read_text(m_dir / "index.html");
  const std::string head = "const DATA = {\"game\":\"dumptest\",\"textures\":[{\"file\":\"" + name +
                           "\",\"w\":64,\"h\":32,\"orient\":\"\",\"cut\":false,\"area\":11300,\"frames\":2,\"first\":1,"
                           "\"variants\":[{\"key\":\"00502\",\"area\":3200,\"shown\":false,\"palette\":[\"#";
  EXPECT_NE(page.find(head), std::string::npos) << page.substr(page.find("const DATA"), 400);
  EXPECT_NE(page.find("{\"key\":\"00903\",\"area\":8100,\"shown\":true,"), std::string::npos);
  EXPECT_NE(page.find("\"outlines\":[[10.0,10.0,50.0,10.0,50.0,50.0,10.0,50.0],[100.0,100.0,190.0,100.0,190.0,190.0,100.0,190.0]]}]}"),
            std::string::npos);
}

TEST_F(TextureDump, TransposedUpsideDownGivesR270) {
  put_texture();
  put_texture(128, 64, 32, 32, 5);
  {
    Model2TextureDump dump(m_dir.string(), "r270");
    // Most textures run transposed and flipped; one small quad upright
    // does not outvote them.
    m.m_frame.polygons = {quad(5, 10, 10, 100, kTexture, kHeader, 1, 1, 255),
                          quad(5, 200, 10, 100, 4 | 2 << 6, 0, 2, 1, 255),
                          quad(0, 300, 300, 8, 4 | 2 << 6, 0, 3, 1, 255)};
    dump.capture(m);
    EXPECT_EQ(dump.orientation(), 5u);
    dump.finish(&m);
  }
  Model2TextureCache cache;
  const PolyParams params = model2_poly_params(quad(5, 0, 0, 1, kTexture, kHeader, 1, 1, 255), m.video());
  const u64 hash = model2_texture_key(cache, m, params).hash;
  const Picture pic = read_png(m_dir / texture_file_name(hash, 1, 1, 255, 5));
  ASSERT_TRUE(pic.ok());
  // Transposed: 32 wide, 64 high; then mirrored top to bottom.
  ASSERT_EQ(pic.w, 32);
  ASSERT_EQ(pic.h, 64);
  std::vector<u32> lut(8192);
  m.video().build_color_lut(lut);
  const auto palette = model2_texel_palette(m.m_luma, lut, params.colour, params.lumaBase, 255);
  for (u32 i : {0u, 3u, 31u}) {      // texture row
    for (u32 j : {0u, 10u, 63u}) {   // texture column
      const u8* p = pic.at(int(i), int(63 - j));
      EXPECT_EQ(u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16, palette[(j + 2 * i) & 15] & 0xFFFFFF) << i << "," << j;
    }
  }
  const std::string page = read_text(m_dir / "index.html");
  EXPECT_NE(page.find("\"w\":64,\"h\":32,\"orient\":\"r270\""), std::string::npos);
}

TEST_F(TextureDump, CutTexelsAreTransparent) {
  put_texture();
  {
    Model2TextureDump dump(m_dir.string(), "cut");
    m.m_frame.polygons = {quad(0, 10, 10, 50, kTexture, kHeader | hw::RenderPolygon::translucent, 4, 0, 128)};
    dump.capture(m);
    dump.finish(nullptr);
  }
  Model2TextureCache cache;
  const PolyParams params = model2_poly_params(quad(0, 0, 0, 1, kTexture, kHeader, 4, 0, 128), m.video());
  const Picture pic = read_png(m_dir / texture_file_name(model2_texture_key(cache, m, params).hash, 4, 0, 128, 0));
  ASSERT_TRUE(pic.ok());
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) EXPECT_EQ(pic.at(x, y)[3], ((x + 2 * y) & 15) == 15 ? 0 : 255) << x << "," << y;
  }
  // Without a machine: no sheets, the rest as usual.
  EXPECT_FALSE(fs::exists(m_dir / "frames" / "sheet0.png"));
  EXPECT_FALSE(fs::exists(m_dir / "frames" / "sheet1.png"));
  EXPECT_TRUE(fs::exists(m_dir / "index.html"));
  EXPECT_NE(read_text(m_dir / "index.html").find("\"cut\":true"), std::string::npos);
}

TEST_F(TextureDump, VotesAndAreas) {
  put_texture();
  Model2TextureDump dump(m_dir.string(), "votes");
  // Collinear screen points: area 0 and no vote, but the variant counts.
  hw::RenderPolygon line = quad(0, 10, 10, 40, kTexture, kHeader, 7, 7, 7);
  line.count = 3;
  line.vertices[1] = {20, 20, 10, 8, 0, 0};
  line.vertices[2] = {30, 30, 10, 0, 8, 0};
  m.m_frame.polygons = {line};
  dump.capture(m);
  const auto& t = dump.textures().at(dump.order()[0]);
  EXPECT_EQ(t.area, 0.0);
  EXPECT_EQ(t.gradient, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(t.variants.size(), 1u);
  EXPECT_EQ(dump.orientation(), 0u);
  // Corners that are not numbers add nothing anywhere.
  hw::RenderPolygon bad = quad(0, 10, 10, 40, kTexture, kHeader, 7, 7, 7);
  bad.vertices[2].x = NAN;
  m.m_frame.polygons = {bad};
  dump.capture(m);
  EXPECT_EQ(t.area, 0.0);
  EXPECT_EQ(polygon_area(quad(0, 0, 0, 10, 0, 0, 0, 0, 0)), 100.0);
}

TEST_F(TextureDump, EmptyDumpStillWritesItsPage) {
  {
    Model2TextureDump dump(m_dir.string(), "empty");
    testing::internal::CaptureStderr();
    dump.finish(&m);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("texture dump: 0 texture(s), 0 colour variant(s)"),
              std::string::npos);
  }
  EXPECT_NE(read_text(m_dir / "index.html").find("const DATA = {\"game\":\"empty\",\"textures\":[]};"),
            std::string::npos);
}

TEST_F(TextureDump, UncreatableFolder) {
  fs::create_directories(m_dir);
  std::ofstream((m_dir / "file").string()) << "x";
  testing::internal::CaptureStderr();
  { Model2TextureDump dump((m_dir / "file" / "dump").string(), "x"); }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("texture dump: could not create '"), std::string::npos);
}

// The dump the page test (tests/page/dump_page.test.mjs) opens: textures in
// several sizes and colourings over frames, and a set name that would be
// markup if the page let it. The page test names its own folder.
TEST_F(TextureDump, PageFixture) {
  const char* folder = std::getenv("VRN_DUMP_PAGE_DIR");
  const fs::path dir = folder ? fs::path(folder) : m_dir / "dump";
  fs::remove_all(dir);
  put_texture();
  put_texture(0, 256, 32, 32, 3);
  put_texture(256, 0, 128, 64, 9);
  {
    Model2TextureDump dump(dir.string(), "</script><b>x");
    m.m_frame.polygons = {quad(0, 10, 10, 60, kTexture, kHeader, 5, 2, 100),
                          quad(0, 100, 50, 30, 0 | 8 << 6, 0, 6, 1, 120)};
    dump.capture(m);
    m.m_frame.polygons = {quad(0, 200, 200, 120, 8, 2 | 1 << 3, 7, 4, 255),
                          quad(0, 10, 10, 60, kTexture, kHeader | hw::RenderPolygon::translucent, 11, 2, 200)};
    dump.capture(m);
    dump.finish(&m);
  }
  EXPECT_TRUE(fs::exists(dir / "index.html"));
}

}  // namespace
}  // namespace vrn::render
