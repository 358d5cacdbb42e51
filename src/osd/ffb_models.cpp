// The two motor controllers whose registers the daytona and indy command
// bytes set. Both count whole milliseconds and carry the fraction, as the
// boards' own millisecond timers do.
#include <algorithm>
#include <cstdlib>

#include "osd/ffb.h"

namespace vrn::osd {

namespace {

// Whole milliseconds of `elapsed` plus the carried fraction.
i32 take_ms(double& fraction_ms, double elapsed_ms) {
  fraction_ms += elapsed_ms;
  const i32 ms = i32(fraction_ms);
  fraction_ms -= ms;
  return ms;
}

}  // namespace

std::pair<int, int> DaytonaForceModel::step(int position, double elapsed_ms, int breakaway) {
  const i32 ms = take_ms(fraction_ms, elapsed_ms);
  const int mag = std::min(std::abs(position), 128);
  const int dir = position >= 3 ? 2 : position <= -3 ? 1 : 0;

  // The player shaking the wheel: ten quick excursions from centre in a row.
  if (dir != 0) {
    centred = false;
    turn_ms = add_ms(turn_ms, ms);
    if (turn_ms >= (oscillating ? 1465 : 293)) {
      oscillating = false;
      count = 0;
      turn_ms = 0;
    }
  } else if (centred) {
    centre_ms = add_ms(centre_ms, ms);
    if (centre_ms >= 98) {
      oscillating = false;
      count = 0;
    }
  } else {
    centre_ms = 0;
    if (!oscillating) {
      if (turn_ms >= 49 && turn_ms <= 292) {
        count = add_ms(count, 1);
        oscillating = count >= 10;
      } else {
        count = 0;
      }
    }
    turn_ms = 0;
    centred = true;
  }

  // Levels are summed in 64 bits: registers loaded from a state file may
  // hold any value, and the slew below clamps the target anyway.
  const int n = effect & 7;
  const i64 m = mag / 16 + i64(add) + breakaway;
  i64 target = 0;
  bool hold = false;
  // The springs: a weak one (0x30..0x37) and a strong one with a wider
  // centre (0x38..0x3F).
  auto spring = [&](int full_from, int offset, int slope_low) {
    if (oscillating) {
      target = 0;
      way = 0;
      return;
    }
    way = dir == 1 ? 2 : 1;
    const i64 q = i64(base) + 2 * n;
    if (mag >= full_from) {
      target = q + m;
    } else {
      const i64 r = q >= 30 ? 3 * (mag - offset) : 2 * mag - slope_low;
      target = std::min(q, r - add) + m;
    }
  };
  if (!on) {
    way = 0;
  } else if (effect >= 0x20 && effect <= 0x27) {
    target = i64(base) + 2 * n + m;
    way = 0;
  } else if (effect >= 0x30 && effect <= 0x37) {
    if (dir == 0) hold = true;
    else spring(21, 2, 4);
  } else if (effect >= 0x38 && effect <= 0x3F) {
    if (mag < 8) hold = true;
    else spring(24, 7, 14);
  } else if (effect >= 0x40 && effect <= 0x47) {
    const u8 w = dir == 2 ? 2 : 1;
    if (way != 0 && way != w) power = 0;
    way = w;
    target = i64(base) + 10 + 2 * n + m;
  } else if (effect >= 0x50 && effect <= 0x57) {
    if (way == 2) power = 0;
    way = 1;
    target = i64(base) + 10 + 2 * n + m;
  } else if (effect >= 0x60 && effect <= 0x67) {
    if (way == 1) power = 0;
    way = 2;
    target = i64(base) + 10 + 2 * n + m;
  } else {
    way = 0;
  }
  if (hold) {
    // Near centre the spring only holds the breakaway level.
    target = breakaway;
    if (mag == 0) way = 0;
  }

  // One level per millisecond towards the target.
  const int t = int(std::clamp<i64>(target, 0, 255));
  if (power < t) power = std::min(t, power + ms);
  else if (power > t) power = std::max(t, power - ms);
  power = std::min(power, 63);
  return {way, power};
}

void IndyForceModel::spring(int p, int shift, bool damp_other) {
  const int c = centre_position();
  // The centring effects (below 0x10) use the spring at its lowest step.
  const int n = effect < 0x10 ? 0 : effect & 7;
  const i64 level = i64(dip) + 2 * (i64(base) + 2 * n);
  if (p < c) {
    const i64 v = half_sine[std::min((c - p) >> shift, 127)];
    up = i32(std::min(level, v) + bias_up);
    down = damp_other ? bias_down : 0;
  } else if (p > c) {
    const i64 v = half_sine[std::min((p - c) >> shift, 127)];
    up = bias_up;
    down = i32(std::min(level, v) + bias_down);
  }
}

std::pair<int, int> IndyForceModel::step(int position, double elapsed_ms) {
  const int p = std::clamp(position, 0, 255);
  const i32 ms = take_ms(fraction_ms, elapsed_ms);
  clock_ms = add_ms(clock_ms, ms);
  since_sample_ms = add_ms(since_sample_ms, ms);

  // The position change over the last 18 ms, split by direction.
  if (since_sample_ms >= 18) {
    since_sample_ms %= 18;
    const i64 previous = sample;
    sample = p;
    bias_up = p < previous ? i32(previous - p) : 0;
    bias_down = p >= previous ? i32(p - previous) : 0;
  }

  const int c = centre_position();
  // In 64 bits, then narrowed: registers loaded from a state may hold anything.
  const i64 level = i64(dip) + 2 * (i64(base) + 2 * (effect & 7));
  if (effect == 0x01 || (effect >= 0x08 && effect <= 0x0F)) {
    up = down = 0;
    base = 2;
    period = 0;
    swing = 0;
  } else if (effect <= 0x05) {  // 0x00, 0x02..0x05: centring on the weakest level
    base = 1;
    spring(p, 2, false);
  } else if (effect <= 0x07) {
  } else if (effect <= 0x1F) {
    up = down = 0;
    period = swing = 0;
  } else if (effect <= 0x2F) {
    up = down = i32(level / 2);
  } else if (effect <= 0x3F) {
    if (effect & 8) spring(p, 2, false);
    else spring(p, 1, true);
  } else if (effect <= 0x4F) {
    up = p >= c ? i32(level) : 0;
    down = p >= c ? 0 : i32(level);
  } else if (effect <= 0x5F) {
    up = 0;
    down = i32(level);
  } else if (effect <= 0x6F) {
    up = i32(level);
    down = 0;
  }

  // The board alternates a push each way every `period` x 16 ms.
  i64 up_out = up;
  i64 down_out = down;
  if (period != 0 && swing != 0) {
    const i64 d = std::abs(c - p) / 8 + i64(swing);
    if (((i64(u32(clock_ms) >> 4)) / period) % 2 != 0) {
      up_out = i64(up) + 1 + d;
      down_out = i64(down) + bias_down;
    } else {
      up_out = i64(up) + bias_up;
      down_out = i64(down) + 1 + d;
    }
  }
  return {int(std::min<i64>(up_out, 63)), int(std::min<i64>(down_out, 63))};
}

}  // namespace vrn::osd
