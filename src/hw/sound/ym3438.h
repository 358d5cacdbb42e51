#pragma once
// The YM3438 (OPN2C) FM synthesiser of the Model 1 sound board.
//
// Two layers, as on a board where the chip's timers are kept by the host:
// - `Opn2` is the chip itself: the port latch, the DAC and the FM engine with
//   six channels of four operators, eight algorithms, operator 1 feedback,
//   the envelope generator with its rate table, the LFO, SSG-EG, the
//   channel 3 special and CSM modes and the timer/status logic. It produces
//   one stereo sample per 144 FM clocks and asks its host to run timers.
// - `Ym3438` is the host side: it keeps the two timers in FM-sample time,
//   runs the chip at its own rate (8 MHz / 144) and resamples the result to
//   the board's output rate, mixed in at 30 %.
//
// ym3438_engine.cpp: registers, operators, envelopes, LFO, the chip's state.
// ym3438.cpp: timers, the per-sample step, resampling, serialize.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

// What the chip needs of the board around it.
class Opn2Host {
 public:
  virtual ~Opn2Host() = default;
  // Starts timer `tnum` (0 = A, 1 = B) to expire after `clocks` FM
  // clocks, or stops it when `clocks` is negative.
  virtual void set_timer(u32 tnum, i32 clocks) = 0;
  virtual void update_irq(bool asserted) = 0;
};

class Opn2 {
 public:
  static constexpr u32 clocks_per_sample = 144;

  explicit Opn2(Opn2Host& host);

  // The FM engine back to its power-on state; the port latch and the DAC
  // registers keep their values.
  void reset();
  // Port 0 latches an address of the lower register bank, port 2 one of the
  // upper bank; ports 1 and 3 write data to the latched register.
  void write(u32 port, u8 data);
  // Bit 0 timer A overflowed, bit 1 timer B overflowed.
  u8 status() const { return m_status; }
  // One output sample: the sum of the channels' 9-bit outputs routed left
  // and right.
  void generate(i32& left, i32& right);
  void timer_expired(u32 tnum);

  // The chip's whole state; restore returns false for a blob this chip
  // cannot have written, leaving the chip unchanged.
  void save(std::vector<u8>& out);
  bool restore(std::span<const u8> blob);

 private:
  enum EgState : u8 { eg_attack = 0, eg_decay = 1, eg_sustain = 2, eg_release = 3 };

  struct Operator {
    // Registers as written.
    u8 dt = 0, mul = 0, tl = 0, ks = 0, ar = 0, am = 0, d1r = 0, d2r = 0, rr = 0, sl = 0, ssg = 0;
    // Running state.
    u32 phase = 0;  // 20-bit phase accumulator
    u32 increment = 0;
    u16 att = 0x3FF;  // envelope attenuation, 10 bits, 0.09375 dB per step
    u8 state = eg_release;
    bool key = false;      // the key as the envelope sees it
    bool reg_key = false;  // keyed by register 0x28
    bool csm_key = false;  // keyed by a timer A overflow in CSM mode
    bool ssg_inverted = false;
    bool ssg_held = false;
    u8 keycode = 0;
  };
  struct Channel {
    std::array<Operator, 4> op;  // in algorithm order: S1, S2, S3, S4
    u16 fnum = 0;
    u8 block = 0;
    u8 algorithm = 0, feedback = 0;
    bool left = true, right = true;
    u8 ams = 0, pms = 0;
    i32 fb_history[2] = {0, 0};  // operator 1's last two outputs
  };

  void write_register(u32 addr, u8 data);
  void apply_register(u32 addr, u8 data);
  void write_mode(u8 data);
  void write_key(u8 data);
  void set_key(Operator& op, bool on);
  static void start_attack(Operator& op);
  void update_increments(u32 ch);
  void update_increment(Operator& op, u32 fnum, u32 block);
  u32 operator_fnum(u32 ch, u32 slot, u32& block) const;
  void clock_envelopes();
  void clock_envelope(Operator& op);
  void clock_ssg(Operator& op);
  i32 operator_output(const Operator& op, u32 phase, u32 am) const;
  u32 envelope_output(const Operator& op) const;
  void update_status_irq();
  void serialize_state(Archive& ar);
  bool channel3_special() const { return (m_mode >> 6) != 0; }
  bool csm_mode() const { return (m_mode >> 6) == 2; }

  Opn2Host* m_host;

  // Chip level, outside the FM engine.
  u32 m_address = 0;
  u8 m_dac_data = 0x80;
  bool m_dac_enable = false;

  // FM engine.
  std::array<u8, 0x200> m_regs{};
  std::array<Channel, 6> m_channels{};
  u16 m_special_fnum[3] = {0, 0, 0};  // channel 3 special: S1, S2, S3
  u8 m_special_block[3] = {0, 0, 0};
  u8 m_fnum_latch = 0;
  u8 m_special_latch = 0;
  u8 m_mode = 0;
  u8 m_status = 0;
  bool m_irq = false;
  u8 m_lfo_enable = 0;
  u8 m_lfo_rate = 0;
  u32 m_lfo_divider = 0;
  u32 m_lfo_counter = 0;  // 7 bits
  u32 m_eg_divider = 0;   // the envelope generator runs every third sample
  u32 m_eg_counter = 0;
  u32 m_timer_a = 0, m_timer_b = 0;
  bool m_csm_release = false;  // CSM keyed channel 3 this sample

  // Tables, built once.
  std::array<u16, 256> m_logsin{};
  std::array<u16, 256> m_exp{};
  std::array<std::array<i32, 32>, 8> m_pm_scale{};
};

class Ym3438 : public Opn2Host {
 public:
  static constexpr u32 fm_clock = 8'000'000;
  static constexpr u32 default_output_rate = 44642;

  // The board's FM clock and output rate; the chip makes one sample per
  // 144 clocks.
  explicit Ym3438(u32 clock = fm_clock, u32 output_rate = default_output_rate);
  // The chip calls back into this object, so it cannot be copied.
  Ym3438(const Ym3438&) = delete;
  Ym3438& operator=(const Ym3438&) = delete;

  void write(u32 port, u8 data) { m_chip.write(port, data); }
  // The busy flag (bit 7) is never raised: writes take effect at once.
  u8 read_status() const { return m_chip.status() & 0x7F; }
  // Adds n output frames (interleaved left, right) at 30 % to `buffer`.
  void render(i32* buffer, u32 n);
  // One FM sample: generate, scale, count, then run the timers.
  void clock_sample();
  void reset();
  void serialize(Archive& ar);

  // Host side of the chip.
  void set_timer(u32 tnum, i32 clocks) override;
  void update_irq(bool asserted) override;

  u32 fm_rate() const { return m_fm_rate; }
  u64 samples_generated() const { return m_samples; }
  u64 timer_a_expiries() const { return m_timer_a_expiries; }
  u64 timer_b_expiries() const { return m_timer_b_expiries; }
  u64 irq_changes() const { return m_irq_changes; }
  bool irq() const { return m_irq; }
  i32 peak() const { return m_peak; }
  i32 current_left() const { return m_cur_left; }
  i32 current_right() const { return m_cur_right; }

 private:
  Opn2 m_chip;
  u32 m_clock = fm_clock;
  u32 m_output_rate = default_output_rate;
  u64 m_timer_expiry[2] = {0, 0};
  bool m_timer_armed[2] = {false, false};
  u64 m_counter = 0;
  u32 m_fm_rate = fm_clock / Opn2::clocks_per_sample;
  u32 m_phase = 0;
  i32 m_prev_left = 0, m_prev_right = 0;
  i32 m_cur_left = 0, m_cur_right = 0;

  u64 m_samples = 0;
  u64 m_timer_a_expiries = 0;
  u64 m_timer_b_expiries = 0;
  u64 m_irq_changes = 0;
  i32 m_peak = 0;
  bool m_irq = false;
};

}  // namespace vrn::hw
