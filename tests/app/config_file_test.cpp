/*
 * Writes settings files into a folder of its own for each test, loads them and compares the
 * record, the warnings and the written text with what is expected. Saving and loading are checked
 * against each other as a round trip, and single lines are checked through a table that pairs each
 * one with its effect and its warning. Further tests cover sections and per-game pad bindings,
 * files that cannot be read or replaced, and the choice of default paths. The path tests change
 * environment variables and the working directory, which belong to the whole process, so they put
 * them back afterwards.
 */
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace vrn {
namespace {

namespace fs = std::filesystem;

// m_path names a file that does not exist at first; SetUp() makes only the folder around it. A
// test may therefore write the file, save to it or put something else in its place.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name give each test its own folder, even when several test
    // processes run at once.
    m_dir = fs::path(::testing::TempDir()) /
            ("settings_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_path = (m_dir / "tovrin.ini").string();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // The stream is a temporary and closes at the end of the statement, so the text is in the file
  // before load_config() opens it. Earlier content is replaced.
  void write(const std::string& text) { std::ofstream(m_path) << text; }
  // Gives an empty string when the file cannot be opened, so a check that text is present fails
  // then, while a check that it is absent would pass.
  std::string read() {
    std::ifstream in(m_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path m_dir;
  std::string m_path;
};

TEST_F(SettingsFile, default_record_reads_back_equal_without_warnings) {
  ASSERT_TRUE(save_config(m_path, Config{}));
  Config back;
  // The default is false, so the comparison below holds only if the file names the setting and
  // loading stores the false.
  back.vsync = true;  // must be overwritten
  std::vector<std::string> warnings;
  ASSERT_TRUE(load_config(m_path, back, warnings));
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(back, Config{});
  const std::string text = read();
  EXPECT_EQ(text.substr(0, text.find('\n')), "# Tovrin settings");
  EXPECT_NE(text.find("\nvirtual_gamepad = off\n"), std::string::npos);
  EXPECT_NE(text.find("\nlightgun = auto\n"), std::string::npos);
  // The colour is written in hexadecimal, padded to six digits; the next test shows 0xff as
  // 0x0000ff.
  EXPECT_NE(text.find("\nsinden_border_colour = 0xffffff\n"), std::string::npos);
}

// The fields are spread over different kinds of setting: numbers, words, a colour, arrays, maps
// and a path with a # in it. Each kind has to survive writing and reading.
TEST_F(SettingsFile, changed_record_reads_back_equal) {
  Config c;
  c.graphics_backend = "opengl";
  c.render_scale = 3;
  c.scaling_method = scaling_integer;
  c.aspect_mode = aspect_16_9;
  c.wheel_steer_axis = 2;
  c.wheel_button_menu = 9;
  c.lightgun = mode_off;
  c.sinden_border_colour = 0xff;
  c.gun_buttons[1][gun_reload] = 5;
  c.game_volume = true;
  // Two volumes on purpose: 40 has to be in the file, while 100 counts as the default and is left
  // out.
  c.game_volumes = {{"daytona", 40}, {"vf2", 100}};
  c.hotkeys[hotkey_pause] = "Space";
  c.touch_gun_aim = touch_aim_stick;
  c.pad_bindings.touch_hidden = 0x45;
  // Using [] creates the family's entry with default bindings, of which one is changed.
  c.family_pad_bindings["srallyc"].buttons[0][pad_start] = 100;
  c.model2_rom_dir = "/roms/with # hash";
  c.theme = "paper";
  ASSERT_TRUE(save_config(m_path, c));
  Config back;
  std::vector<std::string> warnings;
  ASSERT_TRUE(load_config(m_path, back, warnings));
  EXPECT_TRUE(warnings.empty());
  // The one expected difference between what was saved and what comes back is the volume left out
  // of the file.
  Config expected = c;
  expected.game_volumes.erase("vf2");  // a family at 100 is not written
  EXPECT_EQ(back, expected);
  const std::string text = read();
  EXPECT_NE(text.find("\nsinden_border_colour = 0x0000ff\n"), std::string::npos);
  EXPECT_EQ(text.find("volume_vf2"), std::string::npos);
  // The section lists the whole set of bindings: button1 appears although only the start button
  // was changed.
  EXPECT_NE(text.find("\n[srallyc]\npad1_button_button1 = 0\n"), std::string::npos);
}

// The value 9 stands for a damaged record. The writer must still produce a word that the loader
// accepts, so each setting gets a fallback word. Only the text is formatted here; no file is
// involved.
TEST_F(SettingsFile, out_of_range_enumerations_write_their_fallback_words) {
  Config c;
  c.scaling_method = 9;
  c.aspect_mode = 9;
  c.texture_filter = 9;
  c.upscale_2d = 9;
  c.translucency = 9;
  const std::string text = format_config(c);
  // Each text begins with a newline, so that the key matches only at the start of a line and not
  // inside a longer name.
  for (const char* line : {"\nscaling_method = sharp\n", "\naspect_mode = 4:3\n",
                           "\ntexture_filter = faithful\n", "\nupscale_2d = faithful\n",
                           "\ntranslucency = stipple\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// Each header must be found at a higher position than the one before. The last entry includes the
// comment above [gamepad], which ties that comment to its place as well.
TEST_F(SettingsFile, section_order_of_the_written_file) {
  const std::string text = format_config(Config{});
  size_t last = 0;
  for (const char* header : {"\n[video]\n", "\n[audio]\n", "\n[paths]\n", "\n[wheel]\n",
                             "\n[lightgun]\n", "\n[network]\n", "\n[system]\n",
                             "\n# A [family] section after [gamepad], named after the parent set,\n"
                             "# replaces its bindings for every version of that game.\n\n"
                             "[gamepad]\n"}) {
    const size_t at = text.find(header);
    // A header that is not found would give npos, the largest position, and pass the order check,
    // so its presence is asserted first.
    ASSERT_NE(at, std::string::npos) << header;
    EXPECT_GT(at, last) << header;
    last = at;
  }
  // Inside sections: volumes after game_volume, gun buttons between the
  // border thickness and the gun devices, hotkeys after the rewind buffer.
  EXPECT_LT(text.find("sinden_border_thickness"), text.find("gun1_button_trigger"));
  EXPECT_LT(text.find("gun2_button_hat_right"), text.find("gun1_device"));
  EXPECT_LT(text.find("rewind_buffer_mb"), text.find("key_exit"));
  EXPECT_LT(text.find("key_rewind"), text.find("log_level"));
  EXPECT_LT(text.find("pad2_device"), text.find("pad1_button_button1"));
  // The name rom_dir is also the tail of model3_rom_dir. Starting 20 characters on skips that
  // match, and what is ruled out is a separate rom_dir line later in the file. The short name is
  // still accepted when reading, where it sets the Model 2 folder.
  EXPECT_EQ(text.find("rom_dir = ", text.find("model3_rom_dir") + 20), std::string::npos);
  // These two folders are worked out by fill_default_folders(), so the file does not carry them.
  EXPECT_EQ(text.find("state_dir"), std::string::npos);
  EXPECT_EQ(text.find("artwork_cache_dir"), std::string::npos);
}

// One settings line, what it leaves in the record and the warning it gives
// (empty: none). Line 1 of the file is "[video]"; the case's line is line 2.
struct LineCase {
  // The line goes into the file as it stands, without a newline of its own.
  const char* line;
  std::function<bool(const Config&)> check;
  // Only the part after the path and the line number, which the loop below puts in front.
  const char* warning;
};

// A bad line does not make loading fail: load_config() returns true, and the rest is told through
// the record and the warnings.
TEST_F(SettingsFile, each_line_and_its_warning) {
  // Numbers out of range are mostly clamped without a word (brightness 250 gives 100, link_port
  // 70000 gives 65535), but render_scale also warns, and outputs_network_port goes back to 8000. A
  // colour keeps its low 24 bits, so 0x1234567 becomes 0x234567. For lightgun, "no" and "false"
  // mean auto and only "off" turns it off, while virtual_gamepad takes "false" as off. Keys are
  // read without regard to case; theme and log_level values are lowered, but a language keeps its
  // case. A # inside a value belongs to the value.
  const LineCase cases[] = {
      {"render_scale = 12", [](const Config& c) { return c.render_scale == 8; },
       "'render_scale' out of range 1..8; using 8"},
      {"render_scale = 0", [](const Config& c) { return c.render_scale == 1; },
       "'render_scale' out of range 1..8; using 1"},
      {"render_scale = -3", [](const Config& c) { return c.render_scale == 1; },
       "'render_scale' out of range 1..8; using 1"},
      {"render_scale = 99999999999", [](const Config& c) { return c.render_scale == 8; },
       "'render_scale' out of range 1..8; using 8"},
      {"render_scale = big", [](const Config& c) { return c.render_scale == 1; },
       "'render_scale' does not accept 'big'"},
      {"window_width = 100", [](const Config& c) { return c.window_width == 256; }, ""},
      {"window_width = -1", [](const Config& c) { return c.window_width == 256; }, ""},
      {"brightness = 250", [](const Config& c) { return c.brightness == 100; }, ""},
      {"wheel_steer_degrees = 5000", [](const Config& c) { return c.wheel_steer_degrees == 1080; },
       ""},
      {"anisotropy = 0", [](const Config& c) { return c.anisotropy == 1; }, ""},
      {"link_port = 70000", [](const Config& c) { return c.link_port == 65535; }, ""},
      {"outputs_network_port = 0", [](const Config& c) { return c.outputs_network_port == 8000; },
       ""},
      {"outputs_network_port = 70000",
       [](const Config& c) { return c.outputs_network_port == 8000; }, ""},
      {"wheel_indy_full_power = 0",
       [](const Config& c) { return c.wheel_indy_full_power == 1 && c.wheel_indy_deadband == 0; },
       ""},
      {"wheel_indy_deadband = 90", [](const Config& c) { return c.wheel_indy_deadband == 62; },
       ""},
      {"no equals sign here", [](const Config& c) { return c == Config{}; },
       "expected key = value"},
      {"= 5", [](const Config& c) { return c == Config{}; }, "unknown setting ''"},
      {"Frobnicate = 1", [](const Config& c) { return c == Config{}; },
       "unknown setting 'frobnicate'"},
      {"volume_ = 5", [](const Config& c) { return c == Config{}; }, "unknown setting 'volume_'"},
      {"key_bogus = F1", [](const Config& c) { return c == Config{}; },
       "unknown setting 'key_bogus'"},
      {"gun1_button_bogus = 1", [](const Config& c) { return c == Config{}; },
       "unknown setting 'gun1_button_bogus'"},
      {"pad3_button_coin = 4", [](const Config& c) { return c == Config{}; },
       "unknown setting 'pad3_button_coin'"},
      {"vsync = maybe", [](const Config& c) { return !c.vsync; },
       "'vsync' does not accept 'maybe'"},
      {"VSYNC = Yes", [](const Config& c) { return c.vsync; }, ""},
      {"lightgun = false", [](const Config& c) { return c.lightgun == mode_auto; }, ""},
      {"lightgun = no", [](const Config& c) { return c.lightgun == mode_auto; }, ""},
      {"lightgun = off", [](const Config& c) { return c.lightgun == mode_off; }, ""},
      {"lightgun = yes", [](const Config& c) { return c.lightgun == mode_on; }, ""},
      {"lightgun = sometimes", [](const Config& c) { return c.lightgun == mode_auto; },
       "'lightgun' does not accept 'sometimes'"},
      {"virtual_gamepad = false", [](const Config& c) { return c.virtual_gamepad == mode_off; },
       ""},
      {"virtual_gamepad = ON", [](const Config& c) { return c.virtual_gamepad == mode_on; }, ""},
      {"touch_gun_aim = Pad", [](const Config& c) { return c.touch_gun_aim == touch_aim_stick; },
       ""},
      {"touch_gun_aim = mouse", [](const Config& c) { return c.touch_gun_aim == touch_aim_direct; },
       "'touch_gun_aim' does not accept 'mouse'"},
      {"virtual_gamepad_opacity = 5",
       [](const Config& c) { return c.virtual_gamepad_opacity == 15; }, ""},
      {"sinden_border_colour = 0x1234567",
       [](const Config& c) { return c.sinden_border_colour == 0x234567; }, ""},
      {"sinden_border_colour = 0X12", [](const Config& c) { return c.sinden_border_colour == 0xFFFFFF; },
       "'sinden_border_colour' does not accept '0X12'"},
      {"sinden_border_colour = 255", [](const Config& c) { return c.sinden_border_colour == 0xFF; },
       ""},
      {"sinden_border_colour = 0x", [](const Config& c) { return c.sinden_border_colour == 0xFFFFFF; },
       "'sinden_border_colour' does not accept '0x'"},
      {"volume_Daytona = 200", [](const Config& c) { return c.game_volumes.at("daytona") == 150; },
       ""},
      {"volume_vf2 = -5", [](const Config& c) { return c.game_volumes.at("vf2") == 0; }, ""},
      {"theme =", [](const Config& c) { return c.theme == "ink"; }, ""},
      {"theme = Paper", [](const Config& c) { return c.theme == "paper"; }, ""},
      {"language =", [](const Config& c) { return c.language == "auto"; }, ""},
      {"language = pt_BR", [](const Config& c) { return c.language == "pt_BR"; }, ""},
      {"graphics_backend =", [](const Config& c) { return c.graphics_backend.empty(); }, ""},
      {"graphics_backend = OpenGL", [](const Config& c) { return c.graphics_backend == "opengl"; },
       ""},
      {"graphics_backend = metal", [](const Config& c) { return c.graphics_backend.empty(); },
       "'graphics_backend' does not accept 'metal'"},
      {"log_level = WARNING", [](const Config& c) { return c.log_level == "warning"; }, ""},
      {"log_level = loud", [](const Config& c) { return c.log_level == "info"; },
       "'log_level' does not accept 'loud'"},
      {"key_pause = Space", [](const Config& c) { return c.hotkeys[hotkey_pause] == "Space"; }, ""},
      {"rom_dir = /roms", [](const Config& c) { return c.model2_rom_dir == "/roms"; }, ""},
      {"nvram_dir = C:\\saves # mine", [](const Config& c) { return c.nvram_dir == "C:\\saves # mine"; },
       ""},
      {"gun2_button_reload = 5", [](const Config& c) { return c.gun_buttons[1][gun_reload] == 5; },
       ""},
      {"wheel_button_test = -1", [](const Config& c) { return c.wheel_button_test == -1; }, ""},
      {"wheel_steer_axis = x", [](const Config& c) { return c.wheel_steer_axis == -1; },
       "'wheel_steer_axis' does not accept 'x'"},
      {"scaling_method = sharp-bilinear",
       [](const Config& c) { return c.scaling_method == scaling_sharp; }, ""},
      {"aspect_mode = 5:4", [](const Config& c) { return c.aspect_mode == aspect_4_3; },
       "'aspect_mode' does not accept '5:4'"},
      {"pad1_button_jump = 3", [](const Config& c) { return c == Config{}; },
       "unknown setting 'pad1_button_jump'"},
      {"touch_hidden = stick, wings", [](const Config& c) { return c == Config{}; },
       "'touch_hidden' does not accept 'stick, wings'"},
  };
  for (const auto& c : cases) {
    write(std::string("[video]\n") + c.line + "\n");
    // A fresh record, so the checks see the defaults plus the effect of this one line.
    Config config;
    std::vector<std::string> warnings;
    ASSERT_TRUE(load_config(m_path, config, warnings));
    EXPECT_TRUE(c.check(config)) << c.line;
    // An empty string stands for no warning, and its first character is the terminating zero.
    if (*c.warning) {
      // This one is an assert because the next line reads warnings[0], which needs an entry to be
      // there.
      ASSERT_EQ(warnings.size(), 1u) << c.line;
      EXPECT_EQ(warnings[0], m_path + ":2: " + c.warning) << c.line;
    } else {
      EXPECT_TRUE(warnings.empty()) << c.line << ": " << warnings.front();
    }
  }
}

TEST_F(SettingsFile, sections_comments_and_line_numbers) {
  // Comments may be indented, and a section name may have blanks and capitals. The header without
  // its closing bracket gives no warning and does not stop the setting below it from counting.
  write("# comment\n"
        "   ; also a comment\n"
        "\n"
        "[ ViDeo ]\n"
        "render_scale = 3\n"
        "[audio\n"
        "surround = on\n"
        "[Daytona]\n"
        "vsync = yes\n"
        "bogus = 1\n");
  Config c;
  std::vector<std::string> warnings;
  ASSERT_TRUE(load_config(m_path, c, warnings));
  EXPECT_EQ(c.render_scale, 3u);
  EXPECT_TRUE(c.surround);
  EXPECT_TRUE(c.vsync);  // ordinary keys count wherever they stand
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], m_path + ":10: unknown setting 'bogus'");
  // A family section that holds no pad bindings must not leave an entry behind, as such an entry
  // would replace the global bindings for that game.
  EXPECT_TRUE(c.family_pad_bindings.empty());
}

// The family section stands before [gamepad] on purpose. Its bindings can be completed only after
// the whole file has been read; building them as the section is met would miss the coin button set
// further down.
TEST_F(SettingsFile, family_sections_start_from_the_whole_files_global_bindings) {
  write("[Daytona]\n"
        "pad1_button_start = 20\n"
        "pad1_button_fly = 1\n"
        "[gamepad]\n"
        "pad2_button_coin = 21\n"
        "pad1_button_start = 22\n");
  Config c;
  std::vector<std::string> warnings;
  ASSERT_TRUE(load_config(m_path, c, warnings));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], m_path + ":3: unknown setting 'pad1_button_fly'");
  // The same key appears in both sections, and the global one keeps its own value, 22, next to the
  // family's 20.
  EXPECT_EQ(c.pad_bindings.buttons[0][pad_start], 22);
  ASSERT_EQ(c.family_pad_bindings.count("daytona"), 1u);
  // Built from the final global bindings, so it includes coin = 21 for the second pad; only the
  // start button of the first pad differs.
  PadBindings expected = c.pad_bindings;
  expected.buttons[0][pad_start] = 20;
  EXPECT_EQ(c.family_pad_bindings.at("daytona"), expected);

  // Written back in full under its own header.
  ASSERT_TRUE(save_config(m_path, c));
  Config back;
  // The list still holds the warning from the first load; clearing it lets the check below speak
  // for the second load alone.
  warnings.clear();
  ASSERT_TRUE(load_config(m_path, back, warnings));
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(back, c);
  const std::string text = read();
  const size_t family = text.find("\n[daytona]\n");
  ASSERT_NE(family, std::string::npos);
  // touch_hidden was not in the original text, so finding it after the family's header shows that
  // the section is written out with inherited values too.
  EXPECT_NE(text.find("touch_hidden = none", family), std::string::npos);
}

// A file that does not exist is no error: loading succeeds and leaves the defaults, as on a first
// start. Something that exists but cannot be read as a file gives false, with the record unchanged
// and no warning added.
TEST_F(SettingsFile, missing_and_unreadable_files) {
  Config c;
  std::vector<std::string> warnings;
  EXPECT_TRUE(load_config((m_dir / "absent.ini").string(), c, warnings));
  EXPECT_EQ(c, Config{});
  fs::create_directories(m_path);  // a folder where the file should be
  EXPECT_FALSE(load_config(m_path, c, warnings));
  EXPECT_EQ(c, Config{});
  EXPECT_TRUE(warnings.empty());
  // A device that never ends is refused at the size limit, not read forever.
  EXPECT_FALSE(load_config("/dev/zero", c, warnings));
  EXPECT_EQ(c, Config{});
}

// Neither "a" nor "b" exists yet, so the first save has to create both levels. The second save
// then meets an existing file and has to replace it.
TEST_F(SettingsFile, save_creates_the_folder_and_replaces_the_file_whole) {
  const std::string nested = (m_dir / "a" / "b" / "tovrin.ini").string();
  Config c;
  c.theme = "paper";
  ASSERT_TRUE(save_config(nested, c));
  c.theme = "ink";
  ASSERT_TRUE(save_config(nested, c));
  Config back;
  std::vector<std::string> warnings;
  ASSERT_TRUE(load_config(nested, back, warnings));
  EXPECT_EQ(back.theme, "ink");
  // No temporary is left beside it.
  int entries = 0;
  // Counts whatever the two saves left in the folder; the settings file itself is the one entry
  // allowed.
  for (const auto& e : fs::directory_iterator(m_dir / "a" / "b")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// Two things are checked after the failure: what stood at the target is still there, and the
// settings file saved earlier elsewhere has not changed.
TEST_F(SettingsFile, failed_save_keeps_the_old_file) {
  ASSERT_TRUE(save_config(m_path, Config{}));
  const std::string before = read();
  // A folder standing where the file would be renamed cannot be replaced.
  const std::string blocked = (m_dir / "blocked").string();
  // The inner folder keeps the one named tovrin.ini from being empty, since a rename may replace
  // an empty folder on some systems but not a filled one.
  fs::create_directories(fs::path(blocked) / "tovrin.ini" / "inner");
  EXPECT_FALSE(save_config((fs::path(blocked) / "tovrin.ini").string(), Config{}));
  EXPECT_TRUE(fs::is_directory(fs::path(blocked) / "tovrin.ini" / "inner"));
  EXPECT_EQ(read(), before);
}

// Environment variables and the working directory for one case; restored
// afterwards.
class Environment {
 public:
  // A null value removes the variable, which is a different case from setting it to an empty
  // string; the tests use both.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied into a string before the change, because the pointer from getenv()
    // may no longer be valid after setenv().
    m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~Environment() {
    // Goes backwards, so that if a name was set twice, the value from before the first change is
    // restored last and stays.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  // No value in the second part means that the variable did not exist, and restoring then removes
  // it again.
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The rows go down the order of choice: a file in the working directory, then APPDATA,
// XDG_CONFIG_HOME, HOME with .config, and last the bare file name. An empty variable counts as not
// set, so an empty APPDATA passes the choice on to XDG_CONFIG_HOME.
TEST_F(SettingsFile, where_the_settings_live) {
  struct Case {
    bool file_in_working_dir;
    const char* appdata;
    const char* xdg;
    const char* home;
    const char* path;
  } cases[] = {
      {true, "/ad", "/xdg", "/home/u", "tovrin.ini"},
      {false, "/ad", "/xdg", "/home/u", "/ad/Tovrin/tovrin.ini"},
      {false, "", "/xdg", "/home/u", "/xdg/Tovrin/tovrin.ini"},
      {false, nullptr, "", "/home/u", "/home/u/.config/Tovrin/tovrin.ini"},
      {false, nullptr, nullptr, nullptr, "tovrin.ini"},
  };
  const fs::path old_cwd = fs::current_path();
  // The first choice is looked up relative to the working directory, so the test moves into its
  // own folder, where it decides whether the file exists.
  fs::current_path(m_dir);
  for (const auto& c : cases) {
    // Lives for one round of the loop; its destructor restores the variables before the next row
    // sets them.
    Environment env;
    env.set("APPDATA", c.appdata);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    // The row before may have created the file, and it would win over all the variables.
    fs::remove("tovrin.ini");
    if (c.file_in_working_dir) std::ofstream("tovrin.ini") << "\n";
    EXPECT_EQ(default_config_path(), c.path);
  }
  fs::remove("tovrin.ini");
  // Must come before TearDown(), which deletes the folder that is the working directory until
  // here.
  fs::current_path(old_cwd);
  EXPECT_EQ(config_path_in("/etc/cab"), "/etc/cab/tovrin.ini");
  EXPECT_EQ(parent_folder("/etc/cab/tovrin.ini"), "/etc/cab");
  // A bare file name has no folder part, and the answer is an empty string, not ".".
  EXPECT_EQ(parent_folder("tovrin.ini"), "");
}

// Portable mode puts the folders under "." even though APPDATA is set. Otherwise saves and
// screenshots go below the application-data folder and artwork goes below the settings folder. The
// states folder follows the saves folder, also one chosen by the user: "/mine" gives
// "/mine/states", while screenshots stay where they were.
TEST_F(SettingsFile, default_folders) {
  struct Case {
    bool portable;
    const char* appdata;
    const char* settings_folder;
    const char* nvram_before;
    const char* nvram;
    const char* screenshots;
    const char* states;
    const char* artwork;
  } cases[] = {
      {true, "/ad", "", "", "./saves", "./screenshots", "./saves/states", "./artwork"},
      {false, "/ad", "/cfg", "", "/ad/Tovrin/saves", "/ad/Tovrin/screenshots",
       "/ad/Tovrin/saves/states", "/cfg/artwork"},
      {false, "/ad", "/cfg", "/mine", "/mine", "/ad/Tovrin/screenshots", "/mine/states",
       "/cfg/artwork"},
  };
  for (const auto& c : cases) {
    Environment env;
    // APPDATA is the first variable consulted, so the other two may keep whatever values the
    // machine running the test has.
    env.set("APPDATA", c.appdata);
    Config config;
    // A folder that is already filled in must be kept; only an empty one gets a default.
    config.nvram_dir = c.nvram_before;
    config.fill_default_folders(c.portable, c.settings_folder);
    EXPECT_EQ(config.nvram_dir, c.nvram);
    EXPECT_EQ(config.screenshot_dir, c.screenshots);
    EXPECT_EQ(config.state_dir, c.states);
    EXPECT_EQ(config.artwork_cache_dir, c.artwork);
  }
  Environment env;
  // All three variables have to go, since one of them left over from the machine would supply a
  // folder and hide the fallback.
  env.set("APPDATA", nullptr);
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("HOME", nullptr);
  Config config;
  // Not portable, yet the result is the same "./saves" as in portable mode.
  config.fill_default_folders(false, "/cfg");
  EXPECT_EQ(config.nvram_dir, "./saves");  // no application-data folder known
}

}  // namespace
}  // namespace vrn
