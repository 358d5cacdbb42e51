// Operand addressing: the five decoders over one mode table, and the operand
// formats of the one- and two-operand instructions.
#include "app/log.h"
#include "cpu/v60/v60.h"

namespace vrn::cpu::v60 {

namespace {

using Am = Core::Am;

// Fault texts by decoder (value, address, write, bit read, bit address) and
// error number 1, 2, 4, 5. The address decoder's error 1 is not a fault.
constexpr const char* k_error_text[5][4] = {
    {"CPU - AM1 - 1 (PC=%06x)\n", "CPU - AM1 - 2 (PC=%06x)\n", "CPU - AM1 - 4 (PC=%06x)\n",
     "CPU - AM1 - 5 (PC=%06x)\n"},
    {"CPU - AM2 - 1 (PC=%06x)", "CPU - AM2 - 2 (PC=%06x)\n", "CPU - AM2 - 4 (PC=%06x)\n",
     "CPU - AM2 - 5 (PC=%06x)\n"},
    {"CPU - AM3 - 1 (PC=%06x)\n", "CPU - AM3 - 2 (PC=%06x)\n", "CPU - AM3 - 4 (PC=%06x)\n",
     "CPU - AM3 - 5 (PC=%06x)\n"},
    {"CPU - BAM1 - 1 (PC=%06x)\n", "CPU - BAM1 - 2 (PC=%06x)\n", "CPU - BAM1 - 4 (PC=%06x)\n",
     "CPU - BAM1 - 5 (PC=%06x)\n"},
    {"CPU - BAM2 - 1 (PC=%06x)\n", "CPU - BAM2 - 2 (PC=%06x)\n", "CPU - BAM2 - 4 (PC=%06x)\n",
     "CPU - BAM2 - 5 (PC=%06x)\n"},
};

// Bit operands are a base address plus a bit offset, so the two bit decoders neither scale an
// index by operand size nor accept a plain register.
constexpr bool is_bit(Am k) { return k == Am::bit_read || k == Am::bit_address; }

}  // namespace

// The formats below inline the decoders (every two-operand instruction runs
// them); the out-of-line decode_am serves the other callers.
template <Am K>
[[gnu::always_inline]] inline u32 Core::decode_inline() {
  // Picks the row of k_error_text, so the enumerators of Am and the rows of that table must stay
  // in the same order.
  constexpr int kind = int(K);
  // Callers pass the raw format bit, such as 0x40 or 0x20. It has to become 0 or 1 here because
  // the switch below shifts it into bit 3 of the case number.
  m_m = m_m ? 1 : 0;
  const u32 a = m_mode_address;
  const u8 mb = fetch8(a);
  m_mode_byte = mb;
  const u32 rn = mb & 0x1F;
  // PC still points at the opcode while an instruction executes, since run() adds the length only
  // after the handler returns. PC-relative modes therefore count from the start of the
  // instruction, not from the mode byte.
  const u32 instr_pc = pc();
  const u8 size = m_size;

  // Displacement of 1, 2 or 4 bytes at address p, signed or unsigned.
  auto disp = [this](u32 p, int width, bool sign) -> u32 {
    // The byte 0xFE becomes 0xFFFFFFFE (-2) when signed and 254 when unsigned. Four-byte values
    // need no extension because address sums wrap at 32 bits.
    if (width == 1) return sign ? u32(i32(i8(fetch8(p)))) : fetch8(p);
    if (width == 2) return sign ? u32(i32(i16(fetch16(p)))) : fetch16(p);
    return fetch32(p);
  };
  // A memory operand at ea (value, address and write decoders).
  auto memory = [this, size](u32 ea) {
    // The address decoder touches no memory at the operand itself: it hands back ea with the
    // register flag clear, and the instruction does its own access. Double words (size 3) go that
    // way, as the value and write decoders transfer only sizes 0 to 2.
    if constexpr (K == Am::value) {
      if (size <= 2) m_output = read_sized(ea, size);
    } else if constexpr (K == Am::address) {
      m_reg_flag = 0;
      m_output = ea;
    } else if constexpr (K == Am::write) {
      if (size <= 2) write_sized(ea, size, m_write);
    }
  };
  // A bit operand at base plus a bit offset (bit decoders).
  auto bit = [this](u32 base, u32 offset) {
    // Reading splits the offset into whole bytes and a remainder: offset 19 loads the word at base
    // + 2 and leaves bit 3. The address form keeps base and offset apart for the instruction to
    // combine.
    if constexpr (K == Am::bit_read) {
      m_output = m_program->read32(base + offset / 8);
      m_bit_offset = offset & 7;
    } else if constexpr (K == Am::bit_address) {
      m_reg_flag = 0;
      m_output = base;
      m_bit_offset = offset;
    }
  };
  // Base register (or PC) plus displacement.
  auto displacement = [&](u32 base, int width) -> u32 {
    // For the bit decoders the displacement is the bit offset itself and is not added to the base
    // as bytes. The returned length covers the mode byte and the displacement.
    if constexpr (K == Am::bit_read) bit(base, disp(a + 1, width, false));
    else if constexpr (K == Am::bit_address) bit(base, disp(a + 1, width, true));
    else memory(base + disp(a + 1, width, true));
    return 1 + width;
  };
  auto displacement_indirect = [&](u32 base, int width) -> u32 {
    // The displacement locates a pointer in memory, and the pointer is the operand address. Bit
    // operands then start at offset 0.
    u32 ea = m_program->read32(base + disp(a + 1, width, true));
    if constexpr (is_bit(K)) bit(ea, 0);
    else memory(ea);
    return 1 + width;
  };
  auto double_displacement = [&](u32 base, int width) -> u32 {
    // The first displacement finds the pointer; the second, of the same width, is added to the
    // pointer or serves as the bit offset. With width 2 the specifier takes 5 bytes.
    u32 p = m_program->read32(base + disp(a + 1, width, true));
    if constexpr (K == Am::bit_read) bit(p, disp(a + 1 + width, width, false));
    else if constexpr (K == Am::bit_address) bit(p, disp(a + 1 + width, width, true));
    else memory(p + disp(a + 1 + width, width, true));
    return 1 + 2 * width;
  };
  auto step_size = [size]() -> u32 {
    // A result of 0 means the size has no step: the bit decoders fault on it, the others leave the
    // register unchanged. Only the address decoder steps by 8, for size 3.
    if constexpr (is_bit(K)) {
      return size == 10 ? 1 : size == 11 ? 4 : 0;
    } else if constexpr (K == Am::address) {
      return size <= 3 ? 1u << size : 0;
    } else {
      return size <= 2 ? 1u << size : 0;
    }
  };

  // The case number is m in bit 3 above the top three bits of the mode byte. With m = 1 and mode
  // byte 0x65 it is 8 + 3 = 11, a register operand, and rn is 5. Each path returns the number of
  // specifier bytes used, from which the next operand and the next instruction are located.
  switch (m_m << 3 | mb >> 5) {
    case 0: return displacement(m_reg[rn], 1);
    case 1: return displacement(m_reg[rn], 2);
    case 2: return displacement(m_reg[rn], 4);
    case 3:  // register indirect
      if constexpr (is_bit(K)) bit(m_reg[rn], 0);
      else memory(m_reg[rn]);
      return 1;
    case 4: return displacement_indirect(m_reg[rn], 1);
    case 5: return displacement_indirect(m_reg[rn], 2);
    case 6: return displacement_indirect(m_reg[rn], 4);
    case 7: {  // group 7
      // In this group rn is a selector, not a register number. Values below 16 are a constant held
      // in the mode byte itself, so 0xE5 means 5, and 20 announces an immediate after it. Neither
      // can be written to or addressed by bit, and fail() throws, so those cases never reach the
      // switch below.
      if (rn < 16 || rn == 20) {
        if constexpr (is_bit(K)) {
          fail(K == Am::bit_read ? "CPU - BAM1 - 6 (PC=%06x)\n" : "CPU - BAM2 - 6 (PC=%06x)\n",
               instr_pc);
        } else if constexpr (K == Am::write) {
          fail(rn < 16 ? "CPU - AM3 - IMMQ (PC=%06x)\n" : "CPU - AM3 - IMM (PC=%06x)\n", instr_pc);
        } else {
          if (rn < 16) {
            m_output = mb & 0x0F;
            if constexpr (K == Am::address) m_reg_flag = 0;
            return 1;
          }
          if (size > 2) return 1;
          m_output = size == 0 ? fetch8(a + 1) : size == 1 ? fetch16(a + 1) : fetch32(a + 1);
          if constexpr (K == Am::address) m_reg_flag = 0;
          // The immediate takes the operand's own size, which gives 2, 3 or 5 bytes in all.
          return 1 + (1u << size);
        }
      }
      switch (rn) {
        case 16: return displacement(instr_pc, 1);
        case 17: return displacement(instr_pc, 2);
        case 18: return displacement(instr_pc, 4);
        case 19: {  // direct address
          u32 abs = fetch32(a + 1);
          if constexpr (is_bit(K)) bit(abs, 0);
          else memory(abs);
          return 5;
        }
        case 24: return displacement_indirect(instr_pc, 1);
        case 25: return displacement_indirect(instr_pc, 2);
        case 26: return displacement_indirect(instr_pc, 4);
        case 27: {  // direct address deferred
          // The four bytes in the instruction are the address of the pointer, so one more read is
          // needed than for selector 19.
          u32 ea = m_program->read32(fetch32(a + 1));
          if constexpr (is_bit(K)) bit(ea, 0);
          else memory(ea);
          return 5;
        }
        case 28: return double_displacement(instr_pc, 1);
        case 29: return double_displacement(instr_pc, 2);
        case 30: return double_displacement(instr_pc, 4);
        // The throw in fail() is what keeps this from running on into case 8.
        default: fail(k_error_text[kind][1], instr_pc);  // selectors 21-23 and 31
      }
    }
    case 8: return double_displacement(m_reg[rn], 1);
    case 9: return double_displacement(m_reg[rn], 2);
    case 10: return double_displacement(m_reg[rn], 4);
    case 11:  // register
      if constexpr (K == Am::value) {
        // The address decoder returns the register number with the flag set, so later code must
        // test the flag before it treats the output as a memory address.
        if (size <= 2) m_output = reg_value(rn, size);
      } else if constexpr (K == Am::address) {
        m_reg_flag = 1;
        m_output = rn;
      } else if constexpr (K == Am::write) {
        if (size <= 2) set_reg(rn, size, m_write);
      } else {
        fail(K == Am::bit_read ? "CPU - BAM1 - 6 (PC=%06x)\n" : "CPU - BAM2 - 6 (PC=%06x)\n",
             instr_pc);
      }
      return 1;
    case 12: {  // autoincrement: use, then step
      u32 step = step_size();
      if constexpr (K == Am::bit_read) {
        bit(m_reg[rn], 0);
        if (!step) fail("CPU - BAM1 - 7\n");
      } else if constexpr (K == Am::bit_address) {
        if (!step) fail("CPU - AM2 - 7 (t0 PC=%x)\n", instr_pc);
        bit(m_reg[rn], 0);
      } else {
        // The operand uses the old register value: with size 2 and the register at 0x100, the
        // access is at 0x100 and the register ends at 0x104.
        memory(m_reg[rn]);
      }
      m_reg[rn] += step;
      return 1;
    }
    case 13: {  // autodecrement: step, then use
      u32 step = step_size();
      if constexpr (K == Am::bit_read) {
        if (!step) fail("CPU - BAM1 - 7\n");
      } else if constexpr (K == Am::bit_address) {
        if (!step) fail("CPU - BAM2 - 7 (PC=%06x)\n", instr_pc);
      }
      // The step comes first, so a register at 0x104 with size 2 accesses 0x100 and stays there.
      // The size check above throws before the register has changed.
      m_reg[rn] -= step;
      if constexpr (is_bit(K)) bit(m_reg[rn], 0);
      else memory(m_reg[rn]);
      return 1;
    }
    case 14: {  // indexed: a second mode byte names the form and the base
      const u8 mb2 = fetch8(a + 1);
      m_mode_byte2 = mb2;
      // The register in the first mode byte is the index; the second byte supplies the base in its
      // low five bits and the form in its top three.
      const u32 rb = mb2 & 0x1F;
      u32 scale = 1;
      // The index counts elements: index 3 with size 2 adds 12 bytes. For bit operands it counts
      // bits and is passed on unscaled as the offset.
      if constexpr (!is_bit(K)) scale = size <= 3 ? 1u << size : 1;
      const u32 index = m_reg[rn];
      auto indexed = [&](u32 base_ea, u32 length) -> u32 {
        if constexpr (is_bit(K)) bit(base_ea, index);
        else memory(base_ea + index * scale);
        return length;
      };
      // Displacements start after both mode bytes, hence a + 2, and the lengths passed to
      // indexed() include those two bytes.
      auto dsp = [&](int width) { return disp(a + 2, width, true); };
      auto ind = [&](u32 base, int width) { return m_program->read32(base + dsp(width)); };
      switch (mb2 >> 5) {
        case 0: return indexed(m_reg[rb] + dsp(1), 3);
        case 1: return indexed(m_reg[rb] + dsp(2), 4);
        case 2: return indexed(m_reg[rb] + dsp(4), 6);
        case 3: return indexed(m_reg[rb], 2);
        case 4: return indexed(ind(m_reg[rb], 1), 3);
        case 5: return indexed(ind(m_reg[rb], 2), 4);
        case 6: return indexed(ind(m_reg[rb], 4), 6);
        default:
          if (!(mb2 & 0x10)) fail(k_error_text[kind][2], instr_pc);
          // Low nibbles 0 to 3 and 8 to 11 mean the same as selectors 16 to 19 and 24 to 27 of the
          // unindexed group, with the index added last.
          switch (mb2 & 0x0F) {
            case 0: return indexed(instr_pc + dsp(1), 3);
            case 1: return indexed(instr_pc + dsp(2), 4);
            case 2: return indexed(instr_pc + dsp(4), 6);
            case 3: return indexed(fetch32(a + 2), 6);
            case 8: return indexed(ind(instr_pc, 1), 3);
            case 9: return indexed(ind(instr_pc, 2), 4);
            case 10: return indexed(ind(instr_pc, 4), 6);
            case 11: return indexed(m_program->read32(fetch32(a + 2)), 6);
            default: fail(k_error_text[kind][3], instr_pc);
          }
      }
    }
    default:  // m = 1, bits 7-5 = 7
      if constexpr (K == Am::address) {
        if (log::level() <= log::debug) log::write(log::debug, k_error_text[1][0], instr_pc);
        // Returns length 0 without throwing and leaves m_output and m_reg_flag as they were.
        return 0;
      } else {
        fail(k_error_text[kind][0], instr_pc);
      }
  }
}

template <Am K>
u32 Core::decode_am() {
  return decode_inline<K>();
}

// The template body is visible only in this source file, so each kind that other files call must
// be instantiated here.
template u32 Core::decode_am<Am::value>();
template u32 Core::decode_am<Am::address>();
template u32 Core::decode_am<Am::write>();
template u32 Core::decode_am<Am::bit_read>();
template u32 Core::decode_am<Am::bit_address>();

// If bit 7 of the format byte is set, both operands have mode bytes and bits 6 and 5 are their m
// bits. Otherwise bit 5 tells which operand is the register in the low five bits, and bit 6 is the
// m bit of the other: 0x45 makes register 5 the first operand and decodes the second with m = 1.
// Callers add 2 to the two lengths for the opcode and format bytes.
template <Am A, Am B>
void Core::decode_two_operands(u8 size1, u8 size2) {
  const u8 f = fetch8(pc() + 1);
  if (f & 0x80) {
    begin_operand(size1, f & 0x40, pc() + 2);
    keep_operand1(decode_inline<A>());
    // The second specifier starts where the first ends, so the first length must be known by now.
    // A register stepped by the first operand is already changed when the second uses it.
    begin_operand(size2, f & 0x20, pc() + 2 + m_oplen1);
    keep_operand2(decode_inline<B>());
  } else if (f & 0x20) {
    // Second operand is the register in the format byte.
    if constexpr (B == Am::address) {
      m_op2 = f & 0x1F;
      m_flag2 = 1;
    } else {
      // Taken before the first operand is decoded, so an autoincrement of the same register there
      // does not alter this value.
      m_op2 = reg_value(f & 0x1F, size2);
    }
    m_oplen2 = 0;
    begin_operand(size1, f & 0x40, pc() + 2);
    keep_operand1(decode_inline<A>());
  } else {
    // First operand is the register in the format byte.
    if constexpr (A == Am::address) {
      m_op1 = f & 0x1F;
      m_flag1 = 1;
    } else {
      m_op1 = reg_value(f & 0x1F, size1);
    }
    m_oplen1 = 0;
    begin_operand(size2, f & 0x40, pc() + 2);
    keep_operand2(decode_inline<B>());
  }
}

template void Core::decode_two_operands<Am::value, Am::value>(u8, u8);
template void Core::decode_two_operands<Am::value, Am::address>(u8, u8);
template void Core::decode_two_operands<Am::address, Am::value>(u8, u8);
template void Core::decode_two_operands<Am::address, Am::address>(u8, u8);

// Keeps the format byte in m_format so that write_second_operand can finish the instruction later.
// The first operand has a mode byte if bit 7 or bit 5 is set; otherwise it is the register in the
// low five bits.
template <Am A>
void Core::decode_first_operand(u8 size) {
  const u8 f = fetch8(pc() + 1);
  m_format = f;
  if (f & 0xA0) {
    begin_operand(size, f & 0x40, pc() + 2);
    keep_operand1(decode_inline<A>());
  } else {
    if constexpr (A == Am::address) {
      m_op1 = f & 0x1F;
      m_flag1 = 1;
    } else {
      m_op1 = reg_value(f & 0x1F, size);
      m_flag1 = 0;
    }
    m_oplen1 = 0;
  }
}

template void Core::decode_first_operand<Am::value>(u8);
template void Core::decode_first_operand<Am::address>(u8);

// Runs after decode_first_operand, with the result in m_write and PC still at the opcode, because
// it relies on m_format and m_oplen1. The destination is decoded only now, so its autoincrement or
// autodecrement happens at the write.
void Core::write_second_operand(u8 size) {
  const u8 f = m_format;
  m_size = size;
  if (f & 0x80) {
    m_mode_address = pc() + 2 + m_oplen1;
    m_m = f & 0x20;
    m_oplen2 = decode_inline<Am::write>();
  } else if (f & 0x20) {
    set_reg(f & 0x1F, size, m_write);
    m_oplen2 = 0;
  } else {
    m_mode_address = pc() + 2;
    m_m = f & 0x40;
    m_oplen2 = decode_inline<Am::write>();
  }
}

}  // namespace vrn::cpu::v60
