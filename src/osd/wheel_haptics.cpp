// The wheel's haptic device: one constant force and an optional sine, both
// running from creation to close, so a force change is only an update.
#include <algorithm>

#include "app/log.h"
#include "osd/ffb.h"

namespace vrn::osd {

namespace {

// The clamp keeps the value within i16 and symmetric, so a level of -40000 becomes -32767 instead
// of wrapping to a push the other way.
platform::HapticEffect constant_effect_of(int level) {
  platform::HapticEffect e;
  e.type = platform::HapticEffect::constant;
  e.level = i16(std::clamp(level, -32767, 32767));
  return e;
}

// A negative magnitude becomes 0, which silences the sine, and a period above 65535 ms is cut to
// fit its u16.
platform::HapticEffect sine_effect_of(int magnitude, int period_ms) {
  platform::HapticEffect e;
  e.type = platform::HapticEffect::sine;
  e.direction[0] = 1;
  e.magnitude = i16(std::clamp(magnitude, 0, 32767));
  e.period_ms = u16(std::clamp(period_ms, 0, 65535));
  return e;
}

}  // namespace

// Takes the device over: a failed open closes it here, so the caller must not use that handle
// afterwards. A device held before is released first, which also resets both effect ids to -1.
bool WheelHaptics::open(platform::HapticHandle device) {
  close();
  if (!device) return false;
  const u32 features = m_ops->features(device);
  if (!(features & platform::haptic_constant)) {
    if (log::level() <= log::debug) {
      log::write(log::debug, "wheel FFB: SDL haptic device lacks a constant-force effect");
    }
    m_ops->close(device);
    return false;
  }
  // Created at level 0, so starting the effect further down applies no force until set_constant()
  // updates it.
  const int id = m_ops->create_effect(device, constant_effect_of(0));
  if (id < 0) {
    if (log::level() <= log::info) {
      log::write(log::info, "wheel FFB: could not create the force effect: %s",
                 m_ops->error().c_str());
    }
    m_ops->close(device);
    return false;
  }
  haptic = device;
  name = "SDL haptic";
  constant_effect = id;
  m_ops->set_gain(device, 100);
  m_ops->run_effect(device, id);
  // The sine may be missing or fail to be created without failing the open; sine_effect then stays
  // -1 and set_sine() returns without doing anything.
  if (features & platform::haptic_sine) {
    const int sine = m_ops->create_effect(device, sine_effect_of(0, 20));
    if (sine >= 0) {
      sine_effect = sine;
      m_ops->run_effect(device, sine);
    }
  }
  if (log::level() <= log::debug) {
    log::write(log::debug, "wheel FFB: SDL haptic, %d simultaneous effect(s), constant/sine 1/%d",
               m_ops->max_playing(device), has_sine() ? 1 : 0);
  }
  return true;
}

void WheelHaptics::set_constant(int level) {
  if (!haptic || constant_effect < 0) return;
  m_ops->update_effect(haptic, constant_effect, constant_effect_of(level));
}

void WheelHaptics::set_sine(int magnitude, int period_ms) {
  if (!haptic || sine_effect < 0) return;
  m_ops->update_effect(haptic, sine_effect, sine_effect_of(magnitude, period_ms));
}

void WheelHaptics::set_autocentre(int level) {
  if (haptic) m_ops->set_autocentre(haptic, level);
}

// May be called with nothing open, as open() does: the device part is skipped and only the fields
// are reset.
void WheelHaptics::close() {
  if (haptic) {
    // The effects go before the device, because their ids mean something only while it is open.
    for (i32 id : {sine_effect, constant_effect}) {
      if (id < 0) continue;
      m_ops->stop_effect(haptic, id);
      m_ops->destroy_effect(haptic, id);
    }
    m_ops->stop_all(haptic);
    // Let the wheel centre itself once the program lets it go.
    m_ops->set_autocentre(haptic, 50);
    m_ops->close(haptic);
    haptic = nullptr;
  }
  constant_effect = -1;
  sine_effect = -1;
  name = "none";
}

}  // namespace vrn::osd
