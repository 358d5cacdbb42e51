// Data movement: MOVE, MOVEA, MOVEQ, MOVEM, MOVEP, LEA, PEA, EXG, LINK,
// UNLK and the moves to and from SR, CCR and USP.
#include "cpu/m68000/ops.h"

namespace vrn::cpu::m68000 {

using O = Core::Ops;

template <int S>
void O::move(Core& c, u32 op) {
  u32 src = kind_of(op);
  u32 v = read_ea<S>(c, src, op & 7);
  u32 reg = (op >> 9) & 7;
  u32 kind = ea_kind((op >> 6) & 7, reg);
  if (kind == ea_dn) {
    logic_flags<S>(c, v);
    set_dn<S>(c, reg, v);
    return;
  }
  // Byte and word moves set the flags before the destination cycle, so a
  // faulting write leaves them changed. A long move sets them in steps
  // that a faulting write interrupts at different points: all of them when
  // the source came from memory or the destination is -(An) or absolute,
  // only N and Z for a register source to (d16,An) or (d8,An,Xn), none for
  // a register source to (An) or (An)+.
  const bool memory_source = src >= ea_ind && src != ea_imm;
  if constexpr (S != size_long) {
    logic_flags<S>(c, v);
  } else {
    bool early = kind == ea_ind || kind == ea_postinc;
    if (memory_source && early)
      logic_flags<size_word>(c, v);
    else if (memory_source || kind == ea_predec || kind == ea_abs_w || kind == ea_abs_l)
      logic_flags<S>(c, v);
    else if (kind == ea_d16 || kind == ea_index)
      set_nz<S>(c, v);
  }
  c.m_fault_pc = c.m_pc + 2;
  u32 a;
  switch (kind) {
    case ea_ind:
      a = c.m_a[reg];
      break;
    case ea_postinc:
      a = c.m_a[reg];
      remember(c, reg, a);
      c.m_a[reg] += (S == size_byte && reg == 7) ? 2 : Sz<S>::bytes;
      break;
    case ea_predec:
      // No internal cycle: the decrement overlaps the next prefetch, which
      // this form makes before its write. A faulting write therefore comes
      // after that prefetch, with the next opcode already in IR; a long
      // goes out low word first.
      if constexpr (S == size_long) remember(c, reg, c.m_a[reg]);
      c.m_a[reg] -= (S == size_byte && reg == 7) ? 2 : Sz<S>::bytes;
      a = c.m_a[reg];
      if (S != size_byte && (a & 1)) {
        c.m_remaining -= 4;
        if constexpr (S == size_word) c.m_ir = c.m_bus->read16(c.m_pc & address_mask);
        address_error(c, S == size_long ? a + 2 : a, false, false);
      }
      break;
    case ea_d16:
      a = c.m_a[reg] + u32(i32(i16(fetch(c))));
      break;
    case ea_index:
      a = index_address(c, c.m_a[reg], 2);
      break;
    case ea_abs_w:
      a = u32(i32(i16(fetch(c))));
      break;
    default: {
      // The high address word is taken from the prefetch queue and the low
      // word fetched in its place. After a register or immediate source the
      // chip also fetches the next word before it writes, and the stacked PC
      // counts the high word; after a memory source it writes as soon as the
      // low word has arrived and makes that last prefetch after the write.
      u32 hi = fetch(c);
      if (!memory_source) {
        c.m_fault_pc += 2;
        a = (hi << 16) | fetch(c);
        break;
      }
      a = (hi << 16) | take_prefetched(c);
      write<S>(c, a, v);
      idle(c, 4);
      if constexpr (S == size_long) logic_flags<S>(c, v);
      return;
    }
  }
  write<S>(c, a, v);
  if constexpr (S == size_long) logic_flags<S>(c, v);
}

template <int S>
void O::movea(Core& c, u32 op) {
  u32 v = read_ea<S>(c, kind_of(op), op & 7);
  if constexpr (S == size_word) v = u32(i32(i16(v)));
  c.m_a[(op >> 9) & 7] = v;
}

void O::moveq(Core& c, u32 op) {
  u32 v = u32(i32(i8(op)));
  c.m_d[(op >> 9) & 7] = v;
  logic_flags<size_long>(c, v);
}

template <int S>
void O::movem_to_mem(Core& c, u32 op) {
  u32 mask = fetch(c);
  u32 reg = op & 7;
  u32 kind = kind_of(op);
  constexpr u32 step = Sz<S>::bytes;
  if (kind == ea_predec) {
    c.m_fault_pc = c.m_pc + 2;
    // Stored from A7 down to D0; bit 0 of the mask names A7. An address
    // register in the list is stored with its value before the instruction.
    u32 a = c.m_a[reg];
    for (int i = 0; i < 16; ++i) {
      if (!(mask & (1u << i))) continue;
      int r = 15 - i;
      u32 v = r < 8 ? c.m_d[r] : c.m_a[r - 8];
      a -= step;
      // Long words go out low word first here, so a fault names that word.
      if (S == size_long && (a & 1)) address_error(c, a + 2, false, false);
      write<S>(c, a, v);
    }
    c.m_a[reg] = a;
    return;
  }
  u32 a = ea_address<S>(c, kind, reg);
  c.m_fault_pc = c.m_pc + 2;
  for (int r = 0; r < 16; ++r) {
    if (!(mask & (1u << r))) continue;
    u32 v = r < 8 ? c.m_d[r] : c.m_a[r - 8];
    write<S>(c, a, v);
    a += step;
  }
}

template <int S>
void O::movem_to_reg(Core& c, u32 op) {
  u32 mask = fetch(c);
  u32 reg = op & 7;
  u32 kind = kind_of(op);
  constexpr u32 step = Sz<S>::bytes;
  bool program = program_space(kind);
  u32 a = kind == ea_postinc ? c.m_a[reg] : ea_address<S>(c, kind, reg);
  c.m_fault_pc = c.m_pc + 2;
  for (int r = 0; r < 16; ++r) {
    if (!(mask & (1u << r))) continue;
    u32 v = read<S>(c, a, program);
    if constexpr (S == size_word) v = u32(i32(i16(v)));
    if (r < 8) c.m_d[r] = v;
    else c.m_a[r - 8] = v;
    a += step;
  }
  // The sequencer reads one word past the list before it stops.
  read16(c, a, program);
  if (kind == ea_postinc) c.m_a[reg] = a;
}

void O::movep(Core& c, u32 op) {
  u32 dn = (op >> 9) & 7;
  u32 a = c.m_a[op & 7] + u32(i32(i16(fetch(c))));
  switch ((op >> 6) & 3) {
    case 0:  // word, memory to register
      set_dn<size_word>(c, dn, (read8(c, a) << 8) | read8(c, a + 2));
      break;
    case 1: {  // long, memory to register
      u32 v = read8(c, a) << 24;
      v |= read8(c, a + 2) << 16;
      v |= read8(c, a + 4) << 8;
      c.m_d[dn] = v | read8(c, a + 6);
      break;
    }
    case 2:  // word, register to memory
      write8(c, a, c.m_d[dn] >> 8);
      write8(c, a + 2, c.m_d[dn]);
      break;
    default:
      write8(c, a, c.m_d[dn] >> 24);
      write8(c, a + 2, c.m_d[dn] >> 16);
      write8(c, a + 4, c.m_d[dn] >> 8);
      write8(c, a + 6, c.m_d[dn]);
      break;
  }
}

void O::lea(Core& c, u32 op) {
  c.m_a[(op >> 9) & 7] = control_address(c, kind_of(op), op & 7, false);
}

void O::pea(Core& c, u32 op) {
  u32 a = control_address(c, kind_of(op), op & 7, false);
  c.m_fault_pc = c.m_pc + 2;
  push32(c, a);
}

void O::exg(Core& c, u32 op) {
  u32 rx = (op >> 9) & 7, ry = op & 7;
  u32* x;
  u32* y;
  switch ((op >> 3) & 0x1F) {
    case 0x08: x = &c.m_d[rx]; y = &c.m_d[ry]; break;
    case 0x09: x = &c.m_a[rx]; y = &c.m_a[ry]; break;
    default: x = &c.m_d[rx]; y = &c.m_a[ry]; break;
  }
  u32 t = *x;
  *x = *y;
  *y = t;
  idle(c, 2);
}

void O::link(Core& c, u32 op) {
  u32 reg = op & 7;
  u32 d = u32(i32(i16(fetch(c))));
  c.m_fault_pc = c.m_pc + 2;
  u32 sp = c.m_a[7] - 4;
  write32(c, sp, c.m_a[reg]);
  c.m_a[7] = sp;
  c.m_a[reg] = sp;
  c.m_a[7] += d;
}

void O::unlk(Core& c, u32 op) {
  u32 reg = op & 7;
  c.m_fault_pc = c.m_pc + 2;
  u32 frame = c.m_a[reg];
  u32 v = read32(c, frame);
  c.m_a[7] = frame + 4;
  c.m_a[reg] = v;
}

void O::move_from_sr(Core& c, u32 op) {
  u32 reg = op & 7;
  u32 kind = kind_of(op);
  u32 sr = c.sr();
  if (kind == ea_dn) {
    set_dn<size_word>(c, reg, sr);
    idle(c, 2);
    return;
  }
  // Read before written, as CLR does.
  u32 a = ea_address<size_word>(c, kind, reg);
  read16(c, a);
  write16(c, a, sr);
}

void O::move_to_ccr(Core& c, u32 op) {
  u32 v = read_ea<size_word>(c, kind_of(op), op & 7);
  c.set_ccr(u8(v));
  idle(c, 8);
}

void O::move_to_sr(Core& c, u32 op) {
  if (!c.m_s) {
    privilege_violation(c);
    return;
  }
  u32 v = read_ea<size_word>(c, kind_of(op), op & 7);
  c.set_sr(u16(v));
  idle(c, 8);
}

void O::move_usp(Core& c, u32 op) {
  if (!c.m_s) {
    privilege_violation(c);
    return;
  }
  u32 reg = op & 7;
  if (op & 8) c.m_a[reg] = c.m_other_sp;
  else c.m_other_sp = c.m_a[reg];
}

template void O::move<size_byte>(Core&, u32);
template void O::move<size_word>(Core&, u32);
template void O::move<size_long>(Core&, u32);
template void O::movea<size_word>(Core&, u32);
template void O::movea<size_long>(Core&, u32);
template void O::movem_to_mem<size_word>(Core&, u32);
template void O::movem_to_mem<size_long>(Core&, u32);
template void O::movem_to_reg<size_word>(Core&, u32);
template void O::movem_to_reg<size_long>(Core&, u32);

}  // namespace vrn::cpu::m68000
