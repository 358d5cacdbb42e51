#pragma once
// Bus access with its cycle charges, flag composition and the arithmetic
// shared by the instruction families. Included only by the core's own files.
#include "cpu/z80/core.h"

namespace vrn::cpu::z80 {

inline bool parity_even(u8 v) { return (__builtin_popcount(v) & 1) == 0; }

inline u8 Core::read(u16 address) {
  m_remaining -= m_mem_cost;
  u8 v = m_bus->read8(address);
  m_data_latch = v;
  return v;
}

inline void Core::write(u16 address, u8 value) {
  m_remaining -= m_mem_cost;
  m_data_latch = value;
  m_bus->write8(address, value);
}

inline u16 Core::read16(u16 address) {
  u8 lo = read(address);
  u8 hi = read(u16(address + 1));
  m_data_latch = u16(lo | (hi << 8));
  return m_data_latch;
}

inline void Core::write16(u16 address, u16 value) {
  write(address, u8(value));
  write(u16(address + 1), u8(value >> 8));
  m_data_latch = value;
}

// An M1 cycle: opcode read plus refresh.
inline u8 Core::fetch_opcode() {
  m_remaining -= m_m1_cost;
  u8 op = m_bus->read8(m_pc);
  m_pc = u16(m_pc + 1);
  m_r = u8(m_r + 1);
  return op;
}

inline u8 Core::fetch8() {
  u8 v = read(m_pc);
  m_pc = u16(m_pc + 1);
  return v;
}

inline u16 Core::fetch16() {
  u16 v = read16(m_pc);
  m_pc = u16(m_pc + 2);
  return v;
}

// The high byte goes out first, to the higher address.
inline void Core::push(u16 value) {
  m_sp = u16(m_sp - 1);
  write(m_sp, u8(value >> 8));
  m_sp = u16(m_sp - 1);
  write(m_sp, u8(value));
}

inline u16 Core::pop() {
  u16 v = read16(m_sp);
  m_sp = u16(m_sp + 2);
  return v;
}

inline u8 Core::in(u16 port) {
  m_remaining -= m_io_cost;
  m_port_scratch = port;
  u8 v = m_bus->port_in(port);
  m_data_latch = v;
  return v;
}

inline void Core::out(u16 port, u8 value) {
  m_remaining -= m_io_cost;
  m_port_scratch = port;
  m_data_latch = value;
  m_bus->port_out(port, value);
}

inline u8 Core::compose_f() const {
  return u8((m_fs & 0x80) | (m_fz ? 0 : 0x40) | (m_fxy & 0x28) | (m_fh & 0x10) |
            (parity_even(m_fp) ? 0x04 : 0) | (m_fn ? 0x02 : 0) | (m_fc ? 0x01 : 0));
}

inline void Core::decompose_f(u8 f) {
  m_fs = f;
  m_fz = (f & 0x40) ? 0 : 1;
  m_fxy = f;
  m_fh = f;
  m_fp = (f & 0x04) ? 0 : 1;
  m_fn = f & 0x02;
  m_fc = f & 0x01;
}

// cc field of the conditional jumps, calls and returns: NZ Z NC C PO PE P M.
inline bool Core::condition(u8 cc) const {
  switch (cc & 7) {
    case 0: return m_fz != 0;
    case 1: return m_fz == 0;
    case 2: return m_fc == 0;
    case 3: return m_fc != 0;
    case 4: return !parity_even(m_fp);
    case 5: return parity_even(m_fp);
    case 6: return (m_fs & 0x80) == 0;
    default: return (m_fs & 0x80) != 0;
  }
}

inline void Core::add8(u8 v, u8 carry) {
  u8 a0 = a();
  unsigned r = unsigned(a0) + v + carry;
  u8 r8 = u8(r);
  m_fs = m_fz = m_fxy = r8;
  m_fh = u8(a0 ^ v ^ r8);
  m_fp = ((a0 ^ r8) & (v ^ r8) & 0x80) ? 0 : 1;
  m_fn = 0;
  m_fc = u8(r >> 8);
  m_q = 0;
  set_a(r8);
}

inline void Core::sub8(u8 v, u8 carry) {
  u8 a0 = a();
  unsigned r = unsigned(a0) - v - carry;
  u8 r8 = u8(r);
  m_fs = m_fz = m_fxy = r8;
  m_fh = u8(a0 ^ v ^ r8);
  m_fp = ((a0 ^ v) & (a0 ^ r8) & 0x80) ? 0 : 1;
  m_fn = 1;
  m_fc = u8((r >> 8) & 1);
  m_q = 0;
  set_a(r8);
}

// A compare is a subtraction that keeps A; X and Y come from the operand.
inline void Core::cp8(u8 v) {
  u8 a0 = a();
  unsigned r = unsigned(a0) - v;
  u8 r8 = u8(r);
  m_fs = m_fz = r8;
  m_fxy = v;
  m_fh = u8(a0 ^ v ^ r8);
  m_fp = ((a0 ^ v) & (a0 ^ r8) & 0x80) ? 0 : 1;
  m_fn = 1;
  m_fc = u8((r >> 8) & 1);
  m_q = 0;
}

inline void Core::logic_flags(u8 r) {
  m_fs = m_fz = m_fxy = m_fp = r;
  m_fn = 0;
  m_fc = 0;
  m_q = 0;
}

inline void Core::and8(u8 v) {
  u8 r = a() & v;
  logic_flags(r);
  m_fh = 0x10;
  set_a(r);
}

inline void Core::xor8(u8 v) {
  u8 r = a() ^ v;
  logic_flags(r);
  m_fh = 0;
  set_a(r);
}

inline void Core::or8(u8 v) {
  u8 r = a() | v;
  logic_flags(r);
  m_fh = 0;
  set_a(r);
}

// Bits 3-5 of the 0x80-0xBF opcodes and of the immediate forms:
// ADD ADC SUB SBC AND XOR OR CP.
inline void Core::alu8(u8 group, u8 v) {
  switch (group & 7) {
    case 0: add8(v, 0); break;
    case 1: add8(v, m_fc ? 1 : 0); break;
    case 2: sub8(v, 0); break;
    case 3: sub8(v, m_fc ? 1 : 0); break;
    case 4: and8(v); break;
    case 5: xor8(v); break;
    case 6: or8(v); break;
    default: cp8(v); break;
  }
}

inline u8 Core::inc8(u8 v) {
  u8 r = u8(v + 1);
  m_fs = m_fz = m_fxy = r;
  m_fh = u8(v ^ r);
  m_fp = r == 0x80 ? 0 : 1;
  m_fn = 0;
  m_q = 0;
  return r;
}

inline u8 Core::dec8(u8 v) {
  u8 r = u8(v - 1);
  m_fs = m_fz = m_fxy = r;
  m_fh = u8(v ^ r);
  m_fp = r == 0x7F ? 0 : 1;
  m_fn = 1;
  m_q = 0;
  return r;
}

// ADD rr,rr: H from bit 11, X/Y from the high byte; S, Z and P/V stay.
inline u16 Core::add16(u16 x, u16 y) {
  unsigned r = unsigned(x) + y;
  m_wz = u16(x + 1);
  m_fxy = u8(r >> 8);
  m_fh = u8((x ^ y ^ r) >> 8);
  m_fn = 0;
  m_fc = u8(r >> 16);
  m_q = 0;
  return u16(r);
}

inline u16 Core::adc16(u16 x, u16 y) {
  unsigned r = unsigned(x) + y + (m_fc ? 1 : 0);
  u16 r16 = u16(r);
  m_wz = u16(x + 1);
  m_fs = m_fxy = u8(r16 >> 8);
  m_fz = r16 != 0;
  m_fh = u8((x ^ y ^ r) >> 8);
  m_fp = ((x ^ r16) & (y ^ r16) & 0x8000) ? 0 : 1;
  m_fn = 0;
  m_fc = u8(r >> 16);
  m_q = 0;
  return r16;
}

inline u16 Core::sbc16(u16 x, u16 y) {
  unsigned r = unsigned(x) - y - (m_fc ? 1 : 0);
  u16 r16 = u16(r);
  m_wz = u16(x + 1);
  m_fs = m_fxy = u8(r16 >> 8);
  m_fz = r16 != 0;
  m_fh = u8((x ^ y ^ r) >> 8);
  m_fp = ((x ^ y) & (x ^ r16) & 0x8000) ? 0 : 1;
  m_fn = 1;
  m_fc = u8((r >> 16) & 1);
  m_q = 0;
  return r16;
}

// Bits 3-5 of the CB 0x00-0x3F opcodes: RLC RRC RL RR SLA SRA SLL SRL.
inline u8 Core::rotate_shift(u8 group, u8 v) {
  u8 r;
  u8 c;
  switch (group & 7) {
    case 0: c = v >> 7; r = u8((v << 1) | c); break;
    case 1: c = v & 1; r = u8((v >> 1) | (c << 7)); break;
    case 2: c = v >> 7; r = u8((v << 1) | (m_fc ? 1 : 0)); break;
    case 3: c = v & 1; r = u8((v >> 1) | (m_fc ? 0x80 : 0)); break;
    case 4: c = v >> 7; r = u8(v << 1); break;
    case 5: c = v & 1; r = u8((v >> 1) | (v & 0x80)); break;
    case 6: c = v >> 7; r = u8((v << 1) | 1); break;
    default: c = v & 1; r = u8(v >> 1); break;
  }
  m_fs = m_fz = m_fxy = m_fp = r;
  m_fh = 0;
  m_fn = 0;
  m_fc = c;
  m_q = 0;
  return r;
}

// BIT: Z and P/V both say "bit clear", S only for bit 7; X/Y come from `xy`.
inline void Core::bit_test(u8 bit, u8 v, u8 xy) {
  u8 masked = u8(v & (1u << bit));
  m_fs = masked;
  m_fz = masked;
  m_fp = masked;
  m_fxy = xy;
  m_fh = 0x10;
  m_fn = 0;
  m_q = 0;
}

inline void Core::daa() {
  u8 a0 = a();
  u8 correction = 0;
  u8 carry = m_fc ? 1 : 0;
  if ((m_fh & 0x10) || (a0 & 0x0F) > 9) correction |= 0x06;
  if (carry || a0 > 0x99) {
    correction |= 0x60;
    carry = 1;
  }
  u8 r;
  if (m_fn) {
    m_fh = ((m_fh & 0x10) && (a0 & 0x0F) < 6) ? 0x10 : 0;
    r = u8(a0 - correction);
  } else {
    m_fh = (a0 & 0x0F) > 9 ? 0x10 : 0;
    r = u8(a0 + correction);
  }
  m_fs = m_fz = m_fxy = m_fp = r;
  m_fc = carry;
  m_q = 0;
  set_a(r);
}

// Register field of an opcode: B C D E H L - A (6 is memory, handled apart).
inline u8 Core::reg8(u8 index) const {
  switch (index & 7) {
    case 0: return u8(m_bc >> 8);
    case 1: return u8(m_bc);
    case 2: return u8(m_de >> 8);
    case 3: return u8(m_de);
    case 4: return u8(m_hl >> 8);
    case 5: return u8(m_hl);
    default: return a();
  }
}

inline void Core::set_reg8(u8 index, u8 v) {
  switch (index & 7) {
    case 0: m_bc = u16((m_bc & 0x00FF) | (v << 8)); break;
    case 1: m_bc = u16((m_bc & 0xFF00) | v); break;
    case 2: m_de = u16((m_de & 0x00FF) | (v << 8)); break;
    case 3: m_de = u16((m_de & 0xFF00) | v); break;
    case 4: m_hl = u16((m_hl & 0x00FF) | (v << 8)); break;
    case 5: m_hl = u16((m_hl & 0xFF00) | v); break;
    case 6: break;
    default: set_a(v); break;
  }
}

}  // namespace vrn::cpu::z80
