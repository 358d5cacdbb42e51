#include "hw/sound/ym3438.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "state/archive.h"

namespace vrn::hw {
namespace {

constexpr double fm_sample_rate = 8'000'000.0 / 144;

// Register offsets of the slots S1-S4 inside an operator register block.
constexpr u32 slot_offset[4] = {0, 8, 4, 12};

void reg(Ym3438& chip, u32 addr, u8 data) {
  const u32 port = addr >= 0x100 ? 2 : 0;
  chip.write(port, u8(addr));
  chip.write(port + 1, data);
}

// Register address of slot `s` of channel `ch` (0-5) in block `base`.
u32 op_reg(u32 base, u32 ch, u32 s) { return (ch >= 3 ? 0x100 : 0) + base + (ch % 3) + slot_offset[s]; }
u32 ch_reg(u32 base, u32 ch) { return (ch >= 3 ? 0x100 : 0) + base + (ch % 3); }

struct Voice {
  u8 algorithm = 7;
  u8 feedback = 0;
  u8 tl[4] = {127, 127, 127, 0};  // only S4 heard
  u8 ar = 31, d1r = 0, d2r = 0, sl = 0, rr = 15, ks = 0;
  u8 mul = 1, dt = 0;
  u8 ssg = 0;
  u8 am = 0;
  u8 block = 4;
  u32 fnum = 644;
  u8 pan_ams_pms = 0xC0;
};

void set_voice(Ym3438& chip, u32 ch, const Voice& v) {
  for (u32 s = 0; s < 4; ++s) {
    reg(chip, op_reg(0x30, ch, s), u8(v.dt << 4 | v.mul));
    reg(chip, op_reg(0x40, ch, s), v.tl[s]);
    reg(chip, op_reg(0x50, ch, s), u8(v.ks << 6 | v.ar));
    reg(chip, op_reg(0x60, ch, s), u8(v.am << 7 | v.d1r));
    reg(chip, op_reg(0x70, ch, s), v.d2r);
    reg(chip, op_reg(0x80, ch, s), u8(v.sl << 4 | v.rr));
    reg(chip, op_reg(0x90, ch, s), v.ssg);
  }
  reg(chip, ch_reg(0xB0, ch), u8(v.feedback << 3 | v.algorithm));
  reg(chip, ch_reg(0xB4, ch), v.pan_ams_pms);
  reg(chip, ch_reg(0xA4, ch), u8(v.block << 3 | v.fnum >> 8));
  reg(chip, ch_reg(0xA0, ch), u8(v.fnum));
}

u8 key_channel(u32 ch) { return u8(ch >= 3 ? ch + 1 : ch); }
void key_on(Ym3438& chip, u32 ch, u8 slots = 0xF) { reg(chip, 0x28, u8(slots << 4 | key_channel(ch))); }
void key_off(Ym3438& chip, u32 ch) { reg(chip, 0x28, key_channel(ch)); }

// FM samples as the chip makes them (left channel, scaled).
std::vector<i32> fm_samples(Ym3438& chip, u32 n) {
  std::vector<i32> out(n);
  for (u32 i = 0; i < n; ++i) {
    chip.clock_sample();
    out[i] = chip.current_left();
  }
  return out;
}

// Cycles per sample from interpolated rising zero crossings.
double frequency(const std::vector<i32>& s) {
  double first = -1, last = -1;
  int n = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double t = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++n;
    }
  }
  return n > 1 ? (n - 1) / (last - first) : 0;
}

double rms(const std::vector<i32>& s, size_t from = 0) {
  double mean = 0;
  for (size_t i = from; i < s.size(); ++i) mean += s[i];
  mean /= double(s.size() - from);
  double sum = 0;
  for (size_t i = from; i < s.size(); ++i) sum += (s[i] - mean) * (s[i] - mean);
  return std::sqrt(sum / double(s.size() - from));
}

// Largest magnitude in each window of `w` samples.
std::vector<i32> window_peaks(const std::vector<i32>& s, size_t w) {
  std::vector<i32> peaks;
  for (size_t i = 0; i + w <= s.size(); i += w) {
    i32 p = 0;
    for (size_t j = i; j < i + w; ++j) p = std::max(p, std::abs(s[j]));
    peaks.push_back(p);
  }
  return peaks;
}

TEST(Ym3438Pitch, CarrierFollowsTheFNumberFormula) {
  struct Case {
    u8 block;
    u32 fnum;
    u8 mul;
  };
  const Case cases[] = {{2, 1200, 1}, {4, 644, 1}, {4, 1200, 1}, {6, 700, 1},
                        {7, 1500, 1}, {3, 900, 0}, {3, 900, 3}, {0, 2047, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block " << int(c.block) << " fnum " << c.fnum << " mul "
                                      << int(c.mul));
    Ym3438 chip;
    Voice v;
    v.block = c.block;
    v.fnum = c.fnum;
    v.mul = c.mul;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    const auto s = fm_samples(chip, 111111);
    const double mul = c.mul == 0 ? 0.5 : c.mul;
    const double expected = c.fnum * std::exp2(c.block - 1) / double(1 << 20) * mul;
    EXPECT_NEAR(frequency(s), expected, expected * 0.002);
  }
}

TEST(Ym3438Level, EachTotalLevelStepIsThreeQuartersOfADecibel) {
  auto level = [](u8 tl) {
    Ym3438 chip;
    Voice v;
    v.tl[3] = tl;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    return rms(fm_samples(chip, 20000), 1000);
  };
  const double full = level(0);
  ASSERT_GT(full, 1000);
  for (u8 tl : {u8(1), u8(2), u8(3), u8(4), u8(6), u8(8), u8(12)}) {
    SCOPED_TRACE(::testing::Message() << "TL " << int(tl));
    EXPECT_NEAR(20 * std::log10(level(tl) / full), -0.75 * tl, 0.1);
  }
  EXPECT_EQ(level(127), 0);
}

// A carrier with a 16-sample cycle starting at phase 0, so that every
// window of 16 samples holds the wave's true peak.
Voice peak_probe() {
  Voice v;
  v.block = 7;
  v.fnum = 1024;
  return v;
}

// Samples from the first window at or below `from_db` to the first at or
// below `to_db`, relative to full scale.
double fall_time(const std::vector<i32>& peaks, double full, double from_db, double to_db) {
  int a = -1, b = -1;
  for (size_t i = 0; i < peaks.size(); ++i) {
    const double db = peaks[i] > 0 ? 20 * std::log10(peaks[i] / full) : -200;
    if (a < 0 && db <= from_db) a = int(i);
    if (b < 0 && db <= to_db) b = int(i);
  }
  return a >= 0 && b >= 0 ? double(b - a) * 16 : -1;
}

TEST(Ym3438Envelope, DecayTimesFollowTheRateTable) {
  // 0 to 96 dB decay times at 8 MHz. The probe's key code is 30, and KS 0
  // adds 30 >> 3 = 3, so each D1R gives the effective rate 2 x D1R + 3.
  struct Case {
    u8 d1r, ks;
    double ms_96db;
  };
  // Effective rate 4k + j updates every 2^(11 - k) envelope clocks (every
  // third sample) with an average step of (4 + j)/8; from rate 48 every
  // clock, doubling every four rates; 8 from 60. KS 0-3 adds the key code
  // shifted right by 3 - KS: 3, 7, 15 or 30 here.
  const Case cases[] = {
      {16, 0, 1024 / 0.875 * 3 * 8 / fm_sample_rate * 1000},  // rate 35
      {20, 0, 1024 / 0.875 * 3 * 2 / fm_sample_rate * 1000},  // rate 43
      {22, 0, 1024 / 0.875 * 3 * 1 / fm_sample_rate * 1000},  // rate 47
      {24, 0, 1024 / 1.75 * 3 / fm_sample_rate * 1000},       // rate 51
      {26, 0, 1024 / 3.5 * 3 / fm_sample_rate * 1000},        // rate 55
      {29, 0, 1024 / 8.0 * 3 / fm_sample_rate * 1000},        // rate 61
      {12, 1, 1024 / 0.875 * 3 * 16 / fm_sample_rate * 1000}, // rate 31
      {10, 2, 1024 / 0.875 * 3 * 8 / fm_sample_rate * 1000},  // rate 35
      {8, 3, 1024 / 0.75 * 3 / fm_sample_rate * 1000},        // rate 46
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "D1R " << int(c.d1r) << " KS " << int(c.ks));
    Ym3438 chip;
    Voice v = peak_probe();
    v.d1r = c.d1r;
    v.ks = c.ks;
    v.sl = 15;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    const auto peaks = window_peaks(fm_samples(chip, 120000), 16);
    const double full = peaks[0];
    // 18 dB of the fall, a fixed share of the 96 dB time.
    const double t = fall_time(peaks, full, -3, -21);
    const double expected = c.ms_96db * 18.0 / 96.0 / 1000 * fm_sample_rate;
    EXPECT_NEAR(t, expected, expected * 0.05 + 16);
  }
}

TEST(Ym3438Pitch, DetuneShiftsThePhaseStepByKeyCode) {
  struct Case {
    u8 block;
    u32 fnum;
    u8 dt;
    i32 delta;  // phase-step units added before the multiplier
  };
  // Key code 30 (block 7, F-number 1024) and key code 4 (block 1, 600).
  const Case cases[] = {{7, 1024, 0, 0},  {7, 1024, 1, 8},  {7, 1024, 2, 16}, {7, 1024, 3, 22},
                        {7, 1024, 5, -8}, {7, 1024, 7, -22}, {1, 600, 1, 1},  {1, 600, 3, 2},
                        {1, 600, 6, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block " << int(c.block) << " DT " << int(c.dt));
    Ym3438 chip;
    Voice v;
    v.block = c.block;
    v.fnum = c.fnum;
    v.dt = c.dt;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    const double step = double((c.fnum << c.block) >> 1) + c.delta;
    const double expected = step / double(1 << 20);
    EXPECT_NEAR(frequency(fm_samples(chip, c.block == 1 ? 400000 : 40000)), expected, expected * 2e-5);
  }
}

TEST(Ym3438Envelope, AttackTimesHalveEveryFourRates) {
  auto attack_samples = [](u8 ar) {
    Ym3438 chip;
    Voice v = peak_probe();
    v.ar = ar;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    const auto peaks = window_peaks(fm_samples(chip, 200000), 16);
    const i32 full = *std::max_element(peaks.begin(), peaks.end());
    for (size_t i = 0; i < peaks.size(); ++i)
      if (peaks[i] >= full) return double(i) * 16;
    return -1.0;
  };
  // AR 8 to 16 give rates 19 to 35 at the probe's key code.
  const double t8 = attack_samples(8);
  ASSERT_GT(t8, 0);
  for (u8 ar : {u8(10), u8(12), u8(14), u8(16)}) {
    SCOPED_TRACE(::testing::Message() << "AR " << int(ar));
    const double t = attack_samples(ar);
    EXPECT_NEAR(t8 / t, std::exp2((ar - 8) / 2.0), std::exp2((ar - 8) / 2.0) * 0.08);
  }
  // Rates 62 and 63 start at full level.
  Ym3438 chip;
  Voice v = peak_probe();
  set_voice(chip, 0, v);
  key_on(chip, 0);
  const auto peaks = window_peaks(fm_samples(chip, 64), 16);
  EXPECT_EQ(peaks[0], peaks[3]);
}

TEST(Ym3438Envelope, ReleaseFallsAndKeyOnRestarts) {
  Ym3438 chip;
  Voice v = peak_probe();
  v.rr = 10;
  set_voice(chip, 0, v);
  key_on(chip, 0);
  const auto on = window_peaks(fm_samples(chip, 1600), 16);
  key_off(chip, 0);
  const auto off = window_peaks(fm_samples(chip, 20000), 16);
  EXPECT_GT(on.back(), 1000);
  EXPECT_EQ(off.back(), 0);
  key_on(chip, 0);
  const auto again = window_peaks(fm_samples(chip, 64), 16);
  EXPECT_EQ(again.back(), on.back());
}

TEST(Ym3438Algorithm, CarriersAreTheSlotsHeard) {
  // Only one slot at full level at a time: it is heard exactly when the
  // algorithm sends it to the output.
  constexpr u8 carriers[8] = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};
  for (u8 alg = 0; alg < 8; ++alg) {
    for (u32 s = 0; s < 4; ++s) {
      SCOPED_TRACE(::testing::Message() << "algorithm " << int(alg) << " S" << s + 1);
      Ym3438 chip;
      Voice v;
      v.algorithm = alg;
      for (u32 i = 0; i < 4; ++i) v.tl[i] = i == s ? 0 : 127;
      set_voice(chip, 1, v);
      key_on(chip, 1);
      const double level = rms(fm_samples(chip, 2000));
      if (carriers[alg] & (1u << s)) EXPECT_GT(level, 1000);
      else EXPECT_EQ(level, 0);
    }
  }
  // All four carriers of algorithm 7 at full level sum past the channel's
  // 14-bit range: the output is clipped there and reaches the clip exactly.
  Ym3438 chip;
  Voice v;
  for (u8& tl : v.tl) tl = 0;
  set_voice(chip, 1, v);
  key_on(chip, 1);
  const auto samples = fm_samples(chip, 4000);
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  EXPECT_EQ(*low, (-8192 >> 5) * 128 / 6);
  EXPECT_EQ(*high, (8191 >> 5) * 128 / 6);
}

TEST(Ym3438Algorithm, ModulationAndFeedbackChangeTheWave) {
  auto wave = [](u8 alg, u8 fb, u8 modulator_tl) {
    Ym3438 chip;
    Voice v;
    v.algorithm = alg;
    v.feedback = fb;
    v.tl[0] = modulator_tl;
    v.tl[1] = v.tl[2] = 127;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    return fm_samples(chip, 4000);
  };
  const auto pure = wave(7, 0, 127);
  // S1 modulating S4 through S2 and S3 at zero output changes nothing:
  // a silent modulator leaves the carrier a sine.
  EXPECT_EQ(wave(0, 0, 0), wave(7, 0, 127));
  // S1 straight into S4 (algorithm 2) does modulate.
  EXPECT_NE(wave(2, 0, 20), pure);
  // Feedback on a silent S1 does nothing; on a heard S1 it reshapes it.
  EXPECT_EQ(wave(0, 7, 127), pure);
  const auto fb0 = [] {
    Ym3438 chip;
    Voice v;
    v.tl[0] = 0;
    v.tl[3] = 127;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    return fm_samples(chip, 4000);
  }();
  const auto fb7 = [] {
    Ym3438 chip;
    Voice v;
    v.tl[0] = 0;
    v.tl[3] = 127;
    v.feedback = 7;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    return fm_samples(chip, 4000);
  }();
  EXPECT_NE(fb0, fb7);
  EXPECT_NEAR(frequency(fb0), 644 * 8.0 / (1 << 20), 0.0002);
}

TEST(Ym3438Timers, FlagsRiseAfterExactlyTheirPeriods) {
  struct Case {
    u32 timer;  // 0 = A, 1 = B
    u32 value;
    u32 samples;
  };
  const Case cases[] = {{0, 0, 1024}, {0, 1, 1023}, {0, 700, 324}, {0, 1023, 1},
                        {1, 0, 16 * 256}, {1, 200, 16 * 56}, {1, 255, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.timer ? "B " : "A ") << c.value);
    Ym3438 chip;
    if (c.timer == 0) {
      reg(chip, 0x24, u8(c.value >> 2));
      reg(chip, 0x25, u8(c.value & 3));
      reg(chip, 0x27, 0x05);
    } else {
      reg(chip, 0x26, u8(c.value));
      reg(chip, 0x27, 0x0A);
    }
    const u8 flag = c.timer ? 2 : 1;
    u32 n = 0;
    while (!(chip.read_status() & flag) && n < 5000) {
      chip.clock_sample();
      ++n;
    }
    EXPECT_EQ(n, c.samples);
    EXPECT_TRUE(chip.irq());
    // The timer reloads: the next overflow comes a whole period later.
    reg(chip, 0x27, u8(c.timer ? 0x2A : 0x15));
    EXPECT_EQ(chip.read_status(), 0);
    EXPECT_FALSE(chip.irq());
    for (u32 i = 0; i < c.samples - 1; ++i) chip.clock_sample();
    EXPECT_EQ(chip.read_status(), 0);
    chip.clock_sample();
    EXPECT_EQ(chip.read_status(), flag);
  }
}

TEST(Ym3438Timers, EnableLoadAndHostEdges) {
  // Running without its flag enable, a timer counts but raises nothing.
  Ym3438 chip;
  reg(chip, 0x24, 0xFF);
  reg(chip, 0x25, 0x03);
  reg(chip, 0x27, 0x01);
  for (int i = 0; i < 5; ++i) chip.clock_sample();
  EXPECT_EQ(chip.timer_a_expiries(), 5u);
  EXPECT_EQ(chip.read_status(), 0);
  EXPECT_FALSE(chip.irq());
  // Clearing the load bit stops it.
  reg(chip, 0x27, 0x00);
  for (int i = 0; i < 5; ++i) chip.clock_sample();
  EXPECT_EQ(chip.timer_a_expiries(), 5u);

  // A duration below two samples' worth still takes one sample.
  Ym3438 host;
  host.set_timer(1, 100);
  host.clock_sample();
  EXPECT_EQ(host.timer_b_expiries(), 1u);
  // A negative duration disarms a timer about to expire.
  host.set_timer(0, 144);
  host.set_timer(0, -1);
  host.set_timer(7, 144);  // no such timer
  for (int i = 0; i < 4; ++i) host.clock_sample();
  EXPECT_EQ(host.timer_a_expiries(), 0u);
}

TEST(Ym3438Csm, TimerAKeysChannelThree) {
  Ym3438 chip;
  Voice v = peak_probe();
  v.rr = 15;
  set_voice(chip, 2, v);
  reg(chip, 0x24, 0xF0);  // 64 samples
  reg(chip, 0x25, 0x00);
  const auto silent = fm_samples(chip, 200);
  EXPECT_EQ(rms(silent), 0);
  reg(chip, 0x27, 0x81);  // CSM, timer A running
  const auto keyed = fm_samples(chip, 400);
  EXPECT_GT(rms(keyed), 100);
  // Normal mode: the timer alone keys nothing; the CSM key-on lasted one
  // sample, so the fast release has silenced the channel.
  reg(chip, 0x27, 0x01);
  fm_samples(chip, 2000);
  EXPECT_EQ(rms(fm_samples(chip, 400)), 0);
}

TEST(Ym3438Channel3, SpecialModeGivesEachSlotItsOwnFrequency) {
  // S1, S2, S3 and S4 of channel 3 as four carriers; in special mode S4
  // keeps the channel's frequency and A9, AA, A8 set S1, S2, S3.
  struct Case {
    u32 slot;
    u32 lo_reg, hi_reg;
    u32 fnum;
  };
  const Case cases[] = {{0, 0xA9, 0xAD, 900}, {1, 0xAA, 0xAE, 1100}, {2, 0xA8, 0xAC, 1300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "S" << c.slot + 1);
    Ym3438 chip;
    Voice v;
    v.fnum = 500;
    for (u32 i = 0; i < 4; ++i) v.tl[i] = i == c.slot ? 0 : 127;
    set_voice(chip, 2, v);
    reg(chip, c.hi_reg, u8(4 << 3 | c.fnum >> 8));
    reg(chip, c.lo_reg, u8(c.fnum));
    key_on(chip, 2);
    const double normal = frequency(fm_samples(chip, 20000));
    EXPECT_NEAR(normal, 500 * 8.0 / (1 << 20), 1e-5);
    reg(chip, 0x27, 0x40);
    const double special = frequency(fm_samples(chip, 20000));
    EXPECT_NEAR(special, c.fnum * 8.0 / (1 << 20), 1e-5);
  }
}

TEST(Ym3438Dac, DacByteReplacesChannelSix) {
  struct Case {
    u8 value;
    u8 pan;
  };
  const Case cases[] = {{0x00, 0xC0}, {0x40, 0xC0}, {0x80, 0xC0}, {0xC3, 0x80}, {0xFF, 0x40}, {0x7F, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DAC " << int(c.value) << " pan " << int(c.pan));
    Ym3438 chip;
    // Channel 6 is playing a note the DAC must hide.
    set_voice(chip, 5, Voice{});
    key_on(chip, 5);
    reg(chip, 0x1B6, c.pan);
    reg(chip, 0x2B, 0x80);
    reg(chip, 0x2A, c.value);
    const i32 raw = (i32(c.value) - 128) * 2;
    chip.clock_sample();
    chip.clock_sample();
    EXPECT_EQ(chip.current_left(), (c.pan & 0x80) ? raw * 128 / 6 : 0);
    EXPECT_EQ(chip.current_right(), (c.pan & 0x40) ? raw * 128 / 6 : 0);
    // Through the resampler a steady value comes out unchanged, at 30 %.
    std::vector<i32> out(2 * 8, 0);
    chip.render(out.data(), 8);
    EXPECT_EQ(out[14], ((c.pan & 0x80) ? raw * 128 / 6 : 0) * 30 / 100);
    EXPECT_EQ(out[15], ((c.pan & 0x40) ? raw * 128 / 6 : 0) * 30 / 100);
  }
}

TEST(Ym3438Ssg, EnvelopeShapesRepeatHoldOrInvert) {
  struct Case {
    u8 mode;
    bool repeats;  // the level comes back up after falling
    bool ends_high;
    int legs;      // sweeps of 48 dB per repetition
  };
  const Case cases[] = {{0x08, true, false, 1}, {0x09, false, false, 0}, {0x0A, true, false, 2},
                        {0x0B, false, true, 0}, {0x0C, true, false, 1},  {0x0D, false, true, 0},
                        {0x0E, true, false, 2}, {0x0F, false, false, 0}};
  // D1R 24 at the probe's key code is rate 51: steps averaging 1.75, four
  // times faster under SSG-EG, every third sample; 512 steps make a sweep.
  const double sweep = 512 / (4 * 1.75) * 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "SSG " << int(c.mode));
    Ym3438 chip;
    Voice v = peak_probe();
    v.ssg = c.mode;
    v.d1r = 24;
    v.sl = 15;
    set_voice(chip, 0, v);
    key_on(chip, 0);
    const auto peaks = window_peaks(fm_samples(chip, 30000), 16);
    const i32 full = *std::max_element(peaks.begin(), peaks.end());
    ASSERT_GT(full, 1000);
    // Count the times the level crosses half scale going up after the start.
    int rises = 0;
    size_t first = 0, last = 0;
    for (size_t i = 2; i < peaks.size(); ++i) {
      if (peaks[i - 1] < full / 2 && peaks[i] >= full / 2) {
        if (rises++ == 0) first = i;
        last = i;
      }
    }
    if (c.repeats) {
      ASSERT_GE(rises, 3);
      const double period = double(last - first) * 16 / (rises - 1);
      EXPECT_NEAR(period, c.legs * sweep, c.legs * sweep * 0.1);
    } else {
      EXPECT_LE(rises, 1);
    }
    const i32 end = peaks.back();
    if (c.ends_high) {
      EXPECT_GE(end, full * 9 / 10);
    } else if (!c.repeats) {
      EXPECT_LE(end, full / 100);
    }
  }
}

TEST(Ym3438Lfo, TremoloDepthFollowsAms) {
  struct Case {
    u8 ams;
    double db;
  };
  const Case cases[] = {{0, 0}, {1, 1.4}, {2, 5.9}, {3, 11.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "AMS " << int(c.ams));
    Ym3438 chip;
    Voice v = peak_probe();
    v.am = 1;
    v.pan_ams_pms = u8(0xC0 | c.ams << 4);
    set_voice(chip, 0, v);
    reg(chip, 0x22, 0x08 | 7);  // fastest LFO, 72 Hz
    key_on(chip, 0);
    const auto peaks = window_peaks(fm_samples(chip, 16000), 16);
    const i32 hi = *std::max_element(peaks.begin() + 4, peaks.end());
    const i32 lo = *std::min_element(peaks.begin() + 4, peaks.end());
    ASSERT_GT(lo, 0);
    EXPECT_NEAR(20 * std::log10(double(hi) / lo), c.db, 0.35);
  }
}

TEST(Ym3438Lfo, VibratoSwingsThePitchByPms) {
  // Pitch at the LFO's two extremes: for PMS 7 the swing is 80 cents each
  // way. Measured from the average frequency over a slow LFO half cycle
  // against the unmodulated pitch: it must stay centred.
  for (u8 pms : {u8(0), u8(4), u8(7)}) {
    SCOPED_TRACE(::testing::Message() << "PMS " << int(pms));
    Ym3438 chip;
    Voice v;
    v.block = 6;
    v.fnum = 1000;
    v.pan_ams_pms = u8(0xC0 | pms);
    set_voice(chip, 0, v);
    reg(chip, 0x22, 0x08);  // 3.98 Hz
    key_on(chip, 0);
    const auto s = fm_samples(chip, 108 * 128 * 2);
    const double centre = 1000 * 32.0 / (1 << 20);
    EXPECT_NEAR(frequency(s), centre, centre * 0.003);
    // Highest and lowest local pitch over 1/16 of an LFO cycle.
    double hi = 0, lo = 1;
    const size_t w = 108 * 8;
    for (size_t i = 0; i + w <= s.size(); i += w) {
      const double f = frequency(std::vector<i32>(s.begin() + long(i), s.begin() + long(i + w)));
      hi = std::max(hi, f);
      lo = std::min(lo, f);
    }
    const double cents = 1200 * std::log2(hi / lo);
    constexpr double depth[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
    EXPECT_NEAR(cents, 2 * depth[pms] * 0.9, 2 * depth[pms] * 0.15 + 1);
  }
}

TEST(Ym3438Output, FmRateOverOneSecondOfOutput) {
  Ym3438 chip;
  std::vector<i32> out(2 * 44642, 0);
  chip.render(out.data(), 44642);
  EXPECT_NEAR(double(chip.samples_generated()), 55555, 1);
  EXPECT_EQ(out, std::vector<i32>(2 * 44642, 0));
}

TEST(Ym3438State, SavedMidNoteContinuesIdentically) {
  Ym3438 a;
  for (u32 ch = 0; ch < 6; ++ch) {
    Voice v;
    v.algorithm = u8(ch);
    v.feedback = u8(ch + 1);
    v.tl[0] = 20;
    v.tl[1] = 30;
    v.tl[2] = 10;
    v.d1r = 8;
    v.sl = 4;
    v.d2r = 3;
    v.rr = 6;
    v.ssg = ch == 4 ? 0x0A : 0;
    v.am = 1;
    v.fnum = 400 + 100 * ch;
    v.pan_ams_pms = u8(0xC0 | 0x25);
    set_voice(a, ch, v);
    key_on(a, ch);
  }
  reg(a, 0x22, 0x0B);
  reg(a, 0x24, 0x80);
  reg(a, 0x26, 0xF0);
  reg(a, 0x27, 0x4F);
  reg(a, 0xAD, 0x22);  // latched, not yet taken
  std::vector<i32> warm(2 * 3000, 0);
  a.render(warm.data(), 3000);
  key_off(a, 3);

  std::vector<u8> blob;
  Archive save(blob);
  a.serialize(save);
  Ym3438 b;
  Archive load(std::span<const u8>(blob.data(), blob.size()));
  b.serialize(load);
  ASSERT_FALSE(load.failed());
  EXPECT_EQ(load.remaining(), 0u);
  // Both finish the latched write the same way.
  reg(a, 0xA9, 0x10);
  reg(b, 0xA9, 0x10);
  std::vector<i32> out_a(2 * 8000, 0), out_b(2 * 8000, 0);
  a.render(out_a.data(), 8000);
  b.render(out_b.data(), 8000);
  EXPECT_EQ(out_a, out_b);
  EXPECT_EQ(a.read_status(), b.read_status());
}

TEST(Ym3438State, RejectsDamagedState) {
  Ym3438 a;
  set_voice(a, 0, Voice{});
  key_on(a, 0);
  std::vector<i32> warm(2 * 100, 0);
  a.render(warm.data(), 100);
  std::vector<u8> blob;
  Archive save(blob);
  a.serialize(save);
  // Byte vector length (4), then the chip: magic (4), registers (512),
  // address (4), ...
  struct Case {
    size_t offset;
    u8 value;
  };
  const Case cases[] = {{4, 0x00}, {4 + 4 + 512 + 1, 0x02}, {blob.size() - 1, 0x80}, {0, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset);
    std::vector<u8> bad = blob;
    bad[c.offset] = c.value;
    Ym3438 b;
    Archive load(std::span<const u8>(bad.data(), bad.size()));
    b.serialize(load);
    EXPECT_TRUE(load.failed());
    std::vector<i32> out(2 * 100, 0);
    b.render(out.data(), 100);
  }
}

TEST(Ym3438Guest, AnyRegisterTrafficOrDamagedStateIsSafe) {
  std::mt19937 rng(99);
  Ym3438 chip;
  std::vector<i32> out(2 * 64, 0);
  for (int round = 0; round < 300; ++round) {
    for (int i = 0; i < 32; ++i) chip.write(rng() & 3, u8(rng()));
    chip.read_status();
    chip.render(out.data(), 64);
  }
  std::vector<u8> blob;
  Archive save(blob);
  chip.serialize(save);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<u8> bad = blob;
    for (int i = 0; i < 8; ++i) bad[4 + rng() % (bad.size() - 4)] = u8(rng());
    Ym3438 other;
    Archive load(std::span<const u8>(bad.data(), bad.size()));
    other.serialize(load);
    other.render(out.data(), 64);
  }
}

}  // namespace
}  // namespace vrn::hw
