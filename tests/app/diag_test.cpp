// The diagnostic reports and dumps on a stand-in Model 2 board: the exact
// texts of the tile, geometry and maths reports, the display-list walk, and
// the files the dumps leave.
#include "app/diag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "app/log.h"
#include "tests/hw/model2/fake_model2_machine.h"

namespace vrn::diag {
namespace {

namespace fs = std::filesystem;
using test::FakeModel2Machine;

// The register block that tile_layers_text prints first when all tile words are zero. It is
// compared as exact text, so column widths and spaces matter.
const std::string registers_all_zero =
    "\n=== tilemap control registers ===\n"
    "LAYER  HSCROLL  VSCROLL  CTRL     ROWSCROLL OFF    MODE   ROW TABLE 0..7\n"
    "0      0000     0000     0000     no        no     0      000 000 000 000 000 000 000 000\n"
    "1      0000     0000     0000     no        no     0      000 000 000 000 000 000 000 000\n"
    "2      0000     0000     0000     no        no     0      000 000 000 000 000 000 000 000\n"
    "3      0000     0000     0000     no        no     0      000 000 000 000 000 000 000 000\n"
    "pair A window mask: 0 of 1536 words non-zero\n"
    "pair B window mask: 0 of 1536 words non-zero\n";

// A character whose 64 pixels all have the value `nibble`.
void fill_char(FakeModel2Machine& m, u32 number, u8 nibble) {
  // Two pixels share a byte, so 64 pixels take 32 bytes; a nibble of 1 gives bytes of 0x11. Values
  // above 15 would spill into the neighbouring pixel.
  std::vector<u8> bytes(32, u8(nibble << 4 | nibble));
  m.write_char(number * 32, bytes);
}

// Map entry of `layer` at cell (x, y).
void put_cell(FakeModel2Machine& m, u32 layer, u32 x, u32 y, u16 entry) {
  // Each map is 64 cells wide and the layers lie 0x1000 words apart, so cell (3, 0) of layer 2 is
  // word 0x2003. An x of 64 or more would land in the next row.
  m.write_tile_word(layer * 0x1000 + y * 64 + x, entry);
}

// Gives each test its own folder name from the process id and the test name, but does not create
// the folder. The dump functions have to make it themselves, so a dump that stopped doing so would
// fail here.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("vrn_diag_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so an aborted earlier run may have left a folder of this name.
    fs::remove_all(m_dir);
    m_level = log::level();
    log::set_level(log::info);
  }
  void TearDown() override {
    log::set_level(m_level);
    fs::remove_all(m_dir);
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path m_dir;
  int m_level = 0;
};

TEST(TileReport, nothing_drawn) {
  FakeModel2Machine m;
  m.run_frame();
  EXPECT_EQ(tile_layers_text(m),
            registers_all_zero +
                "\n=== tilemap layers ===\n"
                "LAYER  CELLS USED   FOREGROUND   PIXELS SET  \n"
                "0      0            0            0           \n"
                "1      0            0            0           \n"
                "2      0            0            0           \n"
                "3      0            0            0           \n"
                "\nNothing has been drawn into any layer.\n");
}

TEST(TileReport, pixels_only_right_of_the_picture_give_an_empty_sketch) {
  FakeModel2Machine m;
  fill_char(m, 5, 0xF);
  put_cell(m, 1, 62, 3, 5);            // x 496..503: past the picture
  put_cell(m, 1, 10, 50, 0x8000 | 5);  // y 400..407: below it
  m.run_frame();
  const std::string text = tile_layers_text(m);
  // The counts cover the whole 512x512 map, not only the 496x384 picture: two cells of 64 pixels
  // give 128. The entry with bit 15 set is the one foreground cell.
  EXPECT_NE(text.find("1      2            1            128         \n"), std::string::npos) << text;
  // The text must stop right after the heading, since rows without a visible mark are not listed.
  EXPECT_TRUE(text.ends_with("\nLayer 1, visible area, one character per 8x8 tile:\n\n")) << text;
}

TEST(TileReport, registers_and_sketch) {
  FakeModel2Machine m;
  fill_char(m, 1, 0xF);  // sums to 16,320: the darkest step
  fill_char(m, 2, 0x1);  // sums to 1,088: the lightest step
  put_cell(m, 2, 0, 0, 1);
  put_cell(m, 2, 3, 0, 2);
  // The last visible cell: 496 / 8 = 62 columns and 384 / 8 = 48 rows. Bit 15 makes it foreground,
  // and the low bits still select character 1.
  put_cell(m, 2, 61, 47, 0x8001);
  // Horizontal scroll words start at 0x5000 and vertical ones at 0x5004, one per layer. Bit 15
  // means row scroll in the former and layer off in the latter.
  m.write_tile_word(0x5000 + 2, 0x8123);  // layer 2 h scroll, row scroll on
  m.write_tile_word(0x5004 + 1, 0x8045);  // layer 1 v scroll, off
  // This word is also the vertical scroll of layer 2, so 6000 appears twice in that layer's row
  // and as CTRL for layer 3. The mode is 0x6000 >> 13 = 3.
  m.write_tile_word(0x5006, 0x6000);      // pair B control word: mode 3
  // The row tables follow each other every 0x200 words from 0x4000. The report keeps nine bits of
  // an entry, so 0xFFFF prints as 1ff.
  m.write_tile_word(0x4000 + 0x200 * 3 + 1, 0xFFFF);  // layer 3 row table entry 1
  m.write_tile_word(0x6000 + 7, 1);       // pair A window mask
  m.write_tile_word(0x6800 + 1535, 1);    // the last word of pair B's mask
  m.write_tile_word(0x6800 + 1536, 1);    // past it: not counted
  m.run_frame();
  const std::string text = tile_layers_text(m);
  EXPECT_NE(text.find(
                "1      0000     8045     0000     no        yes    0      000 000 000 000 000 000 000 000\n"
                "2      8123     6000     6000     yes       no     3      000 000 000 000 000 000 000 000\n"
                "3      0000     0000     6000     no        no     3      000 1ff 000 000 000 000 000 000\n"
                "pair A window mask: 1 of 1536 words non-zero\n"
                "pair B window mask: 1 of 1536 words non-zero\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("2      3            1            192         \n"), std::string::npos) << text;
  // Columns follow cell numbers, so the mark for cell 3 comes after two blanks. Rows 1 to 46 are
  // empty and left out, and blanks after the last mark are not printed.
  std::string sketch = "\nLayer 2, visible area, one character per 8x8 tile:\n  0 |@  .\n";
  sketch += " 47 |" + std::string(61, ' ') + "@\n\n";
  EXPECT_TRUE(text.ends_with(sketch)) << text;
}

TEST(TileLayerImage, grey_pixels_in_the_boards_byte_order) {
  FakeModel2Machine m;
  // Row 0 of character 3: bytes 0x12 0x34 0x56 0x78 read in the order 1, 0,
  // 3, 2, high nibble first: pixels 3 4 1 2 7 8 5 6.
  const u8 row[4] = {0x12, 0x34, 0x56, 0x78};
  m.write_char(3 * 32, row);
  put_cell(m, 0, 1, 0, 3);
  m.run_frame();
  const std::vector<u8> image = tile_layer_image(m, 0);
  ASSERT_EQ(image.size(), 512u * 512u);
  // Four-bit values are multiplied by 17, which spreads 0..15 evenly over 0..255.
  const u8 expected[8] = {3 * 17, 4 * 17, 1 * 17, 2 * 17, 7 * 17, 8 * 17, 5 * 17, 6 * 17};
  // Cell (1, 0) starts at x = 8, hence the offset into the first image row.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(image[8 + i], expected[i]) << i;
  // Layers run from 0 to 3; a number past them gives a black picture of the usual size, not an
  // empty one.
  const std::vector<u8> none = tile_layer_image(m, 4);
  EXPECT_EQ(std::count(none.begin(), none.end(), 0), 512 * 512);
  const LayerStats stats = tile_layer_stats(m, 0, image);
  EXPECT_EQ(stats.cells_used, 1u);
  // Only the first row of the character was written, so 8 of its 64 pixels are set.
  EXPECT_EQ(stats.pixels_set, 8u);
}

TEST(GeometryReport, nothing_produced) {
  FakeModel2Machine m;
  m.m_video.m_x_offset = -3;
  // The report prints the opcode in hex with its count and leaves out opcodes that did not occur,
  // hence just 0f:1.
  m.m_frame.stats.opcode_counts[15] = 1;
  m.m_frame.stats.list_start = 0x100;
  m.m_frame.stats.window_x1 = 495;
  m.m_frame.stats.window_y1 = 383;
  // The selector is printed as it stands but brought into range before it picks a centre: 5 shows
  // the values of centers[1].
  m.m_frame.stats.center_select = 5;
  m.m_frame.stats.centers[1] = {248, 192};
  m.m_frame.stats.z_clip = 0xFF;
  m.m_render_test = true;
  EXPECT_EQ(geometry_text(m),
            "\n=== geometry ===\n"
            "polygons kept      : 0\n"
            "culled             : 0\n"
            "clipped to nothing : 0\n"
            "in the sort buckets: 0\n"
            "culled because     : backface 0, linktype 0 0, master z 0, wholly behind 0\n"
            "clipped away by    : left 0, right 0, top 0, bottom 0 (non-finite 0)\n"
            "display list       : from 00100, 0 word(s), 0 jump(s), opcodes 0f:1\n"
            "crtc offsets       : x -3, y 130  (render test mode)\n"
            "viewport           : 0,0..495,383  centre[5] 248,192\n"
            "geo registers      : mode 00000000 focus 0.000,0.000 lod 0.0000 light 0.000,0.000,0.000 "
            "zclip ff zsort 00000000\n"
            "\nThe geometry engine produced nothing this frame.\n");
}

TEST(GeometryReport, polygon_statistics) {
  FakeModel2Machine m;
  // Polygon colours start at palette entry 4096, so this is colour base 2. Each component has five
  // bits with red lowest, which the report prints as r3 g5 b7.
  m.write_palette(4096 + 2, 0x7FFF & (3 | 5 << 5 | 7 << 10));
  m.write_palette(17, 0x8000);  // only bit 15: not counted
  // Each polygon is filled in before the next is added, so the test does not depend on this
  // reference outliving another add_polygon.
  hw::RenderPolygon& quad = m.m_frame.add_polygon();
  quad.count = 4;
  quad.vertices[0] = {10, 20, 1.5f};
  quad.vertices[1] = {100, 20, 2.0f};
  quad.vertices[2] = {100, 90, 2.0f};
  quad.vertices[3] = {10, 90, 1.5f};
  quad.flags = hw::RenderPolygon::textured | hw::RenderPolygon::stippled;
  // The colour base sits above six lower bits, so 2 << 6 is reported as base 2.
  quad.color = 2 << 6;
  // The report says 3 windows although two polygons can name at most two: the figure is the
  // highest window number plus one.
  quad.window = 2;
  // The count is not set here and the report lists a 3-gon, so a new polygon starts with three
  // corners. With the quad that makes 7 vertices, a mean of 3.50.
  hw::RenderPolygon& tri = m.m_frame.add_polygon();
  // All corners lie left of and above the raster. The triangle therefore widens the reported
  // extent to -50 and -10 but does not count as touching the raster.
  tri.vertices[0] = {-50, -10, 8};
  tri.vertices[1] = {-40, -10, 8};
  tri.vertices[2] = {-45, -1, 9};
  tri.color = 7 << 6;
  EXPECT_TRUE(geometry_text(m).ends_with(
      "vertices           : 7 (mean 3.50 per polygon)\n"
      "vertex counts      : 3-gon 1 4-gon 1\n"
      "pixel paths        : solid 1, solid translucent 0, textured 1, textured translucent 0\n"
      "stippled           : 1 of 2\n"
      "windows used       : 3\n"
      "colour bases       : 2[r3 g5 b7] 7[r0 g0 b0] ...\n"
      "polygon palette    : 1/1024 non-zero entries\n"
      "full palette RAM   : 1/8192 non-zero entries\n"
      "screen extent      : x -50.0..100.0, y -10.0..90.0 (raster is 496x384)\n"
      "view depth         : 1.5000..9.0000\n"
      "touching the raster: 1 of 2\n"))
      << geometry_text(m);
}

TEST_F(ScratchFolder, display_list_stops_at_end_and_follows_jumps) {
  FakeModel2Machine m;
  auto& list = m.m_display_list;
  // The opcode starts at bit 23, so opcode 3 becomes 0x01800000, as the listing shows.
  auto command = [](u32 opcode) { return opcode << 23; };
  // The start and the jump targets are byte addresses while the list is indexed in words, hence
  // the factor 4: word 0x40 is listed as 00100.
  m.m_display_list_start = 0x40 * 4;
  list[0x40] = command(3);  // window, six operands
  for (u32 i = 0; i < 6; ++i) list[0x41 + i] = 0x100 + i;
  // Bit 31 marks a jump and the rest is the target, so this word is 0x80000200 and the walk goes
  // on at byte 0x200.
  list[0x47] = 0x80000000u | (0x80 * 4);  // jump to word 0x80
  list[0x48] = command(7);                // never reached
  list[0x80] = command(30);               // the debug jump: its operand is skipped
  list[0x81] = 0x12345678;
  // The second operand holds the count. With 2 there the command takes four operands, and the next
  // one is read from word 0x87, listed as 0021c.
  list[0x82] = command(4);                // rasterizer write: 2 + count operands
  list[0x83] = 0x0000AAAA;
  list[0x84] = 2;
  list[0x85] = 0xD0;
  list[0x86] = 0xD1;
  list[0x87] = command(15);
  list[0x88] = command(7);  // after the end: not listed
  ASSERT_TRUE(dump_display_list(m, m_dir.string()));
  EXPECT_EQ(read(m_dir / "display_list.txt"),
            "# read start 00100, 32768 words\n"
            "00100: 01800000  window    00000100 00000101 00000102 00000103 00000104 00000105\n"
            "0011c: 80000200  jump 00200\n"
            "00200: 0f000000  jump      12345678\n"
            "00208: 02000000  texture   0000aaaa 00000002 000000d0 000000d1\n"
            "0021c: 07800000  end      \n");
  const std::string bin = read(m_dir / "display_list.bin");
  // The binary dump holds the whole list memory, including words the walk never reached.
  ASSERT_EQ(bin.size(), 32768u * 4);
  // Words are stored low byte first: the jump 0x80000200 at word 0x47 has 0x80 in byte 3 and 0x02
  // in byte 1.
  EXPECT_EQ(u8(bin[0x47 * 4 + 3]), 0x80);
  EXPECT_EQ(u8(bin[0x47 * 4 + 1]), 0x02);
}

TEST_F(ScratchFolder, display_list_loop_is_bounded) {
  FakeModel2Machine m;
  m.m_display_list[0] = 0x80000000u;  // a jump to itself
  ASSERT_TRUE(dump_display_list(m, m_dir.string()));
  const std::string text = read(m_dir / "display_list.txt");
  // One heading line, then one line per step. The walk gives up after 32768 steps, the number of
  // words in the list, so a jump to itself still ends.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 32768);
  FakeModel2Machine model1(true);  // no display-list RAM
  EXPECT_FALSE(dump_display_list(model1, (m_dir / "m1").string()));
}

TEST_F(ScratchFolder, wireframe_skips_corners_off_every_raster) {
  FakeModel2Machine m;
  hw::RenderPolygon& near = m.m_frame.add_polygon();
  near.vertices[0] = {0, 0, 0};
  near.vertices[1] = {10, 0, 0};
  near.vertices[2] = {0, 10, 0};
  hw::RenderPolygon& wild = m.m_frame.add_polygon();
  // NaN, 3e9 and -1e30 do not fit a 32-bit int, and converting them is undefined in C++. Every
  // corner here has such a coordinate, so none of the edges can be drawn.
  wild.vertices[0] = {std::numeric_limits<float>::quiet_NaN(), 0, std::nanf("")};
  wild.vertices[1] = {3e9f, 5, 1};
  wild.vertices[2] = {300, -1e30f, 1};
  hw::RenderPolygon& far = m.m_frame.add_polygon();
  // Only the depth is infinite while the position is on the raster, so this triangle must still be
  // drawn.
  far.vertices[0] = {200, 200, std::numeric_limits<float>::infinity()};
  far.vertices[1] = {220, 200, 0};
  far.vertices[2] = {200, 220, 0};
  ASSERT_TRUE(dump_wireframe(m, m_dir.string()));
  const std::string ppm = read(m_dir / "wireframe.ppm");
  const std::string header = "P6\n496 384\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 496 * 384 * 3);
  auto pixel = [&](int x, int y) {
    const size_t at = header.size() + (size_t(y) * 496 + size_t(x)) * 3;
    return std::array<u8, 3>{u8(ppm[at]), u8(ppm[at + 1]), u8(ppm[at + 2])};
  };
  // Both tested points lie in the middle of a horizontal edge. The two colours fit one ramp, (n, n
  // / 2, 255 - n), with n = 255 at depth 0 and n = 40 for infinite depth.
  EXPECT_EQ(pixel(5, 0), (std::array<u8, 3>{255, 127, 0}));   // near: orange
  EXPECT_EQ(pixel(210, 200), (std::array<u8, 3>{40, 20, 215}));  // infinitely far: blue
  EXPECT_EQ(pixel(400, 300), (std::array<u8, 3>{0x18, 0x10, 0x10}));  // background
}

TEST_F(ScratchFolder, tile_and_memory_dumps) {
  FakeModel2Machine m;
  fill_char(m, 1, 0x8);
  put_cell(m, 3, 0, 0, 1);
  m.write_palette(0, 0x1F);
  m.run_frame();
  m.compose_video();
  // Neither level exists yet, so the first dump has to create the parent as well.
  const fs::path folder = m_dir / "a" / "b";
  ASSERT_TRUE(dump_tile_layers(m, folder.string()));
  ASSERT_TRUE(dump_video_memories(m, folder.string()));
  const std::string pgm = read(folder / "tilemap3.pgm");
  ASSERT_EQ(pgm.size(), std::string("P5\n512 512\n255\n").size() + 512 * 512);
  // The header is 15 bytes long, so this is the top left pixel: value 8 times 17 is 136, or 0x88.
  EXPECT_EQ(u8(pgm[15]), 0x88);
  EXPECT_EQ(read(folder / "characters.pgm").size(), std::string("P5\n512 2048\n255\n").size() +
                                                         512u * 2048);
  EXPECT_EQ(read(folder / "framebuffer_a.bin").size(), 0x40000u * 2);
  EXPECT_EQ(read(folder / "texture1.bin").size(), 0x80000u * 4);
  // Palette words are stored low byte first. The length 2 keeps the zero byte in the expected
  // string.
  EXPECT_EQ(read(folder / "palette_ram.bin").substr(0, 2), std::string("\x1f\x00", 2));
  EXPECT_EQ(read(folder / "work_ram.bin").size(), 0x100000u);

  // A folder that cannot be made.
  std::ofstream(m_dir / "file") << "x";
  // A path below a plain file cannot become a folder whatever rights the user has, so this fails
  // for root too.
  EXPECT_FALSE(dump_tile_layers(m, (m_dir / "file" / "sub").string()));
  EXPECT_FALSE(dump_video_memories(m, (m_dir / "file" / "sub").string()));
}

TEST_F(ScratchFolder, composed_frame_lists_what_each_layer_drew) {
  FakeModel2Machine m;
  fill_char(m, 1, 0x3);
  put_cell(m, 0, 0, 0, 1);
  m.write_palette(3, 0x001F);
  m.run_frame();
  m.compose_video();
  // dump_composed_frame prints its table to standard output, so capturing has to start before the
  // call.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(dump_composed_frame(m, m_dir.string()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(out.starts_with("\n=== composed contributions ===\n"
                              "LAYER  CATEGORY  PIXELS       FILE\n"))
      << out;
  for (const char* name : {"frame.ppm", "frame_below.ppm", "frame_above.ppm", "tile_ram.bin",
                           "char_ram.bin"})
    EXPECT_TRUE(fs::exists(m_dir / name)) << name;
}

// A maths unit block answering from the host's library, and the same with
// one unit giving a wrong answer.
struct ExactUnits {
  // Writes store an operand and reads compute the answer from it, so operands must be written
  // first. An address can mean different things in each direction: 32 takes the angle and returns
  // the sine, 36 takes the cosine and returns the arctangent.
  u32 angle = 0;
  float cosine = 0, sine = 0;
  // Starting at 1 keeps the divisions finite if a result is read before its operand is written.
  float x40 = 1, x42 = 1;
  double bias = 0.0;  // added to every 2/x result
  // The default -1 matches no read, as samples are numbered from 0.
  int wrong_atan = -1;  // sample whose arctangent answers a quarter turn off

  void write(u32 address, u32 value) {
    switch (address) {
      case 32: angle = value; break;
      // Apart from the angle, operands arrive as the raw bits of a float, so they are
      // reinterpreted and not converted.
      case 36: cosine = std::bit_cast<float>(value); break;
      case 37: sine = std::bit_cast<float>(value); break;
      case 40: x40 = std::bit_cast<float>(value); break;
      case 42: x42 = std::bit_cast<float>(value); break;
      default: break;
    }
  }
  u32 read(u32 address) {
    // An angle counts 65536 steps to the full turn, so 16384 is a quarter turn.
    const double a = double(angle) * 2 * M_PI / 65536;
    switch (address) {
      case 32: return std::bit_cast<u32>(float(std::sin(a)));
      case 33: return std::bit_cast<u32>(float(std::cos(a)));
      case 41: return std::bit_cast<u32>(float(2.0 / x40 + bias));
      case 43: return std::bit_cast<u32>(float(1.5 / std::sqrt(x42)));
      case 36: {
        double t = std::atan2(double(sine), double(cosine)) / (2 * M_PI);
        // atan2 gives -half to +half a turn; adding one to negative results moves them to 0..1, so
        // -0.25 becomes 0.75.
        if (t < 0) t += 1;
        ++atan_reads;
        // The sample number is derived from the reads so far, so it is right only if the caller
        // reads each arctangent once.
        if (atan_reads - 1 == wrong_atan) t += 0.25;
        // The mask wraps a full turn to zero: a fraction that rounds to 65536 gives 0. It also
        // wraps results that the added quarter pushes past one turn.
        return u32(std::lround(t * 65536)) & 0xFFFF;
      }
      default: return 0;
    }
  }
  int atan_reads = 0;
};

TEST(CoproMaths, exact_units_pass) {
  ExactUnits units;
  // The lambdas hold units by reference, so units has to outlive the port.
  const MathsPort port{[&](u32 a, u32 v) { units.write(a, v); }, [&](u32 a) { return units.read(a); }};
  std::string text;
  EXPECT_TRUE(maths_units_text(port, text)) << text;
  EXPECT_TRUE(text.starts_with("\n=== coprocessor mathematics ===\n"
                               "UNIT         SAMPLES  WORST ERROR  TOLERANCE    RESULT\n"))
      << text;
  EXPECT_NE(text.find("sine         512      "), std::string::npos) << text;
  EXPECT_NE(text.find("2/x          400      "), std::string::npos) << text;
  EXPECT_NE(text.find("arctangent   256      "), std::string::npos) << text;
  EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
}

TEST(CoproMaths, out_of_tolerance_units_fail_with_their_samples) {
  ExactUnits units;
  units.bias = 0.5;
  units.wrong_atan = 3;
  const MathsPort port{[&](u32 a, u32 v) { units.write(a, v); }, [&](u32 a) { return units.read(a); }};
  std::string text;
  EXPECT_FALSE(maths_units_text(port, text));
  // At most six sample lines per unit.
  size_t lines = 0;
  // The key includes the word "at", which sets sample lines apart from the unit's row in the
  // table. Advancing by one after each hit keeps the search from finding the same line again.
  for (size_t at = 0; (at = text.find("  2/x         at ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 6u) << text;
  // Sample 3 of 256 is at 3 / 256 of a turn, 0.073631 radians, and 0.01171875 is expected; the
  // added quarter turn makes it 0.26171875.
  EXPECT_NE(text.find("  arctangent  at     0.073631: got     0.26171875, expected     0.01171875\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("2/x          400      "), std::string::npos);
  EXPECT_NE(text.find(" FAIL (worst near "), std::string::npos);
  EXPECT_NE(text.find("sine         512      "), std::string::npos);
}

TEST(CoproMaths, a_result_that_is_not_a_number_fails) {
  // 0x7FC00000 is the bit pattern of a quiet NaN, returned here for every read.
  const MathsPort port{[](u32, u32) {}, [](u32) { return 0x7FC00000u; }};
  std::string text;
  EXPECT_FALSE(maths_units_text(port, text));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') > 0, true);
  // Comparisons with NaN are false, so a plain search for the largest error would pass over it.
  // The report has to show it as an infinite error instead.
  EXPECT_NE(text.find("sine         512      inf"), std::string::npos) << text;
}

}  // namespace
}  // namespace vrn::diag
