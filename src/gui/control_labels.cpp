// What each generic control is called on a family's cabinet: a table of
// exceptions per set first, then rules over the profile's gun, analog
// channels and input types, then tables per class of cabinet.
#include <cstring>
#include <string_view>

#include "gui/controls.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

// Input-type bits of the game list.
constexpr u32 in_buttons3 = 1u << 3;
// Lies outside class_types, so a profile with this bit and no class bit goes to plain_label, where
// buttons 1 to 4 become views. In the class rules it only turns "Steer / Aim" into "Steer".
constexpr u32 in_vehicle = 1u << 4;
constexpr u32 in_fighting = 1u << 7;
constexpr u32 in_vr4 = 1u << 10;
constexpr u32 in_viewchange = 1u << 11;
constexpr u32 in_handbrake = 1u << 12;
constexpr u32 in_soccer = 1u << 13;
// The cabinet model defines the same bit for itself; the two values must stay equal.
constexpr u32 in_twin_joysticks = 1u << 14;
constexpr u32 in_analog_joystick = 1u << 15;
constexpr u32 in_fishing = 1u << 18;
constexpr u32 in_ski = 1u << 19;
constexpr u32 in_magtruck = 1u << 20;
constexpr u32 in_harley = 1u << 21;
constexpr u32 in_spikeout = 1u << 22;
// Every input type from "fighting" to "spikeout" but "analog_gun2": the
// cabinets the class rules describe.
constexpr u32 class_types = 0x7DFF80;

// Null matches nothing, not even another null, so an absent label never compares equal.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// One exception for one family. A row with a null label still counts as a match and ends the
// search, so it removes a control that the later rules would have named.
struct SetLabel {
  std::string_view set;  // its length known: most rows are passed over on it
  const char* control;
  const char* label;  // null: the cabinet has no such control
};

// Searched from the top; the first row of the family and control wins.
// "Shifter" is no generic control: it names the cabinet model's gear lever.
constexpr SetLabel set_labels[] = {
    {"swa", "Brake", "Laser"},
    {"swa", "Accelerator", "Torpedo"},
    {"swa", "Button 1", "Laser"},
    {"swa", "Button 2", "Torpedo"},
    {"swa", "Button 3", "View"},
    {"swa", "Button 4", nullptr},
    {"swa", "Move Up", "Throttle forward"},
    {"swa", "Move Down", "Throttle back"},
    {"swa", "Move Left", nullptr},
    {"swa", "Move Right", nullptr},
    {"swa", "Gear Up", nullptr},
    {"swa", "Gear Down", nullptr},
    {"swa", "Steer / Aim", "Yoke"},
    {"swa", "Right Lever", "Throttle"},
    {"wingwar", "Button 1", "Machine Gun"},
    {"wingwar", "Button 2", "Missile"},
    {"wingwar", "Button 3", "Smoke"},
    {"wingwar", "Button 4", nullptr},
    {"wingwar", "Move Up", "View 1"},
    {"wingwar", "Move Right", "View 2"},
    {"wingwar", "Move Down", "View 3"},
    {"wingwar", "Move Left", "View 4"},
    {"wingwar", "Brake", "Throttle back"},
    {"wingwar", "Accelerator", "Throttle forward"},
    {"wingwar", "Gear Up", nullptr},
    {"wingwar", "Gear Down", nullptr},
    {"wingwar", "Steer / Aim", "Stick"},
    {"wingwar", "Right Lever", "Throttle"},
    {"desert", "Gear Down", "Reverse"},
    {"desert", "Gear Up", "Forward"},
    {"desert", "Shifter", "Gear Lever"},
    {"desert", "Button 1", "Machine Gun"},
    {"desert", "Button 2", "Cannon"},
    {"desert", "Button 3", "View 1"},
    {"desert", "Button 4", "View 2"},
    {"desert", "Move Up", "View 3"},
    {"desert", "Move Down", nullptr},
    {"desert", "Move Left", nullptr},
    {"desert", "Move Right", nullptr},
    {"desert", "Steer / Aim", "Steering"},
    {"desert", "Accelerator", "Accelerator"},
    {"desert", "Elevation", "Turret"},
    {"segawski", "Gear Down", "Pitch Left"},
    {"segawski", "Gear Up", "Pitch Right"},
    {"segawski", "Steer / Aim", "Handlebars"},
    {"powsled", "Gear Down", "Cancel Error"},
    {"powsled", "Gear Up", "Cancel Network"},
    {"swtrilgy", "Steer / Aim", "Flight Stick"},
    {"skichamp", "Steer / Aim", "Skis"},
    {"magtruck", "Steer / Aim", "Handle"},
    {"harley", "Steer / Aim", "Handlebars"},
    {"skytargt", "Button 1", "Machine Gun"},
    {"skytargt", "Button 2", "Missile"},
    {"skytargt", "Button 3", "View"},
    {"skytargt", "Button 4", nullptr},
    {"skytargt", "Steer / Aim", "Flight Stick"},
    {"dynamcop", "Button 1", "Punch"},
    {"dynamcop", "Button 2", "Kick"},
    {"dynamcop", "Button 3", "Jump"},
    {"zerogun", "Button 1", "Shot"},
    {"zerogun", "Button 2", "Bomb"},
    {"zerogun", "Button 3", nullptr},
    {"zeroguna", "Button 1", "Shot"},
    {"zeroguna", "Button 2", "Bomb"},
    {"zeroguna", "Button 3", nullptr},
    {"pltkids", "Button 1", "Shot"},
    {"pltkids", "Button 2", "Bomb"},
    {"pltkids", "Button 3", nullptr},
    {"vstriker", "Button 1", "Long Pass"},
    {"vstriker", "Button 2", "Shoot"},
    {"vstriker", "Button 3", "Short Pass"},
    {"manxtt", "Steer / Aim", "Handlebars"},
    {"manxtt", "Accelerator", "Throttle"},
    {"motoraid", "Steer / Aim", "Handlebars"},
    {"motoraid", "Accelerator", "Throttle"},
    {"motoraid", "Button 1", "Punch"},
    {"motoraid", "Button 2", "Kick"},
    {"waverunr", "Steer / Aim", "Handlebars"},
    {"waverunr", "Accelerator", "Throttle"},
    {"topskatr", "Steer / Aim", "Board"},
    {"skisuprg", "Steer / Aim", "Skis"},
    {"dynabb", "Button 1", "Swing"},
    {"dynabb", "Button 2", "Bunt"},
    {"dynabb", "Button 3", "Run"},
    {"dynabb97", "Button 1", "Swing"},
    {"dynabb97", "Button 2", "Bunt"},
    {"dynabb97", "Button 3", "Run"},
    {"hpyagu98", "Button 1", "Swing"},
    {"hpyagu98", "Button 2", "Bunt"},
    {"hpyagu98", "Button 3", "Run"},
};
// Adding or removing a row means changing this count too.
static_assert(std::size(set_labels) == 90);

// Buttons 1 to 4 of a class of cabinet, by the input type that makes it.
struct ClassButtons {
  // The first entry whose bit is set decides all four buttons, so order matters for a profile with
  // several class bits. A null label means that the cabinet lacks the button.
  u32 type;
  const char* labels[4];
};
// In the order the classes are tried.
constexpr ClassButtons class_buttons[] = {
    {in_fighting, {"Punch", "Kick", "Guard", "Escape"}},
    {in_spikeout, {"Beat", "Charge", "Shift", "Jump"}},
    {in_soccer, {"Long Pass", "Shoot", "Short Pass", nullptr}},
    {in_vr4, {"VR1 (red)", "VR2 (blue)", "VR3 (yellow)", "VR4 (green)"}},
    {in_analog_joystick, {"Event 1", "Event 2", nullptr, nullptr}},
    {in_fishing, {"Cast", "Select", nullptr, nullptr}},
};

// The twin-lever cabinets: two levers, each with a shot and a dash.
constexpr std::pair<const char*, const char*> twin_labels[] = {
    {"Move Up", "Left Lever Up"},       {"Move Down", "Left Lever Down"},
    {"Move Left", "Left Lever Left"},   {"Move Right", "Left Lever Right"},
    {"Button 4", "Right Lever Up"},     {"Button 1", "Right Lever Down"},
    {"Button 3", "Right Lever Left"},   {"Button 2", "Right Lever Right"},
    {"Brake", "Left Shot"},             {"Accelerator", "Right Shot"},
    {"Gear Down", "Left Dash"},         {"Gear Up", "Right Dash"},
    {"Steer / Aim", "Left Lever"},      {"Right Lever", "Right Lever"},
};

// The fighting games whose cabinets are plain: three buttons named for the
// fight, no fourth.
constexpr std::string_view fighting_sets[] = {"vf", "vf2", "fvipers", "doa", "lastbrnx", "schamp", "airwlkrs"};

// The touch pad's short forms of game labels.
constexpr std::pair<const char*, const char*> touch_labels[] = {
    {"Punch", "PUNCH"},     {"Kick", "KICK"},       {"Guard", "GUARD"},    {"Escape", "ESC"},
    {"Beat", "BEAT"},       {"Charge", "CHARGE"},   {"Shift", "SHIFT"},    {"Jump", "JUMP"},
    {"Long Pass", "L.PASS"}, {"Shoot", "SHOOT"},    {"Short Pass", "S.PASS"}, {"Shot", "SHOT"},
    {"Bomb", "BOMB"},       {"Swing", "SWING"},     {"Bunt", "BUNT"},      {"Run", "RUN"},
    {"Trigger", "FIRE"},    {"Missile", "MSL"},     {"Gun Reload", "RELOAD"},
};

// "Button n" -> n, else 0.
int button_number(const char* name) {
  // The tests stop at the first failure, so name[8] is read only after a digit was found at
  // name[7]. "Button 3" gives 3, while "Button 5" and "Button 12" give 0. The name must not be
  // null.
  if (std::strncmp(name, "Button ", 7) != 0 || name[7] < '1' || name[7] > '4' || name[8] != 0) return 0;
  return name[7] - '0';
}

const char* gun_second_button(const ControlProfile& p) { return p.missile ? "Missile" : "Gun Reload"; }

// Used when the profile has no class bit and is not "von". control_label has by then dealt with
// the set table, Elevation and a gun's pedals. Null means that the cabinet has no such control.
const char* plain_label(const ControlProfile& p, const char* name) {
  if (same(name, "Start") || same(name, "Coin")) return name;
  // A gun cabinet ends here: gears, move directions, the right lever and buttons 3 and 4 get no
  // label.
  if (p.gun) {
    if (same(name, "Steer / Aim")) return "Aim";
    if (same(name, "Accelerator") || same(name, "Button 1")) return "Trigger";
    if (same(name, "Brake") || same(name, "Button 2")) return gun_second_button(p);
    return nullptr;
  }
  if (same(name, "Steer / Aim")) {
    // The listed steering numbers name a control even without has_joystick; the others need that
    // flag.
    switch (p.steering) {
      case 1: return "Steering Wheel";
      case 2: return "Handlebars";
      case 3: return "Stick";
      case 5: return "Board";
      default: return p.has_joystick ? "Joystick" : nullptr;
    }
  }
  // Bats take over the accelerator and also suppress the brake in the next test, even if the
  // profile has a pedal or brake.
  if (same(name, "Accelerator")) return p.has_bats ? "Bat" : p.has_pedal ? name : nullptr;
  if (same(name, "Brake")) return !p.has_bats && p.has_brake ? name : nullptr;
  if (same(name, "Right Lever")) return p.has_reel_axes ? name : nullptr;
  const bool shifts = p.gearbox || p.shift_buttons;
  if (same(name, "Gear Up")) return shifts ? "Shift Up" : nullptr;
  if (same(name, "Gear Down")) return shifts ? "Shift Down" : nullptr;
  if (is_move_control(name)) return p.has_joystick ? name : nullptr;
  if (const int n = button_number(name)) {
    if (p.inputs & in_vehicle) {
      static constexpr const char* views[4] = {"View 1", "View 2", "View 3", "View 4"};
      // With vr_buttons at 1, button 1 is "View" and the others are absent. At 4 they are "View 1"
      // to "View 4", and n stays within the array because button_number returns at most 4.
      if (u32(n) > p.vr_buttons) return nullptr;
      return p.vr_buttons == 1 ? "View" : views[n - 1];
    }
    for (const std::string_view set : fighting_sets) {
      // Matches the whole family name, so "vf" does not catch "vf2"; each needs its own entry.
      if (std::string_view(p.family) == set) {
        static constexpr const char* fight[4] = {"Punch", "Kick", "Guard", nullptr};
        return fight[n - 1];
      }
    }
    // Three-button cabinets lose button 4. Other buttons that reach this point keep their generic
    // names.
    if (n == 4 && (p.inputs & in_buttons3)) return nullptr;
    return name;
  }
  return nullptr;
}

// Expects n from 1 to 4, as it indexes the label arrays with n - 1; the caller passes on only a
// nonzero result of button_number. The gun tests come first, so a gun keeps its trigger whatever
// class bits are set.
const char* class_button(const ControlProfile& p, int n) {
  if (p.gun && n == 1) return "Trigger";
  if (p.gun && n == 2) return gun_second_button(p);
  for (const ClassButtons& c : class_buttons) {
    // Returns even when the label is null: a soccer cabinet's button 4 is absent, and the
    // single-button rules below are not tried.
    if (p.inputs & c.type) return c.labels[n - 1];
  }
  if (p.inputs & in_harley) return n == 1 ? "Music Select" : n == 2 ? "View" : nullptr;
  // These tests look at one button each, so their bits combine: view change with handbrake gives
  // "View" on button 1 and "Handbrake" on button 2.
  if (n == 1 && (p.inputs & in_viewchange)) return "View";
  if (n == 1 && (p.inputs & in_magtruck)) return "Pedal";
  if (n == 2 && (p.inputs & in_handbrake)) return "Handbrake";
  if (p.inputs & in_ski) {
    // Button 1 is null here but may already be "View" from the test above. The other three follow
    // the order 3, 1, 2.
    static constexpr const char* selects[4] = {nullptr, "Select 3", "Select 1", "Select 2"};
    return selects[n - 1];
  }
  return nullptr;
}

}  // namespace

// Position matters: the cabinet model fills its labels in this order and reads them through the
// row constants, so moving a row means changing those too. The number after the kind is the button
// or axis slot. A stick's number is its first axis, so "Right Lever" at 4 also covers axis 5. The
// names are lookup keys for the label tables and must match them exactly.
const std::array<GenericControl, generic_control_count> generic_controls = {{
    {"Brake", generic_pedal, 3, 0},
    {"Gear Down", generic_button, 11, 0},
    {"Move Up", generic_button, 4, 0},
    {"Move Left", generic_button, 6, 0},
    {"Move Right", generic_button, 7, 0},
    {"Move Down", generic_button, 5, 0},
    {"Coin", generic_button, 9, 0},
    {"Accelerator", generic_pedal, 2, 1},
    {"Gear Up", generic_button, 10, 1},
    {"Button 4", generic_button, 3, 1},
    {"Button 3", generic_button, 2, 1},
    {"Button 2", generic_button, 1, 1},
    {"Button 1", generic_button, 0, 1},
    {"Start", generic_button, 8, 1},
    {"Steer / Aim", generic_stick, 0, 2},
    {"Right Lever", generic_stick, 4, 3},
    {"Elevation", generic_axis, 1, 3},
}};

// Returns a pointer into the static table, or null for a null or unknown name. "Shifter" gives
// null, as it appears only in the set table.
const GenericControl* find_generic_control(const char* name) {
  if (!name) return nullptr;
  for (const GenericControl& row : generic_controls) {
    if (std::strcmp(row.name, name) == 0) return &row;
  }
  return nullptr;
}

// The result says whether a row exists, not whether the control does: true with a null label means
// that the cabinet lacks it. On false, label is left as the caller set it.
bool set_label(const ControlProfile& profile, const char* control, const char** label) {
  const std::string_view family = profile.family;
  for (const SetLabel& row : set_labels) {
    if (family == row.set && same(control, row.control)) {
      *label = row.label;
      return true;
    }
  }
  return false;
}

// Tries the most specific source first: the set table, then Elevation and a gun's pedals, then
// either the class rules or the plain ones. Family "swa" has a null row for "Gear Up", so it gets
// none even if the profile has gears. The result is untranslated, and null means no such control.
const char* control_label(const ControlProfile& profile, const GenericControl& row) {
  const char* name = row.name;
  const char* label = nullptr;
  if (set_label(profile, name, &label)) return label;
  // Must come before the class rules, because a twin-lever cabinet hands back names it does not
  // know and would show Elevation without vertical steering.
  if (same(name, "Elevation")) return profile.vertical_steering ? name : nullptr;
  // The class rules would return "Accelerator" and "Brake" for a gun. Naming them here lets the
  // cabinet model merge them with buttons 1 and 2, which get the same labels from the later rules.
  if (profile.gun) {
    if (same(name, "Accelerator")) return "Trigger";
    if (same(name, "Brake")) return gun_second_button(profile);
  }
  // Family "von" takes the class path whatever its input bits are.
  if ((profile.inputs & class_types) || profile.family == "von") return control_label_by_class(profile, name);
  return plain_label(profile, name);
}

const char* control_label_by_name(const ControlProfile& profile, const char* name) {
  const GenericControl* row = find_generic_control(name);
  // Null can mean an unknown name as well as a control that the cabinet lacks.
  return row ? control_label(profile, *row) : nullptr;
}

// Called directly, it skips the set table and the gun pedal names, so a gun's accelerator comes
// back as "Accelerator" and not "Trigger".
const char* control_label_by_class(const ControlProfile& p, const char* name) {
  if (!name) return nullptr;
  // Twin levers settle every name here and reach none of the rules below. Names missing from
  // twin_labels, such as "Start" and "Coin", are returned unchanged.
  if ((p.inputs & in_twin_joysticks) || p.family == "von") {
    for (const auto& [control, label] : twin_labels) {
      if (same(name, control)) return label;
    }
    return name;
  }
  const bool fishing = p.inputs & in_fishing;
  // The poles replace the gear names before has_gears is looked at, so a ski cabinet needs no
  // gears to get them.
  if (p.inputs & in_ski) {
    if (same(name, "Gear Down")) return "Left Pole";
    if (same(name, "Gear Up")) return "Right Pole";
  }
  if (same(name, "Brake")) {
    if (p.has_brake && fishing) return "Line Tension";
    return p.has_brake || p.gun ? name : nullptr;
  }
  if (same(name, "Accelerator")) return p.gun || p.has_pedal ? name : nullptr;
  // The class rules go by has_gears, while plain_label goes by gearbox or shift_buttons.
  if (same(name, "Gear Up") || same(name, "Gear Down")) return p.has_gears ? name : nullptr;
  if (same(name, "Right Lever")) return p.has_reel_axes ? (fishing ? "Joystick" : name) : nullptr;
  if (same(name, "Steer / Aim")) {
    if (p.gun) return "Aim";
    if (!p.has_axis) return nullptr;
    // The vehicle bit is tested before fishing, so a profile with both gets "Steer".
    return (p.inputs & in_vehicle) ? "Steer" : fishing ? "Rod" : name;
  }
  if (same(name, "Start") || same(name, "Coin")) return name;
  // Three classes keep all four directions. An analog joystick uses only up and down, as triggers,
  // and since left and right are then null the cabinet model lists the triggers as separate
  // buttons.
  if (is_move_control(name)) {
    if (p.inputs & (in_spikeout | in_soccer | in_fighting)) return name;
    if (p.inputs & in_analog_joystick) {
      return same(name, "Move Up") ? "Trigger 1" : same(name, "Move Down") ? "Trigger 2" : nullptr;
    }
    return nullptr;
  }
  // Zero means that the name is no numbered button, and it falls through to null.
  if (const int n = button_number(name)) return class_button(p, n);
  return nullptr;
}

// Knows only the generic names, so a renamed direction such as "View 1" gives false, as does null.
bool is_move_control(const char* name) {
  return same(name, "Move Up") || same(name, "Move Down") || same(name, "Move Left") || same(name, "Move Right");
}

// Matches the full untranslated label and translates only the short form. The fallback comes back
// exactly as passed, for a null label as well as an unlisted one.
const char* touch_label(const char* label, const char* fallback) {
  if (!label) return fallback;
  for (const auto& [game, short_form] : touch_labels) {
    if (std::strcmp(label, game) == 0) return i18n::tr(short_form);
  }
  return fallback;
}

// One shared bit is enough when the mask holds several. A null profile gives false.
bool profile_has_flag(const ControlProfile* profile, u32 mask) { return profile && (profile->inputs & mask); }

// Compares the untranslated label after all the naming rules have run. An unknown name or an
// absent control gives false.
bool label_is(const ControlProfile* profile, const char* name, const char* text) {
  if (!profile) return false;
  const GenericControl* row = find_generic_control(name);
  return row && same(control_label(*profile, *row), text);
}

// The label test also catches family "von", which gets "Left Lever" from twin_labels without
// needing the input bit.
bool is_twin_stick(const ControlProfile* profile) {
  return profile && ((profile->inputs & in_twin_joysticks) || label_is(profile, "Steer / Aim", "Left Lever"));
}

// "Cannon" on button 2 comes only from the set table's "desert" rows, so renaming it or "Machine
// Gun" there would turn this false. The family alone is not enough: vertical steering must be set
// as well.
bool is_tank(const ControlProfile* profile) {
  return profile && profile->vertical_steering && control_label_by_name(*profile, "Elevation") &&
         label_is(profile, "Button 1", "Machine Gun") && label_is(profile, "Button 2", "Cannon");
}

// Rules out the special cabinets first, then asks for some driving control. A pedal alone does not
// suffice: a board (steering 5) or stick (steering 3) with pedals is turned away before the last
// line.
bool uses_driving_layout(const ControlProfile* profile) {
  if (!profile || is_tank(profile)) return false;
  const ControlProfile& p = *profile;
  if (p.inputs & (in_fishing | in_ski | in_magtruck | in_analog_joystick)) return false;
  if (p.steering == 5 || p.steering == 3 || p.gun || is_twin_stick(profile) || p.has_bats) return false;
  // Reached only by profiles that passed the exclusions; a wheel (1) or handlebars (2) qualifies
  // even without pedals.
  return p.has_pedal || p.has_brake || p.steering == 1 || p.steering == 2;
}

}  // namespace vrn::osd
