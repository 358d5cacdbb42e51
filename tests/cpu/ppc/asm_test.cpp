// The test encoder against the cross-assembler (programs/encoder_rows.s).
#include "base/file_util.h"
#include "ppc_fixture.h"

namespace ppc_test {
namespace {

using namespace pa;

// Rows are paired by position alone: entry i of the list is checked against the four bytes at
// offset 4 * i of the image. An instruction added, dropped or moved here therefore needs the same
// change in the assembly source.
TEST(PpcEncoder, MatchesTheAssembler) {
  const u32 words[] = {
      addi(3, 4, u32(-2)), li(5, 0x7FFF), addis(3, 4, 0x8000), lis(6, 1), addic(3, 4, 9),
      mulli(3, 4, u32(-3)), cmpwi(3, 4, u32(-1)), cmplwi(5, 4, 0xFFFF), ori(3, 4, 0x1234),
      oris(3, 4, 0xFFFF), xori(3, 4, 1), andi_(3, 4, 0xF0), nop(), add(3, 4, 5),
      add(3, 4, 5, true), subf(3, 4, 5), mullw(3, 4, 5), divw(3, 4, 5), or_(3, 4, 5, true),
      mr(3, 4), and_(3, 4, 5), xor_(3, 4, 5), slw(3, 4, 5), cmpw(1, 4, 5),
      rlwinm(3, 4, 3, 5, 30, true), lwz(3, u32(-4), 4), lwzu(3, 4, 4), lbz(3, 1, 4), stw(3, 8, 4),
      stwu(1, u32(-16), 1), stb(3, 0, 0), lhz(3, 2, 4), lha(3, 2, 4), sth(3, 2, 4),
      lmw(28, 16, 1), stmw(28, 16, 1), lfs(1, 4, 4), lfd(1, 8, 4), stfs(1, 4, 4), stfd(1, 8, 4),
      lwzx(3, 4, 5), stwx(3, 4, 5), dcbz(4, 5), b(0x100), bl(-4), bc(12, 6, 8), bdnz(-8),
      beq(12), bne(-12), bclr(12, 2), blr(), bcctr(4, 1), bctr(), mfspr(3, 272), mtspr(22, 3),
      mflr(3), mtlr(3), mfctr(3), mtctr(3), mftb(3), mftb(3, 269), mfmsr(3), mtmsr(3), rfi(),
      sc(), isync(), mtfsfi(7, 2), fadd(1, 2, 3), fadds(1, 2, 3), fmul(1, 2, 4),
      fmadd(1, 2, 4, 3), fctiw(1, 2),
  };
  const auto image = read_file(std::string(PPC_PROGRAM_DIR) + "/encoder_rows.bin");
  ASSERT_TRUE(image);
  // This check has to be fatal, because the loop below indexes the image by the length of the list
  // and would read past a shorter one.
  ASSERT_EQ(image->size(), 4 * std::size(words));
  for (size_t i = 0; i < std::size(words); ++i) {
    const u8* p = image->data() + 4 * i;
    // The image is big-endian, so the word is built from bytes and the host's byte order plays no
    // part. For the first row, addi(3, 4, -2), the bytes 38 64 FF FE give 0x3864FFFE.
    const u32 word = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
    EXPECT_EQ(words[i], word) << "row " << i;
  }
}

}  // namespace
}  // namespace ppc_test
