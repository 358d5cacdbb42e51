// The run loop: reset state, budgets, the idle-loop fast-forward, the hold
// byte, unassigned encodings, the state text and save states.
#include <cstring>

#include "sharc_fixture.h"

namespace sharc_test {
namespace {

// Runs small programs for exact cycle budgets and checks what they leave: the PC trace, registers,
// instruction count or the whole save image. Save images of two cores are compared to hold the
// idle-loop skip against single steps, and a restored core against the one that was saved. The
// last tests run random code and damaged images and check that runs return and stacks stay within
// their limits. Their random data comes from fixed seeds, so a failure repeats.
constexpr u32 P = reset_start;

TEST(SharcRun, ResetState) {
  auto s = std::make_unique<Sharc>();
  s->core.set_r(3, 9);
  s->core.reset();
  // One word before reset_start, the first address that a run executes.
  EXPECT_EQ(s->core.pc(), 0x20004u);
  EXPECT_EQ(s->core.r(3), 0u);
  EXPECT_EQ(s->core.stky(), 0x5400000u);
  EXPECT_EQ(s->core.imask(), 3u);
  EXPECT_EQ(s->core.pcstk(), 0xFFFFFFu);
  EXPECT_EQ(s->core.curlcntr(), 0xFFFFFFFFu);
  EXPECT_EQ(s->core.state_text(), "PC=020004 ASTAT=00000000 MODE1=00000000 LCNTR=00000000");
}

TEST(SharcRun, OneInstructionPerCycle) {
  auto s = std::make_unique<Sharc>();
  s->trace_pcs();
  EXPECT_EQ(s->run(4), 4);
  const std::vector<u32> expected = {P, P + 1, P + 2, P + 3};
  EXPECT_EQ(s->trace, expected);
  EXPECT_EQ(s->core.total_instructions(), 4u);
  EXPECT_EQ(s->core.m_remaining, 0);
}

TEST(SharcRun, UnassignedEncodingsDoNothing) {
  const u64 words[] = {
      u64(0x1680) << 32,          // reserved row
      u64(0x1800) << 32 | 0x1234,  // matches no row
      u64(0x1F00) << 32,          // matches no row
      sa::compute(0x300000),      // compute unit 3
      sa::load_immediate(0xE0, 1),  // register code without a register
  };
  for (u64 w : words) {
    auto s = std::make_unique<Sharc>();
    s->program({w, sa::nop()});
    std::vector<u8> before = s->save();
    s->run(1);
    s->core.m_remaining = 0;
    Sharc reference;
    reference.program({sa::nop(), sa::nop()});
    reference.run(1);
    // Everything but the executed opcode matches a NOP's effect.
    EXPECT_EQ(s->core.pc(), reference.core.pc()) << std::hex << w;
    EXPECT_EQ(s->core.astat(), 0u);
    for (u32 n = 0; n < 16; ++n) EXPECT_EQ(s->core.r(n), 0u) << std::hex << w;
  }
}

TEST(SharcRun, HoldStopsEverything) {
  auto s = std::make_unique<Sharc>();
  s->core.m_hold = 1;
  // A held core still reports its whole budget as used, though it executes nothing.
  EXPECT_EQ(s->run(10), 10);
  EXPECT_EQ(s->core.total_instructions(), 0u);
  EXPECT_EQ(s->core.pc(), 0x20004u);
}

TEST(SharcRun, ForeverNopLoopBurnsTheBudgetAtOnce) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::loop_until(sa::forever, 1), sa::nop()});
  s->trace_pcs();
  EXPECT_EQ(s->run(1000), 1000);
  // Skipped turns count as instructions even though the trace hook does not see them.
  EXPECT_EQ(s->core.total_instructions(), 1000u);
  EXPECT_LT(s->trace.size(), 10u) << "the loop is skipped, not stepped";
}

TEST(SharcRun, WaitLoopEndsWhenItsFlagRises) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::loop_until(sa::flag0_in, 1), sa::nop(), sa::compute(sa::alu(sa::inc, 0, 0, 0)),
              sa::idle()});
  s->run(500);
  EXPECT_EQ(s->core.r(0), 0u);
  EXPECT_EQ(s->core.total_instructions(), 500u);
  // The flag changes between two runs, so a skip must end with its own budget: the next run has to
  // test the flag again, leave the loop and increment R0 once.
  s->core.m_flag[0] = 1;
  s->run(500);
  EXPECT_EQ(s->core.r(0), 1u);
  EXPECT_TRUE(s->core.m_idle);
}

// The fast-forward must leave exactly the state that stepping the loop one
// instruction at a time leaves (single-cycle runs never fast-forward).
TEST(SharcRun, IdleSkipMatchesSteppingTheLoop) {
  struct Case {
    const char* name;
    std::vector<u64> program;
  };
  // The counter loop of 300 turns ends inside the second slice of 250, so there the skip has to
  // stop at the loop's exit and not at the end of the budget.
  const Case cases[] = {
      {"forever", {sa::loop_until(sa::forever, 1), sa::nop()}},
      {"waiting on a flag input", {sa::loop_until(sa::flag1_in, 1), sa::nop(), sa::idle()}},
      {"waiting on the loop counter",
       {sa::load_immediate(sa::lcntr, 400), sa::loop_until(sa::lce, 1), sa::nop(), sa::idle()}},
      {"a counter loop of NOPs", {sa::loop_count(300, 1), sa::nop(), sa::idle()}},
  };
  for (const Case& c : cases) {
    auto fast = std::make_unique<Sharc>();
    auto slow = std::make_unique<Sharc>();
    fast->program(c.program);
    slow->program(c.program);
    for (int slice = 0; slice < 4; ++slice) {
      fast->run(250);
      for (int k = 0; k < 250; ++k) slow->run(1);
      EXPECT_EQ(fast->save(), slow->save()) << c.name << " slice " << slice;
    }
    // Releases the loop that waits on flag 1; the forever loop must take no notice of it.
    fast->core.m_flag[1] = slow->core.m_flag[1] = 1;
    fast->run(250);
    for (int k = 0; k < 250; ++k) slow->run(1);
    EXPECT_EQ(fast->save(), slow->save()) << c.name << " after the flag";
  }
}

TEST(SharcRun, IdleSkipWaitsForPendingWork) {
  // With a DMA transfer running the loop is stepped, so the transfer keeps
  // one word per instruction.
  auto s = std::make_unique<Sharc>();
  for (u32 k = 0; k < 50; ++k) s->bus.dm[0x1000 + k] = k + 1;
  s->program({sa::loop_until(sa::forever, 1), sa::nop()});
  s->run(2);
  s->core.write_dm(0x48, 0x20200);
  s->core.write_dm(0x49, 1);
  s->core.write_dm(0x4D, 0x1000);
  s->core.write_dm(0x4E, 1);
  s->core.write_dm(0x4F, 50);
  // Starts the transfer, so the addresses, steps and count above have to be in place first.
  s->core.write_dm(0x1D, 1);
  s->run(10);
  // Ten instructions moved ten words: index 9 holds 9 + 1 = 10, and index 10 is still 0.
  EXPECT_EQ(s->core.read_dm(0x20209), 10u);
  EXPECT_EQ(s->core.read_dm(0x2020A), 0u);
}

TEST(SharcState, SaveAndLoadResumeExactly) {
  const std::vector<u64> program = {
      sa::load_immediate(sa::R(1), 3),
      sa::load_immediate(sa::mode1, 1u << 10),  // a swap still deferred when saved
      sa::load_immediate(sa::B(9), 0x20400),
      sa::load_immediate(sa::L(9), 5),
      sa::load_immediate(sa::M(9), 2),
      sa::loop_count(40, 3),
      sa::compute(sa::alu(sa::add, 0, 0, 1)),
      sa::ureg_transfer(true, true, true, sa::R(0), 9, 9),
      sa::call(0x20200),
      sa::idle(),
  };
  auto a = std::make_unique<Sharc>();
  a->load(0x20200, {sa::compute(sa::mul(sa::mac_mrf, 2, 0, 1)), sa::rts()});
  a->program(program);
  // The MODE1 load is the second instruction, so the image must carry its pending swap.
  a->run(2);
  const std::vector<u8> image = a->save();
  a->run(150);

  auto b = std::make_unique<Sharc>();
  b->program({sa::idle()});
  b->run(5);  // fill its cache with other words first
  // Restoring must also clear b's idle state and drop the words it has decoded, or b would not
  // follow a.
  ASSERT_TRUE(b->restore(image));
  b->run(150);
  EXPECT_EQ(a->save(), b->save());
  EXPECT_EQ(a->core.state_text(), b->core.state_text());
}

TEST(SharcState, RestoredIndicesAreRangeChecked) {
  // Byte offsets of fields in the saved image.
  constexpr size_t loop_depth = 0x40000 + 1 + 128 + 16 + 16 + 120 + 24 + 24;
  constexpr size_t pcstkp = loop_depth + 8;
  constexpr size_t loop_code = loop_depth + 16;
  constexpr size_t status_depth = loop_depth + 32 + 512 + 432 + 480 + 4 + 36 + 16 + 8 + 40;
  constexpr size_t irq_number = status_depth + 4 + 8 + 8 + 8;
  constexpr size_t mode1_countdown = irq_number + 16;
  constexpr size_t mode1_code = mode1_countdown + 4;
  struct Case {
    const char* name;
    size_t offset;
    u32 value;
    bool accepted;
  };
  // The depths and the stack pointer are tried at the last valid value and one past it, such as 7
  // and 8 for the loop depth; deferred codes end at 11.
  const Case cases[] = {
      {"loop depth 7", loop_depth, 7, true},       {"loop depth 8", loop_depth, 8, false},
      {"PC stack pointer 31", pcstkp, 31, true},   {"PC stack pointer 32", pcstkp, 32, false},
      {"loop code 32", loop_code, 32, false},      {"status depth 5", status_depth, 5, true},
      {"status depth 6", status_depth, 6, false},  {"interrupt 32", irq_number, 32, false},
      {"countdown 3", mode1_countdown, 3, false},  {"deferred code 12", mode1_code, 12, false},
      {"deferred code 11", mode1_code, 11, true},
  };
  auto s = std::make_unique<Sharc>();
  s->run(3);
  const std::vector<u8> image = s->save();
  for (const Case& c : cases) {
    std::vector<u8> bad = image;
    ASSERT_LE(c.offset + 4, bad.size());
    // Changes one 32-bit field of a working image, so a refusal can be put down to that field.
    std::memcpy(&bad[c.offset], &c.value, 4);
    auto t = std::make_unique<Sharc>();
    EXPECT_EQ(t->restore(bad), c.accepted) << c.name;
    // Refused images get here too, so a failed restore must also leave a core that can run.
    t->run(100);  // whatever was accepted must run safely
  }
}

TEST(SharcState, ImageFieldsSitWhereTheLayoutSaysAndTruncationFails) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::stacks(sa::push_status), sa::stacks(sa::push_status)});
  s->run(2);
  const std::vector<u8> image = s->save();
  // The same offset as in the test above. Finding the two pushes there shows that these hand-added
  // sums still match what serialize writes.
  constexpr size_t status_depth =
      0x40000 + 1 + 128 + 16 + 16 + 120 + 24 + 24 + 32 + 512 + 432 + 480 + 4 + 36 + 16 + 8 + 40;
  u32 depth;
  std::memcpy(&depth, &image[status_depth], 4);
  EXPECT_EQ(depth, 2u);
  // The exact size also catches a change in the fields after the status depth.
  EXPECT_EQ(image.size(), status_depth + 4 + 8 + 8 + 4 * 13 + 1 + 8 + 2 + 8);
  std::vector<u8> short_image(image.begin(), image.end() - 1);
  auto t = std::make_unique<Sharc>();
  EXPECT_FALSE(t->restore(short_image));
}

}  // namespace
}  // namespace sharc_test

namespace sharc_test {
namespace {

// Guest code is outside input: random words in every memory, random
// register codes, stack operations and DMA set-ups must never take the host
// outside its buffers (the sanitizer tree checks that). External program
// and data memory answer random words too, so execution keeps meeting new
// encodings wherever it jumps.
class RandomBus : public vrn::cpu::sharc::Bus {
 public:
  u64 next() {
    // A xorshift step: a state of zero would stay zero, so m_seed must start nonzero.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 7;
    m_seed ^= m_seed << 17;
    return m_seed;
  }
  u64 read_pm48(u32) override { return next() & 0xFFFFFFFFFFFFull; }
  void write_pm48(u32, u64) override {}
  u32 read_pm32(u32) override { return u32(next()); }
  void write_pm32(u32, u32) override {}
  u32 read_dm(u32) override { return u32(next()); }
  void write_dm(u32, u32) override {}
  void notify() override {}

 private:
  u64 m_seed = 0x9E3779B97F4A7C15ull;
};

TEST(SharcRobustness, RandomProgramsStayInBounds) {
  for (int round = 0; round < 30; ++round) {
    auto bus = std::make_unique<RandomBus>();
    // Each round starts 7 draws further into the sequence than the one before, so round 2 skips 14
    // and the programs differ.
    for (int k = 0; k < round * 7; ++k) bus->next();
    auto core = std::make_unique<Core>(*bus);
    core->reset();
    // 0x5000 program words are all that a block holds.
    for (u32 a = 0x20000; a < 0x25000; ++a) core->write_pm48(a, bus->next());
    for (u32 a = 0x28000; a < 0x2D000; ++a) core->write_pm48(a, bus->next());
    for (u32 n = 0; n < 16; ++n) core->set_r(n, u32(bus->next()));
    core->m_flag[0] = 1;
    for (int slice = 0; slice < 400; ++slice) {
      core->run(200);
      // Slices 49, 99 and so on up to 399 set random pending interrupts, eight times a round.
      if (slice % 50 == 49) core->m_pending = u32(bus->next());
      if (core->m_idle) {
        // Replace the idle instruction it stopped on and go on.
        core->write_pm48(core->pc(), bus->next() | (u64(1) << 47));
        core->m_idle = 0;
      }
    }
    // The budget is 400 * 200 = 80000 cycles, so more than a quarter of it must go into executed
    // instructions.
    EXPECT_GT(core->total_instructions(), 20000u) << "the random code kept running";
    // These three limits are the highest values that a restored image may hold.
    EXPECT_LE(core->pcstkp(), 31u);
    EXPECT_LE(core->loop_depth(), 7u);
    EXPECT_LE(core->status_depth(), 5u);
  }
}

TEST(SharcRobustness, DamagedStateImagesLoadOrFailSafely) {
  auto s = std::make_unique<Sharc>();
  s->run(10);
  const std::vector<u8> image = s->save();
  u64 seed = 12345;
  for (int round = 0; round < 40; ++round) {
    std::vector<u8> bad = image;
    // Damage the register part after the memory blocks.
    for (int k = 0; k < 32; ++k) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      // Takes the place from the seed's high bits, as the low bits of such a generator repeat
      // quickly. Adding 0x40000 leaves the memory blocks unchanged.
      const size_t at = 0x40000 + size_t(seed >> 33) % (bad.size() - 0x40000);
      bad[at] = u8(seed >> 24);
    }
    auto t = std::make_unique<Sharc>();
    // The result is not checked, since loading and failing are both allowed; the core must run on
    // after either.
    t->restore(bad);
    t->run(500);
    t->core.check_interrupts();
  }
}

}  // namespace
}  // namespace sharc_test
