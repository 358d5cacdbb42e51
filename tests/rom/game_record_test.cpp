/*
 * Checks the plain records that describe a game: their default values, the board name and support
 * lookups, the input-bit test and the independence of copies. Everything is built in memory, so a
 * failure points at the record definitions or their small helpers.
 */
#include <gtest/gtest.h>

#include "rom/game_spec.h"

namespace vrn::rom {
namespace {

TEST(GameRecord, default_record_matches_an_unconfigured_cabinet) {
  const GameSpec g;
  EXPECT_EQ(g.board, BoardKind::model2a);
  EXPECT_EQ(g.start1, 0x10);
  EXPECT_EQ(g.start_gear, 1u);
  // The four defaults share port 1 and take one bit each: masks 1, 2, 4 and 8.
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g.vr_buttons[i].port, 1);
    EXPECT_EQ(g.vr_buttons[i].mask, 1u << i);
  }
  EXPECT_FALSE(g.vr_buttons_set);
  for (const AnalogChannel& c : g.analog) {
    EXPECT_EQ(c.control, 0);
    EXPECT_EQ(c.min, 0);
    EXPECT_EQ(c.max, 0xFF);
    EXPECT_EQ(c.rest, 0x80);
    EXPECT_EQ(c.point_count, 0);
  }
  for (const GunAxis& a : g.lightgun) {
    EXPECT_EQ(a.min, 0);
    EXPECT_EQ(a.max, 0x3FF);
    EXPECT_EQ(a.rest, 0x200);
  }
  EXPECT_TRUE(g.name.empty() && g.title.empty() && g.regions.empty() && g.outputs.empty() &&
              g.devices.empty());
  const RegionSpec r;
  EXPECT_EQ(r.stride, 1u);
  EXPECT_EQ(r.chunk, 1u);
  EXPECT_TRUE(r.required);
  EXPECT_EQ(RegionPatch{}.bits, 32);
}

TEST(GameRecord, board_names_and_support) {
  const struct {
    u32 kind;
    const char* name;
    bool supported;
  } cases[] = {
      {0, "Model 2", true},      {1, "Model 2A-CRX", true}, {2, "Model 2B-CRX", true},
      {3, "Model 2C-CRX", true}, {4, "Model 1", true},      {5, "Model 3", true},
      {6, "unknown", false},     {0xFFFFFFFF, "unknown", false},
  };
  // The last two numbers match no board, so both lookups must handle a cast value outside the
  // named kinds.
  for (const auto& c : cases) {
    EXPECT_STREQ(board_name(BoardKind(c.kind)), c.name) << c.kind;
    EXPECT_EQ(board_supported(BoardKind(c.kind)), c.supported) << c.kind;
  }
}

TEST(GameRecord, has_input_tests_one_bit) {
  const u32 mask = 1u << u32(InputType::vehicle) | 1u << u32(InputType::spikeout);
  EXPECT_TRUE(has_input(mask, u32(InputType::vehicle)));
  EXPECT_TRUE(has_input(mask, 22));
  EXPECT_FALSE(has_input(mask, u32(InputType::common)));
  // Shifting a 32-bit value by 32 is undefined in C++, so the helper has to check the range before
  // it shifts.
  EXPECT_FALSE(has_input(0xFFFFFFFF, 32));  // no bit beyond the mask's width
}

TEST(GameRecord, copies_are_deep) {
  GameSpec a;
  a.regions.push_back(RegionSpec{});
  a.regions[0].files.push_back(RomFile{"x.bin"});
  GameSpec b = a;
  // Writes through two nested vectors; a copy sharing either level would change the original too.
  b.regions[0].files[0].name = "y.bin";
  EXPECT_EQ(a.regions[0].files[0].name, "x.bin");
}

}  // namespace
}  // namespace vrn::rom
