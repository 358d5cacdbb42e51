// Internal memory: the packed layout of program words, the decoded-opcode
// cache, short words and which addresses reach the bus.
#include "sharc_fixture.h"

namespace sharc_test {
namespace {

// Checks how 48-bit program words, 32-bit data words and 16-bit short words share the two internal
// blocks, mostly by writing through one view and reading through another. Where decoded opcodes
// matter, a test first runs its words, then changes the storage under them and runs on. Each test
// builds its own Sharc, and its TestBus records what leaves the chip.
TEST(SharcMemory, ProgramWordsPackIntoDataWords) {
  struct Case {
    u32 offset;
    u32 high_word;    // data word holding bits 16-47
    u32 middle_word;  // data word holding bits 0-15
    bool middle_high;  // bits 0-15 in the middle word's upper half
  };
  // Program words form columns of 0x1000, and two of them fill three data columns: bits 16-47 take
  // the outer two, bits 0-15 share the middle one. Offset 0x3005 is second of its pair, so its
  // high word is at 0x5005 and its low bits are in the lower half of 0x4005.
  const Case cases[] = {
      {0x0000, 0x0000, 0x1000, true},  {0x0123, 0x0123, 0x1123, true},
      {0x1123, 0x2123, 0x1123, false}, {0x2005, 0x3005, 0x4005, true},
      {0x3005, 0x5005, 0x4005, false}, {0x4FFF, 0x6FFF, 0x7FFF, true},
  };
  for (const Case& c : cases) {
    for (u32 block : {0u, 1u}) {
      auto s = std::make_unique<Sharc>();
      const u32 base = block ? 0x28000 : 0x20000;
      s->core.write_pm48(base + c.offset, 0x123456789ABCull);
      EXPECT_EQ(s->core.read_dm(base + c.high_word), 0x12345678u) << std::hex << c.offset;
      const u32 middle = s->core.read_dm(base + c.middle_word);
      EXPECT_EQ(c.middle_high ? middle >> 16 : middle & 0xFFFF, 0x9ABCu) << std::hex << c.offset;
      EXPECT_EQ(s->core.read_internal_pm48(block, c.offset), 0x123456789ABCull);
    }
  }
}

// A sixth column, from offset 0x5000, would need its high words at data offset 0x8000, past the
// end of the block. The data word at 0x25000 does exist.
TEST(SharcMemory, NoProgramWordsPastOffset0x4FFF) {
  auto s = std::make_unique<Sharc>();
  s->core.write_pm48(0x25000, 0x111111111111ull);
  EXPECT_EQ(s->core.read_pm48(0x25000), 0u);
  EXPECT_EQ(s->core.read_dm(0x25000), 0u) << "the dropped write touched no data word";
  s->core.write_dm(0x25000, 0xFFFFFFFF);
  EXPECT_EQ(s->core.read_pm48(0x25000), 0u);
}

TEST(SharcMemory, FetchPastTheProgramWordsExecutesNothing) {
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(0x25000, 0x0F000000);  // would decode as a register load
  s->program({sa::jump(0x25000)});
  s->trace_pcs();
  s->run(3);
  const std::vector<u32> expected = {reset_start, 0x25000, 0x25001};
  EXPECT_EQ(s->trace, expected);
  for (u32 n = 0; n < 16; ++n) EXPECT_EQ(s->core.r(n), 0u);
}

TEST(SharcMemory, DataWritesInvalidateDecodedWords) {
  // Offsets 0x010 and 0x1010 share the middle data word 0x1010; a data write
  // there must reach both words the next time they run.
  auto s = std::make_unique<Sharc>();
  s->load(0x20010, {sa::load_immediate(sa::R(0), 0x11110000), sa::jump(0x21010)});
  s->load(0x21010, {sa::load_immediate(sa::R(1), 0x22220000), sa::jump(0x20010)});
  s->program({sa::jump(0x20010)});
  // Jump, load, jump, load, jump: both loads have been decoded, and the next lap starts at
  // 0x20010.
  s->run(5);
  EXPECT_EQ(s->core.r(0), 0x11110000u);
  EXPECT_EQ(s->core.r(1), 0x22220000u);
  // Upper half: bits 0-15 of word 0x010; lower half: bits 0-15 of 0x1010.
  s->core.write_dm(0x21010, 0x00AA00BB);
  s->run(4);
  EXPECT_EQ(s->core.r(0), 0x111100AAu);
  EXPECT_EQ(s->core.r(1), 0x222200BBu);
  // Short-word writes invalidate too.
  s->core.write_dm(0x40000 + 2 * 0x1010, 0x00CC);
  s->run(4);
  // Short address 0x42020 is the lower half of data word 0x21010, so only the R1 load changes.
  EXPECT_EQ(s->core.r(1), 0x222200CCu);
}

TEST(SharcMemory, RewrittenComputeWordsRunTheirNewOperation) {
  // Bits 0-15 of a word (register numbers and the low half of the operation
  // code) sit in the middle data column.
  auto s = std::make_unique<Sharc>();
  s->load(0x20300, {sa::compute(sa::alu(sa::add, 0, 1, 2)), sa::jump(0x20300)});
  s->program({sa::load_immediate(sa::R(1), 10), sa::load_immediate(sa::R(2), 3), sa::jump(0x20300)});
  s->run(4);
  EXPECT_EQ(s->core.r(0), 13u);
  s->core.write_pm48(0x20300, sa::compute(sa::alu(sa::sub, 0, 1, 2)));
  s->run(2);
  EXPECT_EQ(s->core.r(0), 7u);
  const u32 middle = s->core.read_dm(0x21300);
  const u32 low_bits = u32(sa::compute(sa::alu(sa::add, 0, 1, 1)) & 0xFFFF);
  // Keeps the lower half, which belongs to program word 0x21300. The new bits turn the subtraction
  // back into an add and name R1 twice: 10 + 10 = 20.
  s->core.write_dm(0x21300, (middle & 0xFFFF) | (low_bits << 16));
  s->run(2);
  EXPECT_EQ(s->core.r(0), 20u);
}

TEST(SharcMemory, ProgramMemory32BitAccessUsesTheUpperBits) {
  auto s = std::make_unique<Sharc>();
  s->core.write_pm48(0x20040, 0xAAAAAAAABBBBull);
  s->core.write_pm32(0x20040, 0x12345678);
  EXPECT_EQ(s->core.read_pm48(0x20040), 0x12345678BBBBull);
  EXPECT_EQ(s->core.read_pm32(0x20040), 0x12345678u);
}

TEST(SharcMemory, ShortWords) {
  struct Case {
    u32 address;
    u32 word_address;
    bool high;
  };
  // The word address is half the short address, and odd addresses choose the upper half: 0x50003
  // gives 0x28001, high. 0x7FFFE halves to 0x3FFFF, which is 0x2FFFF again.
  const Case cases[] = {
      {0x40000, 0x20000, false}, {0x40001, 0x20000, true}, {0x4FFFF, 0x27FFF, true},
      {0x50000, 0x28000, false}, {0x50003, 0x28001, true}, {0x7FFFE, 0x2FFFF, false},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<Sharc>();
    s->core.write_dm(c.word_address, 0x11112222);
    // The upper 0xABCD is dropped, and the other half of the word keeps its 0x1111 or 0x2222.
    s->core.write_dm(c.address, 0xABCDFFFF);
    EXPECT_EQ(s->core.read_dm(c.word_address), c.high ? 0xFFFF2222u : 0x1111FFFFu)
        << std::hex << c.address;
    EXPECT_EQ(s->core.read_dm(c.address), 0xFFFFu) << std::hex << c.address;
  }
}

TEST(SharcMemory, ShortWordSignFollowsMode1OneInstructionLate) {
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(0x40100, 0xFFFF);
  s->program({sa::load_immediate(sa::mode1, 1u << 14), sa::load_dm(sa::R(0), 0x40100),
              sa::load_dm(sa::R(1), 0x40100)});
  s->run(3);
  // The load right after the MODE1 write still zero-extends; the next one sign-extends.
  EXPECT_EQ(s->core.r(0), 0xFFFFu);
  EXPECT_EQ(s->core.r(1), 0xFFFFFFFFu);
  EXPECT_TRUE(s->core.short_word_signed());
}

TEST(SharcMemory, AddressesOutsideTheBlocksGoToTheBus) {
  struct Case {
    u32 address;
    bool bus;
  };
  const Case cases[] = {{0x00100, true},  {0x1FFFF, true},  {0x20000, false},
                        {0x27FFF, false}, {0x28000, false}, {0x3FFFF, false},
                        {0x40000, false}, {0x7FFFF, false}, {0x80000, true},
                        {0x400000, true}};
  for (const Case& c : cases) {
    auto s = std::make_unique<Sharc>();
    // 0x5A fits in 16 bits, so it reads back whole from short-word addresses too.
    s->core.write_dm(c.address, 0x5A);
    EXPECT_EQ(s->bus.dm.count(c.address), c.bus ? 1u : 0u) << std::hex << c.address;
    EXPECT_EQ(s->core.read_dm(c.address), 0x5Au) << std::hex << c.address;
  }
}

TEST(SharcMemory, Block1AppearsTwice) {
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(0x28123, 77);
  EXPECT_EQ(s->core.read_dm(0x30123), 77u);
  EXPECT_EQ(s->core.read_dm(0x38123), 77u);
  EXPECT_EQ(s->core.read_dm(0x20123), 0u);
}

TEST(SharcMemory, ExternalProgramMemoryGoesToTheBus) {
  auto s = std::make_unique<Sharc>();
  s->core.write_pm48(0x400, 0x123);
  // In program space 0x40000 is external; as a data address the same number is a short word.
  s->core.write_pm32(0x40000, 0x456);
  ASSERT_EQ(s->bus.pm_writes.size(), 2u);
  EXPECT_EQ(s->bus.pm_writes[0].first, 0x400u);
  EXPECT_EQ(s->bus.pm_writes[1].first, 0x40000u);
  EXPECT_EQ(s->bus.pm_writes[1].second, 0x456u);
}

}  // namespace
}  // namespace sharc_test
