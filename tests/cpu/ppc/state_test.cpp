// The core's save state: the byte layout, a round trip, halted states, and
// truncated and hostile images.
#include "ppc_fixture.h"
#include "state/archive.h"

namespace ppc_test {
namespace {

using namespace pa;

std::vector<u8> save(Core& core) {
  std::vector<u8> out;
  Archive ar(out);
  core.serialize(ar);
  return out;
}

bool load(Core& core, const std::vector<u8>& image) {
  Archive ar{std::span<const u8>(image)};
  core.serialize(ar);
  return !ar.failed();
}

// Offsets in the image, from its field order.
constexpr size_t image_size = 4 + 136 + 8 + 4 + 4 + 256 + 16 + 16 + 40 + 64 + 64 + 36 + 8 + 8 + 8 +
                              4 + 1 + 8 + 1;
constexpr size_t at_cr = 4 + 136;
constexpr size_t at_xer_so = at_cr + 8;
constexpr size_t at_pc = at_xer_so + 4 + 4 + 256;
constexpr size_t at_msr = at_pc + 4;
constexpr size_t at_cycles = image_size - (8 + 8 + 8 + 4 + 1 + 8 + 1);
constexpr size_t at_dec_zero = at_cycles + 16;
constexpr size_t at_pending = at_cycles + 24;
constexpr size_t at_line = at_pending + 4;
constexpr size_t at_halted = image_size - 1;

void put32(std::vector<u8>& image, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) image[at + i] = u8(v >> (8 * i));
}
void put64(std::vector<u8>& image, size_t at, u64 v) {
  for (int i = 0; i < 8; ++i) image[at + i] = u8(v >> (8 * i));
}

// A core that has run a while: registers, FPRs, time base and decrementer
// all away from their reset values.
void exercise(Ppc& p) {
  p.program({li(3, 500), mtspr(22, 3), lis(4, 0x1234), mtspr(285, 4), li(5, -7), addi(6, 5, 2),
             cmpwi(3, 5, 0), mtspr(272, 6), mtlr(5), mtctr(6), lfd(1, 0x200, 0), fadd(2, 1, 1),
             mtfsfi(7, 1), addi(7, 7, 1), b(-4)});
  p.bus.put(0x200, {0x40091EB8, 0x51EB851F});
  p.s.sr[5] = 0xABCD;
  p.s.dbat[3] = 0x77;
  p.run(100);
}

TEST(PpcState, LayoutAndRoundTrip) {
  Ppc p;
  exercise(p);
  const std::vector<u8> image = save(p.core);
  ASSERT_EQ(image.size(), image_size);
  EXPECT_EQ(image[0], 1u) << "version 1";
  const u64 cycles = p.core.cycles();
  EXPECT_EQ(image[at_cycles], u8(cycles));
  EXPECT_EQ(image[at_pc], u8(p.s.pc));

  Ppc q;
  q.bus.ram = p.bus.ram;
  ASSERT_TRUE(load(q.core, image));
  EXPECT_EQ(save(q.core), image);
  EXPECT_EQ(q.core.cycles(), cycles);
  EXPECT_EQ(q.s.pc, p.s.pc);
  EXPECT_EQ(q.s.fpscr, 0x4001u) << "RN 1 and the class of the sum";
  EXPECT_EQ(bits(q.s.fpr[2]), bits(p.s.fpr[2]));
  EXPECT_EQ(q.s.sprg[0], 0xFFFFFFFBu);
  EXPECT_EQ(q.s.sr[5], 0xABCDu);
  EXPECT_EQ(q.s.dbat[3], 0x77u);
  // DEC = 500 and TBU = 0x1234 were written at tick 0; the state is at
  // cycle 100, tick 25.
  EXPECT_EQ(cycles, 100u);
  EXPECT_EQ(q.core.read_dec(0), 475u);
  EXPECT_EQ(q.core.time_base(0), 0x1234000000000019u);
  EXPECT_EQ(q.core.dec_event_cycle(), p.core.dec_event_cycle());
  EXPECT_FALSE(q.core.halted());
  EXPECT_EQ(q.core.fault(), "");
  // Both go on alike.
  p.run(50);
  q.run(50);
  EXPECT_EQ(save(q.core), save(p.core));
}

TEST(PpcState, LoadFlushesBlocksAndClearsTheZeroWord) {
  Ppc p;
  p.program({addi(3, 3, 1), b(0)});
  p.run(2);
  ASSERT_NE(p.core.cached_block(code_base, 0), nullptr);
  const std::vector<u8> image = save(p.core);
  p.s.gpr[reg_zero] = 5;
  ASSERT_TRUE(load(p.core, image));
  EXPECT_EQ(p.core.cached_block(code_base, 0), nullptr);
  EXPECT_EQ(p.s.gpr[reg_zero], 0u);
  EXPECT_EQ(p.bus.pages.fast_write[code_base >> 12], p.bus.pages.write[code_base >> 12]);
}

TEST(PpcState, HaltedStatesLoadHalted) {
  Ppc p;
  p.program({0});
  p.run(1);
  ASSERT_TRUE(p.core.halted());
  const std::vector<u8> image = save(p.core);
  EXPECT_EQ(image[at_halted], 1u);
  Ppc q;
  ASSERT_TRUE(load(q.core, image));
  EXPECT_TRUE(q.core.halted());
  EXPECT_EQ(q.core.fault(), "faulted before the state was saved");
  EXPECT_EQ(q.run(10), 0);
  // A state that was not halted clears the halt.
  Ppc r;
  ASSERT_TRUE(load(p.core, save(r.core)));
  EXPECT_FALSE(p.core.halted());
  EXPECT_EQ(p.core.fault(), "");
}

TEST(PpcState, LittleEndianMsrLoadsHalted) {
  Ppc p;
  std::vector<u8> image = save(p.core);
  put32(image, at_msr, 0x10000);
  Ppc q;
  EXPECT_TRUE(load(q.core, image));
  EXPECT_TRUE(q.core.halted());
  EXPECT_EQ(q.core.fault(), "little-endian mode is not supported");
}

TEST(PpcState, EveryTruncationFails) {
  Ppc p;
  exercise(p);
  const std::vector<u8> image = save(p.core);
  Ppc q;
  for (size_t n = 0; n < image.size(); ++n) {
    std::vector<u8> cut(image.begin(), image.begin() + n);
    EXPECT_FALSE(load(q.core, cut)) << n;
    // Whatever the failed load left, the core runs or refuses without harm.
    q.core.run(10);
  }
}

TEST(PpcState, HostileImagesAreRefused) {
  Ppc p;
  const std::vector<u8> good = save(p.core);
  struct Case {
    const char* what;
    size_t at;
    u64 value;
    int width;
  };
  const Case cases[] = {
      {"version 2", 0, 2, 4},
      {"a CR field of 16", at_cr + 3, 16, 1},
      {"an XER bit of 2", at_xer_so + 1, 2, 1},
      {"a byte count of 128", at_xer_so + 3, 128, 1},
      {"a pending bit beyond the two", at_pending, 4, 4},
      {"an interrupt line of 2", at_line, 2, 1},
      {"a halted flag of 2", at_halted, 2, 1},
      {"a cycle count past 2^62", at_cycles, (u64(1) << 62) + 1, 8},
      {"a decrementer sum overflowing 64 bits", at_dec_zero, ~u64(0), 8},
      {"a decrementer event behind the cycle count", at_dec_zero, 0, 8},
      {"a decrementer event beyond one period", at_dec_zero, u64(1) << 40, 8},
  };
  for (const Case& c : cases) {
    std::vector<u8> image = good;
    if (c.width == 1) image[c.at] = u8(c.value);
    else if (c.width == 4) put32(image, c.at, u32(c.value));
    else put64(image, c.at, c.value);
    if (std::string(c.what).find("behind") != std::string::npos)
      put64(image, at_cycles, 100);  // the event at cycle 4 is past
    Ppc q;
    EXPECT_FALSE(load(q.core, image)) << c.what;
    // The core stays safe to run: nothing beyond its budget.
    q.program({addi(3, 3, 1), b(-4)});
    EXPECT_LE(q.run(20), 20) << c.what;
    EXPECT_LT(q.core.dec_event_cycle(), u64(1) << 63) << c.what;
  }
  // A time base written below the current tick wraps its offset round 2^64:
  // a legitimate state.
  Ppc r;
  r.program({nop(), nop(), nop(), nop(), nop(), li(3, 0), mtspr(284, 3), mtspr(285, 3),
             addi(4, 4, 1)});
  r.run(9);
  EXPECT_EQ(r.core.time_base(8), 1u) << "zero at tick 1, one a tick later";
  Ppc s;
  EXPECT_TRUE(load(s.core, save(r.core)));
}

}  // namespace
}  // namespace ppc_test
