#pragma once
// The host's game controllers, keyboard and pointer as the input object sees
// them: joystick ids, gamepad buttons and axes in SDL3's numbering, joystick
// axes and buttons for a wheel, the keyboard's scancode array, the mouse and
// the window it sits in. This file and platform.cpp are the only ones that
// include SDL.
//
// SDL2 stands in for SDL3 here. The differences are hidden in the .cpp: a
// pad raises both a joystick-added and a controller-added event (the input
// object keeps one slot per id, so it gets one), added events carry a device
// index and removed ones an instance id (both arrive here as ids), and SDL2
// knows gamepad buttons 0-20 only, so 21-25 never read pressed. Buttons 0-20
// and axes 0-5 have the same numbers in both, so saved bindings stay valid.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/platform/platform.h"
#include "base/types.h"

namespace vrn::platform {

inline constexpr u32 no_joystick = 0xFFFFFFFFu;

// SDL's joystick types (the same numbers in SDL2 and SDL3).
enum class JoystickType : int { unknown = 0, gamepad = 1, wheel = 2 };

inline constexpr int gamepad_button_count = 26;  // SDL3's numbering
inline constexpr int gamepad_axis_count = 6;

// The events the input object acts on; everything else is `none`.
struct InputEvent {
  enum Kind : u8 {
    none,
    joystick_added,
    joystick_removed,
    gamepad_added,
    gamepad_removed,
    joystick_axis,
  };
  Kind kind = none;
  u32 id = no_joystick;  // an added event whose index names no device: no_joystick
  u8 axis = 0;
  i16 value = 0;
};
InputEvent input_event(const Event& event);

// The controller subsystems (counted by SDL, so every start needs its stop).
bool gamepad_subsystem_start();
void gamepad_subsystem_stop();
bool haptic_subsystem_start();
void haptic_subsystem_stop();

// Connected devices, in SDL's enumeration order.
std::vector<u32> gamepad_ids();
std::vector<u32> joystick_ids();
JoystickType joystick_type(u32 id);
bool is_gamepad(u32 id);
// The device path (empty when SDL has none); a path the seam below set for
// the id wins.
std::string joystick_path(u32 id);
std::string joystick_name(u32 id);

// An open gamepad; null handles read as released and centred.
using PadHandle = void*;
PadHandle open_gamepad(u32 id);
void close_gamepad(PadHandle pad);
std::string gamepad_name(PadHandle pad);
bool gamepad_button(PadHandle pad, int button);
i16 gamepad_axis(PadHandle pad, int axis);
void rumble_gamepad(PadHandle pad, u16 low, u16 high, u32 duration_ms);

// An open joystick (the wheel).
using JoystickHandle = void*;
JoystickHandle open_joystick(u32 id);
void close_joystick(JoystickHandle joystick);
std::string joystick_name(JoystickHandle joystick);
int joystick_axis_count(JoystickHandle joystick);
int joystick_button_count(JoystickHandle joystick);
i16 joystick_axis(JoystickHandle joystick, int axis);
bool joystick_button(JoystickHandle joystick, int button);
bool joystick_has_rumble(JoystickHandle joystick);
void rumble_joystick(JoystickHandle joystick, u16 low, u16 high, u32 duration_ms);

// The keyboard's state indexed by scancode (USB usage numbers, the same in
// SDL2 and SDL3); empty before SDL has one.
std::span<const u8> keyboard_state();

// The mouse and the window under it. Buttons: bit 0 left, bit 1 middle,
// bit 2 right.
struct PointerState {
  float x = 0.0f;
  float y = 0.0f;
  u32 buttons = 0;
  bool has_window = false;  // a window has the mouse focus
  int window_width = 0;     // its size in logical units and in pixels
  int window_height = 0;
  int pixel_width = 0;
  int pixel_height = 0;
};
PointerState pointer_state();

// Where the window with keyboard focus (else the mouse focus) sits on its
// display, for mapping a gun's monitor position into the window.
struct WindowPlacement {
  bool has_window = false;
  int pixel_width = 0;
  int pixel_height = 0;
  bool fullscreen = false;
  bool placed = false;  // the rest is valid
  int x = 0, y = 0, width = 0, height = 0;
  int display_x = 0, display_y = 0, display_width = 0, display_height = 0;
};
WindowPlacement focus_window_placement();

// Milliseconds since SDL started.
u64 ticks_ms();

// Scancodes the input mapping reads (US layout labels).
namespace scancode {
inline constexpr int a = 4, b = 5, c = 6, d = 7, e = 8, g = 10, h = 11, j = 13, k = 14, m = 16,
                     n = 17, q = 20, s = 22, v = 25, w = 26, x = 27, z = 29;
inline constexpr int num1 = 30, num2 = 31, num5 = 34, num6 = 35, num9 = 38, num0 = 39;
inline constexpr int space = 44, comma = 54;
inline constexpr int f1 = 58, f2 = 59, f3 = 60, f4 = 61, f5 = 62;
inline constexpr int right = 79, left = 80, down = 81, up = 82;
inline constexpr int lctrl = 224, lshift = 225, lalt = 226, rctrl = 228, rshift = 229, ralt = 230;
inline constexpr int count = 512;
}  // namespace scancode

// What SDL2 fills only from a real video driver (keys, mouse, window), and
// the device paths virtual joysticks lack, can be set here; tests fill them
// and `reset` hands everything back to SDL.
namespace input_seam {
void set_keyboard(std::span<const u8> keys);
void set_pointer(const PointerState& state);
void set_window(const WindowPlacement& placement);
void set_joystick_path(u32 id, const std::string& path);
// Sees every rumble call (pad or joystick handle) before SDL does, since
// SDL passes only changed values on to a device.
void set_rumble_log(std::function<void(void* device, u16 low, u16 high, u32 duration_ms)> log);
void reset();
}  // namespace input_seam

}  // namespace vrn::platform
