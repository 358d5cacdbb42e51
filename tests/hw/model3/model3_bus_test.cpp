// The PowerPC's view of the board: memory map, ROM loading and CROM banks,
// the slow path's widths and unmapped accesses, the I/O board, system,
// sound, clock and tile-generator registers, and the interrupt latch.
#include <cstring>

#include "tests/hw/model3/model3_fixture.h"

namespace vrn::hw::model3::test {
namespace {

// Each test builds its own Board, places ROM regions or options on it before init(), then drives
// the memory map through the machine's read and write calls of 8 to 64 bits. Results are checked
// from both ends: what a bus read returns, and what landed in the RAM, register or latch behind
// the address. Most tests run no frame, so state moves only with the accesses they make, and the
// order of those accesses matters. The last two tests take the interrupt latch and the event queue
// alone, without a board.
std::vector<u8> pattern(size_t n, u32 seed) {
  std::vector<u8> v(n);
  // 131 x 2^20 is a multiple of 256, so without the last term every megabyte would hold the same
  // bytes and a wrong bank would go unnoticed. With it, 8 MB in adds 56 and 56 MB in adds 392,
  // which is 136 in a byte.
  for (size_t i = 0; i < n; ++i) v[i] = u8((i * 131 + seed + (i >> 20) * 7) & 0xFF);
  return v;
}

TEST(Model3Bus, UnalignedReadsSplitIntoBigEndianHalves) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  for (u32 i = 0; i < 8; ++i) m.write8(i, u8(0x10 + i));
  EXPECT_EQ(m.read32(0x00000002), 0x12131415u);
  EXPECT_EQ(m.read16(0x00000001), 0x1112u);
  EXPECT_EQ(m.read64(0x00000000), 0x1011121314151617ull);
  // An odd address: the four bytes go to 0x101 to 0x104, across a word boundary, with the highest
  // byte first.
  m.write32(0x00000101, 0xAABBCCDD);
  EXPECT_EQ(m.read8(0x101), 0xAA);
  EXPECT_EQ(m.read8(0x104), 0xDD);
}

// (address, width in bytes, read or write value) -> result and whether it
// counted as unmapped.
TEST(Model3Bus, SlowPathCasesAndUnmappedAccesses) {
  struct Case {
    const char* what;
    bool write;
    u32 address;
    u32 width;
    u32 value;
    // Narrow reads are widened with zeros before the comparison, so all ones is 0xFF, 0xFFFF or
    // 0xFFFFFFFF by width. Write rows leave this at 0 and check the unmapped count alone.
    u32 expected;  // reads
    bool unmapped;
  };
  // The rows agree with each other on the clock: the 32-bit read 0x01030000 is the register's
  // 0x01, then the 3 of byte 1 and the 0 of byte 2. An ignored access, such as the 32-bit sound
  // write, is mapped and must not count as unmapped.
  const Case cases[] = {
      {"nothing at 0x50000000 reads all ones", false, 0x50000000, 1, 0, 0xFF, true},
      {"16-bit nothing", false, 0x50000000, 2, 0, 0xFFFF, true},
      {"32-bit nothing", false, 0x50000000, 4, 0, 0xFFFFFFFF, true},
      {"Real3D status is 32-bit only", false, 0x84000000, 2, 0, 0xFFFF, true},
      {"Real3D status before any flip", false, 0x84000000, 4, 0, 0xFFFFFFFD, false},
      {"an 8-bit Real3D write is unmapped", true, 0x88000000, 1, 1, 0, true},
      {"I/O offset 0x18 on another game", false, 0xF0040018, 1, 0, 0x7F, false},
      {"I/O unknown offset", false, 0xF0040020, 1, 0, 0xFF, false},
      {"I/O 16-bit is unmapped", false, 0xF0040000, 2, 0, 0xFFFF, true},
      {"the mirror block at 0xFE", false, 0xFE040018, 1, 0, 0x7F, false},
      {"clock seconds units", false, 0xF0140000, 1, 0, 0, false},
      {"clock byte 1 reads 3", false, 0xF0140001, 1, 0, 3, false},
      {"clock byte 2 reads 0", false, 0xF0140002, 1, 0, 0, false},
      {"clock 32-bit: register in the top byte", false, 0xF0140018, 4, 0, 0x01030000, false},
      {"clock 16-bit is unmapped", false, 0xF0140000, 2, 0, 0xFFFF, true},
      {"sound status without a board: offset 4", false, 0xF0080004, 1, 0, 0x83, false},
      {"sound status without a board: offset 0", false, 0xF0080000, 1, 0, 0, false},
      {"sound status other offsets read 0", false, 0xF0080001, 1, 0, 0, false},
      {"sound 32-bit writes are ignored", true, 0xF0080000, 4, 0, 0, false},
      {"system register unknown", false, 0xF0100000, 1, 0, 0xFF, false},
      {"MPC106 data on an MPC106 board", false, 0xFEE00CFC, 4, 0, 0x57100200, false},
      {"MPC105 data window on an MPC106 board", false, 0xF0C00CFC, 4, 0, 0xFFFFFFFF, true},
      {"DMA status byte", false, 0xC200000C, 1, 0, 0, false},
      {"DMA other 32-bit reads", false, 0xC2000000, 4, 0, 0, false},
      {"the net window without a net board", false, 0xC0000000, 1, 0, 0xFF, true},
      {"tile-generator 8-bit", false, 0xF1180000, 1, 0, 0xFF, true},
      {"CROM writes are unmapped", true, 0xFFF00000, 4, 1, 0, true},
  };
  // One board serves all the rows, so a row added here must not change state that a later row
  // reads. No frame is run either, which the Real3D status row relies on.
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  for (const Case& c : cases) {
    // The count only grows over the loop, so each row compares the difference. An unmapped access
    // adds exactly 1 whatever its width: a 32-bit one is not counted again for its halves or
    // bytes.
    const u64 before = m.unmapped_accesses();
    if (c.write) {
      if (c.width == 1) m.write8(c.address, u8(c.value));
      else if (c.width == 2) m.write16(c.address, u16(c.value));
      else m.write32(c.address, c.value);
    } else {
      const u32 got = c.width == 1 ? m.read8(c.address) : c.width == 2 ? m.read16(c.address) : m.read32(c.address);
      EXPECT_EQ(got, c.expected) << c.what;
    }
    EXPECT_EQ(m.unmapped_accesses() - before, c.unmapped ? 1u : 0u) << c.what;
  }
}

TEST(Model3Bus, UnmappedAccessesLogWhenAsked) {
  Board b;
  ASSERT_TRUE(b.init());
  // The capture is in place before the access that should log.
  LogCapture log;
  b.m().set_log_unmapped(true);
  b.m().write32(0x50000010, 0x1234);
  EXPECT_NE(log.text().find("model3: unmapped write32 50000010 (00001234)"), std::string::npos);
}

TEST(Model3Bus, PageMappedRegionsAndMirrors) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  // This value goes in at the base address and is read at the mirror; the second RAM below is
  // tested in the other direction. The word's top byte, 0x01, is the one at the lowest offset in
  // the array.
  m.write32(0xF00C0010, 0x01020304);
  EXPECT_EQ(m.read32(0xFE0C0010), 0x01020304u) << "backup RAM mirror";
  EXPECT_EQ(m.backup_ram()[0x10], 0x01);
  m.write16(0xFE180002, 0xBEEF);
  EXPECT_EQ(m.read16(0xF0180002), 0xBEEFu) << "second RAM mirror";
  m.write8(0xF1000005, 0x5A);
  EXPECT_EQ(m.tilegen_vram()[5], 0x5A) << "VRAM is writable between frames";
}

struct CromCase {
  const char* what;
  u32 banked_mb;
  u32 bank;
  // In these rows the window starts (0xFF - bank) x 8 MB into the banked ROM: 0xFE gives 8 and
  // 0xF0 gives 15 x 8 = 120. With 64 MB loaded, 120 wraps to 56. With 40 MB, bank 0xFA gives 40,
  // just past the last byte, and the window reads zeros instead of wrapping to 0.
  i64 window_offset_mb;  // -1: the zero block
};

TEST(Model3Bus, CromBanks) {
  const CromCase cases[] = {
      {"0xFE with 64 MB: 8 MB in", 64, 0xFE, 8},
      {"0xF0 with 64 MB: 120 MB modulo 64", 64, 0xF0, 56},
      {"0xFA with 40 MB: past the end", 40, 0xFA, -1},
      {"0xFF: bank 0", 16, 0xFF, 0},
      {"0xF0 with 128 MB: 120 MB", 128, 0xF0, 120},
  };
  for (const CromCase& c : cases) {
    // A new board for each row, because the region has a different size each time and has to be
    // set before init().
    Board b;
    const std::vector<u8> banked = pattern(size_t(c.banked_mb) << 20, 5);
    b.roms.set_region("banked_crom", banked);
    ASSERT_TRUE(b.init());
    Model3& m = b.m();
    m.write8(0xF0100008, u8(c.bank));
    EXPECT_EQ(m.read8(0xF0100008), c.bank) << c.what;
    // The first byte, an odd offset inside and the last byte of the 8 MB window, so a window that
    // is too short or shifted fails.
    for (u32 probe : {0u, 0x123457u, 0x7FFFFFu}) {
      const u8 want = c.window_offset_mb < 0 ? 0 : banked[(size_t(c.window_offset_mb) << 20) + probe];
      EXPECT_EQ(m.read8(0xFF000000 + probe), want) << c.what << " at " << probe;
    }
  }
}

TEST(Model3Bus, ASmallCromSitsAtTheTopWithBankedCromBelow) {
  Board b;
  // The seeds differ by 8, so the two regions never hold the same byte at the same offset and a
  // read that reaches the wrong one shows.
  const std::vector<u8> crom = pattern(4 << 20, 1), banked = pattern(16 << 20, 9);
  b.roms.set_region("crom", crom);
  b.roms.set_region("banked_crom", banked);
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  // 4 MB below the top of the address space is 0xFFC00000, where the small CROM starts. The cast
  // on the first byte keeps its shift out of the sign bit of int; the other shifts fit.
  EXPECT_EQ(m.read32(0xFFC00000), u32(crom[0]) << 24 | crom[1] << 16 | crom[2] << 8 | crom[3]);
  EXPECT_EQ(m.read8(0xFFFFFFFF), crom.back());
  // The 4 MB from 0xFF800000 up to the CROM show the start of the banked ROM, with no bank
  // written.
  EXPECT_EQ(m.read8(0xFF800000), banked[0]);
  EXPECT_EQ(m.read8(0xFFBFFFFF), banked[(4 << 20) - 1]);
}

TEST(Model3Bus, VromRegionsAreMirroredUpTo32MB) {
  Board b;
  b.roms.set_region("vrom", pattern(16 << 20, 3));
  ASSERT_TRUE(b.init());
  b.m().run_frame();
  const std::span<const u32> words = b.m().current_frame().vrom;
  // The size counts 32-bit words, so this is 64 MB. Index (32u << 20) / 4 = 8,388,608 is the word
  // at byte offset 32 MB, two lengths of the 16 MB region past the first.
  ASSERT_EQ(words.size(), 16u << 20);
  EXPECT_EQ(words[0], words[(32u << 20) / 4]);
  EXPECT_EQ(words[1000], words[(32u << 20) / 4 + 1000]);
}

TEST(Model3Bus, SerialGunRegisters) {
  Board b;
  b.game.inputs = 0x20;  // gun1
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  // The 10-bit word 0x2AB comes back in two registers: 0xAB from register 2 and the top two bits,
  // 0x02, from register 3. The second word has other bits, so a mix-up of the two would show.
  b.m().input_block()->set_gun_word(0, 0x2AB);  // player 1 X
  b.m().input_block()->set_gun_word(1, 0x155);
  m.write8(0xF0040028, 2);     // serial data: register 2
  m.write8(0xF0040024, 0x00);  // select it
  // New data after the select must not move the selection: the read command that follows still
  // answers for register 2.
  m.write8(0xF0040028, 0x77);
  m.write8(0xF0040024, 0x87);  // read
  EXPECT_EQ(m.read8(0xF0040030), 0xAB);
  EXPECT_EQ(m.read8(0xF004002C), 0);
  m.write8(0xF0040028, 3);
  m.write8(0xF0040024, 0x00);
  m.write8(0xF0040024, 0x87);
  EXPECT_EQ(m.read8(0xF0040030), 0x02);
  EXPECT_EQ(m.read8(0xF0040034), 12) << "gun games report 12";
}

TEST(Model3Bus, InputPortsAdcAndDriveBytes) {
  Board b;
  b.game.gearbox = true;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  InputBlock& in = *m.input_block();
  in.bytes[0] = 0x12;
  in.bytes[1] = 0xFF;
  in.bytes[2] = 0x34;
  in.bytes[InputBlock::gear] = 0x08;  // gear 3
  // Every channel holds its own number in the low digit, so a reading tells which channel
  // answered.
  for (u32 i = 0; i < 8; ++i) in.bytes[InputBlock::analog + i] = u8(0x40 + i);
  EXPECT_EQ(m.read8(0xF0040004), 0x12) << "control bit 0 clear: the system port";
  // Bits 4 to 6 of the port are replaced by the gear's code and the others pass through: 0xFF
  // becomes 0xEF.
  EXPECT_EQ(m.read8(0xF0040008), (0xFF & 0x8F) | 0x60) << "gear 3";
  EXPECT_EQ(m.read8(0xF004000C), 0x34);
  // The write picks channel 6 and each read then moves on by one: 6, 7, then 0.
  m.write8(0xF004003C, 6);
  EXPECT_EQ(m.read8(0xF004003C), 0x46);
  EXPECT_EQ(m.read8(0xF004003C), 0x47);
  EXPECT_EQ(m.read8(0xF004003C), 0x40) << "the channel wraps at 8";
  // Twenty writes against room for 16: the values 15 to 19 all go to index 15, where 19 is left.
  for (u32 i = 0; i < 20; ++i) m.write8(0xF0040010, u8(i));
  EXPECT_EQ(m.m_drive_board.count, 16u);
  EXPECT_EQ(m.m_drive_board.bytes[15], 19) << "past 16 the last entry is replaced";
  EXPECT_EQ(m.read8(0xF0040010), 19);
  m.write8(0xF0040014, 0xA5);
  EXPECT_EQ(m.m_lamps, 0xA5);
  EXPECT_EQ(m.read8(0xF0040014), 0xA5);
}

TEST(Model3Bus, SoundWindowAndItsInterrupt) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write8(0xF0100014, 0x40);
  m.irq().raise(IrqLatch::sound);
  m.write8(0xF0080004, 0x20);
  EXPECT_EQ(m.irq().pending & IrqLatch::sound, IrqLatch::sound) << "0x20 keeps it pending";
  m.write8(0xF0080004, 0x00);
  EXPECT_EQ(m.irq().pending & IrqLatch::sound, 0u);
  // It is raised again because the write above cleared it; otherwise the last check would pass
  // whatever the MIDI byte did.
  m.irq().raise(IrqLatch::sound);
  m.write8(0xF0080000, 0x90);
  EXPECT_EQ(m.irq().pending & IrqLatch::sound, 0u) << "a MIDI byte acknowledges it";
}

TEST(Model3Bus, TileGeneratorRegisters) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write32(0xF1180020, 0x11223344);
  // Byte offset 0x20 is register 0x20 / 4 = 8.
  EXPECT_EQ(m.tilegen_regs()[8], 0x44332211u) << "stored byte-reversed";
  EXPECT_EQ(m.read32(0xF1180020), 0x11223344u) << "read back as written";
  m.write8(0xF0100014, 0x02);
  // Two bits are pending so that the acknowledge can be seen to clear only the one it names: 0x06
  // without 0x02 leaves 0x04.
  m.irq().raise(0x06);
  m.write32(0xF1180010, 0x02000000);
  EXPECT_EQ(m.irq().pending, 0x04u) << "register 0x10 acknowledges its top byte";
}

TEST(Model3Bus, EepromThroughTheControlLatch) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.eeprom().m_data[3] = 0xA55A;
  // READ of word 3: start bit, opcode 10, address 000011, with CS high.
  auto clock_bit = [&](u8 bit) {
    // 0x40 is chip select, bit 5 the data line and 0x80 the clock. Bit 0 stays set so that port 4
    // shows the EEPROM's data-out instead of the system port.
    const u8 v = u8(0x40 | (bit << 5) | 0x01);
    // The data goes out with the clock low and is held while the clock rises, since the chip takes
    // a bit on the rising edge.
    m.write8(0xF0040000, v);
    m.write8(0xF0040000, u8(v | 0x80));
  };
  for (u8 bit : {1, 1, 0, 0, 0, 0, 0, 1, 1}) clock_bit(bit);
  u16 word = 0;
  for (int i = 0; i < 16; ++i) {
    clock_bit(0);
    // The word arrives highest bit first, one bit for each clock, on bit 5 of the port.
    word = u16(word << 1 | ((m.read8(0xF0040004) >> 5) & 1));
  }
  EXPECT_EQ(word, 0xA55A);
  m.write8(0xF0040000, 0x01);  // CS low: the busy countdown starts
  int zeros = 0;
  // No frame runs here, so the reads themselves count the busy time down: five return 0 and the
  // remaining three return 1.
  for (int i = 0; i < 8; ++i) zeros += ((m.read8(0xF0040004) >> 5) & 1) == 0;
  EXPECT_EQ(zeros, 5) << "data-out reads 0 for the five busy reads";
}

// A network board that records what reaches it.
struct FakeNet final : NetBoardPort, CommBoard {
  // One entry for each call, in order. The test compares the whole list, so an extra, missing or
  // split access fails too.
  std::vector<std::string> log;
  int exchanges = 0, resets = 0;
  void reset() override { ++resets; }
  u8 read8(u32 o) override { log.push_back("r8 " + std::to_string(o)); return 0x5A; }
  // The bytes of each fixed answer differ, so every way of swapping them gives another value.
  u16 read16(u32 o) override { log.push_back("r16 " + std::to_string(o)); return 0x1234; }
  u32 read32(u32 o) override { log.push_back("r32 " + std::to_string(o)); return 0xAABBCCDD; }
  void write8(u32 o, u8 v) override { log.push_back("w8 " + std::to_string(o) + "=" + std::to_string(v)); }
  void write16(u32 o, u16 v) override { log.push_back("w16 " + std::to_string(o) + "=" + std::to_string(v)); }
  void write32(u32 o, u32 v) override { log.push_back("w32 " + std::to_string(o) + "=" + std::to_string(v)); }
  u16 read_reg(u32 r) override { log.push_back("rr " + std::to_string(r)); return 0x0102; }
  void write_reg(u32 r, u16 v) override { log.push_back("wr " + std::to_string(r) + "=" + std::to_string(v)); }
  void exchange_frame() override { ++exchanges; }
  void serialize(Archive&) override {}
  CommBoard* comm_board() override { return this; }
  void set_transport(std::unique_ptr<CommTransport>) override {}
  void set_link_delay(u32) override {}
  bool linked() const override { return true; }
  u8 node_id() const override { return 1; }
  u8 node_count() const override { return 2; }
  bool enabled() const override { return true; }
};

TEST(Model3Bus, TheNetworkBoardWindow) {
  Board b;
  b.game.model3.netboard = true;
  auto net = std::make_unique<FakeNet>();
  // The pointer is taken before ownership moves to the machine, and is valid for as long as the
  // board keeps the object.
  FakeNet* n = net.get();
  b.machine->set_net_board(std::move(net));
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  // The cast is needed because CommBoard is the second base and its address inside the object
  // differs from the object's own.
  EXPECT_EQ(m.comm_board(), static_cast<CommBoard*>(n));
  EXPECT_GE(n->resets, 1);
  EXPECT_EQ(m.read8(0xC0000010), 0x5A);
  EXPECT_EQ(m.read16(0xC0000010), 0x3412) << "byte-swapped";
  EXPECT_EQ(m.read32(0xC0000010), 0xBBAADDCCu) << "each half byte-swapped";
  EXPECT_EQ(m.read8(0xC0010004), 0x02) << "a register";
  // Address offset 4 is register 2. Its 0x0102 is swapped to 0x0201 and sits in the top half, with
  // the low half 0; the 8-bit read above gets the upper byte, 0x02.
  EXPECT_EQ(m.read32(0xC0010004), 0x02010000u);
  m.write8(0xC0020009, 0x77);  // net RAM byte (a >> 1) & 0xFFFF = 4
  EXPECT_EQ(m.net_ram()[4], 0x77);
  EXPECT_EQ(m.read8(0xC0020009), 0x77);
  // (0x30000 >> 1) & 0xFFFF = 0x8000. Only the top two bytes are stored, so the read back has a
  // zero low half.
  m.write32(0xC0030000, 0x11223344);
  EXPECT_EQ(m.net_ram()[0x8000], 0x11);
  EXPECT_EQ(m.net_ram()[0x8001], 0x22);
  EXPECT_EQ(m.read32(0xC0030000), 0x11220000u);
  m.write8(0xC0000010, 9);
  m.write16(0xC0000010, 0x0102);
  m.write32(0xC0000010, 0xAABBCCDD);
  m.write32(0xC0010004, 0x01020000);
  // Offset 0x10 arrives as 18 for 8 and 16 bits but as 16 for 32 bits. Written values are swapped
  // like read ones: 0x0102 becomes 0x0201 = 513 and 0xAABBCCDD becomes 0xBBAADDCC = 3148537292.
  // The net RAM accesses leave no entry, because they do not reach the board object.
  EXPECT_EQ(n->log, (std::vector<std::string>{"r8 18", "r16 18", "r32 16", "rr 2", "rr 2",
                                              "w8 18=9", "w16 18=513", "w32 16=3148537292",
                                              "wr 2=513"}));
  m.run_frame();
  EXPECT_EQ(n->exchanges, 1);
}

TEST(Model3Bus, StepOneNetBoardStaysOffAndScsiAnswersAtC0) {
  Board b(0);
  b.game.model3.netboard = true;
  b.machine->set_net_board(std::make_unique<FakeNet>());
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.run_frame();
  m.write32(0xF0800CF8, 0x10700000);  // SCSI, register byte 0x10: index 4
  // The value is byte-reversed on the bus: 0x000000C0 stands for the base address 0xC0000000,
  // whose top byte pci_base() returns.
  m.write32(0xF0C00CFC, 0x000000C0);
  EXPECT_EQ(m.scsi().pci_base(), 0xC0);
  // Written at 0xC0 and read at 0xC1, so both windows reach the same register. If the network
  // board were on, the 0xC0 access would go to it instead.
  m.write8(0xC0000039, 0x04);
  EXPECT_EQ(m.read8(0xC1000039), 0x04) << "the SCSI registers at 0xC0";
}

TEST(Model3IrqLatch, LineRules) {
  IrqLatch latch;
  std::vector<bool> sent;
  latch.output = [&](bool level) { sent.push_back(level); };
  latch.raise(0x100);
  EXPECT_TRUE(latch.line) << "bit 0x100 asserts whatever the mask";
  latch.enable = 0x02;
  EXPECT_TRUE(latch.line) << "writing the mask alone changes nothing";
  latch.raise(0x02);
  latch.acknowledge(0x100);
  EXPECT_TRUE(latch.line) << "an enabled bit is still pending";
  latch.acknowledge(0x02);
  EXPECT_FALSE(latch.line);
  latch.raise(0x01);
  EXPECT_FALSE(latch.line) << "a masked bit does not assert";
  latch.enable = 0x01;
  // The first 0x01 is still pending, but a new mask takes effect only at the next raise or
  // acknowledge.
  EXPECT_FALSE(latch.line);
  latch.raise(0x01);
  latch.raise(0x01);
  // The output is called for each raise that finds the line asserted, not only on a change, hence
  // the repeated true values. The masked raise sends nothing, and neither does the acknowledge
  // that leaves an enabled bit pending.
  EXPECT_EQ(sent, (std::vector<bool>{true, true, false, true, true}));
}

TEST(Model3Events, TiesRunInScheduleOrder) {
  EventQueue q;
  q.schedule(5, 100);
  q.schedule(2, 100);
  q.schedule(7, 90);
  // Kind 20 is out of range. Had it been queued, its time of 10 would make it the first one
  // returned.
  q.schedule(20, 10);  // ignored
  q.now = 100;
  // Each call removes the event it returns. The earliest time wins, and 5 comes before 2 at time
  // 100 because it was scheduled first; the value kinds means that nothing is due.
  EXPECT_EQ(q.next_due().kind, 7u);
  EXPECT_EQ(q.next_due().kind, 5u);
  EXPECT_EQ(q.next_due().kind, 2u);
  EXPECT_EQ(q.next_due().kind, EventQueue::kinds);
  q.schedule(3, 200);
  q.schedule(3, 150);
  u64 due = 0;
  // 150 is later than now, so next_due() would not return it, but earliest() reports pending
  // events whether due or not.
  ASSERT_TRUE(q.earliest(due));
  EXPECT_EQ(due, 150u) << "a kind already pending is replaced";
}

}  // namespace
}  // namespace vrn::hw::model3::test
