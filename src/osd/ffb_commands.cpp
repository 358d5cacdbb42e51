// The drive board's command bytes for each protocol, and the helpers the
// force frame and the pad rumble share.
#include <algorithm>
#include <cstdlib>

#include "osd/ffb.h"

namespace vrn::osd {

namespace {

FfbCommand command(FfbKind kind, i32 strength = 0) {
  FfbCommand c;
  c.kind = kind;
  c.strength = strength;
  return c;
}

FfbCommand spring(i32 strength, bool wide) {
  FfbCommand c = command(FfbKind::spring, strength);
  c.deadband = wide ? 2048 : 768;
  c.ramp_origin = wide ? 1792 : 512;
  c.ramp_end = wide ? 6144 : 5376;
  return c;
}

}  // namespace

// Gives the sign a torque command pushes with. torque_centre chooses it from the position,
// switching above 512 and not at 0, so a centred wheel gets +1; kinds that are not torques give 0.
int effect_direction(const FfbCommand& command, int position) {
  switch (command.kind) {
    case FfbKind::torque_plus: return 1;
    case FfbKind::torque_minus: return -1;
    case FfbKind::torque_centre: return position <= 512 ? 1 : -1;
    default: return 0;
  }
}

// Up to 1500 either side of centre there is no force; the next 14000 rise in a straight line to
// scale, which then holds. With scale 1000, a value of -8500 gives -(1000 * 7000 / 14000) = -500.
i64 force_deadband(i64 value, i64 scale) {
  const i64 magnitude = value < 0 ? -value : value;
  if (magnitude <= 1500) return 0;
  const i64 force = scale * std::min<i64>(magnitude - 1500, 14000) / 14000;
  return value < 0 ? -force : force;
}

// Turns a 16-bit axis value times num / den into -128..128, counting a zero num or den as 1 so the
// division stands. 8192 with 540 over 270 gives 64.
int scale_to_128(int value, unsigned num, unsigned den) {
  const i64 scaled = i64(value) * i64(std::max(num, 1u)) * 128 / i64(std::max(den, 1u)) / 32767;
  return int(std::clamp<i64>(scaled, -128, 128));
}

FfbCommand decode_daytona_command(u8 b) {
  const i32 n = b & 7;
  const bool x = (b & 8) != 0;
  switch (b >> 4) {
    case 0x1: return command(FfbKind::off);
    case 0x2: return x ? command(FfbKind::off) : command(FfbKind::damper, (n + 1) * 128);
    case 0x3: return spring((n + 1) * 1024 / 13, x);
    // The torque steps begin at 6/13 of full strength: 0x40 gives 6 * 1024 / 13 = 472 and 0x47
    // gives 1024. Bit 3 switches the torque off instead.
    case 0x4: return x ? command(FfbKind::off) : command(FfbKind::torque_centre, (n + 6) * 1024 / 13);
    case 0x5: return x ? command(FfbKind::off) : command(FfbKind::torque_plus, (n + 6) * 1024 / 13);
    case 0x6: return x ? command(FfbKind::off) : command(FfbKind::torque_minus, (n + 6) * 1024 / 13);
    default: return command(FfbKind::keep);  // 0x00..0x0F, 0x70..0xFF
  }
}

FfbCommand decode_indy_command(u8 b) {
  const i32 n = b & 7;
  const i32 m = b & 0x0F;
  switch (b >> 4) {
    case 0x1: return command(FfbKind::off);
    case 0x2: return command(FfbKind::damper, (n + 1) * 128);
    case 0x3: return spring((n + 1) * 1024 / 13, false);
    // Here the whole low nibble is the strength in sevenths, so 0x57 gives 1024 and 0x5F goes past
    // it, to 2194.
    case 0x5: return m == 0 ? command(FfbKind::off) : command(FfbKind::torque_plus, m * 1024 / 7);
    case 0x6: return m == 0 ? command(FfbKind::off) : command(FfbKind::torque_minus, m * 1024 / 7);
    default: return command(FfbKind::keep);
  }
}

FfbCommand decode_rally_command(u8 b) {
  const i32 s = (b & 0x1F) * 32 + 32;
  if (b == 0x00) return command(FfbKind::off);
  // These bytes carry just a chop level; keep leaves the running command in force while
  // decode_drive_board stores the level.
  if (b >= 0x10 && b <= 0x17) {
    FfbCommand c = command(FfbKind::keep);
    c.level = b & 7;
    return c;
  }
  if (b >= 0x40 && b <= 0x5F) return command(FfbKind::damper, s);
  if ((b >= 0x80 && b <= 0x9F) || (b >= 0xC0 && b <= 0xDF)) {
    FfbCommand c = command(b < 0xC0 ? FfbKind::torque_minus : FfbKind::torque_plus, s);
    c.modulated = true;
    return c;
  }
  return command(FfbKind::keep);
}

std::optional<u8> translate_vr_command(u8 b) {
  switch (b) {
    case 0x20:
    case 0x21: return u8(0x33);
    case 0x22: return u8(0x53);
    case 0x23: return u8(0x63);
    case 0x24: return u8(0x10);
    default: break;
  }
  const u8 high = b & 0xF0;
  const u8 low = b & 0x0F;
  // The low nibble is halved, so 0x4F becomes 0x47 and bit 3, which would mean off to
  // decode_daytona_command, is clear. The switch above has already dealt with 0x20..0x24.
  if (high == 0x20 || (b >= 0x40 && b <= 0x6F)) return u8(high | (low >> 1));
  if (high == 0x30) return u8(0x38 + (low >> 1));
  if (high == 0x70 || high == 0x90) return std::nullopt;
  return b;
}

const u8 half_sine[128] = {
    0,   3,   6,   9,   12,  15,  18,  21,  24,  28,  31,  34,  37,  40,  43,  46,
    48,  51,  54,  57,  60,  63,  65,  68,  71,  73,  76,  78,  81,  83,  85,  88,
    90,  92,  94,  96,  98,  100, 102, 104, 106, 108, 109, 111, 112, 114, 115, 117,
    118, 119, 120, 121, 122, 123, 124, 124, 125, 126, 126, 127, 127, 127, 127, 127,
    128, 127, 127, 127, 127, 127, 126, 126, 125, 124, 124, 123, 122, 121, 120, 119,
    118, 117, 115, 114, 112, 111, 109, 108, 106, 104, 102, 100, 98,  96,  94,  92,
    90,  88,  85,  83,  81,  78,  76,  73,  71,  68,  65,  63,  60,  57,  54,  51,
    48,  46,  43,  40,  37,  34,  31,  28,  24,  21,  18,  15,  12,  9,   6,   3,
};

}  // namespace vrn::osd
