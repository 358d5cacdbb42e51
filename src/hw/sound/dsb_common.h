#pragma once
// What the two digital sound boards share about the frames they play.
#include <algorithm>
#include <memory>
#include <span>

#include "base/types.h"
#include "hw/sound/mpeg_audio.h"
#include "state/archive.h"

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

// The decoder in a board's state: a flag, then its own state. A state from a
// board that had a decoder, loaded into one without a program, is read past
// so that what follows stays in step. A flag other than 0 or 1 fails the load.
inline void serialize_decoder(Archive& ar, const std::unique_ptr<mpeg_audio>& decoder) {
  u8 has = decoder ? 1 : 0;
  ar.io_u8(has);
  if (ar.loading() && has > 1) ar.fail();
  if (!has) return;
  if (decoder) {
    decoder->serialize(ar);
  } else {
    mpeg_audio scratch(std::span<const u8>{});
    scratch.serialize(ar);
  }
}

}  // namespace vrn::hw
