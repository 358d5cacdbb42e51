/*
 * Drives the Model1io board model through its firmware and through direct bus accesses, checking
 * the results in RAM, callbacks, latches and counters. PlainRig supplies known switch, analog and
 * shared-memory values for the tests that execute a program; the others build a bare Model1io and
 * use read8 and write8 so that one address or port is exercised at a time. Direction, bank and
 * converter state carry over from one access to the next, so the order of the writes within a test
 * matters. The last tests cover clock division, reset and saved state.
 */
#include "hw/model1/model1io.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/hw/comm/log_capture.h"
#include "tests/hw/model1/model1io_fixture.h"

namespace vrn::hw {
namespace {

using test::load_firmware;

// The plain board wired to fixed switches and analog channels and a small
// shared RAM.
struct PlainRig {
  Model1io io;
  std::vector<u8> firmware;
  std::array<u8, 0x10000> shared{};
  std::vector<u8> lamps;

  // The callbacks below capture this, so a copied or moved rig would still use the shared memory
  // and lamp list of the old one.
  explicit PlainRig(std::vector<u8> program) : firmware(std::move(program)) {
    io.set_firmware(firmware);
    io.set_input_callback(0, [] { return u8(0x3C); });
    io.set_input_callback(1, [] { return u8(0x3D); });
    io.set_input_callback(2, [] { return u8(0x3E); });
    // Each channel returns a distinct value, so a result names its input: channel 5 gives 0x50 + 5
    // = 0x55. Channel 0 gives 0xA5 because its mixed bits expose a wrong shift order.
    for (u8 n = 0; n < 8; ++n) io.m_analog[n] = [n] { return u8(n == 0 ? 0xA5 : 0x50 + n); };
    io.set_shared_memory_callbacks([this](u16 a) { return shared[a]; },
                                   [this](u16 a, u8 v) { shared[a] = v; });
    io.set_lamp_callback([this](u8 v) { lamps.push_back(v); });
    io.reset();
  }
};

TEST(Model1io, FirmwareReadsBitsSwitchesAndSharedMemory) {
  PlainRig rig(load_firmware("adc_shift.bin"));
  rig.shared[0x1234] = 0x77;
  rig.io.run(100'000);
  const std::vector<u8>& ram = rig.io.ram();
  // 0xA5 shifted out from bit 7, then zeros.
  const std::vector<u8> bits(ram.begin(), ram.begin() + 9);
  // Each read carries one converter bit in bit 0 with the other seven bits high, so a one reads
  // 0xFF and a zero 0xFE.
  EXPECT_EQ(bits, (std::vector<u8>{0xFF, 0xFE, 0xFF, 0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE}));
  EXPECT_EQ(ram[0x09], 0x3C) << "switches 0 in the lower bank";
  EXPECT_EQ(ram[0x0A], 0xFF) << "the upper bank blanks the switches";
  EXPECT_EQ(ram[0x0B], 0x55) << "channel 1 of the upper bank is analog input 5";
  EXPECT_EQ(rig.shared[3], 0x42) << "command 0x73 writes at address 3";
  EXPECT_EQ(ram[0x0C], 0x77) << "port 12 reads at the data latch";
  EXPECT_EQ(rig.io.counters().adc_conversions, 2u);
  EXPECT_EQ(rig.io.counters().shared_writes, 1u);
  EXPECT_EQ(rig.io.counters().shared_reads, 1u);
  EXPECT_EQ(rig.io.counters().unmapped_reads, 0u);
  EXPECT_EQ(rig.io.counters().unmapped_writes, 0u);
}

TEST(Model1io, ConverterBitsRepeatZeroAfterTheEighth) {
  Model1io io;
  io.m_analog[0] = [] { return u8(0xA5); };
  // A channel without a callback converts as all ones, hence the eight 0xFF reads that follow.
  io.write8(0xC002, 0);  // channel 2 has no input
  for (int i = 0; i < 8; ++i) EXPECT_EQ(io.read8(0xC000), 0xFF);
  io.write8(0xC000, 0);
  std::vector<u8> got;
  // Reads at 0xC003 continue the conversion started by the write to 0xC000: the write picks the
  // channel, while the read address does not.
  for (int i = 0; i < 12; ++i) got.push_back(io.read8(0xC003));
  EXPECT_EQ(got, (std::vector<u8>{0xFF, 0xFE, 0xFF, 0xFE, 0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFE, 0xFE, 0xFE}));
}

TEST(Model1io, MemoryMapEdges) {
  test::LogCapture log(log::warn);
  const std::vector<u8> firmware(0x3000, 0x11);
  Model1io io;
  io.set_firmware(firmware);
  io.set_firmware({});
  EXPECT_EQ(log.count("model1io: firmware is 12288 byte(s), less than the 16 KB window"), 1u);
  EXPECT_EQ(log.count("model1io: no firmware; the I/O board will not run and the program will see no inputs"), 1u);
  EXPECT_EQ(io.run(1000), 0u) << "without firmware the Z80 never runs";
  io.set_firmware(firmware);
  EXPECT_EQ(io.read8(0x2FFF), 0x11);
  // The image ends at 0x2FFF, but the ROM window runs on to 0x3FFF. The gap reads 0xFF and is not
  // counted as unmapped, unlike 0x6000 and 0xC004 below.
  EXPECT_EQ(io.read8(0x3000), 0xFF);
  EXPECT_EQ(io.read8(0x3FFF), 0xFF);
  io.write8(0x2000, 0x99);  // the ROM: ignored, not unmapped
  EXPECT_EQ(io.read8(0x2000), 0x11);
  io.write8(0x5FFF, 0x99);
  EXPECT_EQ(io.read8(0x5FFF), 0x99);
  EXPECT_EQ(io.counters().unmapped_writes, 0u);
  EXPECT_EQ(io.counters().unmapped_reads, 0u);
  EXPECT_EQ(io.read8(0x6000), 0xFF);
  EXPECT_EQ(io.read8(0xC004), 0xFF);
  io.write8(0x7000, 1);
  EXPECT_EQ(io.counters().unmapped_reads, 2u);
  EXPECT_EQ(io.counters().unmapped_writes, 1u);
  EXPECT_EQ(io.port_in(0x1234), 0xFF);
  io.port_out(0x12, 0);
  EXPECT_EQ(io.counters().port_reads, 1u);
  EXPECT_EQ(io.counters().port_writes, 1u);
}

TEST(Model1io, PortWiring) {
  Model1io io;
  u8 drive = 0;
  io.set_drive_callbacks([] { return u8(0x81); }, [&drive](u8 v) { drive = v; });
  std::vector<u8> lamps;
  io.set_lamp_callback([&lamps](u8 v) { lamps.push_back(v); });
  io.m_analog[4] = [] { return u8(0x44); };
  // A set bit in the direction register makes that port an input: 0x5E is 0101 1110, so bits 1 to
  // 4 and 6. The later 0x4E differs only in bit 4.
  io.write8(0x8008, 0x5E);  // 1-4 and 6 inputs
  EXPECT_EQ(io.read8(0x8001), 0xFF) << "no switches installed";
  EXPECT_EQ(io.read8(0x8004), 0x81);
  EXPECT_EQ(io.read8(0x8006), 0xFF) << "the EEPROM's data out idles high";
  io.write8(0x8008, 0x4E);  // port 4 an output again: drives its latch
  io.write8(0x8004, 0x12);
  EXPECT_EQ(drive, 0x12);
  io.write8(0x8005, 0x34);
  EXPECT_EQ(lamps.back(), 0x34);
  EXPECT_EQ(io.counters().lamp_writes, 1u);
  // Bit 0 of port 0 selects the analog bank, which adds 4 to the channel number.
  io.write8(0x8000, 0x01);
  EXPECT_EQ(io.bank(), 1);
  io.write8(0xC000, 0);
  u8 v = 0;
  // Bits arrive highest first, so shifting left rebuilds the byte: 0100 0100 is 0x44.
  for (int i = 0; i < 8; ++i) v = u8((v << 1) | (io.read8(0xC000) & 1));
  EXPECT_EQ(v, 0x44) << "channel 0 of the upper bank is analog input 4";
}

TEST(Model1io, EepromThroughPortZero) {
  Model1io io;
  io.eeprom().set_word(3, 0xBEEF);
  io.write8(0x8008, 0x40);  // port 6 an input
  // Bits: 5 data in, 6 chip select, 7 clock.
  auto clock_bit = [&io](int bit) {
    // Bit 6 stays set in all three writes, since dropping chip select would end the command. Data
    // is set up with the clock low, before the rising edge.
    const u8 base = u8(0x40 | (bit << 5));
    io.write8(0x8000, base);
    io.write8(0x8000, u8(base | 0x80));
    io.write8(0x8000, base);
  };
  io.write8(0x8000, 0x40);
  // A start bit 1, the opcode 10, then the six address bits 000011, which is word 3.
  for (int bit : {1, 1, 0, 0, 0, 0, 0, 1, 1}) clock_bit(bit);  // READ word 3
  EXPECT_EQ(io.read8(0x8006), 0x7F) << "the dummy zero";
  u16 word = 0;
  for (int i = 0; i < 16; ++i) {
    clock_bit(0);
    // Data out sits in bit 7 and the other bits read high, so 0xFF is a one and 0x7F a zero.
    word = u16((word << 1) | (io.read8(0x8006) == 0xFF ? 1 : 0));
  }
  EXPECT_EQ(word, 0xBEEF);
  io.write8(0x8000, 0x00);
  EXPECT_EQ(io.eeprom().m_state, Eeprom93c46::idle);
}

TEST(Model1io, RunsAtFourTwentyFifthsOfTheMasterClock) {
  Model1io io;
  const std::vector<u8> firmware = {0x18, 0xFE};  // jr $
  io.set_firmware(firmware);
  io.reset();
  // 10 * 4 = 40 gives 1 cycle and leaves 15 of 25.
  EXPECT_EQ(io.run(10), 1u);
  EXPECT_EQ(io.run_remainder(), 15u);
  // The remainder carries over: 3 * 4 + 15 = 27 gives 1 cycle and leaves 2. Without the carry,
  // short runs would lose time.
  EXPECT_EQ(io.run(3), 1u);
  EXPECT_EQ(io.run_remainder(), 2u);
  EXPECT_EQ(io.run(2500), 400u);
}

TEST(Model1io, ResetKeepsLatchesAndEepromAndClearsTheRest) {
  PlainRig rig(load_firmware("adc_shift.bin"));
  // Running first fills the RAM and the counters, so the zeros checked after the reset prove that
  // it cleared them.
  rig.io.run(100'000);
  rig.io.eeprom().set_word(0, 0x1234);
  rig.io.write8(0x8005, 0x5A);
  rig.io.reset();
  EXPECT_EQ(rig.io.ram()[0], 0);
  EXPECT_EQ(rig.io.bank(), 0);
  EXPECT_EQ(rig.io.io().m_direction, 0);
  EXPECT_EQ(rig.io.io().m_data_latch, 0);
  EXPECT_EQ(rig.io.io().m_latches[5], 0x5A);
  EXPECT_EQ(rig.io.eeprom().word(0), 0x1234);
  EXPECT_EQ(rig.io.counters().adc_conversions, 0u);
  EXPECT_EQ(rig.io.cpu().pc(), 0);
}

TEST(Model1io, StateRoundTripAndRefusedLoad) {
  PlainRig rig(load_firmware("adc_shift.bin"));
  // 1001 * 4 = 4004 leaves a remainder of 4, so the image holds a nonzero one.
  rig.io.run(1'001);
  const std::vector<u8> image = test::save_state(rig.io);
  EXPECT_EQ(image.size() > Model1io::ram_size, true);
  // Moves the state away from the image, so the comparison after the load fails if a saved field
  // is not restored.
  rig.io.run(100'000);
  ASSERT_TRUE(test::load_state(rig.io, image));
  EXPECT_EQ(test::save_state(rig.io), image);
  // Running on from the loaded state gives what the first run gave.
  rig.io.run(100'000);
  EXPECT_EQ(rig.io.ram()[0x0B], 0x55);

  const std::vector<u8> before = test::save_state(rig.io);
  std::vector<u8> bad = image;
  bad.back() = 200;  // a run remainder of 25 or more
  EXPECT_FALSE(test::load_state(rig.io, bad));
  // A refused load must leave the board as it was, not half overwritten.
  EXPECT_EQ(test::save_state(rig.io), before);
  std::vector<u8> cut(image.begin(), image.end() - 3);
  EXPECT_FALSE(test::load_state(rig.io, cut));
  EXPECT_EQ(test::save_state(rig.io), before);
}

}  // namespace
}  // namespace vrn::hw
