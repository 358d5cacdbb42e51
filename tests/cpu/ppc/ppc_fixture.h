#pragma once
// A PowerPC core on the flat-memory board, with helpers to place code,
// build IR blocks by hand and read registers as bit patterns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cpu/ppc/core.h"
#include "tests/tools/ppc_asm/ppc_asm.h"
#include "tests/tools/ppc_run/flat_bus.h"

namespace ppc_test {

using namespace vrn;
using namespace vrn::cpu::ppc;
namespace pa = vrn::tools::ppc_asm;
using vrn::tools::ppc::BusAccess;
using vrn::tools::ppc::FlatBus;
using vrn::tools::ppc::FlatMachine;

inline constexpr u32 code_base = 0x1000;

// Whether the core's blocks run as compiled code, as they do by default,
// or on the interpreter alone (no code generator installed).
#ifdef PPC_TEST_INTERPRETER
inline constexpr bool jit_executor = false;
#else
inline constexpr bool jit_executor = true;
#endif

// The JIT off and no code generator at all: every block interpreted.
inline void interpreter_only(Core& core) {
  core.set_jit_enabled(false);
  core.set_code_generator(nullptr);
}

inline u64 bits(double v) { return std::bit_cast<u64>(v); }
inline double from_bits(u64 v) { return std::bit_cast<double>(v); }

struct Ppc {
  std::unique_ptr<FlatMachine> m;
  FlatBus& bus;
  Core& core;
  CoreState& s;

  explicit Ppc(const CoreConfig& config = {})
      : m(std::make_unique<FlatMachine>(config)), bus(m->bus), core(m->core), s(m->core.m_state) {
    if (!jit_executor) interpreter_only(core);
  }

  // Code at `address`, run from there with MSR IP clear (vectors in RAM)
  // unless told otherwise.
  void program(const std::vector<u32>& words, u32 address = code_base, u32 msr = 0) {
    bus.put(address, words);
    core.invalidate_range(address, u32(4 * words.size()));
    s.pc = address;
    s.msr = msr;
  }
  i64 run(i64 cycles) { return core.run(cycles); }
  u32 cr() const {
    u32 v = 0;
    for (u32 k = 0; k < 8; ++k) v = v << 4 | s.cr[k];
    return v;
  }
};

// A block built by hand: one list of operations per guest instruction, a
// block_end after the last one unless it branches.
inline Block make_block(const std::vector<std::vector<IrInst>>& instructions, u32 pc = code_base,
                        u32 context = 0) {
  Block b;
  b.pc = pc;
  b.context = context;
  b.count = u32(instructions.size());
  for (u32 k = 0; k < b.count; ++k) {
    b.first_op.push_back(u16(b.ir.size()));
    for (const IrInst& op : instructions[k]) {
      b.ir.push_back(op);
      b.inst_of_op.push_back(u16(k));
    }
    b.words.push_back(0);
  }
  const IrOp last = b.ir.empty() ? IrOp::block_end : b.ir.back().op;
  if (last != IrOp::branch && last != IrOp::branch_cond && last != IrOp::branch_cond_reg) {
    b.ir.push_back({IrOp::block_end, 0, 0, 0, pc + 4 * b.count});
    b.inst_of_op.push_back(u16(b.count - 1));
  }
  b.first_op.push_back(u16(b.ir.size()));
  return b;
}

inline IrInst op(IrOp o, u32 a = 0, u32 b = 0, u32 c = 0, u32 imm = 0) {
  return {o, u8(a), u8(b), u8(c), imm};
}

// Runs one hand-built block on the interpreter as the run loop would.
inline u32 interpret(Ppc& p, Block& block, u32 allowance = 1000) {
  p.s.block_start_cycle = 0;
  p.s.block_pc = block.pc;
  return p.core.interpret(block, allowance);
}

}  // namespace ppc_test
