/*
 * Tests the text form of the gamepad settings: keys and values applied to a PadBindings or a
 * Config, word lists turned into masks, and a writer whose output is fed back through
 * apply_pad_binding. Input that isn't applied must leave its target alone, so the tables start
 * from defaults or a marker value and look at it afterwards. Keys number the players from 1, while
 * the arrays count from 0.
 */
#include "app/pad_bindings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vrn {
namespace {

// Both players start from the same table, and -1 is what an axis or an axis button holds until one
// is bound.
TEST(PadBindings, defaults_are_the_sdl_layout) {
  const PadBindings b;
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(b.buttons[p], (std::array<i32, 12>{0, 1, 2, 3, 11, 12, 13, 14, 6, 4, 10, 9}));
    for (int a = 0; a < pad_axis_count; ++a) {
      EXPECT_EQ(b.axes[p][a], -1);
      EXPECT_FALSE(b.axis_invert[p][a]);
      EXPECT_EQ(b.axis_buttons[p][a], -1);
    }
  }
  EXPECT_EQ(b.touch_hidden, 0u);
}

TEST(PadBindings, applying_binding_keys) {
  struct Case {
    const char* key;
    const char* value;
    // "None" means the key isn't a binding at all, which includes a third pad. "Unknown" means it
    // has the form of a binding but names no control, and "rejected" means the key is good but the
    // value isn't.
    PadKeyResult result;
  } cases[] = {
      {"pad2_button_coin", "4", pad_key_applied},
      {"pad3_button_coin", "4", pad_key_none},
      {"pad1_button_jump", "4", pad_key_unknown},
      {"pad1_button_", "4", pad_key_unknown},
      {"pad1_button_start", "x", pad_key_rejected},
      {"pad1_axis_lever_x_invert", "yes", pad_key_applied},
      {"pad1_axis_accel_button", "105", pad_key_applied},
      {"pad2_axis_brake", "4", pad_key_applied},
      {"pad2_axis_brake", "four", pad_key_rejected},
      {"pad1_axis_wobble", "1", pad_key_unknown},
      {"touch_hidden", "stick", pad_key_applied},
      {"touch_hidden", "stick, wings", pad_key_rejected},
      {"vsync", "true", pad_key_none},
  };
  for (const auto& c : cases) {
    // Fresh bindings for each case, so a refused key can be compared with the untouched defaults.
    PadBindings b;
    EXPECT_EQ(apply_pad_binding(c.key, c.value, b), c.result) << c.key;
    if (c.result != pad_key_applied) {
      EXPECT_EQ(b, PadBindings{}) << c.key;
    }
  }
  PadBindings b;
  apply_pad_binding("pad2_button_coin", "4", b);
  apply_pad_binding("pad1_axis_accel_button", "105", b);
  apply_pad_binding("pad1_axis_lever_x_invert", "yes", b);
  EXPECT_EQ(b.buttons[1][pad_coin], 4);
  EXPECT_EQ(b.buttons[0][pad_coin], 4);  // player 1's default Back button
  EXPECT_EQ(b.axis_buttons[0][pad_accel], 105);
  EXPECT_TRUE(b.axis_invert[0][pad_lever_x]);
}

TEST(PadBindings, touch_hidden_lists) {
  struct Case {
    const char* text;
    bool ok;
    u32 mask;
  } cases[] = {
      {"stick, btn_a  lb", true, 0x45},
      {"  FPS,,start ", true, 0x9000},
      {"none", true, 0},
      {"0", true, 0},
      {"", true, 0},
      {"stick, wings", false, 0x77},
      {"service_test save_bar", true, 0x6000},
  };
  for (const auto& c : cases) {
    // The marker must survive a list with one bad word: "stick, wings" leaves 0x77, although
    // "stick" alone is valid.
    u32 mask = 0x77;
    EXPECT_EQ(parse_touch_hidden(c.text, mask), c.ok) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
  }
  EXPECT_EQ(format_touch_hidden(0x45), "stick, btn_a, lb");
  // Bit 16 has no name, so a mask with nothing else set is written like an empty one.
  EXPECT_EQ(format_touch_hidden(0x10000), "none");
  EXPECT_EQ(format_touch_hidden(0), "none");
  // Names come out in bit order, so the "FPS,,start" list read above is written with start first.
  EXPECT_EQ(format_touch_hidden(0x9000), "start, fps");
}

TEST(PadBindings, written_set_reads_back_equal) {
  // One entry of each kind is moved off its default, so a kind that the writer or the reader
  // missed would break the final comparison.
  PadBindings b;
  b.buttons[1][pad_start] = 205;
  b.axes[0][pad_aim_x] = 2;
  b.axis_invert[1][pad_brake] = true;
  b.axis_buttons[0][pad_accel] = 105;
  b.touch_hidden = 0x8001;
  std::ostringstream out;
  write_pad_bindings(out, b);
  const std::string text = out.str();
  // Levers have no invert or button lines.
  EXPECT_EQ(text.find("lever_x_invert"), std::string::npos);
  EXPECT_EQ(text.find("aim_x_button"), std::string::npos);
  EXPECT_NE(text.find("pad1_axis_aim_x_invert = false\n"), std::string::npos);
  EXPECT_NE(text.find("touch_hidden = stick, fps\n"), std::string::npos);

  PadBindings back;
  std::istringstream in(text);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    // The key ends at the separator and the value starts three characters later.
    const size_t eq = line.find(" = ");
    ASSERT_NE(eq, std::string::npos) << line;
    EXPECT_EQ(apply_pad_binding(line.substr(0, eq), line.substr(eq + 3), back), pad_key_applied)
        << line;
    ++lines;
  }
  // For each of two players there are 12 buttons, 6 axes, 4 invert lines and 2 axis button lines;
  // touch_hidden adds one, which makes 49.
  EXPECT_EQ(lines, 2 * 12 + 2 * (6 + 4 + 2) + 1);
  EXPECT_EQ(back, b);
}

TEST(PadBindings, gamepad_settings_with_readers_of_their_own) {
  struct Case {
    const char* key;
    const char* value;
    // Claimed says whether the key belongs to this reader, whatever its value. A bad value for a
    // known key is therefore both claimed and rejected, and the two are checked apart.
    bool claimed;
    bool rejected;
  } cases[] = {
      {"virtual_gamepad", "0", true, false},        {"virtual_gamepad", "ON", true, false},
      {"virtual_gamepad", "maybe", true, true},     {"touch_gun_aim", "Pad", true, false},
      {"touch_gun_aim", "mouse", true, true},       {"virtual_gamepad_opacity", "5", true, false},
      {"lightgun_stick_sensitivity", "x", true, true}, {"pad_rumble", "true", false, false},
  };
  for (const auto& c : cases) {
    Config config;
    bool rejected = false;
    EXPECT_EQ(apply_gamepad_setting(c.key, c.value, config, rejected), c.claimed) << c.key;
    EXPECT_EQ(rejected, c.rejected) << c.key << " " << c.value;
  }
  Config config;
  bool rejected = false;
  apply_gamepad_setting("virtual_gamepad", "0", config, rejected);
  EXPECT_EQ(config.virtual_gamepad, u32(mode_off));
  apply_gamepad_setting("virtual_gamepad", "ON", config, rejected);
  EXPECT_EQ(config.virtual_gamepad, u32(mode_on));
  apply_gamepad_setting("touch_gun_aim", "PAD", config, rejected);
  EXPECT_EQ(config.touch_gun_aim, u32(touch_aim_stick));
}

TEST(PadBindings, auto_on_off_words) {
  // The stored number isn't the number in the text: 0 stands for auto, so the word "0" means off
  // and gives 2.
  struct Case {
    const char* text;
    bool ok;
    u32 value;
  } cases[] = {{"auto", true, 0}, {" On ", true, 1}, {"off", true, 2}, {"yes", true, 1},
               {"false", true, 2}, {"0", true, 2},  {"sometimes", false, 7}};
  for (const auto& c : cases) {
    // 7 is outside the three modes, so it shows that a refused word wrote nothing.
    u32 v = 7;
    EXPECT_EQ(parse_auto_on_off(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace vrn
