// Whole programs: deep recursion through the frame cache, a save and load in
// the middle of it, and a vblank-style wait that the fast-forward skips.
#include <vector>

#include "state/archive.h"
#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

// fib(n) in g0, recursively: depth n, so most frames spill to memory and
// come back from it, mixed with cached ones.
const char* fibonacci =
    " mov 12, g0\n"
    " call fib\n"
    " mov g0, g5\n"
    " b __stop\n"
    "fib: cmpobl 1, g0, recurse\n"
    " ret\n"
    "recurse: mov g0, r4\n"
    " subo 1, r4, g0\n"
    " call fib\n"
    " mov g0, r5\n"
    " subo 2, r4, g0\n"
    " call fib\n"
    " addo r5, g0, g0\n"
    " ret\n";

TEST(I960Programs, recursion_deeper_than_the_cache) {
  TestMachine m;
  m.load(fibonacci);
  m.run(1000000);
  EXPECT_FALSE(m.core.m_faulted) << m.core.m_fault_text;
  EXPECT_EQ(m.core.m_stop, 1);
  EXPECT_EQ(m.core.reg(g(5)), 144u);
  EXPECT_EQ(m.core.cache_depth(), 0);
}

TEST(I960Programs, save_and_load_in_the_middle_of_the_recursion) {
  for (i32 first_slice : {500, 1234, 3001}) {
    TestMachine a;
    a.load(fibonacci);
    a.core.run(first_slice);
    std::vector<u8> image;
    Archive out(image);
    a.core.serialize(out);

    TestMachine b;
    b.load(fibonacci);
    b.bus.ram = a.bus.ram;  // the spilled frames live in memory
    Archive in(std::span<const u8>(image.data(), image.size()));
    b.core.serialize(in);
    ASSERT_FALSE(in.failed());
    b.core.run(1000000);
    EXPECT_EQ(b.core.reg(g(5)), 144u) << first_slice;
    EXPECT_FALSE(b.core.m_faulted) << b.core.m_fault_text;
  }
}

// The main loop waits for its vblank handler to set a flag; the interrupt
// comes after several slices. With and without the fast-forward the program
// sees the same thing at the same cycle.
TEST(I960Programs, vblank_wait_gives_the_same_state_with_and_without_the_fast_forward) {
  const char* source =
      " synmov g8, g9\n"  // interrupt map: line 3 raises vector 0xFF
      "wait: ld 0x20000, r4\n"
      " cmpobe 0, r4, wait\n"
      " addo 1, g1, g1\n"
      " st g0, 0x20000\n"  // g0 stays 0: clear the flag
      " b wait\n"
      "vblank: ld 0x20004, r6\n"
      " addo 1, r6, r6\n"
      " st r6, 0x20004\n"
      " st r6, 0x20000\n"
      " ret\n";
  TestMachine on, off;
  for (auto* m : {&on, &off}) {
    m->load(source);
    m->bus.poke32(0x600, 0xFF000000);
    m->bus.poke32(interrupt_table + 4 + 4 * 0xFF, m->symbol("vblank"));
    m->core.set_reg(g(8), 0xFF000004);
    m->core.set_reg(g(9), 0x600);
    m->core.set_pc(0x00002002);  // priority 0
  }
  off.core.m_fast_forward = false;
  for (int frame = 0; frame < 5; ++frame) {
    for (int slice = 0; slice < 4; ++slice) {
      EXPECT_EQ(on.core.run(20000), off.core.run(20000));
    }
    for (auto* m : {&on, &off}) {
      m->core.set_irq_line(3, 1);
      m->core.set_irq_line(3, 0);
    }
  }
  EXPECT_EQ(on.core.run(20000), off.core.run(20000));
  EXPECT_EQ(on.core.reg(g(1)), 5u);
  EXPECT_EQ(off.core.reg(g(1)), 5u);
  EXPECT_EQ(on.core.m_instruction_count, off.core.m_instruction_count);
  EXPECT_EQ(on.core.state_text(), off.core.state_text());
  EXPECT_EQ(on.bus.ram, off.bus.ram);
  EXPECT_TRUE(on.core.loop_tracking().accepted);
}

}  // namespace
}  // namespace vrn::cpu::i960::test
