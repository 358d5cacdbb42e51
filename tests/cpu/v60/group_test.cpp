// The string, decimal, bit-string, bit-field and floating-point groups.
#include <bit>
#include <cstring>
#include <limits>

#include "state/archive.h"
#include "v60_fixture.h"

namespace vrn::cpu::v60::test {
namespace {

// Puts plain text into test memory and reads it back, so that the tables can hold strings. Memory
// is not cleared between the rows of a table, so a row sees whatever earlier rows left outside the
// bytes it writes itself.
class V60Groups : public V60Test {
 protected:
  // Stops at the terminating zero and does not store it, so the byte after the text keeps its old
  // value.
  void put(u32 a, const char* text) {
    for (size_t i = 0; text[i]; ++i) m_mem.poke8(a + u32(i), u8(text[i]));
  }
  std::string get(u32 a, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char(m_mem.peek8(a + u32(i)));
    return s;
  }
  // Replaces CY, OV, S and Z and writes the other PSW bits back as they were read.
  void set_flags(u32 f) { m_cpu.write_psw((m_cpu.read_psw() & ~0xFu) | f); }
};

// R28 and R27 end as the source and destination pointers. A fill move copies two characters, pads
// three and leaves R28 at +2 and R27 at +5. A stop move copies the stop character too, but both
// pointers stay on it, at +2 for "ab*cd". A downward move ends one element below the start, which
// u32(-1) expresses by wrapping: 0x2000 becomes 0x1FFF.
TEST_F(V60Groups, character_moves) {
  struct Case {
    const char* source;
    const char* src;
    std::string dst_after;  // the 6 bytes at r2, which start as "......"
    u32 r28, r27;           // relative to the source and destination addresses
  };
  const Case cases[] = {
      {"movcub [r1], #4, [r2], #3", "abcd", "abc...", 3, 3},
      {"movcfub [r1], #2, [r2], #5", "ab", "ab***.", 2, 5},
      {"movcsb [r1], #5, [r2], #5", "ab*cd", "ab*...", 2, 2},
      {"movcub [r1], r3, [r2], r3", "abcd", "ab....", 2, 2},
      {"movcdb [r1], #3, [r2], #3", "abc", "abc...", u32(-1), u32(-1)},
      {"movcfdb [r1], #2, [r2], #4", "ab", "ab**..", u32(-1), u32(-1)},
      {"movcuh [r1], #2, [r2], #2", "abcd", "abcd..", 4, 4},
      {"movcfuh [r1], #1, [r2], #3", "ab", "ab****", 2, 6},
  };
  for (const auto& c : cases) {
    load(c.source);
    r(1) = 0x2000;
    r(2) = 0x3000;
    r(3) = 2;
    // R26 is the fill and the stop character. Both bytes hold '*' because the halfword fill stores
    // the pair, giving "ab****" from one copied halfword and two filled ones.
    r(26) = '*' | '*' << 8;
    put(0x2000, c.src);
    put(0x3000, "......");
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(get(0x3000, 6), c.dst_after) << c.source;
    EXPECT_EQ(r(28), 0x2000 + c.r28) << c.source;
    EXPECT_EQ(r(27), 0x3000 + c.r27) << c.source;
  }
}

// Up to 65,536 elements a string instruction costs its 8 cycles; a longer one
// pays 8 per 65,536, pauses when the run's budget is spent with its element
// index kept (and saved), and carries on at the next run.
TEST_F(V60Groups, long_strings_pause_between_runs_and_resume) {
  struct Case {
    const char* source;
    u32 length;
    int runs;  // run(8) calls until the instruction completes
  };
  const Case cases[] = {
      {"movcub [r1], r3, [r2], r3", 0x10000, 1},
      {"movcub [r1], r3, [r2], r3", 0x10001, 2},
      {"movcdb [r1], r3, [r2], r3", 0x30000, 3},
      {"movcuh [r1], r3, [r2], r3", 0x10001, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    load(c.source);
    // The sixth letter of the mnemonic tells the element size: 'h' in "movcuh", 'b' in "movcub"
    // and "movcdb". Lengths count elements, so byte totals below are multiplied by this.
    const u32 size = c.source[5] == 'h' ? 2 : 1;
    for (u32 i = 0; i < c.length * size; ++i) m_mem.poke8(0x100000 + i, u8(i * 7 + 3));
    // Clears one byte more than the move covers, so that the last check of the loop can show
    // nothing was written past the end.
    for (u32 i = 0; i < c.length * size + 1; ++i) m_mem.poke8(0x400000 + i, 0);
    r(1) = 0x100000;
    r(2) = 0x400000;
    r(3) = c.length;
    // Covers the runs that end in a pause. With 0x30000 elements these are runs 1 and 2, leaving
    // the index at 0x10000 and 0x20000 and PC still on the instruction; the third run finishes
    // below.
    for (int run = 1; run < c.runs; ++run) {
      EXPECT_EQ(m_cpu.run(8), 8);
      ASSERT_EQ(m_cpu.pc(), 0x1000u) << "run " << run;
      // The index grows in the same way for the downward move, so it counts elements done and is
      // not an offset from the start of the string.
      EXPECT_EQ(m_cpu.m_string_index, u32(run) * Core::string_chunk);
      // The pause is in the saved state: reset, load it back, carry on.
      std::vector<u8> image;
      Archive save(image);
      m_cpu.serialize(save);
      // Without this reset the core would still hold the pause itself, and a field left out of the
      // image would go unnoticed.
      m_cpu.reset();
      // The braces are needed: with parentheses this line would declare a function named back that
      // takes a parameter named image.
      Archive back{std::span<const u8>(image)};
      m_cpu.serialize(back);
      ASSERT_FALSE(back.failed());
    }
    EXPECT_EQ(m_cpu.run(8), 8);
    EXPECT_EQ(m_cpu.pc(), 0x1006u);
    // The index has to return to zero on completion, or the next string instruction would start
    // part of the way through.
    EXPECT_EQ(m_cpu.m_string_index, 0u);
    for (u32 i = 0; i < c.length * size; ++i)
      ASSERT_EQ(m_mem.peek8(0x400000 + i), u8(i * 7 + 3)) << i;
    EXPECT_EQ(m_mem.peek8(0x400000 + c.length * size), 0);
  }
  // A register length of 0xFFFFFFFF gives the run back after one chunk.
  load("schcub [r1], r3, #1");
  r(1) = 0x100000;
  r(3) = 0xFFFFFFFF;
  // Removes the pattern left by the moves, which holds the searched value 1 as early as offset 146
  // (146 * 7 + 3 = 1025, low byte 1) and would end the search in its first chunk.
  for (u32 i = 0; i < 0x30000; ++i) m_mem.poke8(0x100000 + i, 0);
  EXPECT_EQ(m_cpu.run(8), 8);
  EXPECT_EQ(m_cpu.pc(), 0x1000u);
  EXPECT_EQ(m_cpu.m_string_index, Core::string_chunk);
  EXPECT_EQ(m_cpu.run(16), 16);  // two more chunks in a run of two instructions
  EXPECT_EQ(m_cpu.m_string_index, 3 * Core::string_chunk);
  // Lies five bytes into the fourth chunk. The search resumes at 0x30000, and R27 must still count
  // from the start of the string, giving 0x30005 and not 5.
  m_mem.poke8(0x100000 + 0x30005, 1);
  EXPECT_EQ(m_cpu.run(8), 8);  // found in the next chunk
  EXPECT_EQ(m_cpu.pc(), 0x1000u + u32(m_asm.bytes.size()));
  EXPECT_EQ(r(27), 0x30005u);
  // The saved pause is checked: a stop off a chunk boundary is refused.
  load("schcub [r1], r3, #1");
  EXPECT_EQ(m_cpu.run(8), 8);
  std::vector<u8> image;
  Archive save(image);
  m_cpu.serialize(save);
  // This is a fixed position in the image, so a change to what serialize writes ahead of it moves
  // the field away, and the offset must then be changed with it.
  image[295] = 1;
  // Loading into a separate core means that the refusal can depend only on the image, not on a
  // pause the core already holds.
  Core other;
  Archive refused{std::span<const u8>(image)};
  other.serialize(refused);
  EXPECT_TRUE(refused.failed());
}

// The destination starts one byte above the source. Moving 'd' first, then 'c', 'b' and 'a', reads
// each byte before it is overwritten; going upwards would spread the first 'a' over the whole
// destination.
TEST_F(V60Groups, downward_move_handles_an_overlapping_destination) {
  load("movcdb [r1], #4, [r2], #4");
  r(1) = 0x2000;
  r(2) = 0x2001;
  put(0x2000, "abcd.");
  steps(1);
  EXPECT_EQ(get(0x2000, 5), "aabcd");
}

// R28 and R27 are not addresses here: each is that string's length plus the byte offset where the
// compare ended. Lengths 2 and 3 ending at offset 2 give 4 and 5. In the halfword row element 1
// differs, at byte offset 2, so both are 2 + 2 = 4.
TEST_F(V60Groups, character_compares) {
  struct Case {
    const char* source;
    const char* s1;
    const char* s2;
    // S is set when the first string is greater, either at the first difference or by being longer
    // with an equal start. In the fill rows the "QQ" lies beyond the given length and must not be
    // read: "ab+" beats "ab" because '+' is 0x2B and the fill '*' is 0x2A.
    u32 flags_out;  // from CY set, S and Z clear
    u32 r28, r27;
  };
  const Case cases[] = {
      {"cmpcb [r1], #3, [r2], #3", "abc", "abc", fcy | fz, 6, 6},
      {"cmpcb [r1], #3, [r2], #3", "abd", "abc", fcy | fs, 5, 5},
      {"cmpcb [r1], #3, [r2], #3", "abc", "abd", fcy, 5, 5},
      {"cmpcb [r1], #2, [r2], #3", "ab", "abc", fcy, 4, 5},
      {"cmpcb [r1], #3, [r2], #2", "abc", "ab", fcy | fs, 5, 4},
      // The fill compare reads the shorter string as padded with R26.
      {"cmpcfb [r1], #2, [r2], #4", "abQQ", "ab**", fcy | fz, 6, 8},
      {"cmpcfb [r1], #2, [r2], #3", "abQQ", "abc", fcy, 4, 5},
      {"cmpcfb [r1], #3, [r2], #2", "ab+", "abQQ", fcy | fs, 5, 4},
      // The stop compare ends at R26 with CY clear.
      {"cmpcsb [r1], #4, [r2], #4", "ab*x", "ab*y", 0, 6, 6},
      {"cmpcsb [r1], #3, [r2], #3", "abc", "abc", fcy | fz, 6, 6},
      {"cmpch [r1], #2, [r2], #2", "abcd", "abce", fcy, 4, 4},
  };
  for (const auto& c : cases) {
    load(c.source);
    r(1) = 0x2000;
    r(2) = 0x3000;
    r(26) = '*';
    put(0x2000, c.s1);
    put(0x3000, c.s2);
    // CY starts set so that the stop compare can be seen clearing it, while the other rows show it
    // kept.
    set_flags(fcy);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(flags(), c.flags_out) << c.source << " " << c.s1 << "/" << c.s2;
    EXPECT_EQ(r(28), c.r28) << c.source << " " << c.s1 << "/" << c.s2;
    EXPECT_EQ(r(27), c.r27) << c.source << " " << c.s1 << "/" << c.s2;
    // Compares never write either string.
    EXPECT_EQ(get(0x2000, std::strlen(c.s1)), c.s1) << c.source;
    EXPECT_EQ(get(0x3000, std::strlen(c.s2)), c.s2) << c.source;
  }
}

TEST_F(V60Groups, character_searches) {
  struct Case {
    const char* source;
    const char* text;  // at r1, with the byte after it
    u32 index;         // R27
    // Z is set when the final index equals the length, which is not the same as "not found". An
    // upward miss ends at 5 of 5 and sets Z, but a downward miss ends at -1 and clears it, and a
    // downward hit on the byte past the end, index 5, sets it.
    bool z;
  };
  const Case cases[] = {
      {"schcub [r1], #5, #'l'", "hello.", 2, false},
      {"schcub [r1], #5, #'h'", "hello.", 0, false},
      {"schcub [r1], #5, #'z'", "hello.", 5, true},
      {"skpcub [r1], #4, #'a'", "aaab.", 3, false},
      {"skpcub [r1], #3, #'a'", "aaab.", 3, true},
      // Downward byte searches look at the byte just past the end first.
      {"schcdb [r1], #5, #'l'", "hellol", 5, true},
      {"schcdb [r1], #5, #'l'", "hello.", 3, false},
      {"schcdb [r1], #5, #'z'", "hello.", u32(-1), false},
      {"skpcdb [r1], #3, #'.'", "ab..", 1, false},
  };
  for (const auto& c : cases) {
    load(c.source);
    r(1) = 0x2000;
    put(0x2000, c.text);
    // Z starts as the opposite of the expected value, so an instruction that leaves it alone fails
    // the row.
    set_flags(c.z ? 0 : fz);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(r(27), c.index) << c.source << " in " << c.text;
    // For an index of -1 the sum wraps to 0x1FFF, one below the string.
    EXPECT_EQ(r(28), 0x2000 + c.index) << c.source << " in " << c.text;
    EXPECT_EQ(flags() & fz, c.z ? fz : 0u) << c.source << " in " << c.text;
  }
}

// R27 counts halfwords while R28 is a byte address, so index 1 goes with 0x2002. The downward skip
// passes over 0x3333 at index 2 and stops at the 0x2222 below it.
TEST_F(V60Groups, halfword_searches) {
  load("schcuh [r1], #3, ##0x2222\nskpcdh [r1], #3, ##0x3333\n");
  r(1) = 0x2000;
  m_mem.poke16(0x2000, 0x1111);
  m_mem.poke16(0x2002, 0x2222);
  m_mem.poke16(0x2004, 0x3333);
  steps(1);
  EXPECT_EQ(r(27), 1u);
  EXPECT_EQ(r(28), 0x2002u);
  steps(1);
  EXPECT_EQ(r(27), 1u);  // starts at index 2, the last element
  EXPECT_EQ(r(28), 0x2002u);
}

// Only the low byte, or the low halfword for the unpacking form, is replaced: 12 + 34 + carry
// gives 47 under an untouched 0xAA. Subtraction takes r1 from r2, so 10 - 20 gives 90 with a
// borrow in CY; the reversed form takes r2 from r1.
TEST_F(V60Groups, packed_decimal) {
  struct Case {
    const char* source;  // src r1, dst r2
    u32 r1, r2;
    // Z is cleared by a nonzero result or a carry but is not set by a zero one, so a chain of
    // bytes can be tested at its end. That is why 00 + 00 appears with Z both set and clear, and
    // why 99 + 00 + carry yields 00 with Z clear. S and OV pass through.
    u32 flags_in;
    u32 r2_out;
    u32 flags_out;
  };
  const Case cases[] = {
      {"adddc r1, r2, #0", 0x45, 0x67, 0, 0x12, fcy},
      {"adddc r1, r2, #0", 0x45, 0x67, fz, 0x12, fcy},
      {"adddc r1, r2, #0", 0x00, 0x00, fz, 0x00, fz},
      {"adddc r1, r2, #0", 0x00, 0x00, 0, 0x00, 0},
      {"adddc r1, r2, #0", 0x00, 0x99, fcy | fz, 0x00, fcy},
      {"adddc r1, r2, #0", 0x12, 0xAA34, fcy | fs | fov, 0xAA47, fs | fov},
      {"subdc r1, r2, #0", 0x20, 0x10, 0, 0x90, fcy},
      {"subdc r1, r2, #0", 0x05, 0x10, fcy, 0x04, 0},
      {"subrdc r1, r2, #0", 0x50, 0x20, 0, 0x30, 0},
      {"cvtdpz r1, r2, #0x30", 0x57, 0xFFFF0000, fz, 0xFFFF3735, 0},
      {"cvtdzp r1, r2, #0x30", 0x3735, 0xFFFFFF00, fz, 0xFFFFFF57, 0},
      {"cvtdzp r1, r2, #0x30", 0x3030, 0xFFFFFF11, fz, 0xFFFFFF00, fz},
  };
  for (const auto& c : cases) {
    load(c.source);
    r(1) = c.r1;
    r(2) = c.r2;
    set_flags(c.flags_in);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(r(2), c.r2_out) << c.source << std::hex << " " << c.r1 << " " << c.r2;
    EXPECT_EQ(flags(), c.flags_out) << c.source << std::hex << " " << c.r1 << " " << c.r2;
  }
}

// The register form of this result is 0x3735, so the tens digit sits in the low byte and text in
// memory reads "57" in order.
TEST_F(V60Groups, zoned_result_lands_in_memory_low_byte_first) {
  load("cvtdpz ##0x57, [r1], #0x30");
  r(1) = 0x2000;
  steps(1);
  EXPECT_EQ(m_mem.peek8(0x2000), 0x35);
  EXPECT_EQ(m_mem.peek8(0x2001), 0x37);
}

// Bits count from the low end of the first byte, and the result is relative to the starting bit.
// With 0x10 in the second byte the set bit is number 12; from offset 3 that gives 9. A miss
// returns the length and sets Z. R28 is the byte where the search ended, so eight bits without a
// hit leave it at 0x2000, not at the next byte.
TEST_F(V60Groups, bit_string_searches) {
  struct Case {
    const char* source;
    u8 b0, b1;
    u32 count;
    bool z;
    u32 r28;
  };
  const Case cases[] = {
      {"sch0bsu [r1], #16, r0", 0xFF, 0x0F, 12, false, 0x2001},
      {"sch1bsu 3[r1], #16, r0", 0x00, 0x10, 9, false, 0x2001},
      {"sch1bsu [r1], #8, r0", 0x00, 0xFF, 8, true, 0x2000},
      {"sch1bsu [r1], #0, r0", 0xFF, 0xFF, 0, true, 0},
      {"sch0bsu 9[r1], r3, r0", 0xFF, 0xFF, 5, true, 0x2001},
  };
  for (const auto& c : cases) {
    load(c.source);
    r(1) = 0x2000;
    r(3) = 5;
    // The zero-length row expects to find this value again afterwards.
    r(28) = 0;
    m_mem.poke8(0x2000, c.b0);
    m_mem.poke8(0x2001, c.b1);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(r(0), c.count) << c.source;
    EXPECT_EQ(flags() & fz, c.z ? fz : 0u) << c.source;
    EXPECT_EQ(r(28), c.r28) << c.source;
  }
}

TEST_F(V60Groups, bit_string_moves) {
  // Twelve bits from bit 4 of 0x3CA5 (0x3CA) land at bit 2 of 0xFFFF.
  for (const char* source : {"movbsu 4[r1], #12, 2[r2]", "movbsd 4[r1], #12, 2[r2]"}) {
    load(source);
    r(1) = 0x2000;
    r(2) = 0x3000;
    m_mem.poke16(0x2000, 0x3CA5);
    m_mem.poke16(0x3000, 0xFFFF);
    m_mem.poke8(0x3002, 0xEE);
    // The bytes on both sides of the destination halfword are guards, one for each direction of
    // the move.
    m_mem.poke8(0x2FFF, 0xEE);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << source << ": " << m_cpu.m_fault_text;
    // 0x3CA shifted up by two is 0xF28. Bits 2 to 13 of the destination are replaced, leaving
    // 0xC003 of the ones, and together they make 0xCF2B.
    EXPECT_EQ(m_mem.peek16(0x3000), 0xCF2Bu) << source;
    EXPECT_EQ(m_mem.peek8(0x3002), 0xEE) << source;
    EXPECT_EQ(m_mem.peek8(0x2FFF), 0xEE) << source;
  }
}

// For 0x12345678, eight bits from bit 4 are 0x67. The three extracts differ in placing the field:
// zero-extended, sign-extended (0xF7 becomes 0xFFFFFFF7) or moved to the top of the register. An
// extract of width 0 or 32 gives 0, and an insert of width 0 leaves the word alone.
TEST_F(V60Groups, bit_fields) {
  struct Case {
    const char* source;
    u32 word;  // at r1
    u32 r0_out;
    u32 word_out;
  };
  const Case cases[] = {
      {"extbfz 4[r1], #8, r0", 0x12345678, 0x67, 0x12345678},
      {"extbfs 4[r1], #8, r0", 0x12345F78, 0xFFFFFFF7, 0x12345F78},
      {"extbfs 4[r1], #8, r0", 0x12345778, 0x77, 0x12345778},
      {"extbfl 4[r1], #8, r0", 0x12345F78, 0xF7000000, 0x12345F78},
      {"extbfz 12[r1], #8, r0", 0x12345678, 0x45, 0x12345678},
      {"extbfz 4[r1], #0, r0", 0x12345678, 0, 0x12345678},
      {"extbfz 4[r1], #32, r0", 0x12345678, 0, 0x12345678},
      {"extbfz [r1], r3, r0", 0x12345678, 0x78, 0x12345678},
      {"insbfr r4, 4[r1], #8", 0x12345678, 0, 0x12345AB8},
      {"insbfl r5, 4[r1], #8", 0x12345678, 0, 0x12345AB8},
      {"insbfr r4, 4[r1], #0", 0x12345678, 0, 0x12345678},
  };
  for (const auto& c : cases) {
    load(c.source);
    r(0) = 0;
    r(1) = 0x2000;
    r(3) = 8;
    // The right-hand insert takes 0xAB from the low end of r4 and has to ignore the ones above it;
    // the left-hand insert takes the same field from the top of r5.
    r(4) = 0xFFFFFFAB;
    r(5) = 0xAB000000;
    m_mem.poke32(0x2000, c.word);
    m_mem.poke32(0x2004, 0);
    set_flags(fcy | fz);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(r(0), c.r0_out) << c.source;
    EXPECT_EQ(m_mem.peek32(0x2000), c.word_out) << c.source;
    // Bit-field instructions leave the flags as they were, even when the result is zero.
    EXPECT_EQ(flags(), fcy | fz) << c.source;
  }
}

// Works on bit patterns so that the table can tell -0.0 from 0.0 and compare results exactly.
u32 f2w(float f) { return std::bit_cast<u32>(f); }

TEST_F(V60Groups, floating_point) {
  struct Case {
    const char* source;  // src r1, dst r2
    u32 r1, r2;
    u32 tkcw;
    u32 r2_out;
    u32 flags_out;  // from CY and OV set
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Rounding 2.5 gives 3 in modes 0 and 2, and 2 in modes 1 and 3; mode 0 takes -2.5 to -3. A
  // value outside 32 bits but within 64 keeps its low 32 bits and sets OV, so -3e9 leaves
  // 1294967296 with S clear. NaN and 1e30 give 0 with Z set and OV clear.
  const Case cases[] = {
      {"addfs r1, r2", f2w(2.25f), f2w(1.5f), 0, f2w(3.75f), 0},
      {"subfs r1, r2", f2w(1.0f), f2w(1.0f), 0, f2w(0.0f), fz},
      {"addfs r1, r2", f2w(-0.0f), f2w(-0.0f), 0, f2w(-0.0f), fs},
      {"mulfs r1, r2", f2w(-2.0f), f2w(3.0f), 0, f2w(-6.0f), fs},
      {"divfs r1, r2", f2w(0.0f), f2w(1.0f), 0, 0x7F800000, 0},
      {"divfs r1, r2", f2w(4.0f), f2w(1.0f), 0, f2w(0.25f), 0},
      {"cmpfs r1, r2", f2w(2.0f), f2w(1.0f), 0, f2w(1.0f), fs},
      {"cmpfs r1, r2", f2w(0.0f), f2w(-0.0f), 0, f2w(-0.0f), fz},
      {"cmpfs r1, r2", f2w(nan), f2w(1.0f), 0, f2w(1.0f), 0},
      {"movfs r1, r2", 0x12345678, 0, 0, 0x12345678, fcy | fov},
      {"negfs r1, r2", f2w(1.0f), 0, 0, f2w(-1.0f), fcy | fs},
      {"negfs r1, r2", f2w(0.0f), 0, 0, f2w(-0.0f), fs | fz},
      {"absfs r1, r2", f2w(-2.0f), 0, 0, f2w(2.0f), 0},
      {"absfs r1, r2", f2w(-0.0f), 0, 0, f2w(-0.0f), fs | fz},
      {"sclfs #3, r2", 0, f2w(1.5f), 0, f2w(12.0f), 0},
      {"sclfs ##-2, r2", 0, f2w(1.5f), 0, f2w(0.375f), 0},
      {"sclfs ##31, r2", 0, f2w(1.0f), 0, f2w(-2147483648.0f), fs},
      {"cvtws r1, r2", u32(-5), 0, 0, f2w(-5.0f), fcy | fs},
      {"cvtws r1, r2", 0, 7, 0, 0, fz},
      // CVT.SW rounds by TKCW bits 0-2; CY is kept.
      {"cvtsw r1, r2", f2w(2.5f), 0, 0, 3, fcy},
      {"cvtsw r1, r2", f2w(2.5f), 0, 1, 2, fcy},
      {"cvtsw r1, r2", f2w(2.5f), 0, 2, 3, fcy},
      {"cvtsw r1, r2", f2w(2.5f), 0, 3, 2, fcy},
      {"cvtsw r1, r2", f2w(-2.5f), 0, 0, u32(-3), fcy | fs},
      {"cvtsw r1, r2", f2w(-2.5f), 0, 7, u32(-2), fcy | fs},
      {"cvtsw r1, r2", f2w(-3e9f), 0, 0, u32(u64(i64(-3000000000))), fcy | fov},
      {"cvtsw r1, r2", f2w(3e9f), 0, 0, 3000000000u, fcy | fov | fs},
      {"cvtsw r1, r2", f2w(nan), 5, 0, 0, fcy | fz},
      {"cvtsw r1, r2", f2w(1e30f), 5, 0, 0, fcy | fz},
  };
  for (const auto& c : cases) {
    load(c.source);
    r(1) = c.r1;
    r(2) = c.r2;
    m_cpu.m_reg[reg_tkcw] = 0xE000 | c.tkcw;
    set_flags(fcy | fov);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(r(2), c.r2_out) << c.source << std::hex << " " << c.r1 << " " << c.r2;
    EXPECT_EQ(flags(), c.flags_out) << c.source << std::hex << " " << c.r1 << " " << c.r2;
  }
}

TEST_F(V60Groups, float_operands_in_memory) {
  // The move rereads the first operand, so it also shows that the addition left its source
  // unchanged.
  load("addfs [r1], 4[r1]\nmovfs [r1], 8[r1]\n");
  r(1) = 0x2001;  // odd: every word access is split
  m_mem.poke32(0x2001, f2w(1.25f));
  m_mem.poke32(0x2005, f2w(2.0f));
  steps(2);
  EXPECT_EQ(m_mem.peek32(0x2005), f2w(3.25f));
  EXPECT_EQ(m_mem.peek32(0x2009), f2w(1.25f));
}

// The fault text is compared whole, including the newline and the two ways of printing the
// address, so a change of wording in the core breaks these rows.
TEST_F(V60Groups, undefined_group_operations_fault) {
  struct Case {
    std::vector<u8> bytes;
    const char* text;
  };
  const Case cases[] = {
      {{0x58, 0x03}, "Unhandled 58 opcode at PC: /001000\n"},
      {{0x59, 0x03}, "Unhandled 59 opcode at PC: /001000\n"},
      {{0x5A, 0x1F}, "Unhandled 5A opcode at PC: /001000\n"},
      {{0x5B, 0x01}, "Unhandled 5B opcode at PC: /001000\n"},
      {{0x5C, 0x01}, "Unhandled 5C opcode at 00001000\n"},
      {{0x5D, 0x00}, "Unhandled 5D opcode at PC: /001000\n"},
      {{0x5F, 0x02}, "Unhandled 5F opcode at 00001000\n"},
  };
  for (const auto& c : cases) {
    load("nop");
    // This must come after load, which writes the nop to the same address and points PC at it.
    m_mem.poke(0x1000, c.bytes);
    steps(1);
    EXPECT_EQ(m_cpu.m_fault_text, c.text);
  }
}

}  // namespace
}  // namespace vrn::cpu::v60::test
