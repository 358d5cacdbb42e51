// The frame of a compiled block: its native and link entries, the body,
// cycle accounting and the budget check, the three kinds of exit, linking
// sites, stop checks with their break stubs, and the fallback to the
// core's handler of rare instructions.
//
// Cycles: r15 holds the cycle count at the start of the running block;
// every way out adds the instructions the block completed. A stop request
// (set by a helper that reached a device, or by an invalidation) is seen
// after the helper returns, and the interrupted guest instruction is
// completed in a break stub before the block is left, as the interpreter
// does.
#include "cpu/ppc/jit_compiler.h"

namespace vrn::cpu::ppc {

using namespace jit::x64;

namespace {

constexpr u32 off_pc = offsetof(CoreState, pc);
constexpr u32 off_stop = offsetof(CoreState, stop_flags);
constexpr u32 off_block_cycles = offsetof(CoreState, block_cycles);
constexpr u32 off_block_pc = offsetof(CoreState, block_pc);
constexpr u32 off_block_start = offsetof(CoreState, block_start_cycle);

bool is_exit_op(IrOp op) {
  return op == IrOp::branch || op == IrOp::branch_cond || op == IrOp::branch_cond_reg ||
         op == IrOp::block_end;
}

}  // namespace

Compiler::Compiler(const JitX64& jit, const Block& block, Emitter& emitter, bool linking)
    : m_jit(jit), m_block(block), m_e(emitter), m_linking(linking), m_context(block.context) {}

Mem Compiler::frame(i32 offset, const Saved* saved, u8 size) const {
  return mem(rsp, offset + i32(saved ? saved->depth : 0), size);
}

bool Compiler::compile_block() {
  Emitter& e = m_e;
  const Block& blk = m_block;
  // Native entry: the run loop's call goes through the entry stub, which
  // sets up the frame and jumps to the body.
  const Label body = e.new_label();
  e.lea(rax, rip_label(body));
  e.jmp_abs(m_jit.entry_stub(), r11);
  // Link entry: linked jumps and table hits from other blocks come here.
  m_link_entry = e.new_label();
  e.bind(m_link_entry);
  const Label budget_exit = e.new_label();
  e.alu(Alu::cmp, r14d, i32(blk.count));
  e.jcc(Cc::b, budget_exit);
  e.mov(state(off_block_start), r15);
  e.bind(body);

  for (unsigned i = 0; i < blk.ir.size(); ++i) {
    begin_op();
    emit_op(i, false);
    end_op();
    if (m_break_label >= 0) queue_break_stub(i, Label(m_break_label));
    if (e.overflow()) break;
  }

  // The block did not run: the run loop goes on from its start with a
  // fresh allowance.
  e.bind(budget_exit);
  e.mov(state(off_pc, 4), i32(blk.pc));
  e.jmp_abs(m_jit.exit_stub(), r11);

  for (size_t i = 0; i < m_stubs.size() && !e.overflow(); ++i) {
    auto stub = std::move(m_stubs[i]);
    stub();
  }
  return e.good();
}

void Compiler::emit_op(unsigned index, bool in_stub) {
  const IrInst& op = m_block.ir[index];
  const u8 n = u8(op.op);
  if (n <= u8(IrOp::mftb) || op.op == IrOp::set_cr1) {
    emit_integer(op, index);
    return;
  }
  switch (op.op) {
    case IrOp::lbz: emit_load(index, op, MemKind::byte, in_stub); return;
    case IrOp::lhz: emit_load(index, op, MemKind::halfword, in_stub); return;
    case IrOp::lha: emit_load(index, op, MemKind::halfword_signed, in_stub); return;
    case IrOp::lwz: emit_load(index, op, MemKind::word, in_stub); return;
    case IrOp::lhbrx: emit_load(index, op, MemKind::halfword_reversed, in_stub); return;
    case IrOp::lwbrx: emit_load(index, op, MemKind::word_reversed, in_stub); return;
    case IrOp::stb: emit_store(index, op, MemKind::byte, in_stub); return;
    case IrOp::sth: emit_store(index, op, MemKind::halfword, in_stub); return;
    case IrOp::stw: emit_store(index, op, MemKind::word, in_stub); return;
    case IrOp::sthbrx: emit_store(index, op, MemKind::halfword_reversed, in_stub); return;
    case IrOp::stwbrx: emit_store(index, op, MemKind::word_reversed, in_stub); return;
    case IrOp::lfs: emit_load(index, op, MemKind::single, in_stub); return;
    case IrOp::lfd: emit_load(index, op, MemKind::double_, in_stub); return;
    case IrOp::stfs: emit_store(index, op, MemKind::double_to_single, in_stub); return;
    case IrOp::stfd: emit_store(index, op, MemKind::double_, in_stub); return;
    case IrOp::stfiwx: emit_store(index, op, MemKind::fpr_low_word, in_stub); return;
    case IrOp::lmw: emit_multiple(index, op, true, in_stub); return;
    case IrOp::stmw: emit_multiple(index, op, false, in_stub); return;
    case IrOp::fallback: emit_fallback(op, in_stub); return;
    case IrOp::branch:
    case IrOp::block_end: emit_exit_ops(op); return;
    case IrOp::branch_cond:
    case IrOp::branch_cond_reg: emit_branch_cond(op); return;
    default: break;
  }
  if (n >= u8(IrOp::fmr) && n <= u8(IrOp::set_fprf)) {
    emit_fp(op);
    return;
  }
  m_e.set_error();
}

// After the operation, a stop request leaves the block once the rest of
// its guest instruction has run, with exact PC and cycles.
void Compiler::queue_break_stub(unsigned index, Label label) {
  const RegCache snapshot = m_cache;
  defer([this, index, label, snapshot] {
    m_cache = snapshot;
    m_e.bind(label);
    const u32 k = m_block.inst_of_op[index];
    const u32 end = m_block.first_op[k + 1];
    for (unsigned j = index + 1; j < end; ++j) {
      if (is_exit_op(m_block.ir[j].op)) continue;
      begin_op();
      emit_op(j, true);
      end_op();
    }
    finish_fprf();
    write_back(m_cache);
    emit_stub_exit(k, true);
  });
}

void Compiler::emit_cycles(u32 n) {
  m_e.alu(Alu::add, r15, i32(n));
  m_e.alu(Alu::sub, r14d, i32(n));
}

void Compiler::emit_static_exit(u32 target) {
  if (m_linking) {
    const Label jump = m_e.new_label(), behind = m_e.new_label();
    m_e.bind(jump);
    m_e.jmp(behind);  // unbound: the 5-byte form, which linking rewrites
    m_e.bind(behind);
    m_links.push_back({jump, behind, target});
  }
  m_e.mov(state(off_pc, 4), i32(target));
  m_e.jmp_abs(m_jit.exit_stub(), r11);
}

void Compiler::emit_indirect_exit() {
  m_e.mov(state(off_pc), eax);
  if (!m_linking) {
    m_e.jmp_abs(m_jit.exit_stub(), r11);
    return;
  }
  // The direct entry table: 16-byte entries by (pc >> 2) & 0xFFFF; a hit
  // enters the target's link entry, whose budget check decides.
  m_e.mov(r11, frame(JitX64::frame_direct_table));
  m_e.mov(r10d, eax);
  m_e.shift(Shift::shr, r10d, 2);
  m_e.alu(Alu::and_, r10d, 0xFFFF);
  m_e.shift(Shift::shl, r10, 4);
  m_e.alu(Alu::add, r11, r10);
  if (m_context) {
    m_e.mov_imm64(r10, u64(m_context) << 32);
    m_e.alu(Alu::or_, r10, rax);
  } else {
    m_e.mov(r10, rax);
  }
  const Label miss = m_e.new_label();
  m_e.alu(Alu::cmp, r10, mem(r11));
  m_e.jcc_short(Cc::ne, miss);
  m_e.jmp(mem(r11, 8));
  m_e.bind(miss);
  m_e.jmp_abs(m_jit.exit_stub(), r11);
}

void Compiler::emit_stub_exit(u32 instruction, bool store_pc) {
  if (store_pc) m_e.mov(state(off_pc, 4), i32(m_block.pc + 4 * (instruction + 1)));
  m_e.alu(Alu::add, r15, i32(instruction + 1));
  m_e.jmp_abs(m_jit.exit_stub(), r11);
}

void Compiler::emit_stop_check(Label label) {
  m_e.alu(Alu::cmp, state(off_stop, 4), 0);
  m_e.jcc(Cc::ne, label);
}

// Outside break stubs, a stop check whose break stub the body loop queues.
void Compiler::request_break(bool in_stub) {
  if (in_stub) return;
  const Label label = m_e.new_label();
  m_break_label = label;
  emit_stop_check(label);
}

void Compiler::set_block_cycles(u32 instruction) {
  m_e.mov(state(off_block_cycles, 4), i32(instruction));
}

void Compiler::call_helper(const void* function) {
  m_e.call_abs(reinterpret_cast<u64>(function), r11);
}

void Compiler::call_device_helper(const void* function, const Saved& saved) {
  if (m_context) m_e.ldmxcsr(frame(JitX64::frame_host_mxcsr, &saved));
  call_helper(function);
  if (m_context) m_e.ldmxcsr(frame(JitX64::frame_guest_mxcsr, &saved));
}

void Compiler::emit_exit_ops(const IrInst& op) {
  finish_fprf();
  end_op();
  write_back(m_cache);
  emit_cycles(m_block.count);
  emit_static_exit(op.imm);
}

void Compiler::emit_branch_cond(const IrInst& op) {
  const u32 bo = op.a, bi = op.b;
  const bool indirect = op.op == IrOp::branch_cond_reg;
  Reg target = 0, ctr = 0, field = 0;
  if (indirect) target = alloc_gpr(op.c, true, false);
  const bool uses_ctr = !(bo & 4), uses_cr = !(bo & 16);
  if (uses_ctr) ctr = alloc_gpr(reg_ctr, true, true);
  if (uses_cr) field = alloc_gpr(slot_cr + bi / 4, true, false);
  finish_fprf();
  if (indirect) {
    m_e.mov(eax, target);
    m_e.alu(Alu::and_, eax, -4);
  }
  if (uses_ctr) m_e.alu(Alu::sub, ctr, 1);
  end_op();
  write_back(m_cache);
  emit_cycles(m_block.count);
  const Label not_taken = m_e.new_label();
  if (uses_ctr) {
    m_e.test(ctr, ctr);
    m_e.jcc(bo & 2 ? Cc::ne : Cc::e, not_taken);
  }
  if (uses_cr) {
    m_e.test(as8(field), 1u << (3 - (bi & 3)));
    m_e.jcc(bo & 8 ? Cc::e : Cc::ne, not_taken);
  }
  if (indirect) emit_indirect_exit();
  else emit_static_exit(op.imm);
  m_e.bind(not_taken);
  emit_static_exit(m_block.pc + 4 * m_block.count);
}

void Compiler::emit_fallback(const IrInst& op, bool in_stub) {
  const u32 k = u32(op.b) | u32(op.c) << 8;
  // The cache is emptied after the call: scratch words too must be in the
  // state record.
  write_back(m_cache, true);
  finish_fprf();
  set_block_cycles(k);
  // After linked jumps the run loop's value belongs to an earlier block.
  m_e.mov(state(off_block_pc, 4), i32(m_block.pc));
  m_e.mov(arg64(0), rbx);
  m_e.mov(arg32(1), u64(op.imm));
  m_e.mov(arg32(2), u64(k));
  call_device_helper(reinterpret_cast<const void*>(&ppc_execute_fallback), Saved{0, 0, 0, 0});
  // The handler may have changed any guest register.
  m_cache.clear();
  const Label ended = m_e.new_label();
  m_e.test(eax, eax);
  m_e.jcc(Cc::ne, ended);
  defer([this, ended, k] {
    m_e.bind(ended);
    emit_stub_exit(k, false);
  });
  request_break(in_stub);
}

}  // namespace vrn::cpu::ppc
