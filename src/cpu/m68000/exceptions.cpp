// Exception processing: the six-byte frame of traps and interrupts, the
// fourteen-byte frame of address errors, the halt on a double fault, and the
// status register with its stack switch.
#include "cpu/m68000/ops.h"

namespace vrn::cpu::m68000 {

void Core::set_ccr(u8 value) {
  m_x = (value >> 4) & 1;
  m_n = (value >> 3) & 1;
  m_z = (value >> 2) & 1;
  m_v = (value >> 1) & 1;
  m_c = value & 1;
}

void Core::set_sr(u16 value) {
  bool s = (value & 0x2000) != 0;
  if (s != m_s) {
    u32 other = m_other_sp;
    m_other_sp = m_a[7];
    m_a[7] = other;
    m_s = s;
  }
  m_t = (value & 0x8000) != 0;
  m_mask = (value >> 8) & 7;
  set_ccr(u8(value));
}

// Enters supervisor state with tracing off; returns the SR to stack.
u16 Core::Ops::enter_supervisor(Core& c) {
  u16 old = c.sr();
  if (!c.m_s) {
    u32 other = c.m_other_sp;
    c.m_other_sp = c.m_a[7];
    c.m_a[7] = other;
    c.m_s = true;
  }
  c.m_t = false;
  c.m_stopped = false;
  return old;
}

void Core::Ops::halt(Core& c) {
  c.m_halted = true;
  c.m_stopped = false;
  c.m_remaining = c.m_remaining > 0 ? 0 : c.m_remaining;
}

// Stacks PC and SR, enters supervisor state with tracing off and jumps
// through `vector`. `clocks` is the rest of the exception's time from here.
void Core::Ops::exception(Core& c, u32 vector, u32 pushed_pc, i32 clocks) {
  u16 old_sr = enter_supervisor(c);
  c.m_remaining -= clocks;
  u32 sp = c.m_a[7] - 6;
  if (sp & 1) {
    // The frame itself would fault: a double bus fault.
    halt(c);
    return;
  }
  c.m_a[7] = sp;
  Bus& bus = *c.m_bus;
  bus.write16((sp + 4) & address_mask, u16(pushed_pc));
  bus.write16(sp & address_mask, old_sr);
  bus.write16((sp + 2) & address_mask, u16(pushed_pc >> 16));
  u32 target = bus.read32((vector * 4) & address_mask);
  if (target & 1) {
    // The first prefetch at the handler faults.
    c.m_fault_address = target;
    c.m_fault_status = 0x10 | fc_program(c);
    c.m_fault_pc = target;
    c.m_undo_reg = 8;
    finish_address_error(c);
    return;
  }
  c.m_pc = target;
}

void Core::Ops::privilege_violation(Core& c) {
  c.m_untraced = c.m_t;
  exception(c, 8, c.m_start_pc, 30);
}

void Core::Ops::address_error(Core& c, u32 address, bool read, bool program) {
  c.m_fault_address = address;
  c.m_fault_status = (read ? 0x10u : 0u) | (program ? fc_program(c) : fc_data(c));
  throw AddressError{};
}

void Core::Ops::finish_address_error(Core& c) {
  if (c.m_undo_reg < 8) c.m_a[c.m_undo_reg] = c.m_undo_value;
  u16 old_sr = enter_supervisor(c);
  c.m_remaining -= 54;
  u32 sp = c.m_a[7] - 14;
  if (sp & 1) {
    halt(c);
    return;
  }
  c.m_a[7] = sp;
  Bus& bus = *c.m_bus;
  // The status word carries the opcode's upper bits beside R/W and the
  // function code.
  u32 status = (c.m_ir & 0xFFE0) | c.m_fault_status;
  bus.write16((sp + 12) & address_mask, u16(c.m_fault_pc));
  bus.write16((sp + 8) & address_mask, old_sr);
  bus.write16((sp + 10) & address_mask, u16(c.m_fault_pc >> 16));
  bus.write16((sp + 6) & address_mask, u16(c.m_ir));
  bus.write16((sp + 4) & address_mask, u16(c.m_fault_address));
  bus.write16(sp & address_mask, u16(status));
  bus.write16((sp + 2) & address_mask, u16(c.m_fault_address >> 16));
  u32 target = bus.read32(3 * 4);
  if (target & 1) {
    // An address error while reaching the address-error handler.
    halt(c);
    return;
  }
  c.m_pc = target;
}

void Core::take_interrupt(int level) {
  if (level == 7) m_nmi_pending = false;
  // The acknowledge clears the presented level; it is presented again on the
  // next run or the next change of the inputs.
  m_level = 0;
  m_trace_pending = false;
  u32 pc = m_pc;
  Ops::exception(*this, 24 + u32(level), pc, 44);
  m_mask = u32(level);
}

}  // namespace vrn::cpu::m68000
