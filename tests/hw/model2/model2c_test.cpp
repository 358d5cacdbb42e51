// The 2C-CRX board against the 2A-CRX board it is built on: the rows of
// its memory map that differ, its drive-board and gearbox wiring, the
// pillarbox setting, its sound regions, and its save state.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "model2_fixture.h"

namespace vrn::hw {
namespace {

using test::Board;
using test::Board2C;
using test::LogCapture;

using Op = test::BusOp;
using Access = test::BusAccess;

// One row of the bus table. Every row gets a fresh board and its accesses run in order. The two
// maps give the expected unmapped counts, keyed by the base of the 1 MB region, so a read at
// 0x11410000 counts under 0x11400000.
struct BusCase {
  const char* name;
  std::vector<Access> accesses;
  std::map<u32, u64> unmapped_reads;
  std::map<u32, u64> unmapped_writes;
  std::function<void(Model2C&)> verify = nullptr;
};

void PrintTo(const BusCase& c, std::ostream* os) { *os << c.name; }

const BusCase bus_cases[] = {
    {"a_32_bit_texture_write_holds_two_texels",
     {{Op::w32, 0x11000004, 0xBBBBAAAA}, {Op::r16, 0x11000004, 0xAAAA}, {Op::r16, 0x11000006, 0xBBBB},
      {Op::w16, 0x113FFFFE, 0x1234}, {Op::r32, 0x113FFFFC, 0x12340000}},
     {}, {},
     [](Model2C& m) {
       // Offset 4 is word 1 of the first 2 MB array, and the lower address holds the lower half.
       // The last texel, at 0x113FFFFE, lands in the second array at (0x3FFFFC - 0x200000) / 4 =
       // 0x7FFFF, upper half.
       EXPECT_EQ(m.m_texture[0][1], 0xBBBBAAAAu);
       EXPECT_EQ(m.m_texture[1][0x7FFFF], 0x12340000u);
       EXPECT_EQ(m.texture_generation(), 3u);
       EXPECT_EQ(m.texture_ram(1).size(), 0x80000u);
     }},
    {"the_luminance_window_reaches_its_first_32k",
     {{Op::w8, 0x11400003, 0x5A}, {Op::r8, 0x11400002, 0x5A}, {Op::w16, 0x1140FFFE, 0x77},
      {Op::r32, 0x1140FFFE, 0x77}, {Op::r8, 0x11410000, 0}, {Op::w8, 0x11410000, 1}},
     {{0x11400000, 1}}, {{0x11400000, 1}},
     [](Model2C& m) {
       // Two bus bytes share one RAM byte: offset 3 >> 1 is index 1 and offset 0xFFFE >> 1 is
       // index 0x7FFF. The RAM has twice as many bytes as the window reaches.
       EXPECT_EQ(m.m_luma_ram[1], 0x5A);
       EXPECT_EQ(m.m_luma_ram[0x7FFF], 0x77);
       EXPECT_EQ(m.luma_ram().size(), 0x10000u);
       EXPECT_EQ(m.pens_generation(), 3u);
       EXPECT_EQ(m.burst_flags(0x1140FFFC), 1);
       EXPECT_EQ(m.burst_flags(0x11410000), 0);
     }},
    {"timers_keep_twenty_bits_and_reads_store_nothing",
     {{Op::w32, 0xF00000, 0x00123456}},
     {}, {},
     [](Model2C& m) {
       EXPECT_EQ(m.m_timers[0].period, 0x23456u);
       // Ten cycles beyond the period, the read has to stop at 0 instead of wrapping below it. The
       // remaining time is worked out at each read, so the stored count must still be the full
       // period.
       m.m_master = 0x23456 + 10;
       EXPECT_EQ(m.read32(0xF00000), 0u) << "past its period";
       EXPECT_EQ(m.m_timers[0].count, 0x23456u) << "the read stored nothing";
       // A new write restarts the timer from the present master cycle, so 40 cycles later 100 - 40
       // = 60 remain. Address 0xF00002 still reads timer 0.
       m.write32(0xF00000, 100);
       m.m_master += 40;
       EXPECT_EQ(m.read32(0xF00002), 60u);
     }},
    {"the_2a_texture_and_luminance_windows_are_unmapped",
     {{Op::w32, 0x12000000, 1}, {Op::r32, 0x12800000, 0}},
     {{0x12800000, 1}}, {{0x12000000, 1}}},
    {"serial_port_at_0x1c80000_reads_byte_and_status_at_once",
     {{Op::r32, 0x1C80000, u32(I8251::status_txrdy | I8251::status_txempty | I8251::status_dsr) << 16},
      {Op::w8, 0x1C80002, 0x4E}},
     {}, {}},
    {"upload_status_and_silent_geometry_ports",
     {{Op::r32, 0x980014, 0xFFFFFFFF}, {Op::r32, 0x980010, 0}, {Op::r32, 0x800010, 0},
      {Op::w32, 0x801008, 0x40}, {Op::r32, 0x802008, 0x40}, {Op::w32, 0x803008, 0x100},
      {Op::r32, 0x803008, 0x100}},
     {}, {}},
};

class Model2CBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(Model2CBus, accesses) {
  const BusCase& c = GetParam();
  Board2C b;
  b.set_program();
  ASSERT_TRUE(b.init());
  test::run_bus_case(b.m(), c);
}

INSTANTIATE_TEST_SUITE_P(Table, Model2CBus, ::testing::ValuesIn(bus_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The wait is charged per access, whatever its width or direction. The pass with a wait of 0 shows
// that nothing else is charged.
TEST(Model2CTiming, texture_accesses_cost_the_games_texture_wait) {
  for (u32 wait : {4u, 0u}) {
    Board2C b;
    b.game.texture_wait = wait;
    b.set_program();
    ASSERT_TRUE(b.init());
    Model2C& m = b.m();
    for (const std::function<void(Model2C&)>& access :
         {std::function<void(Model2C&)>([](Model2C& m) { m.read32(0x11000000); }),
          std::function<void(Model2C&)>([](Model2C& m) { m.write16(0x11200002, 1); }),
          std::function<void(Model2C&)>([](Model2C& m) { m.read8(0x113FFFFF); })}) {
      // An access is charged by lowering the CPU's remaining cycles. Refilling them first makes
      // the difference the cost of this access alone: 1000 falls to 996 for a wait of 4.
      m.m_cpu.m_remaining = 1000;
      access(m);
      EXPECT_EQ(1000 - m.m_cpu.m_remaining, i32(wait));
    }
  }
}

TEST(Model2CLog, texts_of_the_board) {
  LogCapture log;
  Board2C b;
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2C& m = b.m();
  m.report_unmapped();
  EXPECT_EQ(log.text().find("unmapped"), std::string::npos);
  m.set_log_unmapped(true);
  m.m_cpu.m_pip = 0x40;
  m.write32(0x12000000, 5);
  m.write32(0x980008, 0x80000000);
  // Clearing bit 31 ends the upload that the previous write opened and boots the geometrizer. No
  // data came in between, hence the 0 words in the log.
  m.write32(0x980008, 0);
  m.write8(0x1C80000, 0x33);
  m.report_unmapped();
  const std::string text = log.text();
  for (const char* line : {"model2c: Model 2C-CRX board, Board unit test",
                           "model2c: unmapped write32 at 12000000 = 00000005 (ip 00000040)",
                           "unmapped accesses, by 1 MB region:", "  12000000  1 write(s)",
                           "model2c: geometrizer upload started",
                           "model2c: geometrizer boot, 0 words uploaded"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("uart data write"), std::string::npos) << text;
}

class Model2CPorts : public ::testing::Test {
 protected:
  void init() {
    b.set_program();
    ASSERT_TRUE(b.init());
    b.m().m_io.write(8, 0xEF);  // port 4 an output
  }
  u8 port(int n) { return b.m().m_io.read(n); }
  void out4(u8 v) { b.m().m_io.write(4, v); }
  Board2C b;
};

// All cases share one board, so the data byte carries over from one to the next. 0x9n sets its
// upper nibble, 0xCn its lower one, and 0x84 asks for it: 0x93 then 0xC5 gives 0x35, while a byte
// of 0xFF answers 0x80. 0x80 and 0x83 return the steering input, 0x81 and 0x82 return 0xFF, and
// 0x42 is echoed.
TEST_F(Model2CPorts, indy_drive_board_answers_from_the_command_nibbles) {
  b.game.drive_board = true;
  b.game.drive_protocol = rom::DriveProtocol::indy;
  b.game.analog[0].control = u8(rom::AnalogControl::steer);
  init();
  b.m().m_input.bytes[InputBlock::analog] = 0x6B;
  struct Case {
    std::vector<u8> commands;
    u8 answer;
  } cases[] = {{{0x84}, 0x80},        {{0x93, 0xC5, 0x84}, 0x35}, {{0x9F, 0xCF, 0x84}, 0x80},
               {{0x80}, 0x6B},        {{0x83}, 0x6B},             {{0x81}, 0xFF},
               {{0x82}, 0xFF},        {{0x42}, 0x42}};
  for (const Case& c : cases) {
    for (u8 v : c.commands) out4(v);
    EXPECT_EQ(port(3), c.answer) << int(c.commands.back());
  }
  EXPECT_EQ(b.m().m_drive_board.count, 12u);
  // The data byte is no part of a state: a load leaves it as it was.
  out4(0x93);
  out4(0xC5);
  std::vector<u8> image;
  ASSERT_TRUE(b.m().save_state_data(image));
  // Turns the data byte from 0x35 into 0x15 after the state was taken. A load that restored the
  // byte would make the last answer 0x35.
  out4(0x91);
  ASSERT_TRUE(b.m().load_state_data(image));
  out4(0x84);
  EXPECT_EQ(port(3), 0x15);
}

// Port 3 shows input byte 2 although a command was sent. The gear selection must neither replace
// bits 4 to 6 of port 2 nor move m_gear_index.
TEST_F(Model2CPorts, rally_reads_its_plain_byte_and_a_gearbox_its_raw_bits) {
  b.game.drive_board = true;
  b.game.drive_protocol = rom::DriveProtocol::rally;
  b.game.gearbox = true;
  init();
  b.m().m_input.bytes[1] = 0x5A;
  b.m().m_input.bytes[2] = 0xC3;
  b.m().m_input.bytes[InputBlock::gear] = 0x04;
  out4(1);
  EXPECT_EQ(port(3), 0xC3);
  EXPECT_EQ(port(2), 0x5A);
  EXPECT_EQ(b.m().m_gear_index, 0);
}

TEST_F(Model2CPorts, the_light_gun_port_is_wired) {
  b.game.has_lightgun = true;
  init();
  b.m().m_input.set_gun_word(1, 0x0123);  // player 1 Y
  b.m().m_io.write(10, 0);
  EXPECT_EQ(port(12), 0x23);
}

TEST(Model2CWidescreen, pillarbox_keeps_the_geometrizer_unstretched) {
  for (rom::SideFill fill : {rom::SideFill::pillarbox, rom::SideFill::mirror}) {
    Board2C b;
    b.game.side_fill = fill;
    b.set_program();
    ASSERT_TRUE(b.init());
    b.m().set_extra_width(64);
    EXPECT_EQ(b.m().m_geo.extra_width(), 64);
    EXPECT_EQ(b.m().m_extra_width, 64);
    EXPECT_EQ(b.m().m_geo.stretch(), fill != rom::SideFill::pillarbox);
  }
}

TEST(Model2CSound, the_digital_boards_take_their_regions) {
  Board2C b;
  b.set_program();
  // The region has to be in place before init hands it on. Only the first digital board's region
  // is given, so the second must stay without a program.
  b.roms.set_region("dsbz80:mpegcpu", std::vector<u8>(0x100, 0x76));
  ASSERT_TRUE(b.init());
  EXPECT_TRUE(b.m().m_sound.m_dsb1.has_program());
  EXPECT_FALSE(b.m().m_sound.m_dsb2.has_program());
  // The 2A-CRX board gives them nothing.
  Board a;
  a.set_program();
  a.roms.set_region("dsbz80:mpegcpu", std::vector<u8>(0x100, 0x76));
  ASSERT_TRUE(a.init());
  EXPECT_FALSE(a.m().m_sound.m_dsb1.has_program());
}

TEST(Model2CState, upload_mode_and_waiting_fifos_come_back) {
  LogCapture log;
  Board2C b;
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2C& m = b.m();
  // Bit 31 opens the upload, so the next three writes to 0x884000 count as program rather than
  // FIFO data. Three 32-bit words make one and a half 64-bit program words, so the image has to
  // carry a half-filled one.
  m.write32(0x980000, 0x80000000);
  m.write32(0x884000, 0x11);
  m.write32(0x884000, 0x22);
  m.write32(0x884000, 0x33);
  std::vector<u8> upload;
  ASSERT_TRUE(m.save_state_data(upload));
  m.write32(0x980000, 0);  // boots, a program of one and a half words
  for (u32 k = 1; k <= 10; ++k) m.write32(0x884000, k);  // two past the eight, core held
  // The FIFO holds eight words, so the ninth and tenth go to the overflow and the CPU is left
  // waiting.
  ASSERT_EQ(m.m_cpu.m_waiting, 1);
  std::vector<u8> waiting;
  ASSERT_TRUE(m.save_state_data(waiting));

  ASSERT_TRUE(m.load_state_data(upload));
  EXPECT_EQ(m.m_copro.m_control, i32(0x80000000));
  EXPECT_EQ(m.m_copro.m_upload_count, 3u);
  // Completes the program word whose low half, 0x33, came from the image: 0x44 becomes the upper
  // half of program word 1.
  m.write32(0x884000, 0x44);
  m.write32(0x980000, 0);
  EXPECT_NE(log.text().find("booting, 4 host write(s) uploaded (2 program word(s))"),
            std::string::npos);
  EXPECT_EQ(m.m_copro.m_program[1], 0x0000004400000033u);

  ASSERT_TRUE(m.load_state_data(waiting));
  EXPECT_EQ(m.m_cpu.m_waiting, 1);
  const CoproFifo& in = m.m_copro.m_in_fifo;
  ASSERT_EQ(in.size(), 8u);
  ASSERT_EQ(in.m_overflow.size(), 2u);
  EXPECT_EQ(in.m_writer_waiting, 1);
  // The order 1 to 10 shows that the overflow moves in behind the first eight. Draining it must
  // release the CPU, so the link between FIFO and CPU has to survive a load.
  for (u32 k = 1; k <= 10; ++k) EXPECT_EQ(m.m_copro.m_in_fifo.pop(), k);
  EXPECT_EQ(m.m_cpu.m_waiting, 0) << "the drained overflow still wakes the i960";
}

TEST(Model2CState, a_2a_crx_state_is_refused) {
  Board a;
  a.game.name = "tv2c_unit";
  a.set_program();
  ASSERT_TRUE(a.init());
  std::vector<u8> image;
  ASSERT_TRUE(a.m().save_state_data(image));
  Board2C c;
  c.set_program();
  ASSERT_TRUE(c.init());
  // The image was taken before any frame ran. A count still at 1 therefore shows that the refused
  // load did not overwrite it.
  c.m().run_frame();
  EXPECT_FALSE(c.m().load_state_data(image));
  EXPECT_EQ(c.m().frames_run(), 1u);
}

// The built 2C-CRX sets: a state taken between frames replays the board
// byte for byte, the TGPx4's program, FIFOs, credit and fault among it.
using Replay = test::Replay;

class Model2CStates : public ::testing::TestWithParam<Replay> {};

TEST_P(Model2CStates, a_loaded_state_replays_byte_for_byte) {
  const Replay& r = GetParam();
  test::expect_state_replays(r.set, r.first, r.then);
}

// tv2c_busy is listed twice with different first values, so replay_name has to tell them apart:
// GoogleTest rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(Sets, Model2CStates,
                         ::testing::Values(Replay{"tv2c_echo", 0, 2}, Replay{"tv2c_busy", 0, 2},
                                           Replay{"tv2c_busy", 3, 2}, Replay{"tv2c_idle", 2, 2},
                                           Replay{"tv2c_fault", 1, 2}),
                         test::replay_name);

TEST(Model2CPicture, the_echo_set_draws_its_flat_and_textured_quadrilaterals) {
  test::expect_set_picture("tv2c_echo", 120);
}

}  // namespace
}  // namespace vrn::hw
