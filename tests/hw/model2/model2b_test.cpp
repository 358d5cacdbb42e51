// The 2B-CRX board against the 2A-CRX board it is built on: the rows of
// its memory map that differ, its per-game I/O rules, the screen-edge
// patch of the main program, the sgt24h NVRAM fix and its save state.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "model2_fixture.h"
#include "sharc_asm.h"

namespace vrn::hw {
namespace {

namespace fs = std::filesystem;
namespace sa = sharc_asm;
using test::Board;
using test::Board2B;
using test::LogCapture;

// Compares floats by bit pattern, since the program and the emulated memory hold them as 32-bit
// words: -248.0f is 0xC3780000, the constant loaded by edge_loop.
u32 bits(float f) { return std::bit_cast<u32>(f); }

using Op = test::BusOp;
using Access = test::BusAccess;

// One row of the memory map test. The accesses run in order on one board, with the third value
// being what a write stores or a read must return. The two maps give the expected unmapped
// accesses, keyed by the base of the 1 MB region: the read at 0x1C80002 counts under 0x01C00000.
struct BusCase {
  const char* name;
  std::vector<Access> accesses;
  std::map<u32, u64> unmapped_reads;
  std::map<u32, u64> unmapped_writes;
  // May be left out when the read values and the unmapped counts say enough, as in the serial port
  // row.
  std::function<void(Model2B&)> verify = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure;
// without it the struct would come out as a dump of its bytes.
void PrintTo(const BusCase& c, std::ostream* os) { *os << c.name; }

// Rows can use absolute counts because each one gets a board of its own. Several check masking as
// well as mapping: the timer keeps 0x45678 of 0x12345678, and the list pointer written as
// 0xFFF00008 reads back as 8.
const BusCase bus_cases[] = {
    {"texture_ram_is_plain_memory_by_byte_address_with_its_mirror",
     {{Op::w32, 0x11100008, 0x12345678}, {Op::r32, 0x11000008, 0x12345678},
      {Op::w16, 0x11200002, 0xBEEF}, {Op::r32, 0x11300000, 0xBEEF0000},
      {Op::r16, 0x113FFFFE, 0}},
     {}, {},
     [](Model2B& m) {
       // Byte offset 8 is word 2. The write went to 0x11100008 and the read to 0x11000008, so both
       // addresses must reach this one word.
       EXPECT_EQ(m.m_texture[0][2], 0x12345678u);
       // A half word written at byte offset 2 is the upper half of little-endian word 0, hence
       // 0xBEEF0000 and not 0x0000BEEF.
       EXPECT_EQ(m.m_texture[1][0], 0xBEEF0000u);
       EXPECT_EQ(m.texture_generation(), 3u);
     }},
    {"luminance_ram_holds_one_byte_per_half_word",
     {{Op::w16, 0x11400006, 0xABCD}, {Op::r8, 0x11400007, 0xCD}, {Op::r32, 0x11400006, 0xCD},
      {Op::w8, 0x1141FFFE, 0x77}},
     {}, {},
     [](Model2B& m) {
       // The index is the byte offset halved, 6 / 2 = 3, and the upper byte 0xAB of the half word
       // is dropped.
       EXPECT_EQ(m.m_luma_ram[3], 0xCD);
       // Offset 0x1FFFE / 2 = 0xFFFF is the last entry, so 0x10000 entries fill the 128 KB window.
       EXPECT_EQ(m.m_luma_ram[0xFFFF], 0x77);
       EXPECT_EQ(m.luma_ram().size(), 0x10000u);
       EXPECT_EQ(m.pens_generation(), 3u);
     }},
    {"the_2a_texture_and_luminance_windows_are_unmapped",
     {{Op::w32, 0x12000000, 1}, {Op::r32, 0x12400000, 0}, {Op::r32, 0x12800000, 0}},
     {{0x12400000, 1}, {0x12800000, 1}}, {{0x12000000, 1}}},
    {"the_serial_port_moved_to_0x9c0000",
     {{Op::r8, 0x9C0004, I8251::status_txrdy | I8251::status_txempty | I8251::status_dsr},
      {Op::r32, 0x9C0006, I8251::status_txrdy | I8251::status_txempty | I8251::status_dsr},
      {Op::r8, 0x1C80002, 0}, {Op::w8, 0x1C80000, 0x55}},
     {{0x01C00000, 1}}, {{0x01C00000, 1}}},
    {"timers_keep_twenty_bits",
     {{Op::w32, 0xF00004, 0x12345678}, {Op::r32, 0xF00004, 0x45678}},
     {}, {},
     [](Model2B& m) { EXPECT_EQ(m.m_timers[1].period, 0x45678u); }},
    {"geometry_ports_read_zero_and_keep_pointer_and_start",
     {{Op::r32, 0x800010, 0}, {Op::r32, 0x801010, 0}, {Op::w32, 0x801008, 0xFFF00008},
      {Op::r32, 0x802008, 8}, {Op::w32, 0x803008, 0x123}, {Op::r32, 0x803008, 0x123},
      {Op::w32, 0x802010, 5}, {Op::w32, 0x80000C, 7}},
     {}, {},
     [](Model2B& m) { EXPECT_EQ(m.m_list_pointer, 8u); }},
    {"the_luminance_window_is_burst_capable",
     {{Op::r32f, 0x11400000, 0}, {Op::r32f, 0x1141FFFC, 0}, {Op::r32f, 0x11420000, 0}},
     {{0x11400000, 1}}, {},
     [](Model2B& m) {
       EXPECT_EQ(m.burst_flags(0x11400000), 1);
       EXPECT_EQ(m.burst_flags(0x11420000), 0);
       // The index is the address shifted right by 20. All three burst reads fall in megabyte
       // 0x114, and only the one at 0x11420000, past the luminance window, may be counted.
       EXPECT_EQ(m.m_no_burst_reads[0x114], 1u);
     }},
};

class Model2BBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(Model2BBus, accesses) {
  const BusCase& c = GetParam();
  Board2B b;
  b.set_program();
  ASSERT_TRUE(b.init());
  test::run_bus_case(b.m(), c);
}

// GoogleTest accepts only unique names made of letters, digits and underscores here, so a new row
// in bus_cases needs such a name.
INSTANTIATE_TEST_SUITE_P(Table, Model2BBus, ::testing::ValuesIn(bus_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class Model2BTiming : public ::testing::Test {
 protected:
  // Measures an access by what it takes off the CPU's remaining cycle budget. The budget is
  // refilled before each call, so successive measurements don't add up.
  i32 cost(Model2B& m, const std::function<void(Model2B&)>& access) {
    m.m_cpu.m_remaining = 1000;
    access(m);
    return 1000 - m.m_cpu.m_remaining;
  }
};

// The third case asks for 0xFFFFFFFF and must be charged max_texture_wait: the setting is clamped,
// not taken as a huge or negative cost. The tile RAM read costs 16 in every case, which shows that
// the texture wait stays out of other regions.
TEST_F(Model2BTiming, texture_accesses_cost_the_games_texture_wait_besides_the_wait_states) {
  struct Case {
    u32 texture_wait;
    i32 charged;
  } cases[] = {{0, 0}, {4, 4}, {0xFFFFFFFF, i32(Model2Board::max_texture_wait)}};
  for (const Case& c : cases) {
    Board2B b;
    b.game.texture_wait = c.texture_wait;
    b.set_program();
    ASSERT_TRUE(b.init());
    Model2B& m = b.m();
    EXPECT_EQ(cost(m, [](Model2B& m) { m.write32(0x11100008, 1); }), c.charged) << c.texture_wait;
    EXPECT_EQ(cost(m, [](Model2B& m) { m.read16(0x113FFFFE); }), c.charged) << c.texture_wait;
    EXPECT_EQ(cost(m, [](Model2B& m) { m.read32(0x1000000); }), 16) << "tile RAM as before";
  }
}

TEST(Model2BLog, texts_of_the_board) {
  LogCapture log;
  Board2B b;
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2B& m = b.m();
  m.report_unmapped();
  // This report comes before the test's first access, so the region table must not be printed at
  // all.
  EXPECT_EQ(log.text().find("unmapped"), std::string::npos) << "nothing when all was mapped";
  m.set_log_unmapped(true);
  // The unmapped messages quote this instruction pointer, so it is set to a value that can be
  // recognised in the text.
  m.m_cpu.m_pip = 0x1234;
  m.read16(0x700010);
  m.write32(0x4000000, 0xAB);
  // Falls in the same megabyte as the read at 0x700010, which makes the "2 read(s)" expected for
  // region 00700000.
  m.read8(0x700000);
  // Bit 31 opens the geometrizer upload, the write to 0x804000 supplies one word, and clearing the
  // bit boots it; the boot message therefore reports 1 word.
  m.write32(0x980008, 0x80000000);
  m.write32(0x804000, 1);
  m.write32(0x980008, 0);
  // This palette write and the geometry port read after it are there to leave no trace: the two
  // checks at the end look for their absence from the log.
  m.write16(0x1800000, 0x7FFF);
  m.read32(0x800010);
  m.report_unmapped();
  const std::string text = log.text();
  for (const char* line :
       {"model2b: Model 2B-CRX board, Board unit test",
        "model2b: unmapped read16 at 00700010 (ip 00001234)",
        "model2b: unmapped write32 at 04000000 = 000000ab (ip 00001234)",
        "unmapped accesses, by 1 MB region:", "  00700000  2 read(s)", "  04000000  1 write(s)",
        "model2b: geometrizer upload started", "model2b: geometrizer boot, 1 words uploaded"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("palette"), std::string::npos) << text;
  EXPECT_EQ(text.find("geometry port"), std::string::npos) << text;
}

class Model2BPorts : public ::testing::Test {
 protected:
  // Tests must fill in b.game before calling this, because the board is configured from it during
  // init.
  void init() {
    b.set_program();
    ASSERT_TRUE(b.init());
    // Bit 4 is clear in 0xEF. The powsled test leaves this write out and so reads port 4 as an
    // input.
    b.m().m_io.write(8, 0xEF);  // port 4 an output
  }
  u8 port(int n) { return b.m().m_io.read(n); }
  void out4(u8 v) { b.m().m_io.write(4, v); }
  Board2B b;
};

// The rows share one board, so the data byte carries over between commands. 0x95 supplies the high
// nibble 5 and 0xC3 the low nibble 3, and 0x84 then reads back 0x53. A byte of 0xFF, built by 0x9F
// and 0xCF, reads as 0x80. Commands 0x80 and 0x83 return the steering value 0x61, and 0x42 is
// echoed.
TEST_F(Model2BPorts, indy_drive_board_answers_from_the_command_nibbles) {
  b.game.drive_board = true;
  b.game.drive_protocol = rom::DriveProtocol::indy;
  b.game.analog[1].control = u8(rom::AnalogControl::steer);
  init();
  b.m().m_input.bytes[InputBlock::analog + 1] = 0x61;
  // The plain input byte of port 3, as the rally test reads it. It differs from every expected
  // answer, so a drive board that failed to take over the port would show.
  b.m().m_input.bytes[2] = 0x3C;
  out4(0x84);
  EXPECT_EQ(port(3), 0x80) << "the data byte after reset";
  struct Case {
    std::vector<u8> commands;
    u8 answer;
  } cases[] = {
      {{0x95, 0xC3, 0x84}, 0x53}, {{0x9F, 0xCF, 0x84}, 0x80}, {{0x80}, 0x61}, {{0x83}, 0x61},
      {{0x81}, 0xFF},             {{0x82}, 0xFF},             {{0x42}, 0x42},
  };
  for (const Case& c : cases) {
    for (u8 v : c.commands) out4(v);
    EXPECT_EQ(port(3), c.answer) << int(c.commands.back());
  }
  EXPECT_EQ(b.m().m_drive_command, 0x42);
  EXPECT_GT(b.m().m_drive_board.count, 0u);
}

// Port 3 must still return its input byte 0x3C and port 2 its own 0xA5, and the gear byte 0x10
// must leave the gear index at 0.
TEST_F(Model2BPorts, a_rally_drive_board_and_a_gearbox_change_nothing) {
  b.game.drive_board = true;
  b.game.drive_protocol = rom::DriveProtocol::rally;
  b.game.gearbox = true;
  init();
  b.m().m_input.bytes[1] = 0xA5;
  b.m().m_input.bytes[2] = 0x3C;
  b.m().m_input.bytes[InputBlock::gear] = 0x10;
  out4(1);
  EXPECT_EQ(port(3), 0x3C);
  EXPECT_EQ(port(2), 0xA5);
  EXPECT_EQ(b.m().m_gear_index, 0);
}

// A known command has one nibble zero and the other with a single bit clear, and the answer is
// that nibble under a high nibble of F: 0xB0 and 0x0B both give 0xFB. With both nibbles zero or
// both in use, as in 0x00 and 0x77, the answer is 0xFF.
TEST_F(Model2BPorts, motion_base_acknowledges_the_commands_it_knows) {
  b.game.motion_base = true;
  b.game.drive_board = true;  // the motion base's callback wins
  init();
  struct Case {
    u8 command, answer;
  } cases[] = {{0xE0, 0xFE}, {0x0E, 0xFE}, {0xD0, 0xFD}, {0x0D, 0xFD}, {0xB0, 0xFB},
               {0x0B, 0xFB}, {0x70, 0xF7}, {0x07, 0xF7}, {0x00, 0xFF}, {0x77, 0xFF}};
  for (const Case& c : cases) {
    out4(c.command);
    EXPECT_EQ(port(3), c.answer) << int(c.command);
  }
  // The last command is stored even though it was not one of those acknowledged.
  EXPECT_EQ(b.m().m_motion_command, 0x77);
  EXPECT_EQ(b.m().m_drive_board.count, 0u);
}

// powsledj is recognised through its parent, not its own name. The third set has neither, so it
// must read 0xFF although the input byte holds 0x5A, and must keep the default receive offset.
TEST(Model2BGames, powsled_and_its_clones_read_port_4_and_link_at_0x0180) {
  for (const auto& [name, parent, powsled] :
       {std::tuple{"powsled", "", true}, std::tuple{"powsledj", "powsled", true},
        std::tuple{"tv2b_unit", "", false}}) {
    Board2B b;
    b.game.name = name;
    b.game.parent = parent;
    b.set_program();
    ASSERT_TRUE(b.init());
    b.m().m_input.bytes[3] = 0x5A;
    EXPECT_EQ(b.m().m_io.read(4), powsled ? 0x5A : 0xFF) << name;
    EXPECT_EQ(b.m().m_comm.receive_offset(), powsled ? 0x0180 : M2Comm::default_receive_offset)
        << name;
  }
}

TEST(Model2BGames, sgt24h_pedals_read_inverted_until_the_backup_ram_is_set_up) {
  Board2B b;
  b.game.name = "sgt24h";
  b.game.analog[0].control = u8(rom::AnalogControl::accel);
  b.game.analog[1].control = u8(rom::AnalogControl::brake);
  b.game.analog[2].control = u8(rom::AnalogControl::steer);
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2B& m = b.m();
  auto channel = [&](u32 ch, u8 v) {
    m.m_input.bytes[InputBlock::analog + ch] = v;
    // The mux selects which analog channel the read of register 15 returns, so it has to be set
    // before that read.
    m.m_io.m_mux = u8(ch);
    return m.m_io.read(15);
  };
  EXPECT_EQ(channel(0, 0x00), 0xFF);
  // Inversion is 0xFF minus the value, as in 0x10 to 0xEF, but the result stops at 1: a full 0xFF
  // gives 0x01, not 0x00.
  EXPECT_EQ(channel(0, 0xFF), 0x01);
  EXPECT_EQ(channel(1, 0x10), 0xEF);
  EXPECT_EQ(channel(2, 0x10), 0x10) << "steering is not inverted";
  // The condition is looked up at the time of the read: these bytes change the next pedal values
  // with no new init.
  m.m_backup_ram[0] = 0x85;
  m.m_backup_ram[1] = 0xAD;
  m.m_backup_ram[10] = 0;
  m.m_backup_ram[11] = 0;
  EXPECT_EQ(channel(0, 0x00), 0x00);
  EXPECT_EQ(channel(1, 0x10), 0x10);
}

class Model2BNvram : public ::testing::Test {
 protected:
  fs::path dir = test::scratch_dir() / "nvram";
};

TEST_F(Model2BNvram, sgt24h_io_type_fix) {
  {
    // Without a folder the fresh RAM gets type A.
    LogCapture log;
    Board2B b;
    b.game.name = "sgt24hu";
    b.game.parent = "sgt24h";
    b.set_program();
    ASSERT_TRUE(b.init());
    b.m().load_nvram();
    // Bytes 10 and 11 hold the type as a little-endian 16-bit value, 0x0001 for A. Byte 12 still
    // being 0xFF shows that the fix writes no further.
    EXPECT_EQ(b.m().m_backup_ram[10], 0x01);
    EXPECT_EQ(b.m().m_backup_ram[11], 0x00);
    EXPECT_EQ(b.m().m_backup_ram[12], 0xFF);
    EXPECT_NE(log.text().find("sgt24h: the I/O TYPE in the backup RAM was FFFF, no type; set to A"),
              std::string::npos);
  }
  {
    // A saved image with type 3 keeps it.
    LogCapture log;
    fs::create_directories(dir);
    // The filler differs from the 0xFF of fresh RAM, so comparing the whole image later proves
    // both that the file was loaded and that nothing in it was altered.
    std::vector<u8> image(16384, 0x22);
    image[10] = 3;
    image[11] = 0;
    // The stream is a temporary, destroyed at the end of the statement; that flushes and closes
    // the file before load_nvram opens it.
    std::ofstream(dir / "sgt24h.nv", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    Board2B b;
    b.game.name = "sgt24h";
    b.set_program();
    ASSERT_TRUE(b.init());
    b.m().set_nvram_dir(dir.string());
    b.m().load_nvram();
    EXPECT_EQ(b.m().m_backup_ram, image);
    EXPECT_EQ(log.text().find("sgt24h:"), std::string::npos);
  }
  {
    // Any other game keeps its RAM as it is.
    Board2B b;
    b.set_program();
    ASSERT_TRUE(b.init());
    b.m().load_nvram();
    EXPECT_EQ(b.m().m_backup_ram, std::vector<u8>(16384, 0xFF));
  }
}

// lda -248.0, r5; st r5, EDGE_LO; and 0, r6, r7; lda +248.0, r5;
// st r5, EDGE_HI; and 1, r6, r7: the shape of a screen-edge test.
const char* edge_loop =
    ".equ EDGE_LO, WORK + 0x200\n"
    ".equ EDGE_HI, WORK + 0x204\n"
    "main:\n"
    "    b edge\n"
    ".org 0x1000\n"
    "edge:\n"
    "    lda 0xC3780000, r5\n"
    "    st r5, EDGE_LO\n"
    "    and 0, r6, r7\n"
    "    lda 0x43780000, r5\n"
    "    st r5, EDGE_HI\n"
    "    and 1, r6, r7\n"
    "    b edge\n";

// The pattern is four 8-byte instructions, each with a 32-bit constant or address, and two 4-byte
// ones: 4 * 8 + 2 * 4 = 40. A region of 39 bytes must give no match, and one that ends exactly
// with the pattern must still be found.
TEST(Model2BScreenEdge, the_scan_needs_forty_bytes) {
  const std::vector<u8> body = test::assemble_program(edge_loop, {"board2b.s"});
  const std::vector<u8> pattern(body.begin() + 0x1000, body.begin() + 0x1000 + 40);
  for (size_t size : {39u, 40u}) {
    Board2B b;
    b.roms.set_region("maincpu", std::vector<u8>(pattern.begin(), pattern.begin() + long(size)));
    ASSERT_TRUE(b.init());
    EXPECT_EQ(b.m().m_screen_edge_tests.size(), size == 40 ? 1u : 0u) << size;
  }
}

TEST(Model2BScreenEdge, a_polling_loop_sees_the_patched_width) {
  LogCapture log;
  Board2B b;
  b.set_program(edge_loop);
  ASSERT_TRUE(b.init());
  Model2B& m = b.m();
  ASSERT_EQ(m.m_screen_edge_tests, std::vector<u32>{0x1000});
  EXPECT_NE(log.text().find("model2b: 1 screen-edge test(s) in the program"), std::string::npos);
  // Fast-forward has to be on for the test to mean anything: a loop the CPU may skip through must
  // still pick up constants that change underneath it.
  ASSERT_TRUE(m.m_cpu.m_fast_forward);
  m.run_frame();
  EXPECT_EQ(m.read32(0x500200), bits(-248.0f));
  m.set_extra_width(62);
  m.run_frame();
  // The extra width is added on both sides of zero: 248 + 62 = 310.
  EXPECT_EQ(m.read32(0x500200), bits(-310.0f));
  EXPECT_EQ(m.read32(0x500204), bits(310.0f));
  EXPECT_TRUE(m.m_geo.stretch());
  EXPECT_EQ(m.m_geo.extra_width(), 62);
  EXPECT_EQ(m.m_copro.m_half_width, 310u);
  m.set_extra_width(0);
  // No frame runs after the width is reset, so the program itself must be restored at once. The
  // constants sit 4 bytes into their lda instructions, which start at 0x1000 and 0x1014.
  EXPECT_EQ(m.read32(0x1004), bits(-248.0f));
  EXPECT_EQ(m.read32(0x1018), bits(248.0f));
}

// The state is saved at width 0 and loaded at width 62. The loaded SHARC program must be patched
// to the width in force, not left with the 248 it was saved with.
TEST(Model2BState, a_state_holds_the_sharc_program_at_the_current_width) {
  Board2B b;
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2B& m = b.m();
  cpu::sharc::Core& core = m.m_copro.m_core;
  core.write_pm48(0x20100, sa::load_immediate(sa::R(13), bits(-248.0f)));
  core.write_pm48(0x20104, sa::load_immediate(sa::R(13), bits(248.0f)));
  // Opens an upload and sends one word without closing it, so that the state is taken in
  // mid-upload and has to carry the control word and the count.
  m.write32(0x980000, 0x80000000);
  m.write32(0x884000, 0);
  std::vector<u8> image;
  ASSERT_TRUE(m.save_state_data(image));
  m.set_extra_width(62);
  ASSERT_TRUE(m.load_state_data(image));
  EXPECT_EQ(core.read_pm48(0x20100), sa::load_immediate(sa::R(13), bits(-310.0f)));
  EXPECT_EQ(core.read_pm48(0x20104), sa::load_immediate(sa::R(13), bits(310.0f)));
  EXPECT_EQ(m.m_copro.m_control, i32(0x80000000)) << "still in upload mode";
  EXPECT_EQ(m.m_copro.m_upload_count, 1u);
}

TEST(Model2BState, a_short_or_foreign_image_is_refused_and_rolled_back) {
  Board2B b;
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2B& m = b.m();
  m.run_frame();
  std::vector<u8> good;
  ASSERT_TRUE(m.save_state_data(good));
  // Ends inside the SHARC core's block.
  const size_t body = 8 + 4 + 4 + std::string("tv2b_unit").size() + 4;
  std::vector<u8> cut(good.begin(), good.begin() + std::ptrdiff_t(body + 0x30000));
  // Moves the machine on from the saved frame. Otherwise a partial load left in place could go
  // unnoticed, as the old and new contents would agree.
  m.run_frame();
  std::vector<u8> current;
  ASSERT_TRUE(m.save_state_data(current));
  EXPECT_FALSE(m.load_state_data(cut));
  std::vector<u8> after;
  ASSERT_TRUE(m.save_state_data(after));
  EXPECT_EQ(after, current);
  // A 2A-CRX board's state of the same name.
  Board a;
  // With the names equal, the refusal has to come from something other than the set's name.
  a.game.name = "tv2b_unit";
  a.set_program();
  ASSERT_TRUE(a.init());
  std::vector<u8> foreign;
  ASSERT_TRUE(a.m().save_state_data(foreign));
  EXPECT_FALSE(m.load_state_data(foreign));
  ASSERT_TRUE(m.load_state_data(good));
  // The good image holds one frame, while the machine had run two, so the count shows that a load
  // still takes effect after the two refusals.
  EXPECT_EQ(m.frames_run(), 1u);
}

// The built 2B-CRX sets: a state taken between frames replays the board
// byte for byte, in the same machine and in a fresh one, the SHARC's
// program, FIFOs and clock fraction among it.
using Replay = test::Replay;

class Model2BStates : public ::testing::TestWithParam<Replay> {};

TEST_P(Model2BStates, a_loaded_state_replays_byte_for_byte) {
  const Replay& r = GetParam();
  test::expect_state_replays(r.set, r.first, r.then);
}

// tv2b_busy appears twice with different frame numbers, so the names made by replay_name must tell
// the two apart.
INSTANTIATE_TEST_SUITE_P(Sets, Model2BStates,
                         ::testing::Values(Replay{"tv2b_echo", 0, 2}, Replay{"tv2b_busy", 0, 2},
                                           Replay{"tv2b_busy", 3, 2}, Replay{"tv2b_idle", 2, 2}),
                         test::replay_name);

TEST(Model2BPicture, the_echo_set_draws_its_flat_and_textured_quadrilaterals) {
  test::expect_set_picture("tv2b_echo", 120);
}

}  // namespace
}  // namespace vrn::hw
