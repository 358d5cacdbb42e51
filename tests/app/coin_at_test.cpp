#include "osd/input.h"

#include <gtest/gtest.h>

namespace vrn::osd {
namespace {

// The presses of a script starting at frame 100 with start on bit 4, frame
// by frame: coin twice, start four times, button 1 once, then start every
// 84 frames for 3360 frames.
TEST(CoinAtMask, presses_by_frame) {
  constexpr u16 start = 0x10;
  struct Case {
    u32 frame;
    u16 mask;
  };
  const Case cases[] = {
      {0, 0},         {99, 0},          {100, 0x0001},    {111, 0x0001},    {112, 0},
      {141, 0},       {142, 0x0001},    {153, 0x0001},    {154, 0},         {184, start},
      {195, start},   {196, 0},         {268, start},     {352, start},     {436, start},
      {447, start},   {448, 0},         {303, 0},         {304, 0x0100},    {315, 0x0100},
      {316, 0},
      {520, start},   {531, start},     {532, 0},         {604, start},     {519, 0},
      // The long stretch runs 3360 frames from frame 520: the last press
      // starts at 520 + 39 x 84.
      {520 + 39 * 84, start},           {520 + 39 * 84 + 11, start},
      {520 + 40 * 84, 0},               {0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(coin_at_mask(c.frame, 100, start), c.mask) << c.frame;
}

TEST(CoinAtMask, the_start_mask_is_the_games) {
  EXPECT_EQ(coin_at_mask(1 + 84, 1, 0x04), 0x04);
  EXPECT_EQ(coin_at_mask(1 + 84, 1, 0x30), 0x30);
  // Only the frames inside a press differ from zero.
  u32 pressed = 0;
  for (u32 f = 0; f < 5000; ++f) pressed += coin_at_mask(f, 1, 0x10) != 0;
  EXPECT_EQ(pressed, 12u * (2 + 4 + 1 + 40));
}

}  // namespace
}  // namespace vrn::osd
