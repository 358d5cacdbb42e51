/*
 * Pins the wait cycles that an address and a block of control bytes give, and checks that
 * ScopedTimer adds to its counter and accepts a null one.
 */
#include "hw/bus_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrn::hw {
namespace {

struct WaitCase {
  const char* what;
  u32 address;
  u8 control;  // written at the window's control byte
  size_t index;
  int expected;
};

TEST(Model2WaitCycles, control_byte_decoding) {
  const WaitCase cases[] = {
      {"outside every window costs nothing", 0x980000, 0x10, 4, 0},
      {"bit 6 switches waits off", 0x900000, 0x44, 4, 0},
      {"0x10 costs 12", 0x900000, 0x10, 4, 12},
      {"0x08 costs 9", 0x900000, 0x08, 4, 9},
      {"0x04 costs 6", 0x000100, 0x04, 0, 6},
      {"0x02 costs 3", 0x5FFFFF, 0x02, 8, 3},
      {"mixed bits cost nothing", 0x900000, 0x03, 4, 0},
      {"high mirror window uses byte 52", 0x6000000, 0x10, 52, 12},
  };
  for (const auto& c : cases) {
    std::vector<u8> block(56, 0);
    // All other bytes stay zero, so a cost can only come from this index.
    block[c.index] = c.control;
    EXPECT_EQ(model2_wait_cycles(c.address, block), c.expected) << c.what;
  }
}

TEST(Model2WaitCycles, short_block_gives_no_wait) {
  // Indices end at 51. Byte 4 costs 12 here and the others hold the same value, so the 0 means
  // that no byte of the block was taken for the first address.
  std::vector<u8> block(52, 0x10);
  EXPECT_EQ(model2_wait_cycles(0x2000000, block), 0);
  EXPECT_EQ(model2_wait_cycles(0x900000, block), 12);
}

TEST(ScopedTimer, adds_elapsed_time_and_ignores_null) {
  u64 counter = 0;
  { ScopedTimer t(&counter); }
  { ScopedTimer t(nullptr); }
  try {
    ScopedTimer t(&counter);
    throw 1;
  } catch (int) {
  }
  EXPECT_GT(counter, 0u);
}

}  // namespace
}  // namespace vrn::hw
