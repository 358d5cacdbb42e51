#pragma once
// The drive board behind a driving cabinet's steering wheel: the command
// bytes the game sends it, the two motor controllers whose registers those
// bytes set, and the host wheel's haptic effects that play the result.
//
// ffb_commands.cpp: the byte decoders and the shared force helpers
// ffb_models.cpp:   the daytona and indy controllers
// wheel_haptics.cpp: the constant-force and sine effects on the host device
// (The Input object's per-frame force code is in ffb_wheel.cpp and
// pad_rumble.cpp.)
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "app/platform/haptics.h"
#include "base/types.h"

namespace vrn::osd {

// One emulated frame of the force clock, and half of it.
inline constexpr double ffb_frame_ms = 17.383897295934776;
inline constexpr double ffb_half_frame_ms = ffb_frame_ms / 2;

enum class FfbKind : u8 {
  off = 0,
  keep = 1,  // the byte changes nothing; never stored
  spring = 2,
  damper = 3,
  torque_plus = 4,
  torque_minus = 5,
  torque_centre = 6,
};

struct FfbCommand {
  FfbKind kind = FfbKind::off;
  i32 strength = 0;        // command units, 0 up to about 2200
  bool modulated = false;  // chopped or vibrated by the level register
  i32 deadband = 0;        // spring: cabinet-position dead band
  i32 ramp_origin = 0;     // spring: where the force ramp starts
  i32 ramp_end = 0;        // spring: where it ends; 0 a plain spring past 1500
  i32 level = -1;          // level-register value the byte carries, -1 none
  bool operator==(const FfbCommand&) const = default;
};

inline bool is_torque(FfbKind kind) {
  return kind == FfbKind::torque_plus || kind == FfbKind::torque_minus ||
         kind == FfbKind::torque_centre;
}

// +1, -1 or 0: which way a torque pushes; a centring torque pushes back
// towards 512.
int effect_direction(const FfbCommand& command, int position);
// 0 within 1500 of centre, then rising to `scale` over the next 14000.
i64 force_deadband(i64 value, i64 scale);
// A steering value as the controllers' -128..128 position.
int scale_to_128(int value, unsigned num, unsigned den);

FfbCommand decode_daytona_command(u8 byte);
FfbCommand decode_indy_command(u8 byte);
FfbCommand decode_rally_command(u8 byte);
// The daytona byte a vr byte stands for; none for bytes the board ignores.
std::optional<u8> translate_vr_command(u8 byte);

// Cabinet boards publish floats; anything not finite counts as no force.
inline float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Milliseconds counters wrap instead of overflowing.
inline i32 add_ms(i32 counter, i32 ms) { return i32(u32(counter) + u32(ms)); }

// floor(128 sin(pi i / 128)), i = 0..127.
extern const u8 half_sine[128];

// The daytona board's motor controller.
struct DaytonaForceModel {
  bool on = false;
  u8 effect = 0;
  i32 base = 0;  // wheel_drive_dip x 4, set every force frame
  i32 add = 0;
  u8 way = 0;  // 0 damping, 1, 2
  i32 power = 0;
  double fraction_ms = 0.0;
  bool oscillating = false;
  i32 count = 0;
  i32 turn_ms = 0;
  i32 centre_ms = 0;
  bool centred = true;

  // (way, power 0..63) for a position -128..128.
  std::pair<int, int> step(int position, double elapsed_ms, int breakaway);
};

// The indy board's motor controller.
struct IndyForceModel {
  u8 effect = 0x10;
  u8 centre = 0x80;  // 0xFF reads as 0x80
  i32 base = 2;
  i32 period = 0;
  i32 swing = 0;
  i32 dip = 0;  // wheel_drive_dip, set every force frame
  i32 up = 0;
  i32 down = 0;
  i32 bias_up = 0;
  i32 bias_down = 0;
  i32 sample = 128;
  i32 since_sample_ms = 0;
  double fraction_ms = 0.0;
  i32 clock_ms = 0;

  // (up, down), each 0..63, for a steering byte 0..255.
  std::pair<int, int> step(int position, double elapsed_ms);
  void spring(int position, int shift, bool damp_other);
  int centre_position() const { return centre == 0xFF ? 0x80 : centre; }
};

// The wheel's haptic device with its infinite constant-force effect and,
// when the device has one, an infinite sine for vibration.
class WheelHaptics {
 public:
  explicit WheelHaptics(platform::Haptics& ops = platform::sdl_haptics()) : m_ops(&ops) {}
  WheelHaptics(const WheelHaptics&) = delete;
  WheelHaptics& operator=(const WheelHaptics&) = delete;
  ~WheelHaptics() { close(); }

  // Takes the handle; closes it on failure.
  bool open(platform::HapticHandle haptic);
  void set_constant(int level);
  void set_sine(int magnitude, int period_ms);
  void set_autocentre(int level);
  void close();

  bool has_sine() const { return sine_effect >= 0; }
  platform::Haptics& ops() { return *m_ops; }

  std::string name = "none";
  platform::HapticHandle haptic = nullptr;
  i32 constant_effect = -1;
  i32 sine_effect = -1;

 private:
  platform::Haptics* m_ops;
};

}  // namespace vrn::osd
