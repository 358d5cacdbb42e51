// The YM3438's host side: timers counted in FM samples, the chip run at
// 8 MHz / 144 and its output resampled to the board's rate.
#include "hw/sound/ym3438.h"

#include <algorithm>
#include <cstdlib>

#include "state/archive.h"

namespace vrn::hw {

Ym3438::Ym3438(u32 clock, u32 output_rate)
    : m_chip(*this),
      m_clock(clock),
      m_output_rate(std::max<u32>(output_rate, 1)),
      m_fm_rate(clock / Opn2::clocks_per_sample) {}

void Ym3438::set_timer(u32 tnum, i32 clocks) {
  if (tnum > 1) return;
  if (clocks < 0) {
    m_timer_armed[tnum] = false;
    return;
  }
  m_timer_expiry[tnum] = m_counter + std::max<u64>(u64(clocks) / Opn2::clocks_per_sample, 1);
  m_timer_armed[tnum] = true;
}

void Ym3438::update_irq(bool asserted) {
  ++m_irq_changes;
  m_irq = asserted;
}

void Ym3438::clock_sample() {
  i32 left, right;
  m_chip.generate(left, right);
  m_prev_left = m_cur_left;
  m_prev_right = m_cur_right;
  // Six 9-bit channels at most sum to +-1536; this brings that to 16 bits.
  m_cur_left = left * 128 / 6;
  m_cur_right = right * 128 / 6;
  ++m_samples;
  ++m_counter;
  for (u32 t = 0; t < 2; ++t) {
    if (m_timer_armed[t] && m_counter >= m_timer_expiry[t]) {
      ++(t == 0 ? m_timer_a_expiries : m_timer_b_expiries);
      m_timer_armed[t] = false;
      m_chip.timer_expired(t);
    }
  }
}

void Ym3438::render(i32* buffer, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    const i32 left = i32(m_prev_left + i64(m_phase) * (m_cur_left - m_prev_left) / m_output_rate);
    const i32 right = i32(m_prev_right + i64(m_phase) * (m_cur_right - m_prev_right) / m_output_rate);
    buffer[2 * i] += left * 30 / 100;
    buffer[2 * i + 1] += right * 30 / 100;
    m_peak = std::max({m_peak, std::abs(left), std::abs(right)});
    m_phase += m_fm_rate;
    while (m_phase >= m_output_rate) {
      m_phase -= m_output_rate;
      clock_sample();
    }
  }
}

void Ym3438::reset() {
  m_timer_expiry[0] = m_timer_expiry[1] = 0;
  m_timer_armed[0] = m_timer_armed[1] = false;
  m_counter = 0;
  m_phase = 0;
  m_prev_left = m_prev_right = m_cur_left = m_cur_right = 0;
  m_samples = m_timer_a_expiries = m_timer_b_expiries = m_irq_changes = 0;
  m_peak = 0;
  m_irq = false;
  m_chip.reset();
}

void Ym3438::serialize(Archive& ar) {
  std::vector<u8> blob;
  if (ar.saving()) m_chip.save(blob);
  ar.io_byte_vector(blob);
  if (ar.loading() && !ar.failed() && !m_chip.restore(blob)) ar.fail();
  ar.io(m_timer_expiry[0]);
  ar.io(m_timer_expiry[1]);
  ar.io(m_timer_armed[0]);
  ar.io(m_timer_armed[1]);
  ar.io(m_counter);
  ar.io(m_fm_rate);
  // The resampler divides by the output rate and steps by the FM rate; a
  // rate the chip never runs at is refused.
  if (m_fm_rate != m_clock / Opn2::clocks_per_sample) {
    ar.fail();
    m_fm_rate = m_clock / Opn2::clocks_per_sample;
  }
  ar.io(m_phase);
  ar.check_below(m_phase, m_output_rate);
  ar.io(m_prev_left);
  ar.io(m_prev_right);
  ar.io(m_cur_left);
  ar.io(m_cur_right);
  for (i32* v : {&m_prev_left, &m_prev_right, &m_cur_left, &m_cur_right}) {
    if (*v < -32768 || *v > 32768) {
      ar.fail();
      *v = 0;
    }
  }
}

}  // namespace vrn::hw
