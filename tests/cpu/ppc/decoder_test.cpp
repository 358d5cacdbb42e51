// The decoder: one row per row of the decoding tables, assembled by the
// cross-assembler (programs/decoder_rows.s, its expected operations in the
// comments), then block formation.
#include <fstream>
#include <sstream>

#include "base/file_util.h"
#include "ppc_fixture.h"

namespace ppc_test {
namespace {

// The operation names in the order of their numbers.
const char* const op_names[] = {
    "mov",     "li",      "add",     "addi",      "sub",       "addc",    "addic",    "adde",
    "subfc",   "subfic",  "subfe",   "neg",       "mullw",     "mulli",   "mulhw",    "mulhwu",
    "divw",    "divwu",   "and_",    "andi",      "andc",      "or_",     "ori",      "orc",
    "xor_",    "xori",    "nand",    "nor",       "eqv",       "extsb",   "extsh",    "cntlzw",
    "slw",     "srw",     "sraw",    "srawi",     "rlwinm",    "rlwnm",   "rlwimi",   "set_cr0",
    "cmp",     "cmpi",    "cmpl",    "cmpli",     "cr_logic",  "mcrf",    "mfcr",     "mtcrf",
    "mfxer",   "mtxer",   "mftb",    "lbz",       "lhz",       "lha",     "lwz",      "lhbrx",
    "lwbrx",   "stb",     "sth",     "stw",       "sthbrx",    "stwbrx",  "lfs",      "lfd",
    "stfs",    "stfd",    "stfiwx",  "lmw",       "stmw",      "fmr",     "fneg",     "fabs",
    "fnabs",   "fadd",    "fsub",    "fmul",      "fdiv",      "fmadd",   "fmsub",    "fnmadd",
    "fnmsub",  "fadds",   "fsubs",   "fmuls",     "fdivs",     "fmadds",  "fmsubs",   "fnmadds",
    "fnmsubs", "frsp",    "fres",    "frsqrte",   "fsqrt",     "fsqrts",  "fsel",     "fctiw",
    "fctiwz",  "fcmp",    "set_fprf", "set_cr1",  "fallback",  "branch",  "branch_cond",
    "branch_cond_reg", "block_end",
};
// This catches a name added or lost, but not two names swapped: text_of indexes the table with the
// operation's number, so the order has to follow IrOp by hand.
static_assert(std::size(op_names) == 105);

// Each row is decoded as if it stood at this address, whatever its place in the image, so an
// expected value that depends on the address counts from 0x1000.
constexpr u32 row_pc = 0x1000;
constexpr u32 row_index = 5;

// Turns the operations of one instruction into the notation of the expected comments: name, a, b
// and c in decimal, the immediate in hex, with "; " between operations and "-" for an instruction
// that yields none.
std::string text_of(const std::vector<IrInst>& ir, u32 word) {
  if (ir.empty()) return "-";
  std::string out;
  for (const IrInst& i : ir) {
    if (!out.empty()) out += "; ";
    // A fallback is reduced to its bare name once its operands check out. The index is split into
    // a low byte in b and a high byte in c, so index 5 must arrive as b = 5, c = 0.
    if (i.op == IrOp::fallback) {
      // The slow path gets the word and the instruction's index.
      const bool right = i.imm == word && (u32(i.b) | u32(i.c) << 8) == row_index;
      out += right ? "fallback" : "fallback with the wrong word or index";
      continue;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s %u %u %u 0x%x", op_names[u8(i.op)], i.a, i.b, i.c, i.imm);
    out += text;
  }
  return out;
}

// The carriage return is stripped only at the end, which lets sources with CRLF line ends compare
// equal. A string of only spaces and tabs has to be caught before substr, which throws for a start
// of npos.
std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  const size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Walks the assembly source and the assembled image in step: each source line that emits a word
// advances word_index by one, and the comment on that line holds the expected text.
TEST(PpcDecoder, EveryTableRow) {
  const auto image = read_file(std::string(PPC_PROGRAM_DIR) + "/decoder_rows.bin");
  ASSERT_TRUE(image) << "the assembled rows are missing";
  std::ifstream source(std::string(PPC_PROGRAM_SOURCE_DIR) + "/decoder_rows.s");
  ASSERT_TRUE(source);
  std::string line;
  size_t word_index = 0;
  while (std::getline(source, line)) {
    const std::string body = trim(line);
    // Directives emit no word and are skipped, except .long, which does. Each line that gets past
    // this must stand for exactly one word, or all later rows would be compared with the wrong
    // ones.
    if (body.empty() || body[0] == '#' || (body[0] == '.' && body.rfind(".long", 0) != 0)) continue;
    const size_t hash = line.find('#');
    ASSERT_NE(hash, std::string::npos) << line;
    std::string expected = trim(line.substr(hash + 1));
    bool expect_end = false;
    // A row such as "fallback | end" expects the text "fallback" and a decoder that reports the
    // end of the block. Without the bar, the instruction must not end it.
    if (const size_t bar = expected.find('|'); bar != std::string::npos) {
      expect_end = trim(expected.substr(bar + 1)) == "end";
      expected = trim(expected.substr(0, bar));
    }
    ASSERT_LE(4 * (word_index + 1), image->size()) << line;
    const u8* p = image->data() + 4 * word_index++;
    const u32 word = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
    std::vector<IrInst> ir;
    const bool ends = decode_instruction(ir, word, row_pc, row_index);
    EXPECT_EQ(text_of(ir, word), expected) << trim(line.substr(0, hash));
    EXPECT_EQ(ends, expect_end) << trim(line.substr(0, hash));
  }
  EXPECT_EQ(4 * word_index, image->size()) << "every assembled word has a row";
  // Without a lower bound, an empty source beside an empty image would pass, as both counts would
  // be 0.
  EXPECT_GT(word_index, 200u);
}

// Bits are numbered from the most significant, as PowerPC does, and both ends are included. A
// start beyond the end wraps round: (30, 1) sets bits 30, 31, 0 and 1, giving 0x00000003 |
// 0xC0000000.
TEST(PpcDecoder, RotateMask) {
  EXPECT_EQ(rotate_mask(30, 1), 0xC0000003u);
  EXPECT_EQ(rotate_mask(0, 31), 0xFFFFFFFFu);
  EXPECT_EQ(rotate_mask(5, 5), 0x04000000u);
  EXPECT_EQ(rotate_mask(31, 31), 0x00000001u);
  EXPECT_EQ(rotate_mask(0, 0), 0x80000000u);
  // A start one past the end wraps over all 32 bits, so this mask is full, not empty.
  EXPECT_EQ(rotate_mask(16, 15), 0xFFFFFFFFu);
  EXPECT_EQ(rotate_mask(24, 31), 0x000000FFu);
  EXPECT_EQ(rotate_mask(25, 2), 0xE000007Fu);
}

// Block formation on RAM holding the given words at code_base.
struct Blocks : ::testing::Test {
  Ppc p;
  // Decodes in context 2. A refused decode is recorded as a failure but does not stop the test, so
  // the block is returned either way.
  Block decode(const std::vector<u32>& words, u32 pc = code_base) {
    p.bus.put(pc, words);
    Block b;
    EXPECT_TRUE(decode_block(b, pc, 2, p.bus.pages));
    return b;
  }
};

TEST_F(Blocks, SixtyFourInstructionsEndWithBlockEnd) {
  std::vector<u32> words(70, pa::addi(3, 3, 1));
  const Block b = decode(words);
  ASSERT_EQ(b.count, 64u);
  ASSERT_EQ(b.ir.size(), 65u);
  EXPECT_EQ(b.ir.back().op, IrOp::block_end);
  EXPECT_EQ(b.ir.back().imm, code_base + 4 * 64);
  EXPECT_EQ(b.inst_of_op.back(), 63u);
  // There is one entry more than there are instructions, and the last equals the operation count.
  // The operations of instruction i thus run from first_op[i] up to first_op[i + 1], for the last
  // instruction too; here that is 63 to 65, its addi and the block_end.
  EXPECT_EQ(b.first_op.size(), 65u);
  EXPECT_EQ(b.first_op.back(), 65u);
  EXPECT_EQ(b.words.size(), 64u);
  EXPECT_EQ(b.pc, code_base);
  EXPECT_EQ(b.context, 2u);
}

TEST_F(Blocks, NoOperationSharesTheNextFirstOp) {
  const Block b = decode({pa::addi(3, 3, 1), pa::nop(), pa::addi(4, 4, 1), pa::blr()});
  ASSERT_EQ(b.count, 4u);
  // The nop's range runs from 1 to 1 and is empty, and inst_of_op below accordingly jumps from 0
  // to 2.
  EXPECT_EQ(b.first_op[1], 1u);
  EXPECT_EQ(b.first_op[2], 1u);
  EXPECT_EQ(b.first_op[3], 2u);
  EXPECT_EQ(b.ir.size(), 3u);  // ends with the branch itself
  EXPECT_EQ(b.ir.back().op, IrOp::branch_cond_reg);
  EXPECT_EQ((std::vector<u16>{0, 2, 3}), b.inst_of_op);
}

TEST_F(Blocks, OverflowFormsAndSprGoOnTimeBase270Ends) {
  const u32 addo_dot = pa::xo_form(266, 3, 4, 5, true, true);
  Block b = decode({addo_dot, pa::mfspr(3, 272), pa::mftb(4, 270), pa::addi(3, 3, 1)});
  // The fourth word is left out, so it is the mftb that ends the block; the two fallbacks before
  // it do not.
  EXPECT_EQ(b.count, 3u);
  EXPECT_EQ(b.ir[0].op, IrOp::fallback);
  EXPECT_EQ(b.ir[1].op, IrOp::fallback);
  EXPECT_EQ(b.ir[2].op, IrOp::fallback);
  EXPECT_EQ(b.ir[2].b, 2u);
  EXPECT_EQ(b.ir[3].op, IrOp::block_end);
  EXPECT_EQ(b.ir[3].imm, code_base + 12);
}

TEST_F(Blocks, IsyncAndIcbiEndWithTheNextAddress) {
  for (u32 end_word : {pa::isync(), pa::x_form(31, 0, 4, 5, 982)}) {
    const Block b = decode({pa::addi(3, 3, 1), end_word, pa::addi(3, 3, 1)});
    EXPECT_EQ(b.count, 2u);
    // The ending instruction leaves no operation but the block_end, which is credited to it as
    // instruction 1.
    ASSERT_EQ(b.ir.size(), 2u);
    EXPECT_EQ(b.ir[1].op, IrOp::block_end);
    EXPECT_EQ(b.ir[1].imm, code_base + 8);
    EXPECT_EQ(b.inst_of_op[1], 1u);
  }
}

TEST_F(Blocks, UnmappedPagesEndOrRefuseABlock) {
  // RAM ends at 8 MB: a block running into the end stops before it.
  const u32 near_end = u32(p.bus.ram.size()) - 8;
  const Block b = decode({pa::addi(3, 3, 1), pa::addi(3, 3, 1)}, near_end);
  EXPECT_EQ(b.count, 2u);
  // The block_end names the first unmapped address, the very one from which the next decode is
  // refused.
  EXPECT_EQ(b.ir.back().imm, u32(p.bus.ram.size()));
  Block none;
  EXPECT_FALSE(decode_block(none, u32(p.bus.ram.size()), 0, p.bus.pages));
  EXPECT_EQ(none.count, 0u);
}

TEST_F(Blocks, NoBlockWrapsRoundTheAddressSpace) {
  // The ROM reaches the device page only here; map the last page as ROM.
  std::vector<u8> top(4096);
  p.bus.pages.map(0xFFFFF000, 4096, top.data(), false);
  vrn::cpu::ppc::store_guest<u32>(top.data() + 0xFF8, pa::addi(3, 3, 1));
  vrn::cpu::ppc::store_guest<u32>(top.data() + 0xFFC, pa::addi(3, 3, 1));
  Block b;
  ASSERT_TRUE(decode_block(b, 0xFFFFFFF8, 0, p.bus.pages));
  EXPECT_EQ(b.count, 2u);
  EXPECT_EQ(b.ir.back().op, IrOp::block_end);
  EXPECT_EQ(b.ir.back().imm, 0u);
  // The 32-bit immediate wraps to 0, while end() is 64 bits wide and stays above the block's
  // start: 0xFFFFFFF8 + 8 = 2^32.
  EXPECT_EQ(b.end(), u64(1) << 32);
}

}  // namespace
}  // namespace ppc_test
