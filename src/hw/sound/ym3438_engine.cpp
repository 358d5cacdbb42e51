// The YM3438's FM engine: register decoding, operators, algorithms, the
// envelope generator, the LFO, SSG-EG, channel 3 special and CSM modes, the
// timer/status logic and the chip's saved state.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "hw/sound/ym3438.h"
#include "state/archive.h"

namespace vrn::hw {

namespace {

// Register offsets +0, +4, +8, +12 of an operator block address the slots
// in the order S1, S3, S2, S4.
constexpr u32 register_slot[4] = {0, 2, 1, 3};

// Channel 3 special mode: registers A8, A9, AA give the frequencies of S3,
// S1 and S2; S4 keeps the channel's own. Indexed by slot S1, S2, S3.
constexpr u32 special_register_for_slot[3] = {1, 2, 0};

// The eight connections. For S2, S3 and S4 the slots whose outputs of this
// sample modulate it (bit 0 = S1 ... bit 3 = S4), then the slots heard.
struct Algorithm {
  u8 modulators[4];
  u8 carriers;
};
constexpr Algorithm algorithms[8] = {
    {{0, 0x1, 0x2, 0x4}, 0x8},  // S1 > S2 > S3 > S4
    {{0, 0, 0x3, 0x4}, 0x8},    // (S1 + S2) > S3 > S4
    {{0, 0, 0x2, 0x5}, 0x8},    // (S1 + (S2 > S3)) > S4
    {{0, 0x1, 0, 0x6}, 0x8},    // ((S1 > S2) + S3) > S4
    {{0, 0x1, 0, 0x4}, 0xA},    // S1 > S2, S3 > S4
    {{0, 0x1, 0x1, 0x1}, 0xE},  // S1 > each of S2, S3, S4
    {{0, 0x1, 0, 0}, 0xE},      // S1 > S2, S3, S4 alone
    {{0, 0, 0, 0}, 0xF},        // four carriers
};

// Detune added to (or, with DT bit 2, taken from) the phase step, by DT
// bits 0-1 and the key code.
constexpr u8 detune_table[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Envelope steps over eight consecutive updates, by the low two bits of the
// effective rate. Below rate 48 a rate updates once every 2^(11 - rate/4)
// envelope clocks with these steps; from 48 up it updates every clock with
// the second set, doubled every four rates; 60-63 step by 8.
constexpr u8 eg_steps_low[4][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
};
constexpr u8 eg_steps_high[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
};

// Samples per LFO step (128 steps per cycle): 3.98, 5.56, 6.02, 6.37,
// 6.88, 9.63, 48.1 and 72.2 Hz at 8 MHz.
constexpr u32 lfo_periods[8] = {108, 77, 71, 67, 62, 44, 8, 5};
// Vibrato depth in cents by PMS.
constexpr double pm_depth_cents[8] = {0, 3.4, 6.7, 10, 14, 20, 40, 80};
// Tremolo: the 0-126 LFO attenuation shifted right by this, by AMS
// (0, 1.4, 5.9 and 11.8 dB).
constexpr u32 am_shift[4] = {8, 3, 1, 0};

constexpr u32 state_magic = 0x324E504F;  // "OPN2", first in a saved chip

u8 key_code(u32 fnum, u32 block) {
  const u32 f11 = (fnum >> 10) & 1, f10 = (fnum >> 9) & 1, f9 = (fnum >> 8) & 1, f8 = (fnum >> 7) & 1;
  const u32 n3 = f11 ? (f10 | f9 | f8) : (f10 & f9 & f8);
  return u8((block << 2) | (f11 << 1) | n3);
}

u32 sustain_attenuation(u8 sl) { return sl == 15 ? 0x3E0 : u32(sl) << 5; }

}  // namespace

Opn2::Opn2(Opn2Host& host) : m_host(&host) {
  // Quarter sine as -log2(sin) in 1/256 steps, and the matching power of two
  // back to a linear 13-bit magnitude (kept two bits finer for rounding).
  for (int i = 0; i < 256; ++i) {
    const double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
    m_logsin[i] = u16(std::lround(-std::log2(s) * 256.0));
    m_exp[i] = u16(std::lround(std::exp2(-i / 256.0) * 8191.0 * 4.0));
  }
  for (int d = 0; d < 8; ++d) {
    for (int step = 0; step < 32; ++step) {
      // A triangle over the 32 vibrato steps: up a quarter, down through
      // zero to the negative peak, back up.
      double tri;
      if (step < 8) tri = step / 8.0;
      else if (step < 24) tri = (16 - step) / 8.0;
      else tri = (step - 32) / 8.0;
      m_pm_scale[d][step] = i32(std::lround(std::exp2(pm_depth_cents[d] * tri / 1200.0) * 65536.0));
    }
  }
  reset();
}

void Opn2::reset() {
  m_regs.fill(0);
  for (auto& ch : m_channels) ch = Channel{};
  for (int i = 0; i < 3; ++i) {
    m_special_fnum[i] = 0;
    m_special_block[i] = 0;
  }
  m_fnum_latch = m_special_latch = 0;
  m_mode = 0;
  m_status = 0;
  m_irq = false;
  m_lfo_enable = m_lfo_rate = 0;
  m_lfo_divider = m_lfo_counter = 0;
  m_eg_divider = m_eg_counter = 0;
  m_timer_a = m_timer_b = 0;
  m_csm_release = false;
  // Output routing comes up with both sides on.
  for (u32 part = 0; part < 2; ++part)
    for (u32 c = 0; c < 3; ++c) write_register(part * 0x100 + 0xB4 + c, 0xC0);
}

void Opn2::write(u32 port, u8 data) {
  switch (port & 3) {
    case 0: m_address = data; break;
    case 2: m_address = 0x100 | data; break;
    default: write_register(m_address, data); break;
  }
}

void Opn2::write_register(u32 addr, u8 data) {
  const u32 r = addr & 0xFF;
  if (r < 0x30) {
    // The global registers exist only in the lower bank.
    if (addr >= 0x100) return;
    m_regs[addr] = data;
    switch (r) {
      case 0x27: write_mode(data); break;
      case 0x28: write_key(data); break;
      case 0x2A: m_dac_data = data; break;
      case 0x2B: m_dac_enable = (data & 0x80) != 0; break;
      default: apply_register(addr, data); break;
    }
    return;
  }
  m_regs[addr] = data;
  const u32 part = addr >> 8;
  const u32 c = r & 3;
  if (c == 3) return;
  if (r >= 0xA0 && r < 0xB0) {
    // The upper frequency byte waits in a latch until the lower byte is
    // written, so the two take effect together.
    Channel& ch = m_channels[part * 3 + c];
    switch (r & 0xFC) {
      case 0xA4: m_fnum_latch = data; break;
      case 0xA0:
        ch.fnum = u16(((m_fnum_latch & 7) << 8) | data);
        ch.block = (m_fnum_latch >> 3) & 7;
        update_increments(part * 3 + c);
        break;
      case 0xAC:
        if (part == 0) m_special_latch = data;
        break;
      case 0xA8:
        if (part == 0) {
          m_special_fnum[c] = u16(((m_special_latch & 7) << 8) | data);
          m_special_block[c] = (m_special_latch >> 3) & 7;
          update_increments(2);
        }
        break;
      default: break;
    }
    return;
  }
  apply_register(addr, data);
}

// Registers whose whole effect is their value: operator and channel
// parameters, the LFO and the timer reload values. Restoring a saved chip
// replays these.
void Opn2::apply_register(u32 addr, u8 data) {
  const u32 r = addr & 0xFF;
  switch (r) {
    case 0x22:
      m_lfo_enable = (data & 8) != 0;
      m_lfo_rate = data & 7;
      if (!m_lfo_enable) m_lfo_counter = m_lfo_divider = 0;
      return;
    case 0x24:
    case 0x25: m_timer_a = (u32(m_regs[0x24]) << 2) | (m_regs[0x25] & 3); return;
    case 0x26: m_timer_b = m_regs[0x26]; return;
    default: break;
  }
  if (r < 0x30 || r > 0xB6) return;
  const u32 c = r & 3;
  if (c == 3) return;
  const u32 chn = (addr >> 8) * 3 + c;
  Channel& ch = m_channels[chn];
  if (r >= 0xB0) {
    if (r < 0xB4) {
      ch.feedback = (data >> 3) & 7;
      ch.algorithm = data & 7;
    } else {
      ch.left = (data & 0x80) != 0;
      ch.right = (data & 0x40) != 0;
      ch.ams = (data >> 4) & 3;
      ch.pms = data & 7;
    }
    return;
  }
  if (r >= 0xA0) return;
  Operator& op = ch.op[register_slot[(r >> 2) & 3]];
  switch (r & 0xF0) {
    case 0x30:
      op.dt = (data >> 4) & 7;
      op.mul = data & 15;
      update_increments(chn);
      break;
    case 0x40: op.tl = data & 0x7F; break;
    case 0x50:
      op.ks = data >> 6;
      op.ar = data & 31;
      break;
    case 0x60:
      op.am = data >> 7;
      op.d1r = data & 31;
      break;
    case 0x70: op.d2r = data & 31; break;
    case 0x80:
      op.sl = data >> 4;
      op.rr = data & 15;
      break;
    case 0x90: op.ssg = data & 15; break;
    default: break;
  }
}

void Opn2::write_mode(u8 data) {
  const u8 old = m_mode;
  if (data & 0x10) m_status &= ~1;
  if (data & 0x20) m_status &= ~2;
  if ((data & 1) && !(old & 1)) m_host->set_timer(0, i32((1024 - m_timer_a) * clocks_per_sample));
  if (!(data & 1) && (old & 1)) m_host->set_timer(0, -1);
  if ((data & 2) && !(old & 2)) m_host->set_timer(1, i32(16 * (256 - m_timer_b) * clocks_per_sample));
  if (!(data & 2) && (old & 2)) m_host->set_timer(1, -1);
  m_mode = data & 0xCF;
  if ((old ^ m_mode) & 0xC0) update_increments(2);
  update_status_irq();
}

void Opn2::write_key(u8 data) {
  u32 c = data & 3;
  if (c == 3) return;
  if (data & 4) c += 3;
  Channel& ch = m_channels[c];
  for (u32 s = 0; s < 4; ++s) {
    Operator& op = ch.op[s];
    op.reg_key = (data >> (4 + s)) & 1;
    set_key(op, op.reg_key || op.csm_key);
  }
}

void Opn2::set_key(Operator& op, bool on) {
  if (on == op.key) return;
  op.key = on;
  const bool ssg = (op.ssg & 8) != 0;
  if (on) {
    op.phase = 0;
    op.ssg_inverted = ssg && (op.ssg & 4);
    op.ssg_held = false;
    start_attack(op);
  } else {
    // Releasing an inverted SSG envelope continues from the level heard.
    if (ssg && op.ssg_inverted) op.att = u16((0x200 - op.att) & 0x3FF);
    op.ssg_inverted = false;
    op.state = eg_release;
  }
}

// An attack at rate 62 or above reaches full level at once.
void Opn2::start_attack(Operator& op) {
  op.state = eg_attack;
  const u32 rate = op.ar ? std::min<u32>(63, 2 * op.ar + (op.keycode >> (3 - op.ks))) : 0;
  if (rate >= 62) {
    op.att = 0;
    op.state = eg_decay;
  }
}

u32 Opn2::operator_fnum(u32 ch, u32 slot, u32& block) const {
  if (ch == 2 && slot < 3 && channel3_special()) {
    const u32 i = special_register_for_slot[slot];
    block = m_special_block[i];
    return m_special_fnum[i];
  }
  block = m_channels[ch].block;
  return m_channels[ch].fnum;
}

void Opn2::update_increment(Operator& op, u32 fnum, u32 block) {
  op.keycode = key_code(fnum, block);
  u32 base = (fnum << block) >> 1;
  const u32 delta = detune_table[op.dt & 3][op.keycode];
  base = (op.dt & 4) ? base - delta : base + delta;
  base &= 0x1FFFF;
  op.increment = (op.mul ? base * op.mul : base >> 1) & 0xFFFFF;
}

void Opn2::update_increments(u32 ch) {
  for (u32 s = 0; s < 4; ++s) {
    u32 block;
    const u32 fnum = operator_fnum(ch, s, block);
    update_increment(m_channels[ch].op[s], fnum, block);
  }
}

void Opn2::clock_envelopes() {
  for (auto& ch : m_channels)
    for (auto& op : ch.op) clock_envelope(op);
}

void Opn2::clock_envelope(Operator& op) {
  if (op.state == eg_attack && op.att == 0) op.state = eg_decay;
  if (op.state == eg_decay && op.att >= sustain_attenuation(op.sl)) op.state = eg_sustain;

  u32 r;
  switch (op.state) {
    case eg_attack: r = op.ar; break;
    case eg_decay: r = op.d1r; break;
    case eg_sustain: r = op.d2r; break;
    default: r = 2 * op.rr + 1; break;
  }
  if (r == 0) return;
  const u32 rate = std::min<u32>(63, 2 * r + (op.keycode >> (3 - op.ks)));
  u32 inc;
  if (rate < 48) {
    const u32 shift = 11 - rate / 4;
    if (m_eg_counter & ((1u << shift) - 1)) return;
    inc = eg_steps_low[rate & 3][(m_eg_counter >> shift) & 7];
  } else if (rate < 60) {
    inc = u32(eg_steps_high[rate & 3][m_eg_counter & 7]) << ((rate - 48) / 4);
  } else {
    inc = 8;
  }
  if (inc == 0) return;

  i32 att = op.att;
  if (op.state == eg_attack) {
    // The attack approaches zero exponentially: each step removes a
    // sixteenth of the remaining attenuation times the increment.
    if (rate >= 62) att = 0;
    else att += (~att * i32(inc)) >> 4;
    att = std::max(att, 0);
  } else {
    // SSG-EG runs its decay four times faster, up to the -48 dB turn point.
    if ((op.ssg & 8) && op.state != eg_release) {
      if (att < 0x200) att += 4 * i32(inc);
    } else {
      att += i32(inc);
    }
    att = std::min(att, 0x3FF);
  }
  op.att = u16(att);
}

// SSG-EG turns at -48 dB: a held envelope stops there (or, inverted, at
// full level), a repeating one starts a new attack, flipping its direction
// when it alternates.
// Inline: these run for every operator on every FM sample.
inline void Opn2::clock_ssg(Operator& op) {
  if (!(op.ssg & 8) || !op.key || op.state == eg_release || op.state == eg_attack) return;
  if (op.att < 0x200) return;
  const bool hold = op.ssg & 1, alternate = op.ssg & 2;
  if (hold) {
    if (!op.ssg_held) {
      op.ssg_held = true;
      if (alternate) op.ssg_inverted = !op.ssg_inverted;
    }
    op.att = op.ssg_inverted ? 0x200 : 0x3FF;
    return;
  }
  if (alternate) op.ssg_inverted = !op.ssg_inverted;
  else op.phase = 0;
  start_attack(op);
}

inline u32 Opn2::envelope_output(const Operator& op) const {
  u32 att = op.att;
  if ((op.ssg & 8) && op.ssg_inverted && op.state != eg_release) att = (0x200 - att) & 0x3FF;
  return att + (u32(op.tl) << 3);
}

inline i32 Opn2::operator_output(const Operator& op, u32 phase, u32 am) const {
  const u32 att = envelope_output(op) + (op.am ? am : 0);
  if (att >= 0x3FF) return 0;
  const u32 index = (phase & 0x100) ? (~phase & 0xFF) : (phase & 0xFF);
  const u32 level = m_logsin[index] + (att << 2);
  const u32 shift = (level >> 8) + 2;
  const i32 magnitude = shift >= 16 ? 0 : i32(m_exp[level & 0xFF] >> shift);
  return (phase & 0x200) ? -magnitude : magnitude;
}

void Opn2::generate(i32& left, i32& right) {
  if (m_lfo_enable) {
    if (++m_lfo_divider >= lfo_periods[m_lfo_rate]) {
      m_lfo_divider = 0;
      m_lfo_counter = (m_lfo_counter + 1) & 127;
    }
  }
  if (++m_eg_divider >= 3) {
    m_eg_divider = 0;
    ++m_eg_counter;
    clock_envelopes();
  }
  const u32 lfo_am = (m_lfo_counter & 64) ? ((m_lfo_counter & 63) ^ 63) << 1 : (m_lfo_counter & 63) << 1;
  const u32 pm_step = m_lfo_counter >> 2;

  left = right = 0;
  for (u32 c = 0; c < 6; ++c) {
    Channel& ch = m_channels[c];
    for (auto& op : ch.op) clock_ssg(op);
    const u32 am = lfo_am >> am_shift[ch.ams];
    if (m_lfo_enable && ch.pms) {
      for (u32 s = 0; s < 4; ++s) {
        u32 block;
        const u32 fnum = operator_fnum(c, s, block);
        update_increment(ch.op[s], u32((u64(fnum) * u32(m_pm_scale[ch.pms][pm_step])) >> 16) & 0xFFF, block);
      }
    }
    const Algorithm& alg = algorithms[ch.algorithm];
    i32 out[4];
    const i32 feedback = ch.feedback ? (ch.fb_history[0] + ch.fb_history[1]) >> (10 - ch.feedback) : 0;
    out[0] = operator_output(ch.op[0], (ch.op[0].phase >> 10) + u32(feedback), am);
    ch.fb_history[1] = ch.fb_history[0];
    ch.fb_history[0] = out[0];
    for (u32 s = 1; s < 4; ++s) {
      i32 mod = 0;
      for (u32 m = 0; m < s; ++m)
        if (alg.modulators[s] & (1u << m)) mod += out[m];
      out[s] = operator_output(ch.op[s], (ch.op[s].phase >> 10) + u32(mod >> 1), am);
    }
    i32 sum = 0;
    for (u32 s = 0; s < 4; ++s) {
      if (alg.carriers & (1u << s)) sum += out[s];
      ch.op[s].phase = (ch.op[s].phase + ch.op[s].increment) & 0xFFFFF;
    }
    // Each channel reaches the output as the top nine bits of a clipped
    // 14-bit sum; with the DAC on, channel 6 plays the DAC byte instead.
    i32 value = std::clamp(sum, -8192, 8191) >> 5;
    if (c == 5 && m_dac_enable) value = (i32(m_dac_data) - 128) * 2;
    if (ch.left) left += value;
    if (ch.right) right += value;
  }

  // A CSM key-on lasts one sample.
  if (m_csm_release) {
    m_csm_release = false;
    for (auto& op : m_channels[2].op) {
      op.csm_key = false;
      set_key(op, op.reg_key);
    }
  }
}

void Opn2::timer_expired(u32 tnum) {
  if (tnum == 0) {
    if (m_mode & 0x04) m_status |= 1;
    if (m_mode & 0x01) m_host->set_timer(0, i32((1024 - m_timer_a) * clocks_per_sample));
    if (csm_mode()) {
      for (auto& op : m_channels[2].op) {
        op.csm_key = true;
        set_key(op, true);
      }
      m_csm_release = true;
    }
  } else if (tnum == 1) {
    if (m_mode & 0x08) m_status |= 2;
    if (m_mode & 0x02) m_host->set_timer(1, i32(16 * (256 - m_timer_b) * clocks_per_sample));
  }
  update_status_irq();
}

void Opn2::update_status_irq() {
  const bool irq = (m_status & 3) != 0;
  if (irq != m_irq) {
    m_irq = irq;
    m_host->update_irq(irq);
  }
}

void Opn2::serialize_state(Archive& ar) {
  u32 magic = state_magic;
  ar.io(magic);
  if (magic != state_magic) ar.fail();
  ar.io_bytes(m_regs.data(), m_regs.size());
  ar.io(m_address);
  ar.check_below(m_address, 0x200);
  ar.io(m_dac_data);
  ar.io(m_dac_enable);
  ar.io(m_fnum_latch);
  ar.io(m_special_latch);
  ar.io(m_mode);
  ar.io(m_status);
  ar.io(m_irq);
  ar.io(m_lfo_divider);
  ar.check_below(m_lfo_divider, 128);
  ar.io(m_lfo_counter);
  ar.check_below(m_lfo_counter, 128);
  ar.io(m_eg_divider);
  ar.check_below(m_eg_divider, 3);
  ar.io(m_eg_counter);
  ar.io(m_csm_release);
  for (int i = 0; i < 3; ++i) {
    ar.io(m_special_fnum[i]);
    ar.check_below(m_special_fnum[i], 2048);
    ar.io(m_special_block[i]);
    ar.check_below(m_special_block[i], 8);
  }
  for (auto& ch : m_channels) {
    ar.io(ch.fnum);
    ar.check_below(ch.fnum, 2048);
    ar.io(ch.block);
    ar.check_below(ch.block, 8);
    for (auto& h : ch.fb_history) {
      ar.io(h);
      // An operator output is a 14-bit value.
      if (h < -8192 || h > 8191) {
        ar.fail();
        h = 0;
      }
    }
    for (auto& op : ch.op) {
      ar.io(op.phase);
      ar.check_below(op.phase, 1u << 20);
      ar.io(op.att);
      ar.check_below(op.att, 0x400);
      ar.io(op.state);
      ar.check_below(op.state, 4);
      ar.io(op.key);
      ar.io(op.reg_key);
      ar.io(op.csm_key);
      ar.io(op.ssg_inverted);
      ar.io(op.ssg_held);
    }
  }
}

void Opn2::save(std::vector<u8>& out) {
  out.clear();
  Archive ar(out);
  serialize_state(ar);
}

bool Opn2::restore(std::span<const u8> blob) {
  Opn2 chip = *this;
  Archive ar(blob);
  chip.serialize_state(ar);
  if (ar.failed() || ar.remaining() != 0) return false;
  // Decode the parameter registers again; the frequencies, latches, keys
  // and envelope positions came with the state itself.
  const u32 lfo_divider = chip.m_lfo_divider, lfo_counter = chip.m_lfo_counter;
  chip.apply_register(0x22, chip.m_regs[0x22]);
  chip.m_lfo_divider = lfo_divider;
  chip.m_lfo_counter = lfo_counter;
  for (u32 addr : {0x24u, 0x26u}) chip.apply_register(addr, chip.m_regs[addr]);
  for (u32 part = 0; part < 2; ++part)
    for (u32 r = 0x30; r <= 0xB6; ++r)
      if (r < 0xA0 || r >= 0xB0) chip.apply_register(part * 0x100 + r, chip.m_regs[part * 0x100 + r]);
  for (u32 c = 0; c < 6; ++c) chip.update_increments(c);
  *this = chip;
  return true;
}

}  // namespace vrn::hw
