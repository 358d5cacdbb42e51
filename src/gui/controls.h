#pragma once
// One vocabulary for a cabinet's controls, shared by the input pages, the
// touch pad and the cabinet view: seventeen generic controls (which are
// also the slots of player 1's gamepad bindings), what each is called on a
// particular family's cabinet, the cabinet as a list of real controls
// (stick, wheel, gun, pedals, shifter, buttons, Start, Coin) mapped back to
// the generic controls that drive them, and a small picture of each.
//
// control_labels.cpp: the generic controls, the label tables and rules,
//                     the touch pad's predicates and short labels
// cabinet_controls.cpp: the cabinet model, its generic rows, binding presses
// cabinet_diagram.cpp: the pictures
//
// Every label is an English string literal; callers translate it with
// i18n::tr where they show it. touch_label alone returns translated text.
#include <array>
#include <vector>

#include "app/families.h"
#include "base/types.h"

namespace vrn::osd {

class Input;
class Widgets;

// ---- control_labels.cpp ----

// Kinds of generic control.
enum GenericKind : int { generic_button = 0, generic_pedal = 1, generic_stick = 2, generic_axis = 3 };

// One generic control. `index` is, for a button, the PadBindings button
// slot (0 button1 ... 11 gear_down); for a pedal or single axis the axis
// slot (0 aim_x, 1 aim_y, 2 accel, 3 brake, 4 lever_x, 5 lever_y); for a
// stick the first of its two axis slots. `side` places its callout on the
// pad picture: 0 left column, 1 right column, 2 left stick, 3 right stick.
struct GenericControl {
  const char* name;
  int kind;
  int index;
  int side;
};

inline constexpr int generic_control_count = 17;
// Rows are known by their position.
extern const std::array<GenericControl, generic_control_count> generic_controls;
enum GenericRow : int {
  row_brake = 0, row_gear_down, row_move_up, row_move_left, row_move_right, row_move_down, row_coin,
  row_accelerator, row_gear_up, row_button4, row_button3, row_button2, row_button1, row_start,
  row_steer, row_right_lever, row_elevation
};

// The family's name for a generic control, or null when its cabinet has
// no such control.
const char* control_label(const ControlProfile& profile, const GenericControl& row);
// The same by control name; null for a null name or one no row has.
const char* control_label_by_name(const ControlProfile& profile, const char* name);
// The rules for cabinets of a class (fighting, soccer, fishing...).
const char* control_label_by_class(const ControlProfile& profile, const char* name);
// The row of that name, or null.
const GenericControl* find_generic_control(const char* name);
// The per-set table's entry for the family and control; false when the
// table has no row (a row may hold a null label).
bool set_label(const ControlProfile& profile, const char* control, const char** label);
// "Move Up", "Move Down", "Move Left", "Move Right".
bool is_move_control(const char* name);
// The touch pad's translated short form of a game label ("Punch" ->
// "PUNCH"), or `fallback` itself, untranslated, for a null or unknown label.
const char* touch_label(const char* label, const char* fallback);

// What the touch pad picks its layout by; all false for a null profile.
bool profile_has_flag(const ControlProfile* profile, u32 mask);
bool label_is(const ControlProfile* profile, const char* name, const char* text);
bool is_twin_stick(const ControlProfile* profile);
bool is_tank(const ControlProfile* profile);
bool uses_driving_layout(const ControlProfile* profile);

// ---- cabinet_controls.cpp ----

// Kinds of cabinet control.
enum CabinetKind : i32 {
  cabinet_button = 0, cabinet_coin = 1, cabinet_joystick = 2, cabinet_wheel = 3, cabinet_handlebars = 4,
  cabinet_stick = 5, cabinet_gun = 6, cabinet_board = 7, cabinet_rod = 8, cabinet_bat = 9, cabinet_pedal = 10,
  cabinet_shift_buttons = 11, cabinet_gear_lever = 12
};

// One control of the cabinet. `buttons` holds PadBindings button slots (a
// joystick's up, down, left, right; a shifter's up and down, with the page
// writing the up and down states into slots 2 and 3 each frame: 1 pressed,
// -1 not); `axis_x` and `axis_y` PadBindings axis slots. -1 is unset. The
// last three fields are the live state the page writes each frame.
struct CabinetControl {
  i32 kind = cabinet_button;
  const char* label = nullptr;
  i32 buttons[4] = {-1, -1, -1, -1};
  i32 axis_x = -1;
  i32 axis_y = -1;
  bool active = false;
  float value_x = 0;  // -1 to 1 (pedals 0 to 1)
  float value_y = 0;
};

struct CabinetControls {
  std::array<const char*, generic_control_count> labels{};  // per generic row, null when absent
  std::vector<CabinetControl> controls;
};

// The family's cabinet; a null profile is a generic joystick cabinet.
CabinetControls build_cabinet_controls(const ControlProfile* profile);
// The first button row on PadBindings button slot `slot`; the pedal or
// single-axis row on axis slot `axis`, else the stick that has it as its
// first or second axis; -1 for none.
int generic_button_row(i32 slot);
int generic_axis_row(i32 axis);
// The generic rows whose bindings drive `control`, without repeats, in the
// order found.
std::vector<int> generic_controls_of(const CabinetControl& control);
// Whether binding `code` (a gamepad button, 100 + n axis n past +16384,
// 200 + n axis n past -16384) is held on player 0 or 1's pad, with the
// player's six current axis values; false without an input object.
bool is_binding_pressed(const Input* input, int player, i32 code, const std::array<i16, 6>& axes);

// ---- cabinet_diagram.cpp ----

// The picture of one control centred on (cx, cy), `size` its radius-like
// unit, in the kit's theme and scale, on the current window's draw list.
void draw_cabinet_diagram(const Widgets& kit, const CabinetControl& control, float cx, float cy, float size,
                          bool highlighted);

}  // namespace vrn::osd
