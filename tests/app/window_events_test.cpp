// The hotkeys, the Back and Escape keys, the gamepad chords and the
// scripted key presses, over the overlay's stand-in.
#include <gtest/gtest.h>

#include "app/events.h"
#include "gui/gui.h"
#include "app/window.h"

namespace vrn {
namespace {

// Drives the event routing from tables, with no real window or input device. Most tests build a
// fresh Rig per row, send one key or set of chords through key_down, key_up or apply_chords, and
// compare the words from Rig::effect with the row. An empty string there asserts that no watched
// flag or setting moved. The menu is read from the Gui separately, because effect does not report
// it. The script tests use no Rig: they parse text into timed entries and then fire those, with
// each entry remembering whether it has fired.
i32 key(const char* name) { return platform::key_from_name(name); }

// The route holds pointers to the config, gui and window beside it, so a Rig must be built in
// place: a copy would still send its keys to the members of the original.
struct Rig {
  Config config;
  osd::Gui gui;
  osd::Window window;  // no SDL window: fullscreen changes stay in the settings
  LoopFlags flags;
  RouteContext route;

  Rig(bool menu, bool machine, bool games_available) {
    if (menu) gui.open_menu();
    route.config = &config;
    route.gui = &gui;
    route.window = &window;
    route.machine = machine;
    route.games_available = games_available;
  }

  // What the key changed, as words.
  std::string effect() const {
    // The settings words mean "differs from a default Config", not "was touched", so a setting
    // toggled twice reads as unchanged.
    const Config fresh;
    const LoopFlags idle;
    std::string out;
    // Words are joined by one space in the order of the calls below. That order is part of what
    // the tests compare, so a new word in the middle can change an expected string.
    const auto add = [&out](bool changed, const char* word) {
      if (changed) out += out.empty() ? word : std::string(" ") + word;
    };
    // This flag is inverted: a fresh LoopFlags is running, and "quit" means it was cleared. A
    // press of the quit key gives "quit_armed" instead, since only the release ends the loop.
    add(!flags.running, "quit");
    add(flags.quit_armed, "quit_armed");
    add(flags.return_to_picker, "picker");
    add(flags.screenshot, "screenshot");
    add(flags.paused, "paused");
    add(flags.fast_forward, "fast_forward");
    add(flags.rewind, "rewind");
    // Saves and loads share the slot name "quick" and differ only in the first value, 0 for a save
    // and 1 for a load, so both fields have to match.
    add(flags.state_request == StateRequest{0, "quick"}, "save");
    add(flags.state_request == StateRequest{1, "quick"}, "load");
    add(config.show_fps != fresh.show_fps, "fps");
    add(config.fullscreen != fresh.fullscreen, "fullscreen");
    return out;
  }
};

// Every row has a machine and games to return to, so Escape reads "picker" here. A repeat counts
// as a press for Backspace and for Escape's exit, while the other repeat rows must change nothing.
// A repeated Escape also skips the menu's back, which is why its last row leaves the menu open.
TEST(Hotkeys, EachKeyMenuOpenOrClosedRepeatedOrNot) {
  const struct {
    const char* key;
    bool menu;
    bool repeat;
    const char* effect;
    bool menu_after;
  } cases[] = {
      {"F9", false, false, "quit_armed", false},
      {"F9", false, true, "", false},
      {"F9", true, false, "quit_armed", true},
      {"F10", false, false, "", true},
      {"F10", true, false, "", false},
      {"F10", false, true, "", false},
      {"F11", false, false, "fullscreen", false},
      {"F11", true, false, "fullscreen", true},
      {"F11", false, true, "", false},
      {"F12", false, false, "screenshot", false},
      {"F12", true, false, "screenshot", true},
      {"F12", false, true, "", false},
      {"P", false, false, "paused", false},
      {"P", true, false, "", true},
      {"P", false, true, "", false},
      {"F6", false, false, "save", false},
      {"F6", true, false, "", true},
      {"F6", false, true, "", false},
      {"F7", false, false, "load", false},
      {"F7", true, false, "", true},
      {"F8", false, false, "fps", false},
      {"F8", true, false, "", true},
      {"F8", false, true, "", false},
      {"Tab", false, false, "fast_forward", false},
      {"Tab", true, false, "", true},
      {"Tab", false, true, "", false},
      {"Backspace", false, false, "rewind", false},
      {"Backspace", false, true, "rewind", false},
      {"Backspace", true, false, "", true},
      // Escape: the menu's back first, then "exit" (repeats included).
      {"Escape", true, false, "", false},
      {"Escape", false, false, "picker", false},
      {"Escape", false, true, "picker", false},
      {"Escape", true, true, "picker", true},
      {"A", false, false, "", false},
  };
  for (const auto& c : cases) {
    // A new Rig for each row keeps an armed quit or a toggled setting from leaking into the next.
    Rig rig(c.menu, true, true);
    key_down(key(c.key), 0, c.repeat, rig.route, rig.flags);
    EXPECT_EQ(rig.effect(), c.effect) << c.key << " menu " << c.menu << " repeat " << c.repeat;
    EXPECT_EQ(rig.gui.menu_open(), c.menu_after) << c.key << " menu " << c.menu;
  }
}

TEST(Hotkeys, SavesAndLoadsNeedAMachine) {
  for (const char* name : {"F6", "F7"}) {
    // No machine is running and the menu is closed, so the missing machine alone must stop the
    // request.
    Rig rig(false, false, true);
    key_down(key(name), 0, false, rig.route, rig.flags);
    EXPECT_EQ(rig.effect(), "") << name;
  }
}

TEST(Hotkeys, ExitReturnsToThePickerOnlyWithGamesAndAGame) {
  const struct {
    bool machine;
    bool games;
    const char* effect;
  } cases[] = {{true, true, "picker"}, {true, false, "quit"}, {false, true, "quit"},
               {false, false, "quit"}};
  // The picker needs both conditions. With games but no machine the user is already in the picker,
  // and with a machine but no games there is no picker to return to, so both quit.
  for (const auto& c : cases) {
    Rig rig(false, c.machine, c.games);
    key_down(key("Escape"), 0, false, rig.route, rig.flags);
    EXPECT_EQ(rig.effect(), c.effect) << c.machine << c.games;
  }
}

TEST(Hotkeys, QuitActsOnTheReleaseOfAPressSeen) {
  Rig rig(false, false, false);
  // A release on its own must not quit, as the press may have gone elsewhere. The repeat sent
  // later, between press and release, must neither quit early nor disarm the key.
  key_up(key("F9"), rig.route, rig.flags);
  EXPECT_TRUE(rig.flags.running);  // no press seen
  key_down(key("F9"), 0, false, rig.route, rig.flags);
  key_down(key("F9"), 0, true, rig.route, rig.flags);
  EXPECT_TRUE(rig.flags.running);
  key_up(key("F9"), rig.route, rig.flags);
  EXPECT_FALSE(rig.flags.running);
}

TEST(Hotkeys, HeldKeysAreReleased) {
  Rig rig(false, true, false);
  // Both keys are down together, so each release has to clear its own flag and leave the other
  // held.
  key_down(key("Tab"), 0, false, rig.route, rig.flags);
  key_down(key("Backspace"), 0, false, rig.route, rig.flags);
  key_up(key("Tab"), rig.route, rig.flags);
  EXPECT_FALSE(rig.flags.fast_forward);
  EXPECT_TRUE(rig.flags.rewind);
  key_up(key("Backspace"), rig.route, rig.flags);
  EXPECT_FALSE(rig.flags.rewind);
}

TEST(Hotkeys, GuiFTogglesFullscreenAndRebindingMoves) {
  Rig rig(false, false, false);
  key_down(key("F"), 0, false, rig.route, rig.flags);
  EXPECT_EQ(rig.effect(), "");
  // The mask leaves a single bit of the Gui modifiers, so one such key must be enough. A test for
  // the whole mask would fail here.
  key_down(key("F"), platform::key::gui_modifiers & 0x0400, false, rig.route, rig.flags);
  EXPECT_EQ(rig.effect(), "fullscreen");

  Rig bound(false, false, false);
  // A changed binding replaces the default key instead of adding to it: F8, P and F9 all go dead,
  // and an unknown key name does not fall back to the default.
  bound.config.hotkeys[hotkey_fps] = "F2";
  bound.config.hotkeys[hotkey_pause] = "";
  bound.config.hotkeys[hotkey_quit] = "NoSuchKey";
  for (const char* name : {"F8", "P", "F9"}) key_down(key(name), 0, false, bound.route, bound.flags);
  EXPECT_EQ(bound.effect(), "");
  key_down(key("F2"), 0, false, bound.route, bound.flags);
  EXPECT_EQ(bound.effect(), "fps");
}

TEST(Hotkeys, BackKey) {
  const struct {
    bool menu;
    bool machine;
    bool repeat;
    bool menu_after;
    const char* effect;
  } cases[] = {
      {true, true, false, false, ""},    // closes the menu
      {false, true, false, true, ""},    // opens it over a game
      {false, false, false, false, "quit"},  // the picker lets it go
      {true, true, true, true, ""},      // repeats are ignored
  };
  for (const auto& c : cases) {
    // Games are available in every row, so the "quit" without a machine follows the same rule as
    // Escape in the picker.
    Rig rig(c.menu, c.machine, true);
    key_down(key("AC Back"), 0, c.repeat, rig.route, rig.flags);
    EXPECT_EQ(rig.gui.menu_open(), c.menu_after) << c.menu << c.machine << c.repeat;
    EXPECT_EQ(rig.effect(), c.effect) << c.menu << c.machine << c.repeat;
  }
}

TEST(Chords, TheSevenFlags) {
  const struct {
    int chord;
    bool menu;
    bool machine;
    const char* effect;
  } cases[] = {
      {0, false, true, ""},  // the menu chord is the loop's
      {1, false, true, "save"},
      {1, true, true, ""},
      {1, false, false, ""},
      {2, false, true, "load"},
      {2, true, true, ""},
      {3, false, true, "picker"},
      {3, false, false, "quit"},
      {4, true, false, "screenshot"},
  };
  for (const auto& c : cases) {
    Rig rig(c.menu, c.machine, true);
    // One flag is set at a time, by its index. Indices 5 and 6 have no word in effect, so they are
    // checked on their own after the table.
    std::array<bool, 7> chords{};
    chords[size_t(c.chord)] = true;
    apply_chords(chords, rig.route, rig.flags);
    EXPECT_EQ(rig.effect(), c.effect) << "chord " << c.chord;
  }
  Rig rig(false, true, true);
  apply_chords({false, false, false, false, false, true, true}, rig.route, rig.flags);
  EXPECT_TRUE(rig.flags.chord_fast_forward);
  EXPECT_TRUE(rig.flags.chord_rewind);
  // The two held chords follow the array of each call: a call without them clears them, with no
  // release event needed.
  apply_chords({}, rig.route, rig.flags);
  EXPECT_FALSE(rig.flags.chord_fast_forward);
  EXPECT_FALSE(rig.flags.chord_rewind);
}

TEST(UiScript, EntriesTimesAndUnknownKeys) {
  // Seven entries go in and four come out. The one without a colon, the one with an unknown key
  // and the empty one are dropped without disturbing their neighbours.
  const auto script = parse_ui_script("500:F10,1500:Escape,nocolon,300:Nonsense,x7:F9,,:P");
  ASSERT_EQ(script.size(), 4u);
  // Times are written in milliseconds and kept in nanoseconds, so 500 becomes 500 * 1000000.
  EXPECT_EQ(script[0].time_ns, 500000000ull);
  EXPECT_EQ(script[0].keycode, key("F10"));
  EXPECT_EQ(script[1].time_ns, 1500000000ull);
  EXPECT_EQ(script[1].keycode, key("Escape"));
  EXPECT_EQ(script[2].time_ns, 0u);  // no leading digits
  EXPECT_EQ(script[2].keycode, key("F9"));
  EXPECT_EQ(script[3].keycode, key("P"));
  EXPECT_FALSE(script[0].fired);
  EXPECT_TRUE(parse_ui_script(nullptr).empty());
  EXPECT_TRUE(parse_ui_script("").empty());
  // Digits are read up to the first other character, so "12abc" counts as 12 ms, and a key name
  // may contain a space.
  EXPECT_EQ(parse_ui_script("12abc:AC Back")[0].time_ns, 12000000ull);
}

TEST(UiScript, FrameEntriesFireAtTheirFrameWhateverTheTime) {
  // A leading "f" makes the number a frame instead of a time, and such an entry ignores the clock.
  auto script = parse_ui_script("f3:Down,f5:Right,100:F10");
  ASSERT_EQ(script.size(), 3u);
  EXPECT_TRUE(script[0].by_frame);
  EXPECT_EQ(script[0].frame, 3u);
  EXPECT_FALSE(script[2].by_frame);
  // The steps share one script, so fired entries stay fired. Ten seconds at frame 2 fires only the
  // entry at 100 ms, and frame 3 adds the first entry. The last step sets the clock back to 0, yet
  // the timed entry stays fired while frame 5 completes the set.
  const struct {
    u64 ns, frame;
    std::array<bool, 3> fired;
  } steps[] = {{0, 0, {false, false, false}},
               {u64(10) * 1000000000, 2, {false, false, true}},
               {u64(10) * 1000000000, 3, {true, false, true}},
               {0, 5, {true, true, true}}};
  for (const auto& step : steps) {
    fire_ui_script(script, step.ns, step.frame, 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(script[i].fired, step.fired[i]) << "frame " << step.frame << " entry " << i;
  }
}

}  // namespace
}  // namespace vrn
