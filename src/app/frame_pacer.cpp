/*
 * Paces frames against an absolute deadline and measures the achieved rate. start must run before
 * wait does anything; each wait then sleeps up to the deadline, moves it on by one trimmed period
 * and counts the frame.
 */
#include "app/frame_pacer.h"

#include "app/platform/platform.h"

namespace vrn::osd {

PacerClock steady_clock() {
  PacerClock clock;
  clock.now_ns = [](void*) { return platform::now_ns(); };
  clock.sleep_until_ns = [](void*, u64 deadline) { platform::sleep_until_ns(deadline); };
  return clock;
}

// A positive trim lengthens the frame and lets the queue drain. At 96 ms the result is 0.008,
// which set_rate_trim limits to 0.005.
double audio_rate_trim(i32 queued_ms) {
  if (queued_ms >= 65 && queued_ms <= 95) return 0.0;
  return double(queued_ms - 80) / 2000.0;
}

void FramePacer::start() {
  m_period_ns = standard_period_ns;
  m_deadline_ns = now() + m_period_ns;
  m_started = true;
  m_window_start_ns = now();
  m_window_frames = 0;
  m_fps = 0.0;
}

// The measuring window restarts too, so the idle stretch does not drag down the next fps value.
void FramePacer::reset_deadline() {
  if (!m_started) return;
  m_deadline_ns = now() + m_period_ns;
  m_window_start_ns = now();
  m_window_frames = 0;
}

void FramePacer::set_throttle(bool on) {
  // Turning pacing back on starts afresh rather than catching up the
  // unpaced stretch.
  if (on && !m_throttle && m_started) reset_deadline();
  m_throttle = on;
}

void FramePacer::set_rate_trim(double trim) {
  if (trim > max_trim) trim = max_trim;
  if (trim < -max_trim) trim = -max_trim;
  m_rate_trim = trim;
}

u64 FramePacer::wait() {
  if (!m_started || m_period_ns == 0) return 0;
  if (!m_throttle) {
    count_frame();
    return 0;
  }
  const u64 now_ns = now();
  // The first comparison guards the unsigned subtraction. The limit is about 69.5 ms; 100 ms late
  // writes off 5 frames.
  if (now_ns > m_deadline_ns && now_ns - m_deadline_ns > write_off_periods * m_period_ns) {
    const u64 written_off = (now_ns - m_deadline_ns) / m_period_ns;
    m_deadline_ns = now_ns + m_period_ns;
    count_frame();
    return written_off;
  }
  if (now_ns < m_deadline_ns) m_clock.sleep_until_ns(m_clock.context, m_deadline_ns);
  // From the old deadline, not the wake-up: a late frame shortens the next
  // wait, so lateness up to the write-off limit is caught up.
  const i64 step = i64(m_period_ns) + i64(double(m_period_ns) * m_rate_trim);
  m_deadline_ns += u64(step);
  count_frame();
  return 0;
}

void FramePacer::count_frame() {
  ++m_window_frames;
  const u64 now_ns = now();
  const u64 elapsed = now_ns - m_window_start_ns;
  if (now_ns < m_window_start_ns || elapsed < window_ns) return;
  m_fps = double(m_window_frames) * 1e9 / double(elapsed);
  m_window_start_ns = now_ns;
  m_window_frames = 0;
}

}  // namespace vrn::osd
