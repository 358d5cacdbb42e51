// The polling-loop fast-forward: which loops it accepts, what a skip does,
// and that a run with it gives the same state as a run without it.
#include <vector>

#include "state/archive.h"
#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

constexpr u32 flag_address = 0x20000;  // plain memory the loops poll

std::vector<u8> saved_state(Core& core) {
  std::vector<u8> bytes;
  Archive ar(bytes);
  core.serialize(ar);
  return bytes;
}

size_t reads_of(const TestBus& bus, u32 address) {
  char text[32];
  std::snprintf(text, sizeof text, "r32 %08x", address);
  size_t n = 0;
  for (const auto& a : bus.accesses) n += a == text;
  return n;
}

TEST(I960FastForward, plain_polling_loop_is_skipped_to_the_end_of_the_budget) {
  // ld (4 + 2 wait cycles) and cmpobe (4): a 10-cycle pass.
  const char* code = "loop: ld 0xF00010, r4\n cmpobe 0, r4, loop\n";
  TestMachine on, off;
  for (auto* m : {&on, &off}) {
    m->load(code);
    m->bus.wait_cycles = 2;
    m->bus.log_accesses = true;
  }
  off.core.m_fast_forward = false;
  const i32 used_on = on.core.run(1000);
  const i32 used_off = off.core.run(1000);
  EXPECT_TRUE(on.core.loop_tracking().accepted);
  EXPECT_EQ(on.core.loop_tracking().cost, 10);
  EXPECT_EQ(on.core.loop_tracking().tracked_count, 0u);
  EXPECT_EQ(used_on, used_off);
  EXPECT_GE(used_on, 1000);
  EXPECT_LT(used_on, 1010);
  EXPECT_EQ(on.core.m_instruction_count, off.core.m_instruction_count);
  EXPECT_EQ(on.core.m_ip, off.core.m_ip);
  // The skipped passes never reached the bus.
  EXPECT_EQ(reads_of(off.bus, wait_port), 100u);
  EXPECT_LE(reads_of(on.bus, wait_port), 4u);
}

TEST(I960FastForward, counters_advance_by_their_step_times_the_passes) {
  const char* code =
      "loop: addo 1, r5, r5\n subo 3, r6, r6\n ld 0x20000, r4\n cmpobe 0, r4, loop\n";
  TestMachine on, off;
  on.load(code);
  off.load(code);
  off.core.m_fast_forward = false;
  on.core.run(5000);
  off.core.run(5000);
  const LoopAnalysis& loop = on.core.loop_tracking();
  ASSERT_TRUE(loop.accepted);
  ASSERT_EQ(loop.tracked_count, 2u);
  EXPECT_EQ(loop.tracked_registers[0], r(5));
  EXPECT_EQ(loop.deltas[0], 1);
  EXPECT_EQ(loop.tracked_registers[1], r(6));
  EXPECT_EQ(loop.deltas[1], -3);
  EXPECT_EQ(loop.instructions_per_pass, 4u);
  EXPECT_EQ(on.core.reg(r(5)), off.core.reg(r(5)));
  EXPECT_EQ(on.core.reg(r(6)), off.core.reg(r(6)));
  EXPECT_GT(on.core.reg(r(5)), 400u);
}

// Which loops the analysis refuses, each run with the fast-forward on and
// off over the same budgets: the states must agree whatever was decided.
TEST(I960FastForward, acceptance_and_identical_state) {
  struct Case {
    const char* what;
    const char* code;
    bool accepted;
  };
  const Case cases[] = {
      {"load and compare", "loop: ld 0x20000, r4\n cmpobe 0, r4, loop\n", true},
      {"logic on the loaded value",
       "loop: ld 0x20000, r4\n and 1, r4, r7\n mov r7, r8\n cmpobe 0, r8, loop\n", true},
      {"condition test and branch out",
       "loop: ld 0x20000, r4\n cmpo 1, r4\n be out\n b loop\nout: mov 1, g1\n", true},
      {"load from a port", "loop: ld 0xE00000, r4\n cmpobe 0, r4, loop\n", false},
      {"short-form load", "loop: ld 0x100, r4\n cmpobe 0, r4, loop\n", false},
      {"compare of the counter", "loop: addo 1, r5, r5\n cmpobne 0, r5, loop\n", false},
      {"running sum", "loop: ld 0x20000, r4\n addo r7, r6, r6\n cmpobe 0, r4, loop\n", false},
      {"writes the stack pointer", "loop: ld 0x20000, sp\n cmpobe 0, sp, loop\n", false},
      {"a store", "loop: st r4, 0x20000\n cmpobe 0, r4, loop\n", false},
      {"a branch back into the body",
       "loop: ld 0x20000, r4\n cmpobne 0, r4, loop\n b loop\n", false},
      {"five counters",
       "loop: addo 1, r3, r3\n addo 1, r4, r4\n addo 1, r5, r5\n addo 1, r6, r6\n"
       " addo 1, r7, r7\n b loop\n",
       false},
      {"nine instructions",
       "loop: mov 0, r3\n mov 0, r3\n mov 0, r3\n mov 0, r3\n mov 0, r3\n mov 0, r3\n"
       " mov 0, r3\n mov 0, r3\n b loop\n",
       true},
  };
  for (const auto& c : cases) {
    TestMachine on, off;
    for (auto* m : {&on, &off}) {
      m->load(c.code);
      m->bus.fifo.assign(20000, 0);
      m->core.set_reg(r(6), 5);
      m->core.set_reg(r(7), 2);
    }
    off.core.m_fast_forward = false;
    for (i32 budget : {1000, 777, 5003}) {
      EXPECT_EQ(on.core.run(budget), off.core.run(budget)) << c.what;
      EXPECT_EQ(saved_state(on.core), saved_state(off.core)) << c.what << " after " << budget;
    }
    // The analysis is re-done after each state save, so look after a run.
    on.core.run(1000);
    EXPECT_EQ(bool(on.core.loop_tracking().accepted), c.accepted) << c.what;
  }
}

TEST(I960FastForward, a_closing_branch_more_than_32_bytes_back_never_triggers) {
  TestMachine m;
  m.load(
      "loop: ld 0x20000, r4\n mov 0, r3\n mov 0, r3\n mov 0, r3\n mov 0, r3\n mov 0, r3\n"
      " mov 0, r3\n mov 0, r3\n cmpobe 0, r4, loop\n");  // the branch is 36 bytes on
  m.core.run(1000);
  EXPECT_EQ(m.core.loop_tracking().start, 0xFFFFFFFFu);
}

TEST(I960FastForward, a_pass_of_another_length_relearns_the_cost) {
  // The first two reads cost 2 wait cycles, all later ones 5.
  struct RisingWaitBus : TestBus {
    int reads = 0;
    u32 read32(u32 a) override {
      if (a == wait_port) wait_cycles = ++reads <= 2 ? 2 : 5;
      return TestBus::read32(a);
    }
  };
  RisingWaitBus bus;
  Core core(bus);
  bus.core = &core;
  const auto program = tools::i960_asm::assemble(
      "loop: ld 0xF00010, r4\n cmpobe 0, r4, loop\n", program_origin);
  ASSERT_TRUE(program.ok) << program.error;
  std::memcpy(bus.ram.data() + program_origin, program.bytes.data(), program.bytes.size());
  bus.poke32(12, program_origin);
  bus.poke32(4, prcb_address);
  core.m_windows[0] = {0, ram_size - 3, bus.ram.data()};
  core.reset();
  core.run(1001);
  EXPECT_EQ(core.loop_tracking().cost, 10);  // learned and skipped at 10
  const int reads_after_skip = bus.reads;
  core.run(1000);
  // The new run first sees 13-cycle passes: it relearns before it skips
  // again, so it reads a few more times than a stable loop would.
  EXPECT_EQ(core.loop_tracking().cost, 13);
  EXPECT_GT(bus.reads, reads_after_skip + 1);
  EXPECT_LT(bus.reads, reads_after_skip + 6);
}

TEST(I960FastForward, nothing_is_skipped_with_a_trace_hook) {
  TestMachine m;
  m.load("loop: ld 0x20000, r4\n cmpobe 0, r4, loop\n");
  u64 traced = 0;
  m.core.m_trace_hook = {[](void* user, u32, u32) { ++*static_cast<u64*>(user); }, &traced};
  m.core.run(8000);
  EXPECT_FALSE(m.core.loop_tracking().accepted);
  EXPECT_EQ(traced, m.core.m_instruction_count);
  EXPECT_EQ(m.core.m_instruction_count, 2000u);  // 1000 passes of 8 cycles
}

// Loops at 0x1100 and 0x1200 share cache entry 2 ((start ^ end) >> 2): they
// evict each other, and each is still judged on its own code.
TEST(I960FastForward, loops_sharing_a_cache_entry_are_each_analysed) {
  const char* code =
      " b __stop\n"
      ".org 0x1100\n"
      "a: ld 0x20000, r4\n cmpobe 0, r4, a\n"  // accepted
      ".org 0x1200\n"
      "c: addo 1, r5, r5\n addo 1, r6, r6\n cmpobne 0, r5, c\n";  // rejected
  TestMachine on, off;
  for (auto* m : {&on, &off}) m->load(code);
  off.core.m_fast_forward = false;
  for (int round = 0; round < 3; ++round) {
    for (const char* label : {"a", "c"}) {
      for (auto* m : {&on, &off}) m->core.m_ip = m->symbol(label);
      EXPECT_EQ(on.core.run(2000), off.core.run(2000));
      EXPECT_EQ(bool(on.core.loop_tracking().accepted), std::string(label) == "a")
          << label << " round " << round;
      EXPECT_EQ(on.core.m_instruction_count, off.core.m_instruction_count);
      EXPECT_EQ(on.core.reg(r(5)), off.core.reg(r(5)));
    }
  }
}

// The program ROM's analyses outlive the loop; a patch of the program makes
// the owner drop them, and the patched loop is judged afresh.
TEST(I960FastForward, forgotten_analyses_are_made_again_from_the_patched_program) {
  const char* code =
      " b __stop\n"
      ".org 0x1100\n"
      "a: lda 0x20000, r4\n cmpobne 0, r4, a\n";  // an address load: rejected
  TestMachine m;
  m.load(code);
  m.core.m_ip = m.symbol("a");
  m.core.run(2000);
  EXPECT_FALSE(m.core.loop_tracking().accepted);
  // The same loop reading the polled word instead (ld has lda's layout).
  m.bus.ram[0x1100 + 3] = 0x90;
  m.bus.ram[flag_address] = 1;
  m.core.m_ip = m.symbol("a");
  m.core.run(2000);
  EXPECT_FALSE(m.core.loop_tracking().accepted) << "the cached analysis still stands";
  m.core.forget_loop_analyses();
  m.core.m_ip = m.symbol("a");
  m.core.run(2000);
  EXPECT_TRUE(m.core.loop_tracking().accepted);
}

}  // namespace
}  // namespace vrn::cpu::i960::test
