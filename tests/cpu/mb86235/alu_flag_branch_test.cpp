// Branches on the ALU's zero and negative flags in the same run as the
// operations that set them, and those flags as the status word and the saved
// state show them afterwards. The second operation may leave a flag alone:
// the byte conversion sets zero only, moves none, a compare sets both.
#include <gtest/gtest.h>

#include <bit>
#include <span>
#include <vector>

#include "cpu/mb86235/mb86235.h"
#include "state/archive.h"
#include "tests/cpu/mb86235/plain_bus.h"
#include "tests/tools/mb86235_asm/mb86235_asm.h"

namespace vrn::cpu::mb86235 {
namespace {

using namespace mb86235_asm;

using test::PlainBus;
using test::f;

constexpr u32 k_zero = 1u << 3, k_negative = 1u << 4;

TEST(Mb86235AluFlagBranch, branches_see_the_flags_of_the_operations_before) {
  // AA0 = x, AA1 = y; the operations write AA2 (shift counts: the y field).
  struct Op {
    u32 o, x, y;
  };
  struct Case {
    const char* what;
    Op first, second;
    u32 flags;  // ST bits 3 and 4 after both
  };
  const Op none = {alu::nop, 0, 0};
  const Case cases[] = {
      {"float difference of equals", {alu::fsub, f(2), f(2)}, none, k_zero},
      {"negative float difference", {alu::fsub, f(3), f(2)}, none, k_negative},
      {"negative zero is zero, not negative", {alu::fadd, f(-0.0f), f(-0.0f)}, none, k_zero},
      {"NaN is neither", {alu::fadd, 0x7FC00000, f(1)}, none, 0},
      {"negative NaN is neither", {alu::fadd, 0xFFC00000, f(1)}, none, 0},
      {"float compare", {alu::fcmp, f(5), f(1)}, none, k_negative},
      {"absolute value of a negative", {alu::fabs, f(-3), 0}, none, 0},
      {"exponent change of a negative", {alu::exp_up, f(-3), 1}, none, 0},
      {"integer difference", {alu::sub, 5, 3}, none, k_negative},
      {"integer compare of equals", {alu::cmp, 9, 9}, none, k_zero},
      {"clear sign of all ones", {alu::clear_sign, 0xFFFFFFFF, 0}, none, 0},
      {"a move keeps the flags", {alu::sub, 5, 3}, {alu::mov, 0, 0}, k_negative},
      {"byte of zero keeps negative", {alu::sub, 5, 3}, {alu::ftob, 0, 0}, k_negative | k_zero},
      {"byte of a positive clears zero only", {alu::fsub, f(3), f(2)}, {alu::ftob, f(7), 0},
       k_negative},
      {"a later result replaces both", {alu::sub, 5, 3}, {alu::add, 1, 1}, 0},
  };
  // Conditions 8 (negative) and 9 (zero); both the branch that goes when the
  // flag is set and the one that goes when it is clear.
  struct Branch {
    u32 operation, condition, flag;
    bool when_set;
  };
  const Branch branches[] = {{ctl::branch_if, cond::alu_negative, k_negative, true},
                             {ctl::branch_if, cond::alu_zero, k_zero, true},
                             {ctl::branch_unless, cond::alu_negative, k_negative, false},
                             {ctl::branch_unless, cond::alu_zero, k_zero, false}};
  auto word = [](const Op& op, bool shift_count) {
    return transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) |
           one_alu(op.o, 0, shift_count ? op.y : 1, 16 + 2);
  };
  auto counts = [](u32 o) { return o == alu::exp_up || o == alu::exp_down || o >= alu::shr; };
  for (const Case& c : cases) {
    for (const Branch& b : branches) {
      PlainBus bus;
      Core core(bus);
      // The flags start opposite to the expected ones.
      core.set_status(~c.flags & (k_zero | k_negative));
      bus.program[0] = transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | no_arith_one;
      bus.program[1] = word(c.first, counts(c.first.o));
      bus.program[2] = load_imm(c.second.x, treg::aa0);
      bus.program[3] = word(c.second, counts(c.second.o));
      bus.program[4] = control(b.operation, b.condition, to(10));
      bus.program[5] = control(ctl::nop, 0, 0);
      bus.program[6] = load_imm(1, treg::ab0);
      bus.program[10] = load_imm(2, treg::ab0);
      core.m_aa[0] = c.first.x;
      core.m_aa[1] = c.first.y;
      core.m_remaining = 8;
      core.run();
      ASSERT_FALSE(core.m_faulted) << c.what << ": " << core.m_fault_text;
      const bool taken = ((c.flags & b.flag) != 0) == b.when_set;
      EXPECT_EQ(core.m_ab[0], taken ? 2u : 1u)
          << c.what << ", branch " << b.operation << " on " << b.condition;
      EXPECT_EQ(core.status() & (k_zero | k_negative), c.flags) << c.what;
      EXPECT_EQ(core.m_flags[Core::f_alu_zero], (c.flags & k_zero) ? 1u : 0u) << c.what;
      EXPECT_EQ(core.m_flags[Core::f_alu_negative], (c.flags & k_negative) ? 1u : 0u) << c.what;
    }
  }
}

TEST(Mb86235AluFlagBranch, saved_state_holds_the_flags_of_the_last_operation) {
  PlainBus bus;
  Core core(bus);
  bus.program[0] = transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::sub, 0, 1, 16 + 2);
  core.m_aa[0] = 5;
  core.m_aa[1] = 3;
  core.m_remaining = 1;
  core.run();
  std::vector<u8> image;
  Archive save(image);
  core.serialize(save);
  Core restored(bus);
  Archive load{std::span<const u8>(image)};
  restored.serialize(load);
  EXPECT_EQ(restored.m_flags[Core::f_alu_negative], 1u);
  EXPECT_EQ(restored.m_flags[Core::f_alu_zero], 0u);
  EXPECT_EQ(restored.status() & (k_zero | k_negative), k_negative);
}

}  // namespace
}  // namespace vrn::cpu::mb86235
