// Integer and decimal arithmetic: ADD, SUB, CMP with their address,
// immediate, quick and extended forms, NEG, NEGX, CLR, TST, the multiplies
// and divides with their data-dependent timing, CHK and the BCD group.
#include <bit>

#include "cpu/m68000/ops.h"

namespace vrn::cpu::m68000 {

using O = Core::Ops;

namespace {
inline u32 sign_extend_word(u32 v) { return u32(i32(i16(v))); }

}  // namespace

template <int S, bool Sub>
void O::add_ea_dn(Core& c, u32 op) {
  u32 kind = kind_of(op);
  u32 s = read_ea<S>(c, kind, op & 7);
  u32 dn = (op >> 9) & 7;
  u32 d = c.m_d[dn] & Sz<S>::mask;
  set_dn<S>(c, dn, add_sub<S, Sub>(c, d, s));
  if constexpr (S == size_long) idle(c, (kind == ea_dn || kind == ea_an || kind == ea_imm) ? 4 : 2);
}

template <int S, bool Sub>
void O::add_dn_ea(Core& c, u32 op) {
  u32 s = c.m_d[(op >> 9) & 7] & Sz<S>::mask;
  modify<S>(c, op, 0, [&](u32 d) { return add_sub<S, Sub>(c, d, s); });
}

template <int S, bool Sub>
void O::adda(Core& c, u32 op) {
  u32 kind = kind_of(op);
  u32 s = read_ea<S>(c, kind, op & 7);
  if constexpr (S == size_word) s = sign_extend_word(s);
  u32& an = c.m_a[(op >> 9) & 7];
  an = Sub ? an - s : an + s;
  bool reg = kind == ea_dn || kind == ea_an || kind == ea_imm;
  idle(c, (S == size_word || reg) ? 4 : 2);
}

template <int S, bool Sub>
void O::addi(Core& c, u32 op) {
  u32 s = read_ea<S>(c, ea_imm, 0);
  modify<S>(c, op, 4, [&](u32 d) { return add_sub<S, Sub>(c, d, s); });
}

template <int S, bool Sub>
void O::addq(Core& c, u32 op) {
  u32 s = (op >> 9) & 7;
  if (s == 0) s = 8;
  u32 reg = op & 7;
  if (((op >> 3) & 7) == 1) {
    // Address registers take the whole 32 bits and keep the flags.
    c.m_a[reg] = Sub ? c.m_a[reg] - s : c.m_a[reg] + s;
    idle(c, 4);
    return;
  }
  modify<S>(c, op, 4, [&](u32 d) { return add_sub<S, Sub>(c, d, s); });
}

template <int S, bool Sub>
void O::addx_reg(Core& c, u32 op) {
  u32 dx = (op >> 9) & 7;
  u32 s = c.m_d[op & 7] & Sz<S>::mask;
  u32 d = c.m_d[dx] & Sz<S>::mask;
  set_dn<S>(c, dx, add_sub_extended<S, Sub>(c, d, s));
  if constexpr (S == size_long) idle(c, 4);
}

template <int S, bool Sub>
void O::addx_mem(Core& c, u32 op) {
  u32 ry = op & 7, rx = (op >> 9) & 7;
  constexpr u32 step = Sz<S>::bytes;
  c.m_fault_pc = c.m_start_pc + 4;
  idle(c, 2);
  if constexpr (S == size_long) remember(c, ry, c.m_a[ry]);
  c.m_a[ry] -= (S == size_byte && ry == 7) ? 2 : step;
  // A long operand is read low word first, so a fault names the low word.
  if (S == size_long && (c.m_a[ry] & 1)) address_error(c, c.m_a[ry] + 2, true, false);
  u32 s = read<S>(c, c.m_a[ry]);
  if constexpr (S == size_long) remember(c, rx, c.m_a[rx]);
  c.m_a[rx] -= (S == size_byte && rx == 7) ? 2 : step;
  if (S == size_long && (c.m_a[rx] & 1)) address_error(c, c.m_a[rx] + 2, true, false);
  u32 d = read<S>(c, c.m_a[rx]);
  forget(c);
  write<S>(c, c.m_a[rx], add_sub_extended<S, Sub>(c, d, s));
}

template <int S>
void O::cmp(Core& c, u32 op) {
  u32 s = read_ea<S>(c, kind_of(op), op & 7);
  cmp_flags<S>(c, c.m_d[(op >> 9) & 7] & Sz<S>::mask, s);
  if constexpr (S == size_long) idle(c, 2);
}

template <int S>
void O::cmpa(Core& c, u32 op) {
  u32 s = read_ea<S>(c, kind_of(op), op & 7);
  if constexpr (S == size_word) s = sign_extend_word(s);
  cmp_flags<size_long>(c, c.m_a[(op >> 9) & 7], s);
  idle(c, 2);
}

template <int S>
void O::cmpi(Core& c, u32 op) {
  u32 s = read_ea<S>(c, ea_imm, 0);
  u32 kind = kind_of(op);
  u32 d = read_ea<S>(c, kind, op & 7);
  cmp_flags<S>(c, d, s);
  if (S == size_long && kind == ea_dn) idle(c, 2);
}

template <int S>
void O::cmpm(Core& c, u32 op) {
  c.m_fault_pc = c.m_start_pc + 4;
  // A long first operand's register is stepped past its first word before
  // the read, so a fault leaves it moved by two.
  u32 ry = op & 7;
  if (S == size_long && (c.m_a[ry] & 1)) {
    u32 a = c.m_a[ry];
    c.m_a[ry] += 2;
    address_error(c, a, true, false);
  }
  u32 s = read_ea<S>(c, ea_postinc, ry);
  // The second operand's register moves only once its read succeeds.
  u32 rx = (op >> 9) & 7;
  if (S != size_byte && (c.m_a[rx] & 1)) address_error(c, c.m_a[rx], true, false);
  u32 d = read_ea<S>(c, ea_postinc, rx);
  cmp_flags<S>(c, d, s);
}

template <int S>
void O::neg(Core& c, u32 op) {
  modify<S>(c, op, 2, [&](u32 d) { return add_sub<S, true>(c, 0, d); });
}

template <int S>
void O::negx(Core& c, u32 op) {
  modify<S>(c, op, 2, [&](u32 d) { return add_sub_extended<S, true>(c, 0, d); });
}

template <int S>
void O::clr(Core& c, u32 op) {
  // The chip reads the operand before it clears it.
  modify<S>(c, op, 2, [&](u32) {
    c.m_n = c.m_v = c.m_c = 0;
    c.m_z = 1;
    return 0u;
  });
}

template <int S>
void O::tst(Core& c, u32 op) {
  logic_flags<S>(c, read_ea<S>(c, kind_of(op), op & 7));
}

void O::mulu(Core& c, u32 op) {
  u32 s = read_ea<size_word>(c, kind_of(op), op & 7);
  u32& dn = c.m_d[(op >> 9) & 7];
  u32 r = (dn & 0xFFFF) * s;
  dn = r;
  logic_flags<size_long>(c, r);
  // One extra step of two clocks per set bit of the multiplier.
  idle(c, 34 + 2 * std::popcount(s));
}

void O::muls(Core& c, u32 op) {
  u32 s = read_ea<size_word>(c, kind_of(op), op & 7);
  u32& dn = c.m_d[(op >> 9) & 7];
  u32 r = u32(i32(i16(dn)) * i32(i16(s)));
  dn = r;
  logic_flags<size_long>(c, r);
  // Booth recoding: two clocks per 01 or 10 pair in the multiplier with a
  // zero appended below it.
  idle(c, 34 + 2 * std::popcount(((s << 1) ^ s) & 0xFFFF));
}

// A zero divisor clears the flags and traps through vector 5.
void O::divide_by_zero(Core& c) {
  c.m_v = 0;
  c.m_c = 0;
  c.m_n = 0;
  c.m_z = 0;
  idle(c, 4);
  exception(c, 5, c.m_pc, 34);
}

// A quotient too wide for 16 bits sets V (and N) and leaves Dn as it was;
// `clocks` is how far the sequencer got before it noticed.
void O::division_overflow(Core& c, i32 clocks) {
  c.m_v = 1;
  c.m_c = 0;
  c.m_n = 1;
  c.m_z = 0;
  idle(c, clocks);
}

void O::divu(Core& c, u32 op) {
  u32 s = read_ea<size_word>(c, kind_of(op), op & 7);
  u32& dn = c.m_d[(op >> 9) & 7];
  if (s == 0) {
    divide_by_zero(c);
    return;
  }
  u32 dividend = dn;
  if ((dividend >> 16) >= s) {
    // Overflow is found before the first step.
    division_overflow(c, 6);
    return;
  }
  // The sequencer's restoring division: each of the fifteen steps after
  // the first takes one or two extra micro-cycles by the partial remainder.
  u32 mcycles = 38;
  u32 hdivisor = s << 16;
  u32 rem = dividend;
  for (int i = 0; i < 15; ++i) {
    u32 before = rem;
    rem <<= 1;
    if (i32(before) < 0) {
      rem -= hdivisor;
    } else {
      mcycles += 2;
      if (rem >= hdivisor) {
        rem -= hdivisor;
        mcycles -= 1;
      }
    }
  }
  u32 q = dividend / s, r = dividend % s;
  dn = (r << 16) | q;
  c.m_v = 0;
  c.m_c = 0;
  c.m_n = (q >> 15) & 1;
  c.m_z = q == 0;
  idle(c, i32(mcycles * 2) - 4);
}

void O::divs(Core& c, u32 op) {
  u32 s = read_ea<size_word>(c, kind_of(op), op & 7);
  u32& dn = c.m_d[(op >> 9) & 7];
  if (s == 0) {
    divide_by_zero(c);
    return;
  }
  i32 dividend = i32(dn);
  i32 divisor = i16(s);
  u32 mcycles = 6;
  if (dividend < 0) mcycles++;
  u32 adividend = dividend < 0 ? 0u - u32(dividend) : u32(dividend);
  u32 adivisor = divisor < 0 ? u32(-divisor) : u32(divisor);
  if ((adividend >> 16) >= adivisor) {
    division_overflow(c, i32((mcycles + 2) * 2) - 4);
    return;
  }
  mcycles += 55;
  if (divisor >= 0) {
    if (dividend >= 0) mcycles--;
    else mcycles++;
  }
  u32 aquot = adividend / adivisor;
  for (int i = 0; i < 15; ++i) {
    if (i16(aquot) >= 0) mcycles++;
    aquot <<= 1;
  }
  i64 q = i64(dividend) / divisor;
  i64 r = i64(dividend) % divisor;
  if (q < -32768 || q > 32767) {
    division_overflow(c, i32(mcycles * 2) - 4);
    return;
  }
  dn = (u32(r & 0xFFFF) << 16) | u32(q & 0xFFFF);
  c.m_v = 0;
  c.m_c = 0;
  c.m_n = (u32(q) >> 15) & 1;
  c.m_z = (q & 0xFFFF) == 0;
  idle(c, i32(mcycles * 2) - 4);
}

void O::chk(Core& c, u32 op) {
  i32 bound = i16(read_ea<size_word>(c, kind_of(op), op & 7));
  i32 value = i16(c.m_d[(op >> 9) & 7]);
  c.m_z = value == 0;
  c.m_v = 0;
  c.m_c = 0;
  if (value > bound && value >= 0) {
    c.m_n = 0;
    idle(c, 4);
    exception(c, 6, c.m_pc, 30);
  } else if (value < 0) {
    // The upper-bound test runs first; when its difference is not a
    // positive number the sequencer takes two more clocks to reach the trap.
    c.m_n = 1;
    i16 diff = i16(value - bound);
    idle(c, diff > 0 ? 4 : 6);
    exception(c, 6, c.m_pc, 30);
  } else {
    c.m_n = 0;
    idle(c, 6);
  }
}

// ---- binary-coded decimal ---------------------------------------------------

namespace {

u32 bcd_add(u32 d, u32 s, u32& x, u32& c, u32& v, u32& n, u32& z) {
  u32 bin = d + s + x;
  u32 res = bin;
  if (((d & 0x0F) + (s & 0x0F) + x) > 9) res += 6;
  // The decimal carry comes from the binary sum, before the low digit's
  // correction, which matters only for digits above 9.
  u32 carry = bin > 0x99 ? 1u : 0u;
  if (carry) res += 0x60;
  v = (~bin & res & 0x80) ? 1 : 0;
  c = x = carry;
  res &= 0xFF;
  n = res >> 7;
  if (res) z = 0;
  return res;
}

u32 bcd_sub(u32 d, u32 s, u32& x, u32& c, u32& v, u32& n, u32& z) {
  u32 bin = (d - s - x) & 0x3FF;
  u32 res = bin;
  bool low_borrow = i32(d & 0x0F) - i32(s & 0x0F) - i32(x) < 0;
  if (low_borrow) res -= 6;
  u32 carry = (d < s + x) ? 1u : 0u;
  if (carry) res -= 0x60;
  u32 out = res & 0xFF;
  c = x = carry | ((res >> 8) & 1);
  v = (bin & ~out & 0x80) ? 1 : 0;
  n = out >> 7;
  if (out) z = 0;
  return out;
}

}  // namespace

// Dx = Dx op Dy, on the low bytes.
template <O::BcdOp F>
void O::bcd_reg(Core& c, u32 op) {
  u32 dx = (op >> 9) & 7;
  u32 r = F(c.m_d[dx] & 0xFF, c.m_d[op & 7] & 0xFF, c.m_x, c.m_c, c.m_v, c.m_n, c.m_z);
  set_dn<size_byte>(c, dx, r);
  idle(c, 2);
}

// -(Ax) = -(Ax) op -(Ay); A7 steps by two to keep the stack even.
template <O::BcdOp F>
void O::bcd_mem(Core& c, u32 op) {
  u32 s = read_ea<size_byte>(c, ea_predec, op & 7);
  u32 rx = (op >> 9) & 7;
  c.m_a[rx] -= rx == 7 ? 2 : 1;
  u32 a = c.m_a[rx];
  u32 d = read8(c, a);
  write8(c, a, F(d, s, c.m_x, c.m_c, c.m_v, c.m_n, c.m_z));
}

void O::abcd_reg(Core& c, u32 op) { bcd_reg<bcd_add>(c, op); }
void O::sbcd_reg(Core& c, u32 op) { bcd_reg<bcd_sub>(c, op); }
void O::abcd_mem(Core& c, u32 op) { bcd_mem<bcd_add>(c, op); }
void O::sbcd_mem(Core& c, u32 op) { bcd_mem<bcd_sub>(c, op); }

void O::nbcd(Core& c, u32 op) {
  modify<size_byte>(c, op, 0, [&](u32 d) {
    return bcd_sub(0, d, c.m_x, c.m_c, c.m_v, c.m_n, c.m_z);
  });
  if (((op >> 3) & 7) == 0) idle(c, 2);
}

// The decode table names these instantiations.
#define VRN_SIZES2(fn, arg)                    \
  template void O::fn<size_byte, arg>(Core&, u32); \
  template void O::fn<size_word, arg>(Core&, u32); \
  template void O::fn<size_long, arg>(Core&, u32);
#define VRN_SIZES(fn)                     \
  template void O::fn<size_byte>(Core&, u32); \
  template void O::fn<size_word>(Core&, u32); \
  template void O::fn<size_long>(Core&, u32);
VRN_SIZES2(add_ea_dn, false)
VRN_SIZES2(add_ea_dn, true)
VRN_SIZES2(add_dn_ea, false)
VRN_SIZES2(add_dn_ea, true)
VRN_SIZES2(addi, false)
VRN_SIZES2(addi, true)
VRN_SIZES2(addq, false)
VRN_SIZES2(addq, true)
VRN_SIZES2(addx_reg, false)
VRN_SIZES2(addx_reg, true)
VRN_SIZES2(addx_mem, false)
VRN_SIZES2(addx_mem, true)
template void O::adda<size_word, false>(Core&, u32);
template void O::adda<size_long, false>(Core&, u32);
template void O::adda<size_word, true>(Core&, u32);
template void O::adda<size_long, true>(Core&, u32);
VRN_SIZES(cmp)
template void O::cmpa<size_word>(Core&, u32);
template void O::cmpa<size_long>(Core&, u32);
VRN_SIZES(cmpi)
VRN_SIZES(cmpm)
VRN_SIZES(neg)
VRN_SIZES(negx)
VRN_SIZES(clr)
VRN_SIZES(tst)
#undef VRN_SIZES
#undef VRN_SIZES2

}  // namespace vrn::cpu::m68000
