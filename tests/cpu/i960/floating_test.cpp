// The real-number instructions: operand forms, results, rounding and the
// conversions to integers.
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <vector>

#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

// Each test writes operand bit patterns into a fresh TestMachine, runs a few assembled
// instructions on it and compares registers, fp registers or fault text with expected values. A
// single real takes one 32-bit register, a long real or 64-bit integer takes a pair with the low
// word first, and an extended real takes three registers. AC must be set before the run wherever
// rounding or stale condition bits matter. The rounding test also changes the host's
// floating-point mode, which is process-wide, so it has to put it back.
u32 bits(float f) { return std::bit_cast<u32>(f); }
float as_float(u32 v) { return std::bit_cast<float>(v); }
// Takes the low-numbered register of the pair. For 1.0, which is 0x3FF0000000000000, reg gets 0
// and reg + 1 gets 0x3FF00000.
void set_double(Core& core, u32 reg, double d) {
  const u64 b = std::bit_cast<u64>(d);
  core.set_reg(reg, u32(b));
  core.set_reg(reg + 1, u32(b >> 32));
}
double get_double(const Core& core, u32 reg) {
  // Each half is widened to u64 first, because shifting a 32-bit value by 32 is undefined.
  return std::bit_cast<double>(u64(core.reg(reg)) | u64(core.reg(reg + 1)) << 32);
}

struct SingleCase {
  const char* code;
  float x, y;      // in g0 and g1
  double fp0;      // fp0 before the instruction
  float expected;  // in g2 (or fp2 when the code names fp2)
};

TEST(I960Floating, single_real_arithmetic) {
  const double pi = 3.14159265358979323846;
  // Two-operand rows compute y op x, the first source being the right-hand operand: subr gives
  // 2.25 - 1.5 = 0.75 and divr gives 1 / 4 = 0.25.
  const SingleCase cases[] = {
      {"addr g0, g1, g2", 1.5f, 2.25f, 0, 3.75f},
      {"subr g0, g1, g2", 1.5f, 2.25f, 0, 0.75f},  // y - x
      {"mulr g0, g1, g2", 1.5f, -2.0f, 0, -3.0f},
      {"divr g0, g1, g2", 4.0f, 1.0f, 0, 0.25f},  // y / x
      {"remr g0, g1, g2", 3.0f, 7.0f, 0, 1.0f},   // fmod(y, x)
      {"sqrtr g0, g2", 6.25f, 0, 0, 2.5f},
      {"logr g0, g1, g2", 8.0f, 3.0f, 0, 9.0f},   // y * log2(x)
      {"logepr g0, g1, g2", 3.0f, 2.0f, 0, 4.0f}, // y * log2(x + 1)
      {"expr g0, g2", 3.0f, 0, 0, 7.0f},          // 2^x - 1
      {"logbnr g0, g2", 40.0f, 0, 0, 5.0f},
      {"atanr g0, g1, g2", 1.0f, 1.0f, 0, float(pi / 4)},
      {"sinr g0, g2", 0.0f, 0, 0, 0.0f},
      {"cosr g0, g2", 0.0f, 0, 0, 1.0f},
      {"tanr g0, g2", 0.0f, 0, 0, 0.0f},
      {"movr g0, g2", -0.5f, 0, 0, -0.5f},
      {"scaler 3, g1, g2", 0, 1.5f, 0, 12.0f},
      {"cvtir g0, g2", std::bit_cast<float>(u32(-7)), 0, 0, -7.0f},
      // Literal operands: fp0-fp3, 1.0 and 0.0.
      {"addr fp0, 1.0, g2", 0, 0, 2.5, 3.5f},
      {"addr 0.0, g1, g2", 0, 4.0f, 0, 4.0f},
      {"movr 1.0, g2", 0, 0, 0, 1.0f},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    m.core.set_reg(g(0), bits(c.x));
    m.core.set_reg(g(1), bits(c.y));
    // The integer -7 has the pattern 0xFFFFFFF9, which is a NaN when held in a float, so the
    // register is written again from the integer and the test does not depend on a NaN surviving
    // float copies.
    if (std::string(c.code) == "cvtir g0, g2") m.core.set_reg(g(0), u32(-7));
    m.core.set_fp(0, c.fp0);
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << c.code << ": " << m.core.m_fault_text;
    // EXPECT_FLOAT_EQ tolerates 4 units in the last place, which leaves room for the host's math
    // functions, and it treats -0 and +0 as equal.
    EXPECT_FLOAT_EQ(as_float(m.core.reg(g(2))), c.expected) << c.code;
  }
}

TEST(I960Floating, results_to_fp_registers_keep_double_precision) {
  TestMachine m;
  // divr is the single-real form, yet its result in fp2 must not be narrowed: 1/3 rounded to float
  // is off by about 1e-8, far outside what EXPECT_DOUBLE_EQ accepts. addrl then doubles fp2, so an
  // early rounding would show up in fp3 too.
  m.load(" divr fp0, fp1, fp2\n addrl fp2, fp2, fp3\n");
  m.core.set_fp(0, 3.0);
  m.core.set_fp(1, 1.0);
  m.run();
  EXPECT_DOUBLE_EQ(m.core.fp(2), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(m.core.fp(3), 2.0 / 3.0);
}

TEST(I960Floating, long_real_arithmetic_uses_register_pairs) {
  struct Case {
    const char* code;
    double x, y, expected;
  };
  // The operand order matches the single forms: subrl gives 0.25 - 1.0 = -0.75, logrl gives 0.5 *
  // log2(1024) = 5, and atanrl takes the angle of y = 0, x = -1, which is pi.
  const Case cases[] = {
      {"addrl g0, g2, g4", 0.1, 0.2, 0.1 + 0.2},
      {"subrl g0, g2, g4", 1.0, 0.25, -0.75},
      {"mulrl g0, g2, g4", 1e200, 1e-100, 1e100},
      {"divrl g0, g2, g4", 3.0, 1.0, 1.0 / 3.0},
      {"sqrtrl g0, g4", 2.0, 0, std::sqrt(2.0)},
      {"logrl g0, g2, g4", 1024.0, 0.5, 5.0},
      {"exprl g0, g4", 0.5, 0, std::sqrt(2.0) - 1.0},
      {"atanrl g0, g2, g4", -1.0, 0.0, 3.14159265358979323846},
      {"movrl g0, g4", -123.456, 0, -123.456},
      {"addrl g1, g3, g5", 2.0, 3.0, 5.0},  // odd numbers name the same pairs
      {"cpysre g0, g2, g4", 2.5, -1.0, -2.5},
      {"cpysre g0, g2, g4", -2.5, -0.0, 2.5},  // y >= 0 counts as positive
      {"cpysre g0, g2, g4", -2.5, 1.0, 2.5},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    set_double(m.core, g(0), c.x);
    set_double(m.core, g(2), c.y);
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << c.code << ": " << m.core.m_fault_text;
    EXPECT_DOUBLE_EQ(get_double(m.core, g(4)), c.expected) << c.code;
  }
  TestMachine m;
  // The second instruction consumes the first one's result: -5.0 in g4/g5 scaled by 2^-1 gives
  // -2.5 in g6/g7.
  m.load(" cvtilr g0, g4\n scalerl g1, g4, g6\n");
  m.core.set_reg(g(0), u32(-5));
  m.core.set_reg(g(1), u32(-1));  // g1 is only the scale for scalerl
  m.run();
  EXPECT_DOUBLE_EQ(get_double(m.core, g(4)), -5.0);
  EXPECT_DOUBLE_EQ(get_double(m.core, g(6)), -2.5);
}

// AC bits 30-31 choose the rounding of roundr, cvtri and cvtril.
TEST(I960Floating, rounding_modes) {
  struct Case {
    u32 mode;
    float value;
    float rounded;
  };
  // The rows show 0 as nearest with ties to even, 1 as down, 2 as up and 3 as toward zero. Both
  // 2.5 and 3.5 are needed for mode 0: they go to 2 and 4, which neither rounding ties up nor
  // rounding them down would give.
  const Case cases[] = {
      {0, 2.5f, 2.0f},  {0, 3.5f, 4.0f},   {0, -2.5f, -2.0f}, {1, 2.5f, 2.0f},
      {1, -2.5f, -3.0f}, {2, 2.1f, 3.0f},  {2, -2.9f, -2.0f}, {3, 2.9f, 2.0f},
      {3, -2.9f, -2.0f},
  };
  for (const auto& c : cases) {
    TestMachine m;
    // The four destinations do not overlap: a single in g2, a word in g3, a 64-bit integer in
    // g4/g5 and a double in g8/g9, with the double source in g6/g7.
    m.load(" roundr g0, g2\n cvtri g0, g3\n cvtril g0, g4\n roundrl g6, g8\n");
    m.core.set_reg(g(0), bits(c.value));
    set_double(m.core, g(6), double(c.value));
    m.core.set_ac(c.mode << 30);
    // Whatever the host was left at, rounding starts from round-to-nearest.
    std::fesetround(FE_UPWARD);
    m.run();
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    // Restores the host mode even if the check above failed; otherwise later conversions and tests
    // would round upward.
    std::fesetround(FE_TONEAREST);
    EXPECT_FLOAT_EQ(as_float(m.core.reg(g(2))), c.rounded) << c.mode << " " << c.value;
    EXPECT_EQ(i32(m.core.reg(g(3))), i32(c.rounded)) << c.mode << " " << c.value;
    // Negative rows also check the upper half: -3 must give 0xFFFFFFFD in g4 and 0xFFFFFFFF in g5.
    EXPECT_EQ(i64(u64(m.core.reg(g(4))) | u64(m.core.reg(g(5))) << 32), i64(c.rounded));
    EXPECT_DOUBLE_EQ(get_double(m.core, g(8)), double(c.rounded));
  }
}

// Truncating conversions, and the values given for NaN and out-of-range
// inputs, which the host converter must never see.
TEST(I960Floating, conversions_to_integer_saturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    u32 word;
    u64 pair;
  };
  // Word and pair saturate separately: 1e10 is too big for 32 bits and gives 0x7FFFFFFF, but fits
  // the pair exactly. 2147483648 is one past the largest word, while -2147483648 is still in
  // range. NaN gives the most negative integer in both widths.
  const Case cases[] = {
      {-1.7f, u32(-1), u64(-1)},
      {1.7f, 1, 1},
      {1e10f, 0x7FFFFFFF, 10000000000ull},
      {-1e10f, 0x80000000, u64(-10000000000ll)},
      {2147483648.0f, 0x7FFFFFFF, 2147483648ull},
      {-2147483648.0f, 0x80000000, u64(-2147483648ll)},
      {nan, 0x80000000, 0x8000000000000000ull},
      {inf, 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFFull},
      {-inf, 0x80000000, 0x8000000000000000ull},
      {1e30f, 0x7FFFFFFF, 0x7FFFFFFFFFFFFFFFull},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(" cvtzri g0, g2\n cvtzril g0, g4\n cvtri g0, g3\n");
    m.core.set_reg(g(0), bits(c.value));
    m.core.set_ac(3u << 30);  // truncation for cvtri as well
    m.run();
    EXPECT_EQ(m.core.reg(g(2)), c.word) << c.value;
    EXPECT_EQ(m.core.reg(g(3)), c.word) << c.value;
    EXPECT_EQ(u64(m.core.reg(g(4))) | u64(m.core.reg(g(5))) << 32, c.pair) << c.value;
  }
}

TEST(I960Floating, real_compares) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y;
    u32 condition;
  };
  // Condition 4 means x < y, 2 equal, 1 greater and 0 unordered, which is the result when either
  // side is NaN.
  const Case cases[] = {
      {1.0f, 2.0f, 4}, {2.0f, 2.0f, 2}, {3.0f, 2.0f, 1}, {nan, 2.0f, 0}, {1.0f, nan, 0},
      {-0.0f, 0.0f, 2},
  };
  for (const auto& c : cases) {
    for (const char* code : {"cmpr g0, g1", "cmprl g2, g4"}) {
      TestMachine m;
      m.load(code);
      m.core.set_reg(g(0), bits(c.x));
      m.core.set_reg(g(1), bits(c.y));
      set_double(m.core, g(2), double(c.x));
      set_double(m.core, g(4), double(c.y));
      // All three condition bits start set so that an unordered result has to clear them, while
      // 0x700 must survive: comparing 1 with 2 leaves 0x704.
      m.core.set_ac(0x707);
      m.run();
      EXPECT_EQ(m.core.ac(), 0x700u | c.condition) << code << " " << c.x << " " << c.y;
    }
  }
}

TEST(I960Floating, extended_moves_convert_between_80_and_64_bits) {
  struct Case {
    double value;
    u32 low, high, sign_exponent;
  };
  // The high word carries an explicit integer bit and the exponent bias is 16383. For example -6.5
  // is -1.625 * 2^2, so the high word is 1.625 * 2^31 = 0xD0000000 and the third is 0x8000 + 16383
  // + 2 = 0xC001. The denormal 2^-1070 becomes a normal number here because the exponent range is
  // wider.
  const Case cases[] = {
      {-6.5, 0x00000000, 0xD0000000, 0xC001},
      {1.0, 0x00000000, 0x80000000, 0x3FFF},
      {0.0, 0, 0, 0},
      {std::numeric_limits<double>::infinity(), 0, 0x80000000, 0x7FFF},
      {std::ldexp(1.0, -1070), 0, 0x80000000, 16383 - 1070},  // a host denormal
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(" movre fp0, g4\n movre g4, fp1\n");
    m.core.set_fp(0, c.value);
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << m.core.m_fault_text;
    EXPECT_EQ(m.core.reg(g(4)), c.low) << c.value;
    EXPECT_EQ(m.core.reg(g(5)), c.high) << c.value;
    EXPECT_EQ(m.core.reg(g(6)), c.sign_exponent) << c.value;
    EXPECT_EQ(m.core.fp(1), c.value);
  }
  // Exponent 0x7FFF with mantissa bits below the integer bit is a NaN; a
  // register-to-register move copies the three words.
  TestMachine m;
  m.load(" movre g4, fp2\n movre g4, r8\n");
  m.core.set_reg(g(4), 0);
  // This is the integer bit plus one fraction bit; 0x80000000 alone would be an infinity, as in
  // the table above.
  m.core.set_reg(g(5), 0xC0000000);
  m.core.set_reg(g(6), 0xFFFF);
  m.run();
  EXPECT_TRUE(std::isnan(m.core.fp(2)));
  EXPECT_EQ(m.core.reg(r(8)), 0u);
  EXPECT_EQ(m.core.reg(r(9)), 0xC0000000u);
  EXPECT_EQ(m.core.reg(r(10)), 0xFFFFu);
}

TEST(I960Floating, real_results_to_a_missing_fp_register_fault) {
  using tools::i960_asm::reg_word;
  struct Case {
    u32 word;
    const char* message;
  };
  // The words are encoded directly, and each message is compared whole, including its trailing
  // newline and the lower-case prefix of the movre row.
  const Case cases[] = {
      {reg_word(0x78, 15, 16, 17, 5, false, false, true), "I960: 1000: set_rif on literal?\n"},
      {reg_word(0x79, 15, 16, 18, 4, false, false, true), "I960: 1000: set_rifl on literal?\n"},
      {reg_word(0x6E, 1, 16, 0, 8, false, false, true), "i960: 1000: movre to literal?\n"},
      {reg_word(0x6C, 0, 16, 0, 4, false, false, true), "I960: 1000: set_ri on literal?\n"},
      {reg_word(0x6C, 1, 16, 0, 4, false, false, true), "I960: 1000: set_ri64 on literal?\n"},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(" .word " + std::to_string(c.word) + "\n");
    m.run();
    EXPECT_TRUE(m.core.m_faulted);
    EXPECT_EQ(m.core.m_fault_text, c.message);
  }
}

}  // namespace
}  // namespace vrn::cpu::i960::test
