// REG-format integer, logic, bit and compare instructions, each run as an
// encoded instruction on the flat-RAM board.
#include <vector>

#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

// Runs encoded integer instructions on a fresh machine per case and checks the destination
// register and, where it matters, the condition code in AC bits 0-2. Most tests are tables of
// OpCase rows handed to run_cases, which loads the inputs and AC, runs and compares. Tests that
// need two result registers, a register group or a sequence of instructions drive TestMachine
// themselves. The first source operand is the right-hand one, so subtraction and division work as
// second minus or divided by first.
struct OpCase {
  const char* code;
  std::vector<std::pair<u32, u32>> inputs;  // register, value
  // Seeds the incoming carry in bit 1 for addc, subc and alterbit, or stale condition bits that
  // the instruction must replace or keep.
  u32 ac_in;
  // For compares that have no destination this names a source register, so the row checks that it
  // was left unchanged.
  u32 result_reg;
  u32 expected;
  int condition;  // expected AC bits 0-2, or -1 when untouched-or-irrelevant
};

void run_cases(const std::vector<OpCase>& cases) {
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    for (const auto& [reg, value] : c.inputs) m.core.set_reg(reg, value);
    m.core.set_ac(c.ac_in);
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << c.code << ": " << m.core.m_fault_text;
    EXPECT_EQ(m.core.reg(c.result_reg), c.expected) << c.code;
    if (c.condition >= 0) {
      // Only the low three bits are compared, so a row says nothing about the rest of AC.
      EXPECT_EQ(m.core.ac() & 7, u32(c.condition)) << c.code;
    }
  }
}

TEST(I960Integer, logic_and_bit_operations) {
  const u32 a = 0xF0F0F00F, b = 0x12345678;
  // The "not" applies to a different operand in each pair of names: andnot and ornot invert the
  // first source, notand and notor the second. alterbit copies condition bit 1 into the chosen
  // bit, so AC 2 turns 0 into 0x20 and AC 0 turns 0xFF into 0xDF.
  run_cases({
      {"notbit 3, g1, g2", {{g(1), 0xFF}}, 0, g(2), 0xF7, -1},
      {"and g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), a & b, -1},
      {"andnot g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), b & ~a, -1},
      {"setbit 31, g1, g2", {{g(1), 1}}, 0, g(2), 0x80000001, -1},
      {"setbit g0, g1, g2", {{g(0), 33}, {g(1), 0}}, 0, g(2), 2, -1},  // bit number mod 32
      {"notand g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), ~b & a, -1},
      {"xor g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), a ^ b, -1},
      {"or g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), a | b, -1},
      {"nor g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), ~(a | b), -1},
      {"xnor g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), ~(a ^ b), -1},
      {"not g0, g2", {{g(0), a}}, 0, g(2), ~a, -1},
      {"ornot g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), b | ~a, -1},
      {"clrbit 4, g1, g2", {{g(1), 0xFF}}, 0, g(2), 0xEF, -1},
      {"notor g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), ~b | a, -1},
      {"nand g0, g1, g2", {{g(0), a}, {g(1), b}}, 0, g(2), ~(a & b), -1},
      {"alterbit 5, g1, g2", {{g(1), 0}}, 2, g(2), 0x20, 2},
      {"alterbit 5, g1, g2", {{g(1), 0xFF}}, 0, g(2), 0xDF, 0},
  });
}

TEST(I960Integer, add_subtract_and_shifts) {
  // Shift counts are not reduced modulo 32, unlike rotate, where 36 acts as 4. A count of 32 or
  // more gives 0, or the sign fill for shri, and a plain C++ shift by that much would be
  // undefined. shrdi rounds toward zero: -7 by 1 gives -3 where an arithmetic shift gives -4, and
  // at count 32 even -1 becomes 0.
  run_cases({
      {"addo g0, g1, g2", {{g(0), 0xFFFFFFFF}, {g(1), 2}}, 0, g(2), 1, 0},
      {"addi 31, g1, g2", {{g(1), 0x7FFFFFFF}}, 0, g(2), 0x8000001E, 0},  // no overflow fault
      {"subo 1, g1, g2", {{g(1), 0}}, 0, g(2), 0xFFFFFFFF, -1},
      {"subi g0, g1, g2", {{g(0), 5}, {g(1), 3}}, 0, g(2), u32(-2), -1},
      {"shro 4, g1, g2", {{g(1), 0x80000000}}, 0, g(2), 0x08000000, -1},
      {"shro g0, g1, g2", {{g(0), 32}, {g(1), 0xFFFFFFFF}}, 0, g(2), 0, -1},
      {"shro g0, g1, g2", {{g(0), 0x80000000}, {g(1), 0xFFFFFFFF}}, 0, g(2), 0, -1},
      {"shlo g0, g1, g2", {{g(0), 32}, {g(1), 1}}, 0, g(2), 0, -1},
      {"shlo 31, g1, g2", {{g(1), 3}}, 0, g(2), 0x80000000, -1},
      {"shli g0, g1, g2", {{g(0), 40}, {g(1), 1}}, 0, g(2), 0, -1},
      {"shri 4, g1, g2", {{g(1), 0x80000000}}, 0, g(2), 0xF8000000, -1},
      {"shri g0, g1, g2", {{g(0), 32}, {g(1), 0x80000000}}, 0, g(2), 0xFFFFFFFF, -1},
      {"shri g0, g1, g2", {{g(0), 100}, {g(1), 0x7FFFFFFF}}, 0, g(2), 0, -1},
      {"shrdi 1, g1, g2", {{g(1), u32(-7)}}, 0, g(2), u32(-3), -1},
      {"shrdi 2, g1, g2", {{g(1), u32(-8)}}, 0, g(2), u32(-2), -1},
      {"shrdi 1, g1, g2", {{g(1), 7}}, 0, g(2), 3, -1},
      {"shrdi g0, g1, g2", {{g(0), 32}, {g(1), u32(-1)}}, 0, g(2), 0, -1},
      {"rotate 8, g1, g2", {{g(1), 0x12345678}}, 0, g(2), 0x34567812, -1},
      {"rotate g0, g1, g2", {{g(0), 36}, {g(1), 0x12345678}}, 0, g(2), 0x23456781, -1},
  });
}

TEST(I960Integer, carry_chain_through_condition_bit_1) {
  // 0xFFFFFFFF + 1 carries out; the next addc of 0 and 0 adds that carry.
  TestMachine m;
  // Both instructions run in one program because the carry travels only through AC: the first
  // leaves condition 2, the second computes 0 + 0 + 1 and clears it again.
  m.load("addc g0, g1, g2\n addc 0, 0, g3\n");
  m.core.set_reg(g(0), 0xFFFFFFFF);
  m.core.set_reg(g(1), 1);
  m.run();
  EXPECT_EQ(m.core.reg(g(2)), 0u);
  EXPECT_EQ(m.core.reg(g(3)), 1u);
  EXPECT_EQ(m.core.ac() & 7, 0u);

  // Bit 1 of the result condition is carry and bit 0 is signed overflow. 0x7FFFFFFF + 1 overflows
  // without a carry, giving 1, while 0x80000000 - 1 overflows without a borrow, giving 3.
  run_cases({
      {"addc g0, g1, g2", {{g(0), 0xFFFFFFFF}, {g(1), 1}}, 0, g(2), 0, 2},
      {"addc g0, g1, g2", {{g(0), 0x7FFFFFFF}, {g(1), 1}}, 0, g(2), 0x80000000, 1},
      {"addc g0, g1, g2", {{g(0), 1}, {g(1), 1}}, 2, g(2), 3, 0},
      // subc computes s2 - s1 - 1 + carry: carry set means "no borrow".
      {"subc g0, g1, g2", {{g(0), 1}, {g(1), 3}}, 2, g(2), 2, 2},
      {"subc g0, g1, g2", {{g(0), 1}, {g(1), 3}}, 0, g(2), 1, 2},
      {"subc g0, g1, g2", {{g(0), 1}, {g(1), 0x80000000}}, 2, g(2), 0x7FFFFFFF, 3},
      {"subc g0, g1, g2", {{g(0), 5}, {g(1), 3}}, 2, g(2), u32(-2), 0},
  });
}

TEST(I960Integer, multiply_divide_and_their_edge_values) {
  // Dividing this value by -1 has no 32-bit result and is undefined in C++. The rows expect the
  // quotient to stay 0x80000000 and the remainder to be 0.
  const u32 int_min = 0x80000000;
  // A zero divisor does not fault: quotients are 0 and remainders are the dividend. remi takes the
  // sign of the dividend and modi that of the divisor: -7 by 3 leaves -1 for remi, and modi adds 3
  // to get 2. A zero remainder gets no such correction, as 6 by -3 shows.
  run_cases({
      {"mulo g0, g1, g2", {{g(0), 0x10000}, {g(1), 0x10001}}, 0, g(2), 0x10000, -1},
      {"muli g0, g1, g2", {{g(0), u32(-3)}, {g(1), 7}}, 0, g(2), u32(-21), -1},
      {"divo g0, g1, g2", {{g(0), 7}, {g(1), 100}}, 0, g(2), 14, -1},
      {"divo g0, g1, g2", {{g(0), 0}, {g(1), 100}}, 0, g(2), 0, -1},
      {"remo g0, g1, g2", {{g(0), 7}, {g(1), 100}}, 0, g(2), 2, -1},
      {"remo g0, g1, g2", {{g(0), 0}, {g(1), 100}}, 0, g(2), 100, -1},
      {"divi g0, g1, g2", {{g(0), 2}, {g(1), u32(-7)}}, 0, g(2), u32(-3), -1},
      {"divi g0, g1, g2", {{g(0), 0}, {g(1), 5}}, 0, g(2), 0, -1},
      {"divi g0, g1, g2", {{g(0), u32(-1)}, {g(1), int_min}}, 0, g(2), int_min, -1},
      {"remi g0, g1, g2", {{g(0), 3}, {g(1), u32(-7)}}, 0, g(2), u32(-1), -1},
      {"remi g0, g1, g2", {{g(0), u32(-3)}, {g(1), 7}}, 0, g(2), 1, -1},
      {"remi g0, g1, g2", {{g(0), u32(-1)}, {g(1), int_min}}, 0, g(2), 0, -1},
      {"remi g0, g1, g2", {{g(0), 0}, {g(1), 9}}, 0, g(2), 9, -1},
      {"modi g0, g1, g2", {{g(0), 3}, {g(1), u32(-7)}}, 0, g(2), 2, -1},
      {"modi g0, g1, g2", {{g(0), u32(-3)}, {g(1), 7}}, 0, g(2), u32(-2), -1},
      {"modi g0, g1, g2", {{g(0), u32(-3)}, {g(1), 6}}, 0, g(2), 0, -1},
      {"modi g0, g1, g2", {{g(0), 3}, {g(1), 7}}, 0, g(2), 1, -1},
      {"modi g0, g1, g2", {{g(0), u32(-1)}, {g(1), int_min}}, 0, g(2), 0, -1},
      {"modi g0, g1, g2", {{g(0), 0}, {g(1), 9}}, 0, g(2), 9, -1},
  });
}

TEST(I960Integer, extended_multiply_and_divide_use_register_pairs) {
  struct Case {
    const char* code;
    std::vector<std::pair<u32, u32>> inputs;
    // Expected g4 and g5. For emul they are the halves of the product, for ediv the remainder and
    // the quotient.
    u32 low, high;
  };
  // The first ediv row divides 0x100000005 = 4294967301 by 10, giving 429496730 (0x1999999A)
  // remainder 1. A literal dividend has a zero upper half, so 30 / 7 gives 4 remainder 2. With a
  // zero divisor the remainder is just the low word 1234 and the quotient is 0.
  const Case cases[] = {
      {"emul g0, g1, g4", {{g(0), 0xFFFFFFFF}, {g(1), 0xFFFFFFFF}}, 0x00000001, 0xFFFFFFFE},
      // ediv: dst = remainder, dst + 1 = quotient of the 64-bit pair.
      {"ediv g0, g2, g4", {{g(0), 10}, {g(2), 0x00000005}, {g(3), 0x00000001}}, 1, 0x1999999A},
      {"ediv 7, 30, g4", {}, 2, 4},
      {"ediv g0, g2, g4", {{g(0), 0}, {g(2), 1234}, {g(3), 5}}, 1234, 0},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    for (const auto& [reg, value] : c.inputs) m.core.set_reg(reg, value);
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << c.code << ": " << m.core.m_fault_text;
    EXPECT_EQ(m.core.reg(g(4)), c.low) << c.code;
    EXPECT_EQ(m.core.reg(g(5)), c.high) << c.code;
  }
}

TEST(I960Integer, compares_set_the_condition_code) {
  // Less is 4, equal 2 and greater 1, so 1 against 0xFFFFFFFF is less for cmpo and greater for
  // cmpi. When bit 2 is clear, concmp gives 2 for first <= second and 1 otherwise. The increment
  // and decrement forms compare the original value, then write it changed with wraparound.
  // scanbyte needs equal bytes in the same position: 0x22 matches in the first row, while the
  // second has the same values shifted by a byte and finds none.
  run_cases({
      {"cmpo g0, g1", {{g(0), 1}, {g(1), 0xFFFFFFFF}}, 0x70, g(0), 1, 4},
      {"cmpo g0, g1", {{g(0), 5}, {g(1), 5}}, 0, g(0), 5, 2},
      {"cmpi g0, g1", {{g(0), 1}, {g(1), 0xFFFFFFFF}}, 0, g(0), 1, 1},
      {"cmpi g0, g1", {{g(0), u32(-2)}, {g(1), 3}}, 7, g(0), u32(-2), 4},
      // The conditional compares act only when the last result was not "less".
      {"concmpo g0, g1", {{g(0), 3}, {g(1), 4}}, 2, g(0), 3, 2},
      {"concmpo g0, g1", {{g(0), 5}, {g(1), 4}}, 1, g(0), 5, 1},
      {"concmpo g0, g1", {{g(0), 5}, {g(1), 4}}, 4, g(0), 5, 4},
      {"concmpi g0, g1", {{g(0), u32(-5)}, {g(1), 4}}, 0, g(0), u32(-5), 2},
      {"concmpo g0, g1", {{g(0), 4}, {g(1), 4}}, 0, g(0), 4, 2},  // equal: 010
      {"concmpi g0, g1", {{g(0), u32(-3)}, {g(1), u32(-3)}}, 1, g(0), u32(-3), 2},
      {"cmpinco g0, g1, g2", {{g(0), 1}, {g(1), 1}}, 0, g(2), 2, 2},
      {"cmpinci g0, g1, g2", {{g(0), u32(-1)}, {g(1), 0x7FFFFFFF}}, 0, g(2), 0x80000000, 4},
      {"cmpdeco g0, g1, g2", {{g(0), 3}, {g(1), 0}}, 0, g(2), 0xFFFFFFFF, 1},
      {"cmpdeci g0, g1, g2", {{g(0), 3}, {g(1), 0}}, 0, g(2), 0xFFFFFFFF, 1},
      {"scanbyte g0, g1", {{g(0), 0x11223344}, {g(1), 0x55223366}}, 0, g(0), 0x11223344, 2},
      {"scanbyte g0, g1", {{g(0), 0x11223344}, {g(1), 0x22334455}}, 7, g(0), 0x11223344, 0},
      {"chkbit 3, g1", {{g(1), 8}}, 0, g(1), 8, 2},
      {"chkbit g0, g1", {{g(0), 35}, {g(1), 0xF7}}, 7, g(1), 0xF7, 0},
  });
}

TEST(I960Integer, moves_fill_aligned_register_groups) {
  struct Case {
    const char* code;
    u32 first;
    u32 count;
    u32 expected[4];
  };
  // movt aligns its destination down to a multiple of four even though it moves three words, so r6
  // becomes r4. A literal source is repeated in every word of the group.
  const Case cases[] = {
      {"mov g0, r9", r(9), 1, {0xA0}},
      {"movl g0, r9", r(8), 2, {0xA0, 0xA1}},  // destination aligned down to a pair
      {"movt g0, r6", r(4), 3, {0xA0, 0xA1, 0xA2}},
      {"movq g0, r10", r(8), 4, {0xA0, 0xA1, 0xA2, 0xA3}},
      {"movl 17, r4", r(4), 2, {17, 17}},
      {"movt 9, r4", r(4), 3, {9, 9, 9}},
      {"movq 31, r4", r(4), 4, {31, 31, 31, 31}},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    for (u32 i = 0; i < 4; ++i) m.core.set_reg(g(i), 0xA0 + i);
    m.run();
    // Only the first count entries are compared; the remaining elements of expected are
    // zero-filled and mean nothing.
    for (u32 i = 0; i < c.count; ++i) EXPECT_EQ(m.core.reg(c.first + i), c.expected[i]) << c.code;
  }
}

TEST(I960Integer, bit_scans_and_decimal_move) {
  // scanbit finds the highest set bit and spanbit the highest clear one, so 0x00010100 gives 16
  // and 0xFFFF7FFF gives 15. With no such bit the result is 0xFFFFFFFF and the condition 0. dmovt
  // copies the whole word but tests its low byte: 0x35 is an ASCII digit and gives 0, 0x41 is not
  // and gives 2.
  run_cases({
      {"scanbit g0, g2", {{g(0), 0x00010100}}, 0, g(2), 16, 2},
      {"scanbit g0, g2", {{g(0), 0}}, 0, g(2), 0xFFFFFFFF, 0},
      {"spanbit g0, g2", {{g(0), 0xFFFF7FFF}}, 0, g(2), 15, 2},
      {"spanbit g0, g2", {{g(0), 0xFFFFFFFF}}, 7, g(2), 0xFFFFFFFF, 0},
      {"dmovt g0, g2", {{g(0), 0x1235}}, 0xFFFFFFF8, g(2), 0x1235, 0},
      {"dmovt g0, g2", {{g(0), 0x41}}, 0, g(2), 0x41, 2},
  });
  // dmovt leaves AC bits 3-31 alone.
  TestMachine m;
  m.load("dmovt g0, g2");
  m.core.set_reg(g(0), 0x41);
  m.core.set_ac(0xC0000F05);
  m.run();
  EXPECT_EQ(m.core.ac(), 0xC0000F02u);
}

TEST(I960Integer, modac_and_modpc_replace_masked_bits) {
  TestMachine m;
  // Both instructions replace only the masked bits and hand back the old value. modac computes
  // (0xF01 & ~0xF0) | (0xA5 & 0xF0) = 0xFA1 and puts 0xF01 in g2. In modpc, g4 is both the source
  // and the destination, so the new priority is gone from it afterwards and the old PC takes its
  // place.
  m.load("modac g0, g1, g2\n modpc 0, g3, g4\n");
  m.core.set_ac(0x00000F01);
  m.core.set_reg(g(0), 0x000000F0);  // mask
  m.core.set_reg(g(1), 0x000000A5);
  m.core.set_reg(g(3), 0x001F0000);  // priority field
  m.core.set_reg(g(4), 0x00050000);  // new priority 5
  m.run();
  EXPECT_EQ(m.core.reg(g(2)), 0x00000F01u);
  EXPECT_EQ(m.core.ac(), 0x00000FA1u);
  EXPECT_EQ(m.core.reg(g(4)), 0x001F2002u);
  EXPECT_EQ(m.core.pc(), 0x00052002u);
}

}  // namespace
}  // namespace vrn::cpu::i960::test
