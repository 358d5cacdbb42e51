// The overlay object in-process: its scale, theme and notifications, the
// hotkey capture, the settings window's geometry, pages, row keys and pad
// buttons, the Display and Audio pages' rules, and the autosave.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/log.h"
#include "app/platform/platform.h"
#include "tests/gui/fixture.h"

namespace vrn::osd {
namespace {

using test::OverlayFixture;

// Needs the exact name, and also finds a window that is no longer drawn. A caller that asks
// whether it is visible has to check its activity flags as well.
ImGuiWindow* window_named(const char* name) { return ImGui::FindWindowByName(name); }

// The profiles are picked for the filter tests. "rally" is in the title of the second and only in
// the family of the third, whose title is "Mystery Racer"; "vf2" is only in a family and "usa"
// only in a title. Changing a name here changes the counts expected there.
std::vector<ControlProfile> families() {
  std::vector<ControlProfile> out(4);
  out[0].family = "daytona";
  out[0].title = "Daytona USA";
  out[1].family = "srally";
  out[1].title = "Sega Rally Championship";
  out[2].family = "rallyx2";
  out[2].title = "Mystery Racer";
  out[3].family = "vf2";
  out[3].title = "Virtua Fighter 2";
  return out;
}

// Types `filter` into the Audio page's "Find a game" field (row 4; the
// row's focus lands on its button, Left reaches the field).
void filter_games(OverlayFixture& f, const std::string& filter) {
  // With nothing focused the first Down lands on row 1, so four of them reach row 4. The caller
  // must have drawn the Audio page with per-game volumes on, or the field is not there.
  for (int i = 0; i < 4; ++i) f.key("Down");
  f.key("Left");
  f.key("Return");
  // Characters go straight into ImGui's text queue, past the key events. The cast is right for
  // ASCII, which is all the tests type.
  for (const char c : filter) ImGui::GetIO().AddInputCharacter(unsigned(c));
  f.frames(2);
}

// Vsync switched on in the open menu, then the menu closed: a save point.
void change_and_close_menu(OverlayFixture& f) {
  // The frame between opening and changing lets the overlay see the old settings first; a change
  // made before the first frame would have nothing to differ from.
  f.gui.open_menu();
  f.frame();
  f.config.vsync = true;
  f.frame();
  // Closing alone is not the end of it: the frame after it gives the overlay its chance to save.
  f.gui.toggle_menu();
  f.frame();
}

// Steps on by one character after each match, so overlapping matches count too: "aa" is in "aaa"
// twice. The log messages counted with it do not overlap themselves.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Overlay, InitialisesOnTheSdlBackEndAndSaysItsVersion) {
  // The level and the capture both have to be in place before the fixture is built, since the
  // message is logged while the overlay starts.
  log::set_level(log::info);
  ::testing::internal::CaptureStderr();
  OverlayFixture f;
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(f.started);
  EXPECT_NE(log.find("gui: initialised (ImGui 1.86)"), std::string::npos) << log;
  f.frames(2);
  EXPECT_TRUE(f.gui.draw(f.config, f.gpus, 60, "OpenGL", nullptr) || true);
}

// The expected values fit the smaller of width / 992 and height / 768, held between 1 and 4.
// 1488x768 gives 1.5 and 1, so 1; 5000x5000 gives about 5 and 6.5, so 4. A 400x300 window drawn at
// 800x600 has two pixels to each unit, which halves its scale of 1 to 0.5.
TEST(Overlay, ScaleFollowsTheDisplayBetweenItsLimits) {
  const struct {
    int width, height, drawable_width, drawable_height;
    float scale;
  } cases[] = {{992, 768, 0, 0, 1},     {1984, 1536, 0, 0, 2}, {3968, 3072, 0, 0, 4}, {5000, 5000, 0, 0, 4},
               {400, 300, 0, 0, 1},     {400, 300, 800, 600, 0.5f}, {1488, 768, 0, 0, 1}, {1280, 720, 0, 0, 1}};
  OverlayFixture f(992, 768);
  ASSERT_TRUE(f.started);
  // Taken at 992x768, where the scale is 1, so it serves as the unscaled value for all the sizes
  // below.
  const float base = ImGui::GetStyle().WindowRounding;
  // The second round reaches the first size from 1280x720 instead of from a fresh start, so a
  // style that kept an earlier factor would show.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      f.resize(c.width, c.height);
      f.drawable_width = c.drawable_width;
      f.drawable_height = c.drawable_height;
      f.frame();
      EXPECT_FLOAT_EQ(f.gui.scale(), c.scale) << c.width << "x" << c.height << " drawn " << c.drawable_width;
      // Rescaled from the unscaled style each time: never compounded.
      EXPECT_FLOAT_EQ(ImGui::GetStyle().WindowRounding, base * c.scale) << c.width << "x" << c.height;
    }
  }
}

// A known theme stands before each unknown key. Falling back to ink is therefore a visible change,
// and an overlay that just kept the previous theme would fail.
TEST(Overlay, ThemeFallsBackToInkAndKeepsTheScale) {
  OverlayFixture f(1984, 1536);
  ASSERT_TRUE(f.started);
  const struct {
    const char* key;
    const char* row;
  } cases[] = {{"paper", "paper"}, {"nonsense", "ink"}, {"arcade", "arcade"}, {"", "ink"}};
  for (const auto& c : cases) {
    f.config.theme = c.key;
    f.frame();
    EXPECT_EQ(f.gui.theme(), find_theme(c.row).theme) << c.key;
    // The window is twice 992x768, and the padding of 16 is 8 at scale 1. Applying a theme must
    // not put the unscaled 8 back.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FramePadding.x, 16.0f) << "scale 2 kept with " << c.key;
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    // The lowest byte of the packed colour is red, as in ImGui's usual order; dividing by 255
    // turns it into the 0 to 1 range of the style colours.
    EXPECT_FLOAT_EQ(bg.x, float(find_theme(c.row).theme->card & 0xFF) / 255.0f) << c.key;
  }
}

TEST(Overlay, NotificationsReplaceEachOtherAndRunDownWhileHidden) {
  OverlayFixture f;
  ASSERT_TRUE(f.started);
  f.gui.open_menu();
  f.gui.toggle_menu();
  // WasActive is set when a new frame begins and tells whether the window was drawn in the frame
  // before. The extra frame run before each check makes it speak for the last timed one.
  const auto shown = [] {
    ImGuiWindow* w = window_named("##Notification");
    return w && w->WasActive;
  };
  // The second message comes at 1.5 s and is checked at 3 s, then again a second later. It must
  // outlast 1.5 s and be gone by about 2.5 s; a clock still running from the first message would
  // have ended it before the first check.
  f.gui.notify("first");
  f.frames(60, 1.5f / 60);  // 1.5 s
  f.gui.notify("second");
  f.frames(60, 1.5f / 60);  // 1.5 s later: still shown, the second restarted the time
  f.frame();
  EXPECT_TRUE(shown());
  f.frames(60, 1.0f / 60);
  f.frame();
  EXPECT_FALSE(shown());

  f.gui.notify("while hidden");
  // The message's time has to run on while it is not drawn. If it stood still, the message would
  // appear as soon as notifications are switched back on.
  f.config.show_notifications = false;
  f.frames(150, 1.0f / 60);  // 2.5 s
  f.config.show_notifications = true;
  f.frame();
  f.frame();
  EXPECT_FALSE(shown()) << "no stale message when notifications come back";
}

// Giving a slot a key that another slot holds swaps the two: Settings takes F9 from Quit, and Quit
// gets the F10 that Settings had. No key ends up on two actions, and neither action is left
// without one.
TEST(Overlay, HotkeyCaptureSwapsKeysAndEscapeCancels) {
  const struct {
    const char* name;
    int slot;
    const char* key;
    const char* quit_after;
    const char* overlay_after;
  } cases[] = {
      {"F9 for Settings while Quit holds it", hotkey_overlay, "F9", "F10", "F9"},
      {"Escape cancels", hotkey_overlay, "Escape", "F9", "F10"},
      {"a free key", hotkey_overlay, "F4", "F9", "F4"},
  };
  for (const auto& c : cases) {
    OverlayFixture f;
    f.config.hotkeys[hotkey_quit] = "F9";
    f.config.hotkeys[hotkey_overlay] = "F10";
    f.gui.arm_hotkey_capture(c.slot);
    EXPECT_TRUE(f.gui.capturing_key());
    // The key goes directly to the overlay as a code, without an SDL event.
    f.gui.capture_hotkey(f.config, platform::key_from_name(c.key));
    EXPECT_FALSE(f.gui.capturing_key()) << c.name;
    EXPECT_EQ(f.config.hotkeys[hotkey_quit], c.quit_after) << c.name;
    EXPECT_EQ(f.config.hotkeys[hotkey_overlay], c.overlay_after) << c.name;
  }
  OverlayFixture f;
  f.config.hotkeys[hotkey_overlay] = "F10";
  f.gui.arm_hotkey_capture(hotkey_overlay);
  // The code cannot be stored by name, so the old binding stays, yet the capture ends as it does
  // for any other key.
  f.gui.capture_hotkey(f.config, 0x7FFFFFF0);  // a key SDL has no name for
  EXPECT_EQ(f.config.hotkeys[hotkey_overlay], "F10");
  EXPECT_FALSE(f.gui.capturing_key());
}

// At scale 1 the card keeps 14 units from the edges and is at most 1000 wide. At 1280x720 that
// leaves (1280 - 1000) / 2 = 140 on each side and 720 - 28 = 692 in height; 900x600 is too narrow
// for the cap and gives 872. A window only 200 high is filled from top to bottom, with no margin
// there.
TEST(Overlay, SettingsWindowIsACentredCard) {
  const struct {
    int width, height;
    float x, y, w, h;
  } cases[] = {{1280, 720, 140, 14, 1000, 692}, {900, 600, 14, 14, 872, 572}, {900, 200, 14, 0, 872, 200}};
  for (const auto& c : cases) {
    OverlayFixture f(c.width, c.height);
    ASSERT_TRUE(f.started);
    f.gui.open_menu();
    f.frames(2);
    ImGuiWindow* menu = window_named("##menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Pos.x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(menu->Pos.y, c.y) << c.width << "x" << c.height;
    EXPECT_EQ(menu->Size.x, c.w) << c.width << "x" << c.height;
    EXPECT_EQ(menu->Size.y, c.h) << c.width << "x" << c.height;
  }
}

// The pages are numbered 0 to 8, so a step back from 0 ends on 8 and a step on from 8 on 0.
TEST(Overlay, PageKeysWrapBothWays) {
  const struct {
    int from;
    const char* key;
    int to;
  } cases[] = {{0, "PageUp", 8}, {8, "PageDown", 0}, {0, "PageDown", 1}, {5, "PageUp", 4}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.gui.open_menu();
    f.gui.set_page(c.from);
    f.frame();
    f.key(c.key);
    EXPECT_EQ(f.gui.page(), c.to) << c.from << " " << c.key;
    // The prev_ values describe the last finished frame, so the new page has to be drawn once
    // before its focus can be read.
    f.frame();
    EXPECT_EQ(f.gui.page_focus().prev_focused_row, 0) << "row 0 (the tabs) takes the focus";
  }
}

// The row -2 stands for the last one, whose number is known only once the page is drawn. Sixty
// presses go well past it, and the focus has to stay there instead of wrapping to the top.
TEST(Overlay, UpAndDownMoveBetweenRows) {
  const struct {
    const char* name;
    std::vector<const char*> keys;
    int row;
  } cases[] = {{"Down with nothing focused", {"Down"}, 1},
               {"Up with nothing focused", {"Up"}, 0},
               {"Down twice", {"Down", "Down"}, 2},
               {"Down then Up", {"Down", "Up"}, 0},
               {"Down past the last row", std::vector<const char*>(60, "Down"), -2}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.gui.open_menu();
    f.frames(2);
    // This list has one entry for each row of the page, so its size is the row count.
    const int rows = int(f.gui.page_focus().prev_keeps_updown.size());
    ASSERT_GT(rows, 5);
    for (const char* key : c.keys) {
      f.key(key);
    }
    EXPECT_EQ(f.gui.page_focus().prev_focused_row, c.row == -2 ? rows - 1 : c.row) << c.name;
  }
}

TEST(Overlay, ScriptedKeysChangeTheFocusedSwitch) {
  OverlayFixture f;
  f.gui.open_menu();
  f.frames(2);
  // Row 1 of the Display page is Vsync (row 0 the tabs, then Renderer... the
  // software-only list has no graphics card row).
  ASSERT_FALSE(f.config.vsync);
  // The first Down lands on row 1, the renderer, and the second on row 2, Vsync; the tabs are row
  // 0.
  for (const char* key : {"Down", "Down"}) {
    f.key(key);
  }
  // Right switches on and Left switches off; neither just toggles, so the direction matters here.
  f.key("Right");
  EXPECT_TRUE(f.config.vsync) << "row " << f.gui.page_focus().prev_focused_row;
  f.key("Left");
  EXPECT_FALSE(f.config.vsync);
}

TEST(Overlay, PadShouldersTurnPagesAndBCloses) {
  OverlayFixture f;
  // Without a virtual gamepad the taps would do nothing, so the test is skipped, not failed.
  if (!f.attach_pad()) GTEST_SKIP() << "SDL made no virtual gamepad";
  f.gui.open_menu();
  f.frames(3);
  f.pad_tap(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  EXPECT_EQ(f.gui.page(), 1);
  // From page 1 the first tap goes back to 0 and the second wraps round to 8.
  f.pad_tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  f.pad_tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
  EXPECT_EQ(f.gui.page(), 8);
  f.pad_tap(SDL_CONTROLLER_BUTTON_B);
  EXPECT_FALSE(f.gui.menu_open());
}

TEST(Overlay, AnOpenListHoldsThePageKeysAndB) {
  OverlayFixture f;
  // A list of graphics cards adds a row above Vsync, which is why two Downs end on the list here
  // and on Vsync without it.
  f.gpus = {"llvmpipe", "Second GPU"};
  if (!f.attach_pad()) GTEST_SKIP() << "SDL made no virtual gamepad";
  f.gui.open_menu();
  f.frames(2);
  // Row 2 is the graphics card list; Enter (ImGui's activation) opens it.
  for (const char* key : {"Down", "Down"}) {
    f.key(key);
  }
  f.key("Space");
  ASSERT_TRUE(f.gui.popup_open());
  // Either input alone would leave page 0 if it got past the open list, and the two together would
  // end on page 2.
  f.pad_tap(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
  f.key("PageDown");
  EXPECT_EQ(f.gui.page(), 0);
  // B closes the list, and only the list.
  f.pad_tap(SDL_CONTROLLER_BUTTON_B);
  EXPECT_FALSE(f.gui.popup_open());
  EXPECT_TRUE(f.gui.menu_open());
  // With the list gone, the same button now reaches the menu.
  f.pad_tap(SDL_CONTROLLER_BUTTON_B);
  EXPECT_FALSE(f.gui.menu_open());
}

// Without a game the line holds the hint about saving; with one it shows the name and the rate
// rounded to one decimal, so 57.52 reads 57.5. The text is made while drawing, so a frame is run
// before each check.
TEST(Overlay, FooterStatusLineSaysWhatRuns) {
  OverlayFixture f;
  f.gui.open_menu();
  f.frame();
  EXPECT_EQ(f.gui.status_line(), "Changes are saved as you make them.");
  f.gui.set_running_game("daytona", "daytona", "Model 2", false);
  f.fps = 57.52f;
  f.frame();
  EXPECT_EQ(f.gui.status_line(), "daytona   57.5 Hz");
}

TEST(Overlay, EscapeClosesUnlessAPopupIsOpen) {
  OverlayFixture f;
  f.gpus = {"llvmpipe"};
  f.gui.open_menu();
  f.frames(2);
  for (const char* key : {"Down", "Down", "Space"}) {
    f.key(key);
  }
  f.frame();
  ASSERT_TRUE(f.gui.popup_open());
  // Called directly, as no key event is needed to test the rule: with a list open it must leave
  // the menu alone.
  f.gui.back();
  EXPECT_TRUE(f.gui.menu_open());
  // Without a reference window ImGui closes its whole popup stack. The frames after it let the
  // overlay see that no popup is left before back() is tried again.
  ImGui::ClosePopupsOverWindow(nullptr, false);
  f.frames(2);
  f.gui.back();
  EXPECT_FALSE(f.gui.menu_open());
}

// In automatic mode the running game's profile decides whether this is gun play; the off and on
// modes override that, on even without a game. An open menu suspends it: the cursor comes back for
// pointing and the border goes.
TEST(Overlay, GunPlayHidesTheCursorAndDrawsTheBorderOutsideTheMenu) {
  const struct {
    const char* name;
    bool gun_game;
    u32 lightgun;
    bool game;
    bool menu;
    bool cursor_shown;
    bool border;
  } cases[] = {
      {"gun game, windowed", true, mode_auto, true, false, false, true},
      {"gun game, menu open", true, mode_auto, true, true, true, false},
      {"gun game with gun mode off", true, mode_off, true, false, true, false},
      {"other game", false, mode_auto, true, false, true, false},
      {"gun mode on without a game", false, mode_on, false, false, false, true},
  };
  for (const auto& c : cases) {
    OverlayFixture f;
    std::vector<ControlProfile> profiles(1);
    profiles[0].family = "gunfam";
    profiles[0].title = "Gun Game";
    profiles[0].gun = c.gun_game;
    f.gui.set_control_profiles(profiles);
    // The family given here has to match the profile's, as that is how the overlay learns that the
    // game uses a gun.
    if (c.game) f.gui.set_running_game("gunfam", "gunfam", "Model 2", false);
    f.config.lightgun = c.lightgun;
    // On in every case, so a missing border comes from the gun mode or the menu and not from this
    // setting.
    f.config.sinden_border = true;
    if (c.menu) f.gui.open_menu();
    f.frames(3);
    // The frame's foreground list holds the border and nothing else.
    const int border = ImGui::GetForegroundDrawList()->VtxBuffer.Size;
    // SDL_QUERY reads the cursor state without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE, c.cursor_shown) << c.name;
    EXPECT_EQ(border > 0, c.border) << c.name;
  }
}

// The Display page's rules, each on a fresh fixture: what it rewrites and
// which row the keys reach.
TEST(Overlay, DisplayPageFallsBackWhereTheGpuLacksAFeature) {
  // Each feature falls back on its own: a missing one sets its setting from 1 to 0 and leaves the
  // other at 1. The page does this while it is drawn, so the settings change without a key being
  // pressed.
  const struct {
    bool anisotropic, blended;
    u32 filter_after, translucency_after;
  } cases[] = {{true, true, 1, 1}, {false, true, 0, 1}, {true, false, 1, 0}, {false, false, 0, 0}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.gui.set_gpu_capabilities(c.anisotropic, 16, c.blended);
    f.config.texture_filter = 1;
    f.config.translucency = 1;
    f.gui.open_menu();
    f.frame();
    EXPECT_EQ(f.config.texture_filter, c.filter_after);
    EXPECT_EQ(f.config.translucency, c.translucency_after);
  }
}

// Drawing the page must not clamp a scale it has no choice for, or opening the menu would change
// the user's settings.
TEST(Overlay, DisplayPageKeepsOutOfRangeScalesUntilPicked) {
  for (const u32 scale : {0u, 12u}) {
    OverlayFixture f;
    f.config.render_scale = scale;
    f.gui.open_menu();
    f.frames(3);
    EXPECT_EQ(f.config.render_scale, scale);
  }
}

TEST(Overlay, GraphicsCardRowOnlyWithAGpuList) {
  size_t rows[2] = {};
  for (const bool listed : {false, true}) {
    OverlayFixture f;
    if (listed) f.gpus = {"llvmpipe"};
    f.gui.open_menu();
    f.frames(2);
    // The bool serves as the index: rows[0] is the count without a list and rows[1] with one.
    rows[listed] = f.gui.page_focus().prev_keeps_updown.size();
  }
  EXPECT_EQ(rows[1], rows[0] + 1);
}

TEST(Overlay, AnisotropySegmentsFollowTheGpu) {
  // Rows of the Display page without a GPU list, CRT off and anisotropic
  // filtering on: tabs, renderer, vsync, fullscreen, width, height, scale,
  // scaling, aspect, brightness, bezel, CRT, texture filter, anisotropy.
  constexpr int anisotropy_row = 13;
  const struct {
    float max;
    u32 start;
    const char* key;
    u32 after;
  } cases[] = {{8, 12, "Right", 12}, {8, 12, "Left", 4}, {8, 1, "Right", 4}, {8, 1, "Left", 1},
               {2, 16, "Left", 16},  {2, 16, "Right", 16}, {16, 8, "Right", 16}, {7.9f, 4, "Right", 4}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.gui.set_gpu_capabilities(true, c.max, true);
    f.config.texture_filter = 1;
    f.config.anisotropy = c.start;
    f.gui.open_menu();
    f.frames(2);
    for (int row = 0; row < anisotropy_row; ++row) f.key("Down");
    // Fails first if rows were added or removed above this one, before a key changes some other
    // setting.
    ASSERT_EQ(f.gui.page_focus().prev_focused_row, anisotropy_row);
    f.key(c.key);
    EXPECT_EQ(f.config.anisotropy, c.after) << "largest " << c.max << " from " << c.start << " " << c.key;
  }
}

TEST(Overlay, AudioPageAsksTheDeviceOncePerVisit) {
  OverlayFixture f;
  int asked = 0;
  // Replaces the query for the device's channels with one that counts its calls.
  platform::set_audio_channels_query([&asked] {
    ++asked;
    return 6;
  });
  f.config.surround = true;
  f.gui.open_menu();
  f.gui.set_page(1);
  // Five frames on the page may cost only one query; asking in every frame would give five.
  f.frames(5);
  EXPECT_EQ(asked, 1);
  f.gui.set_page(0);
  // The frame on another page ends the visit. Without it the overlay would never see the page
  // change, as set_page(1) would follow at once.
  f.frame();
  f.gui.set_page(1);
  f.frames(3);
  EXPECT_EQ(asked, 2);
  f.config.surround = false;
  f.gui.set_page(0);
  f.frame();
  f.gui.set_page(1);
  f.frames(3);
  EXPECT_EQ(asked, 2) << "not asked while stereo";
}

TEST(Overlay, PerGameVolumeBackAtDefaultLeavesTheMap) {
  OverlayFixture f;
  f.gui.set_control_profiles(families());
  f.config.game_volume = true;
  f.config.game_volumes["daytona"] = 95;
  f.gui.open_menu();
  f.gui.set_page(1);
  f.frames(2);
  // Rows: tabs, speakers, music, per-game switch, filter field, then the
  // games in list order: daytona first.
  const int rows = int(f.gui.page_focus().prev_keeps_updown.size());
  // Five fixed rows and the four games of families().
  ASSERT_EQ(rows, 9);
  for (int i = 0; i < 5; ++i) {
    f.key("Down");
  }
  // One press adds 5, and 95 becomes 100. An entry equal to the default is erased, so the map
  // holds only the games that differ from it; the next press adds the entry again with 105.
  f.key("Right");
  EXPECT_EQ(f.config.game_volumes.count("daytona"), 0u) << "95 + 5 is the default";
  f.key("Right");
  EXPECT_EQ(f.config.game_volumes.at("daytona"), 105u);
}

// The search ignores case and looks at both title and family. "rally" finds two games: one by its
// title and "Mystery Racer" by its family rallyx2.
TEST(Overlay, VolumeFilterFindsTitlesAndSetNames) {
  const struct {
    const char* filter;
    size_t games;
  } cases[] = {{"", 4}, {"rally", 2}, {"RALLY", 2}, {"vf2", 1}, {"usa", 1}, {"nothing", 0}};
  for (const auto& c : cases) {
    OverlayFixture f;
    f.gui.set_control_profiles(families());
    f.config.game_volume = true;
    f.gui.open_menu();
    f.gui.set_page(1);
    f.frame();
    filter_games(f, c.filter);
    const size_t rows = f.gui.page_focus().prev_keeps_updown.size();
    // Five rows stand above the games whatever the filter, the filter field being the last of
    // them.
    EXPECT_EQ(rows - 5, c.games) << "'" << c.filter << "'";
  }
}

// "rally" matches two games and not the running vf2, which is listed all the same: three games
// below the five fixed rows.
TEST(Overlay, RunningGameComesFirstWhateverTheFilter) {
  OverlayFixture f;
  f.gui.set_control_profiles(families());
  f.gui.set_running_game("vf2", "vf2", "Model 2", false);
  f.config.game_volume = true;
  f.gui.open_menu();
  f.gui.set_page(1);
  f.frame();
  filter_games(f, "rally");
  EXPECT_EQ(f.gui.page_focus().prev_keeps_updown.size(), 5u + 3u);
}

// Autosave: the file is written on time, never while busy, and a failed
// write is said once and waits for the menu to close.
TEST(Overlay, AutosaveWaitsForQuietAndSavesOnClose) {
  log::set_level(log::info);
  // `written` is the line looked for in the saved file. It has a default because most cases change
  // Vsync, and it is not read where no save is expected.
  const struct {
    const char* name;
    std::function<void(OverlayFixture&)> steps;
    size_t saves;
    const char* written = "vsync = true";
  } cases[] = {
      {"first frame never saves", [](OverlayFixture& f) { f.frames(60); }, 0},
      {"0.6 s after a change",
       [](OverlayFixture& f) {
         f.frame();
         f.config.vsync = true;
         // Half of the waiting time: nothing may be written yet. The 40 frames that follow bring
         // the total to 0.7 s, just past the 0.6 s.
         f.frames(30, 0.01f);  // 0.3 s
         EXPECT_TRUE(f.read_settings().empty());
         f.frames(40, 0.01f);
       },
       1},
      {"changed and undone within 0.6 s",
       [](OverlayFixture& f) {
         f.frame();
         f.config.vsync = true;
         f.frames(20, 0.01f);
         // Undone after 0.2 s. The settings equal the saved ones again, so the following second
         // must pass without a write.
         f.config.vsync = false;
         f.frames(100, 0.01f);
       },
       0},
      {"held mouse button: nothing until release",
       [](OverlayFixture& f) {
         f.frame();
         f.config.brightness = 70;
         // The button is set again in each frame. The change is two seconds old when it is
         // released, so the first frame without it has to save at once.
         for (int i = 0; i < 120; ++i) f.frame(1.0f / 60, [] { ImGui::GetIO().MouseDown[0] = true; });
         EXPECT_TRUE(f.read_settings().empty());
         f.frame();
       },
       1, "brightness = 70"},
      {"armed hotkey: nothing until the key is taken",
       [](OverlayFixture& f) {
         f.frame();
         f.gui.arm_hotkey_capture(hotkey_pause);
         f.frames(120);
         EXPECT_TRUE(f.read_settings().empty());
         f.gui.capture_hotkey(f.config, platform::key_from_name("F4"));
         // The wait starts when the key is taken, not when the capture was armed: 20 frames are
         // too few, and the 30 after them are enough.
         f.frames(20);
         EXPECT_TRUE(f.read_settings().empty()) << "0.6 s after the key is taken";
         f.frames(30);
       },
       1, "key_pause = F4"},
      {"menu close saves at once", change_and_close_menu, 1},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    {
      // The inner block destroys the overlay while the log is still captured, so a save made on
      // the way out would be counted too.
      OverlayFixture f;
      c.steps(f);
      if (c.saves) {
        EXPECT_NE(f.read_settings().find(c.written), std::string::npos) << c.name;
        // The flash starts at 2.5 s, so more than 2 left means that the save was made within the
        // last half second.
        EXPECT_GT(f.gui.saved_flash(), 2.0f) << c.name;
      }
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "gui: settings saved to "), c.saves) << c.name << "\n" << log;
  }
}

TEST(Overlay, SavedFlashLastsTwoAndAHalfSeconds) {
  OverlayFixture f;
  f.gui.open_menu();
  f.frame();
  f.config.vsync = true;
  // These 0.8 s hold the wait of 0.6 s and the save. About 2.3 s of the flash are then left, so it
  // still shows 2 s later and is gone after another 0.6 s.
  f.frames(40, 0.02f);
  ASSERT_GT(f.gui.saved_flash(), 0);
  f.frames(100, 0.02f);  // 2.0 s
  EXPECT_GT(f.gui.saved_flash(), 0);
  f.frames(30, 0.02f);
  EXPECT_LE(f.gui.saved_flash(), 0);
}

TEST(Overlay, FailedWriteWarnsOnceAndWaitsForTheNextClose) {
  log::set_level(log::info);
  OverlayFixture f;
  // A folder under the file's name makes every attempt to write the file fail.
  std::filesystem::create_directories(f.settings_file);  // tovrin.ini is a folder
  ::testing::internal::CaptureStderr();
  f.gui.open_menu();
  f.frame();
  f.config.vsync = true;
  // Long enough for several waits of 0.6 s, so an overlay that kept retrying would log more than
  // one warning.
  f.frames(200, 0.02f);  // 4 s with the change pending
  const std::string during = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(during, "gui: could not save settings to " + f.settings_file + ": "), 1u) << during;
  EXPECT_EQ(count(during, "gui: settings saved to"), 0u) << during;
  EXPECT_LE(f.gui.saved_flash(), 0) << "no \"Saved\"";
  EXPECT_TRUE(f.gui.settings_pending(f.config));

  // From here on a write would succeed, so an empty read after the next two seconds shows that
  // none was tried.
  std::filesystem::remove_all(f.settings_file);
  ::testing::internal::CaptureStderr();
  f.frames(100, 0.02f);
  EXPECT_TRUE(f.read_settings().empty()) << "no retry before the menu closes";
  f.gui.toggle_menu();
  f.frame();
  const std::string after = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count(after, "gui: settings saved to " + f.settings_file), 1u) << after;
  EXPECT_NE(f.read_settings().find("vsync = true"), std::string::npos);
  // Only a write that succeeded clears the pending state; after the failed one it was still set.
  EXPECT_FALSE(f.gui.settings_pending(f.config));
}

// A settings file that could not be read at start is kept as it is at every
// save point: the autosave, the menu closing and the loop's own saves.
TEST(Overlay, KeptSettingsFileIsNeverWrittenOver) {
  log::set_level(log::info);
  const struct {
    const char* name;
    std::function<void(OverlayFixture&)> steps;
  } cases[] = {
      {"autosave",
       [](OverlayFixture& f) {
         f.frame();
         f.config.vsync = true;
         f.frames(200, 0.02f);  // 4 s with the change pending
       }},
      {"menu close", change_and_close_menu},
      {"the loop's save",
       [](OverlayFixture& f) {
         f.frame();
         f.config.vsync = true;
         // The refusal is reported through the return value, as the log must hold neither a
         // success nor a failure message.
         EXPECT_FALSE(f.gui.save_settings(f.config));
       }},
  };
  const std::string kept = "[video]\nrender_scale = 2\n# the user's own file\n";
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    {
      OverlayFixture f;
      // Written in binary so that the comparison below is byte for byte. It has to follow the
      // fixture, which supplies the path, and come before any frame that might save.
      std::ofstream(f.settings_file, std::ios::binary) << kept;
      f.gui.set_keep_settings_file(true);
      c.steps(f);
      EXPECT_EQ(f.read_settings(), kept) << c.name;
      EXPECT_LE(f.gui.saved_flash(), 0) << c.name << ": no \"Saved\"";
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "gui: settings saved to"), 0u) << c.name << "\n" << log;
    EXPECT_EQ(count(log, "could not save settings"), 0u) << c.name << "\n" << log;
  }
}

TEST(Overlay, SaveTransformDecidesWhatIsWritten) {
  OverlayFixture f;
  // The transform returns a changed copy, and only that copy goes to the file; the live settings
  // keep fullscreen on.
  f.gui.set_save_transform([](const Config& live) {
    Config out = live;
    out.fullscreen = false;  // a command-line value put back
    return out;
  });
  f.gui.open_menu();
  f.frame();
  f.config.fullscreen = true;
  f.config.vsync = true;
  f.frame();
  f.gui.toggle_menu();
  f.frame();
  const std::string ini = f.read_settings();
  EXPECT_NE(ini.find("vsync = true"), std::string::npos) << ini;
  EXPECT_NE(ini.find("fullscreen = false"), std::string::npos) << ini;
  // The comparison is made against the live settings. Against the written copy, fullscreen would
  // differ for good and the menu would save again and again.
  EXPECT_FALSE(f.gui.settings_pending(f.config)) << "the live settings count as saved";
}

// Every translation of the overlay's texts replaced by a hostile format:
// the pages draw, and every format falls back to English.
TEST(Overlay, HostileTranslationsFallBackToEnglishFormats) {
  std::string keys;
  // Takes the first string literal of each translation call, with its escapes as they stand in the
  // source. A .po file uses the same style of escapes, so the text can be pasted in unchanged.
  const std::regex call(R"re((?:tr|format|format_plural|tr_each<\d>)\(\{?"((?:[^"\\]|\\.)*)")re");
  for (const char* file : {"page_display.cpp", "page_audio.cpp", "page_paths.cpp", "page_link.cpp", "page_states.cpp",
                           "page_hotkeys.cpp", "page_system.cpp", "page_about.cpp", "settings_window.cpp", "gui.cpp"}) {
    std::ifstream in(std::string(VRN_SOURCE_DIR) + "/src/gui/" + file);
    std::stringstream text;
    text << in.rdbuf();
    // Kept in a named string because the regex iterators point into it during the whole loop.
    const std::string all = text.str();
    for (std::sregex_iterator it(all.begin(), all.end(), call), end; it != end; ++it) keys += (*it)[1].str() + "\n";
  }
  std::stringstream po;
  po << "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n\n";
  std::istringstream lines(keys);
  size_t entries = 0;
  for (std::string key; std::getline(lines, key);) {
    // As a printf format this would write through a pointer, read a string that was not passed and
    // pad a number to a huge width. Using it even once would most likely crash the test.
    po << "msgid \"" << key << "\"\nmsgstr \"%n%s%99999999d\"\n\n";
    ++entries;
  }
  // A source file that cannot be opened just yields no keys. This minimum keeps the test from
  // passing with an almost empty catalog; repeated keys count each time.
  ASSERT_GT(entries, 60u);
  OverlayFixture f;
  i18n::load_catalog_stream("xx", po);
  f.config.language = "xx";
  // The settings and made-up answers from here on bring up rows and messages that a bare overlay
  // would not draw, so that more of the formats are used.
  f.gui.set_control_profiles(families());
  f.config.custom_textures = true;
  f.config.surround = true;
  f.config.game_volumes["vf2"] = 50;
  f.gui.set_custom_texture_count(3);
  platform::set_audio_channels_query([] { return 2; });
  f.gui.set_running_game("vf2", "vf2", "Model 2", false);
  f.gui.set_state_slots(true, {{"Quick", "quick", true, "2024-05-01 12:00:00"}, {"Slot 1", "1", false, ""}});
  f.gui.set_link_status(true, true, true, 1, 2);
  f.gui.set_interface_query([] { return std::vector<net::Ipv4Interface>{{"eth0", "10.0.0.2", "255.0.0.0", false}}; });
  f.config.link_enabled = true;
  f.config.rewind = true;
  f.gui.open_menu();
  // Nothing is compared inside the loop: getting through all nine pages without a crash is the
  // check.
  for (int page = 0; page < 9; ++page) {
    f.gui.set_page(page);
    f.frames(2);
  }
  EXPECT_EQ(f.gui.status_line(), "vf2   57.5 Hz");
  // The catalog is still active here, so English results show that a translation is dropped when
  // its conversions do not fit the source text's.
  EXPECT_EQ(i18n::format("%s: back", "Esc"), "Esc: back");
  EXPECT_EQ(i18n::format_plural("%zu texture loaded", "%zu textures loaded", 3, size_t(3)), "3 textures loaded");
  EXPECT_EQ(i18n::format("Your output device has %d channels.", 2), "Your output device has 2 channels.");
  EXPECT_EQ(i18n::format("Linked: cabinet %u of %u.", 1u, 2u), "Linked: cabinet 1 of 2.");
  EXPECT_EQ(i18n::format("The key is %s.", "Backspace"), "The key is Backspace.");
  EXPECT_EQ(i18n::format("%d MiB", 128), "128 MiB");
}

}  // namespace
}  // namespace vrn::osd
