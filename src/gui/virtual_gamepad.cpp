// The touch pad's fingers and what they drive: a finger that lands on a
// control keeps it until it lifts, wherever it slides; a finger on no
// control in a gun game aims the gun. Once a drawn frame the fingers become
// player 1's buttons, axes, pedals and gun in the input object's
// virtual-pad block.
#include <algorithm>
#include <cmath>

#include "app/log.h"
#include "app/pad_bindings.h"
#include "gui/controls.h"
#include "gui/virtual_gamepad.h"
#include "osd/input.h"

namespace vrn::osd {
namespace {

using Control = VirtualGamepad::Control;

// A finger is on a control a little beyond its drawn edge.
bool hit(const Control& c, float px, float py) {
  if (c.round) return std::hypot(px - c.x, py - c.y) <= 1.12f * c.w;
  return std::fabs(px - c.x) <= 0.52f * c.w && std::fabs(py - c.y) <= 0.56f * c.h;
}

bool direct_aim(const Config& config, const ControlProfile* profile) {
  return profile && profile->gun && config.touch_gun_aim == touch_aim_direct;
}

// A binding code as PadBindings stores it, held on the virtual pad.
void set_touch_input(TouchPad& block, i32 code) {
  if (code < 0) return;
  if (code < platform::gamepad_button_count) {
    block.buttons[size_t(code)] = true;
  } else if (code >= 100 && code < 100 + platform::gamepad_axis_count) {
    block.axes[size_t(code - 100)] = 32767;
  } else if (code >= 200 && code < 200 + platform::gamepad_axis_count) {
    block.axes[size_t(code - 200)] = -32767;
  }
}

// The accelerator or brake pedal: its axis-as-button code when it has one,
// else its axis fully pressed (an inverted stick axis the other way, an
// inverted trigger released).
void press_pedal(TouchPad& block, const PadBindings& bindings, int slot, int default_axis) {
  const i32 code = bindings.axis_buttons[0][size_t(slot)];
  if (code >= 0) {
    set_touch_input(block, code);
    return;
  }
  i32 axis = bindings.axes[0][size_t(slot)];
  if (axis == -1) axis = default_axis;
  if (axis < 0 || axis >= platform::gamepad_axis_count) return;  // -2: no pedal
  const bool inverted = bindings.axis_invert[0][size_t(slot)];
  block.axes[size_t(axis)] = !inverted ? i16(32767) : axis < 4 ? i16(-32767) : i16(0);
}

// A finger's offset from a stick's centre as a direction of length at most
// 1, full at 0.78 of the radius.
void stick_vector(const Control& stick, float tx, float ty, float& dx, float& dy) {
  const float reach = 0.78f * stick.w;
  dx = (tx - stick.x) / reach;
  dy = (ty - stick.y) / reach;
  const float length = std::hypot(dx, dy);
  if (length > 1.0f) {
    dx /= length;
    dy /= length;
  }
  dx = std::clamp(dx, -1.0f, 1.0f);
  dy = std::clamp(dy, -1.0f, 1.0f);
}

i16 axis_value(float d) { return i16(std::trunc(d * 32767.0f)); }

}  // namespace

bool VirtualGamepad::wanted(const Config& config, const Input* input, int touch_devices, bool finger_seen) {
  if (config.virtual_gamepad == mode_on) return true;
  if (config.virtual_gamepad != mode_auto) return false;
  if (input && (!input->slots().empty() || input->wheel().joystick)) return false;
  return touch_devices > 0 || finger_seen;
}

const VirtualGamepad::Touch* VirtualGamepad::first_touch(u32 type) const {
  for (const Touch& t : m_touches) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

VirtualGamepad::Touch* VirtualGamepad::touch_of(i64 finger) {
  for (Touch& t : m_touches) {
    if (t.finger == finger) return &t;
  }
  return nullptr;
}

void VirtualGamepad::finger_down(const platform::Event& event, float width, float height, const Config& config,
                                 const ControlProfile* profile, bool full, bool& taken) {
  const float px = event.finger_x * width;
  const float py = event.finger_y * height;
  for (const Control& c : layout(config, profile, full, width, height)) {
    if (!hit(c, px, py)) continue;
    switch (c.type) {
      case touch_settings: m_settings_press = true; break;
      case touch_fps: m_fps_press = true; break;
      // A tap shorter than a frame still reaches the cabinet.
      case touch_service: m_service_hold = 4; break;
      case touch_test: m_test_hold = 4; break;
      case touch_exit: m_exit_press = true; break;
      case touch_save:
        m_state_action = 1;
        m_state_slot = m_slot;
        break;
      case touch_slot: m_slot = m_slot % 4 + 1; break;
      case touch_load:
        m_state_action = 2;
        m_state_slot = m_slot;
        break;
      default: break;
    }
    m_touches.push_back({event.finger, c.type, px, py});
    taken = true;
    return;
  }
  if (full && direct_aim(config, profile)) {
    // The newest free finger has the gun.
    m_aim_finger = event.finger;
    m_aim_down = true;
    m_aim_placed = true;
    m_aim_x = std::clamp(event.finger_x, 0.0f, 1.0f);
    m_aim_y = std::clamp(event.finger_y, 0.0f, 1.0f);
    taken = true;
  }
}

bool VirtualGamepad::handle_event(const platform::Event& event, float width, float height, const Config& config,
                                  const ControlProfile* profile, bool full) {
  using platform::Event;
  if (event.kind != Event::finger_down && event.kind != Event::finger_motion && event.kind != Event::finger_up)
    return false;
  if (!(width > 0) || !(height > 0)) return false;
  const bool aim_finger = m_aim_down && event.finger == m_aim_finger;
  switch (event.kind) {
    case Event::finger_down: {
      bool taken = false;
      finger_down(event, width, height, config, profile, full, taken);
      return taken;
    }
    case Event::finger_motion:
      if (aim_finger) {
        m_aim_x = std::clamp(event.finger_x, 0.0f, 1.0f);
        m_aim_y = std::clamp(event.finger_y, 0.0f, 1.0f);
        return true;
      }
      // A finger keeps its control even when it slides off it.
      if (Touch* t = touch_of(event.finger)) {
        t->x = event.finger_x * width;
        t->y = event.finger_y * height;
        return true;
      }
      return false;
    default:
      if (aim_finger) {
        // The trigger lets go; the sight stays where it was.
        m_aim_down = false;
        return true;
      }
      if (Touch* t = touch_of(event.finger)) {
        m_touches.erase(m_touches.begin() + (t - m_touches.data()));
        return true;
      }
      return false;
  }
}

void VirtualGamepad::release(Input* input) {
  m_touches.clear();
  m_aim_down = false;
  m_aim_placed = false;
  m_aim_finger = 0;
  m_aim_x = m_aim_y = 0.5f;
  m_service_hold = m_test_hold = 0;
  if (!input) return;
  TouchPad& block = input->touch;
  block.active = block.service = block.test = false;
  block.buttons.fill(false);
  block.axes.fill(0);
  block.touching = false;
  block.aim_active = block.aim_new = block.aim_held = false;
}

void VirtualGamepad::write_block(const Config& config, Input& input, const ControlProfile* profile,
                                 const std::vector<Control>& controls, bool full, float width, float height) {
  TouchPad& block = input.touch;
  block.active = block.service = block.test = false;
  block.buttons.fill(false);
  block.axes.fill(0);
  block.aim_active = block.aim_new = block.aim_held = false;

  block.service = first_touch(touch_service) || m_service_hold > 0;
  block.test = first_touch(touch_test) || m_test_hold > 0;
  if (m_service_hold > 0) --m_service_hold;
  if (m_test_hold > 0) --m_test_hold;

  if (!full) {
    m_aim_down = m_aim_placed = false;
  } else {
    block.active = true;
    const PadBindings bindings =
        pad_bindings_for_game(config, profile ? profile->family : std::string(), profile ? profile->inputs : 0);
    for (const Control& c : controls) {
      if (!first_touch(c.type)) continue;
      switch (c.bind_kind) {
        case TouchBinding::cabinet_button:
          if (c.bind_index < pad_button_count) set_touch_input(block, bindings.buttons[0][c.bind_index]);
          break;
        case TouchBinding::pad_button:
          if (c.bind_index < platform::gamepad_button_count) block.buttons[c.bind_index] = true;
          break;
        case TouchBinding::pad_axis:
          if (c.bind_index < platform::gamepad_axis_count) block.axes[c.bind_index] = 32767;
          break;
        case TouchBinding::accelerator: press_pedal(block, bindings, pad_accel, 5); break;
        case TouchBinding::brake: press_pedal(block, bindings, pad_brake, 4); break;
        case TouchBinding::none: break;
      }
    }
    // The sticks: the first finger on each and its control in the layout.
    for (const u32 type : {u32(touch_left_stick), u32(touch_right_stick)}) {
      const Touch* t = first_touch(type);
      const auto stick = std::find_if(controls.begin(), controls.end(), [type](const Control& c) { return c.type == type; });
      if (!t || stick == controls.end() || !(stick->w > 1)) continue;
      float dx = 0, dy = 0;
      stick_vector(*stick, t->x, t->y, dx, dy);
      if (type == touch_right_stick) {
        block.axes[2] = axis_value(dx);
        block.axes[3] = axis_value(dy);
        continue;
      }
      block.axes[0] = axis_value(dx);
      // The tank's stick steers only; its gun elevates on the right stick.
      if (!is_tank(profile)) block.axes[1] = axis_value(dy);
      // Cabinets with a digital stick also see the left stick as the D-pad.
      const bool digital = !profile || (!profile->has_axis && !uses_driving_layout(profile));
      if ((!profile || !profile->gun) && (is_twin_stick(profile) || digital)) {
        if (bindings.axis_invert[0][pad_aim_x]) dx = -dx;
        if (bindings.axis_invert[0][pad_aim_y]) dy = -dy;
        if (dx < -0.35f) block.buttons[13] = true;
        if (dx > 0.35f) block.buttons[14] = true;
        if (dy < -0.35f) block.buttons[11] = true;
        if (dy > 0.35f) block.buttons[12] = true;
      }
    }
    if (direct_aim(config, profile)) {
      block.aim_active = true;
      block.aim_new = m_aim_placed;
      block.aim_held = m_aim_down;
      block.aim_x = m_aim_x;
      block.aim_y = m_aim_y;
      block.layout_width = width;
      block.layout_height = height;
    } else {
      block.aim_x = block.aim_y = 0.5f;
      block.layout_width = block.layout_height = 0;
      m_aim_down = m_aim_placed = false;
    }
  }
  block.touching = !m_touches.empty() || m_aim_down;
}

void VirtualGamepad::draw(const Config& config, Input* input, const ControlProfile* profile, bool visible,
                          bool full, float width, float height) {
  if (!input) return;
  if (visible != m_shown || (visible && full != m_shown_full)) {
    // Tests of the program wait for this line.
    if (log::level() <= log::debug)
      log::write(log::debug, visible ? (full ? "touch pad: shown" : "touch pad: shown without game controls")
                                     : "touch pad: hidden");
    m_shown = visible;
    m_shown_full = full;
  }
  if (!visible) {
    // Fingers that landed while the pad was hidden are forgotten too.
    release(input);
    return;
  }
  const std::vector<Control> controls = layout(config, profile, full, width, height);
  write_block(config, *input, profile, controls, full, width, height);
  draw_controls(config, controls, input->touch);
}

}  // namespace vrn::osd
