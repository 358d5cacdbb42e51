// The Input page in-process: the overlay object on SDL's dummy video driver
// with the real input object over SDL2 virtual pads and wheels (and a
// recorded light gun replayed through a pipe), keys and mouse clicks as
// the loop hands them over, and the settings it leaves; the axis bar, the
// cabinet panel and the texts of a binding on a headless ImGui; the
// embedded pad picture.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <linux/input.h>
#include <stb/stb_image.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/platform.h"
#include "gui/input_pages.h"
#include "osd/input.h"
#include "tests/gui/art_backend.h"
#include "tests/gui/fixture.h"
#include "tests/osd/gun_fixture.h"
#include "tests/osd/sdl_pads.h"

namespace vrn::osd {
namespace {

using test::OverlayFixture;

constexpr int input_page = 2;
constexpr int device_gamepad = 0, device_wheel = 1, device_lightgun = 2;

// Rows of the sub-pages as the focus counts them (0 is the tab strip, 1
// the device selector), with the defaults and no virtual gamepad.
constexpr int gun_mode_row = 2, gun_flash_row = 6, gun_trigger_row = 9, gun2_trigger_row = 17;
constexpr int wheel_range_row = 10, wheel_deadzone_row = 12, wheel_accel_row = 14, wheel_brake_row = 15;

// The overlay, the input object and the virtual devices of one case; the
// overlay's fixture detaches the devices when it goes.
class PageBench {
 public:
  PageBench() = default;
  PageBench(const PageBench&) = delete;
  PageBench& operator=(const PageBench&) = delete;
  ~PageBench() {
    f.input = nullptr;
    input.reset();
    for (SDL_Joystick* stick : sticks) SDL_JoystickClose(stick);
  }

  // A virtual device: a gamepad (six axes, 21 buttons) or another type.
  SDL_Joystick* attach(int type, int axes, int buttons, const char* name) {
    const int index = testing::attach_virtual_joystick(type, axes, buttons, name);
    if (index < 0) return nullptr;
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    if (stick) sticks.push_back(stick);
    return stick;
  }
  SDL_Joystick* pad() {
    SDL_Joystick* stick = attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, "Test Pad");
    // Triggers rest released.
    if (stick) {
      SDL_JoystickSetVirtualAxis(stick, 4, -32768);
      SDL_JoystickSetVirtualAxis(stick, 5, -32768);
    }
    return stick;
  }
  static void axis(SDL_Joystick* stick, int n, int value) {
    SDL_JoystickSetVirtualAxis(stick, n, Sint16(std::clamp(value, -32768, 32767)));
  }
  static void button(SDL_Joystick* stick, int n, bool down) { SDL_JoystickSetVirtualButton(stick, n, down ? 1 : 0); }

  // The input object over the devices attached so far.
  void start_input(const std::string& gun_folder = "/nonexistent-gun-folder",
                   const std::string& sysfs = "/nonexistent-sysfs", LightGuns::Ioctl ioctl = {}) {
    SDL_JoystickUpdate();
    SDL_PumpEvents();
    input = std::make_unique<Input>();
    input->set_gun_folders(gun_folder, sysfs, std::move(ioctl));
    ASSERT_TRUE(input->init(WheelSettings()));
    f.input = input.get();
  }

  // One loop iteration: every event to the input object and the overlay,
  // then the overlay's frame.
  void frame(float dt = 1.0f / 60.0f, const std::function<void()>& before = {}) {
    SDL_JoystickUpdate();
    platform::Event e;
    while (platform::poll_event(e)) {
      if (input) input->handle_event(e);
      f.gui.process_event(e);
    }
    f.frame(dt, before);
  }
  void frames(int n, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < n; ++i) frame(dt);
  }
  void key(const char* name) {
    f.press(name);
    frame();
    frame();
  }
  void open(int device) {
    f.gui.open_menu();
    f.gui.set_page(input_page);
    f.gui.set_input_device(device);
    frames(3);
  }
  // Down (or Up) until `row` has the focus.
  void focus_row(int row) {
    for (int i = 0; i < 80 && f.gui.page_focus().prev_focused_row != row; ++i)
      key(f.gui.page_focus().prev_focused_row < row ? "Down" : "Up");
    ASSERT_EQ(f.gui.page_focus().prev_focused_row, row);
  }
  // Down until the footer shows `help` (the focused row's help); false when
  // no row within `limit` has it.
  bool focus_help(const std::string& help, int limit = 60) {
    for (int i = 0; i < limit; ++i) {
      if (f.gui.status_line().rfind(help, 0) == 0) return true;
      key("Down");
    }
    return false;
  }
  // Mouse button `b` (0 left, 1 right, 2 middle) down and up as SDL's
  // events for the frame after `with` (which may queue more for it). The
  // dummy driver gives no window the pointer, so these clicks land nowhere
  // in particular: on the overlay's "anywhere".
  void click(int b, const std::function<void()>& with = {}) {
    SDL_Window* window = static_cast<SDL_Window*>(f.window.sdl_window);
    const Uint8 buttons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    for (const Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
      SDL_Event e{};
      e.type = type;
      e.button.windowID = SDL_GetWindowID(window);
      e.button.button = buttons[b % 3];
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      SDL_PushEvent(&e);
      if (type == SDL_MOUSEBUTTONDOWN && with) with();
      frame();
    }
    frame();
  }

  // A wheel of `axes` axes, its axis `pedal` resting at `rest`, and the
  // Wheel page with its Accelerator row armed; null without a wheel.
  SDL_Joystick* arm_accelerator(int axes, int pedal, int rest) {
    SDL_Joystick* wheel = attach(SDL_JOYSTICK_TYPE_WHEEL, axes, 16, "Test Wheel");
    if (!wheel) return nullptr;
    for (int k = 0; k < axes; ++k) axis(wheel, k, 0);
    axis(wheel, pedal, rest);
    start_input();
    if (!input->wheel().joystick) return nullptr;
    open(device_wheel);
    focus_row(wheel_deadzone_row);
    EXPECT_EQ(f.gui.status_line().rfind("Wheel travel about centre", 0), 0u) << f.gui.status_line();
    focus_row(wheel_accel_row);
    key("Space");
    EXPECT_EQ(f.gui.wheel_capture(), 2);
    return wheel;
  }

  OverlayFixture f;
  std::unique_ptr<Input> input;
  std::deque<SDL_Joystick*> sticks;
};

class InputPage : public ::testing::Test, public PageBench {};

// ---- the device selector and the captures ----

// Escape (the loop calls back) first disarms a capture and leaves the menu
// open; the next one leaves.
TEST_F(InputPage, EscapeCancelsACaptureFirst) {
  open(device_gamepad);
  f.gui.start_capture({row_button1}, false, nullptr);
  frame();
  ASSERT_TRUE(f.gui.capture_armed());
  f.gui.back();
  frame();
  EXPECT_FALSE(f.gui.capture_armed());
  EXPECT_TRUE(f.gui.menu_open());
  f.gui.back();
  frame();
  EXPECT_FALSE(f.gui.menu_open());
}

// The pad's B closes nothing while a capture waits (this one for player 2,
// so the press is not its answer).
TEST_F(InputPage, PadBIsInertWhileACaptureIsArmed) {
  if (!f.attach_pad()) GTEST_SKIP() << "SDL made no virtual gamepad";
  open(device_gamepad);
  f.gui.set_pad_player(1);
  f.gui.start_capture({row_button1}, false, nullptr);
  frame();
  f.pad_tap(SDL_CONTROLLER_BUTTON_B);
  EXPECT_TRUE(f.gui.menu_open());
  EXPECT_TRUE(f.gui.capture_armed());
  f.gui.back();
  f.pad_tap(SDL_CONTROLLER_BUTTON_B);
  EXPECT_FALSE(f.gui.menu_open());
}

TEST_F(InputPage, ADeviceChangeDisarms) {
  open(device_gamepad);
  f.gui.start_capture({row_steer}, false, nullptr);
  frame();
  ASSERT_TRUE(f.gui.capture_armed());
  focus_row(1);
  key("Right");
  EXPECT_EQ(f.gui.input_device(), device_wheel);
  EXPECT_FALSE(f.gui.capture_armed());
  EXPECT_EQ(f.gui.capture_row(), -1);
}

// The bar's marker: where it sits and whether it is in the band's colour.
TEST(InputPageMeter, MarkerPlaceAndColour) {
  const struct {
    i16 value;
    u32 deadzone;
    float at;  // marker centre, in bar widths from the left
    bool active;
    bool band;
  } cases[] = {
      {-32768, 0, 0.0f, true, false},
      {0, 0, 0.5f, false, false},
      {0, 40, 0.5f, false, true},
      {16384, 40, 0.75f, true, true},  // half the travel is past the 40 % band
      {13106, 40, 0.7f, false, true},  // 0.39998 of the travel: inside
  };
  for (const auto& c : cases) {
    test::ImGuiFixture imgui(800, 600);
    ImDrawList* list = nullptr;
    int first = 0;
    ImVec2 origin;
    imgui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("meter", nullptr, ImGuiWindowFlags_NoDecoration);
      list = ImGui::GetWindowDrawList();
      first = list->VtxBuffer.Size;
      origin = ImGui::GetCursorScreenPos();
      ImGui::SetNextItemWidth(200);
      draw_axis_meter("m", c.value, c.deadzone);
      // The marker is the last rectangle drawn.
      const ImDrawVert* v = list->VtxBuffer.Data + list->VtxBuffer.Size - 4;
      const float centre = (v[0].pos.x + v[1].pos.x) / 2;
      EXPECT_NEAR(centre, origin.x + c.at * 200, 0.51f) << c.value << " " << c.deadzone;
      EXPECT_EQ(v[0].col, ImGui::GetColorU32(c.active ? ImGuiCol_SliderGrabActive : ImGuiCol_TextDisabled))
          << c.value << " " << c.deadzone;
      bool band = false;
      for (int k = first; k < list->VtxBuffer.Size; ++k)
        band = band || list->VtxBuffer[k].col == ImGui::GetColorU32(ImGuiCol_FrameBgHovered);
      EXPECT_EQ(band, c.band) << c.value << " " << c.deadzone;
      ImGui::End();
    });
  }
}

// ---- the Gamepad page ----

// A capture of a button row with no button held: the stick's direction
// becomes the code.
TEST(InputPageGamepad, AButtonRowTakesAStickDirection) {
  const struct {
    int axis;
    int value;
    i32 code;
  } cases[] = {{0, 32767, 100}, {1, -32768, 201}, {3, 32767, 103}};
  for (const auto& c : cases) {
    PageBench b;
    SDL_Joystick* stick = b.pad();
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    b.start_input();
    b.open(device_gamepad);
    b.f.gui.start_capture({row_button1}, false, b.input.get());
    b.frame();
    PageBench::axis(stick, c.axis, c.value);
    b.frames(2);
    EXPECT_EQ(b.f.config.pad_bindings.buttons[0][pad_button1], c.code) << c.axis;
    EXPECT_FALSE(b.f.gui.capture_armed());
    EXPECT_EQ(binding_label(row_button1, b.f.config.pad_bindings, 0), binding_name(c.code));
  }
}

// A pedal row while A is held: A becomes its axis button and the axis it
// had stays.
TEST_F(InputPage, APedalTakesAHeldButtonAsItsAxisButton) {
  SDL_Joystick* stick = pad();
  ASSERT_NE(stick, nullptr);
  start_input();
  f.config.pad_bindings.axes[0][pad_accel] = 5;
  open(device_gamepad);
  f.gui.start_capture({row_accelerator}, false, input.get());
  frame();
  button(stick, SDL_CONTROLLER_BUTTON_A, true);
  frames(2);
  EXPECT_EQ(f.config.pad_bindings.axis_buttons[0][pad_accel], 0);
  EXPECT_EQ(f.config.pad_bindings.axes[0][pad_accel], 5);
  EXPECT_EQ(binding_label(row_accelerator, f.config.pad_bindings, 0), "A (South)");
}

// Map all moves on from a row that gets no input after six seconds,
// leaving it as it was.
TEST_F(InputPage, MapAllSkipsAQuietRowAfterSixSeconds) {
  SDL_Joystick* stick = pad();
  ASSERT_NE(stick, nullptr);
  start_input();
  open(device_gamepad);
  const PadBindings before = f.config.pad_bindings;
  f.gui.start_capture({row_button1, row_button2}, true, input.get());
  frames(59, 0.1f);  // 5.9 s
  EXPECT_EQ(f.gui.capture_row(), row_button1);
  frames(2, 0.1f);
  EXPECT_EQ(f.gui.capture_row(), row_button2);
  frames(61, 0.1f);
  EXPECT_EQ(f.gui.capture_row(), -1);
  EXPECT_FALSE(f.gui.capture_armed());
  EXPECT_TRUE(f.config.pad_bindings == before);
}

// A family without a layout of its own gets one only when a capture makes
// its layout differ from the one it plays with.
TEST(InputPageGamepad, AFamilyEntryOnlyWhenTheLayoutDiffers) {
  const struct {
    int held;
    bool entry;
  } cases[] = {{SDL_CONTROLLER_BUTTON_A, false}, {SDL_CONTROLLER_BUTTON_B, true}};
  for (const auto& c : cases) {
    PageBench b;
    SDL_Joystick* stick = b.pad();
    ASSERT_NE(stick, nullptr);
    b.start_input();
    ControlProfile plain;
    plain.family = "plain";
    plain.title = "Plain Game";
    b.f.gui.set_control_profiles({plain});
    b.f.gui.set_running_game("plain", "plain", "Model 2", false);
    b.open(device_gamepad);
    ASSERT_EQ(b.f.gui.layout_family(), "plain");
    b.f.gui.start_capture({row_button1}, false, b.input.get());
    b.frame();
    PageBench::button(stick, c.held, true);
    b.frames(2);
    PageBench::button(stick, c.held, false);
    b.frames(2);
    EXPECT_EQ(b.f.config.family_pad_bindings.count("plain") != 0, c.entry) << c.held;
    if (c.entry) {
      EXPECT_EQ(b.f.config.family_pad_bindings["plain"].buttons[0][pad_button1], c.held);
    }
    EXPECT_EQ(b.f.config.pad_bindings.buttons[0][pad_button1], PadBindings().buttons[0][pad_button1]);
  }
}

// "Reset to SDL defaults" with player 2 shown resets player 2 alone and
// keeps the hidden on-screen controls.
TEST_F(InputPage, ResetOnPlayerTwoKeepsPlayerOne) {
  f.config.pad_bindings.buttons[0][pad_button1] = 5;
  f.config.pad_bindings.buttons[1][pad_button1] = 7;
  f.config.pad_bindings.axes[1][pad_aim_x] = 3;
  f.config.pad_bindings.touch_hidden = 0x3;
  open(device_gamepad);
  f.gui.set_pad_player(1);
  frame();
  ASSERT_TRUE(focus_help("Map all asks"));
  key("Right");
  key("Space");
  const PadBindings defaults;
  EXPECT_EQ(f.config.pad_bindings.buttons[0][pad_button1], 5);
  EXPECT_EQ(f.config.pad_bindings.buttons[1], defaults.buttons[1]);
  EXPECT_EQ(f.config.pad_bindings.axes[1], defaults.axes[1]);
  EXPECT_EQ(f.config.pad_bindings.touch_hidden, 0x3u);
}

// The page follows the running game's family as the game changes.
TEST_F(InputPage, ANewGamesFamilyIsFollowed) {
  ControlProfile a, b;
  a.family = "alpha";
  b.family = "beta";
  f.gui.set_control_profiles({a, b});
  open(device_gamepad);
  EXPECT_EQ(f.gui.layout_family(), "");
  f.gui.set_running_game("alpha", "alpha", "Model 2", false);
  frame();
  EXPECT_EQ(f.gui.layout_family(), "alpha");
  f.gui.set_running_game("beta2", "beta", "Model 2", false);
  frame();
  EXPECT_EQ(f.gui.layout_family(), "beta");
  f.gui.set_running_game("", "", "", false);
  frame();
  EXPECT_EQ(f.gui.layout_family(), "");
}

// ---- the Wheel page ----

using WheelPage = InputPage;

TEST_F(WheelPage, AMoveOfExactly12000IsNotCaptured) {
  SDL_Joystick* wheel = arm_accelerator(4, 1, -20000);
  ASSERT_NE(wheel, nullptr) << "no virtual wheel";
  axis(wheel, 1, -20000 + 12000);
  frames(3);
  EXPECT_EQ(f.gui.wheel_capture(), 2);
  EXPECT_EQ(f.config.wheel_accel_axis, -1);
  axis(wheel, 1, -20000 + 12001);
  frames(3);
  EXPECT_EQ(f.gui.wheel_capture(), 0);
  EXPECT_EQ(f.config.wheel_accel_axis, 1);
}

// A pedal resting at the end of its travel is a whole axis; one resting at
// the centre is a half axis.
TEST(InputPageWheel, APedalsRestDecidesHalfAndInvert) {
  const struct {
    int rest;
    int pressed;
    bool half;
    bool invert;
  } cases[] = {{-32768, 32767, false, false}, {0, 32767, true, false}, {32767, -32768, false, true}};
  for (const auto& c : cases) {
    PageBench b;
    SDL_Joystick* wheel = b.arm_accelerator(3, 2, c.rest);
    ASSERT_NE(wheel, nullptr) << "no virtual wheel";
    PageBench::axis(wheel, 2, c.pressed);
    b.frames(3);
    EXPECT_EQ(b.f.config.wheel_accel_axis, 2) << c.rest;
    EXPECT_EQ(b.f.config.wheel_accel_half, c.half) << c.rest;
    EXPECT_EQ(b.f.config.wheel_accel_invert, c.invert) << c.rest;
  }
}

// Only the first 16 axes take part in a capture.
TEST_F(WheelPage, OnlySixteenAxesAreWatched) {
  SDL_Joystick* wheel = arm_accelerator(17, 0, 0);
  ASSERT_NE(wheel, nullptr) << "no virtual wheel";
  axis(wheel, 16, 32767);
  frames(3);
  EXPECT_EQ(f.gui.wheel_capture(), 2);
  axis(wheel, 15, 32767);
  frames(3);
  EXPECT_EQ(f.config.wheel_accel_axis, 15);
}

// A stored range of no segment shows 270 and keeps its value until a
// segment is picked: Right from 270 picks 360.
TEST_F(WheelPage, AnOddRangeShows270) {
  f.config.wheel_steer_degrees = 250;
  open(device_wheel);
  frames(3);
  EXPECT_EQ(f.config.wheel_steer_degrees, 250u);
  focus_row(wheel_range_row);
  key("Right");
  EXPECT_EQ(f.config.wheel_steer_degrees, 360u);
}

// "Auto" on the Brake row clears the axis and both flags.
TEST_F(WheelPage, AutoClearsInvertAndHalf) {
  SDL_Joystick* wheel = attach(SDL_JOYSTICK_TYPE_WHEEL, 4, 16, "Test Wheel");
  ASSERT_NE(wheel, nullptr);
  start_input();
  ASSERT_NE(input->wheel().joystick, nullptr);
  f.config.wheel_brake_axis = 3;
  f.config.wheel_brake_invert = true;
  f.config.wheel_brake_half = true;
  open(device_wheel);
  focus_row(wheel_brake_row);
  key("Right");
  key("Space");
  EXPECT_EQ(f.config.wheel_brake_axis, -1);
  EXPECT_FALSE(f.config.wheel_brake_invert);
  EXPECT_FALSE(f.config.wheel_brake_half);
}

// ---- the Light gun page ----

TEST(InputPageGuns, ButtonNamesAndTheBorderColour) {
  const struct {
    u32 code;
    const char* name;
  } names[] = {{266, "0x10a"}, {259, "BTN_3"}, {256, "BTN_0"}, {265, "BTN_9"}, {272, "BTN_LEFT"},
               {273, "BTN_RIGHT"}, {274, "BTN_MIDDLE"}, {275, "BTN_SIDE"}, {276, "BTN_EXTRA"}, {277, "0x115"}};
  for (const auto& c : names) EXPECT_EQ(gun_button_name(c.code), c.name) << c.code;
  EXPECT_EQ(pack_border_colour(1.0f, 0.5f, 0.0f), 0xFF8000u);
  EXPECT_EQ(pack_border_colour(2.0f, -1.0f, 0.2f), 0xFF0033u);
}

// The shown mode is the setting read as signed and clamped to 0..2: Left
// from Off (7) gives On, Right from Auto (-1) gives On.
TEST(InputPageGuns, GunModeShowsTheClampedSetting) {
  const struct {
    u32 stored;
    const char* key;
    u32 after;
  } cases[] = {{7, "Left", mode_on}, {0xFFFFFFFFu, "Right", mode_on}};
  for (const auto& c : cases) {
    PageBench b;
    b.f.config.lightgun = c.stored;
    b.open(device_lightgun);
    b.focus_row(gun_mode_row);
    b.key(c.key);
    EXPECT_EQ(b.f.config.lightgun, c.after) << c.stored;
  }
}

// Without guns a mouse button answers the capture; a click in the frame
// that arms it is not taken as the answer.
TEST_F(InputPage, AMouseClickBindsButNotTheArmingOne) {
  f.config.gun_buttons[0][gun_trigger] = 0;
  open(device_lightgun);
  focus_row(gun_flash_row);
  ASSERT_EQ(f.gui.status_line().rfind("Hide the white flash", 0), 0u) << f.gui.status_line();
  focus_row(gun_trigger_row);
  click(0, [this] { f.press("Space"); });
  EXPECT_EQ(f.gui.gun_capture_player(), 0);
  EXPECT_EQ(f.config.gun_buttons[0][gun_trigger], 0u);
  click(1);
  EXPECT_EQ(f.gui.gun_capture_player(), -1);
  EXPECT_EQ(f.config.gun_buttons[0][gun_trigger], 273u);
  EXPECT_EQ(gun_button_name(f.config.gun_buttons[0][gun_trigger]), "BTN_RIGHT");
}

class GunPage : public InputPage {
 protected:
  const std::string fixtures = std::string(VRN_SOURCE_DIR) + "/tests/osd/guns/";
  testing::GunBench bench;
};

// One gun: player 1's capture takes the gun's press (a recorded stream),
// player 2's only a mouse button.
TEST_F(GunPage, OneGunFeedsPlayerOneAndPlayerTwoTakesTheMouse) {
  auto& gun = bench.plug(fixtures + "aimtrak.evemu", 3, 1);
  start_input(bench.devices(), bench.sysfs(), bench.ioctl());
  ASSERT_NE(input->light_guns(), nullptr);
  f.config.gun_buttons[0][gun_trigger] = 0;
  f.config.gun_buttons[1][gun_trigger] = 0;
  open(device_lightgun);
  // The gun's row in the device list comes with the snapshot.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (input->light_guns()->views().empty() && std::chrono::steady_clock::now() < deadline) frame();
  ASSERT_EQ(input->light_guns()->views().size(), 1u);

  // Player 2 (the device list adds a row for the gun).
  focus_row(gun2_trigger_row);
  key("Space");
  ASSERT_EQ(f.gui.gun_capture_player(), 1);
  ASSERT_TRUE(testing::GunBench::send(gun, {testing::event(EV_KEY, BTN_SIDE, 1),
                                            testing::event(EV_SYN, SYN_REPORT, 0)}));
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(f.config.gun_buttons[1][gun_trigger], 0u);
  ASSERT_TRUE(testing::GunBench::send(gun, {testing::event(EV_KEY, BTN_SIDE, 0),
                                            testing::event(EV_SYN, SYN_REPORT, 0)}));
  click(2);
  EXPECT_EQ(f.config.gun_buttons[1][gun_trigger], 274u);

  // Player 1: the recording's trigger pull.
  focus_row(gun_trigger_row);
  key("Space");
  ASSERT_EQ(f.gui.gun_capture_player(), 0);
  ASSERT_TRUE(testing::GunBench::replay(gun));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (f.gui.gun_capture_player() == 0 && std::chrono::steady_clock::now() < until) frame();
  EXPECT_EQ(f.config.gun_buttons[0][gun_trigger], u32(BTN_LEFT));
}

// ---- the views ----

TEST(InputPageViews, PictureAreaKeepsItsBounds) {
  const struct {
    float W;
    float s;
    float pw;
    float bw;
  } cases[] = {
      {300, 1, 220, 72},     // narrow: the picture's least width
      {900, 1, 900 - 2 * (196 + 22), 196},
      {2000, 1, 620, 196},   // wide: its greatest
      {900, 2, 440, 216},
  };
  for (const auto& c : cases) {
    const PadViewLayout l = pad_view_layout(10, 100, c.W, c.s, 940.0f / 1452.0f);
    EXPECT_FLOAT_EQ(l.pw, c.pw) << c.W;
    EXPECT_FLOAT_EQ(l.bw, c.bw) << c.W;
    EXPECT_FLOAT_EQ(l.ph, c.pw * 940.0f / 1452.0f) << c.W;
    EXPECT_FLOAT_EQ(l.py, 100 + 36 * c.s);
    EXPECT_FLOAT_EQ(pad_view_layout(10, 100, c.W, c.s, 0).ph, c.pw * 0.65f) << c.W;
  }
}

TEST(InputPageViews, BindingLabels) {
  PadBindings L;
  L.axes[0][pad_accel] = -2;
  L.axes[1][pad_accel] = -2;
  L.axis_buttons[1][pad_accel] = 3;
  L.axes[0][pad_lever_x] = -2;
  L.axis_invert[0][pad_aim_y] = true;
  L.buttons[0][pad_button2] = -1;
  const struct {
    int row;
    int player;
    const char* text;
  } cases[] = {
      {row_button1, 0, "A (South)"},        {row_button2, 0, "unbound"},
      {row_accelerator, 0, "unbound"},      {row_accelerator, 1, "Y (North)"},
      {row_brake, 0, "Left Trigger"},       {row_steer, 0, "Left Stick"},
      {row_right_lever, 0, "unbound"},      {row_right_lever, 1, "Right Stick"},
      {row_elevation, 0, "Left Stick Y (inverted)"},
  };
  for (const auto& c : cases) EXPECT_EQ(binding_label(c.row, L, c.player), c.text) << c.row << " " << c.player;
}

TEST(InputPageViews, JoystickDescriptions) {
  CabinetControl stick;
  stick.kind = cabinet_joystick;
  stick.label = "Joystick";
  stick.buttons[0] = pad_up;
  stick.buttons[1] = pad_down;
  stick.buttons[2] = pad_left;
  stick.buttons[3] = pad_right;
  const struct {
    const char* name;
    std::array<i32, 4> codes;
    const char* text;
  } cases[] = {
      {"D-pad", {11, 12, 13, 14}, "D-Pad"},
      {"face buttons in any order", {3, 0, 2, 1}, "Face buttons"},
      {"one on the stick", {11, 12, 13, 100}, "D-Pad Up \u00b7 D-Pad Down \u00b7 D-Pad Left \u00b7 Left Stick Right"},
      {"three face buttons twice", {0, 0, 1, 2}, "A (South) \u00b7 B (East) \u00b7 X (West)"},
  };
  for (const auto& c : cases) {
    PadBindings L;
    for (size_t k = 0; k < 4; ++k) L.buttons[0][size_t(stick.buttons[k])] = c.codes[k];
    EXPECT_EQ(describe_cabinet_control(stick, L, 0), c.text) << c.name;
  }
  CabinetControl pedal;
  pedal.kind = cabinet_pedal;
  pedal.axis_x = pad_accel;
  EXPECT_EQ(describe_cabinet_control(pedal, PadBindings(), 0), "Right Trigger");
}

// A pedal on a stick axis reads half way at rest; an axis button drives
// it fully; holding up and down shows the stick pushed down.
TEST(InputPageViews, LiveReadings) {
  PadBindings L;
  L.axes[0][pad_accel] = 1;
  std::array<i16, 6> axes{};
  EXPECT_FLOAT_EQ(read_axis_slot(L, 0, pad_accel, axes, nullptr), 0.5f);
  axes[1] = 32767;
  EXPECT_FLOAT_EQ(read_axis_slot(L, 0, pad_accel, axes, nullptr), 1.0f);
  axes[1] = -32768;
  EXPECT_NEAR(read_axis_slot(L, 0, pad_accel, axes, nullptr), 0.0f, 1e-4);
  L.axes[0][pad_accel] = -2;
  EXPECT_FLOAT_EQ(read_axis_slot(L, 0, pad_accel, axes, nullptr), 0.0f);
  axes[0] = -32768;
  EXPECT_FLOAT_EQ(read_axis_slot(L, 0, pad_aim_x, axes, nullptr), -1.0f);  // clamped
}

// The panel: four buttons in two rows of two; a panel wider than the page
// shrinks but its pictures stay at 0.75 at least.
TEST(InputPageViews, CabinetPanelLayout) {
  test::ImGuiFixture imgui(1280, 720);
  PageFocus focus;
  std::vector<CabinetControl> controls;
  for (int k = 0; k < 4; ++k) {
    CabinetControl c;
    c.label = "Button";
    c.buttons[0] = k;
    controls.push_back(c);
  }
  const std::vector<std::string> descriptions(controls.size());
  imgui.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 720));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    Widgets kit(themes[0].theme, 1.0f, &focus);
    float used = 0;
    const std::vector<CabinetCell> cells =
        draw_cabinet_panel(kit, controls, descriptions, -1, ImVec2(0, 0), 1000, &used);
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_FLOAT_EQ(cells[0].centre.y, cells[1].centre.y);
    EXPECT_FLOAT_EQ(cells[2].centre.y, cells[3].centre.y);
    EXPECT_LT(cells[0].centre.y, cells[2].centre.y);
    EXPECT_FLOAT_EQ(cells[0].centre.x, cells[2].centre.x);
    EXPECT_LT(cells[0].centre.x, cells[1].centre.x);
    const float lb = 3 * small_font_size() + 6;
    EXPECT_FLOAT_EQ(used, lb + 150 + 18);
    // Every kind of control in a panel 100 pixels wide: the fit is far
    // below 0.75, the pictures are not.
    const std::vector<CabinetControl> cabinet = build_cabinet_controls(nullptr).controls;
    const std::vector<std::string> none(cabinet.size());
    draw_cabinet_panel(kit, cabinet, none, -1, ImVec2(0, 200), 100, &used);
    EXPECT_FLOAT_EQ(used, lb + 150 * 0.75f + 18);
    ImGui::End();
  });
}

// The pad view without a render backend: no texture, the frame outline,
// and the boxes and leaders still drawn; a code without an anchor draws no
// leader; an Accelerator on an axis button points in that button's colour.
TEST_F(InputPage, ViewsWithoutABackend) {
  const auto leader_vertices = [this](ImU32 colour) {
    size_t count = 0;
    frame(1.0f / 60, [] {});
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      for (const ImDrawVert& v : list->VtxBuffer) count += v.col == colour ? 1 : 0;
    }
    return count;
  };
  const ImU32 green = (input_colour(0) & 0x00FFFFFFu) | 0x80000000u;
  const ImU32 yellow = (input_colour(3) & 0x00FFFFFFu) | 0x80000000u;
  open(device_gamepad);
  EXPECT_FALSE(f.gui.pad_picture_loaded());
  EXPECT_GT(leader_vertices(green), 0u);
  f.config.pad_bindings.buttons[0][pad_button1] = 15;
  const size_t without = leader_vertices(green);
  f.config.pad_bindings.buttons[0][pad_button1] = -1;
  EXPECT_EQ(leader_vertices(green), without);
  EXPECT_EQ(without, 0u);
  // Yellow: Button 4 on Y; moved away, only the Accelerator's button is.
  f.config.pad_bindings.buttons[0][pad_button4] = -1;
  EXPECT_EQ(leader_vertices(yellow), 0u);
  f.config.pad_bindings.axis_buttons[0][pad_accel] = 3;
  EXPECT_GT(leader_vertices(yellow), 0u);
  f.gui.set_pad_view(2);
  frames(2);
  f.gui.set_pad_view(1);
  frames(2);
}

// With a render backend the picture is decoded once into a 1452 x 940
// texture, and released with the overlay's images.
TEST_F(InputPage, ThePictureBecomesOneTexture) {
  test::ArtBackend backend;
  f.gui.set_backend(&backend);
  open(device_gamepad);
  frames(3);
  EXPECT_TRUE(f.gui.pad_picture_loaded());
  ASSERT_EQ(backend.textures.size(), 1u);
  EXPECT_EQ(backend.textures[0].width, 1452u);
  EXPECT_EQ(backend.textures[0].height, 940u);
  f.gui.shutdown();
  EXPECT_EQ(backend.destroyed, 1u);
  f.gui.set_backend(nullptr);
}

// Enter on the box being captured starts it again; a click on it while the
// mouse is over it cancels it.
TEST_F(InputPage, EnterOnACapturingBoxRestartsIt) {
  open(device_gamepad);
  ASSERT_TRUE(focus_help("Map all asks"));
  key("Down");  // the view area: its first box
  key("Space");
  const int row = f.gui.capture_row();
  ASSERT_GE(row, 0);
  frames(30, 0.1f);
  key("Space");
  EXPECT_EQ(f.gui.capture_row(), row);
  EXPECT_TRUE(f.gui.capture_armed());
}

// ---- the picture ----

TEST(InputPagePicture, EmbeddedPictureDecodes) {
  const std::span<const u8> png = pad_picture_png();
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 1452);
  EXPECT_EQ(h, 940);
  EXPECT_EQ(channels, 4);
  stbi_image_free(pixels);
}

}  // namespace
}  // namespace vrn::osd
