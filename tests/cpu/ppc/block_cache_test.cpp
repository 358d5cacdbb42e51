// The block cache and guest memory access: lookups, invalidation by stores
// and by range, code pages losing their fast writes, accesses across pages.
#include "ppc_fixture.h"

namespace ppc_test {
namespace {

using namespace pa;

constexpr u32 page = 4096;

TEST(PpcBlockCache, StoreIntoTheRunningBlockRebuildsIt) {
  Ppc p;
  // stw r5 overwrites the addi r3 two instructions on with addi r3, r3, 100.
  p.s.gpr[5] = addi(3, 3, 100);
  p.s.gpr[6] = code_base;
  p.program({addi(3, 3, 1), stw(5, 12, 6), addi(4, 4, 1), addi(3, 3, 1), b(0)});
  const Block* first = p.core.find_block(code_base, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(p.bus.pages.code[code_base >> 12], 1u);
  EXPECT_EQ(p.bus.pages.fast_write[code_base >> 12], nullptr);
  EXPECT_EQ(p.run(2), 2) << "the block ends after the store";
  EXPECT_EQ(p.s.pc, code_base + 8);
  EXPECT_EQ(p.core.cached_block(code_base, 0), nullptr);
  p.run(2);
  EXPECT_EQ(p.s.gpr[3], 101u) << "the new code ran";
  EXPECT_EQ(p.s.gpr[4], 1u);
}

TEST(PpcBlockCache, StoresBesideEveryBlockInvalidateNothing) {
  Ppc p;
  p.s.gpr[6] = code_base;
  p.program({stw(5, 0x40, 6), addi(3, 3, 1), addi(3, 3, 1), b(0)});
  EXPECT_EQ(p.run(3), 3);
  EXPECT_NE(p.core.cached_block(code_base, 0), nullptr);
  EXPECT_EQ(p.s.gpr[3], 2u) << "no stop: the block ran on";
  EXPECT_EQ(p.bus.get32(code_base + 0x40), 0u);
}

TEST(PpcBlockCache, RomBlocksOnlyGoByRangeOrFlush) {
  Ppc p;
  p.bus.put(0xFFF00100, {addi(3, 3, 1), b(0)});
  p.run(2);
  ASSERT_NE(p.core.cached_block(0xFFF00100, 0), nullptr);
  // A store to ROM reaches the bus, which drops it, and invalidates nothing.
  p.core.write32(0xFFF00100, 0);
  EXPECT_NE(p.core.cached_block(0xFFF00100, 0), nullptr);
  p.core.invalidate_range(0xFFF00104, 1);
  EXPECT_EQ(p.core.cached_block(0xFFF00100, 0), nullptr);
  p.s.pc = 0xFFF00100;
  p.run(2);
  ASSERT_NE(p.core.cached_block(0xFFF00100, 0), nullptr);
  p.core.flush_blocks();
  EXPECT_EQ(p.core.cached_block(0xFFF00100, 0), nullptr);
}

TEST(PpcBlockCache, ContextsCoexist) {
  Ppc p;
  p.program({addi(3, 3, 1), b(0)});
  Block* nearest = p.core.find_block(code_base, 0);
  Block* upward = p.core.find_block(code_base, 2);
  ASSERT_NE(nearest, nullptr);
  ASSERT_NE(upward, nullptr);
  EXPECT_NE(nearest, upward);
  EXPECT_EQ(upward->context, 2u);
  EXPECT_EQ(p.core.find_block(code_base, 0), nearest);
  EXPECT_EQ(p.core.find_block(code_base, 2), upward);
  EXPECT_EQ(p.core.cached_block(code_base, 0), nearest);
  // Both go with a store into their code.
  p.core.write32(code_base, nop());
  EXPECT_EQ(p.core.cached_block(code_base, 0), nullptr);
  EXPECT_EQ(p.core.cached_block(code_base, 2), nullptr);
}

TEST(PpcBlockCache, BlockOnTwoPagesIsListedOnBoth) {
  Ppc p;
  const u32 start = 2 * page - 8;
  p.program({addi(3, 3, 1), addi(3, 3, 1), addi(3, 3, 1), b(0)}, start);
  Block* b = p.core.find_block(start, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->count, 4u);
  for (u32 pg : {1u, 2u}) {
    EXPECT_EQ(p.bus.pages.code[pg], 1u);
    EXPECT_EQ(p.bus.pages.fast_write[pg], nullptr);
  }
  // A store on the second page finds it there.
  p.core.write32(2 * page + 4, nop());
  EXPECT_EQ(p.core.cached_block(start, 0), nullptr);
  for (u32 pg : {1u, 2u}) {
    EXPECT_EQ(p.bus.pages.code[pg], 0u);
    EXPECT_EQ(p.bus.pages.fast_write[pg], p.bus.pages.write[pg]) << "fast writes come back";
  }
}

TEST(PpcBlockCache, InvalidateRange) {
  Ppc p;
  std::vector<u32> starts;
  for (u32 i = 0; i < 40; ++i) {
    const u32 at = 0x10000 + i * 0x10000;
    p.bus.put(at, {addi(3, 3, 1), b(0)});
    ASSERT_NE(p.core.find_block(at, 0), nullptr);
    starts.push_back(at);
  }
  p.core.invalidate_range(0x10000, 0);
  EXPECT_NE(p.core.cached_block(0x10000, 0), nullptr) << "length 0 does nothing";
  // Only blocks whose bytes overlap: the byte before and the byte after go
  // free.
  p.core.invalidate_range(0x1FFFF, 1);
  p.core.invalidate_range(0x20008, 0x1000);
  EXPECT_NE(p.core.cached_block(0x20000, 0), nullptr);
  p.core.invalidate_range(0x20007, 1);
  EXPECT_EQ(p.core.cached_block(0x20000, 0), nullptr);
  // All of RAM removes every RAM block; a range running past the top of the
  // address space goes on at 0.
  p.core.invalidate_range(0xFFFFF000, 0x21000);
  EXPECT_EQ(p.core.cached_block(0x10000, 0), nullptr);
  EXPECT_NE(p.core.cached_block(0x30000, 0), nullptr);
  p.core.invalidate_range(0, 0x800000);
  for (u32 at : starts) EXPECT_EQ(p.core.cached_block(at, 0), nullptr) << std::hex << at;
  // The whole address space at once.
  p.bus.put(0xFFF00100, {addi(3, 3, 1), b(0)});
  ASSERT_NE(p.core.find_block(0xFFF00100, 0), nullptr);
  p.core.invalidate_range(0, 0xFFFFFFFF);
  EXPECT_EQ(p.core.cached_block(0xFFF00100, 0), nullptr);
}

TEST(PpcBlockCache, RangeInvalidationInsideARunEndsTheBlock) {
  // A device rewrites code behind the core's back, as a board's DMA does,
  // and says so: the running block ends after the access, and the next
  // lookup decodes the new code.
  Ppc p;
  p.bus.device_hook = [&](const BusAccess& a) {
    if (!a.write) return;
    p.bus.put32(code_base + 4, addi(3, 3, 100));
    p.core.invalidate_range(code_base + 4, 4);
  };
  p.program({stw(3, 0xF000, 0), addi(3, 3, 1), b(0)});
  EXPECT_EQ(p.run(3), 3);
  EXPECT_EQ(p.s.gpr[3], 100u);
  EXPECT_EQ(p.core.cached_block(code_base, 0), nullptr);
  EXPECT_NE(p.core.cached_block(code_base + 4, 0), nullptr);
}

TEST(PpcMemory, StoreAcrossPagesBecomesByteStores) {
  Ppc p;
  // A block on the next page, which the last two bytes reach.
  p.bus.put(2 * page, {addi(3, 3, 1), b(0)});
  ASSERT_NE(p.core.find_block(2 * page, 0), nullptr);
  p.core.write32(2 * page - 2, 0x11223344);
  EXPECT_EQ(p.bus.get32(2 * page - 4) & 0xFFFF, 0x1122u);
  EXPECT_EQ(p.bus.get32(2 * page) >> 16, 0x3344u);
  EXPECT_EQ(p.core.cached_block(2 * page, 0), nullptr);
  // Across into the device page: two bytes to RAM... here the page before
  // the device page is unmapped, so all four go to the bus as bytes.
  p.bus.accesses.clear();
  p.core.write32(FlatBus::device_base - 2, 0xAABBCCDD);
  ASSERT_EQ(p.bus.accesses.size(), 4u);
  const u8 expected[] = {0xAA, 0xBB, 0xCC, 0xDD};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(p.bus.accesses[i].width, 1u);
    EXPECT_EQ(p.bus.accesses[i].address, FlatBus::device_base - 2 + i);
    EXPECT_EQ(p.bus.accesses[i].value, expected[i]);
    EXPECT_EQ(p.bus.accesses[i].device, i >= 2);
  }
}

TEST(PpcMemory, ReadAcrossPagesIsAssembledFromBytes) {
  Ppc p;
  p.bus.put(page - 8, {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F});
  EXPECT_EQ(p.core.read64(page - 7), 0x0102030405060708u);
  EXPECT_EQ(p.core.read32(page - 2), 0x06070809u);
  EXPECT_EQ(p.core.read16(page - 1), 0x0708u);
  // From RAM's last page into unmapped space: the missing bytes from the
  // bus, one at a time.
  const u32 end = u32(p.bus.ram.size());
  p.bus.put(end - 4, {0xA1A2A3A4});
  p.bus.accesses.clear();
  EXPECT_EQ(p.core.read64(end - 3), 0xA2A3A4FFFFFFFFFFu);
  EXPECT_EQ(p.bus.accesses.size(), 5u);
  // Inside one unmapped page: one access of the full width.
  p.bus.accesses.clear();
  p.bus.device_read = [](const BusAccess& a) { return 0x0102030405060708u; };
  EXPECT_EQ(p.core.read64(FlatBus::device_base + 8), 0x0102030405060708u);
  EXPECT_EQ(p.core.read16(FlatBus::device_base + 3), 0x0708u);
  ASSERT_EQ(p.bus.accesses.size(), 2u);
  EXPECT_EQ(p.bus.accesses[0].width, 8u);
  // The top of the address space wraps round to 0.
  p.bus.put(0, {0x55667788});
  p.bus.device_read = nullptr;
  EXPECT_EQ(p.core.read32(0xFFFFFFFE), 0xFFFF5566u);
}

TEST(PpcMemory, InterpretedAccessesAcrossPages) {
  Ppc p;
  // A store at offset 0xFFE of page 0 from the interpreter: four byte
  // stores, the last two over the first instruction of the running block on
  // page 1.
  p.program({addi(3, 3, 1), stw(5, 0xFFE, 0), addi(3, 3, 1), b(0)}, page);
  p.s.gpr[5] = 0x11223344;
  p.run(3);
  EXPECT_NE(p.core.cached_block(page + 8, 0), nullptr) << "the block ended after the store";
  EXPECT_EQ(p.bus.get32(page - 4) & 0xFFFF, 0x1122u);
  EXPECT_EQ(p.bus.get32(page) >> 16, 0x3344u);
  EXPECT_EQ(p.core.cached_block(page, 0), nullptr);
  // A 64-bit load at 0xFF9 across two RAM pages.
  p.bus.put(3 * page - 8, {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F});
  p.program({lfd(1, 0xFF9 + 2 * page, 0)}, 0x8000);
  p.run(1);
  EXPECT_EQ(bits(p.s.fpr[1]), 0x0102030405060708u);
}

}  // namespace
}  // namespace ppc_test
