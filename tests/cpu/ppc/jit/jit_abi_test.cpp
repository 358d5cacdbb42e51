// Compiled code and the host's calling convention: a native call leaves the
// caller's callee-saved registers and MXCSR as they were, whatever the
// guest rounding mode, and every helper it calls sees an aligned stack and
// the host's own rounding mode, as helpers called by the interpreter do.
#include <xmmintrin.h>

#include "cpu/jit/code_buffer.h"
#include "cpu/jit/x64_emitter.h"
#include "tests/cpu/ppc/jit/jit_fixture.h"

namespace ppc_test {
namespace {

using namespace pa;
namespace x64 = vrn::cpu::jit::x64;

constexpr u64 patterns[6] = {0x1111111111111111, 0x2222222222222222, 0x3333333333333333,
                             0x4444444444444444, 0x5555555555555555, 0x6666666666666666};

// call_checked(state, entry, out): loads patterns into rbx, rbp and
// r12-r15, calls the entry with the state, and stores what those
// registers and rax hold afterwards into out[0..6].
using Checked = void (*)(CoreState*, NativeEntry, u64*);

struct Trampoline {
  cpu::jit::CodeBuffer buffer;
  Checked fn = nullptr;

  Trampoline() {
    if (!buffer.reserve()) return;
    const cpu::jit::WritableScope writable(buffer);
    x64::Emitter e(buffer.write_base(), u64(buffer.exec_base()), buffer.size());
    const x64::Reg saved[6] = {x64::rbx, x64::rbp, x64::r12, x64::r13, x64::r14, x64::r15};
    for (x64::Reg r : saved) e.push(r);
    e.alu(x64::Alu::sub, x64::rsp, 8);
    e.mov(x64::mem(x64::rsp), x64::rdx);
    for (u32 i = 0; i < 6; ++i) e.mov_imm64(saved[i], patterns[i]);
    e.call(x64::rsi);
    e.mov(x64::rdx, x64::mem(x64::rsp));
    for (u32 i = 0; i < 6; ++i) e.mov(x64::mem(x64::rdx, i32(8 * i)), saved[i]);
    e.mov(x64::mem(x64::rdx, 48), x64::rax);
    e.alu(x64::Alu::add, x64::rsp, 8);
    for (u32 i = 6; i-- > 0;) e.pop(saved[i]);
    e.ret();
    if (!e.good()) return;
    fn = reinterpret_cast<Checked>(buffer.commit(e.size()));
  }
};

TEST(PpcJitAbi, CalleeSavedRegistersAndMxcsrSurviveANativeCall) {
  Trampoline t;
  ASSERT_NE(t.fn, nullptr);
  for (u32 rn = 0; rn < 4; ++rn) {
    Ppc p;
    // A block with every kind of call: a device read, a fused multiply-add
    // through the helper (a NaN operand), the core's handler and a store
    // to the device.
    p.program({lwz(5, 0xF000, 0), lfd(1, 0, 7), fmadd(2, 1, 1, 4), fadd(3, 1, 4), mfmsr(6),
               stw(5, 0xF004, 0), b(-24)});
    p.s.gpr[7] = 0x8000;
    p.bus.put(0x8000, {0x3FF00000, 0x00000001});  // 1 + 2^-52
    p.s.fpr[4] = from_bits(0x7FF4000000000000);
    p.bus.device_read = [](const BusAccess&) { return 0x12345678u; };
    p.s.fpscr = rn;
    Block* block = p.core.find_block(code_base, rn);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->native, nullptr);
    p.s.block_start_cycle = p.core.cycles();
    p.s.block_pc = block->pc;
    p.s.native_budget = 100;
    const u32 mxcsr = _mm_getcsr();
    u64 out[7] = {};
    t.fn(&p.s, block->native, out);
    // The control bits (masks, rounding, flush-to-zero); the six exception
    // flags are sticky status any arithmetic may set.
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mxcsr & ~0x3Fu) << "RN " << rn;
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(out[i], patterns[i]) << "RN " << rn << " register " << i;
    EXPECT_EQ(out[6], 7u) << "the block's cycles";
    EXPECT_EQ(p.s.gpr[5], 0x12345678u);
    EXPECT_EQ(bits(p.s.fpr[2]), 0x7FFC000000000000u) << "the NaN operand, quieted";
    EXPECT_EQ(p.s.pc, code_base);
  }
}

TEST(PpcJitAbi, HelpersSeeAnAlignedStackAndTheHostRoundingMode) {
  struct Seen {
    u64 stack;
    u32 rounding;
    bool operator==(const Seen&) const = default;
  };
  for (u32 rn = 0; rn < 4; ++rn) {
    std::vector<Seen> seen[2];
    for (int jit = 0; jit < 2; ++jit) {
      Ppc p;
      if (!jit) interpreter_only(p.core);
      // A slow-path load and store, lmw through the helper, lwarx through
      // the core's handler, all from the device page.
      p.program({lwz(5, 0xF000, 0), lmw(28, 0xF010, 0), x_form(31, 6, 0, 8, 20),
                 stw(5, 0xF004, 0), stmw(29, 0xF020, 0), b(-20)});
      p.s.gpr[8] = 0xFFFFF040;
      p.s.fpscr = rn;
      std::vector<Seen>& list = seen[jit];
      auto record = [&list](const BusAccess&) {
        u64 sp;
        asm volatile("mov %%rsp, %0" : "=r"(sp));
        list.push_back({sp % 16, _mm_getcsr() & 0x6000});
      };
      p.bus.device_read = [record](const BusAccess& a) {
        record(a);
        return 0u;
      };
      p.bus.device_hook = [record](const BusAccess& a) {
        if (a.write) record(a);
      };
      EXPECT_EQ(p.run(12), 12);
    }
    ASSERT_EQ(seen[1].size(), seen[0].size()) << "RN " << rn;
    EXPECT_EQ(seen[1].size(), 2 * (1 + 4 + 1 + 1 + 3)) << "RN " << rn;
    for (size_t i = 0; i < seen[0].size(); ++i) {
      EXPECT_EQ(seen[1][i].stack, seen[0][i].stack) << "RN " << rn << " access " << i;
      EXPECT_EQ(seen[1][i].rounding, 0u) << "RN " << rn << " access " << i;
    }
  }
}

}  // namespace
}  // namespace ppc_test
