// The PCI bridge and the SCSI controller, the JTAG chain, the clock's
// calendar and the Real3D's memories, uploads and DMA.
#include <fstream>
#include <sstream>

#include "tests/hw/model3/model3_fixture.h"

namespace vrn::hw::model3::test {
namespace {

// ---------------------------------------------------------------------------
// PCI

struct RecordingDevice final : PciDevice {
  // Holds the register argument of reads and writes alike, in call order, so a single comparison
  // checks the whole sequence.
  std::vector<u32> regs;
  u32 read_config(u32, u32 reg, u32, u32) override {
    regs.push_back(reg);
    return 0x1234;
  }
  void write_config(u32, u32 reg, u32, u32, u32) override { regs.push_back(reg); }
};

// Each access takes two steps: a write to 0xF0800CF8 selects the target, then a read at 0xF0C00CFC
// returns its data. The device number starts at bit 19, so 0x00680000 selects device 13,
// 0x00700000 device 14, 0x00800000 device 16 and 0x00780000 the empty 15, which must read as 0.
TEST(Model3Pci, MPC105ConfigurationCycleReadsTheReal3DIdentifier) {
  Board b(0);  // step 1.0: MPC105
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write32(0xF0800CF8, 0x00680000);
  EXPECT_EQ(m.read32(0xF0C00CFC), 0xDB11C316u);
  EXPECT_EQ(m.read16(0xF0C00CFE), 0xC316u) << "16-bit, offset bit 1 set: the low half";
  m.write32(0xF0800CF8, 0x00700000);
  EXPECT_EQ(m.read32(0xF0C00CFC), 0x00100100u) << "the SCSI controller";
  m.write32(0xF0800CF8, 0x00800000);
  EXPECT_EQ(m.read32(0xF0C00CFC), 0x182711DBu) << "the board";
  m.write32(0xF0800CF8, 0x00000000);
  EXPECT_EQ(m.read32(0xF0C00CFC), 0x57100100u) << "the bridge itself";
  m.write32(0xF0800CF8, 0x00780000);
  EXPECT_EQ(m.read32(0xF0C00CFC), 0u) << "device 15 is not there";
}

// The expected indexes are the register byte divided by 4, then rounded down to a multiple of 4:
// 0x1F gives 7 and then 4, while 0x40 gives 16. Bytes 0x00, 0x04 and 0x0F therefore all reach the
// device as 0.
TEST(Model3Pci, RegisterBytesArriveAsIndexes) {
  Mpc10xBridge bridge;
  RecordingDevice dev;
  bridge.add_device(5, &dev);
  for (u32 reg : {0x00u, 0x04u, 0x0Fu, 0x10u, 0x1Fu, 0x40u}) {
    // The register byte goes in the top eight bits; the 5 at bit 19 has to match the number given
    // to add_device, or the recorder is not reached.
    bridge.write_address(reg << 24 | 5 << 19);
    bridge.read_data(32, 0);
  }
  EXPECT_EQ(dev.regs, (std::vector<u32>{0, 0, 0, 4, 4, 16}));
}

TEST(Model3Pci, BridgeRegisterFileAndTheLittleEndianWarning) {
  Board b(1);
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  // Opened after init, so the text searched below holds only what the register writes log.
  LogCapture log;
  m.write8(0xF80000A8, 0x20);
  EXPECT_EQ(m.bridge().m_regs[0xA8], 0x20);
  EXPECT_NE(log.text().find("model3: MPC10x little endian mode not implemented"), std::string::npos);
  m.write32(0xF0800CF8, 0x00000000);
  // The word is stored most significant byte first, CA FE F0 0D, so index 0 holds 0xCA and index 3
  // holds 0x0D. The address write before it selects device 0, register 0.
  m.write32(0xF0C00CF8, 0xCAFEF00D);
  EXPECT_EQ(m.bridge().m_regs[0], 0xCA);
  EXPECT_EQ(m.bridge().m_regs[3], 0x0D);
}

// ---------------------------------------------------------------------------
// SCSI

struct ScsiRig {
  Board b;
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns from its function and
  // cannot be used in a constructor. A failed init is reported, but the test body still runs.
  ScsiRig() { EXPECT_TRUE(b.init()); }
  Model3& m() { return b.m(); }
  // A SCRIPTS word at `address`, little-endian as SCRIPTS are.
  void put(u32 address, u32 word) { m().write32(address, __builtin_bswap32(word)); }
  // Writes DSP one byte at a time, lowest first, so 0x1000 goes out as 00, 10, 00, 00. The write
  // to the top byte at 0x2F starts the program, which runs inside that write. Program, data and
  // enable bits must therefore be in place before the call, and results can be checked right after
  // it.
  void start(u32 dsp) {
    for (u32 i = 0; i < 4; ++i) m().write8(0xC100002C + i, u8(dsp >> (8 * i)));
  }
};

// A Move is three words: the opcode with its byte count, the source and the destination. It takes
// 12 bytes, which puts the Interrupt at 0x100C.
TEST(Model3Scsi, AMoveOfSixBytesCopiesOneWordAndTwoBytes) {
  ScsiRig r;
  for (u32 i = 0; i < 8; ++i) r.m().write8(0x3000 + i, u8(0xA0 + i));
  r.put(0x1000, 0xC0000006);
  r.put(0x1004, 0x3000);
  r.put(0x1008, 0x4000);
  r.put(0x100C, 0x98000000);  // Interrupt
  r.put(0x1010, 0);
  r.start(0x1000);
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(r.m().read8(0x4000 + i), 0xA0 + i);
  // Six is not a multiple of four, so copying a second whole word would leave 0xA6 here.
  EXPECT_EQ(r.m().read8(0x4006), 0);
  EXPECT_TRUE(r.m().scsi().halted());
  EXPECT_EQ(r.m().scsi().m_dsp, 0x100Cu) << "the Interrupt does not advance DSP";
  // TEMP ends at the destination plus the count, 0x4000 + 6.
  EXPECT_EQ(r.m().scsi().m_temp, 0x4006u);
}

// The same one-instruction program runs twice. With DIEN clear the Interrupt only shows in ISTAT;
// with its DIEN bit set it also raises the DMA interrupt in the board's latch.
TEST(Model3Scsi, InterruptWithoutEnableAndTheStatusRead) {
  ScsiRig r;
  r.put(0x1000, 0x98000000);
  r.start(0x1000);
  EXPECT_EQ(r.m().read8(0xC1000014) & 1, 1) << "ISTAT bit 0";
  EXPECT_EQ(r.m().irq().pending & IrqLatch::dma, 0u) << "DIEN 0: no interrupt";
  r.m().write8(0xC1000039, 0x04);  // DIEN: interrupt instruction
  r.start(0x1000);
  EXPECT_EQ(r.m().irq().pending & IrqLatch::dma, IrqLatch::dma);
  EXPECT_TRUE(r.b.cpu->irq) << "0x100 asserts the line with every mask bit clear";
  // This read has a side effect: it clears the ISTAT bit and withdraws the interrupt. The checks
  // that the line is asserted must come before it, and those that it dropped after it.
  EXPECT_EQ(r.m().read8(0xC100000C) & 0x04, 0x04) << "DSTAT";
  EXPECT_EQ(r.m().read8(0xC1000014) & 1, 0) << "reading DSTAT clears ISTAT bit 0";
  EXPECT_EQ(r.m().irq().pending & IrqLatch::dma, 0u);
  EXPECT_FALSE(r.b.cpu->irq);
}

TEST(Model3Scsi, AStartWrittenByTheProgramItselfIsIgnored) {
  ScsiRig r;
  // A Move of one byte onto the controller's own DSP top byte (0x2F), then
  // an Interrupt: the nested start must not run the program again.
  r.m().write8(0x3000, 0x00);
  // The byte moved is 0x00, which is already the top byte of the running address, so the store
  // itself does not send the program elsewhere.
  r.put(0x1000, 0xC0000001);
  r.put(0x1004, 0x3000);
  r.put(0x1008, 0xC100002F);
  r.put(0x100C, 0xC0000004);  // a second Move: counts the runs at 0x5000
  r.put(0x1010, 0x5000);
  r.put(0x1014, 0x5004);
  r.put(0x1018, 0x98000000);
  r.m().write32(0x5000, 0x11111111);
  r.start(0x1000);
  EXPECT_TRUE(r.m().scsi().halted());
  // Two 12-byte Moves take DSP from 0x1000 to 0x1018, where the Interrupt leaves it.
  EXPECT_EQ(r.m().scsi().m_dsp, 0x1018u);
  EXPECT_EQ(r.m().read32(0x5004), 0x11111111u);
}

TEST(Model3Scsi, ARunStopsAfter100Instructions) {
  ScsiRig r;
  // 150 Moves are more than one run may execute, so the run ends at the limit and not at the end
  // of the program.
  for (u32 i = 0; i < 150; ++i) {
    r.put(0x1000 + 12 * i, 0xC0000000);  // empty Moves
    r.put(0x1004 + 12 * i, 0);
    r.put(0x1008 + 12 * i, 0);
  }
  r.start(0x1000);
  // 100 Moves of 12 bytes are 0x4B0, so DSP stops at 0x14B0. No Interrupt was reached, hence the
  // controller is not halted.
  EXPECT_EQ(r.m().scsi().m_dsp, 0x1000u + 12 * 100);
  EXPECT_FALSE(r.m().scsi().halted());
}

TEST(Model3Scsi, UnrecognisedInstructionsAndInvalidRegisters) {
  ScsiRig r;
  LogCapture log;
  r.put(0x1000, 0x41000000);
  r.start(0x1000);
  // DSP stays on the word that was not recognised instead of stepping past it.
  EXPECT_EQ(r.m().scsi().m_dsp, 0x1000u);
  EXPECT_EQ(r.m().read8(0xC1000070), 0);
  EXPECT_NE(log.text().find("53C810: read from invalid register 70"), std::string::npos);
}

// A program that stores over the whole SCSI window, frame after frame:
// one line of each kind for the run, then their counts when the log closes.
TEST(Model3Scsi, InvalidRegistersAreLoggedOnceARun) {
  ScsiRig r;
  LogCapture log;
  r.b.cpu->on_run = [&](i64 cycles) {
    // With i below 50 the registers run from 0x60 to 0x91. Each gets a store and a load, yet only
    // the first of each kind, at 0x60, is printed in full.
    for (u32 i = 0; i < 50; ++i) {
      r.m().write8(0xC1000060 + i % 0xA0, u8(i));
      r.m().read8(0xC1000060 + i % 0xA0);
    }
    return cycles;
  };
  for (int f = 0; f < 2; ++f) r.m().run_frame();
  // Taken once and kept: text() closes the log file to read it, and that closing is what writes
  // the counts checked below.
  const std::string text = log.text();
  size_t lines = 0;
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at) ++lines;
  // Two first occurrences and two counts, one pair for stores and one for loads.
  EXPECT_EQ(lines, 4u) << text;
  for (const char* line : {"[WARN ] 53C810: write to invalid register 60\n",
                           "[WARN ] 53C810: read from invalid register 60\n"})
    EXPECT_NE(text.find(line), std::string::npos) << text;
  // Every slice of both frames stores and loads 50 times.
  const u64 writes = u64(r.b.cpu->runs) * 50;
  for (const char* kind : {"write to", "read from"})
    EXPECT_NE(text.find("[WARN ] log: " + std::to_string(writes - 1) + " more lines like \"53C810: " + kind +
                        " invalid register %02X\"\n"),
              std::string::npos)
        << text;
}

// ---------------------------------------------------------------------------
// JTAG

struct Sink final : JtagModewordSink {
  std::vector<std::pair<u8, u32>> words;
  void set_modeword(u8 index, u32 value) override { words.push_back({index, value}); }
};

// One full clock pulse: low, high, low, with TMS and TDI held steady around the rising edge. The
// last argument is TRST, kept at 1 so that the devices are not reset. TDO is sampled after the
// clock has fallen again.
u8 tck_cycle(JtagChain& j, u8 tms, u8 tdi) {
  j.clock(0, tms, tdi, 1);
  j.clock(1, tms, tdi, 1);
  j.clock(0, tms, tdi, 1);
  return j.tdo();
}

// Five clocks with TMS at 1 reach Test-Logic-Reset from any TAP state, so the helper does not
// depend on where the controller was. It stops in Capture-DR; the caller's next clock with TMS at
// 0 enters Shift-DR.
void to_shift_dr(JtagChain& j) {
  for (int i = 0; i < 5; ++i) tck_cycle(j, 1, 0);
  tck_cycle(j, 0, 0);  // Run-Test/Idle
  tck_cycle(j, 1, 0);  // Select-DR
  tck_cycle(j, 0, 0);  // Capture-DR
}

TEST(Model3Jtag, IdentificationCodesComeOutLastDeviceFirst) {
  struct Case {
    u32 step;
    u32 count;
  };
  for (const Case c : {Case{0x10, 10}, Case{0x15, 10}, Case{0x20, 17}, Case{0x21, 17}}) {
    JtagChain j;
    j.configure(c.step);
    j.reset();
    EXPECT_EQ(j.count(), c.count);
    to_shift_dr(j);
    // The clock that enters Shift-DR already delivers the first bit, so it has to be kept;
    // dropping it would misalign every code by one.
    std::vector<u8> bits{tck_cycle(j, 0, 0)};  // entering Shift-DR
    for (int i = 0; i < 400; ++i) bits.push_back(tck_cycle(j, 0, 0));
    size_t at = 0;
    // Counts down from the last device, whose bits leave the chain first. Testing before the
    // decrement lets the unsigned index include device 0 and then stop. A coded device uses 32
    // bits of the stream, any other a single 0.
    for (u32 d = c.count; d-- > 0;) {
      const JtagChain::Device& dev = j.device(d);
      if (!dev.has_idcode) {
        EXPECT_EQ(bits[at++], 0) << "bypass device " << d;
        continue;
      }
      u32 word = 0;
      for (u32 k = 0; k < 32; ++k) word |= u32(bits[at++]) << k;
      EXPECT_EQ(word, dev.idcode) << "device " << d << " step " << std::hex << c.step;
      // Without this check a chain whose codes were never set would pass, as 0 equals 0.
      EXPECT_NE(word, 0u);
    }
  }
}

TEST(Model3Jtag, InstructionEightLoadsAModeWord) {
  JtagChain j;
  Sink sink;
  j.set_sink(&sink);
  j.configure(0x10);
  j.reset();
  for (int i = 0; i < 5; ++i) tck_cycle(j, 1, 0);
  tck_cycle(j, 0, 0);  // Run-Test/Idle
  tck_cycle(j, 1, 0);  // Select-DR
  tck_cycle(j, 1, 0);  // Select-IR
  tck_cycle(j, 0, 0);  // Capture-IR
  // Instruction registers: 5 bits for coded devices, 4 for the others;
  // device 1 gets 8, every other device BYPASS (all ones).
  std::vector<u8> ir_bits;
  // The first bits sent travel furthest down the chain, so the last device's instruction goes
  // first, each one lowest bit first.
  for (u32 d = j.count(); d-- > 0;) {
    const u32 length = j.device(d).has_idcode ? 5 : 4;
    // 0x1F serves both register lengths: a 4-bit register receives only its low four ones, still
    // BYPASS.
    const u32 value = d == 1 ? 8 : 0x1F;
    for (u32 k = 0; k < length; ++k) ir_bits.push_back(u8((value >> k) & 1));
  }
  // The last bit is sent with TMS at 1, which leaves the shift state; the clock after that reaches
  // Update-IR, where the new instruction takes effect.
  for (size_t i = 0; i < ir_bits.size(); ++i) tck_cycle(j, i + 1 == ir_bits.size() ? 1 : 0, ir_bits[i]);
  tck_cycle(j, 1, 0);  // Update-IR
  EXPECT_EQ(j.device(1).ir, 8);
  tck_cycle(j, 1, 0);  // Select-DR
  tck_cycle(j, 0, 0);  // Capture-DR
  // Data: device 1's 32 bits sit behind devices 0 (bypass now: 1 bit).
  const u32 value = 0x00040004;
  std::vector<u8> dr_bits;
  for (u32 d = j.count(); d-- > 0;) {
    // With device 1 selected and the other nine in bypass, the data path is 32 + 9 = 41 bits long.
    const u32 length = d == 1 ? 32 : 1;
    for (u32 k = 0; k < length; ++k) dr_bits.push_back(d == 1 ? u8((value >> k) & 1) : 0);
  }
  tck_cycle(j, 0, 0);  // into Shift-DR
  for (size_t i = 0; i < dr_bits.size(); ++i) tck_cycle(j, i + 1 == dr_bits.size() ? 1 : 0, dr_bits[i]);
  tck_cycle(j, 1, 0);  // Update-DR
  // ASSERT, because the lines below index the first entry. Exactly one word is expected, and
  // device 1 reports it under index 0, not under its own position.
  ASSERT_EQ(sink.words.size(), 1u);
  EXPECT_EQ(sink.words[0].first, 0);
  EXPECT_EQ(sink.words[0].second, value);
}

TEST(Model3Jtag, ARepeatedClockLevelAndTrst) {
  JtagChain j;
  j.configure(0x21);
  j.reset();
  tck_cycle(j, 0, 0);
  EXPECT_EQ(j.state(), 1);
  // TMS is 1 here, which would move the controller from state 1 to state 2 on a rising edge.
  // Repeating the low level gives none, so the state must hold.
  j.clock(0, 1, 0, 1);
  j.clock(0, 1, 0, 1);
  EXPECT_EQ(j.state(), 1) << "no edge";
  tck_cycle(j, 1, 0);
  EXPECT_EQ(j.state(), 2);
  j.clock(0, 0, 0, 0);  // TRST
  EXPECT_EQ(j.state(), 2) << "TRST resets the devices, not the controller";
  EXPECT_EQ(j.device(0).ir, JtagChain::ir_idcode);
}

TEST(Model3Jtag, HostileStatesAreRefused) {
  JtagChain j;
  std::vector<u8> image;
  {
    Archive ar(image);
    j.serialize(ar);
  }
  // Changes the saved count from the default 10 to 40. The load has to fail and leave the old
  // count in place, since count() bounds loops that index the devices.
  image[3] = 40;  // count
  Archive ar{std::span<const u8>(image)};
  j.serialize(ar);
  EXPECT_TRUE(ar.failed());
  EXPECT_EQ(j.count(), 10u);
}

// ---------------------------------------------------------------------------
// The clock

TEST(Model3Rtc, CalendarAgainstPython) {
  std::ifstream in(M3_CIVIL_CASES);
  ASSERT_TRUE(in) << M3_CIVIL_CASES;
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    u64 seconds, year;
    u32 month, day, hour, minute, second, weekday;
    // The fields are read in the column order of the case file, so this line and the file must
    // change together.
    s >> seconds >> year >> month >> day >> hour >> minute >> second >> weekday;
    const CivilTime t = civil_from_seconds(seconds);
    EXPECT_EQ(t.year, year) << seconds;
    EXPECT_EQ(t.month, month) << seconds;
    EXPECT_EQ(t.day, day) << seconds;
    EXPECT_EQ(t.hour, hour) << seconds;
    EXPECT_EQ(t.minute, minute) << seconds;
    EXPECT_EQ(t.second, second) << seconds;
    EXPECT_EQ(t.weekday, weekday) << seconds;
    ++cases;
  }
  // An empty or badly shortened file would otherwise pass without comparing anything.
  EXPECT_GE(cases, 10);
}

TEST(Model3Rtc, RegistersOfTheLeapDay) {
  Rtc rtc;
  rtc.seconds = 951868799;  // 2000-02-29 23:59:59, a Tuesday
  // One decimal digit per register, units before tens: seconds 59, minutes 59, hour 23, day 29,
  // month 02, year 00, then 2 for Tuesday.
  const u8 want[16] = {9, 5, 9, 5, 3, 2, 9, 2, 2, 0, 0, 0, 2, 0, 0, 0};
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(rtc.read(i), want[i]) << i;
  // One cycle short of a second at 66 MHz: the seconds must stay at 59 and the cycles be carried
  // over. The single cycle after it completes the second and rolls the date to 1 March.
  rtc.advance(65'999'999, 66'000'000);
  EXPECT_EQ(rtc.read(0), 9);
  rtc.advance(1, 66'000'000);
  EXPECT_EQ(rtc.read(8), 3) << "March";
  EXPECT_EQ(rtc.remainder, 0u);
}

// ---------------------------------------------------------------------------
// The Real3D

TEST(Model3Real3D, AType0UploadWritesFiveLevels) {
  Real3D r;
  std::vector<u16> texels(32 * 32 * 2, 0x1234);
  r.upload_texture(0x00800000, texels);
  const std::vector<TextureUpdate>& u = r.pending_updates();
  ASSERT_EQ(u.size(), 5u);
  // Columns are x, y, width, height and level. The size halves at each level while the origin
  // moves half of the remaining way towards (2048, 1024): x goes 0, 1024, 1536, 1792, 1920.
  const u32 want[5][5] = {{0, 0, 32, 32, 0}, {1024, 512, 16, 16, 1}, {1536, 768, 8, 8, 2},
                          {1792, 896, 4, 4, 3}, {1920, 960, 2, 2, 4}};
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(u[i].x, want[i][0]);
    EXPECT_EQ(u[i].y, want[i][1]);
    EXPECT_EQ(u[i].width, want[i][2]);
    EXPECT_EQ(u[i].height, want[i][3]);
    EXPECT_EQ(u[i].level, want[i][4]);
  }
  EXPECT_EQ(r.texture_ram()[0], 0x1234);
  // Texture RAM is 2048 texels wide, so this is x 1024, y 512, the origin of level 1.
  EXPECT_EQ(r.texture_ram()[512 * 2048 + 1024], 0x1234);
}

TEST(Model3Real3D, TheTileOrderOf16BitTexels) {
  Real3D r;
  std::vector<u16> texels(64);
  // Each texel holds its own source index, so what lands in texture RAM shows directly where it
  // was read from.
  for (u16 i = 0; i < 64; ++i) texels[i] = i;
  r.upload_texture(0x01800000 | (1 << 14) * 0, texels);  // type 1, 32 x 32 (first tile)
  // Row 0 of the first 8 x 8 tile reads source 1, 0, 5, 4, 9, 8, 13, 12.
  const u16 row0[8] = {1, 0, 5, 4, 9, 8, 13, 12};
  for (u32 j = 0; j < 8; ++j) EXPECT_EQ(r.texture_ram()[j], row0[j]) << j;
  EXPECT_EQ(r.texture_ram()[2048], 3) << "row 1 starts with source 3";
}

TEST(Model3Real3D, TheTextureFifoRunsOnAFlush) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  // One packet: length word (32 x 32 texels take 512 words: (w0 >> 1) + 2
  // >> 2 words of packet), header (type 1, 16-bit, at x 64), texels.
  const u32 words = 2 + 512;
  // 514 words are 2056 bytes, so the length word is (2056 - 2) * 2 = 4108. Decoding gives it back:
  // 4108 >> 1 is 2054, plus 2 is 2056, and >> 2 is 514, both header words included.
  m.write32(0x94000000, __builtin_bswap32((words * 4 - 2) * 2));
  m.write32(0x94000000, __builtin_bswap32(0x01800002));
  // Stored byte-reversed, read as texels in memory order: 0xEFBE each.
  for (u32 i = 0; i < 512; ++i) m.write32(0x94000000, 0xBEEFBEEF);
  EXPECT_EQ(m.real3d().fifo_count(), words);
  // Writes to the FIFO only collect there; this write makes the packets in it run, whatever its
  // value of 0 suggests.
  m.write32(0x88000000, 0);
  EXPECT_EQ(m.real3d().fifo_count(), 0u);
  ASSERT_EQ(m.real3d().pending_updates().size(), 1u);
  EXPECT_EQ(m.real3d().pending_updates()[0].x, 64u);
  EXPECT_EQ(m.real3d().texture_ram()[64], 0xEFBE);
  m.run_frame();
  EXPECT_EQ(m.current_frame().texture_updates.size(), 1u);
  EXPECT_EQ(m.current_frame().texture_ram[64], 0xEFBE);
  m.run_frame();
  EXPECT_TRUE(m.current_frame().texture_updates.empty()) << "a frame without uploads";
}

TEST(Model3Real3D, AZeroLengthPacketEndsTheFlush) {
  Real3D r;
  LogCapture log(log::debug);
  // A length word of 2 decodes to (1 + 2) >> 2 = 0 words. The flush must stop there and empty the
  // FIFO, as a packet of no length could never be stepped over.
  r.write(0x94000000, 2);
  r.write(0x94000000, 0x01800000);
  r.write(0x94000000, 0);
  r.write(0x88000000, 0);
  EXPECT_TRUE(r.pending_updates().empty());
  EXPECT_EQ(r.fifo_count(), 0u);
  EXPECT_NE(log.text().find("real3d: 0-length texture upload (00000002 01800000 00000000)"), std::string::npos);
}

TEST(Model3Real3D, DeferredPolygonWritesLandAtTheNextFrameStart) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  // Flip line 100 (stored value): writes after it are deferred.
  m.write32(0xF1180008, __builtin_bswap32(100));
  m.run_frame();
  b.cpu->on_run = [&](i64 c) {
    // The two values differ once the flip line has passed in this frame, which is the moment from
    // which polygon writes are held back. The callback then removes itself, so there is one write.
    if (m.real3d().flip() != m.real3d().flip_at_frame_start()) {
      m.write32(0x98000040, 0x11223344);
      b.cpu->on_run = nullptr;
    }
    return c;
  };
  m.run_frame();
  EXPECT_EQ(m.real3d().polygon_ram()[0x10], 0u) << "deferred";
  EXPECT_EQ(m.current_frame().polygon_ram[0x10], 0u) << "not in this frame's snapshot";
  m.run_frame();
  // Byte 0x40 is word 0x10, and the bus word arrives byte-reversed.
  EXPECT_EQ(m.real3d().polygon_ram()[0x10], 0x44332211u);
  EXPECT_EQ(m.current_frame().polygon_ram[0x10], 0x44332211u);
}

TEST(Model3Real3D, ConsecutiveDeferredWritesFormRuns) {
  Real3D r;
  r.flip_line();  // the flip values now differ
  // Held-back writes are kept in the high culling RAM as runs: first index, last index, then the
  // data. Word 11 extends the run begun at 10, changing its last index; word 13 skips 12 and so
  // opens a new run.
  r.write(0x8E000000 + 10 * 4, 0xA);
  r.write(0x8E000000 + 11 * 4, 0xB);
  r.write(0x8E000000 + 13 * 4, 0xD);
  const std::vector<u32>& buf = r.culling_ram_high();
  EXPECT_EQ(buf[0], 10u);
  EXPECT_EQ(buf[1], 11u);
  EXPECT_EQ(buf[2], 0xAu);
  EXPECT_EQ(buf[3], 0xBu);
  EXPECT_EQ(buf[4], 13u) << "a new run directly after";
  EXPECT_EQ(buf[5], 13u);
  EXPECT_EQ(buf[6], 0xDu);
  // Starting a frame replays the runs into the low RAM. Word 12 belongs to neither run and stays
  // 0.
  r.frame_start();
  EXPECT_EQ(r.culling_ram_low()[10], 0xAu);
  EXPECT_EQ(r.culling_ram_low()[11], 0xBu);
  EXPECT_EQ(r.culling_ram_low()[12], 0u);
  EXPECT_EQ(r.culling_ram_low()[13], 0xDu);
}

TEST(Model3Real3D, DmaReversesWordsAndRaisesItsInterrupt) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write32(0x1000, 0x11223344);
  m.write32(0x1004, 0x55667788);
  m.write8(0xC200000E, 0x81);
  m.write32(0xC2000000, __builtin_bswap32(0x1000));
  m.write32(0xC2000004, __builtin_bswap32(0x2000));
  // Writing the length, 2 words, starts the transfer at once, so source and destination have to be
  // set first.
  m.write32(0xC2000008, __builtin_bswap32(2));
  EXPECT_EQ(m.read32(0x2000), 0x44332211u);
  EXPECT_EQ(m.read32(0x2004), 0x88776655u);
  EXPECT_EQ(m.read8(0xC200000C), 1);
  EXPECT_TRUE(b.cpu->irq);
  // Acknowledges the DMA interrupt: the status byte returns to 0 and the CPU's line drops.
  m.write8(0xC200000D, 1);
  EXPECT_EQ(m.read8(0xC200000C), 0);
  EXPECT_FALSE(b.cpu->irq);
  m.write32(0xC2000010, __builtin_bswap32(0x20000000));
  EXPECT_EQ(m.read32(0xC2000014), __builtin_bswap32(0x16C311DB)) << "the identifier whatever the step";
}

TEST(Model3Real3D, TheStatusWordAlternatesWithTheFlip) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write32(0xF1180008, __builtin_bswap32(10));
  std::vector<u32> seen;
  for (int f = 0; f < 4; ++f) {
    m.run_frame();
    seen.push_back(m.read32(0x84000000));
  }
  // The two values differ only in bit 1, which changes from one frame to the next.
  EXPECT_EQ(seen, (std::vector<u32>{0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFD}));
}

TEST(Model3Real3D, HostileStatesAreRefused) {
  Real3D r;
  std::vector<u8> image;
  {
    Archive ar(image);
    r.serialize(ar);
  }
  // The count follows four memories of 32-bit words and a texture RAM of 0x400000 16-bit texels,
  // at byte 0x1200000. Any change to the order or size of what is serialized before it must be
  // repeated here, or the test damages some other field.
  const size_t fifo_count_at = 4 * (0x100000 + 0x40000 + 0x100000 + 0x40000) + 2 * 0x400000;
  image[fifo_count_at + 3] = 0x10;  // fifo_count far past the storage
  Archive ar{std::span<const u8>(image)};
  r.serialize(ar);
  EXPECT_TRUE(ar.failed());
  EXPECT_EQ(r.fifo_count(), 0u);
}

}  // namespace
}  // namespace vrn::hw::model3::test
