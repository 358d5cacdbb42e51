// The drive board felt through gamepads: one rumble level for every pad,
// made of the torque commands' impacts, the Model 3 cabinet feedback and
// cornering (the steering stick pushed far out).
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/log.h"
#include "osd/input.h"

namespace vrn::osd {

namespace p = vrn::platform;

void Input::update_pad_rumble(const rom::GameSpec& game) {
  // Neither a gamepad nor the on-screen pad: no rumble to work out.
  if (m_slots.empty() && !touch.active) return;
  const i64 R = i64(std::min<u32>(pad_rumble_strength, 100)) * 65535 / 100;
  const bool cabinet = m_feedback.active != 0;
  i64 impact = 0;
  i64 cornering = 0;
  if (!pad_rumble || (!has_steering_channel(game) && !cabinet) || wheel_force_active(game)) {
    m_pad_rumble_level = 0;
    m_pad_rumble_hold = 0;
  } else {
    // Player 1's steering stick; the on-screen pad's reads centred.
    i64 e = 0;
    if (const PadSlot* slot = player_pad(0)) {
      const i32 code = bindings.axes[0][0];
      const int axis = code >= 0 && code < p::gamepad_axis_count ? code : 0;
      e = p::gamepad_axis(slot->pad, axis);
      if (bindings.axis_invert[0][0]) e = -e;
    }
    const FfbCommand& cmd = m_ffb_command;
    if (cmd.strength >= 1 && !cmd.modulated && is_torque(cmd.kind)) {
      const i64 q = R / 4;
      impact = q + (R - q) * cmd.strength / 1024;
      const int dir = effect_direction(cmd, int(e));
      // A change of direction is felt as a knock.
      if (dir != m_pad_impact_direction) {
        m_pad_impact_direction = dir;
        impact = std::min<i64>(impact * 3 / 2, 65535);
      }
    }
    if (cabinet) {
      const float v = std::max(std::fabs(finite_or_zero(m_feedback.force_x)),
                               finite_or_zero(m_feedback.vibration));
      if (v > 0.05f) impact = std::max(impact, i64(std::min(double(R) * v, 1e9)));
    }
    const i64 z = i64(stick_dead_zone);
    const i64 magnitude = e < 0 ? -e : e;
    if (pad_rumble_cornering && magnitude > z) {
      const i64 m = std::max<i64>(32767 - z, 1);
      cornering = (2 * R / 5) * std::min(magnitude - z, m) / m;
    }
  }
  if (log::level() <= log::debug) {
    log::write(log::debug, "pad rumble: effect=%d impact=%d cornering=%d", int(m_ffb_command.kind),
               int(impact), int(cornering));
  }
  // Short impacts hold for twelve frames, about 200 ms.
  const i64 source = std::max(impact, cornering);
  if (source > 0) {
    m_pad_rumble_level = i32(std::min<i64>(source, 0x7FFFFFFF));
    m_pad_rumble_hold = 12;
  } else if (m_pad_rumble_hold > 0 && --m_pad_rumble_hold == 0) {
    m_pad_rumble_level = 0;
    m_pad_impact_direction = 0;
  }

  const u16 low = u16(std::clamp(m_pad_rumble_level, 0, 65535));
  const u16 high = u16(std::clamp(m_pad_rumble_level / 2, 0, 65535));
  for (PadSlot& slot : m_slots) {
    if (slot.pad && slot.rumble.due(low, high)) p::rumble_gamepad(slot.pad, low, high, 250);
  }
}

}  // namespace vrn::osd
