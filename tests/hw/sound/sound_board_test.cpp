// The output cap every sound board applies.
#include "hw/sound/sound_board.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>


namespace vrn::hw {
namespace {

// The cases imply a capacity of 6400 values: 9000 drops the oldest 2600, leaving 2600 at the front
// and 8999 at the back.
TEST(SoundOutputCap, KeepsTheNewestValuesAndCountsTheRest) {
  struct Case {
    size_t before;
    u64 dropped;
  } cases[] = {{0, 0}, {6400, 0}, {6402, 2}, {9000, 2600}, {64000, 57600}};
  for (const Case& c : cases) {
    std::vector<i16> buffer(c.before);
    // Past 32767 the values wrap, so the checks below cast their indices to i16 as well.
    std::iota(buffer.begin(), buffer.end(), i16(0));
    const size_t capacity = buffer.capacity();
    EXPECT_EQ(cap_sound_output(buffer), c.dropped) << c.before;
    EXPECT_EQ(buffer.size(), std::min<size_t>(c.before, SoundBoard::output_capacity));
    EXPECT_EQ(buffer.capacity(), capacity);
    if (!buffer.empty()) {
      EXPECT_EQ(buffer.back(), i16(c.before - 1));
      EXPECT_EQ(buffer.front(), i16(c.dropped));
    }
  }
}

}  // namespace
}  // namespace vrn::hw
