/*
 * Checks the layout, limits and starting values of the plain data blocks for inputs, drive board
 * bytes and cabinet feedback.
 */
#include "hw/machine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vrn::hw {
namespace {

TEST(InputBlock, is_24_raw_bytes_with_digital_ports_released) {
  InputBlock input;
  static_assert(sizeof(InputBlock) == 24);
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(input.bytes[i], i < 5 ? 0xFF : 0x00) << i;
  // Gun word n sits at byte 14 + 2n, low byte first, so word 3 fills bytes 20 and 21. A word 4
  // would start at 22, which must stay untouched.
  input.set_gun_word(0, 0x1234);
  input.set_gun_word(3, 0xBEEF);
  input.set_gun_word(4, 0xFFFF);  // no such word: ignored
  EXPECT_EQ(input.bytes[14], 0x34);
  EXPECT_EQ(input.bytes[15], 0x12);
  EXPECT_EQ(input.bytes[20], 0xEF);
  EXPECT_EQ(input.bytes[21], 0xBE);
  EXPECT_EQ(input.gun_word(3), 0xBEEF);
  EXPECT_EQ(input.gun_word(4), 0);
  EXPECT_EQ(input.bytes[22], 0);
}

TEST(DriveBoardBytes, keeps_sixteen_bytes_and_then_replaces_the_last) {
  DriveBoardBytes drive;
  for (u8 i = 0; i < 16; ++i) drive.push(u8(0x10 + i));
  EXPECT_EQ(drive.count, 16u);
  EXPECT_EQ(drive.bytes[15], 0x1F);
  // With the block full, each push overwrites index 15, so 0xBB replaces 0xAA.
  drive.push(0xAA);
  drive.push(0xBB);
  EXPECT_EQ(drive.count, 16u);
  EXPECT_EQ(drive.bytes[14], 0x1E);
  EXPECT_EQ(drive.bytes[15], 0xBB);
  drive.count = 0;  // the host took them
  drive.push(0x01);
  EXPECT_EQ(drive.count, 1u);
  EXPECT_EQ(drive.bytes[0], 0x01);
  EXPECT_EQ(drive.bytes[1], 0x11);  // the rest are left as they were
}

TEST(CabinetFeedback, starts_all_zero) {
  // With no initializer here, the zeros must come from the type's own member defaults.
  const CabinetFeedback f;
  EXPECT_EQ(f.active, 0);
  EXPECT_EQ(f.force_x, 0.0f);
  EXPECT_EQ(f.force_y, 0.0f);
  EXPECT_EQ(f.centring, 0.0f);
  EXPECT_EQ(f.damping, 0.0f);
  EXPECT_EQ(f.vibration, 0.0f);
  EXPECT_FALSE(f.billboard);
  for (u8 d : f.digits) EXPECT_EQ(d, 0);
}

}  // namespace
}  // namespace vrn::hw
