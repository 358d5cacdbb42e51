#pragma once
// SDL2 virtual joysticks for the input tests: pads, wheels and bare
// joysticks whose buttons and axes move through SDL's own events, on the
// dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/input_devices.h"
#include "app/platform/platform.h"
#include "osd/input.h"

namespace vrn::osd::testing {

// A virtual SDL joystick of `type` (a gamepad gets the 21 buttons and six
// axes a controller maps); its device index, negative when SDL refuses.
using RumbleCallback = int(SDLCALL*)(void* userdata, Uint16 low, Uint16 high);
inline int attach_virtual_joystick(int type, int axes, int buttons, const char* name, RumbleCallback rumble = nullptr,
                                   void* userdata = nullptr) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = Uint16(type);
  d.naxes = Uint16(axes);
  d.nbuttons = Uint16(buttons);
  d.name = name;
  d.Rumble = rumble;
  d.userdata = userdata;
  if (type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
    d.button_mask = (1u << 21) - 1;
    d.axis_mask = 0x3F;
  }
  return SDL_JoystickAttachVirtualEx(&d);
}

struct Stick {
  SDL_Joystick* joystick = nullptr;
  u32 id = 0;
  int type = 0;
};

class SdlPads : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(platform::init("Tovrin", "test", "tovrin")) << platform::last_error();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    platform::input_seam::reset();
    keys.assign(platform::scancode::count, 0);
    platform::input_seam::set_keyboard(keys);
  }

  void TearDown() override {
    input.reset();
    for (Stick& s : sticks) {
      if (s.joystick) SDL_JoystickClose(s.joystick);
    }
    // Detaching by index: the newest first keeps the other indexes valid.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    platform::input_seam::reset();
    platform::quit();
  }

  // A virtual device; `path` stands in for the device path SDL2 does not
  // give virtual joysticks. With `rumble` the device can rumble, SDL
  // passing each new pair of levels to it with `userdata`.
  Stick& attach(int type, int axes, int buttons, const char* name, const std::string& path = "",
                RumbleCallback rumble = nullptr, void* userdata = nullptr) {
    const int index = attach_virtual_joystick(type, axes, buttons, name, rumble, userdata);
    EXPECT_GE(index, 0) << SDL_GetError();
    Stick s;
    s.joystick = SDL_JoystickOpen(index);
    s.id = u32(SDL_JoystickInstanceID(s.joystick));
    s.type = type;
    if (!path.empty()) platform::input_seam::set_joystick_path(s.id, path);
    sticks.push_back(s);
    return sticks.back();
  }
  Stick& pad(const char* name, const std::string& path = "") {
    return attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, name, path);
  }

  void detach(Stick& s) {
    const u32 id = s.id;
    SDL_JoystickClose(s.joystick);
    s.joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (u32(SDL_JoystickGetDeviceInstanceID(i)) == id) SDL_JoystickDetachVirtual(i);
    }
  }

  // Gamepad units: sticks -32768..32767, triggers 0..32767.
  static void set_axis(Stick& s, int axis, int value) {
    if (s.type == SDL_JOYSTICK_TYPE_GAMECONTROLLER && axis >= 4) value = value * 2 - 32768;
    SDL_JoystickSetVirtualAxis(s.joystick, axis, Sint16(std::clamp(value, -32768, 32767)));
  }
  static void set_button(Stick& s, int button, bool down) {
    SDL_JoystickSetVirtualButton(s.joystick, button, down ? 1 : 0);
  }
  static void release_all(Stick& s) {
    for (int b = 0; b < SDL_JoystickNumButtons(s.joystick); ++b) set_button(s, b, false);
    for (int a = 0; a < SDL_JoystickNumAxes(s.joystick); ++a) {
      set_axis(s, a, s.type == SDL_JOYSTICK_TYPE_GAMECONTROLLER && a >= 4 ? 0 : 0);
    }
  }

  // The main loop's event pump: everything goes to the input object.
  void pump() {
    platform::Event e;
    while (platform::poll_event(e)) {
      if (input) input->handle_event(e);
    }
  }

  void press_keys(std::initializer_list<int> held) {
    std::fill(keys.begin(), keys.end(), 0);
    for (int k : held) keys[size_t(k)] = 1;
    platform::input_seam::set_keyboard(keys);
  }

  Input& start(const std::string& pad1 = "", const std::string& pad2 = "",
               const WheelSettings& wheel = WheelSettings()) {
    SDL_PumpEvents();
    input = std::make_unique<Input>();
    input->set_devices(pad1, pad2, "", "");
    input->set_gun_folders("/nonexistent-gun-folder", "/nonexistent-sysfs");
    EXPECT_TRUE(input->init(wheel));
    pump();
    return *input;
  }

  std::vector<u8> keys;
  std::deque<Stick> sticks;  // references stay valid as devices are added
  std::unique_ptr<Input> input;
};

}  // namespace vrn::osd::testing
