// The Model 1 board: init and its per-game wiring, the two spaces' register
// decoder, the frame loop's list banking, NVRAM and EEPROM, and states.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_util.h"
#include "hw/model1/model1.h"
#include "tests/hw/model2/model2_fixture.h"
#include "tests/tools/v60_asm/v60_asm.h"

namespace vrn::hw {
namespace {

using test::LogCapture;

// A fresh folder for one test's files (the log capture keeps its own).
std::filesystem::path files_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const auto dir = std::filesystem::path(VRN_BINARY_DIR) / "test_scratch" / "model1" /
                   (std::string(info->name()) + "." + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A Model 1 board whose "maincpu" holds `body` at 0 and the reset branch to
// it at 0xFFFFF0; the region is `size` bytes of 0xFF otherwise.
struct Board1 {
  rom::GameSpec game;
  rom::RomSet roms;
  std::unique_ptr<Model1> machine = std::make_unique<Model1>();

  explicit Board1(const char* name = "tv1_unit") {
    game.name = name;
    game.title = "Board unit test";
    game.board = rom::BoardKind::model1;
  }
  void set_program(const std::string& body = "start: br start\n", size_t size = Model1::program_rom_size) {
    std::vector<u8> rom(size, 0xFF);
    const auto main = tools::v60asm::assemble(body, 0);
    EXPECT_TRUE(main.ok) << main.error;
    std::copy(main.bytes.begin(), main.bytes.end(), rom.begin());
    const auto reset = tools::v60asm::assemble("jmp /0\n", 0xFFFFF0);
    EXPECT_TRUE(reset.ok) << reset.error;
    if (size >= 0xFFFFF0 + reset.bytes.size())
      std::copy(reset.bytes.begin(), reset.bytes.end(), rom.begin() + 0xFFFFF0);
    roms.set_region("maincpu", std::move(rom));
  }
  bool init() {
    if (!roms.has_region("maincpu")) set_program();
    return machine->init(game, std::move(roms));
  }
  Model1& m() { return *machine; }
};

TEST(Model1Init, MaincpuMustCoverTheAddressSpace) {
  struct Case {
    size_t size;
    bool accepted;
  };
  for (const Case c : {Case{0x2000000, true}, Case{0x1FFFFFF, false}}) {
    LogCapture log;
    Board1 b;
    b.set_program("start: br start\n", c.size);
    EXPECT_EQ(b.init(), c.accepted) << c.size;
    EXPECT_EQ(log.text().find("model1: the 'maincpu' region is missing or short") != std::string::npos,
              !c.accepted);
  }
  LogCapture log;
  Board1 none;
  none.roms.set_region("other", std::vector<u8>(16));
  EXPECT_FALSE(none.machine->init(none.game, std::move(none.roms)));
}

TEST(Model1Init, TheCommBoardGoesWithTheFamily) {
  struct Case {
    const char* name;
    const char* parent;
    bool comm;
  };
  const Case cases[] = {{"wingwar360", "wingwar", true}, {"vr", "", true}, {"wingwar", "", true},
                        {"vf", "", false}, {"vr2", "vf", false}, {"vrx", "vr", true}};
  for (const Case& c : cases) {
    Board1 b(c.name);
    b.game.parent = c.parent;
    ASSERT_TRUE(b.init());
    EXPECT_EQ(b.m().m_has_comm, c.comm) << c.name;
    // Without the board its window is unmapped.
    const u64 before = b.m().m_unmapped;
    b.m().read16(0xB01000);
    EXPECT_EQ(b.m().m_unmapped - before, c.comm ? 0u : 1u) << c.name;
  }
}

TEST(Model1Init, TheR360AnswersThroughTheDriveBoardPort) {
  Board1 b("wingwar360");
  b.game.parent = "wingwar";
  b.game.devices = {"model1io2"};
  ASSERT_TRUE(b.init());
  Model1& m = b.m();
  ASSERT_TRUE(m.m_uses_io2);
  m.m_input.bytes[InputBlock::analog + 2] = 0x12;
  m.m_input.bytes[InputBlock::analog + 1] = 0x34;
  struct Case {
    u8 sent, answer;
  };
  const Case cases[] = {{0xAF, 0xED}, {0x00, 0xED}, {0xBB, 0xB9}, {0xBC, 0xBA},
                        {0xBD, 0xBB}, {0xB9, 0xBF}, {0xBE, 0xBF}};
  for (const Case& c : cases) {
    m.io_drive_command(c.sent);
    EXPECT_EQ(m.m_r360_response, c.answer) << int(c.sent);
  }
  EXPECT_EQ(m.io_analog(2), 0) << "the R360's channel reads 0";
  EXPECT_EQ(m.io_analog(1), 0x34);
  EXPECT_EQ(m.io_input(2), m.m_r360_response);
  EXPECT_EQ(m.m_drive_board.count, std::size(cases));

  // Without the advanced board the plain one carries it, with no R360.
  Board1 plain("wingwar360");
  plain.game.parent = "wingwar";
  ASSERT_TRUE(plain.init());
  plain.m().m_input.bytes[InputBlock::analog + 2] = 0x12;
  EXPECT_FALSE(plain.m().m_uses_io2);
  EXPECT_EQ(plain.m().io_analog(2), 0x12);
  EXPECT_EQ(plain.m().io_input(2), 0xFF);
}

// The I/O board's firmware sees the machine's inputs and shared RAM: the
// converter shifts analog channel 0 out, switches 0 and analog input 5 are
// read, shared-RAM byte 3 is written and the byte at 0x1234 read back.
TEST(Model1Init, TheIoBoardRunsOnTheMachinesInputsAndSharedRam) {
  const std::string path = std::string(MODEL1IO_PROGRAM_DIR) + "/adc_shift.bin";
  const auto firmware = read_file(path);
  ASSERT_TRUE(firmware) << path;
  Board1 b;
  b.roms.set_region("ioboard", *firmware);
  b.set_program();
  ASSERT_TRUE(b.init());
  Model1& m = b.m();
  m.m_input.bytes[InputBlock::digital] = 0x3C;
  m.m_input.bytes[InputBlock::analog + 0] = 0xA5;
  m.m_input.bytes[InputBlock::analog + 5] = 0x55;
  m.m_shared_ram[0x1234 & 0x7FF] = 0x77;
  m.run_frame();
  const std::vector<u8>& ram = m.m_io.ram();
  EXPECT_EQ(std::vector<u8>(ram.begin(), ram.begin() + 9),
            (std::vector<u8>{0xFF, 0xFE, 0xFF, 0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE}));
  EXPECT_EQ(ram[0x09], 0x3C);
  EXPECT_EQ(ram[0x0B], 0x55);
  EXPECT_EQ(m.m_shared_ram[3], 0x42);
  EXPECT_EQ(ram[0x0C], 0x77);
  // The V60 reads the shared byte one per word.
  EXPECT_EQ(m.read16(0xC00006), 0x42);
}

TEST(Model1Bus, FifoReadsWaitOnlyInTheIoSpace) {
  Board1 b;
  ASSERT_TRUE(b.init());
  Model1& m = b.m();
  m.m_tgp.m_core.m_halted = true;  // nothing will answer
  m.m_fifo_read_latch = 0x5555AAAA;
  EXPECT_EQ(m.read16(0xD80000), 0);
  EXPECT_EQ(m.m_fifo_read_latch, 0x5555AAAAu) << "the program space pops nothing";
  EXPECT_FALSE(m.m_v60.m_halted);
  EXPECT_EQ(m.m_io_space.read16(0xD80000), 0);
  EXPECT_TRUE(m.m_v60.m_halted) << "the I/O space waits";
  EXPECT_EQ(m.m_v60.m_io_stall, 1u) << "and runs the instruction again";
  m.m_v60.m_io_stall = 0;
  m.m_tgp.m_out_fifo.push(0xABCD1234);
  EXPECT_FALSE(m.m_v60.m_halted) << "a word wakes it";
  EXPECT_EQ(m.m_io_space.read16(0xD80000), 0x1234);
  EXPECT_EQ(m.m_io_space.read16(0xD80002), 0xABCD);
  EXPECT_EQ(m.m_fifo_read_latch, 0xABCD1234u);
  // Writes: low half, then the high half pushes.
  m.m_io_space.write16(0xD80000, 0x5678);
  EXPECT_TRUE(m.m_tgp.m_in_fifo.empty());
  m.m_io_space.write16(0xD80002, 0x1234);
  ASSERT_EQ(m.m_tgp.m_in_fifo.size(), 1u);
  EXPECT_EQ(m.m_tgp.m_in_fifo.pop(), 0x12345678u);
}

TEST(Model1Bus, RegistersAndTracking) {
  Board1 b;
  ASSERT_TRUE(b.init());
  Model1& m = b.m();
  // ROM bank: a write with 1 in the low nibble picks bank 0-7 from the high
  // one; any other write keeps the bank.
  struct BankWrite {
    u16 value;
    u32 bank;
  } bank_writes[] = {{0x31, 0x1300000}, {0x32, 0x1300000}, {0x71, 0x1700000}, {0x01, 0x1000000}};
  for (const BankWrite& w : bank_writes) {
    m.write16(0xE00004, w.value);
    EXPECT_EQ(m.m_rom_bank, w.bank) << std::hex << w.value;
  }
  // Timers: due 2048 cycles per count, the read latched once stopped.
  m.m_cycles = 1000;
  m.write16(0xE00008, 0x10);
  EXPECT_EQ(m.m_timers[0].due, 1000u + 0x8000);
  EXPECT_EQ(m.read16(0xE0000C), 0x10);
  m.m_cycles = 1000 + 0x4000;
  EXPECT_EQ(m.read16(0xE0000C), 0x8);
  m.write16(0xE00008, 0);
  m.m_cycles = 1000 + 0x7000;
  EXPECT_EQ(m.read16(0xE0000C), 0x8);
  // Interrupts: a masked source is dropped; 0x20 clears the acknowledged bit.
  m.write16(0xE00002, 0xFF);
  m.request_irq(Model1::irq_vblank);
  EXPECT_EQ(m.m_irq_request, 0);
  m.write16(0xE00002, 0x00);
  m.request_irq(Model1::irq_vblank);
  m.request_irq(Model1::irq_timer);
  EXPECT_EQ(Model1::irq_acknowledge(&m), 0);
  m.write16(0xE00000, 0x20);
  EXPECT_EQ(m.m_irq_request, Model1::irq_vblank);
  EXPECT_EQ(m.m_v60.m_irq, 1) << "the line stays while a request is pending";
  m.write16(0xE00000, 0x10);
  EXPECT_EQ(m.m_irq_request, 0);
  EXPECT_EQ(m.m_v60.m_irq, 0);
  // Shared RAM: one byte per word, on the low lane only.
  m.write8(0xC00001, 0x77);
  EXPECT_EQ(m.m_shared_ram[0], 0);
  m.write8(0xC00000, 0x66);
  EXPECT_EQ(m.m_shared_ram[0], 0x66);
  EXPECT_EQ(m.read16(0xC00000), 0x66);
  // List control reads its low word with bits 4 and 5 set.
  EXPECT_EQ(m.read16(0x680000), 0x30);
  // Character writes flag the characters of both bytes.
  m.m_video.m_dirty_chars = 0;
  std::fill(m.m_video.m_char_dirty.begin(), m.m_video.m_char_dirty.end(), u8(0));
  m.write8(0x78001F, 1);
  EXPECT_EQ(m.m_video.m_dirty_chars, 2);
  const u64 pens = m.m_pens_generation;
  m.write16(0x900010, 0x1234);
  EXPECT_EQ(m.m_pens_generation, pens + 1);
  EXPECT_TRUE(m.palette_dirty());
  // Unmapped: ROM writes count, the ignored window does not.
  const u64 unmapped = m.m_unmapped;
  m.write16(0x000100, 1);
  EXPECT_EQ(m.m_unmapped, unmapped + 1);
  m.write16(0x720000, 1);
  EXPECT_EQ(m.m_unmapped, unmapped + 1);
  // The I/O space sees no memory.
  m.m_io_space.read16(0x500000);
  EXPECT_EQ(m.m_unmapped, unmapped + 2);
}

TEST(Model1Frame, ListBanks) {
  Board1 b;
  ASSERT_TRUE(b.init());
  Model1& m = b.m();
  m.write16(0x680000, 0x0008);
  m.write16(0x680002, 0x001F);
  m.run_frame();
  EXPECT_EQ(m.m_list_control[0], 0x0048) << "bit 3 copied into the bank bit";
  // Bit 2: the bank toggles after frames with an odd count.
  m.write16(0x680000, 0x0004);
  std::vector<u16> banks;
  for (int f = 0; f < 4; ++f) {
    m.run_frame();
    banks.push_back(m.m_list_control[0] & 0x40);
  }
  EXPECT_EQ(banks, (std::vector<u16>{0x40, 0x40, 0x00, 0x00}));
  // Without the five low bits no list runs, but the time is still noted.
  m.m_frame.add_polygon();
  m.write16(0x680002, 0x001E);
  m.m_geometry_ns = ~0ull;
  m.run_frame();
  EXPECT_EQ(m.m_frame.polygons.size(), 1u);
  EXPECT_NE(m.m_geometry_ns, ~0ull);
}

TEST(Model1Frame, FrameAdvancesByItsCycles) {
  Board1 b;
  ASSERT_TRUE(b.init());
  b.m().run_frame();
  b.m().run_frame();
  EXPECT_EQ(b.m().m_frame_start, 2u * Model1::frame_cycles);
  EXPECT_GE(b.m().m_cycles, b.m().m_frame_start);
  EXPECT_EQ(b.m().frames_run(), 2u);
}

TEST(Model1Nvram, EepromChecksums) {
  struct Case {
    int byte;  // -1: all zero
    u16 crc;
  };
  for (const Case c : {Case{-1, 0x0000}, Case{27, 0xAD60}, Case{10, 0x6D7D}, Case{11, 0xC00B}}) {
    std::array<u8, 128> bytes{};
    if (c.byte >= 0) bytes[size_t(c.byte)] = 1;
    EXPECT_EQ(Model1::eeprom_checksum(bytes), c.crc) << c.byte;
  }
  const std::string digits = "123456789";
  EXPECT_EQ(Model1::crc16({reinterpret_cast<const u8*>(digits.data()), digits.size()}), 0x31C3);
}

TEST(Model1Nvram, VrDefaultsLoseTheirStartFlag) {
  for (u8 flag : {u8(1), u8(2)}) {
    Board1 b("vr");
    std::vector<u8> eeprom(128, 0);
    eeprom[27] = flag;
    eeprom[40] = 0x5A;
    const u16 crc = Model1::eeprom_checksum(std::span<const u8, 128>(eeprom.data(), 128));
    eeprom[8] = u8(crc >> 8);
    eeprom[9] = u8(crc);
    b.roms.set_region("eeprom", eeprom);
    b.set_program();
    ASSERT_TRUE(b.init());
    const auto dir = files_dir();
    b.m().set_nvram_dir(dir.string());
    b.m().load_nvram();
    const std::array<u8, 128> got = b.m().io_board().eeprom().bytes();
    if (flag == 1) {
      EXPECT_EQ(got[27], 0);
      EXPECT_EQ(u16(got[8] << 8 | got[9]), Model1::eeprom_checksum(got));
    } else {
      EXPECT_EQ(got[27], 2) << "only a set flag is cleared";
      EXPECT_EQ(u16(got[8] << 8 | got[9]), crc);
    }
  }
}

TEST(Model1Nvram, FilesAndTheirFailures) {
  LogCapture log;
  const auto dir = files_dir();
  {
    Board1 b("tv1_nv");
    ASSERT_TRUE(b.init());
    b.m().set_nvram_dir((dir / "nv").string());
    b.m().m_backup_ram[5] = 0x42;
    b.m().save_nvram();
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "nv" / "tv1_nv.nv"), Model1::backup_ram_size);
  {
    Board1 b("tv1_nv");
    ASSERT_TRUE(b.init());
    b.m().set_nvram_dir((dir / "nv").string());
    b.m().load_nvram();
    EXPECT_EQ(b.m().m_backup_ram[5], 0x42);
  }
  // A short file: blank backup RAM and a warning.
  std::ofstream(dir / "nv" / "tv1_nv.nv", std::ios::binary) << std::string(65535, 'x');
  {
    Board1 b("tv1_nv");
    ASSERT_TRUE(b.init());
    b.m().set_nvram_dir((dir / "nv").string());
    b.m().load_nvram();
    EXPECT_EQ(b.m().m_backup_ram[5], 0xFF);
    EXPECT_NE(log.text().find("is the wrong size; starting blank"), std::string::npos);
  }
  // A folder that cannot be made, and an image that cannot be replaced:
  // warned, and what was there stays.
  std::ofstream(dir / "file") << "x";
  std::filesystem::create_directories(dir / "blocked" / "tv1_nv.nv");
  {
    Board1 b("tv1_nv");
    ASSERT_TRUE(b.init());
    b.m().set_nvram_dir((dir / "file" / "nv").string());
    b.m().save_nvram();
    EXPECT_NE(log.text().find("could not create"), std::string::npos);
    b.m().set_nvram_dir((dir / "blocked").string());
    b.m().save_nvram();
    EXPECT_NE(log.text().find("could not write nvram to"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "blocked" / "tv1_nv.nv"));
  }
  // Without a folder nothing is applied, not even the region default.
  Board1 b("tv1_nv");
  b.roms.set_region("nvram", std::vector<u8>(Model1::backup_ram_size, 0x11));
  b.set_program();
  ASSERT_TRUE(b.init());
  b.m().load_nvram();
  EXPECT_EQ(b.m().m_backup_ram[0], 0xFF);
}

TEST(Model1State, RoundTripAndFramesEmptyAfterALoad) {
  std::unique_ptr<Machine> machine = test::load_set("tv1_flat");
  ASSERT_NE(machine, nullptr) << "build the test sets into " << VRN_TESTSETS_DIR;
  auto& m = dynamic_cast<Model1&>(*machine);
  test::run(m, 3);
  ASSERT_EQ(m.render_frame().polygons.size(), 2u);
  const std::vector<u8> image = test::save(m);
  test::run(m, 2);
  const u64 tiles = m.tile_ram_generation();
  ASSERT_TRUE(m.load_state_data(image));
  EXPECT_TRUE(m.m_frame.polygons.empty());
  EXPECT_TRUE(m.m_overlay_frame.polygons.empty());
  EXPECT_FALSE(m.has_overlay_polygons());
  EXPECT_EQ(m.tile_ram_generation(), tiles + 1);
  EXPECT_EQ(m.frames_run(), 3u);
  EXPECT_EQ(test::first_difference(test::save(m), image), -1) << "the image comes back whole";
  test::run(m, 1);
  EXPECT_EQ(m.render_frame().polygons.size(), 2u);
  // A truncated image is refused and changes nothing.
  const std::vector<u8> now = test::save(m);
  EXPECT_FALSE(m.load_state_data(std::span<const u8>(image).first(image.size() / 2)));
  EXPECT_EQ(test::first_difference(test::save(m), now), -1);
}

// The V60 fills the TGP's input FIFO, which nothing reads, and waits on it
// from then on. A state saved while it waits and loaded into a fresh board
// goes on exactly as the board that never stopped: 60 frames, or 30, a save,
// a load and 30 more, give the same image.
TEST(Model1State, AStateSavedWhileTheV60WaitsOnTheFifoGoesOnAlike) {
  const std::string program =
      "start: movw ##0x12345678, r1\n"
      "loop:  outw r1, /0xD80000\n"
      "       addw #1, r1\n"
      "       br loop\n";
  auto board = [&] {
    auto b = std::make_unique<Board1>();
    b->set_program(program);
    EXPECT_TRUE(b->init());
    b->m().reset();
    return b;
  };
  auto straight = board();
  test::run(straight->m(), 60);
  auto first = board();
  test::run(first->m(), 30);
  ASSERT_TRUE(first->m().m_v60.m_halted) << "the V60 waits on the full FIFO";
  ASSERT_EQ(first->m().m_tgp.m_in_fifo.m_overflow.size(), 1u);
  const std::vector<u8> image = test::save(first->m());
  auto second = board();
  ASSERT_TRUE(second->m().load_state_data(image));
  test::run(second->m(), 30);
  EXPECT_EQ(test::first_difference(test::save(second->m()), test::save(straight->m())), -1);
}

TEST(Model1State, RefusedInTheMiddleOfAFrame) {
  Board1 b;
  ASSERT_TRUE(b.init());
  std::vector<u8> image;
  ASSERT_TRUE(b.m().save_state_data(image));
  b.m().m_in_frame = true;
  std::vector<u8> again;
  EXPECT_FALSE(b.m().save_state_data(again));
  EXPECT_FALSE(b.m().load_state_data(image));
}

TEST(Model1Slots, VolumeAndViews) {
  Board1 b;
  ASSERT_TRUE(b.init());
  Model1& m = b.m();
  for (auto [percent, level] : {std::pair{100u, 256u}, {50u, 128u}, {33u, 84u}, {0u, 0u}}) {
    m.set_volume(percent);
    EXPECT_EQ(m.m_sound.digital_board().music_level(), level);
  }
  EXPECT_TRUE(m.luma_ram().empty());
  EXPECT_TRUE(m.texture_ram(0).empty());
  EXPECT_EQ(m.work_ram().size(), Model1::work_ram_size);
  EXPECT_EQ(m.texture_generation(), 1u);
  EXPECT_EQ(m.intena(), 0u) << "every source masked after reset";
  EXPECT_NE(m.cpu_state().registers.find("PC=fffffff0"), std::string::npos) << m.cpu_state().registers;
}

}  // namespace
}  // namespace vrn::hw
