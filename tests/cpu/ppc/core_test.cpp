// The core: reset, clocks, the time base and decrementer, interrupts and
// exceptions, the run loop's budget and stops, and the code generator's
// interface as the run loop uses it.
#include "hw/machine.h"
#include "ppc_fixture.h"

namespace ppc_test {
namespace {

using namespace pa;

constexpr u32 msr_ee = 0x8000;

TEST(PpcCore, ResetState) {
  Ppc p;
  p.s.gpr[3] = 7;
  p.core.reset();
  EXPECT_EQ(p.s.pc, 0xFFF00100u);
  EXPECT_EQ(p.s.msr, 0x40u);
  EXPECT_EQ(p.s.pvr, 0x00071202u);
  EXPECT_EQ(p.s.hid0, 1u);
  EXPECT_EQ(p.s.gpr[3], 0u);
  EXPECT_EQ(p.s.read_pages, p.bus.pages.read.get());
  EXPECT_EQ(p.s.write_pages, p.bus.pages.fast_write.get());
  EXPECT_EQ(p.s.core, &p.core);
  EXPECT_EQ(p.core.cycles(), 0u);
  EXPECT_FALSE(p.core.halted());
  EXPECT_EQ(p.core.jit_enabled(), jit_executor) << "attaching enables the JIT";
  // DEC counts down from 0xFFFFFFFF: the first event is 2^32 ticks away.
  EXPECT_EQ(p.core.dec_event_cycle(), u64(4) << 32);
  EXPECT_EQ(p.core.read_dec(0), 0xFFFFFFFFu);

  Ppc e({false, 66'000'000, 66'000'000, 0});
  EXPECT_EQ(e.s.pvr, 0x00060103u);
  Ppc own({true, 66'000'000, 66'000'000, 0x12345678});
  EXPECT_EQ(own.s.pvr, 0x12345678u);
}

TEST(PpcCore, FirstVectorsCarryThePrefixUntilIpIsCleared) {
  Ppc p;
  p.bus.put(0xFFF00100, {sc()});
  p.run(1);
  EXPECT_EQ(p.s.pc, 0xFFF00C00u);
  EXPECT_EQ(p.s.srr0, 0xFFF00104u);
  EXPECT_EQ(p.s.srr1, 0x40u);
  // With IP clear the same exception goes to low memory.
  p.program({sc()});
  p.run(1);
  EXPECT_EQ(p.s.pc, 0xC00u);
  EXPECT_EQ(p.s.srr0, code_base + 4);
}

TEST(PpcCore, ClockRatios) {
  struct Case {
    bool ev;
    u32 core_hz, bus_hz;
    u32 tb_div, pll;
  };
  const Case cases[] = {
      {true, 66'000'000, 66'000'000, 4, 15},   // ratio 2: no 603ev setting
      {false, 66'000'000, 66'000'000, 4, 1},   // 603e 1:1
      {true, 166'000'000, 66'000'000, 10, 6},  // ratio 5 (2.5:1)
      {true, 100'000'000, 66'000'000, 6, 15},  // ratio 3
      {false, 100'000'000, 66'000'000, 6, 12},
      {true, 133'000'000, 66'000'000, 8, 5},   // ratio 4
      {false, 133'000'000, 66'000'000, 8, 4},
      {true, 200'000'000, 66'000'000, 12, 8},  // ratio 6
      {true, 66'000'000, 0, 4, 15},            // no bus clock
      {true, 1'000'000, 66'000'000, 1, 15},    // never below one cycle a tick
  };
  for (const Case& c : cases) {
    Ppc p({c.ev, c.core_hz, c.bus_hz, 0});
    EXPECT_EQ(p.s.tb_div, c.tb_div) << c.core_hz << " " << c.bus_hz;
    EXPECT_EQ(p.s.hid1, c.pll << 28) << c.core_hz << " " << c.bus_hz;
  }
}

// Runs `words` at code_base with MSR EE set and the decrementer handler at
// 0x900: it records SRR0 and DEC, then stops at its own branch.
struct Decrementer : ::testing::Test {
  Ppc p;
  void SetUp() override {
    p.bus.put(0x900, {mfspr(20, 26), mfspr(21, 22), b(0)});
  }
};

TEST_F(Decrementer, WritingBitZeroWhileDecIsPositiveRaisesItAtOnce) {
  p.program({li(3, 1000), mtspr(22, 3), lis(3, 0x8000), mtspr(22, 3), addi(4, 4, 1),
             addi(4, 4, 1)},
            code_base, msr_ee);
  p.run(20);
  EXPECT_EQ(p.s.gpr[4], 0u) << "the block stops after the mtspr";
  EXPECT_EQ(p.s.gpr[20], code_base + 16) << "SRR0 is the next instruction";
  EXPECT_EQ(p.s.pc, 0x908u);
}

TEST_F(Decrementer, NegativeOverNegativeRaisesNothing) {
  // After reset DEC reads 0xFFFFFFFF, already negative.
  p.program({lis(3, 0x8000), mtspr(22, 3), addi(4, 4, 1)}, code_base, msr_ee);
  p.run(3);
  EXPECT_EQ(p.core.pending(), 0u);
  EXPECT_EQ(p.s.gpr[4], 1u);
}

TEST_F(Decrementer, ZeroWrittenAtTickTFiresAtTheNextTick) {
  // DEC = 0 written by instruction 1 (cycle 1, tick 0 with four cycles a
  // tick): the exception comes at cycle 4, before instruction 4.
  p.program({li(3, 0), mtspr(22, 3), addi(4, 4, 1), addi(4, 4, 1), addi(4, 4, 1),
             addi(4, 4, 1)},
            code_base, msr_ee);
  EXPECT_EQ(p.run(4), 4);
  EXPECT_EQ(p.s.gpr[4], 2u);
  EXPECT_EQ(p.s.pc, 0x900u) << "taken at cycle 4, as the run ends";
  EXPECT_EQ(p.s.srr0, code_base + 16);
  EXPECT_EQ(p.core.pending(), 0u);
  p.run(2);
  EXPECT_EQ(p.s.gpr[20], code_base + 16);
  EXPECT_EQ(p.s.gpr[21], 0xFFFFFFFFu) << "DEC has passed 0";
  EXPECT_EQ(p.core.dec_event_cycle(), ((u64(1) << 32) + 1) * 4);
}

TEST_F(Decrementer, PeriodicExceptionsAtTheExactInstruction) {
  // The handler counts in r22, writes DEC = 9 (an event every ten ticks,
  // 40 cycles) and returns.
  p.bus.put(0x900, {addi(22, 22, 1), li(23, 9), mtspr(22, 23), rfi()});
  std::vector<u32> loop(8, addi(4, 4, 1));
  loop.push_back(b(-32));
  p.program({li(3, 9), mtspr(22, 3)}, code_base, msr_ee);
  p.bus.put(code_base + 8, loop);
  // The first event at cycle 40 (tick 0 + 9 + 1), then 40 cycles after each
  // handler's mtspr (at event + 2, tick event / 4).
  p.run(40);
  EXPECT_EQ(p.s.gpr[22], 0u);
  EXPECT_EQ(p.s.pc, 0x900u);
  p.run(40);
  EXPECT_EQ(p.s.gpr[22], 1u);
  EXPECT_EQ(p.s.pc, 0x900u) << "the second event at cycle 80";
  // The loop ran cycles 2-39 (34 additions), then 44-79 after the handler
  // (32 more).
  EXPECT_EQ(p.s.gpr[4], 66u);
}

TEST_F(Decrementer, TimeBaseReadsAndWrites) {
  // At 166 MHz on a 66 MHz bus the time base ticks every 10 cycles.
  Ppc q({true, 166'000'000, 66'000'000, 0});
  std::vector<u32> code;
  for (int i = 0; i < 23; ++i) code.push_back(nop());
  code.push_back(mftb(5));           // cycle 23: tick 2
  code.push_back(lis(6, 0x1234));
  code.push_back(mtspr(285, 6));     // TBU at cycle 25
  code.push_back(mftb(7, 269));      // cycle 26
  code.push_back(mftb(8));           // cycle 27: the low word kept
  code.push_back(li(6, 100));
  code.push_back(mtspr(284, 6));     // TBL at cycle 29 (tick 2)
  code.push_back(mfspr(9, 268));     // cycle 30: tick 3
  q.program(code);
  q.run(31);
  EXPECT_EQ(q.s.gpr[5], 2u);
  EXPECT_EQ(q.s.gpr[7], 0x12340000u);
  EXPECT_EQ(q.s.gpr[8], 2u);
  EXPECT_EQ(q.s.gpr[9], 101u);
  EXPECT_EQ(q.core.time_base(0) >> 32, 0x12340000u);
}

TEST(PpcInterrupts, PendingUntilEeIsSet) {
  Ppc p;
  p.bus.put(0x500, {mfspr(20, 26), b(0)});
  p.program({addi(4, 4, 1), addi(4, 4, 1), ori(3, 0, msr_ee), mtmsr(3), addi(4, 4, 1)});
  p.core.set_irq(true);
  EXPECT_EQ(p.core.pending(), 1u);
  EXPECT_EQ(p.s.pc, code_base) << "MSR EE is clear";
  p.run(20);
  EXPECT_EQ(p.s.gpr[4], 2u) << "taken at the block boundary after mtmsr";
  EXPECT_EQ(p.s.gpr[20], code_base + 16);
  EXPECT_EQ(p.s.srr1, msr_ee);
  EXPECT_EQ(p.s.msr & msr_ee, 0u);
  EXPECT_EQ(p.core.pending(), 1u) << "level-triggered: still requested";
  p.core.set_irq(false);
  EXPECT_EQ(p.core.pending(), 0u);
}

TEST(PpcInterrupts, RaisedOutsideARunIsTakenAtOnce) {
  Ppc p;
  p.program({nop()}, code_base, msr_ee);
  p.core.set_irq(true);
  EXPECT_EQ(p.s.pc, 0x500u);
  EXPECT_EQ(p.s.srr0, code_base);
}

TEST(PpcInterrupts, DeviceWriteInsideABlockIsTakenBeforeTheNextOne) {
  Ppc p;
  p.bus.irq_on_device_write = true;
  p.bus.put(0x500, {mfspr(20, 26), b(0)});
  p.program({addi(4, 4, 1), stw(4, 0xF000, 0), addi(4, 4, 1), addi(4, 4, 1), b(0)}, code_base,
            msr_ee);
  p.run(10);
  EXPECT_EQ(p.s.gpr[4], 1u) << "the block stops after the device write";
  EXPECT_EQ(p.s.gpr[20], code_base + 8);
}

TEST(PpcExceptions, EntryAndReturn) {
  Ppc p;
  // A trap: SRR0 is the trap itself, SRR1 has the program-exception bit.
  p.bus.put(0x700, {mfspr(20, 27), rfi()});
  const u32 trap_always = d_form(3, 31, 0, 0);  // twi 31, r0, 0
  p.program({ori(3, 0, 0x2000 | msr_ee), mtmsr(3), trap_always, addi(4, 4, 1)});
  p.run(3);
  EXPECT_EQ(p.s.pc, 0x700u);
  EXPECT_EQ(p.s.srr0, code_base + 8);
  EXPECT_EQ(p.s.srr1, 0x20000u | 0x2000 | msr_ee);
  EXPECT_EQ(p.s.msr, 0u) << "EE and FP clear on entry";
  // rfi returns to SRR0 with MSR = SRR1, and the trap traps again.
  p.run(2);
  EXPECT_EQ(p.s.msr, 0x20000u | 0x2000 | msr_ee);
  EXPECT_EQ(p.s.pc, code_base + 8);
  EXPECT_EQ(p.s.gpr[20], 0x20000u | 0x2000 | msr_ee);

  // A trap whose condition fails goes on.
  Ppc q;
  q.program({d_form(3, 16, 3, 0), addi(4, 4, 1)});  // twi lt, r3, 0 with r3 = 0
  q.run(2);
  EXPECT_EQ(q.s.gpr[4], 1u);
}

TEST(PpcExceptions, LittleEndianHalts) {
  {
    Ppc p;
    p.program({li(3, 1), mtmsr(3), addi(4, 4, 1)});
    EXPECT_EQ(p.run(10), 2);
    EXPECT_TRUE(p.core.halted());
    EXPECT_EQ(p.core.fault(), "little-endian mode is not supported");
    EXPECT_EQ(p.s.pc, code_base + 8) << "after the mtmsr";
    EXPECT_EQ(p.s.gpr[4], 0u);
  }
  {
    Ppc p;  // through rfi, from SRR1 with ILE
    p.program({lis(3, 1), mtspr(27, 3), rfi()});
    p.run(10);
    EXPECT_TRUE(p.core.halted());
    EXPECT_EQ(p.core.fault(), "little-endian mode is not supported");
  }
  {
    Ppc p;  // an exception taken while ILE is set copies it into LE
    p.program({sc()});
    p.s.msr = 0x10000;
    p.core.take_exception(0xC00, 0, 0);
    EXPECT_TRUE(p.core.halted());
  }
}

TEST(PpcRun, NeverBeyondTheBudgetAndZeroTouchesNothing) {
  Ppc p;
  std::vector<u32> code(20, addi(3, 3, 1));
  p.program(code);
  EXPECT_EQ(p.run(0), 0);
  EXPECT_EQ(p.run(-5), 0);
  EXPECT_EQ(p.s.gpr[3], 0u);
  EXPECT_EQ(p.run(5), 5);
  EXPECT_EQ(p.s.gpr[3], 5u);
  EXPECT_EQ(p.s.pc, code_base + 20);
  EXPECT_EQ(p.core.cycles(), 5u);
  EXPECT_EQ(p.core.instructions(), 5u);
}

TEST(PpcRun, HaltedCoreRunsNothing) {
  Ppc p;
  p.program({0});  // primary opcode 0: unimplemented
  EXPECT_EQ(p.run(10), 1);
  EXPECT_TRUE(p.core.halted());
  EXPECT_EQ(p.core.fault(), "unimplemented instruction 00000000");
  EXPECT_EQ(p.s.pc, code_base);
  const u64 cycles = p.core.cycles();
  p.s.gpr[3] = 9;
  EXPECT_EQ(p.run(10), 0);
  EXPECT_EQ(p.core.cycles(), cycles);
  EXPECT_EQ(p.s.gpr[3], 9u);
  hw::CpuState state;
  p.core.state_text(state);
  EXPECT_TRUE(state.faulted);
  EXPECT_FALSE(state.halted);
  EXPECT_EQ(state.fault, "unimplemented instruction 00000000");
  p.core.reset();
  EXPECT_FALSE(p.core.halted());
}

TEST(PpcRun, FetchFaults) {
  Ppc p;
  p.s.pc = 0x1002;
  p.s.msr = 0;
  EXPECT_EQ(p.run(10), 0);
  EXPECT_EQ(p.core.fault(), "misaligned instruction address");
  Ppc q;
  q.s.pc = 0x40000000;
  EXPECT_EQ(q.run(10), 0);
  EXPECT_EQ(q.core.fault(), "instruction fetch from unmapped address 40000000");
  Ppc r;
  r.program({mfspr(3, 1000)});
  r.run(1);
  EXPECT_EQ(r.core.fault(), "mfspr from unknown SPR 1000");
  EXPECT_EQ(r.s.pc, code_base);
}

TEST(PpcRun, CyclesInsideABlock) {
  Ppc p;
  p.program({nop(), addi(3, 3, 1), lwz(4, 0xF000, 0), addi(3, 3, 1), b(0)});
  p.run(3);  // a first block boundary away from zero
  p.program({nop(), addi(3, 3, 1), lwz(4, 0xF004, 0), addi(3, 3, 1), b(0)}, 0x2000);
  p.bus.accesses.clear();
  p.run(10);
  ASSERT_EQ(p.bus.accesses.size(), 1u);
  EXPECT_EQ(p.bus.accesses[0].cycle, 3u + 2) << "the block start plus two instructions";
  EXPECT_EQ(p.bus.accesses[0].address, 0xFFFFF004u);
}

TEST(PpcRun, StopEndsTheRunAfterTheAccessingInstruction) {
  Ppc p;
  p.bus.stop_on_device = true;
  p.program({addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), lwz(4, 0xF000, 0),
             addi(3, 3, 1), addi(3, 3, 1)});
  EXPECT_EQ(p.run(100), 5);
  EXPECT_EQ(p.s.gpr[4], 0xFFFFFFFFu) << "the load completes";
  EXPECT_EQ(p.s.pc, code_base + 20);
  EXPECT_EQ(p.bus.accesses[0].cycle, 4u);
}

TEST(PpcRun, StateText) {
  Ppc p;
  p.s.pc = 0x1234;
  p.s.gpr[31] = 0xCAFEF00D;
  p.s.cr[0] = 8;
  p.s.cr[7] = 1;
  p.s.xer_so = 1;
  p.s.xer_count = 5;
  hw::CpuState state;
  p.core.state_text(state);
  EXPECT_EQ(state.registers.rfind(
                "pc=00001234 msr=00000040 lr=00000000 ctr=00000000 cr=80000001 xer=80000005 "
                "r0=00000000 r1=00000000",
                0),
            0u);
  EXPECT_NE(state.registers.find(" r31=cafef00d"), std::string::npos);
  EXPECT_LT(state.registers.size(), 512u);
}

// A code generator that "compiles" every block to one native routine, so
// that the run loop's use of the interface can be watched.
struct FakeBackend : BlockBackend {
  static inline int native_calls = 0;
  static inline u32 last_budget = 0;
  int compiled = 0, released = 0, unlinked = 0, resets = 0;
  bool is_full = false;
  bool compile(Block& block) override {
    ++compiled;
    if (is_full) return false;
    block.native = &run_native;
    block.backend_data = this;
    return true;
  }
  void release(Block& block) override {
    ++released;
    block.native = nullptr;
  }
  void unlink(Block&) override { ++unlinked; }
  bool full() override { return is_full; }
  void reset() override {
    ++resets;
    is_full = false;
  }
  // Runs the block on the interpreter, as compiled code would give the
  // same results.
  static u32 run_native(CoreState* state) {
    ++native_calls;
    last_budget = state->native_budget;
    Core& core = *state->core;
    const Block* b = core.cached_block(state->pc, state->fpscr & 3);
    return core.interpret(const_cast<Block&>(*b), b->count);
  }
};

TEST(PpcBackend, NativeEntriesRunWhenEnabledAndTheBudgetFits) {
  Ppc p;
  EXPECT_EQ(p.core.backend() != nullptr, jit_executor) << "the build's code generator";
  auto owned = std::make_unique<FakeBackend>();
  FakeBackend* fake = owned.get();
  p.core.set_code_generator(std::move(owned));
  p.core.set_jit_enabled(true);
  EXPECT_EQ(p.core.backend(), fake);
  FakeBackend::native_calls = 0;
  p.program({addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), b(-12)});
  EXPECT_EQ(p.run(8), 8);
  EXPECT_EQ(FakeBackend::native_calls, 2);
  EXPECT_EQ(FakeBackend::last_budget, 4u);
  EXPECT_EQ(fake->compiled, 1);
  // A budget smaller than the block: the interpreter runs part of it.
  EXPECT_EQ(p.run(3), 3);
  EXPECT_EQ(FakeBackend::native_calls, 2);
  EXPECT_EQ(p.s.gpr[3], 9u);
  // Switched off, the interpreter runs the compiled block.
  p.core.set_jit_enabled(false);
  EXPECT_EQ(p.run(1), 1);
  EXPECT_EQ(p.run(4), 4);
  EXPECT_EQ(FakeBackend::native_calls, 2);
  EXPECT_EQ(p.core.backend(), fake);
  p.core.set_jit_enabled(true);

  // Invalidation unlinks; the retired block is released after the run.
  p.core.invalidate_range(code_base, 4);
  EXPECT_EQ(fake->unlinked, 1);
  EXPECT_EQ(fake->released, 1);
}

TEST(PpcBackend, FullCodeMemoryFlushesResetsAndCompilesAgain) {
  Ppc p;
  auto owned = std::make_unique<FakeBackend>();
  FakeBackend* fake = owned.get();
  p.core.set_code_generator(std::move(owned));
  p.core.set_jit_enabled(true);
  p.program({addi(3, 3, 1), b(0x100)});
  p.bus.put(code_base + 0x104, {addi(3, 3, 1), b(0)});
  p.run(2);
  fake->is_full = true;
  p.run(2);
  EXPECT_EQ(fake->resets, 1);
  EXPECT_EQ(fake->compiled, 3) << "the second block twice";
  EXPECT_EQ(fake->unlinked, 1) << "the first block was flushed";
  EXPECT_EQ(fake->released, 1);
  EXPECT_NE(p.core.cached_block(code_base + 0x104, 0)->native, nullptr);
  EXPECT_EQ(p.core.cached_block(code_base, 0), nullptr);
  EXPECT_EQ(p.s.gpr[3], 2u);
  EXPECT_FALSE(p.core.halted());
}

}  // namespace
}  // namespace ppc_test
