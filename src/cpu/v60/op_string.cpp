// Groups 58 and 5A (byte and halfword character strings), 59 (packed and
// zoned decimal), 5B (bit strings) and 5D (bit fields). The byte after the
// opcode selects the operation (bits 0-4) and carries the m flags of the two
// operand specifiers (bit 6 first, bit 5 second).
#include <algorithm>

#include "app/log.h"
#include "cpu/v60/v60.h"

namespace vrn::cpu::v60 {

namespace {
using Am = Core::Am;
}  // namespace

// A length byte: its own value, or with bit 7 set the value of a register.
u32 Core::length_byte(u32 a) {
  const u8 b = fetch8(a);
  return (b & 0x80) ? m_reg[b & 0x1F] : b;
}

void Core::decode_string_operands(u8 size1, u8 size2) {
  begin_operand(size1, m_subop & 0x40, pc() + 2);
  keep_operand1(read_am_address());
  m_length1 = length_byte(pc() + 2 + m_oplen1);
  begin_operand(size2, m_subop & 0x20, pc() + 3 + m_oplen1);
  keep_operand2(read_am_address());
  m_length2 = length_byte(pc() + 3 + m_oplen1 + m_oplen2);
}

template <Am K>
void Core::decode_length_operand(u8 size) {
  begin_operand(size, m_subop & 0x40, pc() + 2);
  keep_operand1(decode_am<K>());
  m_length1 = length_byte(pc() + 2 + m_oplen1);
}

// The second operand of the length format, after the first length byte.
u32 Core::second_operand(Am kind, u8 size) {
  begin_operand(size, m_subop & 0x20, pc() + 3 + m_oplen1);
  u32 length = 0;
  switch (kind) {
    case Am::value: length = read_am(); break;
    case Am::address: length = read_am_address(); break;
    case Am::write: length = write_am(); break;
    case Am::bit_read: length = read_bam(); break;
    case Am::bit_address: length = read_bam_address(); break;
  }
  keep_operand2(length);
  return m_oplen2;
}

template <Am K>
void Core::decode_decimal_operands(u8 size1, u8 size2) {
  begin_operand(size1, m_subop & 0x40, pc() + 2);
  keep_operand1(read_am());
  begin_operand(size2, m_subop & 0x20, pc() + 2 + m_oplen1);
  keep_operand2(decode_am<K>());
  m_length1 = length_byte(pc() + 2 + m_oplen1 + m_oplen2);
}

template <typename Decode>
u32 Core::string_start(Decode decode) {
  if (m_string_index != 0 && m_string_pc == pc()) return m_string_index;
  m_string_index = 0;
  decode();
  return 0;
}

bool Core::string_continue(u32 i, u32 start) {
  if (i == start || i % string_chunk != 0) return true;
  if (m_remaining <= 0) return false;
  m_remaining -= 8;
  return true;
}

u32 Core::string_suspend(u32 i) {
  m_string_index = i;
  m_string_pc = pc();
  return 0;  // PC stays on the instruction
}

namespace {
template <int E>
struct Elements {
  const Space& space;
  u32 read(u32 a) const { return E == 1 ? space.read8(a) : space.read16(a); }
  void write(u32 a, u32 v) const {
    if (E == 1) space.write8(a, u8(v));
    else space.write16(a, u16(v));
  }
  static constexpr u32 mask = E == 1 ? 0xFF : 0xFFFF;
};
}  // namespace

// Compare, with fill (1) or stop (2) variants. The fill variant compares the
// shorter string as if it were padded with the fill character; it reads both
// strings and writes neither.
template <int E>
u32 Core::str_cmpc(int variant) {
  const u32 start = string_start([&] { decode_string_operands(0, 0); });
  const Elements<E> el{*m_program};
  const u32 fill = m_reg[reg_r26] & el.mask;
  const u32 l1 = m_length1, l2 = m_length2;
  const u32 n = variant == 1 ? std::max(l1, l2) : std::min(l1, l2);
  m_s = 0;
  m_z = 0;
  if (variant == 2) m_cy = 1;
  u32 i = start;
  bool stopped = false;
  for (; i < n; ++i) {
    if (!string_continue(i, start)) return string_suspend(i);
    const u32 a = i < l1 ? el.read(m_op1 + i * E) : fill;
    const u32 b = i < l2 ? el.read(m_op2 + i * E) : fill;
    if (b < a) {
      m_s = 1;
      stopped = true;
      break;
    }
    if (a < b) {
      stopped = true;
      break;
    }
    if (variant == 2 && (a == fill || b == fill)) {
      m_cy = 0;
      stopped = true;
      break;
    }
  }
  m_string_index = 0;
  m_reg[reg_r28] = l1 + i * E;
  m_reg[reg_r27] = l2 + i * E;
  if (!stopped) {
    if (variant == 1 || l1 == l2) m_z = 1;
    else m_s = l2 < l1;
  }
  return m_oplen1 + m_oplen2 + 4;
}

template <int E>
u32 Core::str_movcu(int variant) {
  const u32 start = string_start([&] { decode_string_operands(E - 1, E - 1); });
  const Elements<E> el{*m_program};
  const u32 fill = m_reg[reg_r26] & el.mask;
  const u32 l1 = m_length1, l2 = m_length2;
  const u32 n = std::min(l1, l2);
  // One index runs through the copy and then the fill.
  u32 i = std::min(start, n);
  for (; i < n; ++i) {
    if (!string_continue(i, start)) return string_suspend(i);
    const u32 v = el.read(m_op1 + i * E);
    el.write(m_op2 + i * E, v);
    if (variant == 2 && v == fill) break;
  }
  if (variant == 1 && l1 < l2) {
    for (u32 j = std::max(i, start); j < l2; ++j) {
      if (!string_continue(j, start)) return string_suspend(j);
      el.write(m_op2 + j * E, fill);
    }
  }
  m_string_index = 0;
  m_reg[reg_r28] = m_op1 + i * E;
  m_reg[reg_r27] = m_op2 + i * E;
  if (variant == 1 && l1 < l2) m_reg[reg_r27] = m_op2 + l2 * E;
  return m_oplen1 + m_oplen2 + 4;
}

template <int E>
u32 Core::str_movcd(int variant) {
  const u32 start = string_start([&] { decode_string_operands(E - 1, E - 1); });
  const Elements<E> el{*m_program};
  const u32 fill = m_reg[reg_r26] & el.mask;
  const u32 l1 = m_length1, l2 = m_length2;
  const u32 n = std::min(l1, l2);
  u32 i = std::min(start, n);
  for (; i < n; ++i) {
    if (!string_continue(i, start)) return string_suspend(i);
    el.write(m_op2 + (n - 1 - i) * E, el.read(m_op1 + (n - 1 - i) * E));
  }
  if (variant == 1 && l1 < l2) {
    for (u32 j = std::max(n, start); j < l2; ++j) {
      if (!string_continue(j, start)) return string_suspend(j);
      el.write(m_op2 + (l2 + n - j - 1) * E, fill);
    }
  }
  m_string_index = 0;
  m_reg[reg_r28] = m_op1 + (l1 - i - 1) * E;
  m_reg[reg_r27] = m_op2 + (l2 - i - 1) * E;
  if (variant == 1 && l1 < l2) m_reg[reg_r27] = m_op2 - E;  // the fill ends one below
  return m_oplen1 + m_oplen2 + 4;
}

template <int E>
u32 Core::str_search_up(bool skip) {
  const u32 start = string_start([&] {
    decode_length_operand<Am::address>(E - 1);
    second_operand(Am::value, E - 1);
  });
  const Elements<E> el{*m_program};
  const u32 ch = m_op2 & el.mask;
  const u32 l1 = m_length1;
  u32 i = start;
  for (; i < l1; ++i) {
    if (!string_continue(i, start)) return string_suspend(i);
    const bool equal = el.read(m_op1 + i * E) == ch;
    if (equal != skip) break;
  }
  m_string_index = 0;
  m_reg[reg_r28] = m_op1 + i * E;
  m_reg[reg_r27] = i;
  m_z = i == l1;
  return m_oplen1 + m_oplen2 + 3;
}

// The byte forms start one element past the end of the string.
template <int E>
u32 Core::str_search_down(bool skip) {
  const u32 start = string_start([&] {
    decode_length_operand<Am::address>(E - 1);
    second_operand(Am::value, E - 1);
  });
  const Elements<E> el{*m_program};
  const u32 ch = m_op2 & el.mask;
  const u32 l1 = m_length1;
  const i64 top = E == 1 ? i64(l1) : i64(l1) - 1;
  i64 i = top - i64(start);
  for (; i >= 0; --i) {
    const u32 done = u32(top - i);  // elements already searched
    if (!string_continue(done, start)) return string_suspend(done);
    const bool equal = el.read(m_op1 + u32(i) * E) == ch;
    if (equal != skip) break;
  }
  m_string_index = 0;
  m_reg[reg_r28] = m_op1 + u32(i) * E;
  m_reg[reg_r27] = u32(i);
  m_z = i == i64(l1);
  return m_oplen1 + m_oplen2 + 3;
}

// Groups 58 (bytes) and 5A (halfwords) share their sub-opcode map.
template <int E>
u32 Core::string_group() {
  m_subop = fetch8(pc() + 1);
  switch (m_subop & 0x1F) {
    case 0: return str_cmpc<E>(0);
    case 1: return str_cmpc<E>(1);
    case 2: return str_cmpc<E>(2);
    case 8: return str_movcu<E>(0);
    case 9: return str_movcd<E>(0);
    case 10: return str_movcu<E>(1);
    case 11: return str_movcd<E>(1);
    case 12: return str_movcu<E>(2);
    case 24: return str_search_up<E>(false);
    case 25: return str_search_down<E>(false);
    case 26: return str_search_up<E>(true);
    case 27: return str_search_down<E>(true);
    default: fail("Unhandled %s opcode at PC: /%06x\n", E == 1 ? "58" : "5A", pc());
  }
}

u32 Core::op_group58() { return string_group<1>(); }
u32 Core::op_group5a() { return string_group<2>(); }

// Packed decimal: two BCD digits per byte, tens in the high nibble.
u32 Core::dec_add(int kind) {
  static constexpr const char* k_log[3] = {"ADDDC %x (pat: %x)\n", "SUBDC %x (pat: %x)\n",
                                           "SUBRDC %x (pat: %x)\n"};
  decode_decimal_operands<Am::address>(0, 0);
  const u32 src = m_op1 & 0xFF;
  const u32 dst = dst_read(0);
  if (m_length1 != 0 && log::level() <= log::debug) log::write(log::debug, k_log[kind], src, m_length1);
  const int s = int((src >> 4) * 10 + (src & 0xF));
  const int d = int((dst >> 4) * 10 + (dst & 0xF));
  const int carry = m_cy ? 1 : 0;
  int r;
  if (kind == 0) {
    const u8 sum = u8(carry + s + d);
    m_cy = sum > 99;
    r = m_cy ? sum - 100 : sum;
  } else {
    r = kind == 1 ? d - s - carry : s - d - carry;
    m_cy = r < 0;
    if (r < 0) r += 100;
  }
  if (r != 0 || m_cy) m_z = 0;
  dst_store(0, u8(u32(r / 10) << 4 | u32(r % 10)));
  return m_oplen1 + m_oplen2 + 3;
}

u32 Core::dec_cvt_pz() {
  decode_decimal_operands<Am::address>(0, 1);
  const u32 src = m_op1 & 0xFF;
  const u32 pattern = m_length1;
  const u32 r = (((src >> 4) & 0xF) | (src & 0xF) << 8 | pattern | pattern << 8) & 0xFFFF;
  if (src != 0) m_z = 0;
  dst_store(1, r);
  return m_oplen1 + m_oplen2 + 3;
}

u32 Core::dec_cvt_zp() {
  decode_decimal_operands<Am::address>(1, 0);
  const u32 src = m_op1 & 0xFFFF;
  const u32 zone = m_length1 & 0xF0;
  if (log::level() <= log::debug) {
    if ((src & 0xF0) != zone || ((src >> 8) & 0xF0) != zone)
      log::write(log::debug, "CVTD.ZP Decimal exception #1!");
    if ((src & 0xF) > 9 || ((src >> 8) & 0xF) > 9)
      log::write(log::debug, "CVTD.ZP Decimal exception #2!");
  }
  const u32 r = (((src >> 8) & 0xF) | (src & 0xF) << 4) & 0xFF;
  if (r != 0) m_z = 0;
  dst_store(0, r);
  return m_oplen1 + m_oplen2 + 3;
}

u32 Core::op_group59() {
  m_subop = fetch8(pc() + 1);
  switch (m_subop & 0x1F) {
    case 0: return dec_add(0);
    case 1: return dec_add(1);
    case 2: return dec_add(2);
    case 16: return dec_cvt_pz();
    case 24: return dec_cvt_zp();
    default: fail("Unhandled 59 opcode at PC: /%06x\n", pc());
  }
}

// Bit strings: a base byte address plus a bit offset, bit 0 being the least
// significant bit of each byte.
u32 Core::bits_search(bool ones) {
  const u32 start = string_start([&] { decode_length_operand<Am::bit_address>(10); });
  const u32 first = (m_bit_offset & 7) + start;
  u32 byte = m_op1 + m_bit_offset / 8 + first / 8;
  u32 bit = first & 7;
  const u32 l1 = m_length1;
  u32 i = start;
  u32 current = 0;
  bool loaded = false;
  for (; i < l1; ++i) {
    if (!string_continue(i, start)) return string_suspend(i);
    m_reg[reg_r28] = byte;
    if (!loaded) {
      current = m_program->read8(byte);
      loaded = true;
    }
    if (((current >> bit) & 1) == u32(ones)) break;
    if (++bit == 8) {
      bit = 0;
      ++byte;
      loaded = false;
    }
  }
  m_string_index = 0;
  m_z = i == l1;
  m_write = i;
  second_operand(Am::write, 2);
  return m_oplen1 + m_oplen2 + 3;
}

// Moves m_length1 bits, upwards from the first bit of each string or
// downwards from the last. The destination byte is read before its first bit
// is changed and written back once its last bit is done.
template <bool Down>
u32 Core::bits_move() {
  const u32 start = string_start([&] {
    decode_length_operand<Am::bit_address>(10);
    m_bit_offset1 = m_bit_offset;
    second_operand(Am::bit_address, 10);
    m_bit_offset2 = m_bit_offset;
  });
  const u32 base1 = m_op1;
  // A byte is entered at first_bit and left after last_bit.
  constexpr u32 first_bit = Down ? 7 : 0;
  constexpr u32 last_bit = Down ? 0 : 7;
  constexpr u32 step = Down ? ~0u : 1;
  // A resumed move enters its strings `start` bits along.
  const u32 start1 = (Down ? m_bit_offset1 + m_length1 - 1 : m_bit_offset1) + step * start;
  const u32 start2 = (Down ? m_bit_offset2 + m_length1 - 1 : m_bit_offset2) + step * start;
  u32 sa = base1 + start1 / 8, sb = start1 & 7;
  u32 da = m_op2 + start2 / 8, db = start2 & 7;
  u32 s = m_program->read8(sa);
  u32 d = m_program->read8(da);
  for (u32 i = start; i < m_length1; ++i) {
    if (!string_continue(i, start)) {
      // The destination byte in hand goes back before the pause.
      m_program->write8(da, u8(d));
      return string_suspend(i);
    }
    m_reg[reg_r27] = da;
    m_reg[reg_r28] = sa;
    d = (d & ~(1u << db)) | ((s >> sb) & 1) << db;
    if (sb == last_bit) {
      sb = first_bit;
      sa += step;
      s = m_program->read8(sa);
    } else {
      sb += step;
    }
    if (db == last_bit) {
      m_program->write8(da, u8(d));
      db = first_bit;
      da += step;
      d = m_program->read8(da);
    } else {
      db += step;
    }
  }
  if (db != first_bit) m_program->write8(da, u8(d));
  m_string_index = 0;
  return m_oplen1 + m_oplen2 + 3;
}

u32 Core::op_group5b() {
  m_subop = fetch8(pc() + 1);
  switch (m_subop & 0x1F) {
    case 0: return bits_search(false);
    case 2: return bits_search(true);
    case 8: return bits_move<false>();
    case 9: return bits_move<true>();
    default: fail("Unhandled 5B opcode at PC: /%06x\n", pc());
  }
}

// Bit fields: up to 31 bits (the width is taken modulo 32) starting at bit
// (offset & 7) of the word at base + offset / 8.
u32 Core::field_extract(int kind) {
  decode_length_operand<Am::bit_read>(11);
  const u32 width = m_length1 & 31;
  const u32 mask = width ? (1u << width) - 1 : 0;
  const u32 v = (m_op1 >> (m_bit_offset & 7)) & mask;
  u32 r = v;
  if (kind == 0 && width) {
    const u32 top = 1u << (width - 1);
    r = (v ^ top) - top;
  } else if (kind == 2) {
    r = v << ((32 - width) & 31);
  }
  m_write = r;
  second_operand(Am::write, 2);
  return m_oplen1 + m_oplen2 + 3;
}

u32 Core::field_insert(bool left) {
  decode_decimal_operands<Am::bit_address>(2, 11);
  const u32 width = m_length1 & 31;
  const u32 mask = width ? (1u << width) - 1 : 0;
  const u32 address = m_op2 + m_bit_offset / 8;
  const u32 shift = m_bit_offset & 7;
  const u32 w = m_program->read32(address);
  const u32 bits = (left ? m_op1 >> ((32 - width) & 31) : m_op1) & mask;
  m_program->write32(address, (bits << shift) | (w & ~(mask << shift)));
  return m_oplen1 + m_oplen2 + 3;
}

u32 Core::op_group5d() {
  m_subop = fetch8(pc() + 1);
  switch (m_subop & 0x1F) {
    case 8: return field_extract(0);
    case 9: return field_extract(1);
    case 10: return field_extract(2);
    case 24: return field_insert(false);
    case 25: return field_insert(true);
    default: fail("Unhandled 5D opcode at PC: /%06x\n", pc());
  }
}

}  // namespace vrn::cpu::v60
