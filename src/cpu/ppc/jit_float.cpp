// Floating point on SSE2 scalar doubles. The guest rounding mode is the
// host's MXCSR rounding mode for the whole run of compiled code (set by the
// entry stub from FPSCR RN; blocks are keyed by it), so every arithmetic
// step rounds as the interpreter's does. FPRF classification is deferred:
// the value waits in xmm13 and a shared stub classifies the last one at
// the next exit, call or compare.
#include "cpu/ppc/fpu.h"
#include "cpu/ppc/jit_compiler.h"

namespace vrn::cpu::ppc {

using namespace jit::x64;

namespace {

constexpr u32 off_fpscr = offsetof(CoreState, fpscr);
constexpr Xmm xmm13 = 13, xmm14 = 14, xmm15 = 15;

// SSE opcodes (after 0F).
constexpr u8 op_movsd = 0x10, op_movapd = 0x28, op_ucomisd = 0x2E, op_sqrt = 0x51,
             op_and = 0x54, op_or = 0x56, op_xor = 0x57, op_add = 0x58, op_mul = 0x59,
             op_cvt = 0x5A, op_sub = 0x5C, op_div = 0x5E, op_movd_to = 0x6E,
             op_movd_from = 0x7E, op_cvtt = 0x2C;

u8 arith_opcode(IrOp op) {
  switch (op) {
    case IrOp::fadd:
    case IrOp::fadds: return op_add;
    case IrOp::fsub:
    case IrOp::fsubs: return op_sub;
    case IrOp::fmul:
    case IrOp::fmuls: return op_mul;
    default: return op_div;
  }
}

}  // namespace

double ppc_fma(double x, double y, double z) noexcept { return fused_multiply_add(x, y, z); }

u32 fcmp_unordered_fpscr(u32 fpscr, u64 b, u64 c) noexcept {
  if (is_signalling_nan_bits(b) || is_signalling_nan_bits(c))
    return update_fpscr_summary(fpscr | 0x81000000);
  return fpscr;
}

void Compiler::round_to_single(Xmm dst, Xmm src) {
  m_e.sse(Sse::pf2, op_cvt, xmm15, src);  // cvtsd2ss
  m_e.sse(Sse::pf3, op_cvt, dst, xmm15);  // cvtss2sd
}

// The single in r10d, widened: infinities and NaNs bit by bit (out of
// line), so that a signalling NaN stays signalling.
void Compiler::lfs_convert(Xmm dst) {
  Emitter& e = m_e;
  const Label special = e.new_label(), back = e.new_label();
  e.mov(r11d, r10d);
  e.alu(Alu::and_, r11d, 0x7F800000);
  e.alu(Alu::cmp, r11d, 0x7F800000);
  e.jcc(Cc::e, special);
  e.sse_gpr(Sse::p66, op_movd_to, dst, r10d, true);
  e.sse(Sse::pf3, op_cvt, dst, dst);
  e.bind(back);
  defer([this, special, back, dst] {
    Emitter& e = m_e;
    e.bind(special);
    e.mov(r11d, r10d);
    e.alu(Alu::and_, r11d, 0x7FFFFF);
    e.shift(Shift::shl, r11, 29);
    e.alu(Alu::and_, r10d, i32(0x80000000));
    e.shift(Shift::shl, r10, 32);
    e.alu(Alu::or_, r11, r10);
    e.mov(rax, u64(0x7FF0000000000000));
    e.alu(Alu::or_, r11, rax);
    e.sse_gpr(Sse::p66, op_movd_to, dst, r11, true);
    e.jmp(back);
  });
}

// The stfs store conversion into eax: no rounding; the top bits above the
// single denormal range, a shifted fraction inside it (out of line).
void Compiler::stfs_convert(Xmm src) {
  Emitter& e = m_e;
  const Label denormal = e.new_label(), back = e.new_label();
  e.sse_gpr(Sse::p66, op_movd_from, src, r10, true);
  e.mov(rax, r10);
  e.shift(Shift::shr, rax, 52);
  e.alu(Alu::and_, eax, 2047);
  e.alu(Alu::cmp, eax, 896);
  e.jcc(Cc::be, denormal);
  e.mov(rax, r10);
  e.shift(Shift::shr, rax, 29);
  e.alu(Alu::and_, eax, 0x3FFFFFFF);
  e.shift(Shift::shr, r10, 32);
  e.alu(Alu::and_, r10d, i32(0xC0000000));
  e.alu(Alu::or_, eax, r10d);
  e.bind(back);
  defer([this, denormal, back] {
    Emitter& e = m_e;
    const Label done = e.new_label();
    e.bind(denormal);
    e.push(rcx);
    e.mov(ecx, u64(926));
    e.alu(Alu::sub, ecx, eax);
    e.mov(rax, r10);
    e.shift(Shift::shr, rax, 32);
    e.alu(Alu::and_, eax, i32(0x80000000));
    e.alu(Alu::cmp, ecx, 52);
    e.jcc_short(Cc::a, done);  // below the denormal range: a signed zero
    e.shift(Shift::shl, r10, 12);
    e.shift(Shift::shr, r10, 12);
    e.bit_test(Bit::bts, r10, 52);
    e.shift_cl(Shift::shr, r10);
    e.alu(Alu::or_, eax, r10d);
    e.bind(done);
    e.pop(rcx);
    e.jmp(back);
  });
}

void Compiler::emit_fp(const IrInst& op) {
  Emitter& e = m_e;
  auto src = [&](u32 f) { return alloc_fpr(f, true, false); };
  auto dst = [&](u32 f) { return alloc_fpr(f, false, true); };
  auto movapd = [&](Xmm to, Xmm from) {
    if (to != from) e.sse(Sse::p66, op_movapd, to, from);
  };
  switch (op.op) {
    case IrOp::fmr: {
      const Xmm b = src(op.b);
      movapd(dst(op.a), b);
      return;
    }
    case IrOp::fneg:
    case IrOp::fabs:
    case IrOp::fnabs: {
      const Xmm b = src(op.b);
      const Xmm a = dst(op.a);
      movapd(a, b);
      if (op.op == IrOp::fneg) e.sse(Sse::p66, op_xor, a, constant(JitX64::pool_sign));
      else if (op.op == IrOp::fabs) e.sse(Sse::p66, op_and, a, constant(JitX64::pool_abs));
      else e.sse(Sse::p66, op_or, a, constant(JitX64::pool_sign));
      return;
    }
    case IrOp::fadd:
    case IrOp::fsub:
    case IrOp::fmul:
    case IrOp::fdiv: {
      const Xmm b = src(op.b), c = src(op.c);
      const Xmm a = dst(op.a);
      const u8 code = arith_opcode(op.op);
      if (a != c) {
        movapd(a, b);
        e.sse(Sse::pf2, code, a, c);
      } else {
        e.sse(Sse::p66, op_movapd, xmm15, b);
        e.sse(Sse::pf2, code, xmm15, c);
        e.sse(Sse::p66, op_movapd, a, xmm15);
      }
      return;
    }
    case IrOp::fadds:
    case IrOp::fsubs:
    case IrOp::fmuls:
    case IrOp::fdivs: {
      // In double, then rounded to single, as the interpreter does.
      const Xmm b = src(op.b), c = src(op.c);
      const Xmm a = dst(op.a);
      e.sse(Sse::p66, op_movapd, xmm15, b);
      e.sse(Sse::pf2, arith_opcode(op.op), xmm15, c);
      round_to_single(a, xmm15);
      return;
    }
    case IrOp::fmadd:
    case IrOp::fmsub:
    case IrOp::fnmadd:
    case IrOp::fnmsub:
    case IrOp::fmadds:
    case IrOp::fmsubs:
    case IrOp::fnmadds:
    case IrOp::fnmsubs:
      emit_fused(op);
      return;
    case IrOp::frsp: {
      const Xmm b = src(op.b);
      round_to_single(dst(op.a), b);
      return;
    }
    case IrOp::fres: {
      const Xmm b = src(op.b);
      const Xmm a = dst(op.a);
      e.sse(Sse::pf2, op_movsd, xmm15, constant(JitX64::pool_one));
      e.sse(Sse::pf2, op_div, xmm15, b);
      round_to_single(a, xmm15);
      return;
    }
    case IrOp::frsqrte: {
      const Xmm b = src(op.b);
      const Xmm a = dst(op.a);
      e.sse(Sse::pf2, op_sqrt, xmm15, b);
      e.sse(Sse::pf2, op_movsd, xmm14, constant(JitX64::pool_one));
      e.sse(Sse::pf2, op_div, xmm14, xmm15);
      movapd(a, xmm14);
      return;
    }
    case IrOp::fsqrt: {
      const Xmm b = src(op.b);
      e.sse(Sse::pf2, op_sqrt, dst(op.a), b);
      return;
    }
    case IrOp::fsqrts: {
      const Xmm b = src(op.b);
      const Xmm a = dst(op.a);
      e.sse(Sse::pf2, op_sqrt, xmm15, b);
      round_to_single(a, xmm15);
      return;
    }
    case IrOp::fsel: {
      // F[b] >= 0 selects F[imm]: -0.0 does, a NaN does not.
      const Xmm b = src(op.b), c = src(op.c), m = src(op.imm);
      const Xmm a = dst(op.a);
      e.sse(Sse::p66, op_xor, xmm15, xmm15);
      e.sse(Sse::p66, op_ucomisd, b, xmm15);
      e.sse_gpr(Sse::p66, op_movd_from, m, rax, true);
      e.sse_gpr(Sse::p66, op_movd_from, c, r10, true);
      e.cmov(Cc::b, rax, r10);
      e.sse_gpr(Sse::p66, op_movd_to, a, rax, true);
      return;
    }
    case IrOp::fctiw:
    case IrOp::fctiwz:
      emit_convert(op);
      return;
    case IrOp::fcmp:
      emit_fcmp(op);
      return;
    case IrOp::set_fprf: {
      const Xmm a = src(op.a);
      e.sse(Sse::p66, op_movapd, xmm13, a);
      m_cache.fprf_pending = 1;
      return;
    }
    default:
      e.set_error();
      return;
  }
}

// F[a] = F[b] * F[imm] +- F[c] rounded once under the guest rounding mode.
// With the host's FMA instruction inline: IEEE fused multiply-add has one
// correctly rounded result, which the library's fma gives too, so only a
// NaN result, where the PowerPC's choice of operand matters, goes to the
// helper. Without it, every one is a call of the helper.
void Compiler::emit_fused(const IrInst& op) {
  Emitter& e = m_e;
  const bool negate_addend = op.op == IrOp::fmsub || op.op == IrOp::fnmsub ||
                             op.op == IrOp::fmsubs || op.op == IrOp::fnmsubs;
  const bool negate_result = op.op == IrOp::fnmadd || op.op == IrOp::fnmsub ||
                             op.op == IrOp::fnmadds || op.op == IrOp::fnmsubs;
  const bool single = u8(op.op) >= u8(IrOp::fmadds);
  const Xmm b = alloc_fpr(op.b, true, false), c = alloc_fpr(op.c, true, false),
            m = alloc_fpr(op.imm, true, false);
  const Xmm a = alloc_fpr(op.a, false, true);
  e.sse(Sse::p66, op_movapd, xmm14, c);
  if (negate_addend) e.sse(Sse::p66, op_xor, xmm14, constant(JitX64::pool_sign));
  // The call: xmm13 serves as a scratch register inside the saved region,
  // since a value whose FPRF is pending is saved and restored with the
  // others.
  auto call = [this, a, b, m] {
    Emitter& e = m_e;
    const Saved saved = save_volatile(0, 1u << a);
    e.sse(Sse::p66, op_movapd, xmm15, b);
    e.sse(Sse::p66, op_movapd, xmm13, m);
    e.sse(Sse::p66, op_movapd, 0, xmm15);
    e.sse(Sse::p66, op_movapd, 1, xmm13);
    e.sse(Sse::p66, op_movapd, 2, xmm14);
    call_helper(reinterpret_cast<const void*>(&ppc_fma));
    e.sse(Sse::p66, op_movapd, xmm15, 0);
    restore_volatile(saved);
  };
  if (m_jit.features().fma) {
    const Label nan = e.new_label(), back = e.new_label();
    e.sse(Sse::p66, op_movapd, xmm15, xmm14);
    e.vfmadd231sd(xmm15, b, m);
    e.sse(Sse::p66, op_ucomisd, xmm15, xmm15);
    e.jcc(Cc::p, nan);
    e.bind(back);
    const RegCache snapshot = m_cache;
    defer([this, snapshot, nan, back, call] {
      m_cache = snapshot;
      m_e.bind(nan);
      call();
      m_e.jmp(back);
    });
  } else {
    call();
  }
  if (negate_result) {
    // A NaN result keeps its sign.
    const Label skip = e.new_label();
    e.sse(Sse::p66, op_ucomisd, xmm15, xmm15);
    e.jcc_short(Cc::p, skip);
    e.sse(Sse::p66, op_xor, xmm15, constant(JitX64::pool_sign));
    e.bind(skip);
  }
  if (single) round_to_single(a, xmm15);
  else e.sse(Sse::p66, op_movapd, a, xmm15);
}

// fctiw and fctiwz: the 64-bit pattern of the interpreter's rule, the
// integer in the low word, saturated on the value rounded to an integer.
void Compiler::emit_convert(const IrInst& op) {
  Emitter& e = m_e;
  const Xmm b = alloc_fpr(op.b, true, false);
  const Xmm a = alloc_fpr(op.a, false, true);
  Xmm source = b;
  if (op.op == IrOp::fctiw) {
    source = xmm15;
    if (m_jit.features().sse41) {
      e.roundsd(xmm15, b, 12);  // MXCSR rounding, no precision exception
    } else {
      // Adding and subtracting 2^52 with the value's sign rounds it to an
      // integer under the current mode; from 2^52 on it is one already.
      const Label done = e.new_label();
      e.sse(Sse::p66, op_movapd, xmm15, b);
      e.sse(Sse::p66, op_movapd, xmm14, b);
      e.sse(Sse::p66, op_and, xmm14, constant(JitX64::pool_abs));
      e.sse(Sse::p66, op_ucomisd, xmm14, constant(JitX64::pool_two52));
      e.jcc_short(Cc::ae, done);
      e.sse(Sse::p66, op_movapd, xmm14, b);
      e.sse(Sse::p66, op_and, xmm14, constant(JitX64::pool_sign));
      e.sse(Sse::p66, op_or, xmm14, constant(JitX64::pool_two52));
      e.sse(Sse::pf2, op_add, xmm15, xmm14);
      e.sse(Sse::pf2, op_sub, xmm15, xmm14);
      e.bind(done);
    }
  }
  e.sse_gpr(Sse::pf2, op_cvtt, source, rax, false);  // cvttsd2si rax
  e.mov(r11d, eax);
  e.mov(r10, u64(0xFFFFFFFF80000000));
  e.alu(Alu::cmp, rax, r10);
  e.cmov(Cc::l, r11, r10);
  e.mov(r10d, u64(0x7FFFFFFF));
  e.sse(Sse::p66, op_ucomisd, source, constant(JitX64::pool_int_max));
  e.cmov(Cc::a, r11, r10);
  e.sse_gpr(Sse::p66, op_movd_to, a, r11, true);
}

void Compiler::emit_fcmp(const IrInst& op) {
  Emitter& e = m_e;
  const Xmm b = alloc_fpr(op.b, true, false), c = alloc_fpr(op.c, true, false);
  const Reg f = alloc_gpr(slot_cr + op.a, false, true);
  const RegCache snapshot = m_cache;
  const Label unordered = e.new_label(), done = e.new_label();
  e.sse(Sse::p66, op_ucomisd, b, c);
  e.mov(r10d, u64(1));
  e.mov(r11d, u64(2));
  e.cmov(Cc::e, r10d, r11d);
  e.mov(r11d, u64(4));
  e.cmov(Cc::a, r10d, r11d);
  e.mov(r11d, u64(8));
  e.cmov(Cc::b, r10d, r11d);
  e.jcc(Cc::p, unordered);
  // FPCC is the CR value; the class bit is cleared.
  e.mov(r11d, state(off_fpscr));
  e.alu(Alu::and_, r11d, i32(0xFFFE0FFF));
  e.mov(eax, r10d);
  e.shift(Shift::shl, eax, 12);
  e.alu(Alu::or_, r11d, eax);
  e.mov(state(off_fpscr), r11d);
  e.bind(done);
  e.mov(f, r10d);
  m_cache.fprf_pending = 0;  // the compare has written FPRF
  defer([this, snapshot, unordered, done, b, c, f] {
    Emitter& e = m_e;
    m_cache = snapshot;
    e.bind(unordered);
    const Saved saved = save_volatile(1u << number(f), 0);
    e.mov(arg32(0), state(off_fpscr));
    e.alu(Alu::and_, arg32(0), i32(0xFFFE0FFF));
    e.alu(Alu::or_, arg32(0), 0x1000);
    e.sse_gpr(Sse::p66, op_movd_from, b, arg64(1), true);
    e.sse_gpr(Sse::p66, op_movd_from, c, arg64(2), true);
    call_helper(reinterpret_cast<const void*>(&fcmp_unordered_fpscr));
    e.mov(state(off_fpscr), eax);
    restore_volatile(saved);
    e.mov(r10d, u64(1));
    e.jmp(done);
  });
}

}  // namespace vrn::cpu::ppc
