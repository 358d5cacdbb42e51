// Logic, shifts and bits: AND, OR, EOR, NOT and their immediate forms
// (including those on CCR and SR), the eight shifts and rotates, BTST, BCHG,
// BCLR, BSET, Scc, TAS, EXT and SWAP.
#include "cpu/m68000/ops.h"

namespace vrn::cpu::m68000 {

using O = Core::Ops;

namespace {
template <int Op>
inline u32 logic(u32 a, u32 b) {
  if constexpr (Op == 0) return a | b;
  else if constexpr (Op == 1) return a & b;
  else return a ^ b;
}
}  // namespace

template <int S, int Op>
void O::logic_ea_dn(Core& c, u32 op) {
  u32 kind = kind_of(op);
  u32 s = read_ea<S>(c, kind, op & 7);
  u32 dn = (op >> 9) & 7;
  u32 r = logic<Op>(c.m_d[dn], s) & Sz<S>::mask;
  logic_flags<S>(c, r);
  set_dn<S>(c, dn, r);
  if constexpr (S == size_long) idle(c, (kind == ea_dn || kind == ea_imm) ? 4 : 2);
}

template <int S, int Op>
void O::logic_dn_ea(Core& c, u32 op) {
  u32 s = c.m_d[(op >> 9) & 7];
  modify<S>(c, op, 4, [&](u32 d) {
    u32 r = logic<Op>(d, s) & Sz<S>::mask;
    logic_flags<S>(c, r);
    return r;
  });
}

template <int S, int Op>
void O::logic_imm(Core& c, u32 op) {
  u32 s = read_ea<S>(c, ea_imm, 0);
  modify<S>(c, op, 4, [&](u32 d) {
    u32 r = logic<Op>(d, s) & Sz<S>::mask;
    logic_flags<S>(c, r);
    return r;
  });
}

template <int Op>
void O::logic_ccr(Core& c, u32) {
  u32 s = fetch(c);
  c.set_ccr(u8(logic<Op>(c.sr(), s)));
  idle(c, 8);
  // The chip re-reads the next word after changing the status register.
  c.m_remaining -= 4;
}

template <int Op>
void O::logic_sr(Core& c, u32) {
  if (!c.m_s) {
    privilege_violation(c);
    return;
  }
  u32 s = fetch(c);
  c.set_sr(u16(logic<Op>(c.sr(), s)));
  idle(c, 8);
  c.m_remaining -= 4;
}

template <int S>
void O::not_(Core& c, u32 op) {
  modify<S>(c, op, 2, [&](u32 d) {
    u32 r = ~d & Sz<S>::mask;
    logic_flags<S>(c, r);
    return r;
  });
}

// ---- shifts and rotates -----------------------------------------------------

namespace {

// One shift or rotate of `count` steps (0-63); `type` is 0 arithmetic,
// 1 logical, 2 rotate through X, 3 rotate.
template <int S>
u32 shift(u32 v, u32 count, u32 type, bool left, u32& x, u32& c, u32& vflag) {
  constexpr u32 mask = Sz<S>::mask;
  constexpr u32 msb = Sz<S>::msb;
  constexpr u32 bits = Sz<S>::bytes * 8;
  v &= mask;
  vflag = 0;
  if (count == 0) {
    c = type == 2 ? x : 0;
    return v;
  }
  switch (type) {
    case 0:  // ASL, ASR
      if (left) {
        // V is set when the sign bit changes at any step.
        for (u32 i = 0; i < count; ++i) {
          u32 out = (v & msb) ? 1 : 0;
          v = (v << 1) & mask;
          if (((v & msb) ? 1u : 0u) != out) vflag = 1;
          c = out;
        }
      } else {
        u32 sign = v & msb;
        for (u32 i = 0; i < count; ++i) {
          c = v & 1;
          v = (v >> 1) | sign;
        }
      }
      x = c;
      return v;
    case 1:  // LSL, LSR
      if (count > bits) {
        c = 0;
        v = 0;
      } else if (left) {
        c = (u64(v) >> (bits - count)) & 1;
        v = u32(u64(v) << count) & mask;
      } else {
        c = (v >> (count - 1)) & 1;
        v = u32(u64(v) >> count) & mask;
      }
      x = c;
      return v;
    case 2:  // ROXL, ROXR
      for (u32 i = 0; i < count; ++i) {
        if (left) {
          u32 out = (v & msb) ? 1 : 0;
          v = ((v << 1) | x) & mask;
          x = out;
        } else {
          u32 out = v & 1;
          v = (v >> 1) | (x ? msb : 0);
          x = out;
        }
      }
      c = x;
      return v;
    default: {  // ROL, ROR
      u32 n = count % bits;
      if (n) v = left ? ((v << n) | (v >> (bits - n))) & mask : ((v >> n) | (v << (bits - n))) & mask;
      c = left ? (v & 1) : ((v & msb) ? 1 : 0);
      return v;
    }
  }
}

}  // namespace

template <int S>
void O::shift_reg(Core& c, u32 op) {
  u32 field = (op >> 9) & 7;
  u32 count = (op & 0x20) ? (c.m_d[field] & 63) : (field ? field : 8);
  u32 reg = op & 7;
  u32 r = shift<S>(c.m_d[reg], count, (op >> 3) & 3, (op & 0x100) != 0, c.m_x, c.m_c, c.m_v);
  set_nz<S>(c, r);
  set_dn<S>(c, reg, r);
  idle(c, (S == size_long ? 4 : 2) + 2 * i32(count));
}

void O::shift_mem(Core& c, u32 op) {
  modify<size_word>(c, op, 0, [&](u32 d) {
    u32 r = shift<size_word>(d, 1, (op >> 9) & 3, (op & 0x100) != 0, c.m_x, c.m_c, c.m_v);
    set_nz<size_word>(c, r);
    return r;
  });
}

// ---- bit operations ---------------------------------------------------------

namespace {
// Applies BCHG (1), BCLR (2) or BSET (3); BTST (0) leaves the value.
inline u32 bit_apply(u32 v, u32 bit, u32 type) {
  switch (type) {
    case 1: return v ^ (1u << bit);
    case 2: return v & ~(1u << bit);
    case 3: return v | (1u << bit);
    default: return v;
  }
}
}  // namespace

namespace {
// Internal clocks of a register bit operation: BTST 2, BCHG and BSET 2 or 4,
// BCLR 4 or 6 by whether the bit lies in the upper word.
inline i32 bit_reg_idle(u32 type, u32 bit) {
  static constexpr i32 low[4] = {2, 2, 4, 2};
  return low[type] + (type != 0 && bit >= 16 ? 2 : 0);
}
}  // namespace

// The operation once the bit number is known. A register operand takes it
// modulo 32, a memory byte modulo 8. BTST against an immediate operand
// spends two more clocks when the bit number comes from a register.
void O::bit_operate(Core& c, u32 op, u32 bit, bool from_register) {
  u32 type = (op >> 6) & 3;
  u32 reg = op & 7;
  u32 kind = kind_of(op);
  if (kind == ea_dn) {
    bit &= 31;
    c.m_z = ((c.m_d[reg] >> bit) & 1) ^ 1;
    c.m_d[reg] = bit_apply(c.m_d[reg], bit, type);
    idle(c, bit_reg_idle(type, bit));
    return;
  }
  bit &= 7;
  if (type == 0) {
    u32 v = read_ea<size_byte>(c, kind, reg);
    c.m_z = ((v >> bit) & 1) ^ 1;
    if (from_register && kind == ea_imm) idle(c, 2);
    return;
  }
  u32 a = ea_address<size_byte>(c, kind, reg);
  u32 v = read8(c, a);
  c.m_z = ((v >> bit) & 1) ^ 1;
  write8(c, a, bit_apply(v, bit, type));
}

void O::bit_dn(Core& c, u32 op) { bit_operate(c, op, c.m_d[(op >> 9) & 7], true); }

void O::bit_imm(Core& c, u32 op) {
  u32 bit = fetch(c);
  c.m_fault_pc += 2;
  bit_operate(c, op, bit, false);
}

// ---- Scc, TAS, EXT, SWAP ----------------------------------------------------

void O::scc(Core& c, u32 op) {
  bool set = condition(c, (op >> 8) & 15);
  u32 reg = op & 7;
  u32 kind = kind_of(op);
  if (kind == ea_dn) {
    set_dn<size_byte>(c, reg, set ? 0xFF : 0);
    if (set) idle(c, 2);
    return;
  }
  // Like CLR, the chip reads the byte before writing it.
  u32 a = ea_address<size_byte>(c, kind, reg);
  read8(c, a);
  write8(c, a, set ? 0xFF : 0);
}

void O::tas(Core& c, u32 op) {
  u32 reg = op & 7;
  u32 kind = kind_of(op);
  if (kind == ea_dn) {
    u32 v = c.m_d[reg] & 0xFF;
    logic_flags<size_byte>(c, v);
    set_dn<size_byte>(c, reg, v | 0x80);
    return;
  }
  // An indivisible read-modify-write cycle; the write-back is kept.
  u32 a = ea_address<size_byte>(c, kind, reg);
  u32 v = read8(c, a);
  logic_flags<size_byte>(c, v);
  idle(c, 2);
  write8(c, a, v | 0x80);
}

void O::ext_w(Core& c, u32 op) {
  u32 reg = op & 7;
  u32 r = u32(i32(i8(c.m_d[reg]))) & 0xFFFF;
  set_dn<size_word>(c, reg, r);
  logic_flags<size_word>(c, r);
}

void O::ext_l(Core& c, u32 op) {
  u32 reg = op & 7;
  u32 r = u32(i32(i16(c.m_d[reg])));
  c.m_d[reg] = r;
  logic_flags<size_long>(c, r);
}

void O::swap(Core& c, u32 op) {
  u32 reg = op & 7;
  u32 r = (c.m_d[reg] << 16) | (c.m_d[reg] >> 16);
  c.m_d[reg] = r;
  logic_flags<size_long>(c, r);
}

#define VRN_SIZES2(fn, arg)                        \
  template void O::fn<size_byte, arg>(Core&, u32); \
  template void O::fn<size_word, arg>(Core&, u32); \
  template void O::fn<size_long, arg>(Core&, u32);
VRN_SIZES2(logic_ea_dn, 0)
VRN_SIZES2(logic_ea_dn, 1)
VRN_SIZES2(logic_dn_ea, 0)
VRN_SIZES2(logic_dn_ea, 1)
VRN_SIZES2(logic_dn_ea, 2)
VRN_SIZES2(logic_imm, 0)
VRN_SIZES2(logic_imm, 1)
VRN_SIZES2(logic_imm, 2)
#undef VRN_SIZES2
template void O::logic_ccr<0>(Core&, u32);
template void O::logic_ccr<1>(Core&, u32);
template void O::logic_ccr<2>(Core&, u32);
template void O::logic_sr<0>(Core&, u32);
template void O::logic_sr<1>(Core&, u32);
template void O::logic_sr<2>(Core&, u32);
template void O::not_<size_byte>(Core&, u32);
template void O::not_<size_word>(Core&, u32);
template void O::not_<size_long>(Core&, u32);
template void O::shift_reg<size_byte>(Core&, u32);
template void O::shift_reg<size_word>(Core&, u32);
template void O::shift_reg<size_long>(Core&, u32);

}  // namespace vrn::cpu::m68000
