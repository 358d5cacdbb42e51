// A family's cabinet as its real controls, each tied back to the generic
// controls (and so the bindings) that drive it.
#include <cstring>

#include "gui/controls.h"
#include "osd/input.h"

namespace vrn::osd {
namespace {

// Lists the controls on a cabinet panel and ties each one back to rows of the generic control
// table. build_cabinet_controls resolves one label per generic row, then Builder turns the labels
// into entries that hold button slots in buttons and axis slots in axis_x and axis_y, a negative
// number meaning unset. generic_controls_of goes the other way, passing those slots through
// generic_button_row and generic_axis_row. The slot numbers written here must therefore agree with
// the index column of generic_controls. is_binding_pressed stands apart and tests one binding code
// against live input.
constexpr u32 in_twin_joysticks = 1u << 14;

// The list being built. A null label adds nothing: the cabinet has no such
// control.
struct Builder {
  std::vector<CabinetControl>& controls;

  // The pointer goes into the vector, so it holds only until the next add: growth may move the
  // entries. Set its fields at once.
  CabinetControl* add(i32 kind, const char* label) {
    if (!label) return nullptr;
    CabinetControl& c = controls.emplace_back();
    c.kind = kind;
    c.label = label;
    return &c;
  }

  // Buttons of one name are one button on the panel: a gun's trigger
  // collects the accelerator's and button 1's bindings.
  CabinetControl* add_button(const char* label, i32 slot) {
    if (!label) return nullptr;
    for (CabinetControl& c : controls) {
      if (c.kind != cabinet_button || std::strcmp(c.label, label) != 0) continue;
      // The slot takes the first free place. A gun's "Trigger" made from the accelerator with slot
      // -1 still has buttons[0] free, so button 1 then stores slot 0 there. With no place free the
      // slot is dropped.
      for (i32& b : c.buttons) {
        if (b < 0) {
          b = slot;
          break;
        }
      }
      return &c;
    }
    CabinetControl* c = add(cabinet_button, label);
    c->buttons[0] = slot;
    return c;
  }
};

// Accepts null, so the result of add can be passed straight in. For a joystick the order is up,
// down, left, right; for a shifter it is up, down.
void set_buttons(CabinetControl* c, i32 a, i32 b, i32 d = -1, i32 e = -1) {
  if (!c) return;
  c->buttons[0] = a;
  c->buttons[1] = b;
  c->buttons[2] = d;
  c->buttons[3] = e;
}

void set_axes(CabinetControl* c, i32 x, i32 y) {
  if (!c) return;
  c->axis_x = x;
  c->axis_y = y;
}

// The main control a "Steer / Aim" label stands for.
i32 main_kind(const ControlProfile* p) {
  if (!p) return cabinet_joystick;
  // The gun flag wins over the steering number. Steering 3 and unlisted numbers end as a stick.
  if (p->gun) return cabinet_gun;
  switch (p->steering) {
    case 0: return cabinet_joystick;
    case 1: return cabinet_wheel;
    case 2: return cabinet_handlebars;
    case 4: return cabinet_gun;
    case 5: return cabinet_board;
    case 6: return cabinet_rod;
    default: return cabinet_stick;
  }
}

}  // namespace

// The first generic row of a kind-0 control on button slot `slot`.
int generic_button_row(i32 slot) {
  if (slot < 0) return -1;
  for (int r = 0; r < generic_control_count; ++r) {
    if (generic_controls[size_t(r)].kind == generic_button && generic_controls[size_t(r)].index == slot) return r;
  }
  return -1;
}

// The generic row on axis slot `axis`: a pedal or single axis of that slot,
// else the stick that has it as its first or second axis.
int generic_axis_row(i32 axis) {
  if (axis < 0) return -1;
  for (int r = 0; r < generic_control_count; ++r) {
    const GenericControl& g = generic_controls[size_t(r)];
    if ((g.kind == generic_pedal || g.kind == generic_axis) && g.index == axis) return r;
  }
  // Sticks come second, so axis 1 finds the Elevation row before "Steer / Aim", which starts at
  // axis 0. Axis 5 matches "Right Lever" through its index 4.
  for (int r = 0; r < generic_control_count; ++r) {
    const GenericControl& g = generic_controls[size_t(r)];
    if (g.kind == generic_stick && (g.index == axis || g.index == axis - 1)) return r;
  }
  return -1;
}

CabinetControls build_cabinet_controls(const ControlProfile* p) {
  CabinetControls out;
  for (size_t r = 0; r < generic_controls.size(); ++r) {
    const GenericControl& row = generic_controls[r];
    // Without a profile the generic names stand in, all but Elevation.
    out.labels[r] = p ? control_label(*p, row) : (int(r) == row_elevation ? nullptr : row.name);
  }
  const auto& labels = out.labels;
  Builder b{out.controls};
  const char* aim = labels[row_steer];
  const char* up = labels[row_move_up];
  const char* down = labels[row_move_down];
  const char* left = labels[row_move_left];
  const char* right = labels[row_move_right];
  // One missing direction rules out a joystick. Family "swa" names only up and down, so those
  // become two separate buttons on slots 4 and 5.
  const bool all_four = up && down && left && right;
  const bool twin = p && ((p->inputs & in_twin_joysticks) || p->family == "von");

  bool directions = false;
  if (aim) {
    const i32 kind = main_kind(p);
    CabinetControl* c = b.add(kind, aim);
    set_axes(c, 0, 1);
    // Beside a main control that is no joystick, the directions join it only under their generic
    // names. Directions renamed "View 1" to "View 4" stay four buttons.
    const bool moves = is_move_control(up) && is_move_control(down) && is_move_control(left) &&
                       is_move_control(right);
    if (all_four && (kind == cabinet_joystick || moves)) {
      set_buttons(c, 4, 5, 6, 7);
      directions = true;
    }
  }
  // Only axis_y is set, so generic_controls_of falls back to it and reaches the Elevation row.
  if (CabinetControl* c = b.add(cabinet_stick, labels[row_elevation])) c->axis_y = 1;
  if (!aim && all_four) {
    set_buttons(b.add(cabinet_joystick, "Joystick"), 4, 5, 6, 7);
    directions = true;
  }

  if (twin) {
    // Slot -1 leaves buttons[0] unset, which makes generic_controls_of look up axis 3 instead.
    if (CabinetControl* c = b.add_button(labels[row_brake], -1)) c->axis_x = 3;
    b.add_button(labels[row_gear_down], 11);
    // Its up, down, left and right are buttons 4, 1, 3 and 2.
    CabinetControl* lever = b.add(cabinet_joystick, "Right Lever");
    set_buttons(lever, 3, 0, 2, 1);
    set_axes(lever, 4, 5);
    if (CabinetControl* c = b.add_button(labels[row_accelerator], -1)) c->axis_x = 2;
    b.add_button(labels[row_gear_up], 10);
  } else {
    // Pedals, or the gun's trigger and second button, or the bat.
    if (p && p->gun) {
      // The pedal axes come before the numbered buttons below, which merge into these entries when
      // their labels match.
      if (CabinetControl* c = b.add_button(labels[row_accelerator], -1)) c->axis_x = 2;
      if (CabinetControl* c = b.add_button(labels[row_brake], -1)) c->axis_x = 3;
    } else if (p && p->has_bats) {
      if (CabinetControl* c = b.add(cabinet_bat, labels[row_accelerator])) c->axis_x = 2;
    } else {
      if (CabinetControl* c = b.add(cabinet_pedal, labels[row_brake])) c->axis_x = 3;
      if (CabinetControl* c = b.add(cabinet_pedal, labels[row_accelerator])) c->axis_x = 2;
    }

    if (labels[row_gear_up] || labels[row_gear_down]) {
      const char* lever = nullptr;
      // A "Shifter" row in the set table forces a single shifter even when the profile has neither
      // gearbox nor shift buttons. Without any of the three, the gear labels become plain buttons.
      const bool row = p && set_label(*p, "Shifter", &lever);
      if (!p) {
        set_buttons(b.add(cabinet_shift_buttons, "Shifter"), 10, 11);
      } else if (p->gearbox || p->shift_buttons || row) {
        set_buttons(b.add(p->gearbox ? cabinet_gear_lever : cabinet_shift_buttons, row ? lever : "Shifter"), 10,
                    11);
      } else {
        b.add_button(labels[row_gear_up], 10);
        b.add_button(labels[row_gear_down], 11);
      }
    }
    set_axes(b.add(cabinet_stick, labels[row_right_lever]), 4, 5);
    b.add_button(labels[row_button1], 0);
    b.add_button(labels[row_button2], 1);
    b.add_button(labels[row_button3], 2);
    b.add_button(labels[row_button4], 3);
    if (!directions) {
      b.add_button(up, 4);
      b.add_button(down, 5);
      b.add_button(left, 6);
      b.add_button(right, 7);
    }
  }
  b.add_button(labels[row_start], 8);
  // The label is a literal, so add cannot return null here.
  b.add(cabinet_coin, "Coin")->buttons[0] = 9;
  return out;
}

std::vector<int> generic_controls_of(const CabinetControl& c) {
  std::vector<int> rows;
  // Drops failed lookups and repeats, keeping the order of first appearance.
  const auto put = [&rows](int row) {
    if (row < 0) return;
    for (int r : rows) {
      if (r == row) return;
    }
    rows.push_back(row);
  };
  switch (c.kind) {
    case cabinet_button:
    case cabinet_coin: put(c.buttons[0] >= 0 ? generic_button_row(c.buttons[0]) : generic_axis_row(c.axis_x)); break;
    case cabinet_joystick:
      // Direction buttons win over the axes: slots 4 to 7 give the four move rows, and the stick's
      // own row is left out.
      if (c.buttons[0] < 0) {
        put(generic_axis_row(c.axis_x));
      } else {
        for (i32 slot : c.buttons) put(generic_button_row(slot));
      }
      break;
    case cabinet_pedal: put(generic_axis_row(c.axis_x)); break;
    case cabinet_shift_buttons:
    case cabinet_gear_lever:
      put(generic_button_row(c.buttons[0]));
      put(generic_button_row(c.buttons[1]));
      break;
    default: put(generic_axis_row(c.axis_x >= 0 ? c.axis_x : c.axis_y)); break;
  }
  return rows;
}

// Codes 0 to 99 are pad buttons, 100 to 105 the positive half of axes 0 to 5, and 200 to 205 the
// negative half. An axis counts once past 16384, about half its range: code 203 is pressed when
// axes[3] is -20000. Other codes read as not pressed.
bool is_binding_pressed(const Input* input, int player, i32 code, const std::array<i16, 6>& axes) {
  if (!input || code < 0) return false;
  if (code < 100) return input->pad_button_down(player, code);
  if (code <= 105) return axes[size_t(code - 100)] > 16384;
  if (code >= 200 && code <= 205) return axes[size_t(code - 200)] < -16384;
  return false;
}

}  // namespace vrn::osd
