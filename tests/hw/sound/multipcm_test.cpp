#include "hw/sound/multipcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "state/archive.h"

namespace vrn::hw {
namespace {

constexpr double out_rate = 44642.855;

// Envelope base times (ms) of the chip, by effective rate.
constexpr double base_ms[64] = {
    0,       0,       0,       0,       6222.95, 4978.37, 4148.66, 3556.01, 3111.47, 2489.21,
    2074.33, 1778.0,  1555.74, 1244.63, 1037.19, 889.02,  777.87,  622.31,  518.59,  444.54,
    388.93,  311.16,  259.32,  222.27,  194.47,  155.6,   129.66,  111.16,  97.23,   77.82,
    64.85,   55.6,    48.62,   38.91,   32.43,   27.8,    24.31,   19.46,   16.24,   13.92,
    12.15,   9.75,    8.12,    6.98,    6.08,    4.9,     4.08,    3.49,    3.04,    2.49,
    2.13,    1.9,     1.72,    1.41,    1.18,    1.04,    0.91,    0.73,    0.59,    0.5,
    0.45,    0.45,    0.45,    0.45};

struct SampleDef {
  u32 start = 0x1000;
  bool twelve_bit = false;
  u32 loop = 0;
  u32 end = 0;
  u8 ar = 15, d1r = 0, dl = 0, d2r = 0, krs = 15, rr = 15;
  u8 lfo = 0, am = 0;
};

// A sample ROM image with headers at sample number x 12 and data wherever
// the test puts it.
struct Rom {
  std::vector<u8> bytes = std::vector<u8>(0x40000, 0);

  void header(u32 number, const SampleDef& s) {
    u8* h = &bytes[number * 12];
    const u32 value = (s.start & 0x3FFFFF) | (s.twelve_bit ? 0x400000 : 0);
    h[0] = u8(value >> 16);
    h[1] = u8(value >> 8);
    h[2] = u8(value);
    h[3] = u8(s.loop >> 8);
    h[4] = u8(s.loop);
    const u32 end_field = 0x10000 - s.end;
    h[5] = u8(end_field >> 8);
    h[6] = u8(end_field);
    h[7] = s.lfo;
    h[8] = u8(s.ar << 4 | s.d1r);
    h[9] = u8(s.dl << 4 | s.d2r);
    h[10] = u8(s.krs << 4 | s.rr);
    h[11] = s.am;
  }
  // Signed 16-bit values stored as 8-bit samples (top byte) or packed
  // 12-bit pairs.
  void data(u32 start, const std::vector<i32>& values, bool twelve_bit) {
    if (!twelve_bit) {
      for (size_t i = 0; i < values.size(); ++i) bytes[start + i] = u8(values[i] >> 8);
      return;
    }
    for (size_t i = 0; i < values.size(); i += 2) {
      const u32 a = u32(start + (i / 2) * 3);
      const u32 s0 = u32(values[i]) >> 4 & 0xFFF;
      const u32 s1 = i + 1 < values.size() ? u32(values[i + 1]) >> 4 & 0xFFF : 0;
      bytes[a] = u8(s0 >> 4);
      bytes[a + 1] = u8((s0 & 0x0F) | (s1 & 0x0F) << 4);
      bytes[a + 2] = u8(s1 >> 4);
    }
  }
};

std::vector<i32> sine(u32 length, double period, double amplitude = 24000) {
  std::vector<i32> v(length);
  for (u32 i = 0; i < length; ++i) v[i] = i32(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
  return v;
}

// Voice-select codes: the chip skips every eighth code.
u8 voice_code(u32 voice) { return u8(voice + voice / 7); }

void voice_reg(MultiPcm& chip, u32 voice, u32 reg, u8 data) {
  chip.write(1, voice_code(voice));
  chip.write(2, u8(reg));
  chip.write(0, data);
}

// Sample, pitch, loudest level, pan, key on.
void start_voice(MultiPcm& chip, u32 voice, u32 sample, u8 octave, u32 fnum, u8 pan = 0) {
  voice_reg(chip, voice, 0, u8(pan << 4));
  voice_reg(chip, voice, 2, u8(((fnum & 0x3F) << 2) | (sample >> 8)));
  voice_reg(chip, voice, 1, u8(sample));
  voice_reg(chip, voice, 3, u8(octave << 4 | (fnum >> 6)));
  voice_reg(chip, voice, 5, 0x01);
  voice_reg(chip, voice, 4, 0x80);
}

std::vector<i32> render(MultiPcm& chip, u32 frames) {
  std::vector<i32> out(2 * frames, 0);
  chip.render(out.data(), frames);
  return out;
}

// Cycles per frame from the rising zero crossings of the left channel,
// with the crossing instants interpolated.
double cycles_per_frame(const std::vector<i32>& out) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < out.size() / 2; ++i) {
    const double a = out[2 * (i - 1)], b = out[2 * i];
    if (a < 0 && b >= 0) {
      const double t = double(i - 1) + (-a) / (b - a);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) / (last - first) : 0;
}

TEST(MultiPcmPitch, FollowsTheStepOfOctaveAndFNumber) {
  struct Case {
    u8 octave;
    u32 fnum;
    bool twelve_bit;
  };
  const Case cases[] = {{1, 0, false},   {1, 512, false}, {2, 0, false},  {0, 256, false},
                        {15, 100, false}, {3, 1023, true}, {1, 300, true}, {4, 700, false}};
  constexpr double period = 80;  // samples per cycle in the ROM
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "octave " << int(c.octave) << " fnum " << c.fnum);
    MultiPcm chip;
    Rom rom;
    SampleDef s;
    s.twelve_bit = c.twelve_bit;
    s.end = 0xF000;
    s.loop = 0;
    rom.header(0, s);
    rom.data(s.start, sine(s.end, period), s.twelve_bit);
    chip.set_rom(rom.bytes);
    start_voice(chip, 0, 0, c.octave, c.fnum);
    const auto out = render(chip, 20000);
    const int o = (c.octave - 1) & 15;
    const double speed = (1024.0 + c.fnum) / 1024.0 * (o >= 8 ? std::exp2(o - 16) : std::exp2(o));
    const double expected = speed / period;
    EXPECT_NEAR(cycles_per_frame(out), expected, expected * 0.005);
  }
}

TEST(MultiPcmLoop, PlaysOnFromTheLoopPointWithTheFractionKept) {
  // A looped three-cycle sample against the same wave stored long enough
  // never to loop: the two voices must give identical frames.
  constexpr u32 period = 50;
  for (bool twelve_bit : {false, true}) {
    SCOPED_TRACE(twelve_bit ? "12-bit" : "8-bit");
    Rom rom;
    SampleDef looped;
    looped.start = 0x1000;
    looped.twelve_bit = twelve_bit;
    looped.loop = period;
    looped.end = 3 * period;
    SampleDef straight = looped;
    straight.start = 0x8000;
    straight.loop = 0;
    straight.end = 0xC000;
    rom.header(0, looped);
    rom.header(1, straight);
    rom.data(looped.start, sine(looped.end, period), twelve_bit);
    rom.data(straight.start, sine(straight.end, period), twelve_bit);

    MultiPcm a, b;
    a.set_rom(rom.bytes);
    b.set_rom(rom.bytes);
    start_voice(a, 0, 0, 1, 300);  // 1.29 samples per frame
    start_voice(b, 0, 1, 1, 300);
    const auto out_a = render(a, 4000);
    const auto out_b = render(b, 4000);
    EXPECT_EQ(out_a, out_b);
    EXPECT_NE(*std::max_element(out_a.begin(), out_a.end()), 0);
  }
}

TEST(MultiPcmInterpolation, SlowVoiceGlidesBetweenSamples) {
  // A quarter sample per frame through a rising staircase: each frame lies
  // a quarter of the way further from one sample to the next, so the output
  // rises by the same amount every frame.
  Rom rom;
  SampleDef s;
  s.end = 0x100;
  rom.header(0, s);
  std::vector<i32> ramp(s.end);
  for (u32 i = 0; i < s.end; ++i) ramp[i] = i32(i) * 256;
  rom.data(s.start, ramp, false);
  MultiPcm chip;
  chip.set_rom(rom.bytes);
  start_voice(chip, 0, 0, 15, 0);  // octave -1: 2^-2 samples per frame
  const auto out = render(chip, 400);
  const i32 rise = out[2 * 101] - out[2 * 100];
  ASSERT_GT(rise, 0);
  for (int k = 8; k < 400; ++k) EXPECT_NEAR(out[2 * k] - out[2 * (k - 1)], rise, 1) << "frame " << k;
}

TEST(MultiPcmFormat, TwelveBitPairsUnpackBothNibbles) {
  struct Case {
    i32 even, odd;  // 12-bit sample values
  };
  const Case cases[] = {{0x0F0, 0x00F}, {0x00F, 0x0F0}, {0x7FF, 0x001}, {0x123, 0x456}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.even << " " << c.odd);
    Rom rom;
    SampleDef s;
    s.twelve_bit = true;
    s.end = 0x200;
    rom.header(0, s);
    std::vector<i32> values(s.end);
    for (u32 i = 0; i < s.end; ++i) values[i] = (i & 1 ? c.odd : c.even) << 4;
    rom.data(s.start, values, true);
    MultiPcm chip;
    chip.set_rom(rom.bytes);
    start_voice(chip, 0, 0, 1, 0);
    const auto out = render(chip, 64);
    // Whole-sample steps: frame k plays sample k - 1.
    const double even = out[2 * 11], odd = out[2 * 10];
    EXPECT_NEAR(odd / even, double(c.odd) / c.even, 0.02 * double(c.odd) / c.even + 0.002);
  }
}

// A constant sample so that every frame after the attack has the same value.
struct DcVoice {
  MultiPcm chip;
  Rom rom;
  explicit DcVoice(SampleDef s = {}) {
    if (s.end == 0) s.end = 0x1000;
    rom.header(0, s);
    rom.data(s.start, std::vector<i32>(s.end, 0x4000), false);
    chip.set_rom(rom.bytes);
  }
};

TEST(MultiPcmPan, LeftRightRatiosFollowThePanSteps) {
  for (u8 pan = 0; pan < 16; ++pan) {
    SCOPED_TRACE(::testing::Message() << "pan " << int(pan));
    DcVoice v;
    start_voice(v.chip, 0, 0, 1, 0, pan);
    const auto out = render(v.chip, 16);
    const double left = out[30], right = out[31];
    double want_left = 1, want_right = 1;
    if (pan == 8) want_left = want_right = 0;
    else if (pan == 7) want_left = 0;
    else if (pan == 9) want_right = 0;
    else if (pan >= 1 && pan <= 6) want_left = std::pow(10.0, -3.0 * pan / 20);
    else if (pan >= 10) want_right = std::pow(10.0, -3.0 * (16 - pan) / 20);
    const double full = std::max(left, right);
    if (pan == 8) {
      EXPECT_EQ(left, 0);
      EXPECT_EQ(right, 0);
      continue;
    }
    EXPECT_GT(full, 1000);
    EXPECT_NEAR(left / full, want_left, 0.01);
    EXPECT_NEAR(right / full, want_right, 0.01);
  }
}

TEST(MultiPcmLevel, GlidesAtTheFallAndRiseRatesOrJumps) {
  struct Case {
    u8 from, to;
    bool jump;
    int frames;  // until the level stops changing
  };
  // Rising (quieter) moves 76/4096 of a level step per frame, falling
  // 152/4096; the glide ends when the whole part reaches the target.
  const Case cases[] = {
      {0, 40, false, (40 * 4096 + 75) / 76},
      {60, 20, false, (60 * 4096 - (20 * 4096 + 4095) + 151) / 152},
      {10, 11, false, (4096 + 75) / 76},
      {5, 90, true, 0},
      {90, 5, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.from) << " -> " << int(c.to));
    DcVoice v;
    start_voice(v.chip, 0, 0, 1, 0);
    voice_reg(v.chip, 0, 5, u8(c.from << 1 | 1));
    render(v.chip, 4);
    const i32 before = render(v.chip, 1)[0];
    voice_reg(v.chip, 0, 5, u8(c.to << 1 | (c.jump ? 1 : 0)));
    const auto out = render(v.chip, 8000);
    const i32 final_value = out[2 * 7999];
    int last_change = -1;
    for (int i = 0; i < 8000; ++i)
      if (out[2 * i] != final_value) last_change = i;
    // Frame i is mixed with the level before frame i's own step.
    EXPECT_EQ(last_change + 1, c.frames);
    const double ratio = double(final_value) / before;
    EXPECT_NEAR(20 * std::log10(ratio), -24.0 / 64 * (int(c.to) - int(c.from)), 0.2);
  }
}

TEST(MultiPcmRelease, KeyOffFadesAtTheReleaseRateOrStopsAtOnce) {
  struct Case {
    u8 rr, krs, octave;
    u32 fnum;
    int rate;  // effective rate index
  };
  // KRS 15 turns key scaling off; otherwise the rate gains twice the
  // signed octave plus KRS, plus F-number bit 9, and is clamped to 63.
  const Case cases[] = {{4, 15, 1, 0, 16}, {8, 15, 1, 0, 32},  {11, 15, 1, 0, 44}, {15, 15, 1, 0, 63},
                        {8, 2, 1, 0, 38},  {8, 2, 1, 512, 39}, {6, 1, 14, 0, 22},  {12, 7, 7, 600, 63}};
  for (const Case& c : cases) {
    const u8 rr = c.rr;
    SCOPED_TRACE(::testing::Message() << "RR " << int(rr) << " KRS " << int(c.krs) << " octave " << int(c.octave));
    SampleDef s;
    s.rr = rr;
    s.krs = c.krs;
    DcVoice v(s);
    start_voice(v.chip, 0, 0, c.octave, c.fnum);
    render(v.chip, 10);
    voice_reg(v.chip, 0, 4, 0x00);
    if (rr == 15) {
      EXPECT_EQ(v.chip.active_voices(), 0u);
      const auto out = render(v.chip, 4);
      EXPECT_EQ(out, std::vector<i32>(8, 0));
      continue;
    }
    // The release from full level lasts the base time of its rate
    // stretched by the decay factor.
    const double expected = base_ms[c.rate] * 14.32833 * 44.1 * (double(0x3FF0000) / (1 << 26));
    int frames = 0;
    while (v.chip.active_voices() != 0 && frames < 2'000'000) {
      render(v.chip, 1);
      ++frames;
    }
    EXPECT_NEAR(frames, expected, expected * 0.01 + 1);
    EXPECT_EQ(render(v.chip, 2), std::vector<i32>(4, 0));
  }
}

TEST(MultiPcmEnvelope, AttackRisesAtItsRateThenHolds) {
  // AR 8 without key scaling is rate 32: full level after T(32) at the
  // sample rate the chip's tables assume.
  SampleDef s;
  s.ar = 8;
  DcVoice v(s);
  start_voice(v.chip, 0, 0, 1, 0);
  const auto out = render(v.chip, 6000);
  const double expected = base_ms[32] * 44.1 * (double(0x3FF0000) / (1 << 26));
  int reached = -1;
  for (int i = 0; i < 6000; ++i)
    if (out[2 * i] == out[2 * 5999] && reached < 0) reached = i;
  EXPECT_NEAR(reached, expected, expected * 0.01 + 1);
  EXPECT_LT(out[200], out[2 * 5999] / 4);
}

TEST(MultiPcmPorts, VoiceAndRegisterSelectEdges) {
  DcVoice v;
  // Codes 7 and 15 select no voice: the data port does nothing.
  for (u8 code : {u8(7), u8(15), u8(23), u8(31)}) {
    v.chip.write(1, code);
    v.chip.write(2, 4);
    v.chip.write(0, 0x80);
  }
  EXPECT_EQ(v.chip.key_ons(), 0u);
  // Register-select values above 7 select register 7 (amplitude depth),
  // which must not key anything on.
  v.chip.write(1, 0);
  v.chip.write(2, 0x24);
  v.chip.write(0, 0x80);
  EXPECT_EQ(v.chip.key_ons(), 0u);
  // Code 8 is voice 7; code 30 is voice 27.
  for (u8 code : {u8(8), u8(30)}) {
    v.chip.write(1, code);
    v.chip.write(2, 4);
    v.chip.write(0, 0x80);
  }
  EXPECT_EQ(v.chip.key_ons(), 2u);
  EXPECT_EQ(v.chip.active_voices(), 2u);
}

TEST(MultiPcmRom, UpperMegabyteFollowsTheBank) {
  Rom rom;
  rom.bytes.assign(0x400000, 0);
  SampleDef s;
  s.start = 0x101000;
  s.end = 0x100;
  rom.header(0, s);
  for (u32 bank = 0; bank < 4; ++bank)
    for (u32 i = 0; i < 0x100; ++i) rom.bytes[bank * 0x100000 + s.start - 0x100000 + i] = u8(0x10 * (bank + 1));
  std::vector<i32> levels;
  for (u32 bank = 0; bank < 4; ++bank) {
    MultiPcm chip;
    chip.set_rom(rom.bytes);
    chip.set_bank(bank);
    start_voice(chip, 0, 0, 1, 0);
    levels.push_back(render(chip, 8)[14]);
  }
  // Bank b shows ROM megabyte b, filled with 0x10 x (b + 1).
  for (u32 bank = 1; bank < 4; ++bank)
    EXPECT_NEAR(double(levels[bank]) / levels[0], bank + 1.0, 0.05) << "bank " << bank;

  // Addresses past the ROM and at 0x200000 read silence.
  MultiPcm chip;
  std::vector<u8> small = rom.bytes;
  small.resize(0x100000);
  chip.set_rom(small);
  chip.set_bank(1);
  start_voice(chip, 0, 0, 1, 0);
  EXPECT_EQ(render(chip, 8), std::vector<i32>(16, 0));
}

TEST(MultiPcmRom, WithoutRomVoicesAreSilentButRun) {
  MultiPcm chip;
  start_voice(chip, 3, 0, 1, 0);
  start_voice(chip, 20, 0, 1, 0);
  EXPECT_EQ(chip.key_ons(), 2u);
  EXPECT_EQ(chip.active_voices(), 2u);
  EXPECT_EQ(render(chip, 64), std::vector<i32>(128, 0));
  EXPECT_EQ(chip.frames_rendered(), 64u);
}

TEST(MultiPcmLfo, TremoloAndVibratoStayBounded) {
  struct Case {
    u8 lfo, am;
    double min_db, max_db;  // level swing of the frames
  };
  // Amplitude depth 7 swings 24 dB; pitch depth alone leaves the level.
  const Case cases[] = {{0x38, 0x07, 20, 25}, {0x3F, 0x00, 0, 0.5}, {0x30, 0x05, 4, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "lfo " << int(c.lfo) << " am " << int(c.am));
    SampleDef s;
    s.lfo = c.lfo;
    s.am = c.am;
    DcVoice v(s);
    start_voice(v.chip, 0, 0, 1, 0);
    const auto out = render(v.chip, 44643);
    i32 lo = out[20], hi = out[20];
    for (size_t i = 10; i < out.size() / 2; ++i) {
      lo = std::min(lo, out[2 * i]);
      hi = std::max(hi, out[2 * i]);
    }
    ASSERT_GT(lo, 0);
    const double swing = 20 * std::log10(double(hi) / lo);
    EXPECT_GE(swing, c.min_db);
    EXPECT_LE(swing, c.max_db);
    // The tremolo only takes away: its loudest frames are the plain level.
    DcVoice plain;
    start_voice(plain.chip, 0, 0, 1, 0);
    EXPECT_NEAR(double(hi) / render(plain.chip, 16)[30], 1.0, 0.01);
  }
}

TEST(MultiPcmState, SavedMidNoteContinuesIdentically) {
  Rom rom;
  SampleDef s;
  s.end = 0x2000;
  s.loop = 0x100;
  s.d1r = 3;
  s.dl = 4;
  s.d2r = 2;
  s.lfo = 0x2B;
  s.am = 0x03;
  rom.header(0, s);
  rom.data(s.start, sine(s.end, 37.5), false);
  MultiPcm a;
  a.set_rom(rom.bytes);
  a.set_bank(2);
  for (u32 voice = 0; voice < 28; voice += 3) start_voice(a, voice, 0, u8(voice % 4), voice * 30, u8(voice % 16));
  voice_reg(a, 6, 5, 0x50);  // a glide in progress
  render(a, 3000);
  voice_reg(a, 9, 4, 0x00);  // a release in progress
  render(a, 100);

  std::vector<u8> blob;
  Archive save(blob);
  a.serialize(save);

  MultiPcm b;
  b.set_rom(rom.bytes);
  Archive load(std::span<const u8>(blob.data(), blob.size()));
  b.serialize(load);
  ASSERT_FALSE(load.failed());
  EXPECT_EQ(load.remaining(), 0u);
  EXPECT_EQ(render(a, 5000), render(b, 5000));
  EXPECT_EQ(b.bank(), 2u);
}

TEST(MultiPcmState, RejectsOutOfRangeValues) {
  MultiPcm a;
  std::vector<u8> blob;
  Archive save(blob);
  a.serialize(save);
  // Layout: bank, selected voice, selected register, then 28 voices.
  struct Case {
    size_t offset;
    std::vector<u8> bytes;
  };
  constexpr size_t voice0 = 12;
  constexpr size_t pan = voice0 + 8 + 1 + 24 + 4 + 1 + 2 + 4 + 1;
  const Case cases[] = {
      {0, {4}}, {4, {29}}, {8, {8}}, {pan, {16}}, {pan + 4 + 3, {0x80}},
      // Level 0 gliding to target 100 by the falling step: away from it.
      {pan + 8, {100, 0, 0, 0, 0x68, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset);
    std::vector<u8> bad = blob;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + std::ptrdiff_t(c.offset));
    MultiPcm b;
    Archive load(std::span<const u8>(bad.data(), bad.size()));
    b.serialize(load);
    EXPECT_TRUE(load.failed());
    render(b, 4);  // whatever was restored must be safe to play
  }
}

TEST(MultiPcmGuest, AnyRegisterTrafficOrDamagedStateIsSafe) {
  // Random port writes from the sound program, random ROM contents, then
  // states with random bytes changed: the chip keeps to its buffers.
  std::mt19937 rng(1234);
  Rom rom;
  for (auto& b : rom.bytes) b = u8(rng());
  MultiPcm chip;
  chip.set_rom(rom.bytes);
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 64; ++i) chip.write(rng() & 3, u8(rng()));
    chip.set_bank(rng());
    render(chip, 64);
  }
  std::vector<u8> blob;
  Archive save(blob);
  chip.serialize(save);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<u8> bad = blob;
    for (int i = 0; i < 8; ++i) bad[rng() % bad.size()] = u8(rng());
    MultiPcm other;
    other.set_rom(rom.bytes);
    Archive load(std::span<const u8>(bad.data(), bad.size()));
    other.serialize(load);
    render(other, 256);
  }
}

}  // namespace
}  // namespace vrn::hw
