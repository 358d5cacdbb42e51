// The owner's interface: reset, the run loop, interrupt inputs, reports.
#include <cstdio>

#include "app/log.h"
#include "cpu/m68000/ops.h"

namespace vrn::cpu::m68000 {

namespace {

// Stands in for a missing bus: reads give 0, writes are dropped.
class NullBus : public Bus {
 public:
  u8 read8(u32) override { return 0; }
  u16 read16(u32) override { return 0; }
  u32 read32(u32) override { return 0; }
  void write8(u32, u8) override {}
  void write16(u32, u16) override {}
  void write32(u32, u32) override {}
};

Bus* bus_or_null(Bus* bus) {
  static NullBus null_bus;
  return bus ? bus : &null_bus;
}

}  // namespace

Core::Core(Bus* bus) : m_bus(bus_or_null(bus)), m_table(nullptr) {
  // The decode table depends on nothing but the instruction set, so every
  // instance shares one, built on first use.
  static const Handler* const table = [] {
    static Handler t[65536];
    Ops::build_table(t);
    return t;
  }();
  m_table = table;
}

Core::~Core() = default;

void Core::reset() {
  m_asserted = 0;
  m_level = 0;
  m_nmi_pending = false;
  m_total_cycles = 0;
  m_stopped = false;
  m_halted = false;
  m_trace_pending = false;
  m_s = true;
  m_t = false;
  m_mask = 7;
  m_a[7] = m_bus->read32(0);
  m_pc = m_bus->read32(4);
  m_start_pc = m_pc;
  // The first prefetch from an odd start address is a fault the chip cannot
  // handle before it has a stack: it halts.
  if (m_pc & 1) m_halted = true;
}

void Core::execute_one() {
  if (m_halted) {
    // A halted chip only waits for reset.
    m_remaining = m_remaining > 0 ? 0 : m_remaining - 4;
    return;
  }
  if (m_trace_pending) {
    m_trace_pending = false;
    Ops::exception(*this, 9, m_pc, 34);
    return;
  }
  if (m_nmi_pending) {
    take_interrupt(7);
    return;
  }
  if (m_level > m_mask) {
    take_interrupt(m_level);
    return;
  }
  if (m_stopped) {
    // STOP holds the bus idle until an interrupt; the budget simply runs out.
    m_remaining = m_remaining > 0 ? 0 : m_remaining - 4;
    return;
  }
  m_start_pc = m_pc;
  m_fault_pc = m_pc + 2;
  m_undo_reg = 8;
  bool tracing = m_t;
  u32 op = Ops::fetch(*this);
  m_ir = op;
  ++m_instructions;
  if (m_trace_hook) m_trace_hook(m_trace_user, m_start_pc, u16(op));
  try {
    m_table[op](*this, op);
  } catch (const AddressError&) {
    Ops::finish_address_error(*this);
    return;
  }
  // A completed instruction is traced, TRAP and the other instruction traps
  // included (the trace then stacks the handler's address); one refused as
  // illegal or privileged never completed and is not.
  if (tracing) {
    if (m_untraced) m_untraced = false;
    else m_trace_pending = true;
  }
}

i32 Core::step() {
  i32 before = m_remaining = 0;
  execute_one();
  return before - m_remaining;
}

i32 Core::run(i32 cycles) {
  if (cycles <= 0) return 0;
  apply_levels();
  m_remaining = cycles;
  m_in_run = true;
  while (m_remaining > 0) execute_one();
  m_in_run = false;
  i32 used = cycles - m_remaining;
  m_remaining = 0;
  if (used > 0) m_total_cycles += u64(used);
  return used;
}

void Core::charge_cycles(i32 count) {
  if (m_in_run) m_remaining -= count;
}

void Core::set_irq_line(i32 level, bool asserted) {
  if (level < 1 || level > 7) {
    if (vrn::log::level() <= vrn::log::warn)
      vrn::log::write_once(vrn::log::warn, "m68000: interrupt level %d out of range", level);
    return;
  }
  if (asserted) m_asserted = u8(m_asserted | (1u << level));
  else m_asserted = u8(m_asserted & ~(1u << level));
  apply_levels();
}

void Core::clear_irq_lines() {
  m_asserted = 0;
  apply_levels();
}

void Core::apply_levels() {
  u8 level = 0;
  for (int n = 7; n >= 1; --n) {
    if (m_asserted & (1u << n)) {
      level = u8(n);
      break;
    }
  }
  // Level 7 cannot be masked, so the chip takes it on the rising edge only.
  if (level == 7 && m_level != 7) m_nmi_pending = true;
  m_level = level;
}

u16 Core::sr() const {
  return u16((m_t ? 0x8000 : 0) | (m_s ? 0x2000 : 0) | (m_mask << 8) | (m_x << 4) | (m_n << 3) |
             (m_z << 2) | (m_v << 1) | m_c);
}

Registers Core::registers() const {
  Registers r;
  for (int i = 0; i < 8; ++i) r.d[size_t(i)] = m_d[i];
  for (int i = 0; i < 7; ++i) r.a[size_t(i)] = m_a[i];
  r.usp = m_s ? m_other_sp : m_a[7];
  r.ssp = m_s ? m_a[7] : m_other_sp;
  r.sr = sr();
  r.pc = m_pc;
  return r;
}

void Core::set_registers(const Registers& r) {
  for (int i = 0; i < 8; ++i) m_d[i] = r.d[size_t(i)];
  for (int i = 0; i < 7; ++i) m_a[i] = r.a[size_t(i)];
  m_s = (r.sr & 0x2000) != 0;
  m_a[7] = m_s ? r.ssp : r.usp;
  m_other_sp = m_s ? r.usp : r.ssp;
  set_sr(r.sr);
  m_pc = r.pc;
  m_stopped = false;
  // As after reset, an odd PC faults on the first prefetch with no frame
  // to stack: the chip halts.
  m_halted = (r.pc & 1) != 0;
  m_trace_pending = false;
}

std::string Core::state_text() const {
  char text[256];
  std::snprintf(text, sizeof text,
                "PC=%06X SR=%04X SP=%06X D=%08X %08X %08X %08X %08X %08X %08X %08X", m_pc,
                unsigned(sr()), m_a[7], m_d[0], m_d[1], m_d[2], m_d[3], m_d[4], m_d[5], m_d[6],
                m_d[7]);
  return text;
}

}  // namespace vrn::cpu::m68000
