/*
 * Turns settings text into controller bindings and back, and works out the bindings a game runs
 * with. A key's prefix picks the player and the kind of binding, and the rest is looked up in a
 * name table whose position is the array index. The writer walks the same tables, so what it puts
 * out can be read again. Hidden touch controls travel as a word list in text and as a bit mask in
 * memory, both ways through one table. The family's own set, when there is one, goes ahead of the
 * global set and its per-game changes.
 */
#include "app/pad_bindings.h"

#include "app/value_readers.h"

namespace vrn {

// A name's position is its index in PadBindings::buttons, so the order has to agree with the
// pad_button constants used further down. The names are also part of the settings keys: rename one
// and existing files get pad_key_unknown for it.
const std::array<const char*, pad_button_count> pad_button_names = {
    "button1", "button2", "button3", "button4", "up",      "down",
    "left",    "right",   "start",   "coin",    "gear_up", "gear_down"};

const std::array<const char*, pad_axis_count> pad_axis_names = {"aim_x", "aim_y",   "accel",
                                                                "brake", "lever_x", "lever_y"};

namespace {

// One bit per kind of on-screen control, in bit order.
struct TouchBit {
  const char* name;
  u32 bit;
};
// The order here is the order in which format_touch_hidden writes the words.
constexpr TouchBit touch_bits[] = {
    {"stick", 0x1},        {"stick_r", 0x2},       {"btn_a", 0x4},   {"btn_b", 0x8},
    {"btn_x", 0x10},       {"btn_y", 0x20},        {"lb", 0x40},     {"rb", 0x80},
    {"lt", 0x100},         {"rt", 0x200},          {"extras", 0x400}, {"coin", 0x800},
    {"start", 0x1000},     {"save_bar", 0x2000},   {"service_test", 0x4000},
    {"fps", 0x8000}};

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

PadKeyResult result_of(bool ok) { return ok ? pad_key_applied : pad_key_rejected; }

}  // namespace

bool is_pad_binding_key(std::string_view key) {
  return key == "touch_hidden" || starts_with(key, "pad1_button_") ||
         starts_with(key, "pad2_button_") || starts_with(key, "pad1_axis_") ||
         starts_with(key, "pad2_axis_");
}

PadKeyResult apply_pad_binding(std::string_view key, std::string_view value, PadBindings& set) {
  if (!is_pad_binding_key(key)) return pad_key_none;
  if (key == "touch_hidden") return result_of(parse_touch_hidden(value, set.touch_hidden));
  // The prefix check above guarantees at least ten characters and a '1' or '2' at key[3], so the
  // fixed offsets hold. For "pad2_axis_accel" the player index is 1 and substr(4, 8) is
  // "_axis_ac", which sends it on to the axis names.
  const int player = key[3] == '2' ? 1 : 0;
  if (key.substr(4, 8) == "_button_") {
    const std::string_view rest = key.substr(12);
    for (int b = 0; b < pad_button_count; ++b) {
      if (rest == pad_button_names[b]) return result_of(parse_int(value, set.buttons[player][b]));
    }
    return pad_key_unknown;
  }
  const std::string_view rest = key.substr(10);  // after "padN_axis_"
  for (int a = 0; a < pad_axis_count; ++a) {
    // The whole remainder is compared, so "accel" does not swallow "accel_invert". Each axis
    // accepts both suffixes here, more than write_pad_bindings puts out.
    const std::string name = pad_axis_names[a];
    if (rest == name) return result_of(parse_int(value, set.axes[player][a]));
    if (rest == name + "_invert") return result_of(parse_bool(value, set.axis_invert[player][a]));
    if (rest == name + "_button") return result_of(parse_int(value, set.axis_buttons[player][a]));
  }
  return pad_key_unknown;
}

void write_pad_bindings(std::ostream& out, const PadBindings& set) {
  for (int p = 0; p < 2; ++p) {
    for (int b = 0; b < pad_button_count; ++b) {
      out << "pad" << p + 1 << "_button_" << pad_button_names[b] << " = " << set.buttons[p][b]
          << '\n';
    }
  }
  for (int p = 0; p < 2; ++p) {
    for (int a = 0; a < pad_axis_count; ++a) {
      const std::string key = "pad" + std::to_string(p + 1) + "_axis_" + pad_axis_names[a];
      out << key << " = " << set.axes[p][a] << '\n';
      // The levers have no invert or button form in the written file.
      if (a <= pad_brake) {
        out << key << "_invert = " << (set.axis_invert[p][a] ? "true" : "false") << '\n';
      }
      // The two pedals get a button line; the aim axes stop at invert.
      if (a == pad_accel || a == pad_brake) {
        out << key << "_button = " << set.axis_buttons[p][a] << '\n';
      }
    }
  }
  out << "touch_hidden = " << format_touch_hidden(set.touch_hidden) << '\n';
}

PadBindings pad_bindings_for_game(const Config& config, const std::string& family,
                                  u32 input_mask) {
  const auto own = config.family_pad_bindings.find(family);
  if (own != config.family_pad_bindings.end()) return own->second;
  // A copy, so the changes below stay out of the global set in config.
  PadBindings b = config.pad_bindings;
  constexpr u32 analog_joystick = 1u << 15;
  // The family is tested first: a "desert" game whose mask also has the analog joystick bit gets
  // the tank layout alone.
  if (family == "desert") {
    // The tank's two levers and its buttons sit on the shoulders and face
    // buttons; the D-pad shifts forward and reverse, the right stick aims.
    for (auto& buttons : b.buttons) {
      buttons[pad_button1] = 9;
      buttons[pad_button2] = 10;
      buttons[pad_button3] = 0;
      buttons[pad_button4] = 1;
      buttons[pad_up] = 2;
      buttons[pad_down] = buttons[pad_left] = buttons[pad_right] = -1;
      buttons[pad_gear_up] = 11;
      buttons[pad_gear_down] = 12;
    }
    for (int p = 0; p < 2; ++p) {
      b.axes[p][pad_aim_y] = 3;
      b.axis_invert[p][pad_aim_y] = true;
    }
  } else if (input_mask & analog_joystick) {
    // The stick is analog, so the triggers take over its digital up and down.
    for (auto& buttons : b.buttons) {
      buttons[pad_up] = 105;
      buttons[pad_down] = 104;
    }
  }
  return b;
}

// The mask is gathered in a local and stored after the last word is recognised, so one unknown
// word leaves the caller's mask as it was. "stick, fps" gives 0x1 | 0x8000 = 0x8001. "none" counts
// when it stands alone; "none, stick" is rejected because the table has no such word.
bool parse_touch_hidden(std::string_view value, u32& mask) {
  const std::string text = to_lower(trim(value));
  if (text.empty() || text == "none" || text == "0") {
    mask = 0;
    return true;
  }
  u32 result = 0;
  size_t pos = 0;
  auto separator = [](char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (pos < text.size()) {
    while (pos < text.size() && separator(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !separator(text[pos])) ++pos;
    // Nothing but separators was left, as after the comma in "coin,", so there is no word to look
    // up.
    if (start == pos) break;
    const std::string_view word = std::string_view(text).substr(start, pos - start);
    bool known = false;
    for (const TouchBit& t : touch_bits) {
      if (word == t.name) {
        result |= t.bit;
        known = true;
        break;
      }
    }
    if (!known) return false;
  }
  mask = result;
  return true;
}

// Bits without a table entry are dropped. 0x840 becomes "lb, coin", and a mask with no named bit
// becomes "none", which parse_touch_hidden reads back as 0.
std::string format_touch_hidden(u32 mask) {
  std::string out;
  for (const TouchBit& t : touch_bits) {
    if (!(mask & t.bit)) continue;
    if (!out.empty()) out += ", ";
    out += t.name;
  }
  return out.empty() ? "none" : out;
}

bool apply_gamepad_setting(std::string_view key, std::string_view value, Config& config,
                           bool& rejected) {
  bool ok = true;
  if (key == "virtual_gamepad") {
    ok = parse_auto_on_off(value, config.virtual_gamepad);
  } else if (key == "virtual_gamepad_opacity") {
    ok = parse_uint(value, config.virtual_gamepad_opacity);
  } else if (key == "virtual_gamepad_scale") {
    ok = parse_uint(value, config.virtual_gamepad_scale);
  } else if (key == "lightgun_stick_sensitivity") {
    ok = parse_uint(value, config.lightgun_stick_sensitivity);
  } else if (key == "touch_gun_aim") {
    const std::string word = to_lower(value);
    if (word == "direct" || word == "touch") {
      config.touch_gun_aim = touch_aim_direct;
    } else if (word == "stick" || word == "gamepad" || word == "pad") {
      config.touch_gun_aim = touch_aim_stick;
    } else {
      ok = false;
    }
  } else {
    return false;
  }
  // The flag is raised but not cleared here, so one flag can gather the outcome of many keys; the
  // caller has to start it at false.
  if (!ok) rejected = true;
  return true;
}

bool parse_auto_on_off(std::string_view value, u32& out) {
  const std::string word = to_lower(trim(value));
  if (word == "auto") {
    out = mode_auto;
  } else if (word == "on") {
    out = mode_on;
  } else if (word == "off") {
    out = mode_off;
  } else {
    // Read into a local first, so out keeps its value when the word is not a boolean either.
    bool flag = false;
    if (!parse_bool(word, flag)) return false;
    out = flag ? mode_on : mode_off;
  }
  return true;
}

}  // namespace vrn
