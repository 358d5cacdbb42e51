// The cabinet's analog inputs (steering, pedals, sticks, handlebars, a bat,
// a ski board) as the board's converter reads them: a byte per channel,
// from the wheel when it serves the control, else the player's pad, else
// the channel's rest value.
#include <algorithm>
#include <cmath>

#include "osd/input.h"

namespace vrn::osd {

namespace p = platform;

namespace {

// Role of each control code: 1 lateral of player 1, 2 vertical of player 1,
// 3 lateral of player 2, 4 vertical of player 2, 5 pedal, 6 brake, 7 second
// pedal; 0 not a control.
constexpr u8 roles[23] = {0, 1, 5, 6, 5, 1, 1, 2, 1, 2, 3, 4, 1, 1, 2, 1, 1, 2, 1, 5, 7, 3, 4};

int role_of(u8 control) { return control < 23 ? roles[control] : 0; }

// A converter reading: the value rounded and held inside the byte.
u8 to_byte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return u8(value);
}

constexpr std::array<int, pad_axis_count> default_axes = {0, 1, 5, 4, 2, 3};

}  // namespace

float stick_curve(i16 value, float dead_zone, float exponent, float sensitivity) {
  // Inside these limits the curve keeps some travel and a finite exponent.
  const float d = std::clamp(std::isnan(dead_zone) ? 0.0f : dead_zone, 0.0f, 32766.0f);
  const float s = sensitivity > 0.01f ? sensitivity : 0.01f;
  const int x = value == -32768 ? -32767 : value;
  const float magnitude = float(std::abs(x)) - d;
  if (magnitude <= 0.0f) return 0.5f;
  const float shaped = std::pow(magnitude / (32767.0f - d), exponent / s);
  return 0.5f + 0.5f * (x < 0 ? -shaped : shaped);
}

int classify_analog_control(u8 control, bool fishing) {
  switch (role_of(control)) {
    case 1: return 0;
    case 2: return 1;
    case 3: return fishing ? 4 : 0;
    case 4: return fishing ? 5 : 1;
    case 5:
    case 7: return 2;
    case 6: return 3;
    default: return 6;
  }
}

float Input::wheel_axis_value(i32 axis, bool inverted, bool half) const {
  const float v = float(wheel_axis_reading(axis));
  float position;
  if (half) {
    // A half-axis pedal travels from 0 to one end only.
    position = inverted ? v * (-1.0f / 32768.0f) : v / 32767.0f;
  } else {
    position = (v + 32768.0f) / 65535.0f;
    if (inverted) position = 1.0f - position;
  }
  return std::clamp(position, 0.0f, 1.0f);
}

bool Input::wheel_channel_value(const rom::AnalogChannel& channel, u8& out) const {
  if (!m_wheel.joystick) return false;
  const float min = channel.min;
  const float max = channel.max;
  switch (channel.control) {
    case 1:    // steer
    case 5:    // bank
    case 12: {  // handle
      const i32 axis = m_wheel.steer_axis;
      if (axis < 0) return false;
      const bool moved = axis >= 8 || (m_wheel.live_axes >> axis) & 1;
      // Until the axis has moved the wheel reads centre: some report a
      // stale value until their first motion.
      float e = moved ? (float(wheel_axis_reading(axis)) + 32768.0f) / 65535.0f : 0.5f;
      const float f = float(m_wheel_settings.steer_deadzone) * 0.5f / 100.0f;
      const float offset = e - 0.5f;
      if (f > 0.0f && std::fabs(offset) <= f) {
        e = 0.5f;
      } else if (f > 0.0f) {
        e = 0.5f + 0.5f * (offset < 0 ? -1.0f : 1.0f) * (std::fabs(offset) - f) / (0.5f - f);
      }
      const float range = float(std::max<u32>(m_wheel_settings.steer_degrees, 1)) /
                          float(std::max<u32>(m_wheel_settings.lock_degrees, 1));
      const float m = std::clamp(range * (e - 0.5f) + 0.5f, 0.0f, 1.0f);
      const u8 byte = to_byte((max - min) * m + min + 0.5f);
      out = channel.reverse ? u8(channel.min + channel.max - byte) : byte;
      return true;
    }
    case 2:   // accel
    case 4:   // throttle
    case 3: {  // brake
      const bool brake = channel.control == 3;
      const i32 axis = brake ? m_wheel.brake_axis : m_wheel.accel_axis;
      if (axis < 0) return false;
      const float position = brake ? wheel_axis_value(axis, m_wheel.brake_inverted, m_wheel.brake_half)
                                   : wheel_axis_value(axis, m_wheel.accel_inverted, m_wheel.accel_half);
      out = channel.reverse ? to_byte(max - position * (max - min) + 0.5f)
                            : to_byte(min + position * (max - min) + 0.5f);
      return true;
    }
    default: return false;
  }
}

u8 Input::analog_channel_value(const rom::AnalogChannel& channel, float exponent,
                               bool fishing) const {
  u8 from_wheel = 0;
  if (wheel_channel_value(channel, from_wheel)) return from_wheel;
  const int role = role_of(channel.control);
  if (role == 0) return channel.rest;
  int player = (role == 3 || role == 4 || role == 7) ? 1 : 0;
  int slot = pad_aim_x;
  switch (role) {
    case 1: slot = pad_aim_x; break;
    case 2: slot = pad_aim_y; break;
    case 3: slot = pad_aim_x; break;
    case 4: slot = pad_aim_y; break;
    case 5:
    case 7: slot = pad_accel; break;
    case 6: slot = pad_brake; break;
  }
  if (fishing && (role == 3 || role == 4)) {
    // The fishing reel's second stick is player 1's right stick.
    player = 0;
    slot = role == 3 ? pad_lever_x : pad_lever_y;
  }
  const PadSlot* found = player_pad(player);
  if (!found && (player == 1 || !touch.active)) return channel.rest;
  const p::PadHandle pad = found ? found->pad : nullptr;
  const size_t pl = size_t(player);
  const i32 code = bindings.axes[pl][size_t(slot)];
  const bool inverted = bindings.axis_invert[pl][size_t(slot)];
  const int axis = code == -2 ? -1 : code < 0 || code >= p::gamepad_axis_count ? default_axes[size_t(slot)] : code;

  float position = 0.0f;
  if (role <= 4) {
    int value = axis < 0 ? 0 : pad_axis(player, pad, axis);
    if (inverted) value = value == -32768 ? 32767 : -value;
    position = stick_curve(i16(value), stick_dead_zone, exponent, stick_sensitivity);
  } else {
    if (axis >= 4) {
      int v = std::max(0, int(pad_axis(player, pad, axis)));
      if (inverted) v = 32767 - v;
      position = float(std::max(v - 1024, 0)) / 31743.0f;
    } else if (axis >= 0) {
      int v = pad_axis(player, pad, axis);
      if (inverted) v = -v;
      position = float(std::max(v + 32768, 0)) / 65535.0f;
    }
    if (binding_down(player, pad, bindings.axis_buttons[pl][size_t(slot)])) position = 1.0f;
    if ((role == 5 || role == 6) && position <= 0.0f) {
      return channel.reverse ? u8(channel.max + channel.min - channel.rest) : channel.rest;
    }
  }
  position = std::clamp(position, 0.0f, 1.0f);
  const u8 byte = to_byte(float(channel.max - channel.min) * position + float(channel.min) + 0.5f);
  return channel.reverse ? u8(channel.min + channel.max - byte) : byte;
}

}  // namespace vrn::osd
