/*
 * Checks that steering_input returns the analog byte at the index of the first control set to 1,
 * or the centre value 0x80 when no control is 1.
 */
#include "hw/steering_input.h"

#include <gtest/gtest.h>

#include "test_machine.h"

namespace vrn::hw {
namespace {

TEST(SteeringInput, first_steering_channel_names_the_byte) {
  const struct {
    const char* what;
    std::array<u8, 8> controls;
    u8 expected;
  } cases[] = {
      {"channel 2 only steering channel reads byte 7", {0, 2, 1, 3, 0, 0, 0, 0}, 0x37},
      {"the first of two steering channels wins", {0, 0, 0, 0, 1, 1, 0, 0}, 0x39},
      {"channel 0", {1, 0, 0, 0, 0, 0, 0, 0}, 0x35},
      {"no steering channel: centre", {2, 3, 0, 0, 0, 0, 0, 0}, 0x80},
  };
  test::TestMachine m;
  // Gives the eight bytes distinct values, 0x35 to 0x3c, so a result of 0x37 can only come from
  // index 2.
  for (size_t k = 0; k < 8; ++k) m.m_input.bytes[InputBlock::analog + k] = u8(0x35 + k);
  for (const auto& c : cases) EXPECT_EQ(steering_input(m, c.controls), c.expected) << c.what;
}

}  // namespace
}  // namespace vrn::hw
