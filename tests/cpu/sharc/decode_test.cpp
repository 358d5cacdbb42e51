// The decoded-word cache: each transfer form moves the right words whatever
// its directions, and a word changed by any write path, seen through any
// mirror, or fetched from outside the chip runs as it now reads.
#include <functional>

#include "sharc_fixture.h"

namespace sharc_test {
namespace {

// DM buffer at 0x20400 through I0/M0 = 1, PM data at 0x24000 through
// I8/M8 = 2; R4 and R12 hold the values a write stores.
void set_up_buffers(Sharc& s) {
  for (u32 k = 0; k < 4; ++k) s.core.write_dm(0x20400 + k, 0x1000 + k);
  s.core.write_dm(0x203FE, 0x0FFE);
  for (u32 k = 0; k < 4; ++k) s.core.write_pm32(0x24000 + k, 0x2000 + k);
  s.core.write_ureg(sa::I(0), 0x20400);
  s.core.write_ureg(sa::M(0), 1);
  s.core.write_ureg(sa::I(8), 0x24000);
  s.core.write_ureg(sa::M(8), 2);
  s.core.set_r(4, 0xAAAA);
  s.core.set_r(12, 0xBBBB);
}

struct TransferCase {
  const char* name;
  u64 word;
  u32 r4, r12, i0, i8, dm_0x20400, pm_0x24000;
  u32 r0 = 0;  // what a compute of R0 = R4 + R12 leaves, from the values before the moves
};

const TransferCase transfer_cases[] = {
    {"dual move reads both", sa::dual_move(false, 4, 0, 0, false, 12, 8, 8), 0x1000, 0x2000,
     0x20401, 0x24002, 0x1000, 0x2000},
    {"dual move writes DM, reads PM", sa::dual_move(true, 4, 0, 0, false, 12, 8, 8), 0xAAAA,
     0x2000, 0x20401, 0x24002, 0xAAAA, 0x2000},
    {"dual move reads DM, writes PM", sa::dual_move(false, 4, 0, 0, true, 12, 8, 8), 0x1000,
     0xBBBB, 0x20401, 0x24002, 0x1000, 0xBBBB},
    {"dual move writes both", sa::dual_move(true, 4, 0, 0, true, 12, 8, 8), 0xAAAA, 0xBBBB,
     0x20401, 0x24002, 0xAAAA, 0xBBBB},
    {"immediate-offset DM read, pre-modify", sa::dreg_modify(false, false, false, 4, 0, 3), 0x1003,
     0xBBBB, 0x20400, 0x24000, 0x1000, 0x2000},
    {"immediate-offset DM write, post-modify back", sa::dreg_modify(false, true, true, 4, 0, -2),
     0xAAAA, 0xBBBB, 0x203FE, 0x24000, 0xAAAA, 0x2000},
    {"immediate-offset PM read, pre-modify", sa::dreg_modify(true, false, false, 4, 0, 3), 0x2003,
     0xBBBB, 0x20400, 0x24000, 0x1000, 0x2000},
    {"immediate-offset PM write, post-modify back", sa::dreg_modify(true, true, true, 4, 0, -2),
     0xAAAA, 0xBBBB, 0x20400, 0x23FFE, 0x1000, 0xAAAA},
    {"register DM read at I+M", sa::ureg_transfer(false, false, false, sa::R(4), 0, 0), 0x1001,
     0xBBBB, 0x20400, 0x24000, 0x1000, 0x2000},
    {"register DM write, then I+=M", sa::ureg_transfer(true, false, true, sa::R(4), 0, 0), 0xAAAA,
     0xBBBB, 0x20401, 0x24000, 0xAAAA, 0x2000},
    {"register PM read at I+M", sa::ureg_transfer(false, true, false, sa::R(4), 0, 0), 0x2002,
     0xBBBB, 0x20400, 0x24000, 0x1000, 0x2000},
    {"register PM write, then I+=M", sa::ureg_transfer(true, true, true, sa::R(4), 0, 0), 0xAAAA,
     0xBBBB, 0x20400, 0x24002, 0x1000, 0xAAAA},
    {"dual move with a compute",
     sa::dual_move(true, 4, 0, 0, false, 12, 8, 8, sa::alu(sa::add, 0, 4, 12)), 0xAAAA, 0x2000,
     0x20401, 0x24002, 0xAAAA, 0x2000, 0x16665},
    {"register transfer with a compute",
     sa::ureg_transfer(true, false, false, sa::R(4), 0, 0, sa::alu(sa::add, 0, 4, 12)), 0x1000,
     0xBBBB, 0x20401, 0x24000, 0x1000, 0x2000, 0x16665},
};

TEST(SharcDecode, TransferFormsMoveTheRightWordsInEveryDirection) {
  for (const auto& c : transfer_cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_unique<Sharc>();
    set_up_buffers(*s);
    s->program({c.word});
    s->run(1);
    EXPECT_EQ(s->core.r(4), c.r4);
    EXPECT_EQ(s->core.r(12), c.r12);
    EXPECT_EQ(s->core.read_ureg(sa::I(0)), c.i0);
    EXPECT_EQ(s->core.read_ureg(sa::I(8)), c.i8);
    EXPECT_EQ(s->core.read_dm(0x20400), c.dm_0x20400);
    EXPECT_EQ(s->core.read_pm32(0x24000), c.pm_0x24000);
    EXPECT_EQ(s->core.r(0), c.r0);
  }
}

// The loop at 0x20300 runs word W, a slot that is normally a nop, and a
// jump back. W first moves DM(I0) to R4 and PM(I8) to R12; the new word
// uses other registers and other index registers throughout.
constexpr u32 loop_word = 0x20300;
const u64 old_word = sa::dual_move(false, 4, 0, 0, false, 12, 8, 8);
const u64 new_word = sa::dual_move(false, 5, 1, 1, false, 13, 9, 9);

struct RewriteCase {
  const char* name;
  std::function<void(Sharc&)> rewrite;
};

const RewriteCase rewrite_cases[] = {
    {"48-bit program write", [](Sharc& s) { s.core.write_pm48(loop_word, new_word); }},
    // Every field that differs lies in bits 16-47, one whole data word.
    {"32-bit program write", [](Sharc& s) { s.core.write_pm32(loop_word, u32(new_word >> 16)); }},
    {"data write", [](Sharc& s) { s.core.write_dm(loop_word, u32(new_word >> 16)); }},
    {"short-word writes",
     [](Sharc& s) {
       const u32 upper = u32(new_word >> 16);
       s.core.write_dm(0x40000 + 2 * (loop_word & 0x7FFF), upper & 0xFFFF);
       s.core.write_dm(0x40000 + 2 * (loop_word & 0x7FFF) + 1, upper >> 16);
     }},
    {"the program's own store",
     [](Sharc& s) {
       s.core.set_r(7, u32(new_word >> 16));
       s.core.write_pm48(loop_word + 1, sa::store_pm(sa::R(7), loop_word));
     }},
    {"state load",
     [](Sharc& s) {
       auto other = std::make_unique<Sharc>();
       ASSERT_TRUE(other->restore(s.save()));
       other->core.write_pm48(loop_word, new_word);
       ASSERT_TRUE(s.restore(other->save()));
     }},
};

TEST(SharcDecode, RewrittenWordsRunWithTheirNewFields) {
  for (const auto& c : rewrite_cases) {
    SCOPED_TRACE(c.name);
    auto s = std::make_unique<Sharc>();
    set_up_buffers(*s);
    s->core.write_dm(0x20500, 0x5555);
    s->core.write_pm32(0x24100, 0x6666);
    s->core.write_ureg(sa::I(1), 0x20500);
    s->core.write_ureg(sa::I(9), 0x24100);
    s->load(loop_word, {old_word, sa::nop(), sa::jump(loop_word)});
    s->program({sa::jump(loop_word)});
    s->run(4);
    ASSERT_EQ(s->core.r(4), 0x1000u);
    ASSERT_EQ(s->core.r(12), 0x2000u);
    ASSERT_EQ(s->core.pc(), loop_word) << "the jump back has just run";
    c.rewrite(*s);
    s->run(6);
    EXPECT_EQ(s->core.r(5), 0x5555u);
    EXPECT_EQ(s->core.r(13), 0x6666u);
  }
}

TEST(SharcDecode, MirrorsOfBlock1RunTheSameWords) {
  // Block 1 answers at 0x28000, 0x30000 and 0x38000: a word rewritten
  // through one mirror runs rewritten through the others.
  auto s = std::make_unique<Sharc>();
  s->load(0x28010, {sa::load_immediate(sa::R(0), 1), sa::jump(0x30010)});
  s->program({sa::jump(0x38010)});
  s->trace_pcs();
  s->run(5);
  const std::vector<u32> expected = {reset_start, 0x38010, 0x38011, 0x30010, 0x30011};
  EXPECT_EQ(s->trace, expected);
  EXPECT_EQ(s->core.r(0), 1u);
  s->core.write_pm48(0x38010, sa::load_immediate(sa::R(0), 2));
  s->run(2);
  EXPECT_EQ(s->core.r(0), 2u);
  s->core.write_pm48(0x28010, sa::load_immediate(sa::R(0), 3));
  s->run(2);
  EXPECT_EQ(s->core.r(0), 3u);
}

// Program memory outside the chip, which the core reads on every fetch.
class ExternalProgramBus : public TestBus {
 public:
  u64 read_pm48(u32 address) override {
    auto it = pm.find(address);
    return it == pm.end() ? 0 : it->second;
  }
  std::map<u32, u64> pm;
};

TEST(SharcDecode, ExternalProgramWordsAreReadOnEveryFetch) {
  auto bus = std::make_unique<ExternalProgramBus>();
  auto core = std::make_unique<Core>(*bus);
  core->reset();
  core->write_pm48(reset_start, sa::jump(0x400));
  core->set_r(1, 10);
  core->set_r(2, 3);
  bus->pm[0x400] = sa::compute(sa::alu(sa::add, 0, 1, 2));
  bus->pm[0x401] = sa::dual_move(false, 4, 0, 0, false, 12, 8, 8);
  bus->pm[0x402] = sa::jump(0x400);
  core->write_dm(0x20400, 0x77);
  core->write_pm32(0x24000, 0x88);
  core->write_ureg(sa::I(0), 0x20400);
  core->write_ureg(sa::I(8), 0x24000);
  core->run(4);
  EXPECT_EQ(core->r(0), 13u);
  EXPECT_EQ(core->r(4), 0x77u);
  EXPECT_EQ(core->r(12), 0x88u);
  // The words change behind the core's back; the next pass runs them.
  bus->pm[0x400] = sa::compute(sa::alu(sa::sub, 0, 1, 2));
  bus->pm[0x401] = sa::dual_move(true, 1, 0, 0, true, 2, 8, 8);
  core->run(3);
  EXPECT_EQ(core->r(0), 7u);
  EXPECT_EQ(core->read_dm(0x20400), 10u);
  EXPECT_EQ(core->read_pm32(0x24000), 3u);
}

TEST(SharcDecode, ProgramDataWordsSitInTheirColumnThroughEveryMirror) {
  // A 32-bit program-memory access reaches bits 16-47 of the program word:
  // the first column of its 0x3000-word group for the lower 0x1000 offsets,
  // the last for the upper.
  struct Case {
    u32 pm, dm;
  };
  const Case cases[] = {
      {0x20000, 0x20000}, {0x20FFF, 0x20FFF}, {0x21000, 0x22000}, {0x21FFF, 0x22FFF},
      {0x22000, 0x23000}, {0x23000, 0x25000}, {0x24000, 0x26000}, {0x24FFF, 0x26FFF},
      {0x28000, 0x28000}, {0x31000, 0x2A000}, {0x3C000, 0x2E000}, {0x3CFFF, 0x2EFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pm);
    auto s = std::make_unique<Sharc>();
    s->core.write_dm(c.dm, 0x12345678);
    EXPECT_EQ(s->core.read_pm32(c.pm), 0x12345678u);
    s->core.write_pm32(c.pm, 0x9ABCDEF0);
    EXPECT_EQ(s->core.read_dm(c.dm), 0x9ABCDEF0u);
  }
}

TEST(SharcDecode, ProgramDataPastTheProgramWordsReadsZero) {
  auto s = std::make_unique<Sharc>();
  for (u32 a = 0x20000; a < 0x30000; ++a) s->core.write_dm(a, a);
  for (u32 a : {0x25000u, 0x25FFFu, 0x27FFFu, 0x2D000u, 0x2FFFFu, 0x35000u, 0x3FFFFu}) {
    EXPECT_EQ(s->core.read_pm32(a), 0u) << a;
    s->core.write_pm32(a, 0xDEAD);
  }
  for (u32 a = 0x20000; a < 0x30000; ++a) ASSERT_EQ(s->core.read_dm(a), a);
}

TEST(SharcDecode, DataWritesToEitherPartOfAWordRunItRewritten) {
  // A word's bits 16-47 lie in the first or last column of its group, its
  // bits 0-15 in one half of the middle column. Rewriting either through a
  // data write changes what the word loads the next time it runs.
  for (u32 base : {0x20000u, 0x28000u}) {
    for (u32 offset : {0x0010u, 0x1010u, 0x2010u, 0x3010u, 0x4010u, 0x4FFEu}) {
      SCOPED_TRACE(base + offset);
      auto s = std::make_unique<Sharc>();
      const u32 address = base + offset;
      s->load(address, {sa::load_immediate(sa::R(0), 0x11112222), sa::jump(address)});
      s->program({sa::jump(address)});
      s->run(3);
      ASSERT_EQ(s->core.r(0), 0x11112222u);
      const u32 group = offset >> 13, upper_half = (offset >> 12) & 1, row = offset & 0xFFF;
      const u32 middle = base + group * 0x3000 + 0x1000 + row;
      const u32 outer = base + group * 0x3000 + (upper_half ? 0x2000 : 0) + row;
      const u32 old_middle = s->core.read_dm(middle);
      s->core.write_dm(middle, upper_half ? (old_middle & 0xFFFF0000) | 0x3333
                                          : (old_middle & 0xFFFF) | (0x3333u << 16));
      s->run(2);
      EXPECT_EQ(s->core.r(0), 0x11113333u);
      s->core.write_dm(outer, (s->core.read_dm(outer) & 0xFFFF0000) | 0x4444);
      s->run(2);
      EXPECT_EQ(s->core.r(0), 0x44443333u);
    }
  }
}

}  // namespace
}  // namespace sharc_test
