// The SCSP's slots, timers, interrupts, MIDI, DMA, output conversion and
// save state.
#include "hw/sound/scsp/scsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "scsp_fixture.h"
#include "state/archive.h"

namespace vrn::hw {
namespace {

using test::Voice;

// One call of the interrupt callback. `sample` is the value of `rendered` at that moment, so an
// event raised by a register write between steps carries the number of the last finished step.
struct IrqEvent {
  u64 sample;
  i32 level;
  bool asserted;
  bool operator==(const IrqEvent&) const = default;
};

class ScspTest : public ::testing::Test {
 protected:
  // Must stay above `chip`: members are built in declaration order, and the chip's constructor
  // takes this RAM.
  test::TestRam ram;
  Scsp chip{ram};
  std::vector<IrqEvent> irqs;
  // step() advances this and test::render() does not, so a test that compares event stamps has to
  // go through step().
  u64 rendered = 0;

  // The timers do not fire while no callback is set, as TimersNeedASoundCpu checks, so a test that
  // waits for a timer interrupt calls this first.
  void with_cpu() {
    chip.set_irq_callback([this](i32 level, bool on) { irqs.push_back({rendered, level, on}); });
  }
  void step(size_t n = 1) {
    for (size_t i = 0; i < n; ++i) {
      ++rendered;  // events during this call are stamped with its number
      i16 out[2];
      chip.render_sample(out);
    }
  }
  // Words 16 * i: the output of a full-level centred slot is then its
  // position in 1/256 samples.
  void ramp_at(u32 address, int count) {
    // With a count of 2048 the last word is 16 * 2047 = 32752, which still fits an i16; a longer
    // ramp would wrap to negative values.
    std::vector<i16> words;
    for (int i = 0; i < count; ++i) words.push_back(i16(16 * i));
    ram.put_words(address, words);
  }
};

// The expected steps are (0x400 + FNS) << (OCT + 2), a right shift where that is negative. FNS
// 0x200 at OCT 0 gives 0x600 << 2 = 0x1800, or 1.5 samples a frame. Frame 3 is then at 0x4800, and
// 0x4800 >> 8 = 72 lies midway between words 4 (64) and 5 (80), so interpolation is checked too.
TEST_F(ScspTest, PitchStepFromOctaveAndFns) {
  struct Case {
    int oct;
    u16 fns;
    u32 step;  // 12 fraction bits
  } cases[] = {{0, 0, 0x1000},        {1, 0, 0x2000},   {-1, 0, 0x800},    {0, 0x200, 0x1800},
               {7, 0x3FF, 0x7FF << 9}, {-2, 0x3FF, 0x7FF}, {-8, 0, 0x400 >> 6}, {3, 0x155, 0x555 << 5}};
  ramp_at(0, 2048);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "oct " << c.oct << " fns " << c.fns);
    chip.reset();
    Voice v;
    // OCT is a four-bit two's complement field: -2 becomes 0xE and lands in the register as
    // 0x7000.
    v.pitch = u16(((c.oct & 0xF) << 11) | c.fns);
    test::program(chip, 0, v);
    test::key(chip, 0, v, true);
    const auto out = test::render(chip, 2000);
    for (u64 n : {1u, 2u, 3u, 1000u, 1999u}) {
      const u64 position = n * c.step;  // in 1/4096 samples
      // The end address is far beyond the 2048-word ramp, so frames that have run past it have no
      // known value. At OCT 7 the step is almost 256 samples, and frame 1000 is skipped here.
      if ((position >> 12) >= 2000) continue;
      EXPECT_EQ(out[2 * n], i16(position >> 8)) << "frame " << n;
    }
  }
}

TEST_F(ScspTest, NoLoopWithZeroEndStopsAtOnceAndClearsKeyOn) {
  Voice v;
  v.lpctl = 0;
  v.lsa = v.lea = 0;
  test::program(chip, 3, v);
  test::key(chip, 3, v, true);
  // Keying takes effect within the register write, before any sample is rendered.
  EXPECT_EQ(chip.m_active_slots, 1u);
  EXPECT_TRUE(chip.read_register(3 * 0x20) & 0x800);
  step();
  EXPECT_EQ(chip.m_active_slots, 0u);
  // The chip itself drops KYONB when the slot ends, so a later KYONEX through another slot does
  // not start this one again.
  EXPECT_FALSE(chip.read_register(3 * 0x20) & 0x800);
}

TEST_F(ScspTest, KeyOnRestartsOnlySlotsInRelease) {
  Voice slow;
  slow.eg = 2;  // a long attack
  Voice fast;
  test::program(chip, 0, slow);
  test::program(chip, 1, fast);
  test::key(chip, 0, slow, true);
  // KYONB without KYONEX (0x1000) is just stored. The key() call below executes it, and its KYONEX
  // reaches slot 0 as well, whose KYONB is still set; the count of 2 shows that slot 0 was not
  // started twice.
  chip.write_register(0x20, u16(fast.ctl() | 0x800));
  test::key(chip, 1, fast, true);
  EXPECT_EQ(chip.statistics().key_ons, 2u);
  step(100);
  // Slot 1 goes to release; keying again restarts it but not slot 0, which
  // is still in its attack.
  chip.write_register(0x20, fast.ctl());
  // KYONEX goes through slot 0 but acts on slot 1 too: its KYONB is now clear, so it enters
  // release and no key-on is counted.
  test::key(chip, 0, slow, true);
  EXPECT_EQ(chip.statistics().key_ons, 2u);
  chip.write_register(0x20, u16(fast.ctl() | 0x800));
  // Slot 0 is still in attack and is left alone, so the count rises by one, for slot 1.
  test::key(chip, 0, slow, true);
  EXPECT_EQ(chip.statistics().key_ons, 3u);
  EXPECT_EQ(chip.m_active_slots, 2u);
}

// A timer fires ((0xFF - count) << prescale) + 1 render calls after its write. 0x02FE has one
// count left at four samples each, hence call 5; 0x0100 gives 255 * 2 + 1 = 511. A count written
// as 0xFF has nothing left to count and does not fire.
TEST_F(ScspTest, TimersFireAfterTheirCountAndRaiseTheirLevel) {
  struct Case {
    int timer;
    u16 value;      // prescale << 8 | count
    u64 fires_at;   // render call, 0 never
  } cases[] = {{0, 0x00FE, 2}, {0, 0x00F0, 16}, {0, 0x02FE, 5}, {0, 0x00FF, 0},
               {1, 0x00FD, 3}, {2, 0x0100, 511}, {2, 0x07FF, 0}};
  const u16 bits[3] = {0x40, 0x80, 0x100};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "timer " << c.timer << " value " << c.value);
    chip.reset();
    with_cpu();
    chip.write_register(0x424, 0x1C0);  // level 1 for A, B and C
    // The three level registers hold bits 0, 1 and 2 of each source's level. Timer C (0x100) has
    // no bit of its own set here, yet level 3 is expected: it takes its level from bit 7, shared
    // with timer B.
    chip.write_register(0x426, 0x080);  // level 3 for B and C
    chip.write_register(0x41E, bits[c.timer]);
    irqs.clear();
    // Restarting the count just before the timer write makes the stamps relative to that write.
    rendered = 0;
    chip.write_register(u16(0x418 + 2 * c.timer), c.value);
    step(600);
    if (c.fires_at == 0) {
      EXPECT_TRUE(irqs.empty());
      EXPECT_FALSE(chip.read_register(0x420) & bits[c.timer]);
      continue;
    }
    ASSERT_FALSE(irqs.empty());
    EXPECT_EQ(irqs.front(), (IrqEvent{c.fires_at, c.timer == 0 ? 1 : 3, true}));
    EXPECT_TRUE(chip.read_register(0x420) & bits[c.timer]);
    // The count stays at 0xFF after firing and does not reload, which is why 600 samples give a
    // single firing.
    EXPECT_EQ(chip.read_register(u16(0x418 + 2 * c.timer)) & 0xFF, 0xFF);
    EXPECT_EQ(chip.statistics().timer_firings, 1u);
  }
}

TEST_F(ScspTest, TimersNeedASoundCpu) {
  chip.write_register(0x418, 0x00FE);
  step(10);
  EXPECT_EQ(chip.statistics().timer_firings, 0u);
}

TEST_F(ScspTest, InterruptResetDeassertsAndPriorityPicksTheLevel) {
  with_cpu();
  chip.write_register(0x424, 0x0048);  // timer A level 1, MIDI bit 0
  chip.write_register(0x428, 0x0008);  // MIDI level 5
  chip.write_register(0x41E, 0x0048);
  // The MIDI source has its bit in 0x424 and 0x428 but not in 0x426, so its level is 1 + 4 = 5.
  // The interrupt is raised inside this call, hence stamp 0.
  chip.push_midi_in(0x90);
  EXPECT_EQ(irqs.back(), (IrqEvent{0, 5, true}));
  chip.write_register(0x418, 0x00FE);
  step(2);
  // Timer A comes before MIDI input in the chip's order.
  EXPECT_EQ(irqs.back(), (IrqEvent{2, 1, true}));
  irqs.clear();
  // Resetting timer A's bit first drops the level being asserted, then raises that of the next
  // pending source. Both happen inside the write, so both events carry stamp 2.
  chip.write_register(0x422, 0x0040);
  ASSERT_GE(irqs.size(), 2u);
  EXPECT_EQ(irqs[0], (IrqEvent{2, 1, false}));
  EXPECT_EQ(irqs[1], (IrqEvent{2, 5, true}));  // MIDI still pending
  // A timer that fired and was not restarted raises its bit again.
  EXPECT_TRUE(chip.read_register(0x420) & 0x40);
}

TEST_F(ScspTest, ScipdWritesStoreOnlyTheCpuBit) {
  with_cpu();
  // The last value, 0xFFDF, has each bit set except the CPU bit 0x20, so one write covers the
  // other sources together.
  for (u16 value : {0x0040, 0x0008, 0x01D8, 0xFFDF}) {
    chip.write_register(0x420, value);
    EXPECT_EQ(chip.read_register(0x420), 0) << value;
  }
  chip.write_register(0x420, 0x0020);
  EXPECT_EQ(chip.read_register(0x420), 0x0020);
}

TEST_F(ScspTest, MidiInputReadsInOrderAndAnEmptyReadDeasserts) {
  with_cpu();
  chip.write_register(0x424, 0x0008);  // MIDI level 1
  chip.write_register(0x41E, 0x0008);
  for (u8 b : {0x90, 0x40, 0x7F}) chip.push_midi_in(b);
  EXPECT_EQ(chip.read_register(0x404) & 0xFF, 0x90);
  EXPECT_EQ(chip.read_register(0x404) & 0xFF, 0x40);
  // Cleared before the last read so that the deassert caused by emptying the queue stands alone in
  // the list.
  irqs.clear();
  EXPECT_EQ(chip.read_register(0x404) & 0xFF, 0x7F);
  EXPECT_EQ(irqs, (std::vector<IrqEvent>{{0, 1, false}}));
  EXPECT_FALSE(chip.read_register(0x420) & 0x08);
  // Empty: the stale byte at the read index, deasserted again.
  irqs.clear();
  EXPECT_EQ(chip.read_register(0x404) & 0xFF, 0x00);
  EXPECT_EQ(irqs, (std::vector<IrqEvent>{{0, 1, false}}));
  EXPECT_EQ(chip.statistics().midi_in_bytes, 3u);
}

// A MIDI byte is 10 bits at 31250 baud, 320 microseconds or about 14.1 samples at 44.1 kHz. Bytes
// written back to back are queued and leave at samples 14, 28 and 42.
TEST_F(ScspTest, MidiOutputIsPacedAtTheSerialLineRate) {
  std::vector<std::pair<u64, u8>> sent;
  chip.set_midi_out_callback([&](u8 b) { sent.push_back({rendered, b}); });
  chip.write_register(0x406, 0x0090);
  step(20);
  EXPECT_EQ(sent, (std::vector<std::pair<u64, u8>>{{14, 0x90}}));
  sent.clear();
  rendered = 0;
  for (u16 b : {0x91, 0x3C, 0x64}) chip.write_register(0x406, b);
  step(50);
  EXPECT_EQ(sent, (std::vector<std::pair<u64, u8>>{{14, 0x91}, {28, 0x3C}, {42, 0x64}}));
  EXPECT_EQ(chip.statistics().midi_out_bytes, 4u);
}

// In the DAC18B pair the same sum of -5 is divided by 4: -1.25 becomes -1 when truncated and -2
// when shifted. Two slots at 32767 would sum to 65534, so those rows reach the clamp.
TEST_F(ScspTest, OutputConversionAndMasterVolume) {
  struct Case {
    i16 sample;
    int slots;
    u16 pan;   // DISDL and DIPAN
    u16 mvol;  // register 0x400
    i16 out;
  } cases[] = {
      {1000, 1, 0xE000, 0x000F, 1000},
      {1000, 1, 0xE000, 0x0007, 466},       // 7/15, truncated
      {-2, 1, 0xC000, 0x010F, -1},          // sum -5: DAC18B divides towards zero
      {-2, 1, 0xC000, 0x000F, -2},          // without it the shift floors
      {32767, 2, 0xE000, 0x000F, 32767},    // clamped
      {32767, 2, 0xE000, 0x010F, 32767},
      {-32768, 2, 0xE000, 0x000F, -32768},
      {-32768, 2, 0xE000, 0x010F, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample << " x" << c.slots << " pan " << c.pan << " mvol " << c.mvol);
    chip.reset();
    // A constant wave makes interpolation and position irrelevant: the four frames rendered at one
    // sample a frame stay inside these 16 words.
    ram.put_words(0, std::vector<i16>(16, c.sample));
    chip.write_register(0x400, c.mvol);
    Voice v;
    v.lea = 16;
    v.pan = c.pan;
    for (int s = 0; s < c.slots; ++s) {
      test::program(chip, s, v);
      // Each slot gets KYONB alone; the single KYONEX after the loop starts them on the same
      // sample.
      chip.write_register(u16(s * 0x20), u16(v.ctl() | 0x800));
    }
    test::key(chip, 0, v, true);
    const auto out = test::render(chip, 4);
    EXPECT_EQ(out[4], c.out);
    EXPECT_EQ(out[5], c.out);
  }
}

TEST_F(ScspTest, DmaMovesWordsAndKeepsItsOwnRegisters) {
  // Memory to registers: eight words over 0x40C-0x41A, which covers the DMA
  // registers themselves.
  const std::vector<i16> words = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x7777, 0x0000, 0x0000};
  ram.put_words(0x1000, words);
  chip.write_register(0x412, 0x1000);
  chip.write_register(0x414, 0x040C);
  // Read back before the start, because the fourth and fifth words of the transfer (0x4444 and
  // 0x5555) are aimed at these two registers and must not change them.
  const u16 before[2] = {chip.read_register(0x412), chip.read_register(0x414)};
  // The transfer completes within this write, so its results can be checked without rendering. The
  // length is in bytes: 16 for the eight words.
  chip.write_register(0x416, 0x1000 | 16);
  EXPECT_EQ(chip.read_register(0x40C), 0x1111);
  EXPECT_EQ(chip.read_register(0x40E), 0x2222);
  EXPECT_EQ(chip.read_register(0x410), 0x3333);
  EXPECT_EQ(chip.read_register(0x412), before[0]);
  EXPECT_EQ(chip.read_register(0x414), before[1]);
  EXPECT_EQ(chip.read_register(0x416), 16);  // DEXE cleared
  EXPECT_EQ(chip.statistics().dma_starts, 1u);

  // Registers to memory: the sound stack copied out.
  for (u16 i = 0; i < 4; ++i) chip.write_register(u16(0x600 + 2 * i), u16(0xA000 + i));
  chip.write_register(0x412, 0x2000);
  chip.write_register(0x414, 0x0600);
  // Bit 0x2000 turns the direction round, from registers to memory.
  chip.write_register(0x416, 0x3000 | 8);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(ram.scsp_read16(0x2000 + 2 * i), 0xA000 + i);
}

TEST_F(ScspTest, DmaThatRewritesItsStartBitRunsOnce) {
  // Each word written to 0x416 carries DEXE: the transfer must not start
  // itself again.
  ram.put_words(0x3000, std::vector<i16>(2048, 0x1FFE));
  // 0xFFE bytes are 2047 words, so the 2048-word fill covers the whole source.
  chip.write_register(0x412, 0x3000);
  chip.write_register(0x414, 0x0416);
  chip.write_register(0x416, 0x1000 | 0xFFE);
  EXPECT_EQ(chip.statistics().dma_starts, 1u);
}

TEST_F(ScspTest, SlowLfoFrequenciesStandStill) {
  ramp_at(0, 2048);
  auto play = [&](u16 lfo) {
    chip.reset();
    Voice v;
    v.lfo = lfo;
    test::program(chip, 0, v);
    test::key(chip, 0, v, true);
    return test::render(chip, 1500);
  };
  const auto plain = play(0);
  // The pitch depth is at its maximum, yet the output must equal that of a voice with no LFO
  // settings. The check after the loop uses the same depth at frequency 31, which proves that the
  // depth would be heard if the LFO moved.
  for (u16 lfof : {0, 3, 7}) EXPECT_EQ(play(u16(lfof << 10 | 7 << 5 | 2 << 8)), plain) << lfof;
  EXPECT_NE(play(u16(31 << 10 | 7 << 5 | 2 << 8)), plain);
}

TEST_F(ScspTest, NoiseWaveStaysInsideThePitchScale) {
  const ScspTables& t = scsp_tables();
  // The noise byte 0 occurs, so the wave reaches +128 and the scale lookup
  // index 256.
  bool reaches = false;
  for (i32 w : t.pitch_wave[3]) reaches |= w == 128;
  EXPECT_TRUE(reaches);
  // The scale is looked up at wave + 128, so it needs 257 entries. An entry 256 left at zero would
  // fall below entry 255 and fail here.
  for (int depth = 1; depth < 8; ++depth) EXPECT_GE(t.pitch_scale[size_t(depth)][256], t.pitch_scale[size_t(depth)][255]);
  // And a slot using it plays through every phase.
  ramp_at(0, 2048);
  Voice v;
  v.lfo = u16(31 << 10 | 3 << 8 | 7 << 5);
  test::program(chip, 0, v);
  test::key(chip, 0, v, true);
  step(44100);
  EXPECT_EQ(chip.m_active_slots, 1u);
}

TEST_F(ScspTest, RegisterWindowDecoding) {
  chip.write_register(0x780, 0x1234);
  EXPECT_EQ(chip.read_register(0x7C0), 0x1234);
  chip.write_register(0x7C2, 0x5678);
  EXPECT_EQ(chip.read_register(0x782), 0x5678);
  // With the mirror off, 0x7C0 and up reads 0 and drops writes, so 0x782 keeps the value it got
  // through the mirror.
  chip.m_dsp_mirror = false;
  EXPECT_EQ(chip.read_register(0x7C0), 0);
  chip.write_register(0x7C2, 0x9999);
  EXPECT_EQ(chip.read_register(0x782), 0x5678);
  for (u16 offset : {0x430, 0x5FE, 0xEE4, 0xFFE}) {
    chip.write_register(offset, 0xFFFF);
    EXPECT_EQ(chip.read_register(offset), 0) << offset;
  }
  // This call takes a word index and a mask of the bits to change: 0xABCD under 0x00FF stores
  // 0x00CD, and the second write fills in the upper byte.
  chip.write_register_masked(0x600 / 2, 0xABCD, 0x00FF);
  EXPECT_EQ(chip.read_register(0x600), 0x00CD);
  chip.write_register_masked(0x600 / 2, 0xABCD, 0xFF00);
  EXPECT_EQ(chip.read_register(0x600), 0xABCD);
}

TEST_F(ScspTest, ResetStopsSlotsAndTheDsp) {
  Voice v;
  test::program(chip, 5, v);
  test::key(chip, 5, v, true);
  chip.write_register(0x800, 0x0080);
  // The write to 0xBF0 is what sets the DSP running, so it comes after the program word.
  chip.write_register(0xBF0, 0);
  EXPECT_FALSE(chip.dsp().m_stopped);
  chip.m_slot_gains[5] = 128;
  chip.reset();
  EXPECT_EQ(chip.m_active_slots, 0u);
  EXPECT_TRUE(chip.dsp().m_stopped);
  EXPECT_EQ(chip.m_slot_gains[5], 128);  // the board's gains survive
}

// --- save state ------------------------------------------------------------

// A busy chip: looping and pitch-modulated voices, a noise voice, LFOs, a
// DSP delay, a running timer and MIDI output in flight.
void busy(Scsp& chip, test::TestRam& ram) {
  std::vector<i16> wave;
  for (int i = 0; i < 256; ++i) wave.push_back(i16(12000 * std::sin(i * 6.2831853 / 256)));
  ram.put_words(0x40000, wave);
  for (int s = 0; s < 12; ++s) {
    Voice v;
    v.sa = 0x40000;
    v.lsa = 16;
    v.lea = 256;
    v.lpctl = u16(1 + s % 3);
    v.pitch = u16(((s % 4) << 11) | (s * 37));
    v.eg = u16(10 + s);
    v.eg2 = u16(0x3C00 | (5 << 5) | 12);
    v.lfo = u16((20 + s) << 10 | (s % 4) << 8 | (s % 8) << 5 | (s % 4) << 3 | (s % 8));
    v.mix = u16((s % 16) << 3 | 5);
    v.pan = u16(0xC000 | (s << 8) | 0xA0);
    v.mod = s == 4 ? 0x6041 : 0;
    if (s == 7) v.ssctl = 1;
    test::program(chip, s, v);
    test::key(chip, s, v, true);
  }
  chip.write_register(0x402, 0x0081);  // ring 16384 words at 0x2000 words
  chip.write_register(0x700, 0x6000);
  chip.write_register(0x780, 0x0100);
  const u16 prog[][4] = {{0x0000, 0xA800, 0x0002, 0x0000}, {0x0000, 0x0000, 0x4002, 0x8000},
                         {0x0000, 0x0000, 0x0000, 0x0000}, {0x0000, 0x0000, 0x2002, 0x8004},
                         {0x0000, 0x8020, 0x0002, 0x0000}, {0x0000, 0x0000, 0x1000, 0x0000}};
  for (u16 n = 0; n < 6; ++n)
    for (u16 w = 0; w < 4; ++w) chip.write_register(u16(0x800 + 8 * n + 2 * w), prog[n][w]);
  // Starts the DSP, so it has to follow the program upload.
  chip.write_register(0xBF0, 0);
  chip.m_gains_active = true;
  chip.m_slot_gains[3] = 300;
  chip.m_slot_gains[9] = 64;
  chip.write_register(0x418, 0x03C0);
  chip.write_register(0x406, 0x90);
  chip.write_register(0x406, 0x3C);
}

TEST_F(ScspTest, StateSavedMidNoteContinuesSampleForSample) {
  with_cpu();
  busy(chip, ram);
  test::render(chip, 3000);
  std::vector<u8> state;
  Archive save(state);
  chip.serialize(save);

  test::TestRam ram2;
  // The chip's state does not contain the sound RAM. The copy needs the same waves and DSP ring
  // contents before it renders.
  ram2.bytes = ram.bytes;
  Scsp fresh(ram2);
  // The saved chip has a sound CPU attached, and timers need one to fire; without it the two chips
  // could part ways.
  fresh.set_irq_callback([](i32, bool) {});
  Archive load{std::span<const u8>(state)};
  fresh.serialize(load);
  ASSERT_FALSE(load.failed());
  EXPECT_EQ(load.remaining(), 0u);
  EXPECT_EQ(fresh.m_active_slots, chip.m_active_slots);
  // Each chip has its own RAM, so the order in which the two renders are evaluated does not
  // matter.
  EXPECT_EQ(test::render(fresh, 20000), test::render(chip, 20000));
  EXPECT_EQ(ram2.bytes, ram.bytes);  // the DSP wrote the same ring buffer
}

TEST_F(ScspTest, StateHasItsFixedSize) {
  std::vector<u8> state;
  Archive save(state);
  chip.serialize(save);
  // Adds up to 100 bytes a slot, and the whole state to 5735. CorruptStatesFailToLoad finds its
  // fields by this layout, so a change here means new offsets there.
  const size_t slot = 32 + 1 + 1 + 4 * 3 + 36 + 2 + 4 + 2 + 4 + 4 + 2;
  const size_t dsp = 4 + 4 + 128 + 64 + 1024 + 512 + 128 + 4 + 64 + 4 + 32 + 1 + 4;
  const size_t size = 48 + 32 * slot + 256 + 1 + 20 + 1 + 2 + 34 + 34 + 12 + 12 + 24 + 12 + 4 + dsp + 4 + 64 +
                      1 + 8 + 4 + 1 + 4 + 16;
  EXPECT_EQ(state.size(), size);
}

TEST_F(ScspTest, CorruptStatesFailToLoad) {
  busy(chip, ram);
  test::render(chip, 100);
  std::vector<u8> good;
  Archive save(good);
  chip.serialize(save);
  const size_t slot = 100, slots = 48;
  // 48 + 32 * 100 + 256 = 3504. Fields are little-endian, so offsets ending in + 3 or + 7 hit the
  // top byte. Several values are the first one out of range, such as slot 32 or interrupt level 8.
  const size_t stack_pointer = slots + 32 * slot + 256;
  struct Case {
    const char* what;
    size_t offset;
    u8 value;
  } cases[] = {
      {"envelope state", slots + 50, 4},
      {"envelope volume", slots + 49, 0x7F},  // top byte of the volume
      {"decay level", slots + 50 + 4 * 6, 32},
      {"attack step sign", slots + 50 + 4 * 2 + 3, 0x80},
      {"stack pointer", stack_pointer, 64},
      {"interrupt level", stack_pointer + 1, 8},
      {"monitored slot", stack_pointer + 21, 32},
      {"MIDI out write index", stack_pointer + 24 + 32, 32},
      {"MIDI in read index", stack_pointer + 24 + 34 + 33, 200},
      // The sample counter sits 33 bytes from the end: a timer started
      // near INT64_MAX would overflow its due time.
      {"sample counter", good.size() - 33 + 7, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<u8> bad = good;
    ASSERT_LT(c.offset, bad.size());
    bad[c.offset] = c.value;
    test::TestRam ram2;
    Scsp fresh(ram2);
    Archive load{std::span<const u8>(bad)};
    fresh.serialize(load);
    EXPECT_TRUE(load.failed());
    test::render(fresh, 200);  // whatever was loaded must still run safely
  }
  // A cut-off state fails too.
  std::vector<u8> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  Scsp fresh(ram);
  Archive load{std::span<const u8>(cut)};
  fresh.serialize(load);
  EXPECT_TRUE(load.failed());
}

// --- guest programs are outside input --------------------------------------

// Fixed-seed xorshift, so a failure repeats.
struct Random {
  // Must not be zero: xorshift would then return zero for ever.
  u64 x = 0x9E3779B97F4A7C15ull;
  u32 next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return u32(x >> 16);
  }
};

TEST_F(ScspTest, ArbitraryRegisterTrafficNeverFaults) {
  with_cpu();
  chip.set_main_irq_callback([](bool) {});
  chip.set_midi_out_callback([](u8) {});
  Random r;
  // Random RAM gives the slots, the DSP and memory-to-register DMA arbitrary data as well.
  for (u32 i = 0; i < ram.bytes.size(); ++i) ram.bytes[i] = u8(r.next());
  for (int round = 0; round < 400; ++round) {
    for (int w = 0; w < 64; ++w) {
      const u32 pick = r.next();
      // Mostly the slot, common and DSP registers, now and then anywhere.
      u16 offset = u16(r.next() & 0xFFE);
      if ((pick & 7) == 0) offset = u16(r.next());
      // Overrides the choice above. Mask 0x2E leaves out bit 4, so these writes land in
      // 0x400-0x40E or 0x420-0x42E.
      if ((pick & 0x70) == 0x10) offset = u16(0x400 + (r.next() & 0x2E));
      chip.write_register(offset, u16(r.next()));
      // Reads are part of the traffic because some change state: reading 0x404 takes a byte from
      // the MIDI queue.
      if ((pick & 0x300) == 0) chip.read_register(u16(r.next() & 0xFFE));
      if ((pick & 0xC00) == 0) chip.push_midi_in(u8(r.next()));
    }
    // Key everything now and then, so the random slots really play.
    if (round % 8 == 0) chip.write_register(0, u16(chip.read_register(0) | 0x1800));
    step(64);
  }
  EXPECT_LE(chip.m_active_slots, 32u);
}

TEST_F(ScspTest, DamagedStatesNeverFault) {
  busy(chip, ram);
  test::render(chip, 500);
  std::vector<u8> good;
  Archive save(good);
  chip.serialize(save);
  Random r;
  int loaded = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<u8> bad = good;
    for (int k = 0; k < 8; ++k) bad[r.next() % bad.size()] = u8(r.next());
    test::TestRam ram2;
    ram2.bytes = ram.bytes;
    Scsp fresh(ram2);
    Archive load{std::span<const u8>(bad)};
    fresh.serialize(load);
    // A rejected state is covered by CorruptStatesFailToLoad; here the damage that passes the
    // checks has to render. The final count makes sure that some rounds got that far.
    if (load.failed()) continue;
    ++loaded;
    test::render(fresh, 256);
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace vrn::hw
