// External interrupt lines, interrupt delivery through the interrupt table,
// and the IAC messages the program sends to the processor itself.
#include "app/log.h"
#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {

void Core::set_irq_line(i32 line, i32 state) {
  // The KB has four lines; any other number reads as an unmapped line.
  if (line < 0 || line > 3) {
    if (log::level() <= log::warn)
      log::write_once(log::warn, "i960: interrupt line %d is in IAC mode, which is unsupported", line);
    return;
  }
  const u8 asserted = state != 0 ? 1 : 0;
  if (m_line_states[line] == asserted) return;
  m_line_states[line] = asserted;

  const u32 table = m_bus->read32(m_prcb + 20);
  const u32 vector = (m_interrupt_map >> (8 * line)) & 0xFF;
  if (vector == 0) {
    if (log::level() <= log::warn)
      log::write_once(log::warn, "i960: interrupt line %d is in IAC mode, which is unsupported", line);
    return;
  }
  if (!asserted) return;

  const u32 level = vector >> 3;
  if ((level > priority() || level == 31) && !m_latch_flag) {
    m_latch_flag = 1;
    m_latched_vector = vector;
    m_latched_level = level;
    return;
  }
  // Post it in memory: the pending-priority word, then the vector's bit.
  m_bus->write32(table, m_bus->read32(table) | (1u << level));
  const u32 vectors = table + 4 + 4 * (vector >> 5);
  m_bus->write32(vectors, m_bus->read32(vectors) | (1u << (vector & 31)));
}

void Core::check_latched_interrupt() {
  if (m_latch_flag && (m_latched_level > priority() || m_latched_level == 31)) {
    m_latch_flag = 0;
    take_interrupt(m_latched_vector, m_latched_level);
  }
}

void Core::take_interrupt(u32 vector, u32 level) {
  const u32 table = m_bus->read32(m_prcb + 20);
  const u32 interrupt_stack = m_bus->read32(m_prcb + 24);
  const u32 handler = m_bus->read32(table + 4 + 4 * vector);
  // Already on the interrupt stack when interrupted; else switch to it.
  const u32 stack = (m_pc & 0x2000) ? m_r[reg_sp] : interrupt_stack;
  const u32 old_pc = m_pc;
  const u32 old_ac = m_ac;
  push_frame(handler, 7, ((stack + 63) & ~63u) + 64);
  // The interrupt record below the new frame: saved PC, saved AC and the
  // vector number less the eight reserved vectors.
  const u32 fp = m_r[reg_fp];
  m_bus->write32(fp - 16, old_pc);
  m_bus->write32(fp - 12, old_ac);
  m_bus->write32(fp - 8, vector - 8);
  m_pc = (m_pc & 0xFFE0FBFE) | ((level & 31) << 16) | 0x2002;
}

void Core::check_pending_interrupts() {
  const u32 table = m_bus->read32(m_prcb + 20);
  u32 pending = m_bus->read32(table);
  const u32 current = priority();
  i32 found = -1;
  for (i32 level = 31; level >= 0; --level) {
    if (!(pending & (1u << level))) continue;
    if (u32(level) > current || level == 31) {
      found = level;
      break;
    }
  }
  if (found < 0) return;
  const u32 level = u32(found);

  // Each pending-vector word holds four levels of eight vectors.
  const u32 word_address = table + 4 + (level & ~3u);
  u32 vectors = m_bus->read32(word_address);
  const u32 shift = (level & 3) * 8;
  for (i32 j = 7; j >= 0; --j) {
    const u32 bit = 1u << (shift + u32(j));
    if (!(vectors & bit)) continue;
    vectors &= ~bit;
    m_bus->write32(word_address, vectors);
    if (((vectors >> shift) & 0xFF) == 0) {
      pending &= ~(1u << level);
      m_bus->write32(table, pending);
    }
    take_interrupt(8 * level + u32(j), level);
    return;
  }
  if (log::level() <= log::warn)
    log::write_once(log::warn, "i960: ERROR! no vector found for pending level %d", i32(level));
  pending &= ~(1u << level);
  m_bus->write32(table, pending);
}

void Core::process_iac(u32 address) {
  u32 w[4];
  for (u32 i = 0; i < 4; ++i) w[i] = m_bus->read32(address + 4 * i);
  const u32 type = w[0] >> 24;
  auto note = [&](const char* what) {
    if (log::level() <= log::warn)
      log::write_once(log::warn, "I960: %x: IAC %08x %08x %08x %08x (%s)", m_pip, w[0], w[1], w[2],
                 w[3], what);
  };
  switch (type) {
    case 0x40:
      note("generate IRQ");
      return;
    case 0x41:
      note("test for pending interrupts");
      check_pending_interrupts();
      return;
    case 0x80:
      m_bus->write32(w[1], m_sat);
      m_bus->write32(w[1] + 4, m_prcb);
      return;
    case 0x89:
      note("invalidate internal instruction cache");
      return;
    case 0x8F:
      note("enable/disable breakpoints");
      return;
    case 0x91:
      note("stop processor");
      return;
    case 0x92:
      note("continue initialization");
      return;
    case 0x93:
      m_sat = w[1];
      m_prcb = w[2];
      m_ip = w[3];
      return;
    default:
      fail("I960: %x: IAC %08x %08x %08x %08x\n", m_pip, w[0], w[1], w[2], w[3]);
  }
}

}  // namespace vrn::cpu::i960
