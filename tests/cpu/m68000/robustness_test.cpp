// Guest code is outside input: whatever the program, vectors and interrupts,
// the core only reads and writes through its bus and keeps its promises on
// budgets. Run under the sanitizers these catch undefined behaviour too.
#include <gtest/gtest.h>

#include "state/archive.h"
#include "test_machine.h"

namespace vrn::cpu::m68000::testing {
namespace {

u32 next_random(u32& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

class M68000RandomCode : public ::testing::TestWithParam<u32> {};

TEST_P(M68000RandomCode, NeverBreaksItsBudgetPromise) {
  u32 state = GetParam();
  TestRam ram;
  for (u8& b : ram.mem) b = u8(next_random(state));
  Core core(&ram);
  core.reset();
  for (int slice = 0; slice < 400; ++slice) {
    if (slice % 16 == 0) core.set_irq_line(int(next_random(state) % 7) + 1, (slice & 32) != 0);
    i32 budget = i32(next_random(state) % 256) + 1;
    i32 used = core.run(budget);
    ASSERT_GE(used, budget);
    // One instruction plus one exception at most beyond the budget.
    ASSERT_LT(used, budget + 400);
    if (core.halted()) core.reset();
  }
  // A state saved in the middle of anything loads back.
  std::vector<u8> image;
  Archive out(image);
  core.serialize(out);
  Core copy(&ram);
  Archive in{std::span<const u8>(image)};
  copy.serialize(in);
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(copy.state_text(), core.state_text());
}

INSTANTIATE_TEST_SUITE_P(Seeds, M68000RandomCode, ::testing::Values(1u, 2u, 3u, 0xC0FFEEu));

TEST(M68000NoBus, ReadsZeroAndDropsWrites) {
  Core core(nullptr);
  core.reset();
  EXPECT_EQ(core.registers().pc, 0u);
  EXPECT_GE(core.run(100), 100);
}

}  // namespace
}  // namespace vrn::cpu::m68000::testing
