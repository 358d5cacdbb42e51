// The code generator as the core's block backend: blocks compile when they
// are built, link to each other in both orders, unlink when invalidated,
// are released after the run, and a full code memory costs one flush and a
// recompilation.
#include "cpu/jit/code_buffer.h"
#include "tests/cpu/ppc/jit/jit_fixture.h"

namespace ppc_test {
namespace {

using namespace pa;

u64 key(u32 pc, u32 context = 0) { return u64(context) << 32 | pc; }

TEST(PpcJitBackend, BlocksCompileWhenBuilt) {
  Ppc p;
  JitX64* jit = jit_of(p.core);
  ASSERT_NE(jit, nullptr) << "enabling the JIT installs the code generator";
  p.program({addi(3, 3, 1), b(-4)});
  const Block* block = p.core.find_block(code_base, 0);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(block->native, nullptr);
  const JitX64::NativeBlock* record = jit->compiled(key(code_base));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(block->backend_data, record);
  EXPECT_TRUE(record->linked);
  EXPECT_TRUE(jit->code().contains(reinterpret_cast<const void*>(block->native)));
  EXPECT_EQ(reinterpret_cast<u64>(block->native) % 16, 0u);
  EXPECT_EQ(jit->direct_entry(code_base).key, key(code_base));
  EXPECT_EQ(jit->direct_entry(code_base).link_entry, record->link_entry);
}

TEST(PpcJitBackend, ABlockBranchingToItselfIsLinkedToItself) {
  Ppc p;
  JitX64* jit = jit_of(p.core);
  p.program({addi(3, 3, 1), b(-4)});
  ASSERT_NE(p.core.find_block(code_base, 0), nullptr);
  const JitX64::NativeBlock* record = jit->compiled(key(code_base));
  ASSERT_EQ(record->exits.size(), 1u);
  EXPECT_EQ(jit->exit_target(record->exits[0]), record->link_entry);
  EXPECT_EQ(p.run(100), 100);
  EXPECT_EQ(p.s.gpr[3], 50u);
  EXPECT_EQ(p.s.pc, code_base);

  // One instruction branching to itself spends the whole budget, its count
  // added each time round.
  Ppc q;
  q.program({b(0)});
  EXPECT_EQ(q.run(37), 37);
  EXPECT_EQ(q.core.cycles(), 37u);
  EXPECT_EQ(q.core.instructions(), 37u);
  EXPECT_EQ(q.s.pc, code_base);
}

TEST(PpcJitBackend, LinksBothWaysUnlinksAndRelinks) {
  Ppc p;
  JitX64* jit = jit_of(p.core);
  const u32 a = code_base, b_pc = code_base + 0x104;
  p.program({addi(3, 3, 1), b(0x100)});
  p.bus.put(b_pc, {addi(4, 4, 1), b(i32(a) - i32(b_pc + 4))});
  // A first: its exit waits for B.
  ASSERT_NE(p.core.find_block(a, 0), nullptr);
  const JitX64::NativeBlock* ra = jit->compiled(key(a));
  ASSERT_EQ(ra->exits.size(), 1u);
  EXPECT_EQ(ra->exits[0].target_pc, b_pc);
  EXPECT_EQ(jit->exit_target(ra->exits[0]), ra->exits[0].behind) << "nothing to link to yet";
  EXPECT_EQ(jit->incoming_count(key(b_pc)), 1u);
  // B links to A at once, and A's waiting exit to B.
  ASSERT_NE(p.core.find_block(b_pc, 0), nullptr);
  const JitX64::NativeBlock* rb = jit->compiled(key(b_pc));
  EXPECT_EQ(jit->exit_target(ra->exits[0]), rb->link_entry);
  EXPECT_EQ(jit->exit_target(rb->exits[0]), ra->link_entry);
  EXPECT_EQ(p.run(40), 40);
  EXPECT_EQ(p.s.gpr[3], 10u);
  EXPECT_EQ(p.s.gpr[4], 10u);

  // Invalidating B points A's exit back behind its jump; B's own exits are
  // forgotten.
  p.core.invalidate_range(b_pc, 4);
  EXPECT_EQ(jit->compiled(key(b_pc)), nullptr);
  EXPECT_EQ(jit->exit_target(ra->exits[0]), ra->exits[0].behind);
  EXPECT_EQ(jit->incoming_count(key(a)), 0u);
  EXPECT_EQ(jit->incoming_count(key(b_pc)), 1u) << "A's exit still waits for B";
  EXPECT_EQ(jit->direct_entry(b_pc).key, JitX64::empty_key);
  // Built again, B is linked again.
  EXPECT_EQ(p.run(40), 40);
  const JitX64::NativeBlock* rb2 = jit->compiled(key(b_pc));
  ASSERT_NE(rb2, nullptr);
  EXPECT_EQ(jit->exit_target(ra->exits[0]), rb2->link_entry);
  EXPECT_EQ(p.s.gpr[3], 20u);
  EXPECT_EQ(p.s.gpr[4], 20u);
}

TEST(PpcJitBackend, CollidingDirectSlots) {
  // PCs 0x40000 apart share a slot of the direct entry table: the later
  // block wins, and unlinking the earlier one leaves the slot alone.
  Executors x;
  const u32 first = 0x10000, second = 0x50000;
  x.both([&](FlatMachine& m) {
    m.bus.put(first, {addi(3, 3, 1), blr()});
    m.bus.put(second, {addi(4, 4, 1), blr()});
    // A caller that alternates between the two through LR.
    m.bus.put(code_base, {lis(5, 1), mtlr(5), blr() | 1, lis(5, 5), mtlr(5), blr() | 1, b(-24)});
    m.core.m_state.pc = code_base;
  });
  x.run(200);
  EXPECT_TRUE(x.differences().empty()) << joined(x.differences());
  JitX64* jit = jit_of(x.jit->core);
  ASSERT_NE(jit->compiled(key(first)), nullptr);
  ASSERT_NE(jit->compiled(key(second)), nullptr);
  EXPECT_EQ(jit->direct_entry(first).key, key(second));
  x.jit->core.invalidate_range(first, 4);
  EXPECT_EQ(jit->direct_entry(second).key, key(second));
  x.interp->core.invalidate_range(first, 4);
  x.run(200);
  EXPECT_TRUE(x.differences().empty()) << joined(x.differences());
  EXPECT_GT(x.jit->core.m_state.gpr[3], 20u);
}

TEST(PpcJitBackend, BlocksWithFallbackNeverLink) {
  Executors x;
  // mfmsr goes to the core's handler; the block goes on to a branch to a
  // compiled block, and to a return through LR.
  x.program({mfmsr(6), addi(3, 3, 1), b(8), 0, addi(4, 4, 1), b(-20)});
  x.run(60);
  EXPECT_TRUE(x.differences().empty()) << joined(x.differences());
  JitX64* jit = jit_of(x.jit->core);
  const JitX64::NativeBlock* with_fallback = jit->compiled(key(code_base));
  const JitX64::NativeBlock* plain = jit->compiled(key(code_base + 16));
  ASSERT_NE(with_fallback, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(with_fallback->exits.empty()) << "no linkable exits";
  ASSERT_EQ(plain->exits.size(), 1u);
  EXPECT_EQ(jit->exit_target(plain->exits[0]), with_fallback->link_entry)
      << "others may link into it";
}

TEST(PpcJitBackend, BudgetBelowALinkedTargetsCount) {
  // A (one instruction) is linked to B (three): with one cycle left after
  // A, the run leaves through B's budget exit with PC at B and nothing
  // counted for it; the interpreter then runs part of B.
  Executors x;
  const u32 b_pc = code_base + 0x40;
  x.both([&](FlatMachine& m) {
    m.bus.put(code_base, {b(0x40)});
    m.bus.put(b_pc, {addi(3, 3, 1), addi(4, 4, 1), b(-0x48)});
    m.core.m_state.pc = code_base;
  });
  x.run(8);  // both blocks compiled and linked
  EXPECT_TRUE(x.differences().empty()) << joined(x.differences());
  for (i64 budget = 1; budget <= 9; ++budget) {
    x.run(budget);
    EXPECT_TRUE(x.differences().empty()) << "budget " << budget << joined(x.differences());
  }
  JitX64* jit = jit_of(x.jit->core);
  EXPECT_EQ(jit->exit_target(jit->compiled(key(code_base))->exits[0]),
            jit->compiled(key(b_pc))->link_entry);
}

TEST(PpcJitBackend, ReleasingALinkedBlockUnlinksItFirst) {
  Ppc p;
  JitX64* jit = jit_of(p.core);
  p.program({addi(3, 3, 1), b(-4)});
  ASSERT_NE(p.core.find_block(code_base, 0), nullptr);
  // A block made by hand whose exit goes to the compiled one.
  Block extra = make_block({{op(IrOp::addi, 3, 3, 0, 1)}}, code_base - 4);
  ASSERT_TRUE(jit->compile(extra));
  auto* record = static_cast<JitX64::NativeBlock*>(extra.backend_data);
  ASSERT_EQ(record->exits.size(), 1u);
  EXPECT_EQ(jit->exit_target(record->exits[0]), jit->compiled(key(code_base))->link_entry);
  EXPECT_EQ(jit->incoming_count(key(code_base)), 2u);
  jit->release(extra);
  EXPECT_EQ(extra.native, nullptr);
  EXPECT_EQ(extra.backend_data, nullptr);
  EXPECT_EQ(jit->incoming_count(key(code_base)), 1u);
  EXPECT_EQ(jit->compiled(key(code_base - 4)), nullptr);
  // Releasing a block that has no record does nothing more.
  jit->release(extra);
}

TEST(PpcJitBackend, ResetEmptiesEverythingAndTheStubsStillWork) {
  Ppc p;
  JitX64* jit = jit_of(p.core);
  p.program({addi(3, 3, 1), b(-4)});
  EXPECT_EQ(p.run(10), 10);
  const u64 used = jit->code().used();
  EXPECT_GT(used, jit->code().reset_point());
  p.core.flush_blocks();
  p.core.release_retired();
  jit->reset();
  EXPECT_EQ(jit->code().used(), jit->code().reset_point());
  EXPECT_EQ(jit->compiled(key(code_base)), nullptr);
  EXPECT_EQ(jit->direct_entry(code_base).key, JitX64::empty_key);
  EXPECT_FALSE(jit->full());
  EXPECT_EQ(p.run(10), 10);
  EXPECT_EQ(p.s.gpr[3], 10u);
  EXPECT_EQ(jit->code().used(), used) << "the same code at the same place";
}

TEST(PpcJitBackend, AFullBufferCostsOneFlushAndARecompile) {
  // A small code memory and a chain of 1500 blocks: the buffer fills
  // several times; each time every block is flushed, the memory starts
  // again from its stubs and the block is compiled once more.
  for (const Variant& v : jit_variants) {
    const SwitchScope scope(v, 64 << 10);
    Executors x;
    std::vector<u32> code;
    for (u32 i = 0; i < 1500; ++i) code.insert(code.end(), {addi(3, 3, 1), b(8), 0});
    code.push_back(b(0));
    x.program(code);
    JitX64* jit = jit_of(x.jit->core);
    ASSERT_NE(jit, nullptr);
    EXPECT_EQ(jit->code().size(), 64u << 10);
    int resets = 0;
    u64 last = jit->code().used();
    for (int slice = 0; slice < 40; ++slice) {
      x.run(100);
      if (jit->code().used() < last) ++resets;
      last = jit->code().used();
      EXPECT_FALSE(jit->full()) << v.name;
    }
    EXPECT_TRUE(x.differences().empty()) << v.name << joined(x.differences());
    EXPECT_EQ(x.jit->core.m_state.gpr[3], 1500u) << v.name;
    EXPECT_GE(resets, 2) << v.name;
    const Block* last_block = x.jit->core.cached_block(code_base + 12 * 1500, 0);
    ASSERT_NE(last_block, nullptr) << v.name;
    EXPECT_NE(last_block->native, nullptr) << v.name << ": compiled after the flush";
  }
}

TEST(PpcJitBackend, AStoreIntoALinkedSuccessorUnlinksIt) {
  // A stores over B's first instruction while A is linked to B: B is
  // invalidated and unlinked during the store, A leaves after it, and the
  // next lookup decodes B's new code.
  for (const Variant& v : jit_variants) {
    const SwitchScope scope(v);
    Executors x;
    const u32 b_pc = code_base + 0x100;
    x.both([&](FlatMachine& m) {
      m.bus.put(code_base, {addi(3, 3, 1), cmpwi(0, 3, 3), bc(12, 2, 8), b(0xF4),
                            stw(5, 0x100, 6), b(0xEC)});
      m.bus.put(b_pc, {addi(4, 4, 1), b(-0x104)});
      m.core.m_state.gpr[5] = addi(4, 4, 100);
      m.core.m_state.gpr[6] = code_base;
      m.core.m_state.pc = code_base;
    });
    for (int slice = 0; slice < 30; ++slice) {
      x.run(3);
      EXPECT_TRUE(x.differences().empty()) << v.name << " slice " << slice
                                           << joined(x.differences());
    }
    EXPECT_GT(x.jit->core.m_state.gpr[4], 100u) << v.name << ": the new code ran";
  }
}

}  // namespace
}  // namespace ppc_test

namespace ppc_test {
namespace {

TEST(PpcJitBackend, CodeFarFromTheProgramCallsThroughRegisters) {
  // Taking every placement near the program first leaves the code
  // generator's buffer out of rel32 reach of the helpers: its calls and
  // jumps to them go through a register, with the same results.
  std::vector<std::unique_ptr<cpu::jit::CodeBuffer>> taken;
  auto near = [](const cpu::jit::CodeBuffer& b) {
    const u64 at = reinterpret_cast<u64>(b.exec_base());
    const u64 anchor = cpu::jit::CodeBuffer::anchor_address();
    const u64 d = at > anchor ? at - anchor : anchor - at;
    return d < (u64(1) << 31) - b.size();
  };
  for (int i = 0; i < 16; ++i) {
    auto b = std::make_unique<cpu::jit::CodeBuffer>();
    ASSERT_TRUE(b->reserve());
    const bool was_near = near(*b);
    taken.push_back(std::move(b));
    if (!was_near) break;
  }
  Executors x;
  JitX64* jit = jit_of(x.jit->core);
  if (near(jit->code())) GTEST_SKIP() << "skipped: no placement out of reach was given";
  x.both([](FlatMachine& m) {
    m.bus.device_read = [](const BusAccess& a) { return a.address; };
    m.bus.put(code_base, {lwz(5, 0xF000, 0), stw(5, 0xF004, 0), mfmsr(6), addi(3, 3, 1),
                          bl(8), b(-20), blr()});
    m.core.m_state.pc = code_base;
    m.core.m_state.msr = 0;
  });
  for (int slice = 0; slice < 10; ++slice) {
    x.run(7);
    EXPECT_TRUE(x.differences().empty()) << joined(x.differences());
  }
  EXPECT_GT(x.jit->core.m_state.gpr[3], 5u);
}

}  // namespace
}  // namespace ppc_test
