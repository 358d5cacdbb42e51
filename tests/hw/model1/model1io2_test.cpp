/*
 * Exercises a Z80 I/O board in three ways. Some tests run assembled firmware and read its results
 * from RAM and from the board's counters; others leave the CPU halted and play its part,
 * programming the timers through port_out() and answering interrupts with irq_acknowledge() and
 * reti(); the rest call the memory and port handlers directly, with callbacks as inputs. Where
 * firmware runs, it is set first, then the board is reset, then run() advances it by master clock
 * cycles and returns the Z80 cycles done. Interrupts go from pending to in service to finished,
 * and a channel in service holds back those after it.
 */
#include "hw/model1/model1io2.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/hw/comm/log_capture.h"
#include "tests/hw/model1/model1io_fixture.h"

namespace vrn::hw {
namespace {

using test::load_firmware;

// Firmware that only sits in HALT with interrupts off, so the CTC can be
// driven from the test through the Z80's ports.
const std::vector<u8> halt_firmware = {0xF3, 0x76, 0x18, 0xFD};  // di; halt; jr -3

// Low byte first, as the Z80 stores words: bytes 0x05, 0x00 read as 5.
u16 ram_word(const Model1io2& io, u16 offset) {
  return u16(io.ram()[offset] | (io.ram()[offset + 1u] << 8));
}

TEST(Model1io2, CtcTimerInterruptsEvery4096Cycles) {
  const std::vector<u8> firmware = load_firmware("ctc_timer.bin");
  Model1io2 io;
  io.set_firmware(firmware);
  io.reset();
  // Small steps, so each interrupt is seen within ten Z80 cycles.
  std::vector<u64> raised;
  u64 cycles = 0;
  while (raised.size() < 6) {
    cycles += io.run(25);
    // A step is far shorter than the 4096 cycles between interrupts, so at most one new interrupt
    // is expected per step.
    if (io.counters().ctc_interrupts > raised.size()) raised.push_back(cycles);
    ASSERT_LT(cycles, 100'000u);
  }
  // Starts with the second interrupt, because the time to the first includes the firmware's own
  // setup.
  for (size_t i = 1; i < raised.size(); ++i) {
    EXPECT_NEAR(double(raised[i] - raised[i - 1]), 4096.0, 10.0) << "interrupt " << i;
  }
  EXPECT_EQ(io.ctc_vector_base(), 0x18);
  // The handler ran for each and its RETI let the next one through.
  EXPECT_GE(ram_word(io, 0), 5);
  // The loop ends in the step that counted the sixth interrupt, so its handler may not have stored
  // its count yet; both 5 and 6 are right.
  EXPECT_LE(ram_word(io, 0), 6);
}

TEST(Model1io2, CtcVectorOnlyThroughChannelZero) {
  Model1io2 io;
  io.set_firmware(halt_firmware);
  io.reset();
  // Bit 0 clear marks a vector word. The low three bits are dropped, 0x1E becoming 0x18, because
  // the channel number goes there.
  io.port_out(0x11, 0x1E);
  EXPECT_EQ(io.ctc_vector_base(), 0) << "a vector through channel 1 is ignored";
  io.port_out(0x10, 0x1E);
  EXPECT_EQ(io.ctc_vector_base(), 0x18);
  // 0x87 enables interrupts, resets the channel and announces a time constant. With the prescaler
  // of 16, constant 1 expires after 16 cycles.
  io.port_out(0x12, 0x87);
  io.port_out(0x12, 1);
  io.run(100);  // 39 Z80 cycles: past 16
  EXPECT_TRUE(io.ctc(2).pending);
  EXPECT_TRUE(io.ctc_line());
  EXPECT_TRUE(io.cpu().irq_line());
  // Channel 2 adds twice its number to the base: 0x18 + 4 = 0x1C. The acknowledge moves the
  // channel from pending to in service, which releases the line.
  EXPECT_EQ(io.irq_acknowledge(), 0x1C);
  EXPECT_FALSE(io.ctc_line());
  EXPECT_TRUE(io.ctc(2).in_service);
}

TEST(Model1io2, DaisyChainHoldsLowerChannelsUntilReturn) {
  Model1io2 io;
  io.set_firmware(halt_firmware);
  io.reset();
  io.port_out(0x10, 0x40);  // vector base 0x40
  for (u8 port : {0x10, 0x12}) {
    io.port_out(port, 0x87);
    io.port_out(port, 1);
  }
  io.run(100);
  ASSERT_TRUE(io.ctc(0).pending);
  ASSERT_TRUE(io.ctc(2).pending);
  // run() is not called again below, so the timers stand still and what follows depends only on
  // the acknowledges and returns.
  EXPECT_EQ(io.irq_acknowledge(), 0x40);
  EXPECT_FALSE(io.ctc_line()) << "channel 0 in service blocks channel 2";
  // A blocked acknowledge returns the bare base, which equals channel 0's vector; only the pending
  // flag, checked next, shows that channel 2 was not taken.
  EXPECT_EQ(io.irq_acknowledge(), 0x40) << "nothing acknowledged behind a channel in service";
  EXPECT_TRUE(io.ctc(2).pending);
  io.reti();
  EXPECT_TRUE(io.ctc_line());
  EXPECT_EQ(io.irq_acknowledge(), 0x44);
  io.reti();
  EXPECT_FALSE(io.ctc(2).in_service);
  EXPECT_FALSE(io.ctc_line());
}

TEST(Model1io2, CtcControlWords) {
  struct Case {
    const char* what;
    std::vector<u8> writes;  // to channel 1
    bool running;
    u32 counter;
    u16 control;
  };
  // Loading a constant clears the reset and constant-follows bits: 0x87 becomes 0x81. Bit 8 marks
  // a timer that waits for its trigger, hence 0x0D becomes 0x109. The final 0x03 announces no
  // constant, so it stays as written and the counter keeps 10.
  const Case cases[] = {
      {"constant 0 is 256", {0x87, 0x00}, true, 256, 0x81},
      {"constant 10", {0x05, 10}, true, 10, 0x01},
      {"a timer waiting for a trigger never starts", {0x0D, 10}, false, 10, 0x109},
      {"a counter starts at once", {0x4D, 10}, true, 10, 0x49},
      {"reset stops it", {0x05, 10, 0x03}, false, 10, 0x03},
  };
  for (const Case& c : cases) {
    Model1io2 io;
    io.reset();
    for (u8 v : c.writes) io.port_out(0x11, v);
    EXPECT_EQ(io.ctc(1).running, c.running) << c.what;
    EXPECT_EQ(io.ctc(1).counter, c.counter) << c.what;
    EXPECT_EQ(io.ctc(1).control, c.control) << c.what;
    // The port shows eight bits, so a counter of 256 reads 0.
    EXPECT_EQ(io.port_in(0x11), u8(c.counter)) << c.what;
  }
}

TEST(Model1io2, ControlWithoutInterruptDropsAPendingOne) {
  Model1io2 io;
  io.set_firmware(halt_firmware);
  io.reset();
  io.port_out(0x13, 0x87);
  io.port_out(0x13, 1);
  io.run(100);
  ASSERT_TRUE(io.ctc_line());
  // Bit 7 clear turns the interrupt off. The request already pending must go too, all the way to
  // the CPU's line.
  io.port_out(0x13, 0x03);
  EXPECT_FALSE(io.ctc(3).pending);
  EXPECT_FALSE(io.ctc_line());
  EXPECT_FALSE(io.cpu().irq_line());
}

TEST(Model1io2, MasterCyclesToZ80Cycles) {
  Model1io2 io;
  io.set_firmware(halt_firmware);
  io.reset();
  // The figures fit 9,830,400 added per master cycle and one Z80 cycle per 25,000,000. 2500 cycles
  // give 983 with 1,000,000 left over; 25 more add 245,760,000, which gives 9 and leaves
  // 21,760,000. Keeping the remainder stops short runs from losing time.
  EXPECT_EQ(io.run(2500), 983u);
  EXPECT_EQ(io.run_accumulator(), 1'000'000u);
  EXPECT_EQ(io.run(25), 9u);
  EXPECT_EQ(io.run_accumulator(), 21'760'000u);
  Model1io2 idle;  // no firmware: nothing moves
  EXPECT_EQ(idle.run(2500), 0u);
  EXPECT_EQ(idle.run_accumulator(), 0u);
}

TEST(Model1io2, GunBoardNeedsSetupWrites) {
  const std::vector<u8> firmware = load_firmware("gun_setup.bin");
  Model1io2 io;
  io.set_firmware(firmware);
  io.set_gun_callback(0, [] { return u16(0x1234); });
  io.set_gun_callback(1, [] { return u16(0x0100); });
  io.reset();
  // About 786,000 Z80 cycles, some 150 for each of the 5120 setup writes.
  io.run(2'000'000);
  EXPECT_EQ(io.gun_board_writes(), 5120u);
  EXPECT_EQ(io.ram()[0], 0x80) << "after 5119 writes";
  EXPECT_EQ(io.ram()[1], 0x34);
  EXPECT_EQ(io.ram()[2], 0x12);
  EXPECT_EQ(io.ram()[3], 0xFD) << "0x1234 is past player 1's maximum 0x3FF";
  io.reset();
  EXPECT_EQ(io.read8(0x8100), 0x80) << "a reset forgets the setup";
}

TEST(Model1io2, GunStatus) {
  struct Case {
    const char* what;
    u16 x1, y1, x2, y2;
    std::array<Model1io2::GunRange, 4> ranges;
    u8 status;
  };
  using R = Model1io2::GunRange;
  const R full{0, 0x3FF};
  const R empty{0, 0};
  // Bit 0 reports player 1 and bit 1 player 2 off screen, over a base of 0xFC. The limits
  // themselves count as outside, so 0 is off screen in 0 to 0x3FF. In the calibrated case 20 lies
  // inside 10 to 50 and 5 does not.
  const Case cases[] = {
      {"both inside", 100, 200, 300, 400, {full, full, full, full}, 0xFC},
      {"player 1 at its minimum", 0, 200, 300, 400, {full, full, full, full}, 0xFD},
      {"player 2 at its maximum", 100, 200, 300, 0x3FF, {full, full, full, full}, 0xFE},
      {"an empty range never", 0, 0, 0, 0, {empty, empty, empty, empty}, 0xFC},
      {"calibrated", 20, 200, 5, 400, {R{10, 50}, full, R{10, 50}, full}, 0xFE},
  };
  for (const Case& c : cases) {
    Model1io2 io;
    const u16 v[4] = {c.x1, c.y1, c.x2, c.y2};
    // n is captured by value, since the callback runs after the loop has moved on; v by reference,
    // as it lives until the checks are done.
    for (int n = 0; n < 4; ++n) io.set_gun_callback(n, [&v, n] { return v[n]; });
    io.m_gun_ranges = c.ranges;
    // Setup counts writes, whatever their address in 0x8100-0x810F; the bare board below sends
    // them all to 0x8100.
    for (int i = 0; i < 5120; ++i) io.write8(u16(0x8100 + (i & 15)), 0);
    EXPECT_EQ(io.read8(0x8108), c.status) << c.what;
    EXPECT_EQ(io.read8(0x8104), u8(c.x2)) << c.what;
  }
  Model1io2 bare;  // no coordinates: zero, never off screen
  for (int i = 0; i < 5120; ++i) bare.write8(0x8100, 0);
  EXPECT_EQ(bare.read8(0x8107), 0);
  EXPECT_EQ(bare.read8(0x8108), 0xFC);
  EXPECT_EQ(bare.read8(0x810F), 0xFF);
}

TEST(Model1io2, MemoryMapAndWiring) {
  test::LogCapture log(log::warn);
  const std::vector<u8> firmware(0x4000, 0x22);
  Model1io2 io;
  io.set_firmware(firmware);
  EXPECT_EQ(log.count("model1io2: firmware is 16384 byte(s), less than the 32 KB window"), 1u);
  io.set_input_callback(0, [] { return u8(0x10); });
  u8 lamp = 0, drive = 0;
  io.set_lamp_callback([&lamp](u8 v) { lamp = v; });
  io.m_drive_reply = [] { return u8(0x66); };
  io.m_drive_command = [&drive](u8 v) { drive = v; };
  io.m_analog[6] = [] { return u8(0x96); };
  io.reset();
  EXPECT_EQ(io.read8(0x3FFF), 0x22);
  EXPECT_EQ(io.read8(0x4000), 0xFF);
  io.write8(0xFFFF, 0xAB);
  EXPECT_EQ(io.read8(0xFFFF), 0xAB);
  EXPECT_EQ(io.read8(0x8040), 0xFF);
  EXPECT_EQ(io.read8(0x8080), 0xFF);
  EXPECT_EQ(io.counters().unmapped_reads, 0u);
  // Reads of these two addresses count as mapped, writes to them do not, which makes the two
  // unmapped writes below.
  io.write8(0x8040, 0);
  io.write8(0x8080, 0);
  EXPECT_EQ(io.read8(0xA000), 0xFF);
  EXPECT_EQ(io.counters().unmapped_writes, 2u);
  EXPECT_EQ(io.counters().unmapped_reads, 1u);

  io.write8(0x8008, 0x17);  // ports 0-2 and 4 inputs
  io.write8(0x8006, 0x40);  // upper bank: switches are not blanked
  EXPECT_EQ(io.bank(), 1);
  EXPECT_EQ(io.read8(0x8000), 0x10);
  EXPECT_EQ(io.read8(0x8001), 0xFF);
  EXPECT_EQ(io.read8(0x8004), 0x66);
  io.write8(0x8003, 0x3C);
  EXPECT_EQ(lamp, 0x3C);
  // Clearing bit 4 turns port 4 from input to output: before, it read the drive reply; now a write
  // is a drive command.
  io.write8(0x8008, 0x07);
  io.write8(0x8004, 0x99);
  EXPECT_EQ(drive, 0x99);
  EXPECT_EQ(io.last_drive_command(), 0x99);
  // Needs the upper bank selected above, which adds 4 to the channel. The write starts the
  // conversion, and the reads below each deliver one bit, highest first.
  io.write8(0x8202, 0);  // channel 2 of the upper bank: analog input 6
  u8 v = 0;
  for (int i = 0; i < 8; ++i) v = u8((v << 1) | (io.read8(0x8200) & 1));
  EXPECT_EQ(v, 0x96);
  // Port 5: chip select is bit 4; data out low reads 0xBF at 0x8040.
  io.write8(0x8005, 0x10);
  EXPECT_EQ(io.eeprom().m_state, Eeprom93c46::command);
  io.write8(0x8005, 0x00);
  EXPECT_EQ(io.eeprom().m_state, Eeprom93c46::idle);
}

TEST(Model1io2, RegisterPointerPortsAndPio) {
  Model1io2 io;
  io.reset();
  EXPECT_EQ(io.port_in(0x19), 4);
  // The low three bits choose the register for the next access only.
  io.port_out(0x19, 0x09);  // pointer 1
  EXPECT_EQ(io.port_in(0x19), 1);
  EXPECT_EQ(io.port_in(0x19), 4) << "a read sets the pointer back to 0";
  io.port_out(0x1B, 1);
  io.port_out(0x1B, 1);  // a second write sets it back to 0
  EXPECT_EQ(io.port_in(0x1B), 4);
  EXPECT_EQ(io.port_in(0x18), 0);

  EXPECT_EQ(io.port_in(0x1C), 0xFF) << "input mode reads the PIO input";
  // In input mode the write is latched but not visible; it shows once the port becomes an output.
  io.port_out(0x1C, 0x5A);
  EXPECT_EQ(io.pio(0).output, 0x5A);
  io.port_out(0x1D, 0x0F);  // mode 0: output
  EXPECT_EQ(io.port_in(0x1C), 0x5A);
  io.port_out(0x1D, 0xCF);  // mode 3: the I/O mask follows
  // The same byte as the mode 0 word above, but after a mode 3 word it is taken as the mask. Ones
  // are inputs, so the read joins 0x0F from the input with 0x50 from the latch.
  io.port_out(0x1D, 0x0F);
  EXPECT_EQ(io.pio(0).io_mask, 0x0F);
  EXPECT_EQ(io.port_in(0x1C), 0x5F);
  io.port_out(0x1D, 0x20);  // vector
  EXPECT_EQ(io.pio(0).vector, 0x20);
  io.port_out(0x1F, 0x97);  // interrupt control, mask follows
  io.port_out(0x1F, 0xF0);
  EXPECT_EQ(io.pio(1).interrupt_mask, 0xF0);
  EXPECT_EQ(io.pio(1).interrupt_control, 0x97);
  // Port A's control address shows port B's interrupt control moved down four bits, here 0x09.
  EXPECT_EQ(io.port_in(0x1D), u8(0x97 >> 4));
  io.port_out(0x1F, 0x8F);  // bidirectional: port B has no such mode
  // Port B takes mode 2 as mode 3 and so waits for an I/O mask next.
  EXPECT_EQ(io.pio(1).mode, 3);
  EXPECT_EQ(io.pio(1).control_state, 1);
}

TEST(Model1io2, ResetAndStateRoundTrip) {
  const std::vector<u8> firmware = load_firmware("ctc_timer.bin");
  Model1io2 io;
  io.set_firmware(firmware);
  io.m_gun_ranges[0] = {5, 50};
  io.reset();
  io.run(20'000);
  const std::vector<u8> image = test::save_state(io);
  // Running on first makes the board differ from the image, so the load has real work to do, and
  // gives the state that the replay must reach again.
  io.run(50'000);
  const std::vector<u8> later = test::save_state(io);
  ASSERT_TRUE(test::load_state(io, image));
  EXPECT_EQ(test::save_state(io), image);
  io.run(50'000);
  EXPECT_EQ(test::save_state(io), later) << "the loaded state runs on the same way";

  std::vector<u8> bad = image;
  bad[bad.size() - 1] = 0xFF;  // the run accumulator far above its modulus
  EXPECT_FALSE(test::load_state(io, bad));
  // A refused image leaves the board as it was, with no part of it loaded.
  EXPECT_EQ(test::save_state(io), later);

  io.reset();
  EXPECT_EQ(io.ctc(0).control, 2);
  EXPECT_EQ(io.ctc(0).counter, 256u);
  EXPECT_EQ(io.ctc_vector_base(), 0);
  EXPECT_EQ(io.pio(0).mode, 1);
  EXPECT_EQ(io.pio(0).io_mask, 0xFF);
  EXPECT_EQ(io.m_gun_ranges[0].maximum, 50) << "the calibration survives a reset";
  EXPECT_EQ(io.counters().ctc_interrupts, 0u);
}

}  // namespace
}  // namespace vrn::hw
