#pragma once
// The gamepad binding keys of the settings file: one global set in
// [gamepad] and one per game family in a section named after the family's
// parent set, plus the [gamepad] settings that need readers of their own.
#include <ostream>
#include <string>
#include <string_view>

#include "app/config.h"

namespace vrn {

extern const std::array<const char*, pad_button_count> pad_button_names;
extern const std::array<const char*, pad_axis_count> pad_axis_names;

enum PadKeyResult : int {
  pad_key_none = 0,      // not a binding key
  pad_key_unknown = 1,   // a binding key whose remainder names nothing
  pad_key_rejected = 2,  // recognised, value rejected
  pad_key_applied = 3,
};

// True for "touch_hidden" and keys beginning with "pad1_button_",
// "pad2_button_", "pad1_axis_" or "pad2_axis_" (the prefix alone counts).
bool is_pad_binding_key(std::string_view key);
PadKeyResult apply_pad_binding(std::string_view key, std::string_view value, PadBindings& set);
void write_pad_bindings(std::ostream& out, const PadBindings& set);

// The bindings in force for a game of `family` (its parent set's name) with
// the input-type bits `input_mask`: the family's own section when the
// settings hold one, as it stands; otherwise the global set, with the tank
// cabinet's layout for "desert" and the triggers as up and down on games
// with an analog joystick.
PadBindings pad_bindings_for_game(const Config& config, const std::string& family, u32 input_mask);

bool parse_touch_hidden(std::string_view value, u32& mask);
std::string format_touch_hidden(u32 mask);

// virtual_gamepad, virtual_gamepad_opacity, virtual_gamepad_scale,
// touch_gun_aim, lightgun_stick_sensitivity: true when the key is one of
// them (the value applied, or `rejected` raised); false for any other key.
bool apply_gamepad_setting(std::string_view key, std::string_view value, Config& config,
                           bool& rejected);
// "auto" 0, "on" 1, "off" 2, or a boolean word (true on, false off).
bool parse_auto_on_off(std::string_view value, u32& out);

}  // namespace vrn
