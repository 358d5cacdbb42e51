#pragma once
// Plays the emulated sound board's samples on the default playback device.
// Every sample passes a per-channel DC-blocking filter on the way in. The
// queue is kept short: primed with 80 ms of silence when opened and trimmed
// back to 80 ms whenever it holds more than 200 ms; the frame pacer trims the
// emulation speed from its length so that trimming is normally not needed.
// Without a device the output stays closed and every call does nothing.
#include <array>
#include <span>
#include <vector>

#include "app/platform/platform.h"
#include "base/types.h"

namespace vrn::osd {

class AudioOutput {
 public:
  static constexpr u32 prime_ms = 80;
  static constexpr u32 trim_threshold_ms = 200;

  AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;
  ~AudioOutput();

  // `channels` 4 gives four-channel output (front left, front right, rear
  // left, rear right); anything else stereo. True at once when open.
  bool open(u32 rate, int channels);
  void close();
  // Closes and opens again, so a new board's rate and channels take effect.
  bool reopen(u32 rate, int channels);
  // Interleaved samples, a whole number of frames.
  void push(std::span<const i16> samples);
  void set_paused(bool paused);
  u64 queued_ms() const;
  bool is_open() const { return m_open; }
  u32 channels() const { return m_channels; }
  u32 rate_hz() const { return m_rate_hz; }

 private:
  platform::AudioQueue m_stream;
  bool m_open = false;
  u32 m_rate_hz = 0;
  u32 m_channels = 2;
  bool m_overflow_logged = false;
  float m_dc_pole = 0.0f;
  std::array<float, 4> m_last_in{};
  std::array<float, 4> m_last_out{};
  std::vector<i16> m_out;
};

}  // namespace vrn::osd
