// Moves and conversions, negate and complement, exchanges, and the
// one-specifier instructions (increment, decrement, test, jumps, stack).
#include "cpu/v60/v60.h"

namespace vrn::cpu::v60 {

namespace {
using Am = Core::Am;

// The size codes 0, 1 and 2 stand for 8, 16 and 32 bits in these helpers and in the S parameters
// below.
constexpr u32 size_mask(int s) { return s == 0 ? 0xFFu : s == 1 ? 0xFFFFu : ~0u; }
constexpr u32 size_top(int s) { return s == 0 ? 0x80u : s == 1 ? 0x8000u : 0x80000000u; }
constexpr int size_bits(int s) { return 8 << s; }

u32 sign_extend(u32 v, int s) {
  const u32 top = size_top(s);
  v &= size_mask(s);
  // Flipping the sign bit and subtracting it again copies it upwards: byte 0x80 becomes
  // 0xFFFFFF80, while 0x7F stays 0x7F.
  return (v ^ top) - top;
}

u8 reverse_bits(u8 v) {
  // Nibbles, then bit pairs, then neighbouring bits change places, so 0x01 goes through 0x10 and
  // 0x40 to 0x80.
  v = u8((v & 0xF0) >> 4 | (v & 0x0F) << 4);
  v = u8((v & 0xCC) >> 2 | (v & 0x33) << 2);
  v = u8((v & 0xAA) >> 1 | (v & 0x55) << 1);
  return v;
}
}  // namespace

// Kind: 0 copy, 1 sign-extend, 2 zero-extend, 3 truncate (OV when the value
// does not fit), 4 reverse the bits of a byte, 5 reverse the bytes of a word.
template <int S1, int S2, int Kind>
u32 Core::op_move() {
  decode_first_operand<Am::value>(S1);
  const u32 v = m_op1 & size_mask(S1);
  u32 r = v;
  if constexpr (Kind == 1) {
    r = sign_extend(v, S1);
  } else if constexpr (Kind == 3) {
    r = v & size_mask(S2);
    // The value fits if sign-extending the shortened result gives it back. Word 0xFFFFFF80 fits a
    // byte, but 0x00000080 does not, since it would come back negative.
    m_ov = (sign_extend(r, S2) & size_mask(S1)) != v;
  } else if constexpr (Kind == 4) {
    r = reverse_bits(u8(v));
  } else if constexpr (Kind == 5) {
    // 0x12345678 becomes 0x78563412.
    r = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
  }
  m_write = r;
  write_second_operand(S2);
  return m_oplen1 + m_oplen2 + 2;
}

template <int S>
u32 Core::op_neg() {
  decode_first_operand<Am::value>(S);
  const u32 v = m_op1 & size_mask(S);
  const u32 r = (0 - v) & size_mask(S);
  // Carry is the borrow of 0 - v, which occurs for every value but zero.
  m_cy = v != 0;
  // The most negative value has no positive counterpart and negates to itself, as byte 0x80 does.
  m_ov = v == size_top(S);
  m_z = v == 0;
  m_s = (r & size_top(S)) != 0;
  m_write = r;
  write_second_operand(S);
  return m_oplen1 + m_oplen2 + 2;
}

template <int S>
u32 Core::op_not() {
  decode_first_operand<Am::value>(S);
  const u32 r = ~m_op1 & size_mask(S);
  m_ov = 0;
  set_zs(r, size_bits(S));
  m_write = r;
  write_second_operand(S);
  return m_oplen1 + m_oplen2 + 2;
}

template <int S>
u32 Core::op_movea() {
  decode_first_operand<Am::address>(S);
  m_write = m_op1;
  // The result is an address and is stored as a word whatever S is; S matters just for decoding
  // the first operand.
  write_second_operand(2);
  return m_oplen1 + m_oplen2 + 2;
}

u32 Core::op_setf() {
  decode_first_operand<Am::value>(0);
  m_write = condition(m_op1 & 0xF) ? 1 : 0;
  write_second_operand(0);
  return m_oplen1 + m_oplen2 + 2;
}

u32 Core::op_movd() {
  decode_two_operands<Am::address, Am::address>(3, 3);
  const DoubleOperand source{*this, m_op1, m_flag1};
  // Both halves are read before either is stored, so a destination that overlaps the source still
  // receives the original value.
  const u32 lo = source.low();
  const u32 hi = source.high();
  DoubleOperand{*this, m_op2, m_flag2}.store(lo, hi);
  return m_oplen1 + m_oplen2 + 2;
}

template <int S>
u32 Core::op_xch() {
  decode_two_operands<Am::address, Am::address>(S, S);
  // Both operands are read before either is written. m_flag1 tells whether m_op1 is a register
  // number or a memory address; dst_read and dst_store make the same choice for the second
  // operand.
  const u32 a = m_flag1 ? reg_value(m_op1, S) : read_sized(m_op1, S);
  const u32 b = dst_read(S);
  if (m_flag1) set_reg(m_op1, S, b);
  else write_sized(m_op1, S, b);
  dst_store(S, a);
  return m_oplen1 + m_oplen2 + 2;
}

// One specifier right after the opcode, its m flag in the opcode's bit 0.
// The operand ends up in op2/flag2 too, so dst_read and dst_store reach it.
u32 Core::spec_operand(Am kind, u8 size) {
  // The returned length covers the specifier alone, so callers that step past the instruction add
  // 1 for the opcode.
  begin_operand(size, fetch8(pc()) & 1, pc() + 1);
  u32 length = kind == Am::value ? read_am() : read_am_address();
  m_op1 = m_op2 = m_output;
  m_flag1 = m_flag2 = m_reg_flag;
  return length;
}

template <int S>
u32 Core::op_inc() {
  const u32 length = spec_operand(Am::address, S);
  const u32 v = dst_read(S);
  const u32 r = (v + 1) & size_mask(S);
  m_cy = v == size_mask(S);
  // Signed overflow happens on the step from the largest positive value, 0x7F to 0x80 for a byte.
  // Carry and zero go together, on the wrap from 0xFF to 0.
  m_ov = v == size_top(S) - 1;
  m_z = v == size_mask(S);
  m_s = (r & size_top(S)) != 0;
  dst_store(S, r);
  return length + 1;
}

template <int S>
u32 Core::op_dec() {
  const u32 length = spec_operand(Am::address, S);
  const u32 v = dst_read(S);
  const u32 r = (v - 1) & size_mask(S);
  m_cy = v == 0;
  // The mirror case of op_inc: byte 0x80 steps down to 0x7F. Carry is the borrow taken when v is
  // 0.
  m_ov = v == size_top(S);
  m_z = v == 1;
  m_s = (r & size_top(S)) != 0;
  dst_store(S, r);
  return length + 1;
}

template <int S>
u32 Core::op_test() {
  const u32 length = spec_operand(Am::value, S);
  const u32 v = m_op1 & size_mask(S);
  m_cy = 0;
  m_ov = 0;
  set_zs(v, size_bits(S));
  return length + 1;
}

// Test and set: the flags of subtracting 0xFF, then the byte becomes 0xFF.
u32 Core::op_tasi() {
  const u32 length = spec_operand(Am::address, 0);
  const u32 v = dst_read(0);
  // Subtracting 0xFF borrows for every byte except 0xFF itself, so Z set with carry clear means
  // the byte was already set.
  m_cy = v != 0xFF;
  m_ov = v == 0x7F;
  m_z = v == 0xFF;
  // Modulo 256, v - 0xFF is v + 1, whose top bit is the sign.
  m_s = ((v + 1) & 0x80) != 0;
  dst_store(0, 0xFF);
  return length + 1;
}

u32 Core::op_jmp() {
  spec_operand(Am::address, 0);
  pc() = m_op1;
  return 0;
}

u32 Core::op_jsr() {
  const u32 length = spec_operand(Am::address, 0);
  // The target is already in m_op1, so this push does not disturb an SP-relative one. PC must
  // still point at this instruction for the sum to be right.
  push(pc() + length + 1);
  pc() = m_op1;
  return 0;
}

u32 Core::op_push() {
  const u32 length = spec_operand(Am::value, 2);
  push(m_op1);
  return length + 1;
}

// The value leaves the stack before the destination is decoded, so an
// SP-relative destination sees the incremented SP.
u32 Core::op_pop() {
  m_write = pop();
  begin_operand(2, fetch8(pc()) & 1, pc() + 1);
  return write_am() + 1;
}

u32 Core::op_pushm() {
  const u32 length = spec_operand(Am::value, 2);
  const u32 mask = m_op1;
  // The PSW goes first and register 0 last, so op_popm can take registers in ascending order and
  // the PSW at the end. Mask 0x80000003 pushes PSW, r1, r0.
  if (mask & 0x80000000u) push(read_psw());
  for (int i = 30; i >= 0; --i) {
    if (mask & (1u << i)) push(m_reg[i]);
  }
  return length + 1;
}

u32 Core::op_popm() {
  const u32 length = spec_operand(Am::value, 2);
  const u32 mask = m_op1;
  for (int i = 0; i <= 30; ++i) {
    if (mask & (1u << i)) m_reg[i] = pop();
  }
  if (mask & 0x80000000u) {
    // Just the low half of the PSW is restored and the high half keeps its current value. SP still
    // moves by four, because op_pushm stored a full word.
    write_psw((m_reg[reg_psw] & 0xFFFF0000u) | m_program->read16(sp()));
    sp() += 4;
  }
  return length + 1;
}

u32 Core::op_prepare() {
  const u32 length = spec_operand(Am::value, 2);
  // FP ends up pointing at the saved old FP, with m_op1 bytes reserved below it. op_dispose relies
  // on this layout.
  push(m_reg[reg_fp]);
  m_reg[reg_fp] = sp();
  sp() -= m_op1;
  return length + 1;
}

u32 Core::op_ret() {
  // Decoding comes first because the specifier is located through PC and may refer to SP. The
  // operand is the number of argument bytes to drop: 12 moves SP up by 20, with the two saved
  // words.
  spec_operand(Am::value, 2);
  pc() = m_program->read32(sp());
  m_reg[reg_ap] = m_program->read32(sp() + 4);
  sp() += 8 + m_op1;
  return 0;
}

u32 Core::op_getpsw() {
  m_write = read_psw();
  begin_operand(2, fetch8(pc()) & 1, pc() + 1);
  return write_am() + 1;
}

u32 Core::op_dispose() {
  // Taking SP from FP drops the reserved area whatever its size, and the pop then finds the FP
  // that op_prepare saved.
  sp() = m_reg[reg_fp];
  m_reg[reg_fp] = pop();
  return 1;
}

u32 Core::op_rsr() {
  pc() = pop();
  return 0;
}

// The templates are defined in this source file, so other files can link to just the forms
// instantiated here. A new combination needs its own line.
template u32 Core::op_move<0, 0, 0>();
template u32 Core::op_move<1, 1, 0>();
template u32 Core::op_move<2, 2, 0>();
template u32 Core::op_move<0, 1, 1>();
template u32 Core::op_move<0, 2, 1>();
template u32 Core::op_move<1, 2, 1>();
template u32 Core::op_move<0, 1, 2>();
template u32 Core::op_move<0, 2, 2>();
template u32 Core::op_move<1, 2, 2>();
template u32 Core::op_move<1, 0, 3>();
template u32 Core::op_move<2, 0, 3>();
template u32 Core::op_move<2, 1, 3>();
template u32 Core::op_move<0, 0, 4>();
template u32 Core::op_move<2, 2, 5>();

#define V60_SIZES(name)              \
  template u32 Core::name<0>();      \
  template u32 Core::name<1>();      \
  template u32 Core::name<2>();
V60_SIZES(op_neg)
V60_SIZES(op_not)
V60_SIZES(op_movea)
V60_SIZES(op_xch)
V60_SIZES(op_inc)
V60_SIZES(op_dec)
V60_SIZES(op_test)
#undef V60_SIZES

}  // namespace vrn::cpu::v60
