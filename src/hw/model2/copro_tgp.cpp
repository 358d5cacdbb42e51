#include "hw/model2/copro_tgp.h"


#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

namespace {

constexpr u32 sign_bit = 0x80000000u;
constexpr u32 magnitude(u32 v) { return v & ~sign_bit; }

}  // namespace

CoproTgp::CoproTgp() : m_core(*this) {
  // The DSP stalls on an empty input FIFO (the reading instruction runs
  // again once a word arrives) and on a full output FIFO (its word waits in
  // the overflow queue until the main CPU drains one).
  // A wake for an input word leaves a wait on the output standing.
  m_in_fifo.set_empty_read_callback([this] { m_core.m_stall = true; });
  m_in_fifo.set_reader_stall_callback([this] { m_core.m_halted = true; });
  m_in_fifo.set_reader_wake_callback([this] { m_core.m_halted = m_out_fifo.m_writer_waiting != 0; });
  m_out_fifo.set_writer_stall_callback([this] { m_core.m_halted = true; });
  m_out_fifo.set_writer_wake_callback([this] { m_core.m_halted = false; });
  start_core();
  m_core.m_halted = false;
}

void CoproTgp::start_core() {
  // The core has no reset line of its own; these are its start values.
  m_core.reset();
}

void CoproTgp::reset() {
  start_core();
  m_in_fifo.clear();
  m_out_fifo.clear();
  // After the FIFOs: clearing a FIFO whose writer waited wakes that writer,
  // and a DSP that waited on a full output FIFO must still stay halted until
  // the main CPU boots it again.
  m_core.m_halted = true;
  m_ram_a.fill(0);
  m_ram_b.fill(0);
  m_control = 0;
  m_upload_count = 0;
  m_bank = 0;
  m_angle = m_reciprocal = m_root = 0;
  m_atan.fill(0);
  m_counters = {};
}

void CoproTgp::host_write(u32 value) {
  const i32 next = i32(value);
  if ((next < 0) != (m_control < 0)) {
    if (next < 0) {
      if (log::level() <= log::debug) log::write(log::debug, "copro: microcode upload started");
      m_upload_count = 0;
      m_core.m_halted = true;
    } else {
      if (log::level() <= log::debug)
        log::write(log::debug, "copro: booting, %u word(s) uploaded", m_upload_count);
      start_core();
      // A DSP whose word still waits for room stays held until the main
      // CPU drains the output FIFO.
      m_core.m_halted = m_out_fifo.m_writer_waiting != 0;
    }
  }
  m_control = next;
}

void CoproTgp::upload_word(u32 value) {
  if (m_upload_count < program_words) m_program[m_upload_count] = value;
  ++m_upload_count;
}

u32 CoproTgp::read_data(u32 address) {
  if (address < ram_a_words) return m_ram_a[address];
  if (address >= 0x200 && address < 0x200 + ram_b_words) return m_ram_b[address - 0x200];
  return 0;
}

void CoproTgp::write_data(u32 address, u32 value) {
  if (address < ram_a_words) {
    m_ram_a[address] = value;
  } else if (address >= 0x200 && address < 0x200 + ram_b_words) {
    m_ram_b[address - 0x200] = value;
  }
}

u32 CoproTgp::read_port(u32 port) {
  if ((port & 0xF) != 1) return 0;
  ++m_counters.commands;
  return m_in_fifo.pop();
}

void CoproTgp::write_port(u32 port, u32 value) {
  switch (port & 0xF) {
    case 2:
      ++m_counters.results;
      m_out_fifo.push(value);
      break;
    case 3:
      m_bank = value;
      if (log::level() <= log::trace) log::write(log::trace, "copro: bank register set to %08x", value);
      break;
    default: break;
  }
}

// A 16-bit angle is a fraction of a full turn. The table holds the first
// quarter wave of the sine; the other quarters mirror the index and flip the
// sign. Offsets 0x20 to 0x23 add 0, 90, 180 and 270 degrees, so 0x21 reads
// the cosine.
u32 CoproTgp::sine(u32 offset) {
  const u32 x = (offset << 14) + m_angle;
  u32 i = x & 0x3FFF;
  if (x & 0x4000) i = std::min<u32>(0x4000 - i, 0x3FFF);
  const u32 v = table(i);
  return (x & 0x8000) ? v ^ sign_bit : v;
}

// The table gives the arctangent of the ratio in the fourth operand (the
// smaller magnitude over the larger, in [0, 1]) as two 16-bit angles, t and
// -t; the signs and the order of the first two operands pick the half and
// the quadrant.
u32 CoproTgp::arctangent() {
  const u32 a = m_atan[0], b = m_atan[1], c = m_atan[3];
  const u32 e = (c >> 23) & 0xFF;
  const u32 s = (0x88 - e) & 0xFF;
  const u32 d = s > 23 ? 0 : ((c & 0x7FFFFF) | 0x800000) >> s;
  const u32 i = d == 0x4000 ? 0x3FFF : d;
  const u32 v = table(i | 0x4000);
  const u32 ma = magnitude(a), mb = magnitude(b);
  const bool na = a & sign_bit, nb = b & sign_bit;
  const bool a_le_b = ma <= mb;
  const u32 h = (nb != a_le_b) == na ? v : v >> 16;
  u32 r = a_le_b ? h + 0x4000 : h;
  if ((na && !a_le_b) || (nb && a_le_b)) r += 0x8000;
  return r & 0xFFFF;
}

// The table holds a mantissa for the top 13 mantissa bits of the operand;
// the exponent is that of the table word less the operand's.
u32 CoproTgp::reciprocal(u32 offset) {
  const u32 a = m_reciprocal;
  const u32 v = table(0x8000 | ((a >> 9) & 0x3FFE) | (offset & 1));
  u32 r = (((0x3F800000 - (a & 0xFF800000)) + (v & 0xFF800000)) & 0x7F800000) | (v & 0x7FFFFF);
  if ((a & sign_bit) && offset == 0x29) r |= sign_bit;
  return r;
}

// Indexed by the exponent's low bit and the top 12 mantissa bits; the
// exponent of the result is that of the table word less half the operand's.
u32 CoproTgp::inverse_root(u32 offset) {
  const u32 a = m_root;
  const u32 v = table(((((a >> 10) & 0x3FFE) | (offset & 1)) ^ 0x2000) | 0xC000);
  const u32 e = 0x1F800000 - (((a >> 24) & 0x7F) << 23);
  u32 r = (v & 0x807FFFFF) | ((e + (v & 0xFF800000)) & 0x7F800000);
  if (offset == 0x2A) r &= ~sign_bit;
  return r;
}

u32 CoproTgp::external_read(u32 offset) {
  offset &= 0xFFFF;
  const u32 b = m_bank;
  if (b & 0xC00000) {
    const u32 address = (b & 0xFF0000) | offset;
    u32 index, value;
    if (b & 0x800000) {
      ++m_counters.data_rom_reads;
      index = m_data_rom.count ? (m_data_rom.count - 1) & address : 0;
      value = m_data_rom.count ? m_data_rom.word(index) : 0;
      if (log::level() <= log::trace)
        log::write(log::trace,
                   "copro: external_read[rom]  bank=%08x offset=%04x address=%06x index=%06x -> %08x",
                   b, offset, address, index, value);
    } else {
      ++m_counters.buffer_reads;
      index = address & 0x7FFF;
      value = index < m_buffer.size() ? m_buffer[index] : 0;
      if (log::level() <= log::trace)
        log::write(log::trace,
                   "copro: external_read[buf]  bank=%08x offset=%04x address=%06x index=%06x -> %08x",
                   b, offset, address, index, value);
    }
    return value;
  }
  switch (offset) {
    case 0x20: case 0x21: case 0x22: case 0x23: return sine(offset);
    case 0x24: case 0x25: case 0x26: case 0x27: return arctangent();
    case 0x28: case 0x29: return reciprocal(offset);
    case 0x2A: case 0x2B: return inverse_root(offset);
    default: return 0;
  }
}

void CoproTgp::external_write(u32 offset, u32 value) {
  offset &= 0xFFFF;
  const u32 b = m_bank;
  if (b & 0xC00000) {
    const u32 address = (b & 0xFF0000) | offset;
    if (log::level() <= log::trace)
      log::write(log::trace, "copro: external_write bank=%06x offset=%04x address=%06x value=%08x",
                 b, offset, address, value);
    if (b & 0x400000) {
      ++m_counters.buffer_writes;
      const u32 index = offset & 0x7FFF;
      if (index < m_buffer.size()) m_buffer[index] = value;
    }
    return;
  }
  switch (offset) {
    case 0x20: case 0x21: case 0x22: case 0x23: m_angle = value; break;
    case 0x24: case 0x25: case 0x26: case 0x27:
      m_atan[offset - 0x24] = value;
      // The board's magnitude comparator drives the DSP's condition input 0.
      m_core.m_cond[0] = magnitude(m_atan[1]) >= magnitude(m_atan[0]) ? 1 : 0;
      break;
    case 0x28: case 0x29: m_reciprocal = value; break;
    case 0x2A: case 0x2B: m_root = value; break;
    default: break;
  }
}

void CoproTgp::serialize(Archive& ar) {
  m_core.serialize(ar);
  m_in_fifo.serialize(ar);
  m_out_fifo.serialize(ar);
  ar.io_bytes(m_program.data(), sizeof m_program);
  ar.io_bytes(m_ram_a.data(), sizeof m_ram_a);
  ar.io_bytes(m_ram_b.data(), sizeof m_ram_b);
  ar.io_i32(m_control);
  ar.io_u32(m_upload_count);
  ar.io_u32(m_bank);
  ar.io_u32(m_angle);
  ar.io_u32(m_reciprocal);
  ar.io_u32(m_root);
  ar.io_bytes(m_atan.data(), sizeof m_atan);
  if (ar.loading()) m_counters = {};
}

}  // namespace vrn::hw
