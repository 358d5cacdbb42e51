// How a binding code is tested against a pad, with the on-screen touch pad
// folded into player 1's, and the names the input pages show for codes.
#include <cstdlib>

#include "osd/input.h"

namespace vrn::osd {

namespace p = platform;

namespace {

// The SDL button each logical button defaults to; a caller asking for the
// logical button "whose default is B" reads the player's binding there.
constexpr std::array<int, pad_button_count> default_buttons = {0,  1,  2, 3, 11, 12,
                                                               13, 14, 6, 4, 10, 9};

// The slot's default axis when its code is negative.
constexpr std::array<int, pad_axis_count> default_axes = {0, 1, 5, 4, 2, 3};

}  // namespace

bool Input::raw_button_down(int player, p::PadHandle pad, int button) const {
  if (button < 0) return false;
  if (p::gamepad_button(pad, button)) return true;
  return player == 0 && touch.active && button < p::gamepad_button_count &&
         touch.buttons[size_t(button)];
}

i16 Input::pad_axis(int player, p::PadHandle pad, int axis) const {
  if (axis < 0) return 0;
  const i16 real = p::gamepad_axis(pad, axis);
  if (player != 0 || !touch.active || axis >= p::gamepad_axis_count) return real;
  const i16 finger = touch.axes[size_t(axis)];
  if (axis >= 4) return std::max(real, finger);  // triggers: the further pulled
  // Sticks: the one pushed further; the real pad when they tie.
  return std::abs(int(finger)) > std::abs(int(real)) ? finger : real;
}

bool Input::binding_down(int player, p::PadHandle pad, i32 code) const {
  if (code < 0) return false;
  if (!pad && !(player == 0 && touch.active)) return false;
  if (code >= 200) return pad_axis(player, pad, code - 200) < -16384;
  if (code >= 100) return pad_axis(player, pad, code - 100) > 16384;
  return raw_button_down(player, pad, code);
}

bool Input::logical_button_down(const PadSlot& slot, int sdl_button) const {
  i32 code = sdl_button;
  for (size_t i = 0; i < default_buttons.size(); ++i) {
    if (default_buttons[i] == sdl_button) {
      code = bindings.buttons[slot.player & 1][i];
      break;
    }
  }
  return binding_down(int(slot.player), slot.pad, code);
}

bool Input::player1_binding_down(int index) const {
  if (index < 0 || index >= pad_button_count) return false;
  const i32 code = bindings.buttons[0][size_t(index)];
  // The first usable slot of player 1 in the snapshot: a real pad, else the
  // touch pad's virtual slot.
  if (const PadSlot* slot = player_pad(0)) return binding_down(0, slot->pad, code);
  return touch.active && binding_down(0, nullptr, code);
}

bool Input::pedal_as_button(p::PadHandle pad, int player, int slot) const {
  const size_t pl = size_t(player & 1);
  const i32 button = bindings.axis_buttons[pl][size_t(slot)];
  if (button >= 0) return binding_down(player, pad, button);
  i32 axis = bindings.axes[pl][size_t(slot)];
  if (axis < 0 || axis >= p::gamepad_axis_count) axis = default_axes[size_t(slot)];
  int value = pad_axis(player, pad, axis);
  const bool trigger = axis >= 4;
  if (bindings.axis_invert[pl][size_t(slot)]) value = trigger ? 32767 - value : -value;
  return value > (trigger ? 8000 : 16384);
}

std::string binding_name(i32 code) {
  static const char* const buttons[15] = {
      "A (South)", "B (East)", "X (West)", "Y (North)", "Back",       "Guide",
      "Start",     "L Stick",  "R Stick",  "LB",        "RB",         "D-Pad Up",
      "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char* const positive[6] = {"Left Stick Right",  "Left Stick Down",
                                          "Right Stick Right", "Right Stick Down",
                                          "Left Trigger",      "Right Trigger"};
  static const char* const negative[6] = {"Left Stick Left", "Left Stick Up", "Right Stick Left",
                                          "Right Stick Up",  "Left Trigger",  "Right Trigger"};
  if (code >= 0 && code < 15) return buttons[code];
  if (code >= 100 && code < 106) return positive[code - 100];
  if (code >= 200 && code < 206) return negative[code - 200];
  return {};
}

std::string pad_axis_name(i32 axis) {
  static const char* const names[6] = {"Left Stick X",  "Left Stick Y", "Right Stick X",
                                       "Right Stick Y", "Left Trigger", "Right Trigger"};
  return axis >= 0 && axis < 6 ? names[axis] : "";
}

}  // namespace vrn::osd
