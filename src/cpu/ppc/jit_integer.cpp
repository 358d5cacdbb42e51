// Integer, condition-register, XER and time-base operations. CR fields and
// XER bits live as separate zero-extended bytes, so compares, carries and
// branches never pack or unpack the 32-bit registers; only mfcr, mtcrf,
// mfxer and mtxer do.
#include "cpu/ppc/jit_compiler.h"

namespace vrn::cpu::ppc {

using namespace jit::x64;

namespace {

constexpr u32 off_fpscr = offsetof(CoreState, fpscr);
constexpr u32 off_xer_count = offsetof(CoreState, xer_count);
constexpr u32 off_tb_div = offsetof(CoreState, tb_div);
constexpr u32 off_tb_offset = offsetof(CoreState, tb_offset);
constexpr u32 off_cr = offsetof(CoreState, cr);

// The register pool hands out both of these, but x86 fixes cl as the variable shift count and edx
// as half of a dividend. Code that needs one calls reserve_gpr before it allocates operands.
constexpr u8 host_rcx = 1;
constexpr u8 host_rdx = 2;

}  // namespace

// Emits host code for one IR operation. Operands get host registers through alloc_gpr, which locks
// them, so a later allocation in the same operation cannot evict an earlier one. rax, r10 and r11
// are outside the pool and serve as scratch. index is used only by mftb, to find the instruction's
// place in the block.
void Compiler::emit_integer(const IrInst& op, unsigned index) {
  Emitter& e = m_e;
  // Sources with load, then the flag slots, then the destination.
  auto src = [&](u32 slot) { return alloc_gpr(slot, true, false); };
  // On a miss nothing is loaded, so the register holds junk until the operation writes it. That is
  // why sources come first: with a == b, a destination allocated first would map the slot
  // unloaded, and the source lookup would then return the junk.
  auto dst = [&](u32 slot) { return alloc_gpr(slot, false, true); };
  switch (op.op) {
    case IrOp::mov: {
      const Reg b = src(op.b);
      emit_mov(dst(op.a), b);
      return;
    }
    case IrOp::li:
      e.mov(dst(op.a), u64(op.imm));
      return;
    case IrOp::add: {
      const Reg b = src(op.b), c = src(op.c);
      emit_alu3(Alu::add, dst(op.a), b, c, true);
      return;
    }
    case IrOp::addi: {
      // In the b position reg_zero stands for the constant 0, not a register, so the result is
      // just the immediate.
      if (op.b == reg_zero) {
        e.mov(dst(op.a), u64(op.imm));
        return;
      }
      const Reg b = src(op.b);
      const Reg a = dst(op.a);
      if (op.imm == 0) emit_mov(a, b);
      else e.lea(a, mem(as64(b), i32(op.imm)));
      return;
    }
    case IrOp::sub: {
      const Reg b = src(op.b), c = src(op.c);
      emit_alu3(Alu::sub, dst(op.a), b, c, false);
      return;
    }
    // The host carry after the 32-bit add is the guest's CA. The moves emit_alu3 may place after
    // the add leave the flags alone, so emit_setcc can still read it.
    case IrOp::addc: {
      const Reg b = src(op.b), c = src(op.c);
      const Reg ca = dst(slot_ca);
      emit_alu3(Alu::add, dst(op.a), b, c, true);
      emit_setcc(Cc::b, ca);
      return;
    }
    case IrOp::addic: {
      const Reg b = src(op.b);
      const Reg ca = dst(slot_ca);
      const Reg a = dst(op.a);
      emit_mov(a, b);
      e.alu(Alu::add, a, i32(op.imm));
      emit_setcc(Cc::b, ca);
      return;
    }
    case IrOp::adde:
    case IrOp::subfe: {
      const Reg b = src(op.b), c = src(op.c);
      const Reg ca = alloc_gpr(slot_ca, true, true);
      const Reg a = dst(op.a);
      // Copies bit 0 of the CA slot into the host carry. The destination is already allocated, and
      // the moves in emit_alu3 keep the carry intact until adc or sbb consumes it.
      e.bit_test(Bit::bt, ca, 0);
      if (op.op == IrOp::adde) {
        emit_alu3(Alu::adc, a, b, c, true);
        emit_setcc(Cc::b, ca);
      } else {
        // ~b + c + CA is c - b - borrow with borrow = !CA.
        e.cmc();
        emit_alu3(Alu::sbb, a, c, b, false);
        emit_setcc(Cc::ae, ca);
      }
      return;
    }
    // Computes c - b. CA is the inverse of the host borrow, hence ae: 5 - 5 borrows nothing and
    // sets CA to 1, while 3 - 5 borrows and sets it to 0.
    case IrOp::subfc: {
      const Reg b = src(op.b), c = src(op.c);
      const Reg ca = dst(slot_ca);
      emit_alu3(Alu::sub, dst(op.a), c, b, false);
      emit_setcc(Cc::ae, ca);
      return;
    }
    case IrOp::subfic: {
      const Reg b = src(op.b);
      const Reg ca = dst(slot_ca);
      const Reg a = dst(op.a);
      // The immediate is the minuend, so it is built in r10d: a may share b's register, and
      // loading it there would destroy b before the subtraction.
      e.mov(r10d, u64(op.imm));
      e.alu(Alu::sub, r10d, b);
      emit_setcc(Cc::ae, ca);
      e.mov(a, r10d);
      return;
    }
    case IrOp::neg: {
      const Reg b = src(op.b);
      const Reg a = dst(op.a);
      emit_mov(a, b);
      e.unary(Unary::neg, a);
      return;
    }
    case IrOp::mullw: {
      const Reg b = src(op.b), c = src(op.c);
      const Reg a = dst(op.a);
      // imul overwrites its first operand, so when a shares a register with one source, the other
      // source is multiplied into it. Copying b into a first would lose c if a were c.
      if (number(a) == number(b)) {
        e.imul(a, c);
      } else if (number(a) == number(c)) {
        e.imul(a, b);
      } else {
        e.mov(a, b);
        e.imul(a, c);
      }
      return;
    }
    case IrOp::mulli: {
      const Reg b = src(op.b);
      e.imul(dst(op.a), b, i32(op.imm));
      return;
    }
    case IrOp::mulhw:
    case IrOp::mulhwu: {
      const Reg b = src(op.b), c = src(op.c);
      const Reg a = dst(op.a);
      // Widening to 64 bits decides the signedness: movsx copies the sign, and a 32-bit mov clears
      // the upper half. The low 64 bits of the product are then exact either way, and the shift
      // leaves the high word: 0xFFFFFFFF squared is 0xFFFFFFFE00000001 unsigned, giving
      // 0xFFFFFFFE.
      if (op.op == IrOp::mulhw) {
        e.movsx(r10, b);
        e.movsx(r11, c);
      } else {
        e.mov(r10d, b);
        e.mov(r11d, c);
      }
      e.imul(r10, r11);
      e.shift(Shift::shr, r10, 32);
      e.mov(a, r10d);
      return;
    }
    case IrOp::divw:
    case IrOp::divwu:
      emit_divide(op, op.op == IrOp::divw);
      return;
    case IrOp::and_:
    case IrOp::or_:
    case IrOp::xor_:
    case IrOp::nand:
    case IrOp::nor:
    case IrOp::eqv: {
      const Reg b = src(op.b), c = src(op.c);
      const Reg a = dst(op.a);
      const u8 alu = op.op == IrOp::and_ || op.op == IrOp::nand ? Alu::and_
                     : op.op == IrOp::or_ || op.op == IrOp::nor ? Alu::or_
                                                                 : Alu::xor_;
      emit_alu3(alu, a, b, c, true);
      if (op.op == IrOp::nand || op.op == IrOp::nor || op.op == IrOp::eqv) e.unary(Unary::not_, a);
      return;
    }
    case IrOp::andi:
    case IrOp::ori:
    case IrOp::xori: {
      const Reg b = src(op.b);
      const Reg a = dst(op.a);
      emit_mov(a, b);
      const u8 alu = op.op == IrOp::andi ? Alu::and_ : op.op == IrOp::ori ? Alu::or_ : Alu::xor_;
      // An or or xor with 0 changes nothing and is left out; an and with 0 must still clear the
      // register.
      if (op.op == IrOp::andi || op.imm != 0) e.alu(alu, a, i32(op.imm));
      return;
    }
    case IrOp::andc:
    case IrOp::orc: {
      const Reg b = src(op.b), c = src(op.c);
      const Reg a = dst(op.a);
      const bool is_and = op.op == IrOp::andc;
      const u8 alu = is_and ? Alu::and_ : Alu::or_;
      // With equal sources, x & ~x is 0 and x | ~x is all ones. This case has to come first: if a
      // were the same register too, inverting it in place would also invert b.
      if (number(b) == number(c)) {
        e.mov(a, is_and ? u64(0) : u64(0xFFFFFFFF));
      } else if (number(c) == number(a)) {
        e.unary(Unary::not_, a);
        e.alu(alu, a, b);
      } else {
        e.mov(r10d, c);
        e.unary(Unary::not_, r10d);
        emit_mov(a, b);
        e.alu(alu, a, r10d);
      }
      return;
    }
    case IrOp::extsb:
    case IrOp::extsh: {
      const Reg b = src(op.b);
      const Reg a = dst(op.a);
      e.movsx(a, op.op == IrOp::extsb ? as8(b) : as16(b));
      return;
    }
    case IrOp::cntlzw: {
      const Reg b = src(op.b);
      e.lzcnt(dst(op.a), b, m_jit.features().lzcnt);
      return;
    }
    case IrOp::slw:
    case IrOp::srw:
    case IrOp::sraw:
    case IrOp::rlwnm:
      emit_shift(op);
      return;
    case IrOp::srawi: {
      const Reg b = src(op.b);
      const Reg ca = dst(slot_ca);
      const Reg a = dst(op.a);
      const u32 n = op.c & 31;
      // No bit is shifted out, so CA is 0 even for a negative value.
      if (n == 0) {
        e.mov(ca, u64(0));
        emit_mov(a, b);
        return;
      }
      // CA: negative, and a 1 bit shifted out.
      e.test(b, (1u << n) - 1);
      e.setcc(Cc::ne, r11b);
      e.mov(r10d, b);
      e.shift(Shift::shr, r10d, 31);
      e.alu(Alu::and_, r11b, r10b);
      e.movzx(ca, r11b);
      emit_mov(a, b);
      e.shift(Shift::sar, a, u8(n));
      return;
    }
    case IrOp::rlwinm:
    case IrOp::rlwimi:
      emit_rotate(op);
      return;
    case IrOp::set_cr0:
    case IrOp::cmp:
    case IrOp::cmpi:
    case IrOp::cmpl:
    case IrOp::cmpli:
      emit_compare(op);
      return;
    case IrOp::cr_logic:
      emit_cr_logic(op);
      return;
    case IrOp::mcrf: {
      if (op.a == op.b) return;
      const Reg from = src(slot_cr + op.b);
      e.mov(dst(slot_cr + op.a), from);
      return;
    }
    case IrOp::mfcr:
      emit_mfcr(op);
      return;
    case IrOp::mtcrf:
      emit_mtcrf(op);
      return;
    // Gathers XER in r10d from four places: SO goes to bit 31, OV to 30, CA to 29, and the byte
    // count to the low seven bits. SO and CA set with a count of 4 give 0xA0000004.
    case IrOp::mfxer: {
      const Reg so = src(slot_so), ov = src(slot_ov), ca = src(slot_ca);
      const Reg a = dst(op.a);
      e.movzx(r10d, state(off_xer_count, 1));
      e.alu(Alu::and_, r10d, 127);
      const Reg bits[3] = {so, ov, ca};
      for (u32 i = 0; i < 3; ++i) {
        e.mov(r11d, bits[i]);
        e.shift(Shift::shl, r11d, u8(31 - i));
        e.alu(Alu::or_, r10d, r11d);
      }
      e.mov(a, r10d);
      return;
    }
    // Splits the word the way mfxer joins it. The flag slots must end up as exactly 0 or 1, since
    // compares OR SO into a CR field and mfxer shifts the slots without masking. SO needs no mask
    // because the shift by 31 leaves a single bit.
    case IrOp::mtxer: {
      const Reg v = src(op.b);
      const Reg so = dst(slot_so), ov = dst(slot_ov), ca = dst(slot_ca);
      e.mov(so, v);
      e.shift(Shift::shr, so, 31);
      e.mov(ov, v);
      e.shift(Shift::shr, ov, 30);
      e.alu(Alu::and_, ov, 1);
      e.mov(ca, v);
      e.shift(Shift::shr, ca, 29);
      e.alu(Alu::and_, ca, 1);
      e.mov(r10d, v);
      e.alu(Alu::and_, r10d, 127);
      e.mov(state(off_xer_count), r10b);
      return;
    }
    case IrOp::mftb: {
      // The time base at this instruction: (cycle / tb_div) + tb_offset.
      reserve_gpr(host_rdx);
      const Reg a = dst(op.a);
      // r15 plus the instruction's index in the block is the current cycle. Loading r10d clears
      // the upper half of r10, and edx is zeroed, so the 64-bit division sees a plain unsigned
      // dividend. tb_div must not be 0, as div faults on it.
      e.lea(rax, mem(r15, i32(m_block.inst_of_op[index])));
      e.mov(r10d, state(off_tb_div));
      e.alu(Alu::xor_, edx, edx);
      e.unary(Unary::div, r10);
      e.alu(Alu::add, rax, state(off_tb_offset));
      // A nonzero b selects the upper word of the 64-bit time base.
      if (op.b) e.shift(Shift::shr, rax, 32);
      e.mov(a, eax);
      return;
    }
    // CR field 1 receives the top four bits of FPSCR; the shift leaves a value from 0 to 15, the
    // form a CR slot must have.
    case IrOp::set_cr1: {
      const Reg f = dst(slot_cr + 1);
      e.mov(f, state(off_fpscr));
      e.shift(Shift::shr, f, 28);
      return;
    }
    default:
      e.set_error();
      return;
  }
}

// Divides b by c into a. The host faults on a zero divisor and on a quotient that does not fit, so
// those cases branch to deferred stubs and rejoin at done. Both paths leave the result in the same
// register and allocate nothing, so the register cache is equally valid on each.
void Compiler::emit_divide(const IrInst& op, bool is_signed) {
  Emitter& e = m_e;
  // Must precede the operand allocations: it evicts rdx, and the lock then keeps b, c and a out of
  // it. rax is never in the pool.
  reserve_gpr(host_rdx);
  const Reg b = alloc_gpr(op.b, true, false), c = alloc_gpr(op.c, true, false);
  const Reg a = alloc_gpr(op.a, false, true);
  const Label zero = e.new_label(), done = e.new_label();
  e.test(c, c);
  e.jcc(Cc::e, zero);
  if (is_signed) {
    const Label minus_one = e.new_label();
    // Only 0x80000000 / -1 overflows idiv, but testing the divisor alone is enough here; the stub
    // sorts out the dividend.
    e.alu(Alu::cmp, c, -1);
    e.jcc(Cc::e, minus_one);
    e.mov(eax, b);
    e.cdq();
    e.unary(Unary::idiv, c);
    e.mov(a, eax);
    e.bind(done);
    // By 0: all ones for a negative dividend, else 0.
    defer([this, zero, done, a, b] {
      m_e.bind(zero);
      emit_mov(a, b);
      m_e.shift(Shift::sar, a, 31);
      m_e.jmp(done);
    });
    // By -1: the negation, and all ones for 0x80000000, whose quotient
    // does not fit.
    defer([this, minus_one, done, a, b] {
      const Label overflow = m_e.new_label();
      m_e.bind(minus_one);
      m_e.mov(eax, b);
      m_e.unary(Unary::neg, eax);
      m_e.jcc_short(Cc::o, overflow);
      m_e.mov(a, eax);
      m_e.jmp(done);
      m_e.bind(overflow);
      m_e.mov(a, u64(0xFFFFFFFF));
      m_e.jmp(done);
    });
  } else {
    e.mov(eax, b);
    e.alu(Alu::xor_, edx, edx);
    e.unary(Unary::div, c);
    e.mov(a, eax);
    e.bind(done);
    defer([this, zero, done, a] {
      m_e.bind(zero);
      m_e.mov(a, u64(0));
      m_e.jmp(done);
    });
  }
}

// Emits the shifts and the rotate whose count is in a register. The work is done in scratch
// registers and a is written last, so a may share a register with b or c.
void Compiler::emit_shift(const IrInst& op) {
  Emitter& e = m_e;
  // Evicts any guest value from rcx before operands are allocated; if it was the count itself,
  // alloc_gpr reloads it elsewhere.
  reserve_gpr(host_rcx);
  const Reg b = alloc_gpr(op.b, true, false), c = alloc_gpr(op.c, true, false);
  const Reg ca = op.op == IrOp::sraw ? alloc_gpr(slot_ca, false, true) : Reg(0);
  const Reg a = alloc_gpr(op.a, false, true);
  e.mov(ecx, c);
  switch (op.op) {
    case IrOp::slw:
    case IrOp::srw:
      // A 64-bit shift by cl uses six bits of the count: counts 32-63
      // shift everything out, as the PowerPC's do.
      e.mov(r10d, b);
      e.shift_cl(op.op == IrOp::slw ? Shift::shl : Shift::shr, r10);
      e.mov(a, r10d);
      return;
    case IrOp::sraw:
      // CA: negative and shifting back does not restore the value.
      e.movsx(r10, b);
      e.mov(r11, r10);
      e.shift_cl(Shift::sar, r10);
      e.mov(rax, r10);
      e.shift_cl(Shift::shl, rax);
      e.alu(Alu::cmp, rax, r11);
      e.setcc(Cc::ne, al);
      e.shift(Shift::shr, r11, 63);
      e.alu(Alu::and_, al, r11b);
      e.movzx(ca, al);
      e.mov(a, r10d);
      return;
    default:  // rlwnm
      e.mov(r10d, b);
      e.shift_cl(Shift::rol, r10d);
      if (op.imm != 0xFFFFFFFF) e.alu(Alu::and_, r10d, i32(op.imm));
      e.mov(a, r10d);
      return;
  }
}

// Emits rotate-and-mask with a constant count, using a single shift where the mask allows it.
void Compiler::emit_rotate(const IrInst& op) {
  Emitter& e = m_e;
  const u32 n = op.c & 31, m = op.imm;
  const Reg b = alloc_gpr(op.b, true, false);
  if (op.op == IrOp::rlwinm) {
    const Reg a = alloc_gpr(op.a, false, true);
    emit_mov(a, b);
    if (m == 0xFFFFFFFF) {
      if (n) e.shift(Shift::rol, a, u8(n));
    } else if (n == 0) {
      e.alu(Alu::and_, a, i32(m));
    } else if (m == 0xFFFFFFFFu << n) {
      e.shift(Shift::shl, a, u8(n));
    } else if (m == 0xFFFFFFFFu >> (32 - n)) {
      e.shift(Shift::shr, a, u8(32 - n));
    } else {
      e.shift(Shift::rol, a, u8(n));
      e.alu(Alu::and_, a, i32(m));
    }
    return;
  }
  // rlwimi: the rotated bits under the mask, the old bits elsewhere.
  const Reg a = alloc_gpr(op.a, true, true);
  if (m == 0xFFFFFFFF) {
    emit_mov(a, b);
    if (n) e.shift(Shift::rol, a, u8(n));
    return;
  }
  // The inserted bits are taken into r10d before a is masked, since a may be b. With n = 8, m =
  // 0xFF00, b = 0x12 and a = 0xAABBCCDD, the result is 0xAABB12DD.
  e.mov(r10d, b);
  if (n) e.shift(Shift::rol, r10d, u8(n));
  e.alu(Alu::and_, r10d, i32(m));
  e.alu(Alu::and_, a, i32(~m));
  e.alu(Alu::or_, a, r10d);
}

// Builds a CR field as 8 for less, 4 for greater or 2 for equal, plus SO in bit 0. Comparing -1
// with 0 gives 8 signed and 4 unsigned.
void Compiler::emit_compare(const IrInst& op) {
  Emitter& e = m_e;
  const Reg b = alloc_gpr(op.b, true, false);
  const bool with_register = op.op == IrOp::cmp || op.op == IrOp::cmpl;
  const Reg c = with_register ? alloc_gpr(op.c, true, false) : Reg(0);
  const Reg so = alloc_gpr(slot_so, true, false);
  const u32 field = op.op == IrOp::set_cr0 ? 0 : op.a;
  const Reg f = alloc_gpr(slot_cr + field, false, true);
  const bool is_unsigned = op.op == IrOp::cmpl || op.op == IrOp::cmpli;
  if (op.op == IrOp::set_cr0) e.test(b, b);
  else if (with_register) e.alu(Alu::cmp, b, c);
  else e.alu(Alu::cmp, b, i32(op.imm));
  // Starts from equal and lets the conditional moves replace it. The constants must be loaded
  // without touching the flags, which both cmovs still read.
  e.mov(f, u64(2));
  e.mov(r10d, u64(4));
  e.cmov(is_unsigned ? Cc::a : Cc::g, f, r10d);
  e.mov(r10d, u64(8));
  e.cmov(is_unsigned ? Cc::b : Cc::l, f, r10d);
  e.alu(Alu::or_, f, so);
}

// Combines two CR bits through a four-entry truth table in op.imm. Bits are numbered from the top
// of each field: bit 6 is in field 1 at shift 1, so its mask is 2.
void Compiler::emit_cr_logic(const IrInst& op) {
  Emitter& e = m_e;
  const Reg fb = alloc_gpr(slot_cr + op.b / 4, true, false);
  const Reg fc = alloc_gpr(slot_cr + op.c / 4, true, false);
  // Loaded as well as written, because the other three bits of the field survive. It may be the
  // same register as fb or fc, so both inputs are extracted before it changes.
  const Reg fa = alloc_gpr(slot_cr + op.a / 4, true, true);
  auto bit_of = [&](Reg field, u32 bit, Reg out) {
    e.mov(out, field);
    if (3 - (bit & 3)) e.shift(Shift::shr, out, u8(3 - (bit & 3)));
    e.alu(Alu::and_, out, 1);
  };
  bit_of(fb, op.b, r10d);
  bit_of(fc, op.c, r11d);
  // The table index is 2 * first bit + second bit. A table of 8 is therefore set only at index 3,
  // which is an AND; 14 is an OR.
  e.lea(r10d, mem(r11, r10, 2));
  e.mov(r11d, u64(op.imm & 15));
  e.bit_test_reg(Bit::bt, r11d, r10d);
  e.setcc(Cc::b, r10b);
  e.movzx(r10d, r10b);
  const u32 w = 3 - (op.a & 3);
  if (w) e.shift(Shift::shl, r10d, u8(w));
  e.alu(Alu::and_, fa, i32(~(1u << w)));
  e.alu(Alu::or_, fa, r10d);
}

void Compiler::emit_mfcr(const IrInst& op) {
  Emitter& e = m_e;
  const Reg a = alloc_gpr(op.a, false, true);
  // Reads a field where it currently lives without allocating it, so collecting all eight evicts
  // nothing. The lookup comes after a's allocation, which may itself have evicted a field to the
  // state record.
  auto field_into = [&](u32 i, Reg out) {
    const i32 host = m_cache.guest_host[slot_cr + i];
    if (host >= 0) e.mov(out, d(u32(host)));
    else e.movzx(out, state(off_cr + i, 1));
  };
  field_into(0, r10d);
  e.shift(Shift::shl, r10d, 28);
  for (u32 i = 1; i < 7; ++i) {
    field_into(i, r11d);
    e.shift(Shift::shl, r11d, u8(28 - 4 * i));
    e.alu(Alu::or_, r10d, r11d);
  }
  const i32 last = m_cache.guest_host[slot_cr + 7];
  if (last >= 0) {
    e.alu(Alu::or_, r10d, d(u32(last)));
  } else {
    e.movzx(r11d, state(off_cr + 7, 1));
    e.alu(Alu::or_, r10d, r11d);
  }
  e.mov(a, r10d);
}

// A field is replaced whole if any bit of its nibble in op.imm is set. Cached fields are updated
// in their register and marked dirty; the others go straight to the state record, which holds
// their only copy, so no register is taken for them.
void Compiler::emit_mtcrf(const IrInst& op) {
  Emitter& e = m_e;
  const Reg v = alloc_gpr(op.b, true, false);
  for (u32 i = 0; i < 8; ++i) {
    const u32 shift = 28 - 4 * i;
    if (!((op.imm >> shift) & 0xF)) continue;
    const bool cached = m_cache.guest_host[slot_cr + i] >= 0;
    const Reg f = cached ? alloc_gpr(slot_cr + i, false, true) : r10d;
    e.mov(f, v);
    if (shift) e.shift(Shift::shr, f, u8(shift));
    e.alu(Alu::and_, f, 15);
    if (!cached) e.mov(state(off_cr + i), r10b);
  }
}

}  // namespace vrn::cpu::ppc
