// The CB page: rotates and shifts (SLL included), BIT, RES and SET, on
// registers, (HL) and, behind DD/FD, (IX+d) with the result copied to a
// register when the low three opcode bits name one.
#include "cpu/z80/alu.h"

namespace vrn::cpu::z80 {

void Core::execute_cb() {
  u8 op = fetch_opcode();
  u8 r = op & 7;
  u8 y = (op >> 3) & 7;
  u8 group = op >> 6;
  if (r != 6) {
    u8 v = reg8(r);
    switch (group) {
      case 0: set_reg8(r, rotate_shift(y, v)); break;
      case 1: bit_test(y, v, v); break;
      case 2: set_reg8(r, u8(v & ~(1u << y))); break;
      default: set_reg8(r, u8(v | (1u << y))); break;
    }
    return;
  }
  u8 v = read(m_hl);
  internal(1);
  switch (group) {
    // BIT n,(HL) shows the high byte of WZ in X and Y: the last address the
    // chip computed internally.
    case 1: bit_test(y, v, u8(m_wz >> 8)); return;
    case 0: v = rotate_shift(y, v); break;
    case 2: v = u8(v & ~(1u << y)); break;
    default: v = u8(v | (1u << y)); break;
  }
  write(m_hl, v);
}

void Core::execute_index_cb(u16 address, u8 op) {
  u8 r = op & 7;
  u8 y = (op >> 3) & 7;
  u8 group = op >> 6;
  u8 v = read(address);
  internal(1);
  switch (group) {
    case 1: bit_test(y, v, u8(address >> 8)); return;
    case 0: v = rotate_shift(y, v); break;
    case 2: v = u8(v & ~(1u << y)); break;
    default: v = u8(v | (1u << y)); break;
  }
  write(address, v);
  if (r != 6) set_reg8(r, v);
}

}  // namespace vrn::cpu::z80
