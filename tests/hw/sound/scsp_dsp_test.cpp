// The SCSP effect DSP: its packed-float format, the data path of one step,
// ring-buffer addressing, and a delay line run through the whole chip.
#include "hw/sound/scsp/scsp_dsp.h"

#include <gtest/gtest.h>

#include <vector>

#include "hw/sound/scsp/scsp.h"
#include "scsp_fixture.h"
#include "state/archive.h"

namespace vrn::hw {
namespace {

// One program step by its fields.
struct Op {
  u16 tra = 0, twt = 0, twa = 0;
  u16 xsel = 0, ysel = 0, ira = 0, iwt = 0, iwa = 0;
  u16 table = 0, mwt = 0, mrd = 0, ewt = 0, ewa = 0, adrl = 0, frcl = 0, shift = 0, yrl = 0, negb = 0,
      zero = 0, bsel = 0;
  u16 nofl = 0, coef = 0, masa = 0, adreb = 0, nxadr = 0;

  std::array<u16, 4> words() const {
    return {u16(tra << 8 | twt << 7 | twa),
            u16(xsel << 15 | ysel << 13 | ira << 6 | iwt << 5 | iwa),
            u16(table << 15 | mwt << 14 | mrd << 13 | ewt << 12 | ewa << 8 | adrl << 7 | frcl << 6 | shift << 4 |
                yrl << 3 | negb << 2 | zero << 1 | bsel),
            u16(nofl << 15 | coef << 9 | masa << 2 | adreb << 1 | nxadr)};
  }
};

class DspTest : public ::testing::Test {
 protected:
  test::TestRam ram;
  ScspDsp dsp;
  void SetUp() override { dsp.init(&ram); }
  void load(const std::vector<Op>& program) {
    for (size_t n = 0; n < program.size(); ++n) {
      const auto w = program[n].words();
      for (u32 i = 0; i < 4; ++i) dsp.write_mpro(u32(n * 4 + i), w[i]);
    }
    dsp.start();
  }
};

TEST(DspFloat, KnownWords) {
  struct Case {
    u16 word;
    i32 value;
  } unpacked[] = {{0x0000, 0x400000},  {0x8000, -0x800000}, {0x07FF, 0x7FF800}, {0x0800, 0x200000},
                  {0x5800, 0x000800},  {0x6000, 0},         {0x6001, 1},        {0xE7FF, -1},
                  {0x7FFF, 0x7FF},     {0xDFFF, -0x801}};
  for (const Case& c : unpacked) EXPECT_EQ(ScspDsp::unpack(c.word), c.value) << std::hex << c.word;
  struct PackCase {
    i32 value;
    u16 word;
  } packed[] = {{0, 0x6000},       {0x400000, 0x0000}, {-0x800000, 0x8000}, {0x7FFFFF, 0x07FF},
                {1, 0x6001},       {-1, 0xE7FF},       {0x000800, 0x5800},  {0x123456, 0x111A},
                {-0x123456, 0x96E5}};
  for (const PackCase& c : packed) EXPECT_EQ(ScspDsp::pack(c.value), c.word) << std::hex << c.value;
}

TEST(DspFloat, NormalisedWordsSurviveARoundTrip) {
  for (u32 w = 0; w < 0x10000; ++w) {
    if (((w >> 11) & 0xF) > 11) continue;  // exponents 12-15 unpack to the same values as 12
    ASSERT_EQ(ScspDsp::pack(ScspDsp::unpack(u16(w))), w) << std::hex << w;
  }
}

TEST(DspFloat, PackingKeepsTheTopElevenSignificantBits) {
  // Against an independent float model: the value unpacked from pack(v)
  // differs from v only below its top 11 significant bits.
  for (i32 v = -0x800000; v < 0x800000; v += 977) {
    const i32 back = ScspDsp::unpack(ScspDsp::pack(v));
    const i32 magnitude = v < 0 ? ~v : v;
    int bits = 0;
    while ((magnitude >> bits) != 0) ++bits;
    const i32 step = bits > 11 ? 1 << (bits - 11) : 1;
    ASSERT_LT(std::abs(back - v), step) << v;
  }
}

TEST_F(DspTest, ShiftModesSaturateOrWrap) {
  struct Case {
    i32 acc;
    u16 shift;
    i32 result;
  } cases[] = {{0x500000, 0, 0x500000},  {0x500000, 1, 0x7FFFFF},  {0x500000, 2, -0x600000},
               {0x500000, 3, 0x500000},  {-0x500000, 1, -0x800000}, {-0x500000, 2, 0x600000},
               {0x300000, 1, 0x600000},  {-0x7FFFFF, 0, -0x7FFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.acc << " shift " << c.shift);
    dsp.init(&ram);
    dsp.m_temp[0] = c.acc;
    // Step 0: ACC = TEMP[0] through B; step 1 writes SHIFTED to TEMP[1].
    load({Op{}, Op{.twt = 1, .twa = 1, .shift = c.shift, .zero = 1}});
    dsp.run();
    EXPECT_EQ(dsp.m_temp[1], c.result);
  }
}

TEST_F(DspTest, CoefficientsAreSignedThirteenBitGains) {
  struct Case {
    u16 coef;
    i32 input;
    i32 result;
  } cases[] = {{0x8000, 0x100000, -0x100000}, {0x4000, 0x100000, 0x080000}, {0x7FF8, 0x100000, 0x0FFF00},
               {0xC000, 0x100000, -0x080000}, {0x0008, 0x100000, 0x000100}, {0x0007, 0x100000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.coef);
    dsp.init(&ram);
    dsp.m_coef[3] = c.coef;
    dsp.m_mems[2] = c.input;
    load({Op{.xsel = 1, .ysel = 1, .ira = 2, .zero = 1, .coef = 3}, Op{.twt = 1, .twa = 9, .zero = 1}});
    dsp.run();
    EXPECT_EQ(dsp.m_temp[9], c.result);
  }
}

TEST_F(DspTest, MemoryReadsHappenOnOddStepsOnly) {
  ram.scsp_write16(0, 0x1234);
  struct Case {
    bool odd;
    i32 mems;
  } cases[] = {{false, 0}, {true, 0x123400}};
  for (const Case& c : cases) {
    dsp.init(&ram);
    std::vector<Op> program;
    if (c.odd) program.push_back(Op{});
    program.push_back(Op{.mrd = 1, .nofl = 1});
    program.push_back(Op{.iwt = 1, .iwa = 5});
    load(program);
    dsp.run();
    EXPECT_EQ(dsp.m_mems[5], c.mems) << (c.odd ? "odd" : "even");
  }
}

TEST_F(DspTest, RingAddressesFollowTheCounterUnlessTabled) {
  struct Case {
    u16 table, madrs, nxadr;
    u16 rbl_field;  // register 0x402 bits 7-8
    int run;        // second run: the counter has moved to -1
    u32 word;       // word address read
  } cases[] = {
      {0, 0x10, 0, 0, 0, 0x10},        {0, 0x10, 0, 0, 1, 0x0F},         {1, 0x10, 0, 0, 1, 0x10},
      {0, 0x00, 0, 0, 1, 0x1FFF},      {0, 0x00, 0, 3, 1, 0xFFFF},       {1, 0xFFFF, 1, 0, 0, 0x0000},
      {0, 0x1FFF, 1, 0, 0, 0x0000},    {0, 0x1FFF, 1, 1, 0, 0x2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "table " << c.table << " madrs " << c.madrs << " run " << c.run);
    dsp.init(&ram);
    dsp.m_rbl = 8192u << c.rbl_field;
    dsp.m_madrs[0] = c.madrs;
    std::fill(ram.bytes.begin(), ram.bytes.end(), 0);
    ram.scsp_write16(c.word * 2, 0x7ABC);
    load({Op{}, Op{.table = c.table, .mrd = 1, .nofl = 1, .nxadr = c.nxadr}, Op{.iwt = 1, .iwa = 1}});
    for (int r = 0; r <= c.run; ++r) dsp.run();
    EXPECT_EQ(dsp.m_mems[1], 0x7ABC00);
  }
}

TEST_F(DspTest, ProgramLengthIsItsLastNonZeroStep) {
  dsp.write_mpro(5 * 4 + 2, 0x0001);
  dsp.start();
  EXPECT_EQ(dsp.m_last_step, 6);
  dsp.write_mpro(5 * 4 + 2, 0);
  dsp.start();
  EXPECT_EQ(dsp.m_last_step, 0);
  // An empty program still moves the ring counter and clears the sends.
  dsp.add_mixs(3, 1000);
  dsp.run();
  EXPECT_EQ(dsp.m_dec, -1);
  EXPECT_EQ(dsp.m_mixs[3], 0);
  // A stopped DSP does neither.
  dsp.m_stopped = true;
  dsp.add_mixs(3, 1000);
  dsp.run();
  EXPECT_EQ(dsp.m_dec, -1);
  EXPECT_EQ(dsp.m_mixs[3], 1000);
}

TEST_F(DspTest, UndecodedInputEndsTheRunAndSendsSaturate) {
  load({Op{.twt = 1, .twa = 1, .zero = 1}, Op{.ira = 0x32}, Op{.twt = 1, .twa = 2, .shift = 3}});
  dsp.m_temp[2] = 77;
  for (int i = 0; i < 10000; ++i) {
    dsp.add_mixs(0, 0x10000000);
    dsp.add_mixs(1, -0x10000000);
    dsp.run();
  }
  EXPECT_EQ(dsp.m_dec, 0);                // never moved
  EXPECT_EQ(dsp.m_temp[2], 77);           // step 2 never ran
  EXPECT_EQ(dsp.m_mixs[0], 0x7FFFFFFF);   // held at the top instead of wrapping
  EXPECT_EQ(dsp.m_mixs[1], -0x7FFFFFFF - 1);
}

TEST_F(DspTest, SavedProgramIsDecodedAgainOnLoad) {
  dsp.m_mems[2] = 0x100000;
  dsp.m_coef[3] = 0x4000;
  load({Op{.xsel = 1, .ysel = 1, .ira = 2, .zero = 1, .coef = 3}, Op{.twt = 1, .twa = 9, .zero = 1}});
  std::vector<u8> state;
  Archive save(state);
  dsp.serialize(save);
  ScspDsp fresh;
  fresh.init(&ram);
  Archive load_archive{std::span<const u8>(state)};
  fresh.serialize(load_archive);
  ASSERT_FALSE(load_archive.failed());
  fresh.run();
  EXPECT_EQ(fresh.m_temp[9], 0x080000);
}

// A delay line through the whole chip: a slot plays one impulse into MIXS 0,
// the program writes it to the ring buffer and reads it back `delay` samples
// later, scaled by COEF 1, into EFREG 0, which slot 0 returns to the output.
TEST(DspDelayLine, ImpulseArrivesAfterTheDelayWithTheGain) {
  struct Case {
    u16 delay;
    u16 coef;
    double gain;
    bool packed;  // ring samples as packed floats
  } cases[] = {{1, 0x4000, 0.5, false},  {100, 0x7FF8, 4095 / 4096.0, false}, {4000, 0xC000, -0.5, false},
               {8191, 0x2000, 0.25, true}, {37, 0x6000, 0.75, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << " coef " << std::hex << c.coef);
    test::TestRam ram;
    Scsp chip(ram);
    std::vector<i16> impulse(64, 0);
    impulse[0] = 0x4000;
    ram.put_words(0x80000, impulse);
    // A silent packed ring holds packed zeros (an all-zero word is +0.5).
    if (c.packed) ram.put_words(0, std::vector<i16>(8192, 0x6000));
    test::Voice v;
    v.sa = 0x80000;
    v.lpctl = 0;
    v.lsa = v.lea = 64;
    v.mix = 7;          // ISEL 0, IMXL 7
    v.pan = 0x00E0;     // no direct output, EFSDL 7
    test::program(chip, 0, v);

    chip.write_register(0x700, 0x7FF8);  // COEF 0: 4095/4096
    chip.write_register(0x702, c.coef);  // COEF 1
    chip.write_register(0x780, 0);       // MADRS 0: write point
    chip.write_register(0x782, c.delay); // MADRS 1: read point
    const u16 nofl = c.packed ? 0 : 1;
    const std::vector<Op> program = {
        Op{.xsel = 1, .ysel = 1, .ira = 0x20, .zero = 1, .coef = 0},
        Op{.mwt = 1, .zero = 1, .nofl = nofl, .masa = 0},
        Op{},
        Op{.mrd = 1, .zero = 1, .nofl = nofl, .masa = 1},
        Op{.xsel = 1, .ysel = 1, .ira = 0, .iwt = 1, .iwa = 0, .zero = 1, .coef = 1},
        Op{.ewt = 1, .ewa = 0, .zero = 1},
    };
    for (size_t n = 0; n < program.size(); ++n) {
      const auto w = program[n].words();
      for (size_t i = 0; i < 4; ++i) chip.write_register(u16(0x800 + 8 * n + 2 * i), w[i]);
    }
    chip.write_register(0xBF0, 0);
    test::key(chip, 0, v, true);

    const auto out = test::render(chip, size_t(c.delay) + 50);
    const double expected = 0x4000 * 4095 / 4096.0 * c.gain;
    for (size_t n = 0; n < out.size() / 2; ++n) {
      if (n == c.delay) {
        EXPECT_NEAR(out[2 * n], expected, std::abs(expected) * 0.002 + 1);
        EXPECT_EQ(out[2 * n], out[2 * n + 1]);
      } else {
        ASSERT_EQ(out[2 * n], 0) << "frame " << n;
      }
    }
  }
}

}  // namespace
}  // namespace vrn::hw
