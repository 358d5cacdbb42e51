// The interpreter, operation by operation on corner values, and the
// floating-point operations under each rounding mode. The floating-point
// expectations were worked out with exact rational arithmetic, rounding as
// IEEE 754 prescribes under RN 0 (nearest), 1 (toward zero), 2 (toward
// +infinity) and 3 (toward -infinity).
#include <cfenv>

#include "ppc_fixture.h"

namespace ppc_test {
namespace {

// Each test gets a fresh Ppc, but registers, CR, FPSCR and memory carry over between the run calls
// of one test. A case must therefore set every input it reads, and a few checks below build on
// what an earlier run left behind.
struct Ir : ::testing::Test {
  Ppc p;
  // The outer list holds guest instructions, the inner one the IR operations a single instruction
  // breaks into. Only the outer list moves the pc (4 bytes each) and counts against the allowance.
  // The context carries the rounding mode, which is how the tests below pass RN. The result is the
  // number of instructions executed.
  u32 run(const std::vector<std::vector<IrInst>>& instructions, u32 context = 0,
          u32 allowance = 1000) {
    Block b = make_block(instructions, code_base, context);
    return interpret(p, b, allowance);
  }
};

// Negative, so it can't be mistaken for a real carry of 0 or 1.
constexpr i32 keep = -1;  // a flag the operation leaves alone

// b and c are loaded into r1 and r2. Immediate forms leave c unused and carry their constant,
// shift or mask inside op.
struct IntCase {
  IrInst op;  // destination r3, operands r1 and r2
  u32 b, c;
  u8 ca_in;
  u32 expect;
  i32 ca_out;
};

TEST_F(Ir, IntegerOperations) {
  // Operand order differs between the subtractions: sub gives r1 - r2 (0 - 1 = 0xFFFFFFFF), while
  // subfc and subfe give r2 - r1 (b = 3, c = 5 gives 2), with a carry of 1 meaning no borrow.
  // Division never traps: divw by zero gives 0 for a dividend of zero or more and all ones for a
  // negative one, and 0x80000000 / -1 gives all ones too. The arithmetic right shifts set CA only
  // when a negative value loses one bits: 0x80000001 by 1 does, 0x80000000 by 31 does not.
  const IntCase cases[] = {
      {op(IrOp::mov, 3, 1), 0x12345678, 0, 0, 0x12345678, keep},
      {op(IrOp::li, 3, 0, 0, 0xFFFF8000), 0, 0, 0, 0xFFFF8000, keep},
      {op(IrOp::add, 3, 1, 2), 0xFFFFFFFF, 1, 1, 0, keep},
      {op(IrOp::addi, 3, 1, 0, 1), 0x7FFFFFFF, 0, 0, 0x80000000, keep},
      {op(IrOp::sub, 3, 1, 2), 0, 1, 0, 0xFFFFFFFF, keep},
      {op(IrOp::addc, 3, 1, 2), 0xFFFFFFFF, 1, 0, 0, 1},
      {op(IrOp::addc, 3, 1, 2), 0x7FFFFFFF, 1, 1, 0x80000000, 0},
      {op(IrOp::addic, 3, 1, 0, 0xFFFFFFFF), 0xFFFFFFFF, 0, 0, 0xFFFFFFFE, 1},
      {op(IrOp::addic, 3, 1, 0, 0xFFFFFFFF), 0, 0, 1, 0xFFFFFFFF, 0},
      {op(IrOp::adde, 3, 1, 2), 0xFFFFFFFF, 0, 1, 0, 1},
      {op(IrOp::adde, 3, 1, 2), 0x7FFFFFFF, 0x80000000, 1, 0, 1},
      {op(IrOp::adde, 3, 1, 2), 1, 1, 0, 2, 0},
      {op(IrOp::adde, 3, 1, reg_zero), 0xFFFFFFFF, 0, 1, 0, 1},  // addze
      {op(IrOp::subfc, 3, 1, 2), 3, 5, 0, 2, 1},
      {op(IrOp::subfc, 3, 1, 2), 5, 3, 1, 0xFFFFFFFE, 0},
      {op(IrOp::subfc, 3, 1, 2), 7, 7, 0, 0, 1},
      {op(IrOp::subfic, 3, 1, 0, 0), 0, 0, 0, 0, 1},
      {op(IrOp::subfic, 3, 1, 0, 0), 1, 0, 1, 0xFFFFFFFF, 0},
      {op(IrOp::subfic, 3, 1, 0, 0xFFFFFFFF), 0xFFFFFFFF, 0, 0, 0, 1},
      {op(IrOp::subfe, 3, 1, 2), 0, 0, 1, 0, 1},
      {op(IrOp::subfe, 3, 1, 2), 1, 0, 0, 0xFFFFFFFE, 0},
      {op(IrOp::subfe, 3, 1, 2), 0, 0, 0, 0xFFFFFFFF, 0},
      {op(IrOp::neg, 3, 1), 0x80000000, 0, 0, 0x80000000, keep},
      {op(IrOp::neg, 3, 1), 1, 0, 0, 0xFFFFFFFF, keep},
      {op(IrOp::mullw, 3, 1, 2), 0x10000, 0x10000, 0, 0, keep},
      {op(IrOp::mullw, 3, 1, 2), 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, keep},
      {op(IrOp::mulli, 3, 1, 0, 0xFFFFFFFE), 0x7FFFFFFF, 0, 0, 2, keep},
      {op(IrOp::mulhw, 3, 1, 2), 0x80000000, 0x80000000, 0, 0x40000000, keep},
      {op(IrOp::mulhw, 3, 1, 2), 0xFFFFFFFF, 1, 0, 0xFFFFFFFF, keep},
      {op(IrOp::mulhw, 3, 1, 2), 0x7FFFFFFF, 0x7FFFFFFF, 0, 0x3FFFFFFF, keep},
      {op(IrOp::mulhwu, 3, 1, 2), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFE, keep},
      {op(IrOp::mulhwu, 3, 1, 2), 0x80000000, 2, 0, 1, keep},
      {op(IrOp::divw, 3, 1, 2), 7, 0xFFFFFFFE, 0, 0xFFFFFFFD, keep},  // truncating
      {op(IrOp::divw, 3, 1, 2), 0xFFFFFFF9, 2, 0, 0xFFFFFFFD, keep},
      {op(IrOp::divw, 3, 1, 2), 0x80000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, keep},
      {op(IrOp::divw, 3, 1, 2), 5, 0, 0, 0, keep},
      {op(IrOp::divw, 3, 1, 2), 0xFFFFFFFB, 0, 0, 0xFFFFFFFF, keep},
      {op(IrOp::divw, 3, 1, 2), 0x80000000, 0, 0, 0xFFFFFFFF, keep},
      {op(IrOp::divw, 3, 1, 2), 0, 0, 0, 0, keep},
      {op(IrOp::divwu, 3, 1, 2), 0xFFFFFFFF, 2, 0, 0x7FFFFFFF, keep},
      {op(IrOp::divwu, 3, 1, 2), 5, 0, 0, 0, keep},
      {op(IrOp::divwu, 3, 1, 2), 0x80000000, 0xFFFFFFFF, 0, 0, keep},
      {op(IrOp::and_, 3, 1, 2), 0xF0F0F0F0, 0xFF00FF00, 0, 0xF000F000, keep},
      {op(IrOp::andi, 3, 1, 0, 0xFFFF), 0x12345678, 0, 0, 0x5678, keep},
      {op(IrOp::andc, 3, 1, 2), 0xF0F0F0F0, 0xFF00FF00, 0, 0x00F000F0, keep},
      {op(IrOp::or_, 3, 1, 2), 0xF0F0F0F0, 0x0F000000, 0, 0xFFF0F0F0, keep},
      {op(IrOp::ori, 3, 1, 0, 0x12340000), 0x5678, 0, 0, 0x12345678, keep},
      {op(IrOp::orc, 3, 1, 2), 0, 0xFFFF0000, 0, 0x0000FFFF, keep},
      {op(IrOp::xor_, 3, 1, 2), 0xFFFF0000, 0xFF00FF00, 0, 0x00FFFF00, keep},
      {op(IrOp::xori, 3, 1, 0, 0xFFFF), 0xFFFFFFFF, 0, 0, 0xFFFF0000, keep},
      {op(IrOp::nand, 3, 1, 2), 0xFFFF0000, 0xFF00FF00, 0, 0x00FFFFFF, keep},
      {op(IrOp::nor, 3, 1, 2), 0xFFFF0000, 0xFF00FF00, 0, 0x000000FF, keep},
      {op(IrOp::eqv, 3, 1, 2), 0xFFFF0000, 0xFF00FF00, 0, 0xFF0000FF, keep},
      {op(IrOp::extsb, 3, 1), 0x80, 0, 0, 0xFFFFFF80, keep},
      {op(IrOp::extsb, 3, 1), 0x17F, 0, 0, 0x7F, keep},
      {op(IrOp::extsh, 3, 1), 0x8000, 0, 0, 0xFFFF8000, keep},
      {op(IrOp::extsh, 3, 1), 0x12347FFF, 0, 0, 0x7FFF, keep},
      {op(IrOp::cntlzw, 3, 1), 0, 0, 0, 32, keep},
      {op(IrOp::cntlzw, 3, 1), 1, 0, 0, 31, keep},
      {op(IrOp::cntlzw, 3, 1), 0x80000000, 0, 0, 0, keep},
      {op(IrOp::cntlzw, 3, 1), 0x00010000, 0, 0, 15, keep},
      {op(IrOp::slw, 3, 1, 2), 1, 31, 0, 0x80000000, keep},
      {op(IrOp::slw, 3, 1, 2), 1, 32, 0, 0, keep},
      {op(IrOp::slw, 3, 1, 2), 1, 63, 0, 0, keep},
      {op(IrOp::slw, 3, 1, 2), 1, 65, 0, 2, keep},  // only bit 5 and bits 4-0 count
      {op(IrOp::srw, 3, 1, 2), 0x80000000, 31, 0, 1, keep},
      {op(IrOp::srw, 3, 1, 2), 0x80000000, 32, 0, 0, keep},
      {op(IrOp::sraw, 3, 1, 2), 0x80000000, 31, 1, 0xFFFFFFFF, 0},
      {op(IrOp::sraw, 3, 1, 2), 0x80000001, 1, 0, 0xC0000000, 1},
      {op(IrOp::sraw, 3, 1, 2), 0x80000000, 32, 0, 0xFFFFFFFF, 1},
      {op(IrOp::sraw, 3, 1, 2), 0x80000000, 63, 0, 0xFFFFFFFF, 1},
      {op(IrOp::sraw, 3, 1, 2), 0x7FFFFFFF, 40, 1, 0, 0},
      {op(IrOp::sraw, 3, 1, 2), 0xFFFFFFFF, 64, 1, 0xFFFFFFFF, 0},  // n = 0
      {op(IrOp::sraw, 3, 1, 2), 0x7FFFFFFF, 1, 1, 0x3FFFFFFF, 0},
      {op(IrOp::srawi, 3, 1, 0), 0x80000000, 0, 1, 0x80000000, 0},
      {op(IrOp::srawi, 3, 1, 4), 0xFFFFFFF8, 0, 0, 0xFFFFFFFF, 1},
      {op(IrOp::srawi, 3, 1, 3), 0xFFFFFFF8, 0, 1, 0xFFFFFFFF, 0},
      {op(IrOp::rlwinm, 3, 1, 8, 0xFFFFFFFF), 0x12345678, 0, 0, 0x34567812, keep},
      {op(IrOp::rlwinm, 3, 1, 0, 0xC0000003), 0xF000000F, 0, 0, 0xC0000003, keep},
      {op(IrOp::rlwnm, 3, 1, 2, 0x0000FFFF), 0x12345678, 36, 0, 0x6781, keep},
      {op(IrOp::mfxer, 3), 0, 0, 1, 0x20000000, 1},
  };
  for (const IntCase& c : cases) {
    p.s.gpr[1] = c.b;
    p.s.gpr[2] = c.c;
    // No row expects this value, so an operation that fails to write r3 can't pass on a leftover
    // result.
    p.s.gpr[3] = 0xDEADBEEF;
    p.s.xer_ca = c.ca_in;
    run({{c.op}});
    EXPECT_EQ(p.s.gpr[3], c.expect) << "op " << int(c.op.op) << " b " << std::hex << c.b << " c "
                                    << c.c;
    // For an operation that leaves the carry alone, the expected value is the one loaded before it
    // ran.
    const u32 ca = c.ca_out == keep ? c.ca_in : u32(c.ca_out);
    EXPECT_EQ(p.s.xer_ca, ca) << "op " << int(c.op.op) << " b " << std::hex << c.b;
  }
  // rlwimi keeps the destination's bits outside the mask.
  p.s.gpr[1] = 0xAB;
  p.s.gpr[3] = 0xFFFFFFFF;
  // 0xAB rotated left by 8 is 0xAB00, which replaces only the second-lowest byte. Starting from
  // all ones makes any wrongly cleared bit outside the mask show up.
  run({{op(IrOp::rlwimi, 3, 1, 8, 0x0000FF00)}});
  EXPECT_EQ(p.s.gpr[3], 0xFFFFABFFu);
}

TEST_F(Ir, ConditionRegisterAndXer) {
  struct Case {
    IrInst op;
    u32 b, c;
    u8 so;
    u32 field;  // CR field 2 (or 0 for set_cr0)
  };
  // A field is LT 8, GT 4, EQ 2 and a copy of XER's SO 1. So 0x80000000 with SO set gives 8 + 1 =
  // 9. The pair 0xFFFFFFFF and 1 separates the signed compare (-1 is less, 8) from the unsigned
  // one (greater, 4).
  const Case cases[] = {
      {op(IrOp::set_cr0, 0, 1), 0x80000000, 0, 1, 9},
      {op(IrOp::set_cr0, 0, 1), 0, 0, 0, 2},
      {op(IrOp::set_cr0, 0, 1), 5, 0, 0, 4},
      {op(IrOp::cmp, 2, 1, 2), 0xFFFFFFFF, 1, 0, 8},
      {op(IrOp::cmpl, 2, 1, 2), 0xFFFFFFFF, 1, 0, 4},
      {op(IrOp::cmpi, 2, 1, 0, 0xFFFFFFFB), 5, 0, 1, 5},
      {op(IrOp::cmpli, 2, 1, 0, 0xFFFF), 5, 0, 0, 8},
      {op(IrOp::cmp, 2, 1, 2), 7, 7, 1, 3},
  };
  for (const Case& c : cases) {
    p.s.gpr[1] = c.b;
    p.s.gpr[2] = c.c;
    p.s.xer_so = c.so;
    run({{c.op}});
    // set_cr0 has field 0 built in, whereas the compares name their destination field, here 2.
    EXPECT_EQ(p.s.cr[c.op.op == IrOp::set_cr0 ? 0 : 2], c.field) << int(c.op.op);
  }
  // CR bit 0 is the top bit of field 0: cror 2, 0, 1 sets EQ of field 0
  // from LT; crnor 31, 0, 1 clears SO of field 7; crandc 8, 0, 3 (LT and
  // not SO) sets LT of field 2.
  p.s.gpr[4] = 0x80000001;
  // The last number of cr_logic acts as a truth table: bit 2 * first + second is the result, so 14
  // is OR, 1 is NOR and 4 is AND with complement. From 0x80000001, field 0 goes from 8 to A, field
  // 7 from 1 to 0 and field 2 from 0 to 8, giving 0xA0800000. The operations must run in order,
  // since each works on the CR the previous one left.
  run({{op(IrOp::mtcrf, 0, 4, 0, 0xFFFFFFFF), op(IrOp::cr_logic, 2, 0, 1, 14),
        op(IrOp::cr_logic, 31, 0, 1, 1), op(IrOp::cr_logic, 8, 0, 3, 4), op(IrOp::mfcr, 5)}});
  EXPECT_EQ(p.s.gpr[5], 0xA0800000u);
  // mtcrf moves only the fields of the mask; mcrf copies a field.
  p.s.gpr[4] = 0x12345678;
  // Fields 0 and 7 take 1 and 8 from r4, and mcrf then copies that 8 into field 3. The 8 in field
  // 2 is left from the run above, so the expected word depends on both runs.
  run({{op(IrOp::mtcrf, 0, 4, 0, 0xF000000F), op(IrOp::mcrf, 3, 7), op(IrOp::mfcr, 5)}});
  EXPECT_EQ(p.s.gpr[5], 0x10880008u);
  // XER: SO, OV, CA and the 7-bit byte count.
  p.s.gpr[4] = 0xFFFFFFFF;
  // Bits of XER that have no storage are dropped on the way in, so all ones reads back as
  // 0xE000007F.
  run({{op(IrOp::mtxer, 0, 4), op(IrOp::mfxer, 5)}});
  EXPECT_EQ(p.s.gpr[5], 0xE000007Fu);
  EXPECT_EQ(p.s.xer_count, 0x7Fu);
}

// Values are kept as bit patterns so that results compare exactly, including signed zeros and NaN
// payloads. The imm value is loaded into F[4]. The operation itself only carries the register
// number 4 there.
struct FpCase {
  const char* what;
  IrOp op;  // F[3] = op(F[1], F[2], F[4] as the fourth operand)
  u64 b, c, imm;
  u64 expect[4];  // under RN 0, 1, 2, 3
};

constexpr u64 one = 0x3FF0000000000000;
constexpr u64 three = 0x4008000000000000;
constexpr u64 two = 0x4000000000000000;
// Three times this value is 1 - 2^-54, halfway between 1 and the double just below it. The fnmadd
// rows add 2^-60 to move off that tie.
constexpr u64 third_down = 0x3FD5555555555555;  // 1/3 rounded to nearest (down)

// Each row is chosen so that at least the exact result, the rounding direction or the order of
// rounding steps matters. For example 1 + 2^-53 lies halfway between two doubles: nearest picks
// the even one, 1, and only RN 2 moves up to 0x3FF0000000000001.
TEST_F(Ir, FloatingPointUnderEachRoundingMode) {
  // The product of these two is 1 - 2^-60, which needs more bits than a double has. Rounded on its
  // own to nearest it would become 1 and the sum with -1 would be 0 instead of -2^-60.
  const u64 a = 0x3FF0000000400000;  // 1 + 2^-30
  const u64 c = 0x3FEFFFFFFF800000;  // 1 - 2^-30
  // The fnmadd and fnmadds rows fix the order of steps. Under RN 3 the sum rounds down to 1 -
  // 2^-53 and is negated. The single form then rounds that negative value toward -infinity,
  // reaching -1; narrowing before the negation would give -(1 - 2^-24). For fctiw, a value in
  // range has a zero upper word, but one that rounds below -2^31 saturates with the upper word all
  // ones: -2147483648.5 does so only under RN 3, where it becomes -2147483649.
  const FpCase cases[] = {
      {"1 + 2^-53", IrOp::fadd, one, 0x3CA0000000000000, 0,
       {one, one, 0x3FF0000000000001, one}},
      {"-1 - 2^-53", IrOp::fadd, 0xBFF0000000000000, 0xBCA0000000000000, 0,
       {0xBFF0000000000000, 0xBFF0000000000000, 0xBFF0000000000000, 0xBFF0000000000001}},
      {"1 - 2^-54", IrOp::fsub, one, 0x3C90000000000000, 0,
       {one, 0x3FEFFFFFFFFFFFFF, one, 0x3FEFFFFFFFFFFFFF}},
      {"(1 + 2^-52)^2", IrOp::fmul, 0x3FF0000000000001, 0x3FF0000000000001, 0,
       {0x3FF0000000000002, 0x3FF0000000000002, 0x3FF0000000000003, 0x3FF0000000000002}},
      {"1 / 3", IrOp::fdiv, one, three, 0,
       {third_down, third_down, 0x3FD5555555555556, third_down}},
      {"-1 / 3", IrOp::fdiv, 0xBFF0000000000000, three, 0,
       {0xBFD5555555555555, 0xBFD5555555555555, 0xBFD5555555555555, 0xBFD5555555555556}},
      {"overflow", IrOp::fadd, 0x7FE0000000000000, 0x7FE0000000000000, 0,
       {0x7FF0000000000000, 0x7FEFFFFFFFFFFFFF, 0x7FF0000000000000, 0x7FEFFFFFFFFFFFFF}},
      // Fused: a * c = 1 - 2^-60 exactly, so a * c - 1 is exact only when
      // the product is not rounded first.
      {"fused a*c - 1", IrOp::fmadd, a, 0xBFF0000000000000, c,
       {0xBC30000000000000, 0xBC30000000000000, 0xBC30000000000000, 0xBC30000000000000}},
      {"fused a*c - 1 (fmsub)", IrOp::fmsub, a, one, c,
       {0xBC30000000000000, 0xBC30000000000000, 0xBC30000000000000, 0xBC30000000000000}},
      {"fused -(a*c - 1)", IrOp::fnmadd, a, 0xBFF0000000000000, c,
       {0x3C30000000000000, 0x3C30000000000000, 0x3C30000000000000, 0x3C30000000000000}},
      {"fused -(a*c - 1) (fnmsub)", IrOp::fnmsub, a, one, c,
       {0x3C30000000000000, 0x3C30000000000000, 0x3C30000000000000, 0x3C30000000000000}},
      // 1/3 (rounded down) * 3 + 2^-60, just below 1: rounded, then negated.
      {"fnmadd rounds before negating", IrOp::fnmadd, third_down, 0x3C30000000000000, three,
       {0xBFF0000000000000, 0xBFEFFFFFFFFFFFFF, 0xBFF0000000000000, 0xBFEFFFFFFFFFFFFF}},
      // Single forms: the double result rounded to single.
      {"1 + 2^-24 (single)", IrOp::fadds, one, 0x3E70000000000000, 0,
       {one, one, 0x3FF0000020000000, one}},
      {"1 - 2^-25 (single)", IrOp::fsubs, one, 0x3E60000000000000, 0,
       {one, 0x3FEFFFFFE0000000, one, 0x3FEFFFFFE0000000}},
      {"(1 + 2^-23)^2 (single)", IrOp::fmuls, 0x3FF0000020000000, 0x3FF0000020000000, 0,
       {0x3FF0000040000000, 0x3FF0000040000000, 0x3FF0000060000000, 0x3FF0000040000000}},
      {"1 / 3 (single)", IrOp::fdivs, one, three, 0,
       {0x3FD5555560000000, 0x3FD5555540000000, 0x3FD5555560000000, 0x3FD5555540000000}},
      {"fused a*c - 1 (single)", IrOp::fmadds, a, 0xBFF0000000000000, c,
       {0xBC30000000000000, 0xBC30000000000000, 0xBC30000000000000, 0xBC30000000000000}},
      {"fused a*c - 1 (fmsubs)", IrOp::fmsubs, a, one, c,
       {0xBC30000000000000, 0xBC30000000000000, 0xBC30000000000000, 0xBC30000000000000}},
      {"fused -(a*c - 1) (fnmsubs)", IrOp::fnmsubs, a, one, c,
       {0x3C30000000000000, 0x3C30000000000000, 0x3C30000000000000, 0x3C30000000000000}},
      {"fnmadds: negated, then rounded to single", IrOp::fnmadds, third_down,
       0x3C30000000000000, three,
       {0xBFF0000000000000, 0xBFEFFFFFE0000000, 0xBFF0000000000000, 0xBFF0000000000000}},
      {"frsp of 1 + 2^-24 + 2^-52", IrOp::frsp, 0x3FF0000010000001, 0, 0,
       {0x3FF0000020000000, one, 0x3FF0000020000000, one}},
      {"frsp of -(1 + 2^-24)", IrOp::frsp, 0xBFF0000010000000, 0, 0,
       {0xBFF0000000000000, 0xBFF0000000000000, 0xBFF0000000000000, 0xBFF0000020000000}},
      {"fres of 3", IrOp::fres, three, 0, 0,
       {0x3FD5555560000000, 0x3FD5555540000000, 0x3FD5555560000000, 0x3FD5555540000000}},
      {"fsqrt of 2", IrOp::fsqrt, two, 0, 0,
       {0x3FF6A09E667F3BCD, 0x3FF6A09E667F3BCC, 0x3FF6A09E667F3BCD, 0x3FF6A09E667F3BCC}},
      {"fsqrts of 2", IrOp::fsqrts, two, 0, 0,
       {0x3FF6A09E60000000, 0x3FF6A09E60000000, 0x3FF6A09E80000000, 0x3FF6A09E60000000}},
      // 1 / sqrt(2): the root rounded, then the quotient, both in double.
      {"frsqrte of 2", IrOp::frsqrte, two, 0, 0,
       {0x3FE6A09E667F3BCC, 0x3FE6A09E667F3BCD, 0x3FE6A09E667F3BCD, 0x3FE6A09E667F3BCD}},
      // To an integer under the mode; saturation on the rounded value.
      {"fctiw 2.5", IrOp::fctiw, 0x4004000000000000, 0, 0, {2, 2, 3, 2}},
      {"fctiw -2.5", IrOp::fctiw, 0xC004000000000000, 0, 0,
       {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFD}},
      {"fctiw -2147483648.5", IrOp::fctiw, 0xC1E0000000100000, 0, 0,
       {0x80000000, 0x80000000, 0x80000000, 0xFFFFFFFF80000000}},
      {"fctiw 2147483647.5", IrOp::fctiw, 0x41DFFFFFFFE00000, 0, 0,
       {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}},
      {"fctiwz -2147483648.9", IrOp::fctiwz, 0xC1E00000001CCCCD, 0, 0,
       {0x80000000, 0x80000000, 0x80000000, 0x80000000}},
      {"fctiwz 2.9", IrOp::fctiwz, 0x4007333333333333, 0, 0, {2, 2, 2, 2}},
  };
  for (const FpCase& fc : cases) {
    for (u32 rn = 0; rn < 4; ++rn) {
      p.s.fpr[1] = from_bits(fc.b);
      p.s.fpr[2] = from_bits(fc.c);
      p.s.fpr[4] = from_bits(fc.imm);
      // The mode reaches the operation through the block's context alone. This loop never writes
      // RN into the FPSCR.
      run({{op(fc.op, 3, 1, 2, 4)}}, rn);
      EXPECT_EQ(bits(p.s.fpr[3]), fc.expect[rn]) << fc.what << " under RN " << rn;
      // A mode left behind would change the rounding of host arithmetic well beyond this case, so
      // it is checked after each run.
      EXPECT_EQ(std::fegetround(), FE_TONEAREST) << "the host's mode comes back";
    }
  }
}

TEST_F(Ir, FloatingPointSpecialValues) {
  // The two quiet NaNs differ only in their lowest bits, so the result tells which operand was
  // passed on. Quieting sets the top fraction bit and keeps the rest, turning the signalling
  // payload 3 into 0x7FF8000000000003. Single results lose such low payload bits, since only the
  // top 23 fraction bits survive.
  const u64 qnan_a = 0x7FF8000000000001, qnan_b = 0x7FF8000000000002;
  const u64 snan = 0x7FF0000000000003;
  const u64 minus_zero = 0x8000000000000000;
  // Only the first expected value is given and read here, because these rows run under RN 0 alone.
  // fsel tests for "zero or more": -0 passes that test and a NaN fails it, so the NaN picks F[c]
  // as a negative number does.
  const FpCase cases[] = {
      // Two NaN operands give F[b]'s; a signalling NaN comes out quieted.
      {"NaN + NaN", IrOp::fadd, qnan_a, qnan_b, 0, {qnan_a}},
      {"NaN * NaN", IrOp::fmul, qnan_b, qnan_a, 0, {qnan_b}},
      {"1 - sNaN", IrOp::fsub, one, snan, 0, {0x7FF8000000000003}},
      {"NaN / NaN (single)", IrOp::fdivs, qnan_a, qnan_b, 0, {0x7FF8000000000000}},
      // The fused forms take frA, then frB, then frC: F[b], F[c], F[imm].
      {"fmadd NaNs in c and imm", IrOp::fmadd, one, qnan_a, qnan_b, {qnan_a}},
      {"fmadd NaN in imm", IrOp::fmadd, one, one, snan, {0x7FF8000000000003}},
      {"fnmadd keeps a NaN's sign", IrOp::fnmadd, qnan_a, one, one, {qnan_a}},
      {"fneg of a NaN flips it", IrOp::fneg, qnan_a, 0, 0, {qnan_a | minus_zero}},
      {"fabs", IrOp::fabs, 0xBFF0000000000000, 0, 0, {one}},
      {"fnabs", IrOp::fnabs, one, 0, 0, {0xBFF0000000000000}},
      {"fmr of a signalling NaN", IrOp::fmr, snan, 0, 0, {snan}},
      {"frsp of a NaN keeps the top bits", IrOp::frsp, 0x7FF8000012345678, 0, 0,
       {0x7FF8000000000000}},
      {"fres of -0", IrOp::fres, minus_zero, 0, 0, {0xFFF0000000000000}},
      {"fsqrt of -0", IrOp::fsqrt, minus_zero, 0, 0, {minus_zero}},
      {"fsel +0 picks F[imm]", IrOp::fsel, 0, two, three, {three}},
      {"fsel -0 picks F[imm]", IrOp::fsel, minus_zero, two, three, {three}},
      {"fsel negative picks F[c]", IrOp::fsel, 0xBFF0000000000000, two, three, {two}},
      {"fsel NaN picks F[c]", IrOp::fsel, qnan_a, two, three, {two}},
      {"fctiw 3e9", IrOp::fctiw, 0x41E65A0BC0000000, 0, 0, {0x7FFFFFFF}},
      {"fctiw NaN", IrOp::fctiw, qnan_a, 0, 0, {0xFFFFFFFF80000000}},
      {"fctiw -inf", IrOp::fctiw, 0xFFF0000000000000, 0, 0, {0xFFFFFFFF80000000}},
      {"fctiw -1.5", IrOp::fctiw, 0xBFF8000000000000, 0, 0, {0xFFFFFFFE}},
      {"fctiw -0.5", IrOp::fctiw, 0xBFE0000000000000, 0, 0, {0}},
      {"fctiwz 1e300", IrOp::fctiwz, 0x7E37E43C8800759C, 0, 0, {0x7FFFFFFF}},
      {"fctiwz NaN", IrOp::fctiwz, snan, 0, 0, {0xFFFFFFFF80000000}},
      {"fctiwz -2147483648", IrOp::fctiwz, 0xC1E0000000000000, 0, 0, {0x80000000}},
  };
  for (const FpCase& fc : cases) {
    p.s.fpr[1] = from_bits(fc.b);
    p.s.fpr[2] = from_bits(fc.c);
    p.s.fpr[4] = from_bits(fc.imm);
    run({{op(fc.op, 3, 1, 2, 4)}});
    EXPECT_EQ(bits(p.s.fpr[3]), fc.expect[0]) << fc.what;
  }
  // An invalid operation gives a NaN (the host's default one).
  p.s.fpr[1] = from_bits(0x7FF0000000000000);
  // Infinity minus itself. Only NaN-ness is checked, because the sign and payload of the default
  // NaN differ between host processors.
  run({{op(IrOp::fsub, 3, 1, 1)}});
  EXPECT_TRUE(std::isnan(p.s.fpr[3]));
}

TEST_F(Ir, CompareAndClass) {
  struct Case {
    u64 b, c;
    u32 field;
    u32 fpscr;  // after, from FPSCR 0
  };
  // The compare result goes to the CR field and, shifted left by 12, to the FPSCR: less than is 8
  // and 0x8000. The signalling row adds FX 0x80000000, VX 0x20000000 and VXSNAN 0x01000000 to the
  // unordered 0x1000.
  const Case cases[] = {
      {one, two, 8, 0x8000},
      {two, one, 4, 0x4000},
      {0x8000000000000000, 0, 2, 0x2000},  // -0 == +0
      {0x7FF8000000000000, one, 1, 0x1000},  // quiet NaN: no exception bits
      {one, 0x7FF0000000000001, 1, 0xA1001000},  // signalling: FX, VXSNAN, VX
  };
  for (const Case& c : cases) {
    // None of the expected words contains this bit, so a compare that merely ORed its result in
    // would fail.
    p.s.fpscr = 0x10000;  // a class bit the compare clears
    p.s.fpr[1] = from_bits(c.b);
    p.s.fpr[2] = from_bits(c.c);
    run({{op(IrOp::fcmp, 5, 1, 2)}});
    EXPECT_EQ(p.s.cr[5], c.field) << std::hex << c.b;
    EXPECT_EQ(p.s.fpscr, c.fpscr) << std::hex << c.b;
  }
  // With VE set a signalling NaN also raises FEX through the summary.
  p.s.fpscr = 0x80;
  // F[2] still holds the signalling NaN of the table's last row, now used as the first operand.
  // That row must stay last for this check to hold. Compared with 0xA1001000, the word gains VE
  // 0x80 and FEX 0x40000000.
  run({{op(IrOp::fcmp, 5, 2, 1)}});
  EXPECT_EQ(p.s.fpscr, 0xE1001080u);

  struct Class {
    u64 value;
    u32 fprf;
  };
  // The class is five bits wide. NaNs give 0x11 whatever their sign or kind, while zeros,
  // denormals, normals and infinities each have one code per sign: -0 is 0x12 and +0 is 0x02.
  const Class classes[] = {
      {0x7FF8000000000000, 0x11}, {0xFFF0000000000001, 0x11}, {0xFFF0000000000000, 0x09},
      {0xBFF0000000000000, 0x08}, {0x800FFFFFFFFFFFFF, 0x18}, {0x8000000000000000, 0x12},
      {0x0000000000000000, 0x02}, {0x0000000000000001, 0x14}, {one, 0x04},
      {0x7FF0000000000000, 0x05},
  };
  for (const Class& c : classes) {
    // Starting from all ones shows that the old class is cleared before the new one goes in and
    // that the bits around it survive. It also fixes CR1 at 0xF, the top four bits of the FPSCR.
    p.s.fpscr = 0xFFFFFFFF;
    p.s.fpr[6] = from_bits(c.value);
    run({{op(IrOp::set_fprf, 6), op(IrOp::set_cr1)}});
    EXPECT_EQ(p.s.fpscr, (0xFFFFFFFFu & ~0x1F000u) | c.fprf << 12) << std::hex << c.value;
    EXPECT_EQ(p.s.cr[1], 0xFu);
  }
}

TEST_F(Ir, SingleLoadsAndStoresConvertBitExactly) {
  struct Case {
    u32 single;
    u64 dbl;
  };
  // Loads: infinities and NaNs bit by bit (a signalling NaN stays one),
  // denormals exactly.
  const Case loads[] = {
      {0x7F800001, 0x7FF0000020000000}, {0xFF800000, 0xFFF0000000000000},
      {0x7FC00000, 0x7FF8000000000000}, {0x00000001, 0x36A0000000000000},
      {0x3F800000, one},                {0x80000000, 0x8000000000000000},
  };
  for (const Case& c : loads) {
    p.bus.put32(0x3000, c.single);
    // reg_zero reads as 0 for both base and index, so the immediate is the whole address.
    run({{op(IrOp::lfs, 3, reg_zero, reg_zero, 0x3000)}});
    EXPECT_EQ(bits(p.s.fpr[3]), c.dbl) << std::hex << c.single;
  }
  // Stores: truncating, no rounding; below the single range a signed zero.
  const Case stores[] = {
      {0x00000001, 0x36A0000000000000},  // 2^-149
      {0x00000000, 0x3690000000000000},  // 2^-150
      {0x80000000, 0xB690000000000000},
      {0x00400000, 0x3800000000000000},  // 2^-127
      {0x00800000, 0x3810000000000000},  // 2^-126, the smallest normal
      {0x3F800000, 0x3FF000001FFFFFFF},  // truncated, not rounded
      {0x3F800007, 0x3FF00000FFFFFFFF},
      {0x7FC00000, 0x7FF8000000000000},
      {0x7F800001, 0x7FF0000020000000},  // a signalling NaN stays one
      {0x7F800000, 0x7FF0000000000000},
      {0x00000000, 0x0000000000000001},
      {0x7F7FFFFF, 0x47EFFFFFFFFFFFFF},  // the largest single
      {0x40000000, 0x4800000000000000},  // above the single range: the bits as they fall
  };
  // A normal value keeps its sign and top exponent bit, drops three exponent bits and loses the
  // low 29 fraction bits: 0x3FF00000FFFFFFFF becomes 0x3F800007. Values above the single range get
  // the same treatment with no saturation, which is why 2^129 comes out as 0x40000000, the pattern
  // of 2.0.
  for (const Case& c : stores) {
    p.s.fpr[3] = from_bits(c.dbl);
    run({{op(IrOp::stfs, 3, reg_zero, reg_zero, 0x3000)}});
    EXPECT_EQ(p.bus.get32(0x3000), c.single) << std::hex << c.dbl;
  }
  p.s.fpr[3] = from_bits(0x123456789ABCDEF0);
  // stfiwx writes the low word of the register as it is, without any conversion, and stfd writes
  // all 64 bits.
  run({{op(IrOp::stfiwx, 3, reg_zero, reg_zero, 0x3000), op(IrOp::stfd, 3, reg_zero, reg_zero, 0x3008)}});
  EXPECT_EQ(p.bus.get32(0x3000), 0x9ABCDEF0u);
  EXPECT_EQ(p.bus.get64(0x3008), 0x123456789ABCDEF0u);
  // The word at the lower address is the high half of the double.
  p.bus.put(0x3010, {0x40090000, 0x00000001});
  run({{op(IrOp::lfd, 3, reg_zero, reg_zero, 0x3010)}});
  EXPECT_EQ(bits(p.s.fpr[3]), 0x4009000000000001u);
}

TEST_F(Ir, IntegerLoadsAndStores) {
  p.bus.put(0x3000, {0x8123F456, 0x789ABCDE});
  p.s.gpr[1] = 0x3000;
  p.s.gpr[2] = 2;
  // The address is the sum of base, index and immediate. Memory holds the bytes 81 23 F4 56 78 9A
  // BC DE, so lwz at offset 1 reads 23 F4 56 78, and lwbrx at offset 2 reads F4 56 78 9A and
  // reverses it to 0x9A7856F4.
  run({{op(IrOp::lbz, 3, 1, reg_zero, 0)},
       {op(IrOp::lhz, 4, 1, 2, 0)},
       {op(IrOp::lha, 5, 1, 2, 0)},
       {op(IrOp::lwz, 6, 1, reg_zero, 1)},  // unaligned, inside the page
       {op(IrOp::lhbrx, 7, 1, reg_zero, 0)},
       {op(IrOp::lwbrx, 8, 1, 2, 0)}});
  EXPECT_EQ(p.s.gpr[3], 0x81u);
  EXPECT_EQ(p.s.gpr[4], 0xF456u);
  EXPECT_EQ(p.s.gpr[5], 0xFFFFF456u);
  EXPECT_EQ(p.s.gpr[6], 0x23F45678u);
  EXPECT_EQ(p.s.gpr[7], 0x2381u);
  EXPECT_EQ(p.s.gpr[8], 0x9A7856F4u);
  p.s.gpr[9] = 0x11223344;
  // The stores leave gaps at 0x3011, 0x3014 and 0x3019, which must still read as zero; a store
  // that is too wide or misplaced shows up there. The unaligned stw at 0x3015 spreads over two
  // words, 0x00112233 and the leading 0x44 of the next.
  run({{op(IrOp::stb, 9, 1, reg_zero, 0x10)},
       {op(IrOp::sth, 9, 1, reg_zero, 0x12)},
       {op(IrOp::stw, 9, 1, reg_zero, 0x15)},
       {op(IrOp::sthbrx, 9, 1, reg_zero, 0x1A)},
       {op(IrOp::stwbrx, 9, 1, reg_zero, 0x1C)}});
  EXPECT_EQ(p.bus.get32(0x3010), 0x44003344u);
  EXPECT_EQ(p.bus.get32(0x3014), 0x00112233u);
  EXPECT_EQ(p.bus.get32(0x3018), 0x44004433u);
  EXPECT_EQ(p.bus.get32(0x301C), 0x44332211u);
  // lmw and stmw move r[a] to r31.
  for (u32 r = 28; r < 32; ++r) p.s.gpr[r] = 0x100 + r;
  run({{op(IrOp::stmw, 28, reg_zero, reg_zero, 0x3100)}});
  EXPECT_EQ(p.bus.get32(0x3100), 0x11Cu);
  EXPECT_EQ(p.bus.get32(0x310C), 0x11Fu);
  // Loading starts at r30 but from the first stored word, so r30 and r31 receive what r28 and r29
  // held. Their own old values, 0x11E and 0x11F, must be gone.
  run({{op(IrOp::lmw, 30, reg_zero, reg_zero, 0x3100)}});
  EXPECT_EQ(p.s.gpr[30], 0x11Cu);
  EXPECT_EQ(p.s.gpr[31], 0x11Du);
}

TEST_F(Ir, BranchConditions) {
  struct Case {
    u32 bo, bi;
    u32 ctr;
    u8 cr0;
    bool taken;
    u32 ctr_after;
  };
  // BO is a sum of flags: 16 ignores the condition, 8 wants the CR bit set rather than clear, 4
  // leaves CTR alone, and 2 branches when CTR is zero rather than nonzero. CTR is decremented
  // before it is tested and even when the branch is not taken, so bdnz with 1 falls through with
  // 0, and bdz with 0 wraps to 0xFFFFFFFF and falls through.
  const Case cases[] = {
      {20, 0, 5, 0, true, 5},    // always
      {12, 2, 5, 2, true, 5},    // EQ set
      {12, 2, 5, 4, false, 5},
      {4, 2, 5, 4, true, 5},     // EQ clear
      {16, 0, 2, 0, true, 1},    // bdnz
      {16, 0, 1, 0, false, 0},
      {18, 0, 1, 0, true, 0},    // bdz
      {18, 0, 0, 0, false, 0xFFFFFFFF},
      {8, 0, 2, 8, true, 1},     // bdnzt lt
      {8, 0, 2, 4, false, 1},
      {0, 1, 2, 8, true, 1},     // bdnzf gt
      {10, 3, 1, 1, true, 0},    // bdzt so
  };
  for (const Case& c : cases) {
    p.s.gpr[reg_ctr] = c.ctr;
    p.s.cr[0] = c.cr0;
    // The branch counts as one executed instruction whether or not it is taken. The last operand
    // is the absolute target address.
    EXPECT_EQ(run({{op(IrOp::branch_cond, c.bo, c.bi, 0, 0x8000)}}), 1u);
    EXPECT_EQ(p.s.pc, c.taken ? 0x8000u : code_base + 4) << c.bo << " " << c.bi << " " << c.ctr;
    EXPECT_EQ(p.s.gpr[reg_ctr], c.ctr_after) << c.bo << " " << c.ctr;
  }
  // To a register: the two low bits cleared.
  p.s.gpr[reg_lr] = 0x8003;
  run({{op(IrOp::branch_cond_reg, 20, 0, reg_lr)}});
  EXPECT_EQ(p.s.pc, 0x8000u);
}

TEST_F(Ir, DecodedLinkAndUpdateForms) {
  // bclrl: the branch goes to the old LR, LR becomes pc + 4.
  p.bus.put(code_base, {pa::bclr(20, 0, true)});
  // Old LR and return address differ, so the order shows: if LR were updated first, the branch
  // would land on code_base + 4. This test goes through p.core.run, so the decoder's choice of IR
  // operations is under test as well.
  p.s.gpr[reg_lr] = 0x4444;
  p.s.pc = code_base;
  p.s.msr = 0;
  p.core.run(1);
  EXPECT_EQ(p.s.pc, 0x4444u);
  EXPECT_EQ(p.s.gpr[reg_lr], code_base + 4);
  // lwzux r3,r4,r3: the new r4 comes from the old r3.
  p.bus.put32(0x3008, 0xABCD);
  // r3 is both index and destination. The address is 0x3000 + 8 = 0x3008, and r4 must receive it
  // before, or independently of, the load into r3. Computed from the new r3 it would be 0x3000 +
  // 0xABCD = 0xDBCD.
  p.bus.put(0x2000, {pa::x_form(31, 3, 4, 3, 55)});
  p.s.gpr[3] = 8;
  p.s.gpr[4] = 0x3000;
  p.s.pc = 0x2000;
  p.core.run(1);
  EXPECT_EQ(p.s.gpr[3], 0xABCDu);
  EXPECT_EQ(p.s.gpr[4], 0x3008u);
}

TEST_F(Ir, AllowanceStopsInsideTheBlock) {
  std::vector<std::vector<IrInst>> ten(10, {op(IrOp::addi, 3, 3, 0, 1)});
  Block b = make_block(ten);
  EXPECT_EQ(interpret(p, b, 3), 3u);
  EXPECT_EQ(p.s.pc, code_base + 12);
  EXPECT_EQ(p.s.gpr[3], 3u);
  // The second call runs the block from its first instruction, not from where the first call
  // stopped. All ten fit the allowance, so the pc ends at the block's end, 40 bytes on.
  EXPECT_EQ(interpret(p, b, 10), 10u);
  EXPECT_EQ(p.s.pc, code_base + 40);
}

TEST_F(Ir, RoundingModeAroundSlowPaths) {
  // A device read inside an RN 2 block runs under the host's mode, and the
  // block's mode comes back for its next operation.
  int device_mode = -1;
  // The initial -1 differs from FE_TONEAREST, so the test also fails if the load never reaches the
  // device.
  p.bus.device_read = [&](const BusAccess&) {
    device_mode = std::fegetround();
    return u64(0);
  };
  p.s.fpr[1] = from_bits(one);
  p.s.fpr[2] = from_bits(0x3CA0000000000000);
  // The load and the addition share one block, so the mode has to be dropped for the device call
  // and set again before the addition. If it stayed at nearest, 1 + 2^-53 would give exactly 1 and
  // the check on F[3] would fail.
  run({{op(IrOp::lwz, 5, reg_zero, reg_zero, 0xFFFFF000)}, {op(IrOp::fadd, 3, 1, 2)}}, 2);
  EXPECT_EQ(device_mode, FE_TONEAREST);
  EXPECT_EQ(bits(p.s.fpr[3]), 0x3FF0000000000001u);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
}  // namespace ppc_test
