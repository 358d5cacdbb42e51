// The ED page: port I/O through BC, 16-bit arithmetic with carry, the
// register pairs to and from memory, NEG, RETN/RETI, IM, the I and R
// transfers, RLD/RRD, and the block transfers, compares and block I/O.
#include <array>

#include "app/log.h"
#include "cpu/z80/alu.h"

namespace vrn::cpu::z80 {

namespace {

// What each ED opcode does. The chip decodes only bits 0-5 of the 0x40-0x7F
// row strictly, so NEG, RETN and IM repeat across it.
enum class Ed : u8 {
  undefined, in_c, out_c, sbc_hl, adc_hl, ld_nn_rr, ld_rr_nn, neg, retn, reti, im0, im1, im2,
  ld_i_a, ld_r_a, ld_a_i, ld_a_r, rrd, rld,
  ldi, ldd, ldir, lddr, cpi, cpd, cpir, cpdr, ini, ind, inir, indr, outi, outd, otir, otdr,
};

constexpr std::array<Ed, 256> make_ed_table() {
  std::array<Ed, 256> t{};
  for (int op = 0x40; op < 0x80; ++op) {
    switch (op & 7) {
      case 0: t[op] = Ed::in_c; break;
      case 1: t[op] = Ed::out_c; break;
      case 2: t[op] = (op & 8) ? Ed::adc_hl : Ed::sbc_hl; break;
      case 3: t[op] = (op & 8) ? Ed::ld_rr_nn : Ed::ld_nn_rr; break;
      case 4: t[op] = Ed::neg; break;
      case 5: t[op] = op == 0x4D ? Ed::reti : Ed::retn; break;
      case 6: {
        const Ed modes[4] = {Ed::im0, Ed::im0, Ed::im1, Ed::im2};
        t[op] = modes[(op >> 3) & 3];
        break;
      }
      default: {
        const Ed row[8] = {Ed::ld_i_a, Ed::ld_r_a, Ed::ld_a_i, Ed::ld_a_r,
                           Ed::rrd,    Ed::rld,    Ed::undefined, Ed::undefined};
        t[op] = row[(op >> 3) & 7];
        break;
      }
    }
  }
  const Ed block[4][4] = {{Ed::ldi, Ed::cpi, Ed::ini, Ed::outi},
                          {Ed::ldd, Ed::cpd, Ed::ind, Ed::outd},
                          {Ed::ldir, Ed::cpir, Ed::inir, Ed::otir},
                          {Ed::lddr, Ed::cpdr, Ed::indr, Ed::otdr}};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) t[0xA0 + row * 8 + col] = block[row][col];
  return t;
}

constexpr std::array<Ed, 256> ed_table = make_ed_table();

}  // namespace

void Core::execute_ed() {
  u16 prefix_address = u16(m_pc - 1);
  u8 op = fetch_opcode();
  u8 y = (op >> 3) & 7;
  auto pair = [&](u8 p) -> u16& {
    switch (p & 3) {
      case 0: return m_bc;
      case 1: return m_de;
      case 2: return m_hl;
      default: return m_sp;
    }
  };
  // A repeating block instruction runs again from its own address; the five
  // extra cycles show the address's high byte in X and Y and leave WZ one past it.
  auto repeat = [&]() {
    internal(5);
    m_pc = u16(m_pc - 2);
    m_wz = u16(m_pc + 1);
    m_fxy = u8(m_pc >> 8);
  };

  switch (ed_table[op]) {
    case Ed::undefined:
      if (log::level() <= log::debug)
        log::write(log::debug, "z80: ill. opcode $ed $%02x ($%04x)", op, prefix_address);
      break;

    case Ed::in_c: {  // IN r,(C); ED 70 sets the flags only
      u8 v = in(m_bc);
      m_wz = u16(m_bc + 1);
      m_fs = m_fz = m_fxy = m_fp = v;
      m_fh = 0;
      m_fn = 0;
      m_q = 0;
      if (y != 6) set_reg8(y, v);
      break;
    }
    case Ed::out_c:  // OUT (C),r; ED 71 drives 0
      out(m_bc, y == 6 ? 0 : reg8(y));
      m_wz = u16(m_bc + 1);
      break;

    case Ed::sbc_hl:
      internal(7);
      m_hl = sbc16(m_hl, pair(y >> 1));
      break;
    case Ed::adc_hl:
      internal(7);
      m_hl = adc16(m_hl, pair(y >> 1));
      break;
    case Ed::ld_nn_rr: {
      u16 address = fetch16();
      write16(address, pair(y >> 1));
      m_wz = u16(address + 1);
      break;
    }
    case Ed::ld_rr_nn: {
      u16 address = fetch16();
      pair(y >> 1) = read16(address);
      m_wz = u16(address + 1);
      break;
    }

    case Ed::neg: {
      u8 v = a();
      set_a(0);
      sub8(v, 0);
      break;
    }
    case Ed::retn:
    case Ed::reti:
      m_pc = pop();
      m_wz = m_pc;
      m_iff1 = m_iff2;
      if (ed_table[op] == Ed::reti) m_bus->reti();
      break;
    case Ed::im0: m_im = 0; break;
    case Ed::im1: m_im = 1; break;
    case Ed::im2: m_im = 2; break;

    case Ed::ld_i_a:
      internal(1);
      m_i = a();
      break;
    case Ed::ld_r_a:
      internal(1);
      m_r = a();
      m_r7 = a() & 0x80;
      break;
    case Ed::ld_a_i:
    case Ed::ld_a_r: {
      internal(1);
      u8 v = ed_table[op] == Ed::ld_a_i ? m_i : u8((m_r & 0x7F) | m_r7);
      set_a(v);
      m_fs = m_fz = m_fxy = v;
      m_fh = 0;
      m_fn = 0;
      m_fp = m_iff2 ? 0 : 1;
      m_q = 0;
      break;
    }

    case Ed::rrd:
    case Ed::rld: {
      u8 v = read(m_hl);
      internal(4);
      u8 acc = a();
      u8 nv;
      if (ed_table[op] == Ed::rld) {
        nv = u8((v << 4) | (acc & 0x0F));
        acc = u8((acc & 0xF0) | (v >> 4));
      } else {
        nv = u8((acc << 4) | (v >> 4));
        acc = u8((acc & 0xF0) | (v & 0x0F));
      }
      set_a(acc);
      write(m_hl, nv);
      m_wz = u16(m_hl + 1);
      m_fs = m_fz = m_fxy = m_fp = acc;
      m_fh = 0;
      m_fn = 0;
      m_q = 0;
      break;
    }

    // LDI/LDD/LDIR/LDDR: X and Y come from bits 3 and 1 of the byte plus A.
    case Ed::ldi:
    case Ed::ldd:
    case Ed::ldir:
    case Ed::lddr: {
      Ed kind = ed_table[op];
      int step = (kind == Ed::ldi || kind == Ed::ldir) ? 1 : -1;
      u8 v = read(m_hl);
      write(m_de, v);
      internal(2);
      m_hl = u16(m_hl + step);
      m_de = u16(m_de + step);
      m_bc = u16(m_bc - 1);
      u8 n = u8(v + a());
      m_fxy = u8((n & 0x08) | ((n & 0x02) << 4));
      m_fh = 0;
      m_fn = 0;
      m_fp = m_bc ? 0 : 1;
      m_q = 0;
      if ((kind == Ed::ldir || kind == Ed::lddr) && m_bc) repeat();
      break;
    }

    // CPI/CPD/CPIR/CPDR: a compare that keeps C; X and Y from A - (HL) - H.
    case Ed::cpi:
    case Ed::cpd:
    case Ed::cpir:
    case Ed::cpdr: {
      Ed kind = ed_table[op];
      int step = (kind == Ed::cpi || kind == Ed::cpir) ? 1 : -1;
      u8 v = read(m_hl);
      internal(5);
      u8 r = u8(a() - v);
      u8 h = u8((a() ^ v ^ r) & 0x10);
      u8 n = u8(r - (h ? 1 : 0));
      m_hl = u16(m_hl + step);
      m_wz = u16(m_wz + step);
      m_bc = u16(m_bc - 1);
      m_fs = m_fz = r;
      m_fh = h;
      m_fxy = u8((n & 0x08) | ((n & 0x02) << 4));
      m_fn = 1;
      m_fp = m_bc ? 0 : 1;
      m_q = 0;
      if ((kind == Ed::cpir || kind == Ed::cpdr) && m_bc && r) repeat();
      break;
    }

    // Block I/O: B counts, HL walks, and the flags come from B and from the
    // byte added to C+1, C-1 or the new L.
    case Ed::ini:
    case Ed::ind:
    case Ed::inir:
    case Ed::indr:
    case Ed::outi:
    case Ed::outd:
    case Ed::otir:
    case Ed::otdr: {
      Ed kind = ed_table[op];
      bool input = kind == Ed::ini || kind == Ed::ind || kind == Ed::inir || kind == Ed::indr;
      bool up = kind == Ed::ini || kind == Ed::inir || kind == Ed::outi || kind == Ed::otir;
      bool repeating = kind == Ed::inir || kind == Ed::indr || kind == Ed::otir || kind == Ed::otdr;
      int step = up ? 1 : -1;
      internal(1);
      u8 v;
      unsigned k;
      if (input) {
        v = in(m_bc);
        m_wz = u16(m_bc + step);
        write(m_hl, v);
        m_bc = u16(m_bc - 0x100);
        m_hl = u16(m_hl + step);
        k = unsigned(v) + u8(u8(m_bc) + step);
      } else {
        v = read(m_hl);
        m_bc = u16(m_bc - 0x100);
        out(m_bc, v);
        m_hl = u16(m_hl + step);
        m_wz = u16(m_bc + step);
        k = unsigned(v) + u8(m_hl);
      }
      u8 b = u8(m_bc >> 8);
      m_fs = m_fz = m_fxy = b;
      m_fn = v >> 7;
      m_fc = k > 0xFF ? 1 : 0;
      m_fh = k > 0xFF ? 0x10 : 0;
      m_fp = u8((k & 7) ^ b);
      m_q = 0;
      if (repeating && b) {
        repeat();
        // While repeating, the chip's counter runs one step ahead: with a
        // carry H and P/V see B moved by the direction of the byte's bit 7.
        u8 t = b;
        if (m_fc) {
          if (v & 0x80) {
            t = u8(b - 1);
            m_fh = (b & 0x0F) == 0x00 ? 0x10 : 0;
          } else {
            t = u8(b + 1);
            m_fh = (b & 0x0F) == 0x0F ? 0x10 : 0;
          }
        }
        if (!parity_even(t & 7)) m_fp ^= 1;
      }
      break;
    }
  }
}

}  // namespace vrn::cpu::z80
