#include "hw/model1/model1_tgp.h"

#include <algorithm>

#include "state/archive.h"

namespace vrn::hw {

namespace {

constexpr u32 sign_bit = 0x80000000u;
constexpr u32 exponent_mask = 0x7F800000u;

constexpr u32 exponent_of(u32 bits) { return (bits >> 23) & 0xFF; }
constexpr u32 with_exponent(u32 bits, u32 exponent) {
  return (bits & ~exponent_mask) | ((exponent & 0xFF) << 23);
}

}  // namespace

void Model1Tgp::set_program(std::span<const u8> bytes) {
  m_program = WordView::of(bytes);
  for (u32 i = 0; i <= program_mask; ++i) m_program_words[i] = m_program.word(i);
}

Model1Tgp::Model1Tgp() : m_core(*this) {
  // The core waits on an empty input FIFO (the reading instruction runs again
  // once a word arrives) and on a full output FIFO (its word waits in the
  // overflow until the V60 drains one).
  m_in_fifo.set_empty_read_callback([this] { m_core.m_stall = true; });
  m_in_fifo.set_reader_stall_callback([this] { m_core.m_halted = true; });
  // A wake for an input word leaves a wait on the output standing.
  m_in_fifo.set_reader_wake_callback([this] { m_core.m_halted = m_out_fifo.m_writer_waiting != 0; });
  m_out_fifo.set_writer_stall_callback([this] { m_core.m_halted = true; });
  m_out_fifo.set_writer_wake_callback([this] { m_core.m_halted = false; });
  m_core.reset();
  m_core.m_halted = false;
}

void Model1Tgp::reset() {
  m_core.reset();
  m_in_fifo.clear();
  m_out_fifo.clear();
  // After the FIFOs, whose clearing may wake a writer: the program is in
  // ROM, so the core runs from reset.
  m_core.m_halted = false;
  std::fill(m_ram_a.begin(), m_ram_a.end(), 0u);
  std::fill(m_ram_b.begin(), m_ram_b.end(), 0u);
  std::fill(m_shared.begin(), m_shared.end(), 0u);
  m_pointers.fill(0);
  m_sincos_arg = m_recip_arg = m_rsqrt_arg = 0;
  m_angle_regs.fill(0);
  m_data_bank = 0;
  m_host_address = 0;
  m_host_latch.fill(0);
}

i32 Model1Tgp::run(i32 budget) {
  if (budget <= 0 || m_core.m_halted) return 0;
  m_core.m_remaining = budget;
  m_core.run();
  const i32 used = std::max(0, budget - m_core.m_remaining);
  m_core.m_total_cycles += u64(used);
  return used;
}

u32 Model1Tgp::read_data(u32 address) {
  address &= 0xFFFF;
  if (address < ram_a_words) return m_ram_a[address];
  if (address == fifo_in_address) return m_in_fifo.pop();
  if (address >= 0x200 && address < 0x200 + ram_b_words) return m_ram_b[address - 0x200];
  return 0;
}

void Model1Tgp::write_data(u32 address, u32 value) {
  address &= 0xFFFF;
  if (address < ram_a_words) {
    m_ram_a[address] = value;
  } else if (address >= 0x200 && address < 0x200 + ram_b_words) {
    m_ram_b[address - 0x200] = value;
  } else if (address == fifo_out_address) {
    m_out_fifo.push(value);
  }
}

// Addresses 0x00-0x1F hold four pointers into the shared RAM, eight
// addresses each: the first reads or sets the pointer, the second accesses
// the word it points at and steps it (by 4 with bit 18 set, else by 1).
u32 Model1Tgp::pointer_access(u32 address, const u32* store) {
  u32& p = m_pointers[(address >> 3) & 3];
  switch (address & 7) {
    case 0:
      if (store) p = *store;
      return p;
    case 1: {
      u32& word = m_shared[p & (shared_words - 1)];
      if (store) word = *store;
      const u32 value = word;
      p += (p & (1u << 18)) ? 4 : 1;
      return value;
    }
    default: return 0;
  }
}

// The angle is in 1/65536 turns; the table holds the first quarter of the
// sine wave, the other quarters mirror the index and flip the sign. 0x20
// gives the sine, 0x21 the cosine, 0x22 and 0x23 their negations.
u32 Model1Tgp::sine(u32 address) const {
  const u32 x = m_sincos_arg + (address - 0x20) * 0x4000u;
  u32 i = x & 0x3FFF;
  if (x & 0x4000) i = std::min<u32>(0x4000 - i, 0x3FFF);
  const u32 v = m_tables.word(i);
  return (x & 0x8000) ? v ^ sign_bit : v;
}

// The angle table gives two 16-bit angles per entry for the ratio in the
// fourth operand; the low bits of their sum say which digits the board's
// adder rounds down, and the signs of the first three operands pick the
// half-word and the quadrant.
u32 Model1Tgp::angle() const {
  const u32 a = m_angle_regs[3];
  const u32 i = (a & 0xC000) ? 0x3FFF : (a & 0xFFFF);
  u32 v = m_tables.word(0x4000 | i);
  const u32 s = ((v >> 16) + (v & 0xFFFF)) & 0xFFFF;
  if (s & 0x001) v -= (v & 0xF) == 0xE ? 0x1 : 0x10000;
  if (s & 0x010) v -= (v & 0xF0) == 0xE0 ? 0x10 : 0x100000;
  if (s & 0x100) v -= (v & 0xF00) == 0xE00 ? 0x100 : 0x1000000;
  const bool e = m_angle_regs[0] & sign_bit;
  const bool q = m_angle_regs[1] & sign_bit;
  const bool r = m_angle_regs[2] & sign_bit;
  u32 h = (e != q) != r ? v >> 16 : v;
  if (r) h += 0x4000;
  if ((e && !r) || (q && r)) h += 0x8000;
  return h & 0xFFFF;
}

// The top 13 mantissa bits pick a pair of entries, the address's low bit
// the entry; the operand's exponent is folded back in and its sign applied.
u32 Model1Tgp::reciprocal(u32 address) const {
  const u32 a = m_recip_arg;
  const u32 t = m_tables.word(0x8000 | ((a >> 9) & 0x3FFE) | (address & 1));
  u32 r = with_exponent(t, 127 - exponent_of(a) + exponent_of(t));
  if (a & sign_bit) r ^= sign_bit;
  return r;
}

// Bit 13 of the index is the inverted lowest exponent bit of the operand:
// even and odd exponents read different halves of the table.
u32 Model1Tgp::inverse_root(u32 address) const {
  const u32 a = m_rsqrt_arg;
  const u32 t = m_tables.word(0xC000 | ((((a >> 10) & 0x3FFE) | (address & 1)) ^ 0x2000));
  u32 r = with_exponent(t, exponent_of(t) + 63 - (exponent_of(a) >> 1));
  if (address == 0x2A) r &= ~sign_bit;
  return r;
}

u32 Model1Tgp::read_external(u32 address) {
  address &= 0xFFFF;
  if (address & 0x8000) {
    if (!m_data_rom.count) return 0;
    // The data ROM is a power of two long.
    return m_data_rom.word(((m_data_bank & 0xFFFF8000u) | (address & 0x7FFF)) &
                           (m_data_rom.count - 1));
  }
  if (address < 0x20) return pointer_access(address, nullptr);
  switch (address) {
    case 0x20: case 0x21: case 0x22: case 0x23: return sine(address);
    case 0x24: case 0x25: case 0x26: case 0x27: return angle();
    case 0x28: case 0x29: return reciprocal(address);
    case 0x2A: case 0x2B: return inverse_root(address);
    default: return 0;
  }
}

void Model1Tgp::write_external(u32 address, u32 value) {
  address &= 0xFFFF;
  if (address < 0x20) {
    pointer_access(address, &value);
    return;
  }
  switch (address) {
    case 0x20: case 0x21: case 0x22: case 0x23: m_sincos_arg = value; break;
    case 0x24: case 0x25: case 0x26: case 0x27: m_angle_regs[address - 0x24] = value; break;
    case 0x28: case 0x29: m_recip_arg = value; break;
    case 0x2A: case 0x2B: m_rsqrt_arg = value; break;
    case 0x2E: m_data_bank = value; break;
    default: break;
  }
}

void Model1Tgp::serialize(Archive& ar) {
  m_core.serialize(ar);
  m_in_fifo.serialize(ar);
  m_out_fifo.serialize(ar);
  ar.io_bytes(m_ram_a.data(), m_ram_a.size() * 4);
  ar.io_bytes(m_ram_b.data(), m_ram_b.size() * 4);
  ar.io_bytes(m_shared.data(), m_shared.size() * 4);
  ar.io_bytes(m_pointers.data(), sizeof m_pointers);
  ar.io_u32(m_sincos_arg);
  ar.io_u32(m_recip_arg);
  ar.io_u32(m_rsqrt_arg);
  ar.io_bytes(m_angle_regs.data(), sizeof m_angle_regs);
  ar.io_u32(m_data_bank);
  ar.io_u16(m_host_address);
  ar.io_bytes(m_host_latch.data(), sizeof m_host_latch);
  // The core's run flag is not part of its image: it follows the FIFOs.
  if (ar.loading()) m_core.m_halted = m_in_fifo.m_reader_waiting || m_out_fifo.m_writer_waiting;
}

}  // namespace vrn::hw
