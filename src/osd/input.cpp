/*
 * Opens SDL gamepads, one steering wheel and the light guns, follows devices as they come and go,
 * and answers questions about their state. init reads what set_devices and set_gun_folders stored,
 * so those calls come first. Gamepads sit in m_slots, each with player position 0 or 1; joysticks
 * that are wheels, or have no gamepad mapping, are offered to open_wheel. pad_shortcuts marks
 * buttons used in a Guide chord, and the button and axis queries go through player_pad, which
 * hides a pad so marked. The wheel's axis roles are worked out when it opens and again when the
 * axis settings change.
 */
#include "osd/input.h"

#include <algorithm>
#include <cstdlib>

#include "app/log.h"
#include "app/platform/platform.h"

namespace vrn::osd {

namespace p = platform;

namespace {

// These follow SDL's gamepad button numbering and go unchanged to p::gamepad_button.
constexpr int button_a = 0, button_x = 2, button_y = 3, button_guide = 5, button_start = 6,
              button_left_stick = 7, button_right_stick = 8, button_left_shoulder = 9,
              button_dpad_left = 13, button_dpad_right = 14;

// Matches part of the name in any mix of ASCII case. open_wheel asks it only about joysticks of
// unknown type, so a declared wheel is not turned away for its name.
bool looks_like_gun(const std::string& name) {
  std::string text = name;
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text.find("gun") != std::string::npos || text.find("aimtrak") != std::string::npos;
}

u64 sdl_ticks() { return p::ticks_ms(); }

}  // namespace

Input::Input() {
  for (auto& codes : gun_buttons) codes = {272, 273, 257, 258, 261, 262, 263, 264};
  m_clock = &sdl_ticks;
}

Input::~Input() { shutdown(); }

void Input::set_devices(const std::string& pad1, const std::string& pad2, const std::string& gun1,
                        const std::string& gun2) {
  m_pad_device[0] = pad1;
  m_pad_device[1] = pad2;
  m_gun_device[0] = gun1;
  m_gun_device[1] = gun2;
}

void Input::set_gun_folders(const std::string& device_folder, const std::string& sysfs_root,
                            LightGuns::Ioctl ioctl) {
  m_gun_folder = device_folder;
  m_gun_sysfs = sysfs_root;
  m_gun_ioctl = std::move(ioctl);
}

bool Input::init(const WheelSettings& settings) {
  m_wheel_settings = settings;
  // Without the gamepad subsystem init gives up, but a missing haptic one only costs force
  // feedback, so that failure is logged and start-up goes on.
  if (!p::gamepad_subsystem_start()) {
    if (log::level() <= log::error) {
      log::write(log::error, "SDL_InitSubSystem(GAMEPAD) failed: %s", p::last_error().c_str());
    }
    return false;
  }
  if (!p::haptic_subsystem_start() && log::level() <= log::warn) {
    log::write(log::warn, "SDL_InitSubSystem(HAPTIC) failed, no force feedback: %s",
               p::last_error().c_str());
  }
  m_subsystems_started = true;

  // Pads with a preferred path first, so they get their positions before a
  // stranger takes one; otherwise SDL's order.
  std::vector<u32> ids = p::gamepad_ids();
  // The test for an empty path matters: an unset preference is empty too and would otherwise match
  // a pad that reports no path.
  std::stable_partition(ids.begin(), ids.end(), [this](u32 id) {
    const std::string path = p::joystick_path(id);
    return !path.empty() && (path == m_pad_device[0] || path == m_pad_device[1]);
  });
  for (u32 id : ids) add_gamepad(id);
  for (u32 id : p::joystick_ids()) {
    // A wheel goes this way even when SDL also maps it as a gamepad; add_gamepad turns the same
    // device down, so it is not opened twice.
    if (p::joystick_type(id) == p::JoystickType::wheel || !p::is_gamepad(id)) open_wheel(id);
  }
  if (m_slots.empty() && !m_wheel.joystick && log::level() <= log::info) {
    log::write(log::info, "no gamepad found; the keyboard covers both players");
  }

  LightGuns::Options options;
  options.device_folder = m_gun_folder;
  options.sysfs_root = m_gun_sysfs;
  options.gun1_device = m_gun_device[0];
  options.gun2_device = m_gun_device[1];
  options.ioctl = m_gun_ioctl;
  m_guns = std::make_unique<LightGuns>(std::move(options));
  // The reader stays while it watches the device folder, so a gun plugged
  // in later joins even when none is there yet.
  if (!m_guns->open()) m_guns.reset();
  return true;
}

// Devices are closed before their subsystems stop. A second call, such as the destructor's after
// an explicit shutdown, finds no slots, no wheel and the flag cleared, and does nothing more.
void Input::shutdown() {
  for (PadSlot& slot : m_slots) {
    if (!slot.pad) continue;
    p::rumble_gamepad(slot.pad, 0, 0, 0);
    p::close_gamepad(slot.pad);
  }
  m_slots.clear();
  close_wheel();
  m_guns.reset();
  if (m_subsystems_started) {
    p::haptic_subsystem_stop();
    p::gamepad_subsystem_stop();
    m_subsystems_started = false;
  }
}

void Input::add_gamepad(u32 id) {
  if (id == p::no_joystick) return;  // an index that names no device
  // A pad opened by init may be announced again by an event, and a second slot for it would use up
  // the other player's position.
  for (const PadSlot& slot : m_slots) {
    if (slot.id == id) return;
  }
  if (p::joystick_type(id) == p::JoystickType::wheel) {
    if (log::level() <= log::debug) {
      log::write(log::debug, "joystick %u type=%d treated as a wheel, not a gamepad", id,
                 int(p::JoystickType::wheel));
    }
    return;
  }
  if (!p::is_gamepad(id)) {
    if (log::level() <= log::info) {
      log::write(log::info, "joystick %u has no gamepad mapping and is ignored", id);
    }
    return;
  }
  auto held = [this](u32 player) {
    for (const PadSlot& slot : m_slots) {
      if (slot.player == player) return true;
    }
    return false;
  };
  // A position is chosen in two passes: first the one whose preferred path is this pad's, then the
  // first free one that is not being kept for another connected pad.
  const std::string path = p::joystick_path(id);
  int chosen = -1;
  for (u32 player = 0; player < 2 && chosen < 0; ++player) {
    if (!m_pad_device[player].empty() && m_pad_device[player] == path && !held(player)) {
      chosen = int(player);
    }
  }
  if (chosen < 0) {
    // A position stays free for a preferred pad that is connected but not
    // opened yet.
    const std::vector<u32> connected = p::joystick_ids();
    for (u32 player = 0; player < 2 && chosen < 0; ++player) {
      if (held(player)) continue;
      bool reserved = false;
      if (!m_pad_device[player].empty()) {
        for (u32 other : connected) {
          // With player 1's preferred pad connected but not yet opened, a stranger gets player 2.
          // Once that pad is unplugged its path is no longer in the list and the position is open
          // to others.
          if (other != id && p::joystick_path(other) == m_pad_device[player]) reserved = true;
        }
      }
      if (!reserved) chosen = int(player);
    }
  }
  if (chosen < 0) {
    if (log::level() <= log::info) {
      log::write(log::info, "both player positions are taken; the extra gamepad is idle");
    }
    return;
  }
  p::PadHandle pad = p::open_gamepad(id);
  // The slot is added only after the pad has opened, so a failure leaves the position free.
  if (!pad) {
    if (log::level() <= log::warn) {
      log::write(log::warn, "could not open gamepad %u: %s", id, p::last_error().c_str());
    }
    return;
  }
  std::string name = p::gamepad_name(pad);
  if (name.empty()) name = "gamepad";
  if (log::level() <= log::info) log::write(log::info, "player %u: %s", chosen + 1, name.c_str());
  PadSlot slot;
  slot.pad = pad;
  slot.id = id;
  slot.player = u32(chosen);
  m_slots.push_back(slot);
}

// Frees the player position along with the pad. A gamepad that was left idle is not moved into it;
// the position waits for the next add_gamepad.
void Input::remove_gamepad(u32 id) {
  for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
    if (it->id != id || !it->pad) continue;
    if (log::level() <= log::info) {
      log::write(log::info, "player %u's gamepad was disconnected", it->player + 1);
    }
    p::rumble_gamepad(it->pad, 0, 0, 0);
    p::close_gamepad(it->pad);
    m_slots.erase(it);
    // Returning at once is needed, since erase has invalidated the iterator.
    return;
  }
}

void Input::open_wheel(u32 id) {
  // The first wheel taken stays until close_wheel; further candidates are passed over.
  if (m_wheel.joystick || id == p::no_joystick) return;
  const p::JoystickType type = p::joystick_type(id);
  // Joysticks with another declared type are left alone. An unknown type still has to pass the
  // name and axis-count tests below, which a declared wheel skips.
  if (type != p::JoystickType::wheel && type != p::JoystickType::unknown) return;
  const std::string listed_name = p::joystick_name(id);
  if (type == p::JoystickType::unknown && looks_like_gun(listed_name)) {
    if (log::level() <= log::debug) {
      log::write(log::debug, "joystick %s is a light gun, not taken as a wheel",
                 listed_name.c_str());
    }
    return;
  }
  p::JoystickHandle joystick = p::open_joystick(id);
  if (!joystick) {
    if (log::level() <= log::warn) {
      log::write(log::warn, "could not open joystick %u: %s", id, p::last_error().c_str());
    }
    return;
  }
  const int axes = p::joystick_axis_count(joystick);
  if (type == p::JoystickType::unknown && axes <= 1) {
    if (log::level() <= log::debug) {
      const std::string name = p::joystick_name(joystick);
      log::write(log::debug, "joystick %s has %d axis, not taken as a wheel",
                 name.empty() ? "?" : name.c_str(), axes);
    }
    // The handle is not in m_wheel yet, so close_wheel could not release it later.
    p::close_joystick(joystick);
    return;
  }
  // Starting from a fresh state clears live_axes, so no axis counts as moved yet and the rest
  // values below are what wheel_axis_reading returns.
  m_wheel = WheelState{};
  m_wheel.joystick = joystick;
  m_wheel.id = id;
  m_wheel.has_rumble = p::joystick_has_rumble(joystick);
  // The rest positions must be stored before describe_wheel_axes, which tells pedals by them.
  // There is room for 8 axes.
  for (int a = 0; a < std::min(axes, 8); ++a) m_wheel.rest[size_t(a)] = p::joystick_axis(joystick, a);
  describe_wheel_axes();
  attach_wheel_forces();
}

void Input::close_wheel() {
  if (!m_wheel.joystick) return;
  // Force effects end first, then the rumble, and the handle they depend on is closed last.
  release_wheel_forces();
  p::rumble_joystick(m_wheel.joystick, 0, 0, 0);
  p::close_joystick(m_wheel.joystick);
  m_wheel = WheelState{};
}

// Gives the position stored at opening until an event shows that the axis has moved, and the
// device's reading after that. Axes from 8 up have no stored value or live bit and are read
// directly; an unassigned axis gives 0.
i16 Input::wheel_axis_reading(i32 axis) const {
  if (axis < 0) return 0;
  if (axis >= 8 || (m_wheel.live_axes >> axis) & 1) return p::joystick_axis(m_wheel.joystick, axis);
  return m_wheel.rest[size_t(axis)];
}

// Assigns the steering and pedal axes. A configured axis is kept with its inversion and half
// flags; unassigned ones are guessed, steering first so that the pedal search can leave its axis
// out.
void Input::describe_wheel_axes() {
  const WheelSettings& s = m_wheel_settings;
  const int count = p::joystick_axis_count(m_wheel.joystick);
  WheelState& w = m_wheel;
  w.steer_axis = s.steer_axis;
  w.accel_axis = s.accel_axis;
  w.brake_axis = s.brake_axis;
  w.accel_inverted = s.accel_axis >= 0 && s.accel_invert;
  w.accel_half = s.accel_axis >= 0 && s.accel_half;
  w.brake_inverted = s.brake_axis >= 0 && s.brake_invert;
  w.brake_half = s.brake_axis >= 0 && s.brake_half;
  // Axis 0 is the guess for steering unless the settings have given it to a pedal.
  if (w.steer_axis < 0 && count > 0 && s.accel_axis != 0 && s.brake_axis != 0) w.steer_axis = 0;
  auto taken = [&](int axis) {
    return axis == s.steer_axis || axis == s.accel_axis || axis == s.brake_axis ||
           axis == w.steer_axis;
  };
  // Pedals rest at one end of their travel, so an axis far from centre at
  // rest is a pedal; one resting at the top is inverted.
  bool found = false;
  // The first axis resting beyond half its travel becomes the accelerator, the next the brake, or
  // the brake straight away if the accelerator is configured. One resting at 32767 is marked
  // inverted, one at -32768 is not.
  for (int axis = 1; axis < count && (w.accel_axis < 0 || w.brake_axis < 0); ++axis) {
    if (taken(axis) || axis == w.accel_axis || axis == w.brake_axis) continue;
    const int value = wheel_axis_reading(axis);
    if (value <= 16384 && value >= -16384) continue;
    found = true;
    if (w.accel_axis < 0) {
      w.accel_axis = axis;
      w.accel_inverted = value > 0;
    } else {
      w.brake_axis = axis;
      w.brake_inverted = value > 0;
    }
  }
  // With no axis resting at an end, axes 1 and 2 are taken in order as far as they exist and are
  // free. If a single pedal was found above, the other stays unassigned.
  if (!found) {
    for (int axis = 1; axis <= 2 && (w.accel_axis < 0 || w.brake_axis < 0); ++axis) {
      if (taken(axis) || axis == w.accel_axis || axis == w.brake_axis || axis >= count) continue;
      if (w.accel_axis < 0) {
        w.accel_axis = axis;
      } else {
        w.brake_axis = axis;
      }
    }
  }
  if (log::level() <= log::info) {
    std::string name = p::joystick_name(w.joystick);
    if (name.empty()) name = "steering wheel";
    log::write(log::info, "wheel: %s (%d axes; steer %d accel %d(inv %d half %d) brake %d(inv %d half %d))",
               name.c_str(), count, w.steer_axis, w.accel_axis, int(w.accel_inverted),
               int(w.accel_half), w.brake_axis, int(w.brake_inverted), int(w.brake_half));
  }
}

void Input::handle_event(const p::Event& event) { handle_event(p::input_event(event)); }

void Input::handle_event(const p::InputEvent& e) {
  switch (e.kind) {
    case p::InputEvent::joystick_axis:
      // Marks the axis as moved, which switches wheel_axis_reading and the force code from the
      // assumed position to the real one. The bound matches the 8 stored rest values.
      if (m_wheel.joystick && e.id == m_wheel.id && e.axis < 8) m_wheel.live_axes |= 1u << e.axis;
      break;
    case p::InputEvent::joystick_added:
      // The same choice as in init: a device with a gamepad mapping that is not a wheel is left to
      // the gamepad_added event.
      if (e.id != p::no_joystick &&
          (p::joystick_type(e.id) == p::JoystickType::wheel || !p::is_gamepad(e.id))) {
        open_wheel(e.id);
      }
      break;
    case p::InputEvent::joystick_removed:
      if (m_wheel.joystick && e.id == m_wheel.id) close_wheel();
      break;
    case p::InputEvent::gamepad_added: add_gamepad(e.id); break;
    case p::InputEvent::gamepad_removed: remove_gamepad(e.id); break;
    case p::InputEvent::none: break;
  }
}

void Input::apply_settings(const WheelSettings& settings) {
  // old refers to m_wheel_settings itself and not to a copy, so the comparisons have to be
  // finished before the assignment below.
  const WheelSettings& old = m_wheel_settings;
  const bool axes_changed = settings.steer_axis != old.steer_axis ||
                            settings.accel_axis != old.accel_axis ||
                            settings.brake_axis != old.brake_axis ||
                            settings.accel_invert != old.accel_invert ||
                            settings.brake_invert != old.brake_invert ||
                            settings.accel_half != old.accel_half ||
                            settings.brake_half != old.brake_half;
  m_wheel_settings = settings;
  if (axes_changed && m_wheel.joystick) describe_wheel_axes();
}

// True once for each press: the latch remembers that the button was down at the previous call.
// With no wheel, or a button number the wheel lacks, the latch is cleared.
bool Input::wheel_menu_pressed() {
  const int button = m_wheel_settings.buttons[10];
  if (!m_wheel.joystick || button < 0 || button >= p::joystick_button_count(m_wheel.joystick)) {
    m_wheel_menu_latch = false;
    return false;
  }
  const bool held = p::joystick_button(m_wheel.joystick, button);
  const bool pressed = held && !m_wheel_menu_latch;
  m_wheel_menu_latch = held;
  return pressed;
}

// Reports buttons pressed while Guide is held, combined over the pads, and sets the suppress bits
// that player_pad looks at. It relies on being called regularly, since a press is found by
// comparison with the previous call.
void Input::pad_shortcuts(std::array<bool, 7>& out, bool enabled) {
  out.fill(false);
  if (m_slots.empty()) return;
  if (!enabled) {
    for (PadSlot& slot : m_slots) {
      // Clearing the bits hands the pads back to the game when shortcuts are turned off in the
      // middle of a chord.
      if (slot.pad) slot.chord_previous = slot.chord_suppress = 0;
    }
    return;
  }
  // The order sets the bit numbers used below: 0 to 4 for A to the left shoulder, 5 for left and 6
  // for right on the d-pad.
  static constexpr int chord_buttons[7] = {button_a, button_x, button_y, button_start,
                                           button_left_shoulder, button_dpad_left,
                                           button_dpad_right};
  for (PadSlot& slot : m_slots) {
    if (!slot.pad) continue;
    u8 v = 0;
    for (int i = 0; i < 7; ++i) {
      if (p::gamepad_button(slot.pad, chord_buttons[i])) v |= u8(1u << i);
    }
    const bool guide = p::gamepad_button(slot.pad, button_guide);
    // With Guide held, pressing A makes v and fresh 0x01. On the next call chord_previous holds
    // that bit, so fresh is 0 while chord_suppress stays 0x01 until A is released.
    const u8 fresh = guide ? u8(v & ~slot.chord_previous) : 0;
    slot.chord_previous = v;
    // A button pressed with Guide stays away from the game until it is let
    // go, even when Guide goes first.
    slot.chord_suppress = u8(v & (fresh | slot.chord_suppress));
    // The first five are reported for one call per press.
    for (int i = 0; i < 5; ++i) out[size_t(i)] = out[size_t(i)] || (fresh >> i) & 1;
    // The two directions are reported for as long as they are held, and in reverse order: out[5]
    // is right and out[6] is left.
    out[5] = out[5] || (slot.chord_suppress >> 6) & 1;
    out[6] = out[6] || (slot.chord_suppress >> 5) & 1;
  }
}

// The port bits are active low, so a pressed stick clears its bit. True means Guide is held,
// whether or not a stick is pressed.
bool Input::service_test_chord(const PadSlot& slot, u8& system_port) const {
  if (!slot.pad || !p::gamepad_button(slot.pad, button_guide)) return false;
  if (p::gamepad_button(slot.pad, button_left_stick)) system_port &= u8(~0x08);
  if (p::gamepad_button(slot.pad, button_right_stick)) system_port &= u8(~0x04);
  return true;
}

// A chord in progress hides the player's whole pad, not just the suppressed buttons, so callers
// must expect null even with a pad connected.
const PadSlot* Input::player_pad(int player) const {
  for (const PadSlot& slot : m_slots) {
    if (int(slot.player) == player && slot.pad && slot.chord_suppress == 0) return &slot;
  }
  return nullptr;
}

const PadSlot* Input::usable_pad(int player) const { return player_pad(player); }

bool Input::pad_button_down(int player, int button) const {
  if (button < 0) return false;
  const PadSlot* slot = player_pad(player);
  return slot && p::gamepad_button(slot->pad, button);
}

// Returns the lowest-numbered button when several are down, or -1 for none.
int Input::pressed_pad_button(int player) const {
  const PadSlot* slot = player_pad(player);
  if (!slot) return -1;
  for (int b = 0; b < p::gamepad_button_count; ++b) {
    if (p::gamepad_button(slot->pad, b)) return b;
  }
  return -1;
}

void Input::read_pad_axes(int player, std::array<i16, 6>& out) const {
  out.fill(0);
  const PadSlot* slot = player_pad(player);
  if (!slot) return;
  for (int a = 0; a < 6; ++a) out[size_t(a)] = p::gamepad_axis(slot->pad, a);
}

// Finds the axis that has moved furthest from rest, by more than 12000; on a tie the lower number
// stays. If one axis is off by 13000 and another by 20000, the second is returned. above is
// written only when an axis is found.
int Input::moved_pad_axis(int player, const std::array<i16, 6>& rest, bool* above) const {
  const PadSlot* slot = player_pad(player);
  if (!slot) return -1;
  int best = -1;
  int best_distance = 12000;
  bool best_above = false;
  for (int a = 0; a < 6; ++a) {
    const int value = p::gamepad_axis(slot->pad, a);
    // Computed as int because the distance can reach 65535, beyond an i16.
    const int distance = std::abs(value - int(rest[size_t(a)]));
    if (distance > best_distance) {
      best = a;
      best_distance = distance;
      best_above = value > rest[size_t(a)];
    }
  }
  if (best >= 0 && above) *above = best_above;
  return best;
}

std::vector<std::string> Input::pad_names() const {
  // There are two entries whatever is connected, and an empty string marks a position without a
  // pad.
  std::vector<std::string> names(2);
  for (int player = 0; player < 2; ++player) {
    for (const PadSlot& slot : m_slots) {
      if (int(slot.player) != player || !slot.pad) continue;
      std::string name = p::gamepad_name(slot.pad);
      names[size_t(player)] = name.empty() ? "gamepad" : name;
      break;
    }
  }
  return names;
}

// Returns a copy. While touch is active and player 1 has no usable pad, the copy gains a virtual
// slot for that player, and m_slots itself is unchanged.
std::vector<PadSlot> Input::pad_slots() const {
  std::vector<PadSlot> out = m_slots;
  if (touch.active && !player_pad(0)) {
    PadSlot slot;
    slot.player = 0;
    slot.is_virtual = true;
    out.push_back(slot);
  }
  return out;
}

void Input::take_frame_settings(const Config& c, const PadBindings& b, const ViewParams& v) {
  lightgun_recoil = c.lightgun_recoil;
  lightgun_pad_centred = c.lightgun_pad_centred;
  // The percentage is held to 25..300, giving a speed factor from 0.25 to 3.
  stick_aim_speed = float(std::clamp<u32>(c.lightgun_stick_sensitivity, 25, 300)) / 100.0f;
  recoil_strength = c.lightgun_recoil_strength;
  for (int g = 0; g < 2; ++g) {
    for (int i = 0; i < gun_button_count; ++i) gun_buttons[size_t(g)][size_t(i)] = i32(c.gun_buttons[size_t(g)][size_t(i)]);
  }
  bindings = b;
  // A zero sensitivity would divide the curve's exponent by zero and a dead
  // zone of the whole axis would leave no travel: both are kept inside the
  // range where the curve means something.
  stick_sensitivity = std::max(float(c.pad_stick_sensitivity), 1.0f) / 100.0f;
  // A setting of 10 gives 3276.7 axis units; 100 would give 32767 and is held to 32766, which
  // leaves one unit of travel.
  stick_dead_zone = std::min(float(c.pad_stick_deadzone) * 32767.0f / 100.0f, 32766.0f);
  pad_rumble = c.pad_rumble;
  pad_rumble_strength = c.pad_rumble_strength;
  pad_rumble_cornering = c.pad_rumble_cornering;
  view = v;
}

}  // namespace vrn::osd
