#pragma once
// What the two digital sound boards share about the frames they play.
#include <algorithm>
#include <span>

#include "base/types.h"
#include "hw/sound/mpeg_audio.h"

namespace vrn::hw {

// The players read a decoded frame as 1152 stereo pairs. A single-channel
// frame holds 1152 values, so each is spread over both sides of its pair
// (from the end down, so that no value is overwritten before it is moved).
inline void widen_mono_frame(std::span<i16, 2 * mpeg_audio::samples_per_frame> frame) {
  for (int i = mpeg_audio::samples_per_frame - 1; i >= 0; --i) {
    const i16 v = frame[size_t(i)];
    frame[size_t(2 * i)] = v;
    frame[size_t(2 * i + 1)] = v;
  }
}

inline i16 clamp16(i64 v) { return i16(std::clamp<i64>(v, -32768, 32767)); }

}  // namespace vrn::hw
