/*
 * Checks the settings structure and how command-line, file and running values are combined. The
 * merge tests set values and their flags in an Options, pass it with a file Config to
 * apply_file_config, and inspect the merged config. The save tests then copy that result as the
 * start state and hand it to merge_for_save beside a live copy, the options and the file. The
 * start copy has to be taken after apply_file_config, because the expected output depends on
 * whether live still equals it.
 */
#include "app/config.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

TEST(Config, defaults_of_the_awkward_fields) {
  const Config c;
  EXPECT_EQ(c.virtual_gamepad, u32(mode_off));
  EXPECT_EQ(c.lightgun, u32(mode_auto));
  EXPECT_EQ(c.sinden_border_colour, 0xFFFFFFu);
  EXPECT_EQ(c.hotkeys[hotkey_exit], "Escape");
  EXPECT_EQ(c.hotkeys[hotkey_rewind], "Backspace");
  EXPECT_EQ(c.gun_buttons[1], (std::array<u32, 8>{272, 273, 257, 258, 261, 262, 263, 264}));
  EXPECT_EQ(c.log_level, "info");
  EXPECT_TRUE(c.family_pad_bindings.empty());
}

TEST(Config, equality_reaches_family_bindings) {
  Config a, b;
  EXPECT_EQ(a, b);
  // Indexing inserts the entry, so b now differs from a by the key as well as by the 7 inside it.
  b.family_pad_bindings["daytona"].buttons[0][pad_start] = 7;
  EXPECT_NE(a, b);
  a.family_pad_bindings["daytona"].buttons[0][pad_start] = 7;
  EXPECT_EQ(a, b);
}

TEST(Config, volume_for_a_family) {
  Config c;
  c.game_volumes["daytona"] = 40;
  EXPECT_EQ(c.volume_for("daytona"), 100u);  // per-family volumes switched off
  c.game_volume = true;
  EXPECT_EQ(c.volume_for("daytona"), 40u);
  EXPECT_EQ(c.volume_for("vf2"), 100u);
}

TEST(Config, wheel_settings_copy_the_wheel_keys) {
  Config c;
  c.wheel_ffb_strength = 150;
  c.wheel_button_test = 11;
  c.wheel_button_gear_neutral = 12;
  c.wheel_brake_half = true;
  const WheelSettings w(c);
  EXPECT_EQ(w.ffb_strength, 150u);
  EXPECT_EQ(w.buttons[8], 11);   // test follows menu-less order: start..gear down, test
  EXPECT_EQ(w.buttons[15], 12);  // gear neutral is last
  EXPECT_TRUE(w.brake_half);
  // Ties the two sets of defaults together: changing one in Config alone or in WheelSettings alone
  // fails here.
  EXPECT_EQ(WheelSettings{}, WheelSettings(Config{}));
}

// Started with --render-scale 4 while the file holds 2.
TEST(Config, command_line_value_reaches_the_file_only_when_changed) {
  Options o;
  o.config.render_scale = 4;
  // This flag marks the 4 above as given on the command line; without it apply_file_config would
  // take the file's 2.
  o.render_scale = true;
  Config file;
  file.render_scale = 2;
  apply_file_config(o, file);
  EXPECT_EQ(o.config.render_scale, 4u);
  const Config start = o.config;

  // A live 4 equals the start value, so the file keeps its 2; a live 3 is a change and is written.
  // The repeated 4 covers changing to 3 and back.
  struct Case {
    u32 live;
    u32 written;
  } cases[] = {{4, 2}, {3, 3}, {4, 2}};
  for (const auto& c : cases) {
    Config live = start;
    live.render_scale = c.live;
    EXPECT_EQ(merge_for_save(live, o, start, file).render_scale, c.written) << c.live;
  }
}

TEST(Config, unflagged_settings_are_written_live) {
  Options o;
  o.config.nvram_dir = "/cli/saves";
  o.nvram_dir = true;
  Config file;
  file.theme = "ink";
  apply_file_config(o, file);
  Config start = o.config;
  Config live = start;
  live.theme = "paper";
  const Config out = merge_for_save(live, o, start, file);
  EXPECT_EQ(out.nvram_dir, "");  // the file's (empty) folder
  EXPECT_EQ(out.theme, "paper");
  live.nvram_dir = "/picked/in/overlay";
  EXPECT_EQ(merge_for_save(live, o, start, file).nvram_dir, "/picked/in/overlay");
}

TEST(Config, file_over_defaults_and_command_line_over_file) {
  Options o;
  // The flagged value is false and the file's is true, so merging the two with a logical or would
  // fail.
  o.config.vsync = false;
  o.vsync = true;
  o.config.gpu = "cli gpu";
  o.gpu = true;
  Config file;
  file.vsync = true;
  file.gpu = "file gpu";
  file.fullscreen = true;
  file.surround = true;
  file.hotkeys[hotkey_pause] = "Space";
  file.artwork_cache_dir = "/from/file";
  o.config.artwork_cache_dir = "";
  apply_file_config(o, file);
  EXPECT_FALSE(o.config.vsync);
  EXPECT_EQ(o.config.gpu, "cli gpu");
  EXPECT_TRUE(o.config.fullscreen);
  EXPECT_TRUE(o.config.surround);
  EXPECT_EQ(o.config.hotkeys[hotkey_pause], "Space");
  EXPECT_EQ(o.config.artwork_cache_dir, "");  // derived later, never from the file
}

TEST(Config, backend_follows_the_file_unless_given) {
  struct Case {
    const char* file_text;
    bool given;
    u32 cli_backend;
    u32 backend;
    bool software;
    const char* text;
  } cases[] = {
      {"software", false, 1, 0, true, "software"}, {"opengl", false, 1, 2, false, "opengl"},
      {"vulkan", false, 1, 1, false, "vulkan"},    {"", false, 1, 1, false, ""},
      {"opengl", true, 0, 0, false, "software"},   {"software", true, 2, 2, false, "opengl"},
      {"", true, 1, 1, false, "vulkan"},
  };
  for (const auto& c : cases) {
    Options o;
    o.graphics_backend = c.given;
    o.backend = c.cli_backend;
    Config file;
    file.graphics_backend = c.file_text;
    apply_file_config(o, file);
    EXPECT_EQ(o.backend, c.backend) << c.file_text << " " << c.given;
    EXPECT_EQ(o.software_backend, c.software) << c.file_text << " " << c.given;
    EXPECT_EQ(o.config.graphics_backend, c.text) << c.file_text << " " << c.given;
  }
}

}  // namespace
}  // namespace vrn
