#pragma once
// The scripted presses of --coin-at: a coin, a second coin, start a few
// times, player 1's first button once, and then start again and again for a
// long attract-to-game stretch, each press held for 12 frames. Both the
// headless boot test and the presented run apply it to the digital ports.
#include "base/types.h"

namespace vrn::osd {

// The pressed bits on `frame` for a script starting at `first`: bit 0 the
// coin, `start_mask` the game's start button, bit 8 (the low bit of the
// player byte) player 1's first button. Active high; the caller inverts them
// into the active-low ports.
constexpr u16 coin_at_mask(u32 frame, u32 first, u16 start_mask) {
  constexpr u32 hold = 12;
  if (frame < first) return 0;
  const u32 t = frame - first;
  const auto held = [&](u32 start) { return t >= start && t < start + hold; };
  if (held(0) || held(42)) return 0x0001;
  if (held(84) || held(168) || held(252) || held(336)) return start_mask;
  if (held(204)) return 0x0100;
  constexpr u32 repeat_from = 420;
  constexpr u32 repeat_frames = 3360;
  constexpr u32 repeat_period = 84;
  if (t >= repeat_from && t < repeat_from + repeat_frames &&
      (t - repeat_from) % repeat_period < hold)
    return start_mask;
  return 0;
}

}  // namespace vrn::osd
