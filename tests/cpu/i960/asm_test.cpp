// The test assembler: encodings of each instruction format, symbols and
// directives, and its error messages.
#include <vector>

#include "i960_asm.h"
#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

using tools::i960_asm::assemble;

std::vector<u32> words_of(const tools::i960_asm::Result& r) {
  std::vector<u32> words;
  for (size_t i = 0; i + 3 < r.bytes.size(); i += 4)
    words.push_back(u32(r.bytes[i]) | u32(r.bytes[i + 1]) << 8 | u32(r.bytes[i + 2]) << 16 |
                    u32(r.bytes[i + 3]) << 24);
  return words;
}

TEST(I960Assembler, encodings) {
  struct Case {
    const char* source;
    std::vector<u32> words;
  };
  const Case cases[] = {
      {"addo r4, 1, r5", {0x59285004}},
      {"addo 1, r4, r5", {0x59290801}},
      {"subo g0, g1, g2", {0x59944110}},
      {"mov g0, r6", {0x5C300610}},
      {"cmpo r4, 7", {0x5A01D004}},
      {"flushreg", {0x66000680}},
      {"addr fp0, 1.0, fp1", {0x780DBF80}},
      {"movr 0.0, g2", {0x6C900C90}},
      {"b .", {0x08000000}},
      {"b .+8", {0x08000008}},
      {"x: b x-4", {0x08FFFFFC}},
      {"ret", {0x0A000000}},
      {"cmpobe 1, r4, .", {0x32092000}},
      {"bbs g1, r4, .+12", {0x3789000C}},
      {"teste g6", {0x22B00000}},
      {"ld 0x100, g4", {0x90A00100}},
      {"ld 0x100(g0), g4", {0x90A42100}},
      {"ld 0x12345, g4", {0x90A03000, 0x00012345}},
      {"ld (g0), g4", {0x90A41000}},
      {"ld (g0)[g1*4], g2", {0x90941D11}},
      {"ld 0x10(g0)[g1*16], g2", {0x90943E11, 0x10}},
      {"ld 0x10[g1*2], g2", {0x90903891, 0x10}},
      {"ld .(ip), g2", {0x90901400, 0xFFFFFFF8}},
      {"st g3, 0x10(r5)", {0x92996010}},
      {"lda 0x1234, g2", {0x8C903000, 0x1234}},
      {"callx (g0)", {0x86041000}},
      {"ldq 0x2000, r4", {0xB0203000, 0x2000}},
  };
  for (const auto& c : cases) {
    const auto r = assemble(c.source, 0x1000);
    ASSERT_TRUE(r.ok) << c.source << ": " << r.error;
    EXPECT_EQ(words_of(r), c.words) << c.source;
  }
}

TEST(I960Assembler, symbols_and_directives) {
  const auto r = assemble(
      "count = 3\n"
      "two=2\n"
      ".equ base, 0x2000\n"
      "  .org 0x400\n"
      "start: ld table, r4   # a comment\n"
      "  .align 16\n"
      "table: .word base + count, start\n"
      "  .half 0x1234\n"
      "  .byte 1, 2\n"
      "  .space 4\n"
      "end:\n");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.origin, 0x400u);
  EXPECT_EQ(r.symbols.at("start"), 0x400u);
  EXPECT_EQ(r.symbols.at("two"), 2u);
  EXPECT_EQ(r.symbols.at("table"), 0x410u);
  EXPECT_EQ(r.symbols.at("end"), 0x410u + 8 + 2 + 2 + 4);
  const auto w = words_of(r);
  EXPECT_EQ(w[1], 0x410u);       // ld's displacement: the label, long form
  EXPECT_EQ(w[4], 0x2003u);
  EXPECT_EQ(w[5], 0x400u);
  EXPECT_EQ(r.bytes[0x18], 0x34);
  EXPECT_EQ(r.bytes[0x1A], 1);
}

TEST(I960Assembler, errors_name_the_line) {
  struct Case {
    const char* source;
    const char* error;
  };
  const Case cases[] = {
      {"nop", "line 1: unknown instruction 'nop'"},
      {"\n b nowhere", "line 2: undefined symbol 'nowhere'"},
      {"addo 32, r4, r5", "line 1: literal 32 is not 0-31"},
      {"addo r4, r5", "line 1: addo takes 3 operands"},
      {"cmpobe 0, 5, x\nx:", "line 1: '5' is not a register"},
      {"cmpobe 0, r4, x\n .space 5000\nx:", "line 1: branch target out of range"},
      {".org 0x100\n .word 1\n .org 0x10", "line 3: .org moves backwards"},
      {"x:\nx:", "line 2: symbol 'x' defined twice"},
      {"ld 4(g0)[g1*3], r4", "line 1: scale must be 1, 2, 4, 8 or 16"},
  };
  for (const auto& c : cases) {
    const auto r = assemble(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    EXPECT_EQ(r.error, c.error) << c.source;
  }
}

}  // namespace
}  // namespace vrn::cpu::i960::test
