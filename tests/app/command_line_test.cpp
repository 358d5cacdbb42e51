/*
 * Feeds made-up argument lists to the command line parser and checks the options record it fills,
 * the input it refuses and the layout of the help text. The parse() helper turns a list of strings
 * into the argc and argv that a program's main() would get. Two tables drive most of the checks,
 * one of accepted lines with a test on the resulting record and one of lines that must fail, and
 * each row starts from a fresh Options. The last tests look at the step that takes an option's
 * value and at the columns of the usage text.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vrn {
namespace {

// `args` is taken by value because the parser gets writable char pointers, which point into these
// local strings.
bool parse(std::vector<std::string> args, Options& o) {
  // The program name has to go in before the pointers are collected: inserting moves the strings,
  // and a pointer taken earlier could be left dangling.
  args.insert(args.begin(), "tovrin");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // Ends the array the way main() receives it. The null is not part of the count passed below,
  // which is args.size().
  argv.push_back(nullptr);
  return parse_command_line(int(args.size()), argv.data(), o);
}

// One command line, the result the parser should return and a test of the record it leaves behind.
struct Case {
  std::vector<std::string> args;
  bool ok;
  std::function<bool(const Options&)> check;
};

// Options is compared as a whole, so a field changed by an empty command line is caught without
// being named here.
TEST(CommandLine, no_arguments_change_nothing) {
  Options o;
  EXPECT_TRUE(parse({}, o));
  EXPECT_EQ(o, Options{});
}

// Many options leave two traces: the value in o.config and a flag of the same name in Options
// itself. The flag tells that the option was given, whatever its value, so it is true for
// --no-vsync as well, where the value is false.
TEST(CommandLine, options_and_their_effects) {
  // Numbers are not read alike. --render-scale is brought into 1..8 (12 gives 8, -2 gives 1) and
  // "3x" gives 1, while --boot-test takes the leading digits of "12frames". --profile uses the
  // next argument as seconds only if it is a number: "game.zip" stays the ROM and the time is 30,
  // yet a --duration given before it is kept. An option that needs a value takes the next argument
  // even when it starts with a dash, so --gpu swallows --fullscreen.
  const Case cases[] = {
      {{"-h"}, true, [](const Options& o) { return o.help; }},
      {{"--help"}, true, [](const Options& o) { return o.help; }},
      {{"--list-gpus", "--list-gamepads", "--list-games"}, true,
       [](const Options& o) { return o.list_gpus && o.list_gamepads && o.list_games; }},
      {{"--gpu", "--fullscreen"}, true,
       [](const Options& o) { return o.config.gpu == "--fullscreen" && !o.config.fullscreen && o.gpu; }},
      {{"--no-vsync", "--no-throttle", "--fullscreen", "--validation"}, true,
       [](const Options& o) {
         // vsync and throttle are off in the settings while their flags are on; fullscreen and
         // validation have both on.
         return !o.config.vsync && o.vsync && !o.config.throttle && o.throttle &&
                o.config.fullscreen && o.fullscreen && o.config.validation &&
                o.validation;
       }},
      {{"--lightgun"}, true,
       [](const Options& o) { return o.config.lightgun == mode_on && o.lightgun; }},
      {{"--lightgun", "--no-lightgun"}, true,
       [](const Options& o) { return o.config.lightgun == mode_off; }},
      {{"--no-virtual-gamepad"}, true,
       [](const Options& o) { return o.config.virtual_gamepad == mode_off && o.virtual_gamepad; }},
      {{"--virtual-gamepad", "yes"}, true,
       [](const Options& o) { return o.config.virtual_gamepad == mode_on; }},
      {{"--virtual-gamepad", "false"}, true,
       [](const Options& o) { return o.config.virtual_gamepad == mode_off; }},
      {{"--virtual-gamepad", "auto"}, true,
       [](const Options& o) { return o.config.virtual_gamepad == mode_auto; }},
      {{"--graphics-backend", "software"}, true,
       [](const Options& o) {
         // The software backend also sets software_backend, which the opengl case below must leave
         // clear.
         return o.backend == backend_software && o.software_backend && o.graphics_backend;
       }},
      {{"--graphics-backend", "opengl"}, true,
       [](const Options& o) { return o.backend == backend_opengl && !o.software_backend; }},
      {{"--render-scale", "5"}, true,
       [](const Options& o) { return o.config.render_scale == 5 && o.render_scale; }},
      {{"--render-scale", "8"}, true,
       [](const Options& o) { return o.config.render_scale == 8 && o.render_scale; }},
      {{"--render-scale", "12"}, true, [](const Options& o) { return o.config.render_scale == 8; }},
      {{"--render-scale", "0"}, true, [](const Options& o) { return o.config.render_scale == 1; }},
      {{"--render-scale", "3x"}, true, [](const Options& o) { return o.config.render_scale == 1; }},
      {{"--render-scale", "-2"}, true, [](const Options& o) { return o.config.render_scale == 1; }},
      {{"--render-scale", "99999999999"}, true,
       [](const Options& o) { return o.config.render_scale == 8; }},
      {{"--log-level", "WARNING"}, true,
       [](const Options& o) { return o.config.log_level == "WARNING" && o.log_level; }},
      {{"--profile", "5"}, true, [](const Options& o) { return o.profile && o.seconds == 5; }},
      {{"--profile", "game.zip"}, true,
       [](const Options& o) { return o.seconds == 30 && o.rom == "game.zip"; }},
      {{"--duration", "10", "--profile"}, true, [](const Options& o) { return o.seconds == 10; }},
      {{"--profile", "5", "--duration", "7"}, true, [](const Options& o) { return o.seconds == 7; }},
      {{"--boot-test", "12frames"}, true, [](const Options& o) { return o.boot_test == 12; }},
      {{"--run-frames", "99999999999"}, true,
       [](const Options& o) { return o.run_frames == 4294967295u; }},
      {{"--profile-after", "0"}, true, [](const Options& o) { return o.profile_after == 0; }},
      {{"--profile-after", "x"}, true, [](const Options& o) { return o.profile_after == 0; }},
      {{"--coin-at", "60", "--screenshot-interval", "2"}, true,
       [](const Options& o) { return o.coin_at == 60 && o.screenshot_interval == 2; }},
      {{"--screenshot-frames", "10, 20 20,0"}, true,
       [](const Options& o) { return o.screenshot_frames == std::set<u32>{0, 10, 20}; }},
      {{"--screenshot-frames", " 7 "}, true,
       [](const Options& o) { return o.screenshot_frames == std::set<u32>{7}; }},
      {{"--nvram", "/saves", "--rom-dir", "/r2", "--model1-rom-dir", "/r1", "--model3-rom-dir",
        "/r3"},
       true,
       [](const Options& o) {
         // --rom-dir has no model number in its name and fills the Model 2 folder.
         return o.config.nvram_dir == "/saves" && o.nvram_dir &&
                o.config.model2_rom_dir == "/r2" && o.model2_rom_dir &&
                o.config.model1_rom_dir == "/r1" && o.config.model3_rom_dir == "/r3";
       }},
      {{"--model2-artwork-dir", "/a", "--model3-bezel-dir", "/b", "--screenshot-dir", "/s"}, true,
       [](const Options& o) {
         // The last condition checks that a flag stays clear when its own option is not on the
         // line.
         return o.config.model2_artwork_dir == "/a" && o.model2_artwork_dir &&
                o.config.model3_bezel_dir == "/b" && o.model3_bezel_dir &&
                o.config.screenshot_dir == "/s" && o.screenshot_dir &&
                !o.model1_artwork_dir;
       }},
      {{"--config", "cfg", "--filters", "f.ini", "--game", "vf2", "--dump-roms", "out",
        "--log-file", "l.log", "--load-state", "s.sav", "--screenshot", "p.png"},
       true,
       [](const Options& o) {
         // These values are checked in Options itself, not in its config member.
         return o.config_dir == "cfg" && o.filters_path == "f.ini" && o.game == "vf2" &&
                o.dump_roms == "out" && o.log_file == "l.log" && o.load_state_path == "s.sav" &&
                o.screenshot == "p.png";
       }},
      {{"--fullscreen-resolution", "1280x720"}, true,
       [](const Options& o) {
         return o.config.fullscreen_resolution == "1280x720" && o.fullscreen_resolution;
       }},
      {{"--soft-render", "--log-unmapped", "--dump-textures"}, true,
       [](const Options& o) { return o.soft_render && o.log_unmapped && o.cli_dump_textures; }},
      {{"a.zip", "b.zip"}, true, [](const Options& o) { return o.rom == "b.zip"; }},
      {{"--gpu", "-weird-name"}, true, [](const Options& o) { return o.config.gpu == "-weird-name"; }},
  };
  for (const auto& c : cases) {
    // A new record for each row, so that nothing set by one row can make a later one pass.
    Options o;
    std::string line;
    // Joined only for the failure message, to show which row went wrong; the loop carries on after
    // a failed row.
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(parse(c.args, o), c.ok) << line;
    EXPECT_TRUE(c.check(o)) << line;
  }
}

TEST(CommandLine, failures) {
  // Zero is refused for the frame counts, the duration and the interval here, although
  // --render-scale 0 and --profile-after 0 are accepted in the table above. A frame list fails as
  // a whole if one entry is not a number ("10, x") or if it is empty.
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"},
      {"-x"},
      {"--graphics-backend", "Vulkan"},
      {"--graphics-backend"},
      {"--render-scale"},
      {"--virtual-gamepad", "sometimes"},
      {"--virtual-gamepad"},
      {"--log-level", "loud"},
      {"--log-level"},
      {"--boot-test"},
      {"--boot-test", "0"},
      {"--run-frames", "none"},
      {"--duration", "0"},
      {"--coin-at", "0"},
      {"--screenshot-interval", "0"},
      {"--profile-after"},
      {"--screenshot-frames", "10, x"},
      {"--screenshot-frames", ""},
      {"--screenshot-frames"},
      // A value-taking option at the end of the line is an error, not help.
      {"--nvram"},
      {"--config"},
      {"--fullscreen-resolution"},
      {"--game"},
      {"--dump-roms"},
  };
  for (const auto& args : cases) {
    Options o;
    EXPECT_FALSE(parse(args, o)) << args[0];
    EXPECT_FALSE(o.help) << args[0];
  }
}

// The valid option stands after the unknown one; it would be set if parsing went on past the
// error.
TEST(CommandLine, a_failure_stops_the_walk) {
  Options o;
  EXPECT_FALSE(parse({"--frobnicate", "--fullscreen"}, o));
  EXPECT_FALSE(o.config.fullscreen);
}

// The index moves only when a value is taken, and then it rests on the value, not behind it: from
// 1 to 2 here. A caller that adds one per round therefore continues with the argument after the
// value.
TEST(CommandLine, take_option_value_steps) {
  std::string v0 = "tovrin", v1 = "--gpu", v2 = "-dash-value";
  char* argv[] = {v0.data(), v1.data(), v2.data(), nullptr};
  int i = 1;
  std::string value;
  EXPECT_EQ(take_option_value(3, argv, i, "--log-file", value), OptionValue::other_option);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(take_option_value(3, argv, i, "--gpu", value), OptionValue::taken);
  EXPECT_EQ(value, "-dash-value");
  EXPECT_EQ(i, 2);
  i = 1;
  // argv[2] still holds a string, but a count of 2 puts it out of bounds: the count decides
  // whether a value is there, not the pointer.
  EXPECT_EQ(take_option_value(2, argv, i, "--gpu", value), OptionValue::missing);
}

TEST(CommandLine, usage_text_layout) {
  const std::string text = usage_text;
  // The three escaped bytes are the UTF-8 form of the dash in the title.
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Tovrin 0.9.64 \xE2\x80\x94 Sega Model 1, 2 & 3 arcade emulator");
  // Both searches must give the same position, which means that the usage block follows the first
  // line directly, after one blank line.
  EXPECT_EQ(text.find("\n\nUsage: tovrin [options] [rom.zip]\n\nOptions:\n"),
            text.find('\n'));
  EXPECT_NE(text.find("\n  -h, --help          Show this message.\n"), std::string::npos);
  const size_t pad = text.find("\nGamepad, per player:\n");
  const size_t keys = text.find("\n\nKeyboard:\n");
  ASSERT_NE(pad, std::string::npos);
  ASSERT_NE(keys, std::string::npos);
  EXPECT_LT(pad, keys);
  // The sentence is 47 characters long with its newline, so this also proves that nothing comes
  // after it.
  EXPECT_EQ(text.substr(text.size() - 47), "No ROM data is distributed with this software.\n");
  // Options the text leaves undescribed.
  for (const char* hidden : {"--boot-test", "--soft-render", "--validation", "--no-throttle",
                             "--log-unmapped", "--profile"}) {
    // A plain substring search, so the entry "--profile" rules out --profile-after too.
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  }
  // Descriptions start at column 22 (a long option pushes them two blanks on).
  size_t start = text.find("Options:\n") + 9;
  while (start < pad) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    // The search starts after the two blanks of the indent, so the first double blank marks the
    // end of the option's name. For "  -h, --help" that is column 12, and ten blanks lead to the
    // description at 22.
    const size_t gap = line.find("  ", 2);
    // A line with no double blank after its indent has no description column to check.
    if (gap != std::string::npos) {
      const size_t description = line.find_first_not_of(' ', gap);
      EXPECT_GE(description, 22u) << line;
      // Only names that end before column 20 must meet column 22 exactly; for longer ones the
      // lower bound above is the whole check.
      if (gap + 2 < 22) {
        EXPECT_EQ(description, 22u) << line;
      }
    }
    start = end + 1;
  }
}

}  // namespace
}  // namespace vrn
