// The compute unit: each case loads registers and status, runs one compute
// and checks results, ASTAT and STKY.
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "sharc_fixture.h"

namespace sharc_test {
namespace {

// Each constant is one ASTAT bit, from bit 0 (AZ) to bit 12 (SZ), so a case can OR them into an
// expected status word.
constexpr u32 AZ = 1u << 0, AV = 1u << 1, AN = 1u << 2, AC = 1u << 3, AS = 1u << 4,
              AI = 1u << 5, MN = 1u << 6, MV = 1u << 7, MU = 1u << 8, MI = 1u << 9,
              AF = 1u << 10, SV = 1u << 11, SZ = 1u << 12;
// Flag bits the cases compare unless they say otherwise.
constexpr u32 flag_bits = 0x3FFF;
// This is a MODE1 bit, not an ASTAT one. It belongs in a case's mode1 field and turns on
// saturation for fixed-point results.
constexpr u32 sat = 1u << 13;

// Raw single-precision patterns: an exponent of all ones with a zero fraction is an infinity, and
// with the top fraction bit set a quiet NaN. As an input the NaN is 0x7FC00000, while the NaN
// results below are expected as 0xFFFFFFFF, so the two must not be swapped.
constexpr u32 ninf = 0xFF800000, pinf = 0x7F800000, qnan = 0x7FC00000;
// The largest finite single. Adding it to itself or multiplying it by itself goes past the range
// and gives infinity, which the overflow cases use.
constexpr u32 fmax_bits = 0x7F7FFFFF;

// One row of a table. Rows are filled by position and the last five fields are all u32, so a value
// in the wrong place still compiles. A tail of "AV, 0, sat, flag_bits, 1u << 2" reads as expected
// flags AV, status in 0, MODE1 with saturation, the default mask, and STKY bit 2 required. New
// fields belong at the end.
struct ComputeCase {
  const char* name;
  // Loaded in the order given, so a register listed twice ends with its later value. Registers not
  // listed are not loaded at all.
  std::vector<std::pair<u32, u32>> in;  // register, value
  u64 instruction;
  // Only the listed registers are compared. An empty list checks flags alone, as the compares do.
  std::vector<std::pair<u32, u32>> out;
  u32 astat = 0;  // expected, within mask
  // Status before the instruction runs. It feeds carry-dependent operations, and it also shows
  // which flags an operation clears: the pass of zero starts with AV and AC set and must end with
  // just AZ.
  u32 astat_in = 0;
  u32 mode1 = 0;
  // The default leaves out bits 24-31, so cases that follow the compare accumulator add
  // 0xFF000000. Some invalid float results take AN out instead, which leaves the sign flag
  // unchecked there.
  u32 mask = flag_bits;
  // A one-sided check: extra STKY bits do not fail a case, and the default of 0 checks nothing.
  u32 stky = 0;  // STKY bits that must be set
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ComputeCase. A failing parameter is then printed by its name and not as a dump of bytes.
void PrintTo(const ComputeCase& c, std::ostream* os) { *os << c.name; }

// R0 is the destination, R1 the first operand and R2 the second, which is why the tables load 1
// and 2 and check 0. The dual forms OR a second destination into the low bits of the operation:
// add_sub | 3 puts the sum in R0 and the difference in R3.
u64 A(u32 op) { return sa::compute(sa::alu(op, 0, 1, 2)); }
u64 Mu(u32 op) { return sa::compute(sa::mul(op, 0, 1, 2)); }
// R1 is the value and R2 the count, bit number or field. The "or" forms also read R0: with 0xF0
// there, shifting 1 left by 2 leaves 0xF4.
u64 S(u32 op) { return sa::compute(sa::shift(op, 0, 1, 2)); }
// The data takes the place of R2, and R0 and R1 keep their roles. A shift count is an eight-bit
// signed number here, so 0xFC means -4 and 0xD8 means -40.
u64 Si(u32 op, u32 data) { return sa::shift_immediate(op, data, 0, 1); }
// Position in bits 0-5, length from bit 6 up: field(8, 8) is 8 | 0x200 = 0x208. Nothing is masked,
// so a position above 63 would run into the length.
u32 field(u32 pos, u32 len) { return pos | (len << 6); }

// Holds no state of its own. It only ties the one test body to the tables instantiated below.
class ComputeTest : public ::testing::TestWithParam<ComputeCase> {};

// Test names from the case texts: letters and digits, words joined by "_".
std::string case_name(const ::testing::TestParamInfo<ComputeCase>& info) {
  // GoogleTest accepts only letters, digits and underscores in these names, and they must be
  // unique within a suite. Two case texts that differ only in punctuation would therefore clash.
  std::string out;
  for (const char* p = info.param.name; *p; ++p) {
    const char ch = *p;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
      out += ch;
    } else if (!out.empty() && out.back() != '_') {
      // A run of other characters adds a single underscore, and one at the very start adds none:
      // "truncate -2.9 ignores" becomes "truncate_2_9_ignores".
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// The set-up runs as SHARC instructions ahead of the one under test, so a case depends on
// immediate loads working as well as on the compute.
TEST_P(ComputeTest, ResultAndFlags) {
  const ComputeCase& c = GetParam();
  // A new machine for each case, so that STKY bits and accumulator contents left by one case
  // cannot satisfy or upset another.
  auto s = std::make_unique<Sharc>();
  std::vector<u64> prog;
  for (auto [reg, value] : c.in) prog.push_back(sa::load_immediate(sa::R(reg), value));
  // Loaded even when it is zero, and just ahead of MODE1 and the compute, so the flags the
  // instruction sees are the ones the case names.
  prog.push_back(sa::load_immediate(sa::astat, c.astat_in));
  // Nothing stands between this load and the compute, so the saturating cases also require the new
  // mode to apply to the very next instruction.
  prog.push_back(sa::load_immediate(sa::mode1, c.mode1));
  prog.push_back(c.instruction);
  s->program(prog);
  // One step for each word: two inputs give 2 + 2 + 1 = 5. A larger count would run whatever
  // follows the program, and a smaller one would stop before the compute.
  s->run(i32(prog.size()));
  for (auto [reg, value] : c.out) {
    EXPECT_EQ(s->core.r(reg), value) << "R" << reg;
  }
  // Both sides are masked, so an expected bit outside the mask is ignored. The message shows the
  // whole unmasked status in hex.
  EXPECT_EQ(s->core.astat() & c.mask, c.astat & c.mask) << std::hex << s->core.astat();
  EXPECT_EQ(s->core.stky() & c.stky, c.stky) << std::hex << s->core.stky();
}

// Carry after a subtraction means "no borrow": 7 - 5 sets AC and 5 - 7 leaves it clear. Subtract
// with borrow takes one more when carry is clear, so 5 - 3 gives 1. The fixed compare shifts ASTAT
// bits 24-31 right by one and brings its outcome in at bit 31: starting from 0xFF000000, equal
// operands leave 0x7F000000, while 5 against 3 turns 0 into 0x80000000. Clip uses the magnitude of
// its limit, so 100 against -10 gives 10.
const ComputeCase alu_fixed_cases[] = {
    {"add saturates at the largest positive", {{1, 0x7FFFFFFF}, {2, 1}}, A(sa::add),
     {{0, 0x7FFFFFFF}}, AV, 0, sat, flag_bits, 1u << 2},
    {"add wraps without saturation", {{1, 0x7FFFFFFF}, {2, 1}}, A(sa::add), {{0, 0x80000000}},
     AV | AN, 0, 0, flag_bits, 1u << 2},
    {"add carries out to zero", {{1, 0xFFFFFFFF}, {2, 1}}, A(sa::add), {{0, 0}}, AZ | AC},
    {"subtract borrows below zero", {{1, 5}, {2, 7}}, A(sa::sub), {{0, 0xFFFFFFFE}}, AN},
    {"subtract without borrow sets carry", {{1, 7}, {2, 5}}, A(sa::sub), {{0, 2}}, AC},
    {"subtract of equal values is zero without borrow", {{1, 9}, {2, 9}}, A(sa::sub), {{0, 0}},
     AZ | AC},
    {"subtract overflows from the most negative", {{1, 0x80000000}, {2, 1}}, A(sa::sub),
     {{0, 0x7FFFFFFF}}, AV | AC},
    {"add with carry adds the carry", {{1, 1}, {2, 2}}, A(sa::add_carry), {{0, 4}}, 0, AC},
    {"add with carry of all ones keeps carry", {{1, 5}, {2, 0xFFFFFFFF}}, A(sa::add_carry),
     {{0, 5}}, AC, AC},
    {"subtract with borrow and carry clear", {{1, 5}, {2, 3}}, A(sa::sub_borrow), {{0, 1}}, AC},
    {"compare equal shifts a zero into the accumulator", {{1, 3}, {2, 3}}, A(sa::comp), {},
     AZ | 0x7F000000, 0xFF000000, 0, flag_bits | 0xFF000000},
    {"compare greater shifts a one in", {{1, 5}, {2, 3}}, A(sa::comp), {}, 0x80000000, 0, 0,
     flag_bits | 0xFF000000},
    {"compare less is signed", {{1, 0xFFFFFFFF}, {2, 1}}, A(sa::comp), {}, AN, AF, 0,
     flag_bits | 0xFF000000},
    {"pass of zero", {{1, 0}}, A(sa::pass), {{0, 0}}, AZ, AV | AC},
    {"negate the most negative overflows", {{1, 0x80000000}}, A(sa::neg), {{0, 0x80000000}},
     AV | AN, 0, 0, flag_bits, 1u << 2},
    {"negate zero carries", {{1, 0}}, A(sa::neg), {{0, 0}}, AZ | AC},
    {"increment overflows", {{1, 0x7FFFFFFF}}, A(sa::inc), {{0, 0x80000000}}, AV | AN},
    {"decrement of zero", {{1, 0}}, A(sa::dec), {{0, 0xFFFFFFFF}}, AN},
    {"decrement of one carries", {{1, 1}}, A(sa::dec), {{0, 0}}, AZ | AC},
    {"plus carry adds the carry flag", {{1, 9}}, A(sa::plus_carry), {{0, 10}}, 0, AC},
    {"plus borrow with carry clear subtracts one", {{1, 9}}, A(sa::plus_borrow), {{0, 8}}, AC},
    {"absolute value of a negative", {{1, 0xFFFFFFFB}}, A(sa::abs), {{0, 5}}, AS},
    {"absolute value of the most negative saturates", {{1, 0x80000000}}, A(sa::abs),
     {{0, 0x7FFFFFFF}}, AV | AS, 0, sat},
    {"absolute value of the most negative wraps", {{1, 0x80000000}}, A(sa::abs),
     {{0, 0x80000000}}, AV | AS | AN},
    {"and", {{1, 0xF0F0}, {2, 0xFF00}}, A(sa::and_), {{0, 0xF000}}, 0},
    {"or", {{1, 0x80000000}, {2, 1}}, A(sa::or_), {{0, 0x80000001}}, AN},
    {"xor of equal values", {{1, 0x1234}, {2, 0x1234}}, A(sa::xor_), {{0, 0}}, AZ},
    {"not", {{1, 0}}, A(sa::not_), {{0, 0xFFFFFFFF}}, AN},
    {"signed minimum", {{1, 0xFFFFFFFF}, {2, 1}}, A(sa::min), {{0, 0xFFFFFFFF}}, AN},
    {"signed maximum", {{1, 0xFFFFFFFF}, {2, 1}}, A(sa::max), {{0, 1}}, 0},
    {"clip to the magnitude of a negative limit", {{1, 100}, {2, 0xFFFFFFF6}}, A(sa::clip),
     {{0, 10}}, 0},
    {"clip from below", {{1, 0xFFFFFF9C}, {2, 10}}, A(sa::clip), {{0, 0xFFFFFFF6}}, AN},
    {"dual add and subtract", {{1, 5}, {2, 0xFFFFFFFB}}, A(sa::add_sub | 3), {{0, 0}, {3, 10}},
     AZ},
    {"an unassigned operation leaves everything", {{0, 77}, {1, 1}, {2, 2}}, A(0x03), {{0, 77}},
     AV | AC, AV | AC},
};
INSTANTIATE_TEST_SUITE_P(AluFixed, ComputeTest, ::testing::ValuesIn(alu_fixed_cases), case_name);

// Float operations set AF, which the fixed-point cases expect clear. Denormals count as zero both
// ways: the operand 1 adds nothing, and 0x00800001 - 0x00800000 gives 0 with AZ. The seeds are
// rough starting values with only the top eight fraction bits in use: 1/1.5 comes out as
// 0x3F2A0000, or 0.6640625. Truncation gives 0x80000000 for a NaN and for values out of range in
// either direction, without AI. The scaled forms multiply by a power of two: 1.5 by 2 fixes to 6,
// and 3 by -1 floats to 1.5.
const ComputeCase alu_float_cases[] = {
    {"float add", {{1, f2u(1.5f)}, {2, f2u(2.25f)}}, A(sa::fadd), {{0, f2u(3.75f)}}, AF},
    {"infinities of opposite sign are invalid", {{1, pinf}, {2, ninf}}, A(sa::fadd),
     {{0, 0xFFFFFFFF}}, AI | AF, 0, 0, flag_bits & ~AN, 1u << 5},
    {"a denormal operand adds as zero", {{1, 1}, {2, f2u(1.0f)}}, A(sa::fadd),
     {{0, f2u(1.0f)}}, AF},
    {"equal values subtract to zero", {{1, f2u(1.0f)}, {2, f2u(1.0f)}}, A(sa::fsub), {{0, 0}},
     AZ | AF},
    {"float add overflows to infinity", {{1, fmax_bits}, {2, fmax_bits}}, A(sa::fadd),
     {{0, pinf}}, AV | AF, 0, 0, flag_bits, 1u << 1},
    {"subtract of equal infinities is invalid", {{1, pinf}, {2, pinf}}, A(sa::fsub),
     {{0, 0xFFFFFFFF}}, AI | AF, 0, 0, flag_bits & ~AN, 1u << 5},
    {"a NaN operand is invalid", {{1, qnan}, {2, f2u(1.0f)}}, A(sa::fadd), {{0, 0xFFFFFFFF}},
     AI | AF, 0, 0, flag_bits & ~AN, 1u << 5},
    {"a result too small for a normal flushes to zero", {{1, 0x00800001}, {2, 0x00800000}},
     A(sa::fsub), {{0, 0}}, AZ | AF},
    {"float average", {{1, f2u(1.0f)}, {2, f2u(3.0f)}}, A(sa::favg), {{0, f2u(2.0f)}}, AF},
    {"float compare less", {{1, f2u(1.0f)}, {2, f2u(2.0f)}}, A(sa::fcomp), {}, AN | AF | 0x55000000,
     0x55000000, 0, flag_bits | 0xFF000000},
    {"float compare of zeros of both signs is equal", {{1, 0x80000000}, {2, 0}},
     A(sa::fcomp), {}, AZ | AF},
    {"float compare with a NaN is unordered", {{1, qnan}, {2, f2u(1.0f)}}, A(sa::fcomp), {},
     AF},
    {"sum of magnitudes", {{1, f2u(-1.0f)}, {2, f2u(-2.0f)}}, A(sa::fabs_add),
     {{0, f2u(3.0f)}, {1, f2u(-1.0f)}, {2, f2u(-2.0f)}}, AF},
    {"sum of magnitudes into its own first operand", {{1, f2u(-1.0f)}, {2, f2u(-2.0f)}},
     sa::compute(sa::alu(sa::fabs_add, 1, 1, 2)), {{1, f2u(3.0f)}, {2, f2u(-2.0f)}}, AF},
    {"difference of magnitudes", {{1, f2u(-1.0f)}, {2, f2u(-4.0f)}}, A(sa::fabs_sub),
     {{0, f2u(-3.0f)}}, AN | AF},
    {"float pass of minus zero", {{1, 0x80000000}}, A(sa::fpass), {{0, 0x80000000}},
     AZ | AN | AF},
    {"float negate", {{1, f2u(1.0f)}}, A(sa::fneg), {{0, f2u(-1.0f)}}, AN | AF},
    {"float absolute value of a denormal is zero", {{1, 0x80000001}}, A(sa::fabs), {{0, 0}},
     AZ | AS | AF},
    {"float absolute value", {{1, f2u(-2.0f)}}, A(sa::fabs), {{0, f2u(2.0f)}}, AS | AF},
    {"float absolute value of infinity", {{1, ninf}}, A(sa::fabs), {{0, pinf}}, AS | AF},
    {"float absolute value of a NaN", {{1, qnan}}, A(sa::fabs), {{0, 0xFFFFFFFF}}, AI | AF, 0,
     0, flag_bits, 1u << 5},
    {"scale up", {{1, f2u(1.0f)}, {2, 3}}, A(sa::scalb), {{0, f2u(8.0f)}}, AF},
    {"scale past the largest exponent", {{1, f2u(-1.0f)}, {2, 200}}, A(sa::scalb), {{0, ninf}},
     AV | AN | AF},
    {"scale below the smallest exponent", {{1, f2u(1.0f)}, {2, 0xFFFFFF38}}, A(sa::scalb),
     {{0, 0}}, AZ | AF},
    {"scaling zero keeps zero", {{1, 0}, {2, 10}}, A(sa::scalb), {{0, 0}}, AZ | AF},
    {"scale by a huge count", {{1, f2u(1.0f)}, {2, 0x7FFFFFFF}}, A(sa::scalb), {{0, pinf}},
     AV | AF},
    {"logb of eight", {{1, f2u(8.0f)}}, A(sa::logb), {{0, 3}}, AF},
    {"logb of one", {{1, f2u(1.0f)}}, A(sa::logb), {{0, 0}}, AZ | AF},
    {"logb of a half", {{1, f2u(0.5f)}}, A(sa::logb), {{0, 0xFFFFFFFF}}, AN | AF},
    {"reciprocal seed of one", {{1, f2u(1.0f)}}, A(sa::recips), {{0, 0x3F7F8000}}, AF},
    {"reciprocal seed of two", {{1, f2u(2.0f)}}, A(sa::recips), {{0, 0x3EFF8000}}, AF},
    {"reciprocal seed of 1.5", {{1, f2u(1.5f)}}, A(sa::recips), {{0, 0x3F2A0000}}, AF},
    {"reciprocal seed of zero", {{1, 0}}, A(sa::recips), {{0, pinf}}, AV | AF},
    {"reciprocal seed of minus zero", {{1, 0x80000000}}, A(sa::recips), {{0, ninf}},
     AV | AN | AF},
    {"reciprocal seed of a huge value", {{1, fmax_bits}}, A(sa::recips), {{0, 0}}, AZ | AF},
    {"reciprocal seed of a NaN", {{1, qnan}}, A(sa::recips), {{0, 0xFFFFFFFF}}, AI | AF, 0, 0,
     flag_bits, 1u << 5},
    {"root seed of one", {{1, f2u(1.0f)}}, A(sa::rsqrts), {{0, 0x3F7F8000}}, AF},
    {"root seed of four", {{1, f2u(4.0f)}}, A(sa::rsqrts), {{0, 0x3EFF8000}}, AF},
    {"root seed of two", {{1, f2u(2.0f)}}, A(sa::rsqrts), {{0, 0x3F350000}}, AF},
    {"root seed of a negative", {{1, f2u(-1.0f)}}, A(sa::rsqrts), {{0, 0xFFFFFFFF}}, AI | AF, 0,
     0, flag_bits, 1u << 5},
    {"truncate 2.9", {{1, f2u(2.9f)}}, A(sa::trunc), {{0, 2}}, AF},
    {"truncate -2.9 ignores the rounding mode", {{1, f2u(-2.9f)}}, A(sa::trunc),
     {{0, 0xFFFFFFFE}}, AN | AF, 0, 0x18000},
    {"truncate a NaN", {{1, qnan}}, A(sa::trunc), {{0, 0x80000000}}, AN | AF},
    {"truncate out of range", {{1, f2u(3e9f)}}, A(sa::trunc), {{0, 0x80000000}}, AN | AF},
    {"truncate minus infinity", {{1, ninf}}, A(sa::trunc), {{0, 0x80000000}}, AN | AF},
    {"truncate a half", {{1, f2u(0.5f)}}, A(sa::trunc), {{0, 0}}, AZ | AF},
    {"float of an integer", {{1, 0xFFFFFFFD}}, A(sa::float_), {{0, f2u(-3.0f)}}, AN | AF},
    {"fix by a scale", {{1, f2u(1.5f)}, {2, 2}}, A(sa::fix_by), {{0, 6}}, AF},
    {"fix by a huge scale", {{1, f2u(1.5f)}, {2, 1000}}, A(sa::fix_by), {{0, 0x80000000}},
     AN | AF},
    {"float by a scale", {{1, 3}, {2, 0xFFFFFFFF}}, A(sa::float_by), {{0, f2u(1.5f)}}, AF},
    {"copy sign", {{1, f2u(2.0f)}, {2, f2u(-1.0f)}}, A(sa::copysign), {{0, f2u(-2.0f)}}, AF},
    {"float minimum", {{1, f2u(1.0f)}, {2, f2u(-2.0f)}}, A(sa::fmin), {{0, f2u(-2.0f)}},
     AN | AF},
    {"float maximum", {{1, f2u(1.0f)}, {2, f2u(-2.0f)}}, A(sa::fmax), {{0, f2u(1.0f)}}, AF},
    {"float maximum with a NaN", {{1, qnan}, {2, f2u(-2.0f)}}, A(sa::fmax), {{0, 0xFFFFFFFF}},
     AI | AF, 0, 0, flag_bits, 1u << 5},
    {"float clip from above", {{1, f2u(5.0f)}, {2, f2u(-2.0f)}}, A(sa::fclip),
     {{0, f2u(2.0f)}}, AF},
    {"float clip from below", {{1, f2u(-5.0f)}, {2, f2u(2.0f)}}, A(sa::fclip),
     {{0, f2u(-2.0f)}}, AF},
    {"float dual add and subtract", {{1, f2u(3.0f)}, {2, f2u(1.0f)}}, A(sa::fadd_sub | 3),
     {{0, f2u(4.0f)}, {3, f2u(2.0f)}}, AF},
};
INSTANTIATE_TEST_SUITE_P(AluFloat, ComputeTest, ::testing::ValuesIn(alu_float_cases), case_name);

// Multiplier results report through MN, MV, MU and MI and leave AF clear. The signed product
// 0x40000000 * 4 is 2^32, whose low word is zero, so only MV tells it from a true zero. The
// underflow case multiplies 1e-30 by 1e-10; 1e-40 is below the smallest normal single, and only
// the flags are checked. The accumulate case expects the bare product, 3 * -4 = -12, so it relies
// on MRF being zero in a new machine.
const ComputeCase multiplier_cases[] = {
    {"float multiply", {{1, f2u(2.0f)}, {2, f2u(-3.0f)}}, Mu(sa::fmul), {{0, f2u(-6.0f)}}, MN},
    {"infinity times zero is invalid", {{1, pinf}, {2, 0}}, Mu(sa::fmul), {{0, 0xFFFFFFFF}},
     MI, 0, 0, flag_bits, 1u << 9},
    {"float multiply overflows", {{1, fmax_bits}, {2, fmax_bits}}, Mu(sa::fmul), {{0, pinf}},
     MV, 0, 0, flag_bits, 1u << 7},
    {"float multiply underflows to a denormal", {{1, f2u(1e-30f)}, {2, f2u(1e-10f)}},
     Mu(sa::fmul), {}, MU, 0, 0, flag_bits, 1u << 8},
    {"signed product of 2^31 does not overflow", {{1, 0x40000000}, {2, 2}}, Mu(sa::mul_ss),
     {{0, 0x80000000}}, MN},
    {"signed product of 2^32 overflows", {{1, 0x40000000}, {2, 4}}, Mu(sa::mul_ss), {{0, 0}},
     MV, 0, 0, flag_bits, 1u << 6},
    {"signed product of negatives", {{1, 0xFFFFFFFF}, {2, 0xFFFFFFFE}}, Mu(sa::mul_ss),
     {{0, 2}}, 0, MN | MV},
    {"unsigned product overflows", {{1, 0x10000}, {2, 0x10000}}, Mu(sa::mul_uu), {{0, 0}}, MV, 0,
     0, flag_bits, 1u << 6},
    {"multiply-accumulate into MRF", {{1, 3}, {2, 0xFFFFFFFC}}, Mu(sa::mac_mrf),
     {{0, 0xFFFFFFF4}}, 0},
    {"an unassigned multiplier operation leaves everything", {{0, 7}, {1, 3}, {2, 4}}, Mu(0x01),
     {{0, 7}}, MN, MN},
};
INSTANTIATE_TEST_SUITE_P(Multiplier, ComputeTest, ::testing::ValuesIn(multiplier_cases), case_name);

// Counts are signed, positive to the left: 0xFFFFFFFC shifts right by 4. SV does not mean that a
// set bit was lost, since 1 shifted left by 4 raises it too. For fields it marks a position plus
// length beyond 32: field(28, 8) reaches 36 and sets it, field(8, 8) reaches 16 and does not. Bit
// operations on a position above 31 leave the value alone and set SV. A bit test writes no
// register and reports a clear bit through SZ.
const ComputeCase shifter_cases[] = {
    {"shift left", {{1, 1}, {2, 4}}, S(sa::lshift), {{0, 16}}, SV},
    {"shift right", {{1, 0x80}, {2, 0xFFFFFFFC}}, S(sa::lshift), {{0, 8}}, 0},
    {"shift left by 32 leaves nothing", {{1, 1}, {2, 32}}, S(sa::lshift), {{0, 0}}, SV | SZ},
    {"shift right by 32 leaves nothing", {{1, 0x80000000}, {2, 0xFFFFFFE0}}, S(sa::lshift),
     {{0, 0}}, SZ},
    {"shift by a huge count", {{1, 1}, {2, 0x80000000}}, S(sa::lshift), {{0, 0}}, SZ},
    {"rotate left", {{1, 0x80000001}, {2, 1}}, S(sa::rot), {{0, 3}}, 0},
    {"rotate right", {{1, 0x80000001}, {2, 0xFFFFFFFF}}, S(sa::rot), {{0, 0xC0000000}}, 0},
    {"shift and or", {{0, 0xF0}, {1, 1}, {2, 2}}, S(sa::lshift_or), {{0, 0xF4}}, SV},
    {"field extract", {{1, 0x12345678}, {2, field(8, 8)}}, S(sa::fext), {{0, 0x56}}, 0},
    {"field extract sign-extended", {{1, 0x0000F000}, {2, field(12, 4)}}, S(sa::fext_sign),
     {{0, 0xFFFFFFFF}}, 0},
    {"field extract past bit 31", {{1, 0xF0000000}, {2, field(28, 8)}}, S(sa::fext),
     {{0, 0xF}}, SV},
    {"field extract of length 0", {{1, 0xFFFFFFFF}, {2, field(4, 0)}}, S(sa::fext), {{0, 0}},
     SZ},
    {"field deposit with or", {{0, 1}, {1, 3}, {2, field(4, 2)}}, S(sa::fdep_or), {{0, 0x31}},
     0},
    {"bit set", {{1, 0}, {2, 31}}, S(sa::bset), {{0, 0x80000000}}, 0},
    {"bit set past bit 31", {{1, 6}, {2, 40}}, S(sa::bset), {{0, 6}}, SV},
    {"bit clear to zero", {{1, 1}, {2, 0}}, S(sa::bclr), {{0, 0}}, SZ},
    {"bit test of a set bit", {{0, 9}, {1, 4}, {2, 2}}, S(sa::btst), {{0, 9}}, 0},
    {"bit test of a clear bit", {{1, 4}, {2, 1}}, S(sa::btst), {}, SZ},
    {"bit test past bit 31", {{1, 4}, {2, 40}}, S(sa::btst), {}, SV | SZ},
    {"the register form has no arithmetic shift", {{0, 5}, {1, 0x80}, {2, 1}}, S(sa::ashift),
     {{0, 5}}, SZ, SZ},
    {"immediate arithmetic shift right", {{1, 0x80000000}}, Si(sa::ashift, 0xFC),
     {{0, 0xF8000000}}, 0},
    {"immediate arithmetic shift below -31", {{1, 0x80000000}}, Si(sa::ashift, 0xD8),
     {{0, 0xFFFFFFFF}}, 0},
    {"immediate logical shift", {{1, 1}}, Si(sa::lshift, 31), {{0, 0x80000000}}, SV},
    {"immediate rotate", {{1, 0x80000000}}, Si(sa::rot, 1), {{0, 1}}, 0},
    {"immediate field deposit", {{1, 5}}, Si(sa::fdep, field(8, 3)), {{0, 0x500}}, 0},
    {"immediate field deposit sign-extended", {{1, 5}}, Si(sa::fdep_sign, field(0, 3)),
     {{0, 0xFFFFFFFD}}, 0},
    {"immediate field deposit past bit 31", {{1, 3}}, Si(sa::fdep, field(31, 2)),
     {{0, 0x80000000}}, SV},
    {"immediate deposit wider than the register", {{1, 0x80000001}},
     Si(sa::fdep_sign, field(0, 40)), {{0, 0x80000001}}, SV},
    {"immediate extract wider than the register", {{1, 0x80000001}},
     Si(sa::fext_sign, field(4, 60)), {{0, 0x08000000}}, SV},
    {"immediate deposit of length 0", {{0, 9}, {1, 3}}, Si(sa::fdep, field(3, 0)), {{0, 0}}, SZ},
    {"immediate field extract", {{1, 0xABCD}}, Si(sa::fext, field(4, 8)), {{0, 0xBC}}, 0},
    {"immediate bit toggle", {{1, 1}}, Si(sa::btgl, 0), {{0, 0}}, SZ},
    {"immediate bit set past bit 31", {{1, 2}}, Si(sa::bset, 40), {{0, 2}}, SV},
};
INSTANTIATE_TEST_SUITE_P(Shifter, ComputeTest, ::testing::ValuesIn(shifter_cases), case_name);

// The product of R1 and R5 goes to rm, and the ALU result from R9 and R13 goes to ra. Each source
// comes from a different group of four registers.
u64 Mf(u32 op, u32 rm, u32 ra) { return sa::compute(sa::multi(op, rm, ra, 1, 5, 9, 13)); }

// Both halves normally read their operands before either writes: with R9 as product destination
// and R1 as sum destination, R1 gets the old 1 + 1 = 2 and not 6 + 1 = 7. Operation 0x1A is the
// exception here. Its product 0 reaches R9 first, so the ALU half floats 0 and sets AZ, where the
// old 5 scaled by 1 would give 10. The fixed multiply is fractional: 0x40000000 squared is 2^60,
// and dropping 31 bits leaves 0x20000000, that is 0.5 * 0.5 = 0.25.
const ComputeCase multifunction_cases[] = {
    {"multiply and add",
     {{1, f2u(2.0f)}, {5, f2u(3.0f)}, {9, f2u(1.0f)}, {13, f2u(0.5f)}},
     Mf(0x18, 2, 3), {{2, f2u(6.0f)}, {3, f2u(1.5f)}}, AF},
    {"multiply and subtract",
     {{1, f2u(2.0f)}, {5, f2u(3.0f)}, {9, f2u(1.0f)}, {13, f2u(2.0f)}},
     Mf(0x19, 2, 3), {{2, f2u(6.0f)}, {3, f2u(-1.0f)}}, AN | AF},
    {"multiply with add, subtract",
     {{1, f2u(2.0f)}, {5, f2u(3.0f)}, {9, f2u(5.0f)}, {13, f2u(1.0f)}},
     sa::compute(sa::multi_add_sub(2, 3, 4, 1, 5, 9, 13)),
     {{2, f2u(6.0f)}, {3, f2u(6.0f)}, {4, f2u(4.0f)}}, AF},
    {"operands are read before either half writes",
     {{1, f2u(2.0f)}, {5, f2u(3.0f)}, {9, f2u(1.0f)}, {13, f2u(1.0f)}}, Mf(0x18, 9, 1),
     {{9, f2u(6.0f)}, {1, f2u(2.0f)}}, AF},
    {"the float-by-scale half reads the product first",
     {{1, f2u(1.0f)}, {5, 0}, {9, 5}, {13, 1}}, Mf(0x1A, 9, 3), {{9, 0}, {3, 0}}, AZ | AF},
    {"multiply and average",
     {{1, f2u(1.0f)}, {5, f2u(1.0f)}, {9, f2u(1.0f)}, {13, f2u(3.0f)}},
     Mf(0x1C, 2, 3), {{2, f2u(1.0f)}, {3, f2u(2.0f)}}, AF},
    {"multiply and absolute value",
     {{1, f2u(1.0f)}, {5, f2u(1.0f)}, {9, f2u(-4.0f)}}, Mf(0x1D, 2, 3),
     {{3, f2u(4.0f)}}, AS | AF},
    {"multiply and minimum",
     {{1, f2u(1.0f)}, {5, f2u(1.0f)}, {9, f2u(-4.0f)}, {13, f2u(2.0f)}}, Mf(0x1F, 2, 3),
     {{3, f2u(-4.0f)}}, AN | AF},
    {"fixed multiply and add", {{1, 0x40000000}, {5, 0x40000000}, {9, 7}, {13, 5}},
     Mf(0x04, 2, 3), {{2, 0x20000000}, {3, 12}}, 0, AZ | AN | AF},
    {"fixed multiply and subtract", {{1, 0x40000000}, {5, 0x40000000}, {9, 7}, {13, 5}},
     Mf(0x05, 2, 3), {{3, 2}}, 0},
    {"an unassigned multifunction does nothing", {{2, 1}, {1, 3}}, Mf(0x07, 2, 3), {{2, 1}},
     AV, AV},
};
INSTANTIATE_TEST_SUITE_P(Multifunction, ComputeTest, ::testing::ValuesIn(multifunction_cases), case_name);

// The two accumulators: MR registers to and from the data registers.
TEST(SharcMultiplier, AccumulatorsMoveThroughDataRegisters) {
  auto s = std::make_unique<Sharc>();
  // MRB goes from -16 to -16 + 2 * 3 = -10. Clearing MRF comes last, after MRB has been read out,
  // so the checks also show that the clear leaves the other accumulator alone.
  s->program({
      sa::load_immediate(sa::R(4), 0xFFFFFFF0),
      sa::compute(sa::multi(0x01, 0, 4, 0, 4, 8, 12)),  // MRF = R4 sign-extended
      sa::compute(sa::multi(0x01, 1, 4, 0, 4, 8, 12)),  // MRB = R4
      sa::load_immediate(sa::R(1), 2),
      sa::load_immediate(sa::R(2), 3),
      sa::compute(sa::mul(sa::mac_mrb, 6, 1, 2)),        // MRB += 6
      sa::compute(sa::multi(0x00, 1, 7, 0, 4, 8, 12)),  // R7 = MRB
      sa::compute(sa::mul(sa::mrf_clear, 0, 0, 0)),
  });
  // The count matches the eight words above and must change with them.
  s->run(8);
  EXPECT_EQ(s->core.mrf(), 0u);
  // All 64 bits are compared because the load from R4 has to extend its sign: with zeros above bit
  // 31 the low word would be the same and only this check would fail.
  EXPECT_EQ(s->core.mrb(), 0xFFFFFFFFFFFFFFF6ull);
  EXPECT_EQ(s->core.r(7), 0xFFFFFFF6u);
  // The accumulate also writes its result to its destination register, so R6 holds the same low
  // word that R7 received through the separate move.
  EXPECT_EQ(s->core.r(6), 0xFFFFFFF6u);
}

}  // namespace
}  // namespace sharc_test
