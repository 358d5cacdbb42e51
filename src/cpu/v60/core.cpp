// Run loop, reset, PSW and stack switching, interrupts, instruction fetch,
// the data spaces, faults and the saved state.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "app/log.h"
#include "cpu/v60/v60.h"
#include "state/archive.h"

namespace vrn::cpu::v60 {

u16 Space::read16_odd(u32 a) const {
  const u32 lo = bus->read16((a - 1) & mask);
  const u32 hi = bus->read16((a + 1) & mask);
  return u16((hi << 8 | lo >> 8) & 0xFFFF);
}

u32 Space::read32_odd(u32 a) const {
  const u32 w0 = bus->read16((a - 1) & mask);
  const u32 w1 = bus->read16((a + 1) & mask);
  const u32 w2 = bus->read16((a + 3) & mask);
  return (w0 >> 8) | w1 << 8 | (w2 & 0xFF) << 24;
}

void Space::write16_odd(u32 a, u16 v) const {
  bus->write8(a & mask, u8(v));
  bus->write8((a + 1) & mask, u8(v >> 8));
}

void Space::write32_odd(u32 a, u32 v) const {
  bus->write8(a & mask, u8(v));
  // The middle two bytes go out as one halfword cycle at the odd address.
  bus->write16((a + 1) & mask, u16(v >> 8));
  bus->write8((a + 3) & mask, u8(v >> 24));
}

Core::Core() = default;

void Core::reset() {
  pc() = m_reset_pc;
  m_reg[reg_psw] = 0x10000000;
  m_reg[reg_sbr] = 0;
  m_reg[reg_sycw] = 0x70;
  m_reg[reg_tkcw] = 0xE000;
  m_reg[reg_psw2] = 0xF002;
  m_cy = m_ov = m_s = m_z = 0;
  m_irq = 0;
  m_halted = 0;
  m_faulted = 0;
  m_fault_text.clear();
  m_string_index = 0;
}

u32 Core::read_psw() {
  u32 psw = (m_reg[reg_psw] & ~0xFu) | (m_z ? 1u : 0u) | (m_s ? 2u : 0u) | (m_ov ? 4u : 0u) |
            (m_cy ? 8u : 0u);
  m_reg[reg_psw] = psw;
  return psw;
}

// Changing the interrupt-stack bit or, on a level stack, the execution level
// banks the live SP away and brings in the stack pointer of the new context.
void Core::write_psw(u32 value) {
  u32 old = m_reg[reg_psw];
  bool reload = false;
  if ((old ^ value) & psw_interrupt_stack) {
    m_reg[(old & psw_interrupt_stack) ? reg_isp : level_sp_index(old)] = sp();
    reload = true;
  } else if (!(old & psw_interrupt_stack) && ((old ^ value) & 0x03000000)) {
    m_reg[level_sp_index(old)] = sp();
    reload = true;
  }
  m_reg[reg_psw] = value;
  m_z = value & 1;
  m_s = value & 2;
  m_ov = value & 4;
  m_cy = value & 8;
  if (reload) sp() = m_reg[(value & psw_interrupt_stack) ? reg_isp : level_sp_index(value)];
}

void Core::push(u32 v) {
  sp() -= 4;
  m_program->write32(sp(), v);
}

u32 Core::pop() {
  u32 v = m_program->read32(sp());
  sp() += 4;
  return v;
}

void Core::exception_entry(u32 new_psw, const u32* pushed, int count, u32 vector) {
  write_psw(new_psw);
  for (int i = 0; i < count; ++i) push(pushed[i]);
  pc() = m_program->read32((m_reg[reg_sbr] & 0xFFFFF000) + vector * 4);
}

void Core::take_interrupt(u32 vector) {
  u32 old = read_psw();
  const u32 words[2] = {old, pc()};
  exception_entry((old & 0xD4F8FFFF) | 0x90000000, words, 2, vector);
}

void Core::accept_interrupt() {
  if (!m_irq || !(m_reg[reg_psw] & psw_interrupt_enable)) return;
  // A held line (1) stays until the owner drops it; anything else is a
  // single request consumed here.
  if (m_irq != 1) m_irq = 0;
  u32 vector = m_acknowledge ? m_acknowledge(m_acknowledge_user) : 0;
  take_interrupt(vector + 64);
}

void Core::fail(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw Fault(text);
}

int Core::run(int cycles) {
  if (m_faulted || m_halted) return cycles;
  m_remaining = cycles;
  try {
    // An interrupt waits for a string instruction in progress to finish.
    if (m_irq && m_string_index == 0) accept_interrupt();
    while (m_remaining > 0 && !m_halted) {
      m_ppc = pc();
      if (m_trace) m_trace(m_trace_user, pc());
      m_remaining -= 8;
      u8 op = fetch8(pc());
      u32 length = k_opcodes[op](*this);
      pc() += length;
      if (m_string_index == 0) ++m_instructions;
      if (m_irq && m_string_index == 0) accept_interrupt();
    }
  } catch (const Fault& fault) {
    m_faulted = 1;
    m_fault_text = fault.what();
    if (log::level() <= log::error) log::write(log::error, "V60: %s (PPC=%06x)", fault.what(), m_ppc);
    return cycles;
  }
  return cycles - m_remaining;
}

u32 Core::op_unhandled() {
  fail("Unhandled OpCode found : %02x at %08x\n", fetch16(pc()), pc());
}

std::string Core::state_text() {
  char text[256];
  const u32* g = m_reg;
  std::snprintf(text, sizeof text,
                "PC=%06x PPC=%06x PSW=%08x SP=%08x FP=%08x AP=%08x R0=%08x R1=%08x R2=%08x "
                "R3=%08x R4=%08x R5=%08x R6=%08x R7=%08x",
                g[reg_pc], m_ppc, read_psw(), g[reg_sp], g[reg_fp], g[reg_ap], g[0], g[1], g[2],
                g[3], g[4], g[5], g[6], g[7]);
  return text;
}

void Core::serialize(Archive& ar) {
  // Loaded into temporaries first so that a short or bad image leaves the
  // core as it was.
  u32 regs[reg_count];
  std::copy(std::begin(m_reg), std::end(m_reg), regs);
  u8 irq = m_irq, irq2 = m_irq2, cy = m_cy, ov = m_ov, s = m_s, z = m_z, halted = m_halted;
  u32 ppc = m_ppc, stall = m_io_stall;
  u64 count = m_instructions;
  // A string instruction in progress: where it stopped and its operands
  // (the decode scratch of the last instruction otherwise; saved and
  // restored alike all the same, so that a loaded core saves the image it
  // loaded).
  u32 string[] = {m_string_index, m_string_pc, m_op1,          m_op2,          m_length1,
                  m_length2,      m_bit_offset, m_bit_offset1, m_bit_offset2, m_oplen1,
                  m_oplen2};
  ar.io_array(regs);
  ar.io_u8(irq);
  ar.io_u8(irq2);
  ar.io_u32(ppc);
  ar.io_u8(cy);
  ar.io_u8(ov);
  ar.io_u8(s);
  ar.io_u8(z);
  ar.io_u32(stall);
  ar.io_u8(halted);
  ar.io_u64(count);
  ar.io_array(string);
  if (!ar.loading()) return;
  // A paused instruction stops only at a chunk boundary and only on the
  // instruction PC points at; operand lengths always fit an instruction.
  if (string[9] > 64 || string[10] > 64 ||
      (string[0] != 0 && (string[0] % string_chunk != 0 || string[1] != regs[reg_pc])))
    ar.fail();
  if (ar.failed()) return;
  std::copy(std::begin(regs), std::end(regs), m_reg);
  m_irq = irq;
  m_irq2 = irq2;
  m_ppc = ppc;
  m_cy = cy;
  m_ov = ov;
  m_s = s;
  m_z = z;
  m_io_stall = stall;
  m_halted = halted;
  m_instructions = count;
  m_string_index = string[0];
  m_string_pc = string[1];
  m_op1 = string[2];
  m_op2 = string[3];
  m_length1 = string[4];
  m_length2 = string[5];
  m_bit_offset = string[6];
  m_bit_offset1 = string[7];
  m_bit_offset2 = string[8];
  m_oplen1 = string[9];
  m_oplen2 = string[10];
}

}  // namespace vrn::cpu::v60
