/*
 * Sets the processor's starting state, gives access to its registers by six-bit code, and prints
 * and saves its state. Both read_reg and write_reg try the bus ports first, then the views of A,
 * B, D and P, then the control registers. Some writes also update state derived from the value,
 * such as the modulo mask and the loop bits of the status word, which addressing and branches rely
 * on later.
 */
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "cpu/mb86233/mb86233.h"
#include "state/archive.h"

namespace vrn::cpu::mb86233 {

Core::Core(Bus& bus) : m_bus(bus) { reset(); }

// Several values must agree here: loop counters of 1 count as exhausted, which matches status bits
// 30 and 31 being set; mask size 0 gives modulo mask 7; and a repeat counter of 1 means no
// repetition.
void Core::reset() {
  m_st = 0xF8000003;
  m_a = m_b = m_d = m_p = 0;
  m_alu_mask = m_alu_set = m_alu_r1 = m_alu_r2 = 0;
  m_ppc = m_pc = m_sp = 0;
  m_base[0] = m_base[1] = 0;
  m_x[0] = m_x[1] = 0;
  m_i[0] = m_i[1] = 0;
  m_modulo_mask = 7;
  std::memset(m_pc_stack, 0, sizeof m_pc_stack);
  m_reg3c = 0;
  m_mode = 1;
  m_r = 1;
  m_reg34 = 1;
  m_loop[0] = m_loop[1] = 1;
  m_shift = 0;
  m_mask_size = 0;
  std::memset(m_cond, 0, sizeof m_cond);
  m_stall = false;
  m_commit = Commit::none;
}

namespace {

u32 exponent_view(u32 r) { return (r >> 23) & 0xFF; }
// Copies the sign over the exponent bits, giving a sign-extended 24-bit number: 0xC0400000 reads
// as 0xFFC00000, and 0x40400000 as 0x00400000.
u32 mantissa_view(u32 r) { return (r & 0x80000000) ? (r | 0x7F800000) : (r & 0x807FFFFF); }
u32 with_exponent(u32 r, u32 v) { return (r & ~0x7F800000u) | ((v & 0xFF) << 23); }
// The inverse of mantissa_view: bit 23 of the value becomes the sign and the exponent stays.
// Writing 0xFFC00000 over 0x40000000 gives 0xC0400000.
u32 with_mantissa(u32 r, u32 v) {
  return (r & 0x7F800000) | (v & 0x007FFFFF) | ((v & 0x00800000) << 8);
}

// Register codes 0x10-0x1E name three views of A, B, D and P.
u32* data_register(Core& c, u32 code) {
  switch (code) {
    case 0x10: case 0x11: case 0x12: return &c.m_a;
    case 0x13: case 0x14: case 0x15: return &c.m_b;
    case 0x19: case 0x1A: case 0x1B: return &c.m_d;
    case 0x1C: case 0x1D: case 0x1E: return &c.m_p;
    // Codes 0x16-0x18 also end here, so callers must handle null.
    default: return nullptr;
  }
}

}  // namespace

u32 Core::read_reg(u32 code) {
  code &= 0x3F;
  if (code >= 0x20 && code <= 0x2F) return m_bus.read_port(code & 0x1F);
  if (u32* r = data_register(*this, code)) {
    // Each register's group of three starts at a multiple of 3 from 0x10, so the remainder names
    // the view: 0x1A gives 10 % 3 = 1, the exponent of D.
    switch ((code - 0x10) % 3) {
      case 0: return *r;
      case 1: return exponent_view(*r);
      default: return mantissa_view(*r);
    }
  }
  switch (code) {
    case 0x00: case 0x01: return m_base[code];
    case 0x02: case 0x03: return m_x[code - 2];
    case 0x0C: case 0x0D: return m_loop[code - 0x0C];
    case 0x1F: return m_shift;
    case 0x34: return m_reg34;
    default:
      if (log::level() <= log::warn)
        log::write_once(log::warn, "unimplemented read_reg(%02x) (%x)", code, m_ppc);
      return 0;
  }
}

void Core::write_reg(u32 code, u32 value) {
  code &= 0x3F;
  if (code >= 0x20 && code <= 0x2F) {
    m_bus.write_port(code & 0x1F, value);
    return;
  }
  if (u32* r = data_register(*this, code)) {
    switch ((code - 0x10) % 3) {
      case 0: *r = value; break;
      case 1: *r = with_exponent(*r, value); break;
      default: *r = with_mantissa(*r, value); break;
    }
    return;
  }
  switch (code) {
    case 0x00: case 0x01: m_base[code] = u16(value); break;
    case 0x02: case 0x03: m_x[code - 2] = u16(value); break;
    case 0x05: case 0x06: m_i[code - 5] = u16(value); break;
    case 0x08: m_sp = u16(value); break;
    case 0x0A:
      // Only three bits count, so the window runs from 8 words (mask 7) to 1024 (mask 0x3FF); a
      // value of 3 gives mask 63.
      m_mask_size = u8(value & 7);
      m_modulo_mask = u16((8 << m_mask_size) - 1);
      break;
    case 0x0C: case 0x0D: {
      const int n = int(code - 0x0C);
      const u32 bit = n ? 0x80000000u : 0x40000000u;
      m_loop[n] = u8(value);
      // The exhausted bit, 30 for counter 0 and 31 for counter 1, must follow the counter, because
      // conditions 16 and 17 test only the bit.
      m_st = m_loop[n] == 1 ? (m_st | bit) : (m_st & ~bit);
      break;
    }
    case 0x0F: break;
    case 0x1F: m_shift = u8(value); break;
    case 0x34: m_reg34 = u8(value); break;
    case 0x3C: m_reg3c = u16(value); break;
    default:
      if (log::level() <= log::warn)
        log::write_once(log::warn, "unimplemented write_reg(%02x, %08x) (%x)", code, value, m_ppc);
      break;
  }
}

std::string Core::state_text() const {
  char text[256];
  std::snprintf(text, sizeof text,
                "PC=%04x PPC=%04x ST=%08x SP=%04x A=%08x B=%08x D=%08x P=%08x R=%02x X0=%04x "
                "X1=%04x I0=%04x I1=%04x",
                m_pc, m_ppc, m_st, m_sp, m_a, m_b, m_d, m_p, m_r, m_x[0], m_x[1], m_i[0], m_i[1]);
  return text;
}

// The same calls save and load, so their order and widths are the record's layout; changing either
// breaks existing saved states.
void Core::serialize(Archive& ar) {
  ar.io_u32(m_st);
  ar.io_u32(m_a);
  ar.io_u32(m_b);
  ar.io_u32(m_d);
  ar.io_u32(m_p);
  ar.io_u32(m_alu_mask);
  ar.io_u32(m_alu_set);
  ar.io_u32(m_alu_r1);
  ar.io_u32(m_alu_r2);
  ar.io_u16(m_ppc);
  ar.io_u16(m_pc);
  ar.io_u16(m_sp);
  ar.io_u16(m_base[0]);
  ar.io_u16(m_base[1]);
  ar.io_u16(m_x[0]);
  ar.io_u16(m_x[1]);
  ar.io_u16(m_i[0]);
  ar.io_u16(m_i[1]);
  ar.io_u16(m_modulo_mask);
  ar.io_array(m_pc_stack);
  ar.io_u16(m_reg3c);
  ar.io_u16(m_mode);
  ar.io_u8(m_r);
  ar.io_u8(m_reg34);
  ar.io_u8(m_loop[0]);
  ar.io_u8(m_loop[1]);
  ar.io_u8(m_shift);
  ar.io_u8(m_mask_size);
  ar.io_array(m_cond);
  ar.io_bool(m_stall);
  ar.io_bool(m_halted);
  ar.io_u64(m_total_cycles);
  if (ar.loading()) {
    // The mask size is a three-bit field.
    ar.check_below(m_mask_size, 8);
    // The commit kind matters only inside one instruction, and alu_pre sets it again before a
    // commit uses it, so it is not stored.
    m_commit = Commit::none;
  }
}

}  // namespace vrn::cpu::mb86233
