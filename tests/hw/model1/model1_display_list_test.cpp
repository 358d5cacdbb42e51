// The display-list processor's bounds and output rules; the pictures and
// the lighting are checked against the reference model (m1list_test.py).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/log.h"
#include "bench/board/model1_list_words.h"
#include "hw/model1/model1_display_list.h"

namespace vrn::hw {
namespace {

using ListWords = bench::Model1ListWords;

// Bundles the memories a list draws with and the frame it draws into, so a test supplies only the
// list. Palette and colour table are filled with one value each, because these tests look at
// counts and shapes, not at colours.
struct Pass {
  std::vector<u16> palette = std::vector<u16>(0x2000, 0x7FFF);
  std::vector<u16> xlat = std::vector<u16>(0x6000, 0xFF);
  RenderFrame frame;
  void run(Model1DisplayList& dl, const std::vector<u16>& list, u32 pass = 0, u32 extra = 0) {
    Model1ListParams p;
    p.list = list;
    p.palette = palette;
    p.color_xlat = xlat;
    p.extra_width = extra;
    // Tests run one Pass several times; emptying the frame first makes each polygon count belong
    // to the latest run alone.
    frame.clear();
    dl.execute(p, pass, frame);
  }
};

// Sends the process-wide log to a temporary file at warning level while the object lives, then
// restores the previous level and removes the file. The process id in the name keeps test
// processes running side by side out of each other's file. It must exist before the code whose
// warnings are counted.
class LogFile {
 public:
  LogFile() : m_path((std::filesystem::temp_directory_path() /
                      ("model1_list_log." + std::to_string(::getpid()) + ".txt")).string()) {
    m_level = log::level();
    log::set_level(log::warn);
    log::open_file(m_path);
  }
  ~LogFile() {
    log::close_file();
    log::set_level(m_level);
    std::filesystem::remove(m_path);
  }
  size_t count(const std::string& needle) {
    // Closing ends the writing, so what was logged so far can be read back; the log is reopened
    // below for later messages.
    log::close_file();
    std::ifstream in(m_path);
    std::stringstream s;
    s << in.rdbuf();
    log::open_file(m_path);
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = s.str().find(needle); at != std::string::npos; at = s.str().find(needle, at + 1)) ++n;
    return n;
  }

 private:
  std::string m_path;
  int m_level;
};

// Sets the screen position alone, which is what the tests of emit() vary; the other fields keep
// their defaults.
Model1Vertex screen_point(float x, float y) {
  Model1Vertex v;
  v.sx = x;
  v.sy = y;
  return v;
}

TEST(Model1DisplayList, ListsThatDrawNothing) {
  Model1DisplayList dl;
  Pass pass;
  std::vector<u16> unknown(Model1DisplayList::list_words, 0);
  unknown[0] = 0xFFFF;
  pass.run(dl, unknown);
  EXPECT_TRUE(pass.frame.polygons.empty());
  std::vector<u16> nops(Model1DisplayList::list_words, 0);
  pass.run(dl, nops);
  EXPECT_TRUE(pass.frame.polygons.empty());
  pass.run(dl, std::vector<u16>(100, 0));
  EXPECT_TRUE(pass.frame.polygons.empty()) << "a list shorter than 0x8000 words";
}

TEST(Model1DisplayList, NineCornersAreWrittenAsTwoFans) {
  Model1DisplayList dl;
  // No list has run, so the clip rectangle is set by hand. The ring below stays between 120 and
  // 280 in both directions, well inside it.
  dl.m_left = 0;
  dl.m_right = 495;
  dl.m_top = 0;
  dl.m_bottom = 383;
  std::vector<Model1Vertex> ring;
  for (int k = 0; k < 9; ++k)
    ring.push_back(screen_point(200 + 80 * std::cos(2 * M_PI * k / 9), 200 + 80 * std::sin(2 * M_PI * k / 9)));
  RenderFrame frame;
  dl.emit(ring, 0x123456, true, frame);
  ASSERT_EQ(frame.polygons.size(), 2u);
  const RenderPolygon& a = frame.polygons[0];
  const RenderPolygon& b = frame.polygons[1];
  // A polygon takes at most eight corners here. The first fan holds corners 0 to 7, the second 0,
  // 7 and 8; sharing 0 and 7 closes the seam, and 6 + 1 triangles make the 7 that nine corners
  // need.
  EXPECT_EQ(a.count, 8);
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(b.vertices[0].x, a.vertices[0].x);
  EXPECT_EQ(b.vertices[1].x, a.vertices[7].x);
  EXPECT_EQ(a.flags, RenderPolygon::stippled);
  EXPECT_EQ(u32(a.flat_color), 0x80123456u);
  EXPECT_EQ(a.vertices[0].z, 1.0f);
}

TEST(Model1DisplayList, NonFiniteCornersDrawNothing) {
  Model1DisplayList dl;
  RenderFrame frame;
  const std::vector<Model1Vertex> corners = {screen_point(10, 10), screen_point(NAN, 40),
                                             screen_point(40, 40)};
  dl.emit(corners, 0, false, frame);
  // Infinity needs its own case: a check for NaN alone would let it through.
  const std::vector<Model1Vertex> huge = {screen_point(10, 10), screen_point(INFINITY, 40),
                                          screen_point(40, 40)};
  dl.emit(huge, 0, false, frame);
  EXPECT_TRUE(frame.polygons.empty());
}

TEST(Model1DisplayList, ClipRectangleCoversTheExtraWidth) {
  // Left and right are inclusive, x1 is exclusive: 200 + 64 + 1 = 265. The extra width is added on
  // both sides, so the full picture is 496 + 2 * 64 = 624 wide.
  struct Case {
    i32 left, right;
    u32 extra;
    i16 x0, x1;
  };
  const Case cases[] = {
      {0, 495, 64, 0, 624},     // touching both edges: the whole widened picture
      {0, 495, 0, 0, 496},
      {10, 200, 64, 74, 265},   // inside: moved by the extra width only
      {-50, 900, 64, 0, 624},   // limited to the picture
  };
  for (const Case& c : cases) {
    Model1DisplayList dl;
    dl.m_left = c.left;
    dl.m_right = c.right;
    dl.m_top = 0;
    dl.m_bottom = 383;
    dl.m_extra_width = c.extra;
    RenderPolygon p;
    dl.fill_clip(p);
    EXPECT_EQ(p.clip_x0, c.x0) << c.left;
    EXPECT_EQ(p.clip_x1, c.x1) << c.right;
    EXPECT_EQ(p.clip_y1, 384);
  }
}

TEST(Model1DisplayList, FrameRecordsTheExtraWidth) {
  Model1DisplayList dl;
  Pass pass;
  ListWords list;
  list.screen();
  pass.run(dl, list.words(), 0, 64);
  EXPECT_EQ(pass.frame.extra_width, 64u);
}

TEST(Model1DisplayList, TriangleRecordsGiveThreeCorners) {
  Model1DisplayList dl;
  // Start vertices and one triangle record (type 2, link 2, two-sided).
  const float data[] = {-1, 1, 10, 1, 1, 10};
  for (u32 i = 0; i < 6; ++i) dl.m_polygon_ram[i] = data[i];
  // The header is a bit pattern, so it is cast and not converted; a conversion would store the
  // number 16898.0 instead of the bits 0x4202. The third corner, (0, -1, 10), comes from the
  // record's own data, the other two from the start vertices.
  dl.m_polygon_ram[6] = std::bit_cast<float>(u32(0x0002 | 0x0200 | 0x4000));
  const float rest[] = {0, 0, -1, 0, -1, 10, 0, 0, 0};
  for (u32 i = 0; i < 9; ++i) dl.m_polygon_ram[7 + i] = rest[i];
  Pass pass;
  ListWords list;
  list.screen();
  list.object(0x40000, 0x800000);
  pass.run(dl, list.words());
  ASSERT_EQ(pass.frame.polygons.size(), 1u);
  EXPECT_EQ(pass.frame.polygons[0].count, 3);
}

TEST(Model1DisplayList, NeverEndingObjectsStopAtTheCapWithOneWarning) {
  LogFile log_file;
  Model1DisplayList dl;
  // One word that reads as a drawing record (type 1, link 2) and as a
  // coordinate near 10: an object in polygon RAM never ends, the RAM wraps.
  std::fill(dl.m_polygon_ram.begin(), dl.m_polygon_ram.end(), std::bit_cast<float>(0x41200201u));
  ListWords list;
  list.screen();
  // A matrix that brings x and y into the view.
  list.matrix({0.1f, 0.0f, 0.0f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f});
  // The matrix scales the corners near (10, 10, 10) to about (1, 1, 10), so they are visible and
  // count towards the cap. The vertical viewport values are 422 minus a picture row: row 383
  // becomes 39.
  for (int k = 0; k < 20; ++k) {
    list.object(0x40000, 0x800000);
    list.viewport(248, 422 - 192, 0, 422 - 383, 495, 422);
  }
  Pass pass;
  // The second pass reaches the cap again but must not log again, so the count after both is still
  // one.
  for (int frame = 0; frame < 2; ++frame) {
    pass.run(dl, list.words());
    EXPECT_EQ(pass.frame.polygons.size(), Model1DisplayList::polygon_cap);
  }
  EXPECT_EQ(log_file.count("polygons in a pass"), 1u);
}

TEST(Model1DisplayList, ResetClearsWhatTheListBuilt) {
  Model1DisplayList dl;
  // Each value set here differs from what reset() should leave, otherwise the checks would pass
  // without a reset.
  dl.m_attribute_ram[5] = 7;
  dl.m_polygon_ram[9] = 1.0f;
  dl.m_materials[3].diffuse = 1.0f;
  dl.m_focal_x = 400.0f;
  dl.m_specular = true;
  dl.reset();
  EXPECT_EQ(dl.m_attribute_ram[5], 0);
  EXPECT_EQ(dl.m_polygon_ram[9], 0.0f);
  EXPECT_EQ(dl.m_materials[3].diffuse, 0.0f);
  EXPECT_EQ(dl.m_focal_x, 0.0f);
  EXPECT_FALSE(dl.m_specular);
}

}  // namespace
}  // namespace vrn::hw
