// Init and the frame loop: board constants by step, the interrupt
// timeline, the blanking interval's waits and repeats, the frame hand-over
// and the VRAM write log.
#include "tests/hw/model3/model3_fixture.h"

namespace vrn::hw::model3::test {
namespace {

// A frame is 424 lines, 40 of blanking and 384 visible, and its cycle count is exactly 424 times
// the line's: 2,706 * 424 = 1,147,344.
TEST(Model3Init, ConstantsByStep) {
  struct Case {
    u8 step;
    u32 hz, per_frame, per_line, bridge;
  };
  const Case cases[] = {{0, 66'000'000, 1'147'344, 2'706, 261},
                        {1, 100'000'000, 1'738'400, 4'100, 261},
                        {2, 166'000'000, 2'885'744, 6'806, 262},
                        {3, 166'000'000, 2'885'744, 6'806, 262}};
  for (const Case& c : cases) {
    Board b(c.step);
    ASSERT_TRUE(b.init());
    EXPECT_EQ(b.m().cpu_hz(), c.hz);
    EXPECT_EQ(b.m().cycles_per_frame(), c.per_frame);
    EXPECT_EQ(b.m().cycles_per_line(), c.per_line);
    EXPECT_EQ(b.m().vblank_cycles(), c.per_line * 40);
    EXPECT_EQ(b.m().bridge().type(), c.bridge);
    EXPECT_EQ(b.cpu->attaches, 1);
  }
}

TEST(Model3Init, NoCromNoMachine) {
  Board b;
  // Drops the crom region that Board's constructor supplies, the one thing init is then missing.
  b.roms = rom::RomSet{};
  LogCapture log;
  EXPECT_FALSE(b.init());
  EXPECT_NE(log.text().find("model3: 'tv3_test' has no crom region"), std::string::npos);
  b.m().run_frame();
  EXPECT_EQ(b.m().frames_run(), 0u) << "run_frame does nothing before a good init";
}

TEST(Model3Init, AnUnsupportedNetBoardGameRunsWithThePlaceholder) {
  Board b;
  b.game.model3.netboard = true;
  LogCapture log;
  ASSERT_TRUE(b.init());
  EXPECT_NE(log.text().find("net board: 'tv3_test' is not supported"), std::string::npos);
  CommBoard* comm = b.m().comm_board();
  ASSERT_NE(comm, nullptr);
  EXPECT_FALSE(comm->linked());
  EXPECT_EQ(comm->node_count(), 0);
  // Checks only that a placeholder board accepts having no transport.
  comm->set_transport(nullptr);
}

TEST(Model3Init, WithoutACpuTimeStillPasses) {
  Board b;
  ASSERT_TRUE(b.init());
  // The machine owned the scripted CPU and Board keeps just a raw pointer to it, so b.cpu must not
  // be used from here on.
  b.m().set_main_cpu(nullptr);
  b.m().run_frame();
  b.m().run_frame();
  EXPECT_EQ(b.m().frames_run(), 2u);
  // The first frame has only its 384 visible lines, the second all 424.
  EXPECT_EQ(b.m().master_cycles(), u64(384 + 424) * b.m().cycles_per_line());
  EXPECT_EQ(b.m().cpu_state().registers, "no PowerPC core");
  EXPECT_TRUE(b.m().cpu_state().halted);
}

// The cycle of every change of the CPU's interrupt line, and the pending
// bits at each rise.
struct Timeline {
  std::vector<std::pair<u64, u32>> rises;
};

TEST(Model3Frame, TheFirstFrameHasNoBlankingAndNoDisplayStart) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write8(0xF0100014, 0x0F);
  m.run_frame();
  EXPECT_EQ(m.master_cycles(), 384u * m.cycles_per_line());
  EXPECT_EQ(m.irq().pending, IrqLatch::vblank) << "no 0x0D in the first frame";
  // Clears what the first frame left pending, so the next check sees the second frame's interrupts
  // alone.
  m.irq().acknowledge(0xFF);
  m.run_frame();
  EXPECT_EQ(m.irq().pending, IrqLatch::vblank | IrqLatch::display_start);
  EXPECT_EQ(m.master_cycles(), u64(384 + 424) * m.cycles_per_line());
}

TEST(Model3Frame, DisplayStartComesAfterTheBlankingInterval) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.run_frame();
  u64 display_start = 0;
  const u64 frame_start = m.master_cycles();
  b.cpu->on_run = [&](i64 c) {
    // Runs at the start of each slice and keeps the first cycle at which display start is pending;
    // 0 stands for not seen yet. The second frame is measured because the first has no blanking
    // interval.
    if (!display_start && (m.irq().pending & 0x01)) display_start = m.master_cycles();
    return c;
  };
  m.run_frame();
  EXPECT_EQ(display_start - frame_start, m.vblank_cycles());
}

TEST(Model3Frame, AnUnacknowledgedVblankWaitGivesUp) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write8(0xF0100014, 0x02);
  m.run_frame();  // raises 0x02, never acknowledged
  const u64 start = m.master_cycles();
  u64 display_start = 0;
  b.cpu->on_run = [&](i64 c) {
    if (!display_start && (m.irq().pending & 0x01)) display_start = m.master_cycles();
    return c;
  };
  m.run_frame();
  // The wait for the acknowledge must not lengthen the interval: display start still comes after
  // 40 lines and the frame still lasts 424.
  EXPECT_EQ(display_start - start, m.vblank_cycles());
  EXPECT_EQ(m.master_cycles() - start, 424u * m.cycles_per_line());
}

TEST(Model3Frame, SoundRepeatsStopAfter129AndLengthenTheInterval) {
  Board b(0);
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write8(0xF0100014, 0x40);
  m.write8(0xF0080004, 0x20);
  m.run_frame();
  u32 raises = 0;
  u64 display_start = 0;
  const u64 start = m.master_cycles();
  b.cpu->on_run = [&](i64 c) {
    if (m.irq().pending & IrqLatch::sound) {
      ++raises;
      // Acknowledging each one lets the next be seen as new, so raises counts the interrupts and
      // not the slices in which one is pending.
      m.irq().acknowledge(IrqLatch::sound);
    }
    if (!display_start && (m.irq().pending & 0x01)) display_start = m.master_cycles();
    return c;
  };
  m.run_frame();
  EXPECT_EQ(raises, 129u);
  EXPECT_EQ(m.sound_irq_repeats(), 129u);
  // 129 repeats at 1,000 cycles each. The budget is 40 lines of 2,706 cycles, so the repeats
  // overrun it by 20,760 and drive it below zero.
  EXPECT_EQ(display_start - start, 129'000u) << "past the 108,240-cycle budget";
  EXPECT_LT(m.vblank_budget(), 0) << "the budget is signed";
}

TEST(Model3Frame, AHaltedCoreStillLetsTheFramePass) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  // The core reports 0 cycles used, so time can only advance if the frame loop charges the slice
  // itself.
  b.cpu->on_run = [](i64) { return i64(0); };  // halted: runs nothing
  m.run_frame();
  m.run_frame();
  EXPECT_EQ(m.frames_run(), 2u);
  EXPECT_EQ(m.master_cycles(), u64(384 + 424) * m.cycles_per_line()) << "each slice passes whole";
}

TEST(Model3Frame, AnInterruptRaisedInsideARunStopsIt) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.run_frame();
  bool done = false;
  b.cpu->on_run = [&](i64 c) {
    if (done) return c;
    done = true;
    m.irq().raise(IrqLatch::dma);
    // ScriptCpu clears this flag when a run begins, so finding it set here means that the raise
    // stopped this very run. Returning 10 then plays a core that left its slice early.
    EXPECT_TRUE(b.cpu->stopped);
    return i64(10);
  };
  const u64 before = m.master_cycles();
  m.run_frame();
  // Nothing acknowledges the interrupt, so the line is still asserted at the end of the frame.
  EXPECT_TRUE(b.cpu->irq);
  EXPECT_GT(m.master_cycles(), before);
}

TEST(Model3Frame, SerialsReloadAndSnapshots) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.run_frame();
  EXPECT_EQ(m.current_frame().serial, 1u);
  EXPECT_EQ(m.current_frame().texture_reload, 1);
  EXPECT_EQ(m.current_frame().status_bit, 1);
  EXPECT_EQ(m.current_frame().step, 3);
  EXPECT_TRUE(m.current_frame().texture_updates.empty());
  m.write32(0x8C000100, 0xCAFEBABE);  // culling RAM high, word 0x40
  m.run_frame();
  EXPECT_EQ(m.current_frame().serial, 2u);
  EXPECT_EQ(m.current_frame().texture_reload, 0);
  EXPECT_EQ(m.current_frame().culling_ram_high[0x40], 0xBEBAFECAu);
  m.run_frame();
  // Frames alternate between two slots, and the word was written only once. The third frame uses
  // the slot the second did not fill, so it must pick up that earlier change as well.
  EXPECT_EQ(m.current_frame().culling_ram_high[0x40], 0xBEBAFECAu) << "the other slot caught up";
  EXPECT_EQ(m.current_frame_index(), 1u);
}

TEST(Model3Frame, VramWritesDuringTheVisibleLinesAreLogged) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write32(0xF1001000, 0x11223344);
  m.run_frame();
  bool written = false;
  b.cpu->on_run = [&](i64 c) {
    // During line 10's interval: after line 9's registers were recorded.
    if (!written && m.tilegen_protected()) {
      const u32 line_cycles = m.cycles_per_line();
      // The first frame took 384 lines, the blanking interval 40 more and then nine visible lines
      // pass: 433 * 6,806 + 1 = 2,946,999 cycles.
      if (m.master_cycles() >= m.vblank_cycles() + 384u * line_cycles + 9u * line_cycles + 1) {
        m.write8(0xF1001003, 0x99);
        written = true;
      }
    }
    return std::min<i64>(c, 1000);
  };
  m.run_frame();
  ASSERT_TRUE(written);
  const std::vector<TilegenWrite>& w = m.current_frame().tilegen_writes;
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].offset, 0x1000u);
  // The log holds the whole word after the write, not just the byte. Bytes 11 22 33 44 read as
  // 0x44332211, and storing 0x99 in byte 3 makes it 0x99332211.
  EXPECT_EQ(w[0].value, 0x99332211u);
  EXPECT_EQ(w[0].line, 10u);
  EXPECT_EQ(m.current_frame().tilegen_vram[0x1003], 0x44) << "the snapshot is from display start";
  EXPECT_EQ(m.tilegen_vram()[0x1003], 0x99);
}

TEST(Model3Frame, TheClockCarriesItsRemainder) {
  Board b(0);
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  const u64 start = m.rtc().seconds;
  u64 cycles = 0;
  for (int f = 0; f < 120; ++f) m.run_frame();
  cycles = m.master_cycles();
  EXPECT_EQ(m.rtc().seconds - start, cycles / 66'000'000);
  // Whole seconds and leftover must add up to the cycles run. If no interval is lengthened, 120
  // frames are 384 + 119 * 424 lines, or 137,573,040 cycles: 2 seconds and 5,573,040 left over.
  EXPECT_EQ(m.rtc().remainder, cycles % 66'000'000);
}

TEST(Model3Frame, ResetKeepsBackupRamAndTheClock) {
  Board b;
  ASSERT_TRUE(b.init());
  Model3& m = b.m();
  m.write32(0xF00C0000, 0x12345678);
  m.write32(0x100, 0x12345678);
  m.rtc().seconds = 5;
  m.run_frame();
  m.reset();
  EXPECT_EQ(m.read32(0xF00C0000), 0x12345678u);
  EXPECT_EQ(m.read32(0x100), 0u);
  // The frame before the reset is about 2.6 million cycles at 166 MHz, too short to complete a
  // second, so 5 is still the exact value.
  EXPECT_EQ(m.rtc().seconds, 5u);
  EXPECT_EQ(m.frames_run(), 0u);
  EXPECT_EQ(m.crom_bank(), 255u);
}

}  // namespace
}  // namespace vrn::hw::model3::test
