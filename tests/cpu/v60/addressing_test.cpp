// Every addressing mode through the value, address, write and bit decoders,
// with their lengths, odd and split accesses, and their fault texts.
#include "v60_fixture.h"

namespace vrn::cpu::v60::test {
namespace {

class V60Addressing : public V60Test {
 protected:
  // Every aligned word A of the data area holds 0xA0000000 | A, so a value
  // read names its own address; a few words are pointers.
  void fill_memory() {
    for (u32 a = 0x1100; a < 0x6000; a += 4) m_mem.poke32(a, 0xA0000000 | a);
    m_mem.poke32(0x2020, 0x4000);  // [0x20[r1]]
    m_mem.poke32(0x5010, 0x5020);  // [/0x5010]
    m_mem.poke32(0x1104, 0x5030);  // [0x104[pc]] from 0x1000
    m_mem.poke32(0x1F80, 0xA0001F80);
  }
  void registers() {
    r(1) = 0x2000;
    r(2) = 3;
    r(3) = 0x11223344;
    r(4) = 0x2040;
    r(5) = 0xFFFFFFFF;
  }
};

TEST_F(V60Addressing, value_decoder_reads_every_mode) {
  struct Case {
    const char* source;  // one instruction, destination r0
    u32 expected;
    u32 length;
    u32 r4_after;
  };
  const Case cases[] = {
      {"movw r3, r0", 0x11223344, 3, 0x2040},
      {"movw #5, r0", 5, 3, 0x2040},
      {"movb #5, r0", 5, 3, 0x2040},
      {"movw ##0x12345678, r0", 0x12345678, 7, 0x2040},
      {"movh ##0xBEEF, r0", 0xBEEF, 5, 0x2040},
      {"movw [r1], r0", 0xA0002000, 3, 0x2040},
      {"movw 0x10[r1], r0", 0xA0002010, 4, 0x2040},
      {"movw -128:8[r1], r0", 0xA0001F80, 4, 0x2040},
      {"movw 0x1234:16[r1], r0", 0xA0003234, 5, 0x2040},
      {"movw 0x3000:32[r1], r0", 0xA0005000, 7, 0x2040},
      {"movw [0x20[r1]], r0", 0xA0004000, 4, 0x2040},
      {"movw [0x20:16[r1]], r0", 0xA0004000, 5, 0x2040},
      {"movw [0x20:32[r1]], r0", 0xA0004000, 7, 0x2040},
      {"movw 8[0x20[r1]], r0", 0xA0004008, 5, 0x2040},
      {"movw 8:16[0x20[r1]], r0", 0xA0004008, 7, 0x2040},
      {"movw 8:32[0x20[r1]], r0", 0xA0004008, 11, 0x2040},
      {"movw [r4+], r0", 0xA0002040, 3, 0x2044},
      {"movw [-r4], r0", 0xA000203C, 3, 0x203C},
      {"movb [r4+], r0", 0x40, 3, 0x2041},
      {"movh [-r4], r0", 0xA000, 3, 0x203E},
      {"movw 0x100[pc], r0", 0xA0001100, 5, 0x2040},
      {"movw 0x100:32[pc], r0", 0xA0001100, 7, 0x2040},
      {"movw [0x104[pc]], r0", 0xA0005030, 5, 0x2040},
      {"movw 4[0x104[pc]], r0", 0xA0005034, 7, 0x2040},
      {"movw /0x5000, r0", 0xA0005000, 7, 0x2040},
      {"movw [/0x5010], r0", 0xA0005020, 7, 0x2040},
      // Odd and split reads.
      {"movw 1[r1], r0", 0x04A00020, 4, 0x2040},
      {"movh 3[r1], r0", 0x04A0, 4, 0x2040},
      {"movb 1[r1], r0", 0x20, 4, 0x2040},
      // Indexed: the index is scaled by the operand size.
      {"movw 4[r1](r2), r0", 0xA0002010, 5, 0x2040},
      {"movw [r1](r2), r0", 0xA000200C, 4, 0x2040},
      {"movw [0x20[r1]](r2), r0", 0xA000400C, 5, 0x2040},
      {"movw 0x100[pc](r2), r0", 0xA000110C, 6, 0x2040},
      {"movw /0x5000(r2), r0", 0xA000500C, 8, 0x2040},
      {"movw [/0x5010](r2), r0", 0xA000502C, 8, 0x2040},
      {"movw [0x104[pc]](r2), r0", 0xA000503C, 6, 0x2040},
      {"movb 1[r1](r2), r0", 0x04, 5, 0x2040},
      {"movh [r1](r2), r0", 0xA000, 4, 0x2040},
  };
  for (const auto& c : cases) {
    load(c.source);
    fill_memory();
    registers();
    r(0) = 0;
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(r(0), c.expected) << c.source;
    EXPECT_EQ(m_cpu.pc(), 0x1000 + c.length) << c.source;
    EXPECT_EQ(r(4), c.r4_after) << c.source;
  }
}

TEST_F(V60Addressing, stack_pointer_register_and_indirect) {
  // Mode byte 0x7F: with m = 1 the register SP, with m = 0 the word at SP.
  load("movw sp, r0\nmovw [sp], r1\n");
  m_cpu.sp() = 0x3000;
  m_mem.poke32(0x3000, 0xCAFEF00D);
  steps(2);
  EXPECT_EQ(r(0), 0x3000u);
  EXPECT_EQ(r(1), 0xCAFEF00Du);
}

TEST_F(V60Addressing, write_decoder_stores_every_mode) {
  struct Case {
    const char* source;  // stores r3 = 0x11223344
    u32 address;  // where the value lands, 0 for the r5 register cases
    u32 expected;  // the word at address, or r5
    u32 r4_after;
  };
  const Case cases[] = {
      {"movw r3, r5", 0, 0x11223344, 0x2040},
      {"movb r3, r5", 0, 0xFFFFFF44, 0x2040},
      {"movh r3, r5", 0, 0xFFFF3344, 0x2040},
      {"long movb r3, r5", 0, 0xFFFFFF44, 0x2040},
      {"movw r3, [r1]", 0x2000, 0x11223344, 0x2040},
      {"movw r3, 0x10[r1]", 0x2010, 0x11223344, 0x2040},
      {"movw r3, [0x20[r1]]", 0x4000, 0x11223344, 0x2040},
      {"movw r3, 8[0x20[r1]]", 0x4008, 0x11223344, 0x2040},
      {"movw r3, [r4+]", 0x2040, 0x11223344, 0x2044},
      {"movw r3, [-r4]", 0x203C, 0x11223344, 0x203C},
      {"movh r3, [r4+]", 0x2040, 0xA0003344, 0x2042},
      {"movw r3, /0x5000", 0x5000, 0x11223344, 0x2040},
      {"movw r3, [/0x5010]", 0x5020, 0x11223344, 0x2040},
      {"movw r3, 4[r1](r2)", 0x2010, 0x11223344, 0x2040},
      {"movb r3, 1[r1]", 0x2000, 0xA0004400, 0x2040},
      {"movw r3, 1[r1]", 0x2000, 0x22334400, 0x2040},
      {"movh r3, 3[r1]", 0x2000, 0x44002000, 0x2040},
  };
  for (const auto& c : cases) {
    load(c.source);
    fill_memory();
    registers();
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    if (c.address) {
      EXPECT_EQ(m_mem.peek32(c.address), c.expected) << c.source;
    } else {
      EXPECT_EQ(r(5), c.expected) << c.source;
    }
    EXPECT_EQ(r(4), c.r4_after) << c.source;
  }
}

TEST_F(V60Addressing, address_decoder_yields_addresses_and_register_numbers) {
  struct Case {
    const char* source;  // moveaw operand, r0
    u32 expected;
    u32 length;
  };
  const Case cases[] = {
      {"moveaw 0x10[r1], r0", 0x2010, 4},
      {"moveaw [0x20[r1]], r0", 0x4000, 4},
      {"moveaw 4[r1](r2), r0", 0x2010, 5},
      {"moveaw r7, r0", 7, 3},
      {"moveaw #9, r0", 9, 3},
      {"moveaw ##0x123456, r0", 0x123456, 7},
      {"moveaw /0x5000, r0", 0x5000, 7},
      {"moveaw 0x100[pc], r0", 0x1100, 5},
      {"moveab [r1](r2), r0", 0x2003, 4},
      {"moveah [r1](r2), r0", 0x2006, 4},
  };
  for (const auto& c : cases) {
    load(c.source);
    fill_memory();
    registers();
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(r(0), c.expected) << c.source;
    EXPECT_EQ(m_cpu.pc(), 0x1000 + c.length) << c.source;
  }
}

TEST_F(V60Addressing, double_word_autodecrement_steps_by_eight) {
  load("movd [-r4], [r1]");
  fill_memory();
  registers();
  steps(1);
  EXPECT_EQ(r(4), 0x2038u);
  EXPECT_EQ(m_mem.peek32(0x2000), 0xA0002038u);
  EXPECT_EQ(m_mem.peek32(0x2004), 0xA000203Cu);
}

TEST_F(V60Addressing, invalid_address_mode_has_length_zero_for_the_address_decoder) {
  // moveaw with format 0x60 (first operand by specifier with m = 1, result to
  // r0) and mode byte 0xE0: no fault, the specifier takes no bytes.
  load(".byte 0x44, 0x60, 0xE0\n");
  r(0) = 0x77;
  steps(1);
  EXPECT_FALSE(m_cpu.m_faulted) << m_cpu.m_fault_text;
  EXPECT_EQ(m_cpu.pc(), 0x1002u);
}

TEST_F(V60Addressing, bit_decoders_take_offsets_from_displacements_and_indexes) {
  struct Case {
    const char* source;
    u32 expected_r0;
    u32 expected_r28;  // for the bit-address cases, 0 when not checked
  };
  const Case cases[] = {
      // As a bit-read offset, 0x80 is +128 bits: the word 16 bytes on.
      {"extbfz -128:8[r1], #8, r0", 0x10, 0},
      // The index counts bits, unscaled: bit 3 of the word at r1.
      {"extbfz [r1](r2), #1, r0", 1, 0},
      {"extbfz [r1], #4, r0", 0x8, 0},
      // As a bit address the same displacement is -128, divided unsigned.
      {"sch1bsu -128:8[r1], #32, r0", 4, 0x20001FF0},
      {"sch1bsu [r1](r2), #32, r0", 0, 0x2000},
  };
  for (const auto& c : cases) {
    load(c.source);
    fill_memory();
    registers();
    m_mem.poke8(0x2000, 0x08);
    m_mem.poke8(0x1FF0, 0xF0);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(r(0), c.expected_r0) << c.source;
    if (c.expected_r28) {
      EXPECT_EQ(r(28), c.expected_r28) << c.source;
    }
  }
}

TEST_F(V60Addressing, undecodable_specifiers_fault_with_the_decoder_text) {
  struct Case {
    std::vector<u8> bytes;
    const char* text;
  };
  const Case cases[] = {
      {{0x2D, 0x60, 0xE0}, "CPU - AM1 - 1 (PC=001000)\n"},      // m = 1, bits 7-5 = 7
      {{0x2D, 0x20, 0xF5}, "CPU - AM1 - 2 (PC=001000)\n"},      // group 7 selector 21
      {{0x2D, 0x20, 0xFF}, "CPU - AM1 - 2 (PC=001000)\n"},      // selector 31
      {{0x2D, 0x60, 0xC2, 0xE0}, "CPU - AM1 - 4 (PC=001000)\n"},  // indexed, no bit 4
      {{0x2D, 0x60, 0xC2, 0xF4}, "CPU - AM1 - 5 (PC=001000)\n"},  // indexed selector 4
      {{0x2D, 0x60, 0xC2, 0xFC}, "CPU - AM1 - 5 (PC=001000)\n"},  // indexed selector 12
      {{0x2D, 0x00, 0xE5}, "CPU - AM3 - IMMQ (PC=001000)\n"},   // store to quick immediate
      {{0x2D, 0x00, 0xF4}, "CPU - AM3 - IMM (PC=001000)\n"},    // store to immediate
      {{0x2D, 0x40, 0xE0}, "CPU - AM3 - 1 (PC=001000)\n"},
      {{0x2D, 0x00, 0xF6}, "CPU - AM3 - 2 (PC=001000)\n"},
      {{0x44, 0x20, 0xF7}, "CPU - AM2 - 2 (PC=001000)\n"},
      {{0x44, 0x60, 0xC2, 0xE1}, "CPU - AM2 - 4 (PC=001000)\n"},
      {{0x5D, 0x69, 0x61, 0x05, 0x60}, "CPU - BAM1 - 6 (PC=001000)\n"},  // extbfz r1
      {{0x5D, 0x29, 0xE3, 0x05, 0x60}, "CPU - BAM1 - 6 (PC=001000)\n"},  // extbfz #3
      {{0x5D, 0x29, 0xF5, 0x05, 0x60}, "CPU - BAM1 - 2 (PC=001000)\n"},
      {{0x5B, 0x60, 0x61, 0x05, 0x60}, "CPU - BAM2 - 6 (PC=001000)\n"},  // sch0bsu r1
      {{0x5B, 0x60, 0xE0, 0x05, 0x60}, "CPU - BAM2 - 1 (PC=001000)\n"},
  };
  for (const auto& c : cases) {
    load("nop");
    m_mem.poke(0x1000, c.bytes);
    steps(1);
    EXPECT_EQ(m_cpu.m_faulted, 1) << c.text;
    EXPECT_EQ(m_cpu.m_fault_text, c.text);
    EXPECT_EQ(m_cpu.pc(), 0x1000u) << c.text;
  }
}

TEST_F(V60Addressing, register_first_format_takes_m_from_bit_six) {
  // Format 0x03: R3 is the first operand, the second specifier follows at
  // PC + 2 with its m flag in bit 6 (clear here: register indirect through r1).
  load(".byte 0x84, 0x03, 0x61\n");
  fill_memory();
  registers();
  steps(1);
  EXPECT_EQ(m_mem.peek32(0x2000), 0xA0002000u + 0x11223344u);
  EXPECT_EQ(m_cpu.pc(), 0x1003u);
}

}  // namespace
}  // namespace vrn::cpu::v60::test
