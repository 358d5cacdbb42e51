#pragma once
// Holds the host's frame rate at the Model 1/2 video rate (57.524 Hz),
// nudged by at most half a percent so that the audio queue stays near its
// 80 ms target, giving up on frames when the host fell far behind, and
// measuring the rate actually achieved.
#include "base/types.h"

namespace vrn::osd {

// Where the pacer reads the time and sleeps; the program's steady clock
// unless a test hands in its own.
struct PacerClock {
  u64 (*now_ns)(void* context) = nullptr;
  void (*sleep_until_ns)(void* context, u64 deadline_ns) = nullptr;
  void* context = nullptr;
};
PacerClock steady_clock();

// The trim the audio queue asks for: none while 65..95 ms are queued around
// the 80 ms target, otherwise (q - 80) / 2000 (clamped by the pacer).
double audio_rate_trim(i32 queued_ms);

class FramePacer {
 public:
  static constexpr u64 standard_period_ns = 17384000;  // 57.524 Hz
  static constexpr u64 write_off_periods = 4;
  static constexpr u64 window_ns = 1000000000;
  static constexpr double max_trim = 0.005;

  FramePacer() : m_clock(steady_clock()) {}
  explicit FramePacer(PacerClock clock) : m_clock(clock) {}

  void start();
  // A fresh pacing sequence from now, after frames stopped flowing.
  void reset_deadline();
  void set_throttle(bool on);
  void set_rate_trim(double trim);
  // Ends the frame; returns how many frames were written off (normally 0).
  u64 wait();
  void count_frame();

  double rate_hz() const { return m_period_ns ? 1e9 / double(m_period_ns) : 0.0; }
  double fps() const { return m_fps; }
  double rate_trim() const { return m_rate_trim; }
  bool throttle() const { return m_throttle; }
  bool started() const { return m_started; }
  u64 period_ns() const { return m_period_ns; }
  u64 deadline_ns() const { return m_deadline_ns; }
  u32 window_frames() const { return m_window_frames; }

 private:
  u64 now() const { return m_clock.now_ns(m_clock.context); }

  PacerClock m_clock;
  u64 m_period_ns = 0;
  u64 m_deadline_ns = 0;
  double m_rate_trim = 0.0;
  bool m_throttle = true;
  bool m_started = false;
  u64 m_window_start_ns = 0;
  u32 m_window_frames = 0;
  double m_fps = 0.0;
};

}  // namespace vrn::osd
