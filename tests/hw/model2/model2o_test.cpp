// The base Model 2 board: its own rows of the main-CPU bus, the I/O board's
// wiring and shared RAM, the per-game sound level, the NVRAM files with the
// I/O board's EEPROM, and save states that replay the board exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "model2_fixture.h"

namespace vrn::hw {
namespace {

namespace fs = std::filesystem;
using test::BoardO;
using test::LogCapture;
using test::first_difference;
using test::load_set;
using test::run;
using test::save;

// Fills a test image with predictable bytes. Without the i >> 8 term every 256-byte page would be
// the same; with it the bytes repeat only after 64 KiB. With seed 5, byte 0 is 5, byte 1 is 12 and
// byte 0x100 is 6.
std::vector<u8> pattern(size_t size, u8 seed) {
  std::vector<u8> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = u8(seed + i * 7 + (i >> 8));
  return v;
}

// Builds the value a 32-bit bus read should return, lowest byte first. The bytes 5, 12, 19 and 26
// at 0x20000 of the pattern give 0x1A130C05. The caller must leave three more bytes after at.
u32 le32(const std::vector<u8>& v, size_t at) {
  return u32(v[at]) | u32(v[at + 1]) << 8 | u32(v[at + 2]) << 16 | u32(v[at + 3]) << 24;
}

using Op = test::BusOp;
using Access = test::BusAccess;

struct BusCase {
  const char* name;
  // Size of the maincpu region for this row. It may not exceed 0x40000, because the test cuts the
  // region out of program_256k.
  size_t program_size;
  std::vector<Access> accesses;
  std::map<u32, u64> unmapped_reads;
  std::map<u32, u64> unmapped_writes;
  std::function<void(Model2Original&)> verify = nullptr;
};

void PrintTo(const BusCase& c, std::ostream* os) { *os << c.name; }

// Must stay above bus_cases: the table reads it while being initialised, and objects in one file
// are initialised in the order they are defined.
const std::vector<u8> program_256k = pattern(0x40000, 5);

// The mirror rows expect 0x220000 to show region offset 0x20000, so a 64 KiB region has nothing
// there and both reads count as unmapped. Shared RAM puts one byte in each two bus addresses. In
// the texel row writes advance one 32-bit word per 8 bytes but reads one per 4, so the write at
// offset 8 is read back at offset 4.
const BusCase bus_cases[] = {
    {"low_ram_is_128_kib",
     0x40000,
     {{Op::w32, 0x21FFFC, 0x12345678}, {Op::r32, 0x21FFFC, 0x12345678}},
     {}, {}},
    {"mirror_shows_maincpu_from_0x20000_and_drops_writes",
     0x40000,
     {{Op::r32, 0x220000, le32(program_256k, 0x20000)},
      {Op::r8, 0x23FFFF, program_256k[0x3FFFF]},
      {Op::w32, 0x220000, 0xDEADBEEF},
      {Op::r32, 0x220000, le32(program_256k, 0x20000)}},
     {}, {}},
    {"mirror_past_a_64_kib_maincpu_is_unmapped",
     0x10000,
     {{Op::r32, 0x220000, 0}, {Op::r16, 0x230000, 0}},
     {{0x00200000, 2}}, {}},
    {"shared_ram_odd_lane_reads_all_ones_and_ignores_writes",
     0x40000,
     {{Op::w16, 0x1C00000, 0xAB}, {Op::w16, 0x1C00001, 0xCD}, {Op::r16, 0x1C00001, 0xFFFF},
      {Op::r8, 0x1C00001, 0xFF}, {Op::r32, 0x1C00001, 0xAB}, {Op::r8, 0x1C00000, 0xAB}},
     {}, {},
     [](Model2Original& m) { EXPECT_EQ(m.m_io_ram[0], 0xAB); }},
    {"a_32_bit_write_at_the_last_lane_wraps_to_byte_0",
     0x40000,
     {{Op::w32, 0x1C00FFE, 0x00BB00AA}, {Op::r32, 0x1C00FFE, 0x00BB00AA}},
     {}, {},
     [](Model2Original& m) {
       // The low half goes to byte 0xFFE >> 1 = 0x7FF, and the upper half wraps to byte 0. An
       // access that starts at 0x1C01000 does not wrap; the next row expects it to be unmapped.
       EXPECT_EQ(m.m_io_ram[0x7FF], 0xAA);
       EXPECT_EQ(m.m_io_ram[0], 0xBB);
     }},
    {"past_the_shared_ram_is_unmapped",
     0x40000,
     {{Op::r16, 0x1C01000, 0}, {Op::w16, 0x1C01000, 1}},
     {{0x01C00000, 1}}, {{0x01C00000, 1}}},
    {"texel_write_with_bit_2_replaces_the_upper_texel",
     0x40000,
     {{Op::w16, 0x12000000, 0x1111}, {Op::w16, 0x12000004, 0x2222}, {Op::r32, 0x12000000, 0x22221111},
      {Op::w16, 0x12400008, 0x3333}, {Op::r32, 0x12400004, 0x3333}},
     {}, {}},
};

class Model2OriginalBus : public ::testing::TestWithParam<BusCase> {};

TEST_P(Model2OriginalBus, accesses) {
  const BusCase& c = GetParam();
  BoardO b;
  b.set_program();
  std::vector<u8> program = std::vector<u8>(program_256k.begin(), program_256k.begin() + c.program_size);
  // The boot program at the front, the pattern behind it.
  const std::vector<u8> boot = test::assemble_program("main:\n    ret\n");
  // Only the front of the image changes, so the rows that compare against the pattern from 0x20000
  // upward still hold.
  std::copy(boot.begin(), boot.end(), program.begin());
  b.roms.set_region("maincpu", program);
  ASSERT_TRUE(b.init());
  test::run_bus_case(b.m(), c);
}

INSTANTIATE_TEST_SUITE_P(Table, Model2OriginalBus, ::testing::ValuesIn(bus_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Model2OriginalInit, no_program_region_refuses_the_game) {
  LogCapture log;
  // set_program is left out on purpose, as it supplies the maincpu region. This is the one missing
  // region that makes init fail; the ones in the next test are only logged.
  BoardO b;
  EXPECT_FALSE(b.init());
  EXPECT_NE(log.text().find("model2o: the 'maincpu' region is missing"), std::string::npos);
}

TEST(Model2OriginalInit, missing_regions_are_reported_and_the_board_line_names_the_board) {
  LogCapture log;
  BoardO b;
  b.set_program();
  ASSERT_TRUE(b.init());
  const std::string text = log.text();
  for (const char* line : {"model2o: no 'ioboard' region; the I/O board has no firmware",
                           "copro: no mathematical table ROM",
                           "model2o: this set declares no M1 audio ROMs; there will be no sound",
                           "model2o: Model 2 board, Board unit test"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_FALSE(b.m().advanced_io());
  EXPECT_EQ(b.m().io_board_info().name, std::string("Model 1 I/O"));
  EXPECT_FALSE(b.m().io_board_info().firmware);
}

TEST(Model2OriginalInit, sound_level_by_set_name) {
  const std::pair<const char*, u32> cases[] = {
      {"daytona93", 117}, {"daytonagtx", 117}, {"desert", 111}, {"vcopa", 181}, {"tv2o_unit", 256}};
  for (const auto& [name, level] : cases) {
    // The boards differ in nothing but the set name, so the level has to come from it. The audio
    // board and its digital board must agree on the value.
    BoardO b(name);
    b.set_program();
    ASSERT_TRUE(b.init());
    EXPECT_EQ(b.m().m_audio.volume(), level) << name;
    EXPECT_EQ(b.m().m_audio.digital_board().game_level(), level) << name;
  }
}

TEST(Model2OriginalInit, advanced_board_without_a_gun_calibration_warns_once_per_init) {
  LogCapture log;
  BoardO b("gunless");
  // This device entry is what selects the advanced I/O board; without it the plain one is fitted.
  b.game.devices = {"model1io2"};
  b.set_program();
  ASSERT_TRUE(b.init());
  EXPECT_TRUE(b.m().advanced_io());
  EXPECT_EQ(b.m().io_board_info().name, std::string("Model 1 I/O (advanced)"));
  const std::string warning =
      "model2o: gunless fits the advanced I/O board but declares no lightgun calibration";
  const std::string text = log.text();
  EXPECT_NE(text.find(warning), std::string::npos) << text;
  // Equal first and last positions mean that the text occurs exactly once.
  EXPECT_EQ(text.find(warning), text.rfind(warning)) << "once";
}

// The plain board's controller ports as its Z80 reads them.
class Model2OriginalPorts : public ::testing::Test {
 protected:
  void init(bool gearbox, bool drive) {
    b.game.gearbox = gearbox;
    b.game.drive_board = drive;
    b.set_program();
    ASSERT_TRUE(b.init());
    // A set bit makes a port an input: 0x1E sets bits 1 to 4. Writing 0x0E instead clears bit 4
    // and turns port 4 into an output.
    io().write8(0x8008, 0x1E);  // ports 1-4 inputs
  }
  Model1io& io() { return b.m().m_io1; }
  u8 port(int n) { return io().read8(u16(0x8000 + n)); }
  BoardO b;
};

// The board replaces bits 4 to 6 of the input byte with a gear code, so 0xFF with code 0 reads
// 0x8F. Bit n of the gear byte selects gear n, but the code is not the gear number: gear 2 gives
// code 1 and reads 0x9F, gear 3 gives code 6 and reads 0xEF.
TEST_F(Model2OriginalPorts, gear_code_in_bits_4_to_6_keeps_the_last_gear) {
  init(true, false);
  InputBlock& in = *b.m().input_block();
  in.bytes[1] = 0xFF;
  EXPECT_EQ(port(2), 0x8F) << "neutral until a gear is selected";
  in.bytes[InputBlock::gear] = 0x04;  // gear 2
  EXPECT_EQ(port(2), 0x8F | (1 << 4));
  in.bytes[InputBlock::gear] = 0;
  EXPECT_EQ(port(2), 0x8F | (1 << 4)) << "kept while nothing is selected";
  in.bytes[InputBlock::gear] = 0x18;  // gears 3 and 4: the lowest wins
  EXPECT_EQ(port(2), 0x8F | (6 << 4));
}

TEST_F(Model2OriginalPorts, drive_board_answers_on_port_3) {
  init(false, true);
  io().write8(0x8008, 0x0E);  // port 4 an output
  // Command 0x82 is answered with 0xFF, while 0x15 below is echoed. Port 4 must already be an
  // output, or the byte would not reach the drive board.
  io().write8(0x8004, 0x82);
  EXPECT_EQ(b.m().m_drive_command, 0x82);
  EXPECT_EQ(port(3), 0xFF);
  io().write8(0x8004, 0x15);
  EXPECT_EQ(port(3), 0x15);
  // The first byte is the latch the port drives when it turns output.
  ASSERT_EQ(b.m().m_drive_board.count, 3u);
  EXPECT_EQ(b.m().m_drive_board.bytes[1], 0x82);
  EXPECT_EQ(b.m().m_drive_board.bytes[2], 0x15);
  io().write8(0x8008, 0x1E);
  EXPECT_EQ(port(4), 0x15) << "the reply is the last byte";
}

TEST_F(Model2OriginalPorts, without_a_drive_board_ports_3_and_4_read_all_ones) {
  init(false, false);
  // A value other than 0xFF, so that port 3 would show it if the input byte came through without a
  // drive board.
  b.m().input_block()->bytes[2] = 0x12;
  io().write8(0x8008, 0x0E);
  io().write8(0x8004, 0x80);
  io().write8(0x8008, 0x1E);
  EXPECT_EQ(port(3), 0xFF);
  EXPECT_EQ(port(4), 0xFF);
  EXPECT_EQ(b.m().m_drive_board.count, 0u);
}

TEST_F(Model2OriginalPorts, shared_ram_and_analog_channels_reach_the_z80) {
  init(false, false);
  b.m().input_block()->bytes[InputBlock::analog + 1] = 0x66;
  b.m().write16(0x1C00010, 0x77);  // shared byte 8
  // Port 12 reads the shared byte at the data latch.
  io().write8(0x800A, 8);
  io().write8(0x8009, 0x00);
  // The address goes in as two halves, each placed in the data latch at 0x800A before the write to
  // 0x8009 that uses it. The low half is 8, matching bus address 0x1C00010, and the high half is
  // 0.
  io().write8(0x800A, 0);
  io().write8(0x8009, 0x01);
  EXPECT_EQ(io().read8(0x800C), 0x77);
  io().write8(0x800A, 0x5C);
  io().write8(0x8009, 0x72);
  // The Z80's 0x5C went to shared byte 2, which the main CPU sees at twice that offset.
  EXPECT_EQ(b.m().read16(0x1C00004), 0x5C);
  // The address chooses the channel, here 1, and the value written does not matter to the test.
  // Each read of 0xC000 then delivers one bit in bit 0, highest first, so eight reads rebuild
  // 0x66.
  io().write8(0xC001, 0);
  u8 v = 0;
  for (int i = 0; i < 8; ++i) v = u8((v << 1) | (io().read8(0xC000) & 1));
  EXPECT_EQ(v, 0x66);
  io().write8(0xC003, 0);
  EXPECT_EQ(io().read8(0xC000), 0xFF) << "channel 3 has no input";
}

TEST(Model2OriginalFrame, the_plain_boards_z80_runs_four_cycles_in_25) {
  BoardO b;
  b.set_program();
  b.roms.set_region("ioboard", {0x18, 0xFE});  // jr $
  ASSERT_TRUE(b.init());
  b.m().run_frame();
  // 434,600 master cycles, give or take the last slice's overshoot.
  const u64 z80 = b.m().io_board_info().cycles;
  // 434,600 * 4 / 25 is 69,536 Z80 cycles. The remainder that is carried to the next slice is in
  // 25ths, so it must stay below 25.
  EXPECT_NEAR(double(z80), 434600.0 * 4 / 25, 64.0);
  EXPECT_LT(b.m().m_io1.run_remainder(), 25u);
}

TEST(Model2OriginalSound, the_serial_link_reaches_the_sound_board_both_ways) {
  BoardO b;
  b.set_program();
  ASSERT_TRUE(b.init());
  Model2Original& m = b.m();
  // The order matters: after a reset the 8251 takes the first control byte as its mode and the
  // next one as a command. Nothing is sent until the command enables the transmitter.
  m.write8(0x1C80002, 0x4E);  // mode
  m.write8(0x1C80002, 0x05);  // transmit and receive enabled
  m.write8(0x1C80000, 0x55);
  // Two byte times are enough for the single byte to leave the transmitter and arrive at the sound
  // board.
  m.m_uart.tick(Model2Board::serial_byte_time * 2);
  EXPECT_EQ(m.m_audio.counters().serial_in, 1u);
  EXPECT_EQ(m.m_uart.m_bytes_sent, 1u);
  // The sound board's serial output lands in the main board's receiver
  // and raises the serial request once its enable bit is set.
  m.m_intena = Model2Board::irq_serial;
  m.m_audio.uart().m_transmit(0x66);
  EXPECT_EQ(m.m_uart.m_rx_byte, 0x66);
  EXPECT_EQ(m.read8(0x1C80000), 0x66);
  EXPECT_TRUE(m.intreq() & Model2Board::irq_serial);
}

// --- NVRAM and states -------------------------------------------------------

void write_file(const fs::path& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, so the size checks of the callers also catch
// a file that was never written.
std::vector<u8> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

TEST(Model2OriginalNvram, backup_ram_file_sizes) {
  const fs::path dir = test::scratch_dir();
  // One byte short and exactly right. A short file must not be loaded in part, so both the first
  // and the last byte of the RAM are checked, and a refused file leaves them at 0xFF.
  for (const auto& [size, loads] : {std::pair<size_t, bool>{16383, false}, {16384, true}}) {
    LogCapture log;
    BoardO b;
    b.set_program();
    ASSERT_TRUE(b.init());
    write_file(dir / "tv2o_unit.nv", std::vector<u8>(size, 0x42));
    b.m().set_nvram_dir(dir.string());
    b.m().load_nvram();
    EXPECT_EQ(b.m().m_backup_ram[0], loads ? 0x42 : 0xFF) << size;
    EXPECT_EQ(b.m().m_backup_ram[0x3FFF], loads ? 0x42 : 0xFF) << size;
    EXPECT_NE(log.text().find(loads ? "loaded nvram from" : "is the wrong size; starting blank"),
              std::string::npos);
  }
}

TEST(Model2OriginalNvram, without_a_folder_nothing_is_read_or_written) {
  BoardO b;
  b.set_program();
  // Gives the board a default it could load, so that 0xFF afterwards proves load_nvram stopped for
  // want of a folder.
  b.roms.set_region("backup1", std::vector<u8>(16384, 0x11));
  ASSERT_TRUE(b.init());
  b.m().load_nvram();
  b.m().save_nvram();
  EXPECT_EQ(b.m().m_backup_ram[0], 0xFF) << "no folder: not even the region's default";
}

TEST(Model2OriginalNvram, the_eeprom_is_the_io_boards_in_use) {
  for (bool advanced : {false, true}) {
    const fs::path dir = test::scratch_dir() / (advanced ? "advanced" : "plain");
    BoardO b;
    if (advanced) b.game.devices = {"model1io2"};
    b.set_program();
    std::vector<u8> image(128);
    // Byte i holds i, which makes the byte order visible: word 1 is bytes 2 and 3, read as 0x0302.
    // In the same way word 5 is saved as bytes 10 and 11, 0xEF before 0xBE.
    for (size_t i = 0; i < image.size(); ++i) image[i] = u8(i);
    b.roms.set_region("eeprom", image);
    ASSERT_TRUE(b.init());
    b.m().set_nvram_dir(dir.string());
    b.m().load_nvram();  // the region's default, no file yet
    Eeprom93c46& eeprom = advanced ? b.m().m_io2.eeprom() : b.m().m_io1.eeprom();
    EXPECT_EQ(eeprom.word(1), 0x0302) << advanced;
    eeprom.set_word(5, 0xBEEF);
    b.m().save_nvram();
    const std::vector<u8> saved = read_file(dir / "tv2o_unit.eeprom");
    ASSERT_EQ(saved.size(), 128u);
    EXPECT_EQ(saved[10], 0xEF);
    EXPECT_EQ(saved[11], 0xBE);
    EXPECT_EQ(read_file(dir / "tv2o_unit.nv").size(), 16384u);
  }
}

using Determinism = test::Replay;

class Model2OriginalStates : public ::testing::TestWithParam<Determinism> {};

TEST_P(Model2OriginalStates, a_loaded_state_replays_byte_for_byte) {
  const Determinism& d = GetParam();
  test::expect_state_replays(d.set, d.first, d.then);
}

INSTANTIATE_TEST_SUITE_P(Sets, Model2OriginalStates,
                         ::testing::Values(Determinism{"tv2o_io", 3, 2}, Determinism{"tv2o_io2", 4, 3},
                                           Determinism{"tv2o_tgp", 5, 3},
                                           Determinism{"tv2o_timing", 2, 2}),
                         test::replay_name);

TEST(Model2OriginalStateLoad, truncated_or_damaged_images_roll_back) {
  std::unique_ptr<Machine> m = load_set("tv2o_io2");
  ASSERT_NE(m, nullptr);
  run(*m, 3);
  const std::vector<u8> good = save(*m);
  // Moves one frame past the good image, so that a failed load which had already overwritten
  // something would differ from current.
  run(*m, 1);
  const std::vector<u8> current = save(*m);
  std::vector<std::vector<u8>> bad;
  for (size_t keep : {size_t(100), good.size() / 2, good.size() - 1})
    bad.emplace_back(good.begin(), good.begin() + std::ptrdiff_t(keep));
  // The frame start far beyond the master cycle counter.
  ASSERT_GT(good.size(), 65u);
  std::vector<u8> damaged = good;
  // The field sits 65 bytes before the end of the image, so a change to what is saved after it
  // moves this offset. Eight bytes of 0xFF make it the largest 64-bit value.
  const size_t frame_start = damaged.size() - 65;
  for (size_t i = 0; i < 8; ++i) damaged.at(frame_start + i) = 0xFF;
  bad.push_back(damaged);
  for (const std::vector<u8>& image : bad) {
    EXPECT_FALSE(m->load_state_data(image)) << image.size();
    // A result of -1 means the two images are equal: the refused load left the machine as it was.
    EXPECT_EQ(first_difference(save(*m), current), -1) << image.size();
  }
  // The undamaged image still loads, so the refusals above came from the damage and not from the
  // machine's condition.
  ASSERT_TRUE(m->load_state_data(good));
  EXPECT_EQ(first_difference(save(*m), good), -1);
}

TEST(Model2OriginalStateLoad, the_state_holds_the_io_board_in_use) {
  std::unique_ptr<Machine> plain = load_set("tv2o_io");
  std::unique_ptr<Machine> advanced = load_set("tv2o_io2");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(advanced, nullptr);
  // The advanced board's CTC, PIO and gun words make its image longer.
  EXPECT_GT(save(*advanced).size(), save(*plain).size());
  auto& board = dynamic_cast<Model2Original&>(*advanced);
  run(*advanced, 2);
  const std::vector<u8> image = save(*advanced);
  // Taken before the extra frame, which moves the counter on. Only a load that restores the
  // advanced board's Z80 brings this number back.
  const u64 z80 = board.m_io2.cpu().total_cycles();
  run(*advanced, 1);
  ASSERT_TRUE(advanced->load_state_data(image));
  EXPECT_EQ(board.m_io2.cpu().total_cycles(), z80);
}

}  // namespace
}  // namespace vrn::hw
