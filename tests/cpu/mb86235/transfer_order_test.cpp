// The transfer and the arithmetic of one word: the transfer reads first, the
// units read and write, the transfer writes last. A register loaded by the
// transfer reaches the units only at the next word, and the transfer's value
// wins over a unit's result in the same register.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "cpu/mb86235/mb86235.h"
#include "tests/cpu/mb86235/plain_bus.h"
#include "tests/tools/mb86235_asm/mb86235_asm.h"

namespace vrn::cpu::mb86235 {
namespace {

using namespace mb86235_asm;

using test::PlainBus;
using test::f;

TEST(Mb86235TransferOrder, units_see_registers_from_before_the_transfer) {
  // Before: AA0 1, AA1 2, AB0 5, MA0 3, MB0 4; RAM A[0] 10, RAM B[0] 20; all
  // address registers 0. After, in floats: AA0, AA2, AA3, AB0, MA0, MA1, MB0
  // and RAM B[0].
  struct Case {
    const char* what;
    u64 word;
    float aa0, aa2, aa3, ab0, ma0, ma1, mb0, ram_b;
  };
  const Case cases[] = {
      {"one operation reads the register being loaded",
       transfer2(mem(false, 0), treg::aa0, mode::ar, 0, 0) | one_alu(alu::fadd, 0, 1, 16 + 2),
       10, 3, 0, 5, 3, 0, 4, 20},
      {"one operation writes the register being loaded",
       transfer2(mem(false, 0), treg::aa0, mode::ar, 0, 0) | one_alu(alu::fadd, 0, 1, 16 + 0),
       10, 0, 0, 5, 3, 0, 4, 20},
      {"one operation and a transfer apart",
       transfer2(mem(true, 0), treg::aa0 + 3, mode::ar, 0, 0) | one_alu(alu::fadd, 0, 1, 16 + 2),
       1, 3, 20, 5, 3, 0, 4, 20},
      {"the multiplier reads the register being loaded",
       transfer2(mem(false, 0), treg::ma0, mode::ar, 0, 0) | one_mul(true, 0, 8, 1),
       1, 0, 0, 5, 10, 12, 4, 20},
      {"a register stored to RAM holds its value from before the units",
       transfer2(treg::aa0, mem(true, 0), mode::ar, 0, 0) | one_alu(alu::fadd, 0, 1, 16 + 0),
       3, 0, 0, 5, 3, 0, 4, 1},
      {"the pair reads the register being loaded",
       transfer1(mem(false, 0), treg::mb0, mode::ar, 0, 0) |
           alu_mul(alu::fadd, 0, 1, 16 + 2, true, 0, 8, 1),
       1, 3, 0, 5, 3, 12, 10, 20},
      {"the multiplier of the pair writes the register being loaded",
       transfer1(mem(false, 0), treg::ma0 + 1, mode::ar, 0, 0) |
           alu_mul(alu::fadd, 0, 1, 16 + 2, true, 0, 8, 1),
       1, 3, 0, 5, 3, 10, 4, 20},
      {"a double transfer loads what the pair reads",
       double_transfer1(2, mode::ar, 0, 0, 0, 0, treg::aa0, 0) |
           alu_mul(alu::fadd, 0, 1, 16 + 2, true, 0, 8, 1),
       10, 3, 0, 5, 3, 12, 20, 20},
      {"a double transfer apart from the pair",
       double_transfer1(2, mode::ar, 0, 0, 0, 0, treg::aa0 + 3, 8) |
           alu_mul(alu::fadd, 0, 1, 16 + 2, true, 0, 8, 1),
       1, 3, 10, 20, 3, 12, 4, 20},
      {"both paths load what the one operation reads and writes",
       double_transfer2(2, 0, treg::aa0, mode::ar, 0, 2, 0, 8, mode::ar, 0) |
           one_alu(alu::fadd, 0, 8, 16 + 0),
       10, 0, 0, 20, 3, 0, 4, 20},
      {"both paths load what the one operation reads",
       double_transfer2(2, 0, treg::aa0, mode::ar, 0, 2, 0, 8, mode::ar, 0) |
           one_alu(alu::fadd, 0, 8, 16 + 2),
       10, 6, 0, 20, 3, 0, 4, 20},
  };
  for (const Case& c : cases) {
    PlainBus bus;
    Core core(bus);
    core.m_aa[0] = f(1);
    core.m_aa[1] = f(2);
    core.m_ab[0] = f(5);
    core.m_ma[0] = f(3);
    core.m_mb[0] = f(4);
    core.m_ram_a[0] = f(10);
    core.m_ram_b[0] = f(20);
    bus.program[0] = c.word;
    core.m_remaining = 1;
    core.run();
    ASSERT_FALSE(core.m_faulted) << c.what << ": " << core.m_fault_text;
    EXPECT_EQ(core.m_aa[0], f(c.aa0)) << c.what;
    EXPECT_EQ(core.m_aa[2], f(c.aa2)) << c.what;
    EXPECT_EQ(core.m_aa[3], f(c.aa3)) << c.what;
    EXPECT_EQ(core.m_ab[0], f(c.ab0)) << c.what;
    EXPECT_EQ(core.m_ma[0], f(c.ma0)) << c.what;
    EXPECT_EQ(core.m_ma[1], f(c.ma1)) << c.what;
    EXPECT_EQ(core.m_mb[0], f(c.mb0)) << c.what;
    EXPECT_EQ(core.m_ram_b[0], f(c.ram_b)) << c.what;
  }
}

}  // namespace
}  // namespace vrn::cpu::mb86235
