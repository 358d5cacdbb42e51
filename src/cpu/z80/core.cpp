// Lifecycle, interrupt acceptance and the run loop.
#include <cstdio>

#include "app/log.h"
#include "cpu/z80/alu.h"

namespace vrn::cpu::z80 {

Core::Core(Bus& bus) : m_bus(&bus) {
  // F reads 0x40 at power-on: Z set, P/V clear.
  m_fz = 0;
  // One set bit is odd parity, so 1 composes as P/V clear; the member default of 0 is even and
  // would read as set.
  m_fp = 1;
}

void Core::reset() {
  if (m_halted) {
    m_halted = 0;
    m_pending &= u8(~pending_halt);
  }
  // pending_irq stays, since it mirrors an input that reset leaves alone; without it a line still
  // asserted could go unnoticed by run(), which tests m_pending first.
  m_pending &= u8(~(pending_nmi | pending_ei_delay | pending_reset));
  m_pc = 0;
  m_wz = 0;
  m_r = m_r7 = m_i = 0;
  m_iff1 = m_iff2 = 0;
}

// The line is a level: acceptance does not clear it, so a request still asserted is taken again
// once IFF1 is set.
void Core::set_irq_line(bool asserted) {
  m_irq_line = asserted ? 1 : 0;
  if (asserted) m_pending |= pending_irq;
  else m_pending &= u8(~pending_irq);
}

// Requests latch in one bit, so several raised before acceptance give a single NMI.
void Core::raise_nmi() { m_pending |= pending_nmi; }

void Core::set_access_costs(u8 m1, u8 memory, u8 io) {
  // An opcode fetch that cost nothing would let a run never end.
  m_m1_cost = m1 ? m1 : 1;
  m_mem_cost = memory;
  m_io_cost = io;
}

void Core::set_trace_hook(TraceHook hook, void* user) {
  m_trace = hook;
  m_trace_user = user;
}

// Before a fetch: NMI first, then the maskable line unless EI has just run;
// a halted chip then spins on refresh cycles until something wakes it.
void Core::take_interrupts() {
  if (m_pending & pending_nmi) {
    if (m_halted) {
      m_halted = 0;
      m_pending &= u8(~pending_halt);
    }
    m_r = u8(m_r + 1);
    internal(5);
    // IFF2 keeps the earlier enable state, which RETN copies back to IFF1.
    m_iff1 = 0;
    push(m_pc);
    m_pending &= u8(~pending_nmi);
    m_pc = m_wz = 0x0066;
  } else if (m_irq_line && m_iff1 && !(m_pending & pending_ei_delay)) {
    if (m_halted) {
      m_halted = 0;
      m_pending &= u8(~pending_halt);
    }
    m_r = u8(m_r + 1);
    m_iff1 = m_iff2 = 0;
    u8 byte = m_bus->irq_acknowledge();
    m_ack_value = byte;
    switch (m_im) {
      case 2: {
        internal(7);
        push(m_pc);
        u16 vector = u16((m_i << 8) | byte);
        m_ack_value = vector;
        m_pc = read16(vector);
        break;
      }
      case 1:
        internal(7);
        push(m_pc);
        m_pc = 0x0038;
        break;
      default:
        // Mode 0 executes the byte on the bus; devices put an RST there.
        if ((byte & 0xC7) == 0xC7) {
          internal(7);
          push(m_pc);
          // Bits 3-5 hold the RST target: 0xCF gives 0x08, 0xFF gives 0x38.
          m_pc = byte & 0x38;
        } else if (byte == 0xFB) {
          m_pending |= pending_ei_delay;
          m_iff1 = m_iff2 = 1;
          internal(6);
        } else {
          internal(2);
          if (byte != 0x00 && log::level() <= log::warn)
            log::write_once(log::warn, "z80: unexpected opcode $%02x acknowledged in interrupt mode 0",
                       byte);
        }
        break;
    }
    m_wz = m_pc;
  }
  // Cleared after the test above, so the hold covers just the instruction following EI.
  m_pending &= u8(~pending_ei_delay);
}

i32 Core::run(i32 cycles) {
  if (cycles < 1) return 0;
  // An overrun of 4 turns a request for 100 into a budget of 96. If the overrun is 10 and the
  // request 4, the budget is -6: nothing runs and 6 carries over.
  i32 budget = cycles - m_overrun;
  m_remaining = budget;
  if (budget >= 1) {
    if (m_hold) {
      // A held core uses up the slice without executing anything, yet the time still counts in
      // m_total_cycles.
      m_remaining = 0;
    } else {
      while (m_remaining > 0) {
        if (m_pending) {
          take_interrupts();
          if (m_halted) {
            m_remaining -= m_m1_cost;
            // The byte is discarded and m_pc stays put; these cycles reach neither the trace hook
            // nor the instruction count.
            m_bus->read8(m_pc);
            m_r = u8(m_r + 1);
            m_q_prev = m_q;
            m_q = 0x28;
            continue;
          }
        }
        // Q moves once per instruction, not at prefix bytes: an instruction
        // that writes the flags leaves it 0 for the next one to see.
        m_q_prev = m_q;
        m_q = 0x28;
        m_instruction_address = m_pc;
        u8 op = fetch_opcode();
        if (m_trace) m_trace(m_trace_user, m_instruction_address, op);
        execute<Index::hl>(op);
        ++m_instruction_count;
      }
    }
  }
  // Counting from the budget books an overshoot once, in the slice where it ran.
  m_total_cycles += u64(i64(budget) - m_remaining);
  if (m_remaining < 0) {
    m_overrun = -m_remaining;
    return cycles;
  }
  m_overrun = 0;
  return cycles - m_remaining;
}

Registers Core::registers() const {
  Registers r;
  r.pc = m_pc;
  r.sp = m_sp;
  r.af = u16((m_af & 0xFF00) | compose_f());
  r.bc = m_bc;
  r.de = m_de;
  r.hl = m_hl;
  r.ix = m_ix;
  r.iy = m_iy;
  r.wz = m_wz;
  r.af2 = m_af2;
  r.bc2 = m_bc2;
  r.de2 = m_de2;
  r.hl2 = m_hl2;
  r.i = m_i;
  // Increments of m_r can carry into bit 7, so that bit comes from m_r7: 0xFF plus one refresh
  // reads as 0x80.
  r.r = u8((m_r & 0x7F) | m_r7);
  r.iff1 = m_iff1;
  r.iff2 = m_iff2;
  r.im = m_im;
  r.halted = m_halted != 0;
  r.ei_delay = (m_pending & pending_ei_delay) != 0;
  r.flags_changed = m_q == 0;
  return r;
}

void Core::set_registers(const Registers& r) {
  m_pc = r.pc;
  m_sp = r.sp;
  m_af = r.af;
  // Needed because registers() builds F from the components and ignores the low byte of m_af.
  decompose_f(u8(r.af));
  m_bc = r.bc;
  m_de = r.de;
  m_hl = r.hl;
  m_ix = r.ix;
  m_iy = r.iy;
  m_wz = r.wz;
  m_af2 = r.af2;
  m_bc2 = r.bc2;
  m_de2 = r.de2;
  m_hl2 = r.hl2;
  m_i = r.i;
  m_r = r.r;
  m_r7 = r.r & 0x80;
  m_iff1 = r.iff1 ? 1 : 0;
  m_iff2 = r.iff2 ? 1 : 0;
  m_im = r.im < 3 ? r.im : 0;
  m_halted = r.halted ? 1 : 0;
  // run() looks at m_halted only when m_pending is non-zero, so without this bit a restored halt
  // would execute opcodes.
  if (r.halted) m_pending |= pending_halt;
  else m_pending &= u8(~pending_halt);
  if (r.ei_delay) m_pending |= pending_ei_delay;
  else m_pending &= u8(~pending_ei_delay);
  m_q = r.flags_changed ? 0 : 0x28;
}

std::string Core::state_text() const {
  Registers r = registers();
  // The longest text, with three-digit IM and IFF values, stays under 150 characters.
  char text[256];
  std::snprintf(text, sizeof text,
                "PC=%04X SP=%04X AF=%04X BC=%04X DE=%04X HL=%04X IX=%04X IY=%04X WZ=%04X "
                "AF'=%04X BC'=%04X DE'=%04X HL'=%04X I=%02X R=%02X IM=%u IFF1=%u IFF2=%u%s",
                r.pc, r.sp, r.af, r.bc, r.de, r.hl, r.ix, r.iy, r.wz, r.af2, r.bc2, r.de2, r.hl2,
                r.i, r.r, r.im, r.iff1, r.iff2, r.halted ? " HALT" : "");
  return text;
}

}  // namespace vrn::cpu::z80
