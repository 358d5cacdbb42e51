// The 2A-CRX board's init with its ROM regions, the 315-5649 port wiring and
// the machine slots it answers.
#include <gtest/gtest.h>

#include "model2_fixture.h"

namespace vrn::hw {
namespace {

using test::Board;
using test::LogCapture;

TEST(Model2Init, no_program_region_refuses_the_game) {
  LogCapture log;
  Board b;
  EXPECT_FALSE(b.init());
  EXPECT_NE(log.text().find("model2: the 'maincpu' region is missing"), std::string::npos);
}

// Both expected window sizes follow one rule: the region's byte count less 3, which is the number
// of offsets where four bytes still fit. Work RAM gives work_ram_size - 3, and a program of three
// bytes gives 3 - 3 = 0, an empty window.
TEST(Model2Init, a_program_of_three_bytes_leaves_every_fetch_to_the_bus) {
  Board b;
  b.roms.set_region("maincpu", {1, 2, 3});
  ASSERT_TRUE(b.init());
  EXPECT_EQ(b.m().m_cpu.m_windows[0].size, 0u);
  EXPECT_EQ(b.m().m_cpu.m_windows[1].size, Model2::work_ram_size - 3);
  EXPECT_EQ(b.m().read8(0x000002), 3);
  EXPECT_EQ(b.m().read8(0x000003), 0);
  EXPECT_EQ(b.m().m_unmapped_reads.size(), 1u);
}

// The table is counted in whole 32-bit words, bytes / 4 rounded down. Three bytes are therefore no
// table at all, 0x3FFFC bytes are 65535 words, one short, and 0x40000 bytes are the full 65536,
// which must log nothing.
TEST(Model2Init, table_rom_size_warnings) {
  struct Case {
    size_t bytes;
    const char* warning;  // null: none
  } cases[] = {
      {0, "copro: no mathematical table ROM; every trigonometric result will be zero"},
      {3, "copro: no mathematical table ROM; every trigonometric result will be zero"},
      {0x3FFFC, "copro: the table ROM holds 65535 of the expected 65536 words; results above that will be zero"},
      {0x40000, nullptr},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Board b;
    b.set_program();
    if (c.bytes) b.roms.set_region("copro_tgp_tables", std::vector<u8>(c.bytes, 0));
    ASSERT_TRUE(b.init());
    const std::string text = log.text();
    if (c.warning) {
      EXPECT_NE(text.find(c.warning), std::string::npos) << c.bytes << "\n" << text;
    } else {
      EXPECT_EQ(text.find("copro:"), std::string::npos) << text;
    }
    EXPECT_EQ(b.m().m_copro.table_rom_words(), c.bytes / 4);
  }
}

TEST(Model2Init, a_new_machine_has_fresh_generations_and_the_logged_board_line) {
  LogCapture log;
  Board b;
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2& m = b.m();
  EXPECT_EQ(m.texture_generation(), 1u);
  EXPECT_EQ(m.pens_generation(), 1u);
  EXPECT_EQ(m.tile_ram_generation(), 1u);
  EXPECT_EQ(m.char_ram_generation(), 1u);
  EXPECT_TRUE(m.palette_dirty());
  EXPECT_EQ(m.sky_panorama(), nullptr);
  EXPECT_FALSE(m.has_overlay_polygons());
  EXPECT_FALSE(m.widescreen_shift_active());
  EXPECT_EQ(m.work_ram().size(), Model2::work_ram_size);
  EXPECT_EQ(m.display_list_ram()[0], Model2::display_list_fill);
  EXPECT_EQ(m.comm_board(), &m.m_comm);
  EXPECT_NE(log.text().find("model2: Model 2A-CRX board, Board unit test"), std::string::npos);
}

TEST(Model2Init, volume_percent_to_the_digital_boards_music_level) {
  Board b;
  b.set_program();
  ASSERT_TRUE(b.init());
  // A level is percent x 256 / 100 as a whole number: 33 gives 84.48, kept as 84. Values over 100
  // are not capped at 256, so 150 gives 384, and both digital boards get the same level.
  for (auto [percent, level] : {std::pair{0u, 0u}, {33u, 84u}, {50u, 128u}, {100u, 256u}, {150u, 384u}}) {
    b.m().set_volume(percent);
    EXPECT_EQ(b.m().m_sound.m_dsb1.music_level(), level) << percent;
    EXPECT_EQ(b.m().m_sound.m_dsb2.music_level(), level) << percent;
  }
}

TEST(Model2Init, brightness_change_raises_the_pens_generation_once) {
  Board b;
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2& m = b.m();
  // A new machine starts with the palette dirty, so the flag is cleared first; otherwise the
  // unchanged brightness set next could not be seen to leave it alone.
  m.clear_palette_dirty();
  m.set_brightness(i32(m.m_video.m_brightness));
  EXPECT_EQ(m.pens_generation(), 1u);
  EXPECT_FALSE(m.palette_dirty());
  m.set_brightness(60);
  EXPECT_EQ(m.pens_generation(), 2u);
  EXPECT_TRUE(m.palette_dirty());
  EXPECT_EQ(m.m_video.m_brightness, 60u);
}

class Model2Ports : public ::testing::Test {
 protected:
  // Tests call this themselves, since it is not SetUp: a board with guns, a gearbox, analog
  // controls or a drive board must be described in b.game before init() runs.
  void init() {
    b.set_program();
    ASSERT_TRUE(b.init());
  }
  InputBlock& input() { return b.m().m_input; }
  u8 port(int n) { return b.m().m_io.read(n); }
  Board b;
};

TEST_F(Model2Ports, gear_codes_follow_the_lowest_selected_position) {
  b.game.gearbox = true;
  init();
  input().bytes[1] = 0xFF;
  struct Step {
    u8 gear_byte;
    u8 code;
  } steps[] = {
      {0x00, 0}, {0x02, 2}, {0x00, 2}, {0x10, 5}, {0x04, 1},
      {0x03, 0}, {0x08, 6}, {0x18, 6}, {0x20, 6}, {0x01, 0},
  };
  // The order of the steps matters, because a byte with none of the bits 0 to 4 set keeps the code
  // before it: 0x00 after 0x02 stays 2, and 0x20 after 0x18 stays 6. Otherwise the lowest set bit
  // decides, so 0x03 gives 0 and 0x18 gives 6, as 0x08 does.
  for (const Step& s : steps) {
    input().bytes[InputBlock::gear] = s.gear_byte;
    // The code takes the place of bits 4 to 6 of the player byte, which is 0xFF here. Gear byte
    // 0x10 has code 5, so the port reads 0x8F | 0x50 = 0xDF.
    EXPECT_EQ(port(2), u8(0x8F | (s.code << 4))) << int(s.gear_byte);
  }
  // Without a gearbox the player byte passes untouched.
  Board plain;
  plain.set_program();
  ASSERT_TRUE(plain.init());
  plain.m().m_input.bytes[1] = 0xA5;
  plain.m().m_input.bytes[InputBlock::gear] = 0x10;
  EXPECT_EQ(plain.m().m_io.read(2), 0xA5);
}

TEST_F(Model2Ports, analog_multiplexer_reads_all_ones_for_a_channel_without_a_control) {
  b.game.analog[0].control = u8(rom::AnalogControl::steer);
  b.game.analog[0].rest = 0x80;
  b.game.analog[2].control = u8(rom::AnalogControl::accel);
  b.game.analog[2].rest = 0x00;
  init();
  EXPECT_EQ(input().bytes[InputBlock::analog + 0], 0x80);  // reset puts the rest values in
  input().bytes[InputBlock::analog + 0] = 0x12;
  // Channel 1 has no control assigned, so this 0x34 must not reach the port; its turn gives 0xFF.
  input().bytes[InputBlock::analog + 1] = 0x34;
  input().bytes[InputBlock::analog + 2] = 0x56;
  EXPECT_EQ(port(15), 0x12);
  EXPECT_EQ(port(15), 0xFF);
  EXPECT_EQ(port(15), 0x56);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(port(15), 0xFF);
  EXPECT_EQ(port(15), 0x12);  // the multiplexer wraps
}

TEST_F(Model2Ports, light_gun_bytes_and_the_off_screen_bits) {
  // Each range is minimum, maximum, rest. b.game.lightgun has Y before X for a player while the
  // gun words have X before Y, so gun word 0 gets its rest value 400 from entry 1.
  b.game.has_lightgun = true;
  b.game.lightgun[0] = {100, 300, 200};  // p1y
  b.game.lightgun[1] = {200, 600, 400};  // p1x
  b.game.lightgun[2] = {100, 300, 200};  // p2y
  b.game.lightgun[3] = {200, 600, 400};  // p2x
  init();
  Model2& m = b.m();
  // Reset puts every gun at rest.
  EXPECT_EQ(input().gun_word(0), 400);
  EXPECT_EQ(input().gun_word(1), 200);
  input().set_gun_word(0, 0x1234);  // p1 X
  input().set_gun_word(1, 0x5678);  // p1 Y
  input().set_gun_word(2, 0x9ABC);  // p2 X
  input().set_gun_word(3, 0xDEF0);  // p2 Y
  // Select 0 to 7 walks player 1's Y and X, then player 2's, low byte first: Y 0x5678 comes out as
  // 0x78, 0x56.
  const u8 bytes[8] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
  for (u8 select = 0; select < 8; ++select) {
    m.m_io.write(10, select);
    EXPECT_EQ(port(12), bytes[select]) << int(select);
  }
  m.m_io.write(10, 8);
  struct Case {
    u16 x1, y1, x2, y2;
    u8 expect;
  } cases[] = {
      {400, 200, 400, 200, 0xFC}, {201, 101, 599, 299, 0xFC}, {200, 200, 400, 200, 0xFD},
      {400, 300, 400, 200, 0xFD}, {400, 200, 600, 200, 0xFE},  {400, 200, 400, 100, 0xFE},
      {0, 0, 1023, 1023, 0xFF},
  };
  // Bit 0 is set while player 1 is off screen and bit 1 while player 2 is. The limits themselves
  // are outside: X 201 and 599 are on screen, 200 and 600 are not.
  for (const Case& c : cases) {
    input().set_gun_word(0, c.x1);
    input().set_gun_word(1, c.y1);
    input().set_gun_word(2, c.x2);
    input().set_gun_word(3, c.y2);
    EXPECT_EQ(port(12), c.expect) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
  // The widescreen margin widens the box in x: (248 x 400 + 248) / 496 = 200.
  m.set_extra_width(248);
  // The X range grows from 200-600 to 0-800, and since the limits are outside, 1 and 799 are the
  // outermost X values still on screen.
  input().set_gun_word(0, 1);
  input().set_gun_word(1, 200);
  input().set_gun_word(2, 799);
  input().set_gun_word(3, 200);
  EXPECT_EQ(port(12), 0xFC);
  input().set_gun_word(0, 0);  // the lower bound is floored at 0
  EXPECT_EQ(port(12), 0xFD);
}

TEST_F(Model2Ports, eeprom_lines_and_the_select_bit) {
  init();
  Model2& m = b.m();
  m.m_io.write(8, 0xFE);  // port 0 an output
  input().bytes[0] = 0x3C;
  EXPECT_EQ(port(1), 0x3C);
  m.m_io.write(0, 0x01);  // select
  // Chip select low: DO stays high.
  EXPECT_EQ(port(1), 0xFC);
  m.m_io.write(0, 0x41);  // chip select rises: DO high, command state
  EXPECT_EQ(m.m_eeprom.m_state, u32(Eeprom93c46::command));
  // DO is forced low by hand; the port then drops from 0xFC to 0xDC, which places DO at bit 5.
  m.m_eeprom.m_do = 0;
  EXPECT_EQ(port(1), 0xDC);
  m.m_io.write(0, 0xE1);  // DI and a clock edge
  EXPECT_EQ(m.m_eeprom.m_clk, 1);
  EXPECT_EQ(m.m_eeprom.m_di, 1);
}

TEST_F(Model2Ports, drive_board_commands_and_the_rally_answers) {
  b.game.drive_board = true;
  b.game.drive_protocol = rom::DriveProtocol::rally;
  b.game.analog[3].control = u8(rom::AnalogControl::steer);
  init();
  Model2& m = b.m();
  m.m_io.write(8, 0xEF);  // port 4 an output
  input().bytes[InputBlock::analog + 3] = 0x42;
  // Twenty commands go into sixteen places: the count stops at 16 and the last place holds the
  // newest command, 19.
  for (u8 cmd = 0; cmd < 20; ++cmd) m.m_io.write(4, cmd);
  EXPECT_EQ(m.m_drive_board.count, 16u);
  EXPECT_EQ(m.m_drive_board.bytes[15], 19);
  struct Case {
    u8 command, answer;
  } cases[] = {{1, 0x42}, {2, 0xFF}, {3, 0xFF}, {0x55, 0x55}, {0, 0}};
  // Command 1 answers with the steering byte, found in channel 3 because that is where b.game puts
  // the steer control. Commands 2 and 3 answer 0xFF, and the other two tried, 0x55 and 0, come
  // back as sent.
  for (const Case& c : cases) {
    m.m_io.write(4, c.command);
    EXPECT_EQ(port(3), c.answer) << int(c.command);
  }
  m.m_io.write(5, 0x81);
  EXPECT_EQ(m.m_lamps, 0x81);
  input().bytes[4] = 0x77;
  EXPECT_EQ(port(6), 0x77);
}

}  // namespace
}  // namespace vrn::hw
