// Unprefixed opcodes and their DD/FD forms. A DD or FD prefix swaps HL for IX
// or IY, H and L for the index halves, and (HL) for (IX+d) with the real H and
// L kept beside the displaced operand; the same body serves all three.
#include <array>

#include "app/log.h"
#include "cpu/z80/alu.h"

namespace vrn::cpu::z80 {

namespace {

// Opcodes that a DD or FD prefix changes: everything that names H, L, (HL)
// or HL, plus the CB page. After any other opcode the prefix is dead.
constexpr std::array<bool, 256> make_index_forms() {
  std::array<bool, 256> t{};
  const u8 list[] = {0x09, 0x19, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x29, 0x2A, 0x2B, 0x2C,
                     0x2D, 0x2E, 0x34, 0x35, 0x36, 0x39, 0xCB, 0xE1, 0xE3, 0xE5, 0xE9, 0xF9};
  for (u8 op : list) t[op] = true;
  for (int op = 0x40; op < 0xC0; ++op) {
    if (op == 0x76) continue;
    int dst = (op >> 3) & 7;
    int src = op & 7;
    bool uses_hl = src == 4 || src == 5 || src == 6;
    if (op < 0x80 && (dst == 4 || dst == 5 || dst == 6)) uses_hl = true;
    t[op] = uses_hl;
  }
  return t;
}

constexpr std::array<bool, 256> index_forms = make_index_forms();

}  // namespace

template <Core::Index X>
void Core::execute(u8 op) {
  u16& xr = X == Index::hl ? m_hl : (X == Index::ix ? m_ix : m_iy);
  constexpr bool indexed = X != Index::hl;

  // The memory operand of the (HL) forms: (IX+d) costs the displacement read
  // and five internal cycles while the adder runs.
  auto operand_address = [&]() -> u16 {
    if constexpr (indexed) {
      i8 d = i8(fetch8());
      internal(5);
      u16 address = u16(xr + d);
      m_wz = address;
      m_index_address = address;
      return address;
    } else {
      return m_hl;
    }
  };
  // Register fields under the prefix: H and L become the index halves.
  auto get_r = [&](u8 r) -> u8 {
    if constexpr (indexed) {
      if (r == 4) return u8(xr >> 8);
      if (r == 5) return u8(xr);
    }
    return reg8(r);
  };
  auto set_r = [&](u8 r, u8 v) {
    if constexpr (indexed) {
      if (r == 4) {
        xr = u16((xr & 0x00FF) | (v << 8));
        return;
      }
      if (r == 5) {
        xr = u16((xr & 0xFF00) | v);
        return;
      }
    }
    set_reg8(r, v);
  };
  auto pair = [&](u8 p) -> u16& {
    switch (p & 3) {
      case 0: return m_bc;
      case 1: return m_de;
      case 2: return xr;
      default: return m_sp;
    }
  };

  // 0x40-0xBF: LD r,r' and the eight-bit arithmetic on registers and memory.
  if (op >= 0x40 && op < 0xC0) {
    u8 src = op & 7;
    if (op < 0x80) {
      u8 dst = (op >> 3) & 7;
      if (op == 0x76) {
        m_halted = 1;
        m_pending |= pending_halt;
      } else if (dst == 6) {
        u16 address = operand_address();
        write(address, reg8(src));
      } else if (src == 6) {
        u16 address = operand_address();
        set_reg8(dst, read(address));
      } else {
        set_r(dst, get_r(src));
      }
    } else {
      u8 v = src == 6 ? read(operand_address()) : get_r(src);
      alu8(u8(op >> 3), v);
    }
    return;
  }

  switch (op) {
    case 0x00: break;  // NOP

    // LD rr,nn
    case 0x01: case 0x11: case 0x21: case 0x31:
      pair(u8(op >> 4)) = fetch16();
      break;

    // LD (BC),A / LD (DE),A: WZ gets the next address low and A high
    case 0x02: case 0x12: {
      u16 address = op == 0x02 ? m_bc : m_de;
      write(address, a());
      m_wz = u16(((address + 1) & 0xFF) | (a() << 8));
      break;
    }
    case 0x0A: case 0x1A: {
      u16 address = op == 0x0A ? m_bc : m_de;
      set_a(read(address));
      m_wz = u16(address + 1);
      break;
    }

    // INC rr / DEC rr
    case 0x03: case 0x13: case 0x23: case 0x33:
      internal(2);
      pair(u8(op >> 4))++;
      break;
    case 0x0B: case 0x1B: case 0x2B: case 0x3B:
      internal(2);
      pair(u8(op >> 4))--;
      break;

    // INC r / DEC r / LD r,n
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C: {
      u8 r = (op >> 3) & 7;
      set_r(r, inc8(get_r(r)));
      break;
    }
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {
      u8 r = (op >> 3) & 7;
      set_r(r, dec8(get_r(r)));
      break;
    }
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
      set_r((op >> 3) & 7, fetch8());
      break;
    case 0x34: case 0x35: {
      u16 address = operand_address();
      u8 v = read(address);
      internal(1);
      write(address, op == 0x34 ? inc8(v) : dec8(v));
      break;
    }
    case 0x36: {
      // LD (IX+d),n: the immediate follows the displacement, so the adder
      // overlaps the immediate read and only two internal cycles remain.
      u16 address;
      if constexpr (indexed) {
        i8 d = i8(fetch8());
        u8 n = fetch8();
        internal(2);
        address = u16(xr + d);
        m_wz = address;
        m_index_address = address;
        write(address, n);
      } else {
        address = m_hl;
        write(address, fetch8());
      }
      break;
    }

    // Accumulator rotates: S, Z and P/V stay.
    case 0x07: case 0x0F: case 0x17: case 0x1F: {
      u8 v = a();
      u8 r;
      u8 c;
      switch (op) {
        case 0x07: c = v >> 7; r = u8((v << 1) | c); break;
        case 0x0F: c = v & 1; r = u8((v >> 1) | (c << 7)); break;
        case 0x17: c = v >> 7; r = u8((v << 1) | (m_fc ? 1 : 0)); break;
        default: c = v & 1; r = u8((v >> 1) | (m_fc ? 0x80 : 0)); break;
      }
      set_a(r);
      m_fxy = r;
      m_fh = 0;
      m_fn = 0;
      m_fc = c;
      m_q = 0;
      break;
    }

    case 0x08: {  // EX AF,AF'
      m_af = u16((m_af & 0xFF00) | compose_f());
      u16 t = m_af;
      m_af = m_af2;
      m_af2 = t;
      decompose_f(u8(m_af));
      break;
    }

    // ADD HL,rr
    case 0x09: case 0x19: case 0x29: case 0x39:
      internal(7);
      xr = add16(xr, pair(u8(op >> 4)));
      break;

    case 0x10: {  // DJNZ
      internal(1);
      i8 d = i8(fetch8());
      m_bc = u16(m_bc - 0x100);
      if (m_bc >> 8) {
        internal(5);
        m_pc = u16(m_pc + d);
        m_wz = m_pc;
      }
      break;
    }
    case 0x18: {  // JR
      i8 d = i8(fetch8());
      internal(5);
      m_pc = u16(m_pc + d);
      m_wz = m_pc;
      break;
    }
    case 0x20: case 0x28: case 0x30: case 0x38: {  // JR cc
      i8 d = i8(fetch8());
      if (condition(u8((op >> 3) & 3))) {
        internal(5);
        m_pc = u16(m_pc + d);
        m_wz = m_pc;
      }
      break;
    }

    case 0x22: {  // LD (nn),HL
      u16 address = fetch16();
      write16(address, xr);
      m_wz = u16(address + 1);
      break;
    }
    case 0x2A: {  // LD HL,(nn)
      u16 address = fetch16();
      xr = read16(address);
      m_wz = u16(address + 1);
      break;
    }
    case 0x32: {  // LD (nn),A
      u16 address = fetch16();
      write(address, a());
      m_wz = u16(((address + 1) & 0xFF) | (a() << 8));
      break;
    }
    case 0x3A: {  // LD A,(nn)
      u16 address = fetch16();
      set_a(read(address));
      m_wz = u16(address + 1);
      break;
    }

    case 0x27: daa(); break;
    case 0x2F: {  // CPL
      u8 r = u8(~a());
      set_a(r);
      m_fxy = r;
      m_fh = 0x10;
      m_fn = 1;
      m_q = 0;
      break;
    }
    // SCF and CCF: X/Y from A, ORed with the old flags only when the previous
    // instruction left the flags alone (Q still 0x28).
    case 0x37:
      m_fxy = u8(a() | (m_fxy & m_q_prev));
      m_fc = 1;
      m_fh = 0;
      m_fn = 0;
      m_q = 0;
      break;
    case 0x3F:
      m_fxy = u8(a() | (m_fxy & m_q_prev));
      m_fh = m_fc ? 0x10 : 0;
      m_fc = m_fc ? 0 : 1;
      m_fn = 0;
      m_q = 0;
      break;

    // RET cc
    case 0xC0: case 0xC8: case 0xD0: case 0xD8: case 0xE0: case 0xE8: case 0xF0: case 0xF8:
      internal(1);
      if (condition(u8(op >> 3))) {
        m_pc = pop();
        m_wz = m_pc;
      }
      break;

    // POP rr
    case 0xC1: case 0xD1: case 0xE1:
      pair(u8(op >> 4)) = pop();
      break;
    case 0xF1: {
      m_af = pop();
      decompose_f(u8(m_af));
      break;
    }

    // JP cc,nn / JP nn
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: case 0xE2: case 0xEA: case 0xF2: case 0xFA: {
      u16 target = fetch16();
      m_wz = target;
      if (condition(u8(op >> 3))) m_pc = target;
      break;
    }
    case 0xC3:
      m_pc = fetch16();
      m_wz = m_pc;
      break;

    // CALL cc,nn / CALL nn
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xE4: case 0xEC: case 0xF4: case 0xFC: {
      u16 target = fetch16();
      m_wz = target;
      if (condition(u8(op >> 3))) {
        internal(1);
        push(m_pc);
        m_pc = target;
      }
      break;
    }
    case 0xCD: {
      u16 target = fetch16();
      m_wz = target;
      internal(1);
      push(m_pc);
      m_pc = target;
      break;
    }

    // PUSH rr
    case 0xC5: case 0xD5: case 0xE5:
      internal(1);
      push(pair(u8(op >> 4)));
      break;
    case 0xF5:
      internal(1);
      m_af = u16((m_af & 0xFF00) | compose_f());
      push(m_af);
      break;

    // ALU A,n
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
      alu8(u8(op >> 3), fetch8());
      break;

    // RST p
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
      internal(1);
      push(m_pc);
      m_pc = op & 0x38;
      m_wz = m_pc;
      break;

    case 0xC9:  // RET
      m_pc = pop();
      m_wz = m_pc;
      break;

    case 0xCB:
      if constexpr (indexed) {
        // DD CB d op: the displacement and the operation byte are plain reads
        // (no refresh), and the adder takes two cycles after them.
        i8 d = i8(fetch8());
        u16 address = u16(xr + d);
        m_wz = address;
        m_index_address = address;
        u8 sub = fetch8();
        internal(2);
        execute_index_cb(address, sub);
      } else {
        execute_cb();
      }
      break;

    case 0xD3: {  // OUT (n),A
      u8 n = fetch8();
      u16 port = u16((a() << 8) | n);
      out(port, a());
      m_wz = u16((a() << 8) | ((n + 1) & 0xFF));
      break;
    }
    case 0xDB: {  // IN A,(n)
      u8 n = fetch8();
      u16 port = u16((a() << 8) | n);
      set_a(in(port));
      m_wz = u16(port + 1);
      break;
    }

    case 0xD9: {  // EXX
      u16 t = m_bc;
      m_bc = m_bc2;
      m_bc2 = t;
      t = m_de;
      m_de = m_de2;
      m_de2 = t;
      t = m_hl;
      m_hl = m_hl2;
      m_hl2 = t;
      break;
    }

    case 0xDD: execute_index_prefix(0xDD); break;
    case 0xFD: execute_index_prefix(0xFD); break;
    case 0xED: execute_ed(); break;

    case 0xE3: {  // EX (SP),HL
      u16 v = read16(m_sp);
      internal(1);
      write(u16(m_sp + 1), u8(xr >> 8));
      write(m_sp, u8(xr));
      internal(2);
      xr = v;
      m_wz = v;
      break;
    }
    case 0xE9: m_pc = xr; break;  // JP (HL)
    case 0xEB: {                  // EX DE,HL
      u16 t = m_de;
      m_de = m_hl;
      m_hl = t;
      break;
    }
    case 0xF3:  // DI
      m_iff1 = m_iff2 = 0;
      break;
    case 0xFB:  // EI: the next instruction runs before any interrupt
      m_iff1 = m_iff2 = 1;
      m_pending |= pending_ei_delay;
      break;
    case 0xF9:  // LD SP,HL
      internal(2);
      m_sp = xr;
      break;
    default: break;
  }
}

// DD or FD: fetch the opcode it modifies. A prefix before an opcode without
// an indexed form is dead; the opcode runs unprefixed, and another prefix
// after it starts over, so chains of prefixes work. A chain holds off
// interrupts as the chip does, but not past the end of the budget: there the
// last prefix is left unfetched for the next run, so code made of nothing but
// prefixes cannot hold the host.
void Core::execute_index_prefix(u8 prefix) {
  for (;;) {
    u16 prefix_address = u16(m_pc - 1);
    u8 op = fetch_opcode();
    if (index_forms[op]) {
      if (prefix == 0xDD) execute<Index::ix>(op);
      else execute<Index::iy>(op);
      return;
    }
    if (log::level() <= log::debug)
      log::write(log::debug, "z80: ill. opcode $%02x $%02x ($%04x)", prefix, op, prefix_address);
    if (op != 0xDD && op != 0xFD) {
      execute<Index::hl>(op);
      return;
    }
    if (m_remaining <= 0) {
      m_remaining += m_m1_cost;
      m_pc = u16(m_pc - 1);
      m_r = u8(m_r - 1);
      return;
    }
    prefix = op;
  }
}

template void Core::execute<Core::Index::hl>(u8);

}  // namespace vrn::cpu::z80
