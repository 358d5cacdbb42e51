#pragma once
// The steering wheel's force-feedback device: SDL's haptic calls, behind an
// interface so the force code can be watched on a recording stand-in. Only
// haptics.cpp includes SDL.
#include <string>

#include "app/platform/input_devices.h"
#include "base/types.h"

namespace vrn::platform {

using HapticHandle = void*;

// Feature bits, SDL's numbers.
inline constexpr u32 haptic_constant = 1u << 0;
inline constexpr u32 haptic_sine = 1u << 1;
inline constexpr u32 haptic_gain = 1u << 12;
inline constexpr u32 haptic_autocenter = 1u << 13;

// The two effects the wheel runs. Fields not used by a type stay 0.
struct HapticEffect {
  enum Type : u8 { constant, sine } type = constant;
  i16 level = 0;       // constant: signed level
  i16 magnitude = 0;   // sine
  u16 period_ms = 0;   // sine
  i32 direction[3]{};  // cartesian components
};

class Haptics {
 public:
  virtual ~Haptics() = default;
  // Opening: the joystick's own haptic device, else one found by name.
  virtual HapticHandle open_from_joystick(JoystickHandle joystick) = 0;
  virtual int device_count() = 0;
  virtual std::string device_name(int index) = 0;
  virtual HapticHandle open(int index) = 0;
  virtual void close(HapticHandle haptic) = 0;

  virtual u32 features(HapticHandle haptic) = 0;
  virtual int max_playing(HapticHandle haptic) = 0;
  // A new effect's id, -1 on failure (see `error`).
  virtual int create_effect(HapticHandle haptic, const HapticEffect& effect) = 0;
  virtual bool update_effect(HapticHandle haptic, int id, const HapticEffect& effect) = 0;
  // Runs with infinite iterations.
  virtual bool run_effect(HapticHandle haptic, int id) = 0;
  virtual void stop_effect(HapticHandle haptic, int id) = 0;
  virtual void destroy_effect(HapticHandle haptic, int id) = 0;
  virtual void stop_all(HapticHandle haptic) = 0;
  virtual void set_gain(HapticHandle haptic, int gain) = 0;
  virtual void set_autocentre(HapticHandle haptic, int level) = 0;
  virtual std::string error() = 0;
};

// SDL's haptic subsystem.
Haptics& sdl_haptics();

}  // namespace vrn::platform
