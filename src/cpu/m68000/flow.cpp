// Program flow: the conditions, Bcc, BRA, BSR, DBcc, JMP, JSR, the returns,
// TRAP, TRAPV, NOP, RESET and STOP.
#include "cpu/m68000/ops.h"

namespace vrn::cpu::m68000 {

using O = Core::Ops;

bool O::condition(const Core& c, u32 cc) {
  switch (cc) {
    case 0: return true;
    case 1: return false;
    case 2: return !c.m_c && !c.m_z;
    case 3: return c.m_c || c.m_z;
    case 4: return !c.m_c;
    case 5: return c.m_c;
    case 6: return !c.m_z;
    case 7: return c.m_z;
    case 8: return !c.m_v;
    case 9: return c.m_v;
    case 10: return !c.m_n;
    case 11: return c.m_n;
    case 12: return c.m_n == c.m_v;
    case 13: return c.m_n != c.m_v;
    case 14: return !c.m_z && c.m_n == c.m_v;
    default: return c.m_z || c.m_n != c.m_v;
  }
}

// Control addressing. For the flow-change instructions (`flow`) the first
// extension word is already in the prefetch register and the chip spends
// internal cycles instead; LEA and PEA fetch theirs like any operand.
u32 O::control_address(Core& c, u32 kind, u32 reg, bool flow) {
  auto word = [&]() { return flow ? take_prefetched(c) : fetch(c); };
  switch (kind) {
    case ea_ind:
      return c.m_a[reg];
    case ea_d16:
    case ea_pc_d16: {
      u32 base = kind == ea_d16 ? c.m_a[reg] : c.m_pc;
      u32 a = base + u32(i32(i16(word())));
      if (flow) idle(c, 2);
      return a;
    }
    case ea_index:
    case ea_pc_index: {
      u32 base = kind == ea_index ? c.m_a[reg] : c.m_pc;
      u32 ext = word();
      u32 xn = (ext & 0x8000) ? c.m_a[(ext >> 12) & 7] : c.m_d[(ext >> 12) & 7];
      if (!(ext & 0x0800)) xn = u32(i32(i16(xn)));
      idle(c, flow ? 6 : 4);
      return base + xn + u32(i32(i8(ext)));
    }
    case ea_abs_w: {
      u32 a = u32(i32(i16(word())));
      if (flow) idle(c, 2);
      return a;
    }
    default: {
      u32 hi = word();
      return (hi << 16) | fetch(c);
    }
  }
}

void O::bcc(Core& c, u32 op) {
  u32 base = c.m_start_pc + 2;
  u32 disp = u32(i32(i8(op)));
  bool wide = (op & 0xFF) == 0;
  if (condition(c, (op >> 8) & 15)) {
    if (wide) disp = u32(i32(i16(take_prefetched(c))));
    idle(c, 2);
    jump(c, base + disp);
    return;
  }
  idle(c, 4);
  if (wide) fetch(c);
}

void O::bsr(Core& c, u32 op) {
  u32 base = c.m_start_pc + 2;
  u32 disp = u32(i32(i8(op)));
  if ((op & 0xFF) == 0) disp = u32(i32(i16(take_prefetched(c))));
  idle(c, 2);
  u32 target = base + disp;
  push32(c, c.m_pc);
  c.m_fault_pc = target;
  jump(c, target);
}

void O::dbcc(Core& c, u32 op) {
  u32 base = c.m_start_pc + 2;
  if (condition(c, (op >> 8) & 15)) {
    idle(c, 4);
    fetch(c);
    return;
  }
  u32& dn = c.m_d[op & 7];
  u32 count = (dn - 1) & 0xFFFF;
  if (count != 0xFFFF) {
    u32 disp = u32(i32(i16(take_prefetched(c))));
    idle(c, 2);
    c.m_fault_pc = c.m_start_pc + 4;
    // A faulting target leaves the counter as it was.
    if ((base + disp) & 1) address_error(c, base + disp, true, true);
    dn = (dn & 0xFFFF0000) | count;
    jump(c, base + disp);
    return;
  }
  dn = (dn & 0xFFFF0000) | count;
  idle(c, 6);
  fetch(c);
}

void O::jmp(Core& c, u32 op) {
  jump(c, control_address(c, kind_of(op), op & 7, true));
}

void O::jsr(Core& c, u32 op) {
  u32 target = control_address(c, kind_of(op), op & 7, true);
  c.m_fault_pc = c.m_pc;
  // The target is checked before the return address is stacked.
  if (target & 1) address_error(c, target, true, true);
  push32(c, c.m_pc);
  jump(c, target);
}

void O::rts(Core& c, u32) {
  u32 target = read32(c, c.m_a[7]);
  c.m_a[7] += 4;
  jump(c, target);
}

void O::rtr(Core& c, u32) {
  u32 ccr = read16(c, c.m_a[7]);
  c.m_a[7] += 2;
  u32 target = read32(c, c.m_a[7]);
  c.m_a[7] += 4;
  c.set_ccr(u8(ccr));
  jump(c, target);
}

void O::rte(Core& c, u32) {
  if (!c.m_s) {
    privilege_violation(c);
    return;
  }
  u32 sr = read16(c, c.m_a[7]);
  c.m_a[7] += 2;
  u32 target = read32(c, c.m_a[7]);
  c.m_a[7] += 4;
  c.set_sr(u16(sr));
  jump(c, target);
}

void O::trap(Core& c, u32 op) { exception(c, 32 + (op & 15), c.m_pc, 30); }

void O::trapv(Core& c, u32) {
  if (c.m_v) exception(c, 7, c.m_pc, 30);
}

void O::nop(Core&, u32) {}

void O::reset_(Core& c, u32) {
  if (!c.m_s) {
    privilege_violation(c);
    return;
  }
  // The RESET line is driven for 124 clocks; nothing on the boards listens.
  idle(c, 128);
}

void O::stop(Core& c, u32) {
  if (!c.m_s) {
    privilege_violation(c);
    return;
  }
  // The new SR comes from the prefetch register; the chip stops without
  // refilling it.
  u32 sr = take_prefetched(c);
  c.set_sr(u16(sr));
  c.m_stopped = true;
}

}  // namespace vrn::cpu::m68000
