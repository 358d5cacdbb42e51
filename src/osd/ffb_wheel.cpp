// What the host's steering wheel feels: the drive board's command bytes
// decoded into the current command and the controllers' registers, and once
// a frame the force that command (or a Model 3 cabinet board's ready-made
// description) asks for, sent to the wheel's haptic effects or, failing
// those, as joystick rumble.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/log.h"
#include "osd/input.h"
#include "state/archive.h"

namespace vrn::osd {

namespace p = vrn::platform;
using rom::DriveProtocol;

namespace {

// Two frames: a chop slower than this is felt as on and off, a faster one
// as vibration.
constexpr double two_frames_ms = 2 * ffb_frame_ms;

// Limits a frame's steering change to 1024, so that force * clamp_j(J) / 1024 is a drag that grows
// with speed but stays within the force itself.
i64 clamp_j(i64 j) { return std::clamp<i64>(j, -1024, 1024); }
i64 sign(i64 v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }
i64 magnitude(i64 v) { return v < 0 ? -v : v; }
// A settings percentage or count as the signed number the formulas expect.
i64 setting(u32 v) { return i64(std::min<u32>(v, 0x7FFFFFFF)); }

// trunc(scale x f) without leaving the range the force sums can hold.
i64 scaled(i64 scale, float f) {
  // The clamp comes before the cast because converting a double that does not fit into an i64 is
  // undefined.
  const double v = double(scale) * double(finite_or_zero(f));
  return i64(std::clamp(v, -1e12, 1e12));
}

}  // namespace

bool has_steering_channel(const rom::GameSpec& game) {
  for (const rom::AnalogChannel& channel : game.analog) {
    const auto control = rom::AnalogControl(channel.control);
    if (control == rom::AnalogControl::steer || control == rom::AnalogControl::bank ||
        control == rom::AnalogControl::handle) {
      return true;
    }
  }
  return false;
}

// ---- attaching to the wheel ---------------------------------------------------

void Input::attach_wheel_forces() {
  // The records of what the device last got start over. -1 for the vibration counts as non-zero,
  // so a first level of 0 is still sent, and a period of 0 makes the first real vibration differ.
  m_force_sent = 0;
  m_vibration_sent = -1;
  m_sine_period_sent = 0;
  m_wheel_rumble = {};
  if (!m_wheel_settings.ffb || !m_wheel.joystick) return;
  p::Haptics& ops = m_haptics_ops ? *m_haptics_ops : p::sdl_haptics();
  auto haptics = std::make_unique<WheelHaptics>(ops);
  p::HapticHandle device = ops.open_from_joystick(m_wheel.joystick);
  if (!device) {
    const std::string joystick_name = p::joystick_name(m_wheel.joystick);
    if (log::level() <= log::debug) {
      log::write(log::debug, "wheel FFB: not a haptic joystick (%s); searching haptic devices by name",
                 ops.error().c_str());
    }
    // A name is accepted only when exactly one haptic device bears it; with two alike there is no
    // telling which belongs to this joystick.
    int matches = 0;
    int found = -1;
    const int count = ops.device_count();
    for (int i = 0; i < count; ++i) {
      if (ops.device_name(i) == joystick_name) {
        ++matches;
        found = i;
      }
    }
    if (matches == 1) {
      device = ops.open(found);
    } else if (log::level() <= log::debug) {
      log::write(log::debug, "wheel FFB: %d haptic device(s) named \"%s\"", matches,
                 joystick_name.c_str());
    }
  }
  if (device && haptics->open(device)) {
    if (log::level() <= log::info) {
      log::write(log::info, "wheel force feedback: %s%s", haptics->name.c_str(),
                 haptics->has_sine() ? " (with rumble)" : "");
    }
    // The device's own centring stands in until the steering axis first reports;
    // update_wheel_force then turns it off, so that it does not add to the computed force.
    haptics->set_autocentre(50);
    m_wheel.autocentre_pending = true;
    m_wheel.haptics = std::move(haptics);
    return;
  }
  if (log::level() <= log::info) {
    log::write(log::info, "wheel has no constant-force effect; using plain rumble");
  }
}

// close_wheel calls this before it closes the joystick, so the haptics object goes while the
// joystick it was attached for is still open.
void Input::release_wheel_forces() {
  m_wheel.haptics.reset();
  m_force_sent = 0;
  m_vibration_sent = -1;
}

// ---- decoding -------------------------------------------------------------------

void Input::decode_drive_board(const rom::GameSpec& game, std::span<const u8> bytes) {
  // Bytes are taken in order and a later command replaces an earlier one. Besides the general
  // command, indy and daytona bytes set controller registers that keep their values between
  // frames.
  for (u8 b : bytes) {
    if (log::level() <= log::trace) log::write(log::trace, "drive board: %02X", b);
    DriveProtocol protocol = game.drive_protocol;
    if (protocol == DriveProtocol::vr) {
      const std::optional<u8> translated = translate_vr_command(b);
      if (!translated) continue;
      // From here on the byte is a daytona byte, for the registers as well as for the command
      // decoder.
      b = *translated;
      protocol = DriveProtocol::daytona;
    }
    FfbCommand command;
    if (protocol == DriveProtocol::indy) {
      if (b >= 0x70 && b <= 0x7F) m_indy.base = ((b >> 1) & 7) + 2;
      else if (b >= 0x90 && b <= 0x9F) m_indy.centre = u8((m_indy.centre & 0x0F) | ((b & 0x0F) << 4));
      else if (b >= 0xA0 && b <= 0xAF) m_indy.period = b & 7;
      else if (b >= 0xB0 && b <= 0xBF) m_indy.swing = b & 7;
      else if (b >= 0xC0 && b <= 0xCF) m_indy.centre = u8((m_indy.centre & 0xF0) | (b & 0x0F));
      else if (b < 0x70) m_indy.effect = b;
      command = decode_indy_command(b);
    } else if (protocol == DriveProtocol::rally) {
      command = decode_rally_command(b);
    } else {  // daytona, translated vr, and anything unknown
      if (b < 0x10) {
        // Low bits 5 to 7, or 0x0A, switch the motor on: 0x05 and 0x0D do, 0x00 does not.
        // Switching off also drops the added level, which 0x70..0x7F must then set again.
        if (b == 0x0A || (b & 7) >= 5) {
          m_daytona.on = true;
        } else {
          m_daytona.on = false;
          m_daytona.add = 0;
        }
      } else if (b < 0x70) {
        m_daytona.effect = b;
      } else if (b < 0x80) {
        m_daytona.add = ((b >> 1) & 7) + 2;
      }
      command = decode_daytona_command(b);
    }
    // A negative level means the byte carried none. Level and kind are tested separately, so a
    // rally chop byte alters the level under a torque that keeps running.
    if (command.level >= 0) m_level_register = command.level;
    if (command.kind != FfbKind::keep) m_ffb_command = command;
  }
}

void Input::set_cabinet_feedback(const hw::CabinetFeedback& feedback) { m_feedback = feedback; }

// Decides between real force and the rumble fallback in update_wheel_force. The steering axis must
// be known, since the force code shifts live_axes by its number.
bool Input::wheel_force_active(const rom::GameSpec& game) const {
  return m_wheel.joystick && m_wheel.haptics && m_wheel_settings.ffb &&
         (game.drive_board || m_feedback.active != 0) && m_wheel.steer_axis >= 0;
}

// ---- one force frame --------------------------------------------------------------

void Input::update_wheel_force(const rom::GameSpec& game) {
  if (!m_wheel.joystick) return;
  m_ffb_clock_ms += ffb_frame_ms;
  const WheelSettings& s = m_wheel_settings;
  const DriveProtocol protocol = game.drive_protocol;
  const bool active = wheel_force_active(game);
  const bool cabinet = m_feedback.active != 0;

  i64 g = 0;    // the force
  i64 S = 0;    // the panel spring under it
  i64 D = 0;    // vibration
  int period = 20;
  i64 c = 0;
  if (active) {
    // H is full force at the chosen strength: 32767 at 100 percent and 65534 at the limit of 200,
    // which the clamp on K brings back into range. I, the command engine's scale, is then 32767 *
    // 32 / 63 = 16643 at 100 percent, and hold 3185.
    const i64 H = i64(std::min<u32>(s.ffb_strength, 200)) * 32767 / 100;
    const i64 I = H * 32 / 63;
    const i64 hold = I * 196 / 1024;
    // Both angles are divisors below, so zero becomes 1.
    const i64 steer_deg = std::max<i64>(setting(s.steer_degrees), 1);
    const i64 lock_deg = std::max<i64>(setting(s.lock_degrees), 1);
    const i64 dip = setting(s.drive_dip);

    // A steering axis that has not moved since the wheel opened reads
    // centred: some wheels report a stale position until touched.
    const i32 axis = m_wheel.steer_axis;
    const bool live = axis >= 8 || ((m_wheel.live_axes >> axis) & 1);
    if (live) {
      if (m_wheel.autocentre_pending) {
        m_wheel.haptics->set_autocentre(0);
        m_wheel.autocentre_pending = false;
      }
      c = p::joystick_axis(m_wheel.joystick, axis);
    }
    // The steering change since the last frame that had force; the drag terms are built on it.
    const i64 J = c - m_prev_steer;
    m_prev_steer = i32(c);
    // The position as a share of the game's lock and not of the wheel's travel: with 900 degrees
    // of wheel and 270 of lock, c = 5000 becomes 16666.
    const i64 L = std::clamp<i64>(steer_deg * c / lock_deg, -32767, 32767);

    const i64 d = I * setting(s.panel_spring) / 100;
    const bool panel = protocol == DriveProtocol::daytona || protocol == DriveProtocol::rally ||
                       protocol == DriveProtocol::vr;
    S = panel ? force_deadband(c, d) : 0;
    // Both registers are set from the settings on every active frame, and serialize_drive_fields
    // leaves them out of the state.
    m_daytona.base = i32(std::min<i64>(dip * 4, 0x7FFFFFFF));
    m_indy.dip = i32(dip);

    // The cabinet board's description takes precedence over the protocol's command. Springs here
    // give a force the sign of the steering offset, while force_x counts the other way and is
    // subtracted.
    if (cabinet) {
      const i64 centring = force_deadband(c, scaled(H, m_feedback.centring));
      const i64 damping = scaled(H, m_feedback.damping) * clamp_j(J) / 1024;
      g = damping - scaled(H, m_feedback.force_x) + centring;
      D = m_wheel.haptics->has_sine() ? std::clamp<i64>(scaled(H, m_feedback.vibration), 0, 32767) : 0;
    } else if (protocol == DriveProtocol::daytona || protocol == DriveProtocol::vr) {
      const i64 Y = std::max<i64>(H / 63, 1);
      // a is the raw axis value an eighth of the lock from centre, and breakaway the panel
      // spring's force there in motor levels, rounded up, less one. With both angles 270, strength
      // and panel spring at 100, h is 3084 and Y 520, giving 6 - 1 = 5.
      const i64 a = std::min<i64>(lock_deg * 4095 / steer_deg, 32767);
      const i64 h = force_deadband(a, d);
      const int breakaway = int(std::max<i64>((h - 1 + Y) / Y - 1, 0));
      const int X = scale_to_128(int(c), unsigned(steer_deg), unsigned(lock_deg));
      const auto [way, power] = m_daytona.step(X, ffb_frame_ms, breakaway);
      const i64 g0 = i64(power) * H / 63;
      // Ways 1 and 2 push with a fixed sign; way 0 has power but no direction, so it becomes drag
      // against the wheel's movement.
      g = way == 1 ? g0 : way == 2 ? -g0 : g0 * clamp_j(J) / 1024;
      if (log::level() <= log::debug) {
        log::write(log::debug, "ffb daytona: on=%d effect=%02X osc=%d way=%d power=%d breakaway=%d",
                   int(m_daytona.on), m_daytona.effect, int(m_daytona.oscillating), way, power,
                   breakaway);
      }
    } else if (protocol == DriveProtocol::indy) {
      // The position comes from the game's own steering channel when the wheel supplies it; -1
      // marks that none did, and the raw axis is then scaled to 0..256 about 128.
      int position = -1;
      bool reversed = false;
      for (const rom::AnalogChannel& channel : game.analog) {
        u8 value = 0;
        if (rom::AnalogControl(channel.control) == rom::AnalogControl::steer &&
            wheel_channel_value(channel, value)) {
          position = value;
          reversed = channel.reverse;
          break;
        }
      }
      if (position < 0) position = scale_to_128(int(c), unsigned(steer_deg), unsigned(lock_deg)) + 128;
      const auto [up, down] = m_indy.step(position, ffb_half_frame_ms);
      const i64 dead = setting(s.indy_deadband);
      // Levels up to dead give nothing, and the u levels above it span the whole force: with dead
      // 10 and full power 40, an up of 25 gives H * 15 / 30, half of H.
      const i64 u = std::max<i64>(setting(s.indy_full_power) - dead, 1);
      const i64 t = H * std::clamp<i64>(up - dead, 0, u) / u;
      const i64 v = H * std::clamp<i64>(down - dead, 0, u) / u;
      // The difference of the two pushes turns the wheel and the part they share acts as drag, so
      // equal pushes, as the 0x20..0x2F effects set, give drag alone.
      g = (reversed ? t - v : v - t) + std::min(t, v) * clamp_j(J) / 1024;
      if (log::level() <= log::debug) {
        log::write(log::debug, "ffb indy: effect=%02X base=%d centre=%02X position=%d up=%d down=%d",
                   m_indy.effect, m_indy.base, m_indy.centre_position(), position, up, down);
      }
    } else {
      // rally, and any protocol the database cannot give: the command engine.
      const FfbCommand& cmd = m_ffb_command;
      const bool rally = protocol == DriveProtocol::rally;
      i64 f = i64(cmd.strength) * I / 1024;
      if (is_torque(cmd.kind) && cmd.modulated) {
        // Clearing the fade state here lets an unmodulated torque that follows start at full
        // strength.
        m_torque_frames = m_torque_last_direction = 0;
        const int dir = effect_direction(cmd, int(L));
        i64 F = f;
        if (rally) {
          F = dip * H / 63 + f;
          // Pushing back across centre adds the panel spring's pull.
          if ((c < 0 && dir > 0) || (c >= 0 && dir <= 0)) {
            // In this case the torque and S have opposite signs, so F grows by what S will take
            // away, though by no more than the spring gives at about a quarter of the lock.
            const i64 lock = std::min<i64>(lock_deg * (dir > 0 ? 8191 : 7679) / steer_deg, 32767);
            F += std::min(force_deadband(lock, d), magnitude(force_deadband(c, d)));
          }
          if (m_level_register != 0) {
            // Level 1 gives 4 ms and level 7 gives 256 ms for each half of the chop; level 0 means
            // no chop.
            const double P = double(2 << std::clamp(m_level_register, 0, 7));
            if (P >= two_frames_ms) {
              // On for one half at 5/4 and off for the other averages 5/8, the steady force used
              // when the chop is too fast to play out frame by frame.
              F = (i64(m_ffb_clock_ms / P) & 1) ? 0 : F * 5 / 4;
            } else {
              F = F * 5 / 8;
              if (m_wheel.haptics->has_sine()) {
                D = std::clamp<i64>(F, 0, 32767);
                // P is half a cycle, so the sine's period is twice that.
                period = std::max(int(2 * P), 1);
              }
            }
          }
        }
        m_torque_direction = dir;
        g = F * dir;
      } else if (is_torque(cmd.kind)) {
        // A torque left over from another protocol: full for eight frames
        // in one direction, then fading to a tenth over eighteen more.
        const int dir = effect_direction(cmd, int(L));
        if (dir == m_torque_last_direction) {
          m_torque_frames = std::min(m_torque_frames + 1, 1 << 20);
          // f is worked out afresh each frame, so the cuts do not compound: from 1000, frame count
          // 17 takes off 9 * 900 / 18 = 450 and count 26 or more takes off 900.
          if (m_torque_frames > 8) f -= std::min(m_torque_frames - 8, 18) * (f * 9 / 10) / 18;
        } else {
          m_torque_frames = 0;
          m_torque_last_direction = dir;
        }
        m_torque_direction = dir;
        g = (hold + f) * dir;
      } else if (cmd.kind == FfbKind::spring) {
        m_torque_frames = m_torque_last_direction = 0;
        // A zero ramp_end means the command brought no spring profile, and the plain deadband
        // spring serves.
        if (cmd.ramp_end == 0) {
          g = force_deadband(c, f);
        } else {
          const i64 l = magnitude(L);
          if (l > cmd.deadband) {
            m_torque_direction = int(sign(L));
            i64 U = cmd.strength;
            // Up to ramp_end the strength is held back by a ramp. For byte 0x37 (strength 630,
            // ramp from 512) at l = 2048 the ramp gives 472, so g = I * (19 + 472 + 196) / 1024.
            if (l <= cmd.ramp_end) U = std::min<i64>(U, (l - cmd.ramp_origin) * 2048 / 6656);
            g = I * (l / 104 + U + 196) / 1024;
            if (L < 0) g = -g;
          } else {
            // Inside the deadband the last push goes on at the hold level until the wheel is
            // within 256 of centre. That clears the direction, and drag alone remains until the
            // deadband is left again.
            if (l < 256) m_torque_direction = 0;
            g = m_torque_direction != 0 ? hold * m_torque_direction : hold * clamp_j(J) / 1024;
          }
        }
      } else if (cmd.kind == FfbKind::damper) {
        m_torque_direction = 0;
        const i64 F = rally ? dip * H / 63 + f : f;
        g = F * clamp_j(J) / 1024;
      } else {
        m_torque_direction = 0;
        g = 0;
      }
    }
  }

  const i64 K = active ? std::clamp<i64>(g + S, -32767, 32767) : 0;
  i64 w = 0;
  if (active) {
    w = D;
  } else {
    // No force effects: the command's torque and the engine as rumble.
    const bool steering = has_steering_channel(game);
    // At most 16383, because e is doubled below and has to fit the 32767 range.
    const i64 rumble_scale = i64(std::min<u32>(s.rumble_strength, 100)) * 16383 / 100;
    i64 e = 0;
    if (steering && s.rumble && is_torque(m_ffb_command.kind)) {
      e = rumble_scale * m_ffb_command.strength / 1024;
    }
    if (cabinet && s.rumble) {
      const float v = std::max(std::fabs(finite_or_zero(m_feedback.force_x)),
                               finite_or_zero(m_feedback.vibration));
      e = std::max(e, scaled(rumble_scale, v));
    }
    e *= 2;
    if (steering && s.rumble && s.rumble_engine && m_wheel.accel_axis >= 0) {
      const i64 k = i64(std::min<u32>(s.rumble_strength, 100)) * 4000 / 100;
      const float pedal =
          wheel_axis_value(m_wheel.accel_axis, m_wheel.accel_inverted, m_wheel.accel_half);
      // The engine hums at k / 5 with the pedal up and at k with it fully down, 800 and 4000 at
      // full strength. It is the larger of the two that counts, so it does not add to a torque's
      // rumble.
      e = std::max(e, i64(pedal * float(k * 4 / 5)) + k / 5);
    }
    // A vibration fades by a fifth per frame.
    w = std::clamp<i64>(std::max<i64>(e, i64(std::max(m_vibration_sent, 0)) * 4 / 5), 0, 32767);
  }
  if (D == 0) period = 20;
  // Inversion applies to the constant force alone; vibration has no direction.
  send_wheel_levels(s.ffb_invert ? -K : K, w, period);

  if (log::level() <= log::debug) {
    log::write(log::debug, "ffb: effect=%d strength=%d chop=%d steer=%d level=%d rumble=%d",
               int(m_ffb_command.kind), m_ffb_command.strength, m_level_register, int(c), int(K),
               int(w));
  }
}

void Input::send_wheel_levels(i64 out, i64 w, int period) {
  WheelHaptics* haptics = m_wheel.haptics.get();
  if (haptics) {
    // Updates cost the device a transfer: only a change of 256 or more, or
    // one between zero and non-zero, is sent.
    if ((out == 0) != (m_force_sent == 0) || magnitude(out - m_force_sent) >= 256) {
      m_force_sent = i32(out);
      haptics->set_constant(int(out));
    }
  }
  if (haptics && haptics->has_sine()) {
    // A changed period is sent too, even at an unchanged level, as long as the vibration is on.
    if ((w == 0) != (m_vibration_sent == 0) || magnitude(w - m_vibration_sent) >= 256 ||
        (w != 0 && period != m_sine_period_sent)) {
      haptics->set_sine(int(w), period);
      m_vibration_sent = i32(w);
      m_sine_period_sent = u16(period);
    }
  } else if (m_wheel.has_rumble) {
    // The low motor gets twice the level: w = 32767 gives 65534 there and 32767 on the high one.
    const u16 low = u16(std::min<i64>(2 * w, 65535));
    const u16 high = u16(w);
    if (m_wheel_rumble.due(low, high)) p::rumble_joystick(m_wheel.joystick, low, high, 250);
    // Recorded even when due() holds the rumble back, so that the fade in update_wheel_force keeps
    // moving down.
    m_vibration_sent = i32(w);
  }
}

// Sends the zeros straight away and records them, so the next frame compares its levels with a
// wheel at rest. Without a haptics object it does nothing.
void Input::stop_forces() {
  WheelHaptics* haptics = m_wheel.haptics.get();
  if (!haptics) return;
  if (m_force_sent != 0) {
    m_force_sent = 0;
    haptics->set_constant(0);
  }
  if (m_vibration_sent > 0) {
    m_vibration_sent = 0;
    haptics->set_sine(0, 20);
  }
}

// ---- the host section of save states -------------------------------------------

namespace {

// take_ms leaves a remainder in this range; a NaN or a huge value would make its conversion to i32
// undefined.
bool finite_fraction(double v) { return std::isfinite(v) && v >= 0.0 && v < 1.0; }

}  // namespace

// Fields in a fixed order, little-endian, without tags. A load that falls
// short, or meets a value the controllers cannot hold, fails and changes
// nothing; a refused value stops the read.
void Input::serialize_drive_state(Archive& ar) {
  load_or_keep(ar, *this, &Input::serialize_drive_fields);
}

void Input::serialize_drive_fields(Archive& ar) {
  u8 version = 1;
  ar.io(version);
  if (ar.loading() && version != 1) {
    ar.fail();
    return;
  }
  // Load: fails the archive (nothing after is read) when `accept` refuses
  // the value just read.
  auto refused = [&ar](bool accept) {
    // While saving, accept has no effect. The result also covers an earlier failure such as a
    // short read, so a return on it stops in both cases.
    if (ar.loading() && !accept) ar.fail();
    return ar.failed();
  };

  FfbCommand& cmd = m_ffb_command;
  // The kind passes through a plain byte and becomes an FfbKind again only after the range check.
  u8 kind = u8(cmd.kind);
  ar.io(kind);
  ar.io(cmd.strength);
  ar.io(cmd.modulated);
  ar.io(cmd.deadband);
  ar.io(cmd.ramp_origin);
  ar.io(cmd.ramp_end);
  ar.io(cmd.level);
  if (refused(kind <= u8(FfbKind::torque_centre))) return;
  cmd.kind = FfbKind(kind);
  // The level register picks a chop period of 2 << register milliseconds.
  ar.io(m_level_register);
  if (refused(m_level_register >= 0 && m_level_register <= 7)) return;
  ar.io(m_ffb_clock_ms);
  // The chop divides this clock and casts the result to an integer, which is undefined for
  // infinity or NaN.
  if (refused(std::isfinite(m_ffb_clock_ms))) return;

  DaytonaForceModel& d = m_daytona;
  ar.io(d.on);
  ar.io(d.effect);
  ar.io(d.add);
  ar.io(d.way);
  ar.io(d.power);
  if (refused(d.power >= 0 && d.power <= 63)) return;
  ar.io(d.fraction_ms);
  if (refused(finite_fraction(d.fraction_ms))) return;
  ar.io(d.oscillating);
  ar.io(d.count);
  ar.io(d.turn_ms);
  ar.io(d.centre_ms);
  ar.io(d.centred);
  if (refused(d.way <= 2)) return;

  IndyForceModel& n = m_indy;
  ar.io(n.effect);
  ar.io(n.centre);
  ar.io(n.base);
  ar.io(n.period);
  ar.io(n.swing);
  ar.io(n.up);
  ar.io(n.down);
  ar.io(n.bias_up);
  ar.io(n.bias_down);
  ar.io(n.sample);
  ar.io(n.since_sample_ms);
  ar.io(n.fraction_ms);
  if (refused(finite_fraction(n.fraction_ms))) return;
  ar.io(n.clock_ms);
}

}  // namespace vrn::osd
