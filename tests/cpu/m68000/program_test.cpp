// Behaviour the single-step vectors cannot show: STOP and the wake-up by
// interrupt, the acceptance time of an interrupt, tracing, and the traps of
// user-mode code, run as whole assembled programs.
#include <gtest/gtest.h>

#include "test_machine.h"

namespace vrn::cpu::m68000::testing {
namespace {

TEST(M68000Stop, AStoppedChipSpendsWholeBudgetsUntilAnInterrupt) {
  Machine m("stop");
  EXPECT_EQ(m.core.run(1000), 1000);
  EXPECT_TRUE(m.core.stopped());
  EXPECT_EQ(m.core.run(1000), 1000);
  EXPECT_EQ(m.core.registers().d[1], 0u);

  m.core.set_irq_line(1, true);
  m.core.run(1000);
  EXPECT_EQ(m.level_taken(1), 1u);
  EXPECT_EQ(m.core.registers().d[1], 1u);
  EXPECT_TRUE(m.core.stopped());  // stopped again after the handler
  m.core.set_irq_line(1, false);
  m.core.run(1000);
  EXPECT_EQ(m.core.registers().d[1], 1u);
}

TEST(M68000Stop, AcceptingAnInterruptTakes44Clocks) {
  Machine m("stop");
  m.core.run(100);
  ASSERT_TRUE(m.core.stopped());
  m.core.set_irq_line(5, true);
  EXPECT_EQ(m.core.run(1), 44);
  EXPECT_FALSE(m.core.stopped());
  Registers r = m.core.registers();
  EXPECT_EQ(r.sr & 0x0700, 0x0500);  // mask raised to the level taken
  EXPECT_EQ(r.ssp, 0x10000u - 6);
  EXPECT_EQ(r.pc, m.ram.peek32(0x74));  // autovector of level 5
}

TEST(M68000Trace, EveryInstructionRunWithTSetIsTraced) {
  // The move that sets T is not traced; the three after it and the move
  // that clears T are.
  Machine m("trace");
  m.core.run(2000);
  EXPECT_EQ(m.counter(trace_count), 4u);
  EXPECT_EQ(m.core.registers().d[2], 6u);
  EXPECT_EQ(m.core.registers().sr & 0x8000, 0);
}

struct TracedTrap {
  const char* name;
  u16 opcode;
  u16 sr;       // T set; S or not
  u32 vector;   // where the instruction's own exception goes
  bool traced;  // whether a trace exception follows it
};

class M68000TracedTraps : public ::testing::TestWithParam<TracedTrap> {};

TEST_P(M68000TracedTraps, CompletedTrapsAreTracedRefusedInstructionsAreNot) {
  const TracedTrap& c = GetParam();
  Machine m("spin");
  m.ram.poke16(0x3000, c.opcode);
  Registers r = m.core.registers();
  r.pc = 0x3000;
  r.sr = c.sr;
  r.usp = 0x9000;
  m.core.set_registers(r);
  m.core.step();
  EXPECT_EQ(m.core.registers().pc, m.ram.peek32(c.vector * 4));
  m.core.step();
  Registers after = m.core.registers();
  if (c.traced) {
    EXPECT_EQ(after.pc, m.ram.peek32(9 * 4));
    EXPECT_EQ(after.ssp, 0x10000u - 12);
  } else {
    EXPECT_NE(after.pc, m.ram.peek32(9 * 4));
    EXPECT_EQ(after.ssp, 0x10000u - 6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, M68000TracedTraps,
    ::testing::Values(TracedTrap{"trap", 0x4E40, 0xA700, 32, true},
                      TracedTrap{"illegal", 0x4AFC, 0xA700, 4, false},
                      TracedTrap{"line_a", 0xA123, 0xA700, 10, false},
                      TracedTrap{"privileged_in_user_mode", 0x4E70, 0x8000, 8, false}),
    [](const ::testing::TestParamInfo<TracedTrap>& info) { return std::string(info.param.name); });

TEST(M68000Traps, UserModeTrapsOnPrivilegedAndIllegalInstructions) {
  Machine m("privilege");
  m.core.run(2000);
  EXPECT_EQ(m.counter(privilege_count), 1u);
  EXPECT_EQ(m.counter(illegal_count), 1u);
  Registers r = m.core.registers();
  EXPECT_EQ(r.sr & 0x2000, 0);  // still in user mode, spinning at the end
  EXPECT_EQ(r.ssp, 0x10000u);   // both frames were unstacked
}

}  // namespace
}  // namespace vrn::cpu::m68000::testing
