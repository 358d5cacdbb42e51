// MEM format: effective addresses, loads, stores, branches through memory
// operands, and the multi-word transfers that a FIFO stall can interrupt and
// resume word by word.
#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {
namespace {

// Word count, register alignment mask and direction of the multi-word forms.
struct MultiForm {
  u32 count;
  // Cleared from the register number, so a group starts on an even register or a multiple of four
  // and stays inside the register file.
  u32 align_mask;
  bool store;
};

constexpr MultiForm multi_form(u32 opcode) {
  switch (opcode) {
    case 0x98: return {2, 1, false};  // ldl
    case 0x9A: return {2, 1, true};   // stl
    case 0xA0: return {3, 3, false};  // ldt
    case 0xA2: return {3, 3, true};   // stt
    case 0xB0: return {4, 3, false};  // ldq
    // Every opcode not listed lands here, so only the multi-word opcodes may be bound to op_multi.
    default: return {4, 3, true};     // stq
  }
}

}  // namespace

void Core::install_memory(OpEntry* t) {
  struct Entry {
    u32 opcode;
    Handler fn;
    i32 cycles;
  };
  static const Entry entries[] = {
      {0x80, &Core::thunk<&Core::op_ldob>, 4},  {0x82, &Core::thunk<&Core::op_stob>, 2},   {0x84, &Core::thunk<&Core::op_bx>, 3},
      {0x85, &Core::thunk<&Core::op_balx>, 5},  {0x86, &Core::thunk<&Core::op_callx>, 0},  // the frame push charges 9
      {0x88, &Core::thunk<&Core::op_ldos>, 4},  {0x8A, &Core::thunk<&Core::op_stos>, 2},   {0x8C, &Core::thunk<&Core::op_lda>, 1},
      {0x90, &Core::thunk<&Core::op_ld>, 4},    {0x92, &Core::thunk<&Core::op_st>, 2},     {0x98, &Core::thunk<&Core::op_multi>, 5},
      {0x9A, &Core::thunk<&Core::op_multi>, 3}, {0xA0, &Core::thunk<&Core::op_multi>, 6},  {0xA2, &Core::thunk<&Core::op_multi>, 4},
      {0xB0, &Core::thunk<&Core::op_multi>, 7}, {0xB2, &Core::thunk<&Core::op_multi>, 5},  {0xC0, &Core::thunk<&Core::op_ldib>, 4},
      {0xC2, &Core::thunk<&Core::op_stob>, 2},  // stib
      {0xC8, &Core::thunk<&Core::op_ldis>, 4},  {0xCA, &Core::thunk<&Core::op_stos>, 2},   // stis
  };
  for (const auto& e : entries) t[e.opcode] = {e.fn, e.cycles};
}

// Has a side effect: the modes with a displacement word also step m_ip past it. A handler
// therefore calls this once, and before it uses m_ip as a return address.
u32 Core::effective_address(u32 word) {
  const u32 abase = m_r[(word >> 14) & 31];
  if (!(word & 0x1000)) {
    const u32 offset = word & 0xFFF;
    return (word & 0x2000) ? offset + abase : offset;
  }
  const u32 mode = (word >> 10) & 15;
  const u32 scaled_index = m_r[word & 31] << ((word >> 7) & 7);
  switch (mode) {
    case 4:
      return abase;
    case 7:
      return abase + scaled_index;
    case 5: {
      const u32 displacement = fetch_word(m_ip);
      m_ip += 4;
      // Relative to the end of this two-word instruction: at m_pip = 0x1000 a displacement of 0x20
      // gives 0x1028.
      return displacement + m_pip + 8;
    }
    case 12:
    case 13:
    case 14:
    case 15: {
      const u32 displacement = fetch_word(m_ip);
      m_ip += 4;
      u32 ea = displacement;
      // Mode bit 0 adds the base and bit 1 the scaled index, so 12 is the bare displacement and 15
      // uses both.
      if (mode & 1) ea += abase;
      if (mode & 2) ea += scaled_index;
      return ea;
    }
    default:
      fail("I960: %x: unhandled MEMB mode %x\n", m_pip, mode);
  }
}

// Unaligned halves and words become byte accesses, least significant first.
u32 Core::read_u16(u32 address) {
  if (address & 1) return u32(m_bus->read8(address)) | u32(m_bus->read8(address + 1)) << 8;
  return m_bus->read16(address);
}

u32 Core::read_u32(u32 address) {
  if (address & 3) {
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i) value |= u32(m_bus->read8(address + i)) << (8 * i);
    return value;
  }
  return m_bus->read32(address);
}

void Core::write_u16(u32 address, u32 value) {
  if (address & 1) {
    m_bus->write8(address, u8(value));
    m_bus->write8(address + 1, u8(value >> 8));
  } else {
    m_bus->write16(address, u16(value));
  }
}

void Core::write_u32(u32 address, u32 value) {
  if (address & 3) {
    for (u32 i = 0; i < 4; ++i) m_bus->write8(address + i, u8(value >> (8 * i)));
  } else {
    m_bus->write32(address, value);
  }
}

// A load whose access asked for a retry leaves its register alone: the owner
// has rewound IP and the instruction runs again after the stall.
void Core::op_ldob(u32 word) {
  const u32 value = m_bus->read8(effective_address(word));
  if (!m_retry) m_r[dst_field(word)] = value;
}

void Core::op_ldib(u32 word) {
  // The cast through i8 extends the sign: 0x80 is loaded as 0xFFFFFF80.
  const u32 value = u32(i32(i8(m_bus->read8(effective_address(word)))));
  if (!m_retry) m_r[dst_field(word)] = value;
}

void Core::op_ldos(u32 word) {
  const u32 value = read_u16(effective_address(word));
  if (!m_retry) m_r[dst_field(word)] = value;
}

void Core::op_ldis(u32 word) {
  const u32 value = u32(i32(i16(u16(read_u16(effective_address(word))))));
  if (!m_retry) m_r[dst_field(word)] = value;
}

void Core::op_ld(u32 word) {
  const u32 value = read_u32(effective_address(word));
  if (!m_retry) m_r[dst_field(word)] = value;
}

void Core::op_stob(u32 word) { m_bus->write8(effective_address(word), u8(m_r[dst_field(word)])); }

void Core::op_stos(u32 word) { write_u16(effective_address(word), m_r[dst_field(word)]); }

void Core::op_st(u32 word) { write_u32(effective_address(word), m_r[dst_field(word)]); }

void Core::op_bx(u32 word) { m_ip = effective_address(word); }

void Core::op_balx(u32 word) {
  const u32 target = effective_address(word);
  // The link is taken after the target is worked out, so that it points past any displacement word
  // and the destination may also be the base register.
  m_r[dst_field(word)] = m_ip;
  m_ip = target;
}

void Core::op_callx(u32 word) {
  const u32 target = effective_address(word);
  push_frame(target, 0, m_r[reg_sp]);
}

void Core::op_lda(u32 word) {
  const u32 ea = effective_address(word);
  m_r[dst_field(word)] = ea;
}

void Core::op_multi(u32 word) {
  const MultiForm form = multi_form(word >> 24);
  const u32 address = effective_address(word);
  transfer_words(address, dst_field(word) & ~form.align_mask, 0, form.count, form.store, false);
}

// Moves words next to count - 1, both for a fresh multi-word instruction and for one picked up
// after a stall. If m_retry is set after an access, the position goes into m_resume and the
// function returns early; resume_transfer later carries on from there.
void Core::transfer_words(u32 address, u32 first, u32 next, u32 count, bool store,
                          bool resumed) {
  for (u32 i = next; i < count; ++i) {
    // The instruction's table entry pays for a run from the start; words tried on resumption are
    // charged one cycle each here.
    if (resumed) m_remaining -= 1;
    u16 flags;
    u32 value = 0;
    if (store) {
      value = m_r[first + i];
      if (address & 3) {
        // The flags of the first byte stand for the whole word; the other three bytes report none.
        flags = m_bus->write8_with_flags(address, u8(value));
        for (u32 b = 1; b < 4; ++b) m_bus->write8(address + b, u8(value >> (8 * b)));
      } else {
        flags = m_bus->write32_with_flags(address, value);
      }
    } else {
      if (address & 3) {
        const Read8WithFlags first_byte = m_bus->read8_with_flags(address);
        flags = first_byte.flags;
        value = first_byte.value;
        for (u32 b = 1; b < 4; ++b) value |= u32(m_bus->read8(address + b)) << (8 * b);
      } else {
        const Read32WithFlags read = m_bus->read32_with_flags(address);
        flags = read.flags;
        value = read.value;
      }
      if (resumed) m_r[first + i] = value;
    }
    if (m_retry) {
      m_resume.address = address;
      m_resume.first_register = first;
      // The stalled word itself is recorded, not the one after it, so it is tried again. An ldq
      // stopped at its third word keeps next_word = 2, with address 8 further on for plain memory
      // and unchanged for a port.
      m_resume.next_word = i;
      m_resume.word_count = count;
      m_resume.in_progress = 1;
      m_resume.is_store = store ? 1 : 0;
      select_table();
      return;
    }
    // A fresh load writes the register only once the word got through without a retry; the resumed
    // case wrote it above.
    if (!store && !resumed) m_r[first + i] = value;
    // A port keeps its address for every word of the transfer.
    if (flags & access_plain_memory) address += 4;
  }
  if (resumed) {
    // A latched interrupt waits until the last word is in, because taking one pushes a frame,
    // which saves the locals and moves the stack registers.
    m_resume.in_progress = 0;
    m_resume.next_word = count;
    select_table();
    check_latched_interrupt();
  }
}

void Core::resume_transfer(u32 word) {
  // Decoded again only to step IP past a displacement word.
  (void)effective_address(word);
  // Address and registers come from m_resume rather than from word, because words already loaded
  // may have overwritten the base or index register.
  transfer_words(m_resume.address, m_resume.first_register, m_resume.next_word,
                 m_resume.word_count, m_resume.is_store != 0, true);
}

}  // namespace vrn::cpu::i960
