/*
 * Plays looped ROM samples on a set of voices and adds them to a stereo buffer. Port writes pick a
 * voice and a register, then store data that is turned at once into derived fields: step, level,
 * LFO speeds, envelope rates. Rendering works only from those fields and from tables the
 * constructor fills, so neither register writes nor table lookups cost any floating-point power
 * functions per frame. Loading a sample number pulls its header from ROM, and key-on converts that
 * header into envelope rates. A voice leaves the mix when its release reaches zero or when a
 * key-off finds release rate 15.
 */
#include "hw/sound/multipcm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "state/archive.h"

namespace vrn::hw {

namespace {

// Envelope base times in milliseconds per effective rate 0-63: the attack
// from silence to full and, stretched by the decay factor below, the fall
// from full to silence.
constexpr double base_times_ms[64] = {
    0,       0,       0,       0,       6222.95, 4978.37, 4148.66, 3556.01, 3111.47, 2489.21,
    2074.33, 1778.0,  1555.74, 1244.63, 1037.19, 889.02,  777.87,  622.31,  518.59,  444.54,
    388.93,  311.16,  259.32,  222.27,  194.47,  155.6,   129.66,  111.16,  97.23,   77.82,
    64.85,   55.6,    48.62,   38.91,   32.43,   27.8,    24.31,   19.46,   16.24,   13.92,
    12.15,   9.75,    8.12,    6.98,    6.08,    4.9,     4.08,    3.49,    3.04,    2.49,
    2.13,    1.9,     1.72,    1.41,    1.18,    1.04,    0.91,    0.73,    0.59,    0.5,
    0.45,    0.45,    0.45,    0.45};
constexpr double decay_factor = 14.32833;

constexpr double pitch_limits_cents[8] = {0, 3.378, 5.065, 6.75, 10.114, 20.17, 40.18, 79.307};
constexpr double amp_limits_db[8] = {0, 0.4, 0.8, 1.5, 3, 6, 12, 24};
constexpr float lfo_frequencies_hz[8] = {0.168f, 2.019f, 3.196f, 4.206f,
                                         5.215f, 5.888f, 6.224f, 7.066f};

// Total level glides: a fall is twice as fast as a rise.
constexpr i32 level_fall = -152;
// The level is an attenuation with 12 fraction bits, so a rise makes the voice quieter. One table
// step takes about 4096 / 76 = 54 frames going up and 27 going down.
constexpr i32 level_rise = 76;

// Entry 1023 of the level table in the upper ten bits, with 16 fraction bits below it.
constexpr i32 envelope_full = 0x3FF0000;

// Voice-select values: each group of eight holds seven voices and one
// unused code.
constexpr u32 voice_map[32] = {0,  1,  2,  3,  4,  5,  6,  28, 7,  8,  9,  10, 11, 12, 13, 28,
                               14, 15, 16, 17, 18, 19, 20, 28, 21, 22, 23, 24, 25, 26, 27, 28};

}  // namespace

MultiPcm::MultiPcm() {
  // Envelope volumes run over 26 bits, so a step is 2^26 divided by the length in frames. Rate 4
  // attacks in 6222.95 ms, or about 274432 frames, giving a step of 244. The loop starts at 4
  // because the lower rates have a base time of 0, which cannot be a divisor.
  const double two26 = double(1 << 26);
  for (int i = 4; i < 64; ++i) {
    const float attack_div = float(base_times_ms[i] * 44100.0 / 1000.0);
    const float decay_div = float(base_times_ms[i] * decay_factor * 44100.0 / 1000.0);
    m_attack_steps[i] = i32(float(two26) / attack_div);
    m_decay_steps[i] = i32(float(two26) / decay_div);
  }
  // This step alone exceeds envelope_full, so the fastest attack is complete on its first frame.
  m_attack_steps[63] = 1 << 26;

  for (int f = 0; f < 1024; ++f) m_freq[f] = u32((1024.0 + f) * double(m_rate) / 1024.0 * 4096.0);

  // Pan 0 is full on both sides and 8 is silent. Values 1 to 6 lower the left by 3 dB each and 7
  // mutes it; 9 mutes the right, and 10 to 15 bring it back from -18 dB to -3 dB.
  for (int p = 0; p < 16; ++p) {
    double left = 1, right = 1;
    if (p == 8) {
      left = right = 0;
    } else if (p >= 1 && p <= 7) {
      left = p == 7 ? 0 : std::pow(10.0, p * -3.0 / 20.0);
    } else if (p >= 9) {
      right = p == 9 ? 0 : std::pow(10.0, (16 - p) * -3.0 / 20.0);
    }
    for (int l = 0; l < 128; ++l) {
      // Each level is 0.375 dB. The division by 4 is made up for by the shorter shift of the
      // envelope product in render_voice.
      const double g = std::pow(10.0, l * (-24.0 / 64.0) / 20.0) / 4.0;
      m_left[p * 128 + l] = i32(left * g * 4096.0);
      m_right[p * 128 + l] = i32(right * g * 4096.0);
    }
  }

  // Maps a linear volume to a 96 dB scale with 12 fraction bits, so straight volume ramps sound as
  // even dB slopes. Entry 1023 is 4052 and entry 0 truncates to 0.
  for (int i = 0; i < 1024; ++i)
    m_env_level[i] = i32(std::pow(10.0, -(96.0 - 96.0 * i / 1024.0) / 20.0) * 4096.0);

  // The pitch triangle starts at its centre, 128, peaks at 255 and dips to 1. The amplitude one
  // starts at 255, its deepest attenuation, and reaches 0 half way through.
  for (int i = 0; i < 256; ++i) {
    if (i < 64) m_pitch_wave[i] = 2 * i + 128;
    else if (i < 128) m_pitch_wave[i] = 383 - 2 * i;
    else if (i < 192) m_pitch_wave[i] = 384 - 2 * i;
    else m_pitch_wave[i] = 2 * i - 383;
    m_amp_wave[i] = i < 128 ? 255 - 2 * i : 2 * i - 256;
  }

  for (int d = 0; d < 8; ++d) {
    // Pitch ratios have 8 fraction bits, with the wave's centre (j = 0) giving exactly 256. Depth
    // 7 at j = -128 gives 244, about 79 cents down.
    for (int j = -128; j < 128; ++j)
      m_pitch_depth[d][j + 128] = i32(std::pow(2.0, j * pitch_limits_cents[d] / 128.0 / 1200.0) * 256.0);
    for (int j = 0; j < 256; ++j)
      m_amp_depth[d][j] = i32(std::pow(10.0, -j * amp_limits_db[d] / 256.0 / 20.0) * 256.0);
  }
  for (int i = 0; i < 8; ++i) m_lfo_hz[i] = lfo_frequencies_hz[i];
}

void MultiPcm::reset() {
  for (auto& v : m_voices) v = Voice{};
  m_selected_voice = 0;
  m_selected_reg = 0;
  m_bank = 0;
  m_key_ons = 0;
  m_frames = 0;
  m_peak = 0;
}

u32 MultiPcm::active_voices() const {
  u32 n = 0;
  for (const auto& v : m_voices) n += v.playing ? 1 : 0;
  return n;
}

void MultiPcm::write(u32 port, u8 data) {
  switch (port & 3) {
    case 0:
      // Both selections persist between writes, so they must be made before the data arrives. Data
      // for a selection outside the voices is dropped.
      if (m_selected_voice < voice_count) write_voice(m_voices[m_selected_voice], m_selected_reg, data);
      break;
    case 1: m_selected_voice = voice_map[data & 0x1F]; break;
    case 2: m_selected_reg = std::min<u32>(data, 7); break;
    default: break;
  }
}

// The chip's 2 MB sample space: the lower megabyte is the ROM's first
// megabyte, the upper one is the banked window.
// Inline: these run for every sounding voice on every output frame.
inline u8 MultiPcm::rom_byte(u32 address) const {
  // With bank 2, address 0x180000 reads ROM offset 0x280000. Offsets past the end of the ROM read
  // as 0.
  u64 offset;
  if (address < 0x100000) offset = address;
  else if (address < 0x200000) offset = u64(address - 0x100000) + u64(m_bank) * 0x100000;
  else return 0;
  return offset < m_rom.size() ? m_rom[offset] : 0;
}

void MultiPcm::load_header(Voice& v, u32 sample) {
  // Headers are 12 bytes each from the start of the ROM and are read without going through the
  // bank. Bytes past the ROM's end count as 0.
  const u32 base = sample * 12;
  u8 b[12];
  for (u32 i = 0; i < 12; ++i) b[i] = base + i < m_rom.size() ? m_rom[base + i] : 0;
  Header& h = v.header;
  const u32 value = u32(b[0]) << 16 | u32(b[1]) << 8 | b[2];
  h.start = value & 0x3FFFFF;
  // Bit 22 of the 24-bit value lands on format bit 2, which fetch tests for 12-bit samples: a
  // first byte of 0x40 selects them.
  h.format = u8((value >> 20) & 0xFE);
  h.loop = u32(b[3]) << 8 | b[4];
  // The length is stored negated: bytes FF 00 give an end of 256 samples, and 00 00 gives 65536.
  h.end = 0x10000 - (u32(b[5]) << 8 | b[6]);
  h.lfo = b[7];
  h.ar = b[8] >> 4;
  h.d1r = b[8] & 15;
  h.dl = b[9] >> 4;
  h.d2r = b[9] & 15;
  h.krs = b[10] >> 4;
  h.rr = b[10] & 15;
  h.am = b[11];
}

void MultiPcm::write_voice(Voice& v, u32 reg, u8 data) {
  // Stored first because the helpers below work from regs, not from the data argument.
  v.regs[reg] = data;
  switch (reg) {
    case 0: v.pan = data >> 4; break;
    case 1:
      // Bit 8 of the sample number comes from register 2, which must therefore be written before
      // register 1; writing register 2 alone does not load a header. The header's LFO bytes then
      // replace registers 6 and 7, and a sounding voice restarts on the new sample.
      load_header(v, u32(v.regs[2] & 1) * 256 + v.regs[1]);
      write_voice(v, 6, v.header.lfo);
      write_voice(v, 7, v.header.am);
      if (v.playing) key_on_setup(v);
      break;
    case 2:
    case 3: update_step(v); break;
    case 4:
      if (data & 0x80) {
        ++m_key_ons;
        v.playing = true;
        key_on_setup(v);
      } else if (v.playing) {
        if (v.header.rr == 15) v.playing = false;
        else v.env.state = release;
      }
      break;
    case 5:
      v.target_level = data >> 1;
      // Bit 0 jumps straight to the target; otherwise render_voice glides there. Either glide step
      // is below 4096, so the integer part of the level cannot skip over the target.
      if (data & 1) v.level = v.target_level << 12;
      else v.level_step = (v.level >> 12) <= v.target_level ? level_rise : level_fall;
      break;
    case 6:
    // A zero write updates the depth and index but keeps the current LFO steps.
    case 7: update_lfo(v, data != 0); break;
    default: break;
  }
}

void MultiPcm::update_step(Voice& v) {
  // The octave is the upper nibble of register 3. The 10-bit fnumber takes its top four bits from
  // the lower nibble and the other six from register 2.
  v.octave = v.regs[3] >> 4;
  v.fnumber = u16((v.regs[3] & 0x0F) * 64 + (v.regs[2] >> 2));
  const u32 o = (u32(v.octave) - 1) & 15;
  // Octaves above 7 would push the table entry past 32 bits, so the shift
  // is done in 64 bits.
  const u64 entry = m_freq[v.fnumber];
  // Octave 1 shifts by nothing, so with fnumber 0 the step is 4096, one sample per frame; octave 0
  // halves that.
  const u64 s = o >= 8 ? entry >> (16 - o) : entry << o;
  v.step = u32(float(s) / m_rate);
}

void MultiPcm::update_lfo(Voice& v, bool retune) {
  v.pitch_lfo.depth = v.regs[6] & 7;
  v.lfo_index = (v.regs[6] >> 3) & 7;
  v.amp_lfo.depth = v.regs[7] & 7;
  if (retune) {
    // The phase is 16 bits wide and its upper byte indexes the wave, so this step, hz * 65536 /
    // rate, wraps it once per LFO period.
    const u32 step = u32((m_lfo_hz[v.lfo_index] * 256.0f / m_rate) * 256.0f);
    v.pitch_lfo.step = step;
    v.amp_lfo.step = step;
  }
}

void MultiPcm::key_on_setup(Voice& v) {
  // A new note starts at its target level with no glide. The LFO phases are left running.
  v.level = v.target_level << 12;
  v.offset = 0;
  v.previous = 0;
  const Header& h = v.header;
  i32 key_rate = 0;
  if (h.krs != 15) {
    const i32 octave = v.octave >= 8 ? i32(v.octave) - 16 : i32(v.octave);
    // Higher notes get faster envelopes. With krs 2, octave 1 and fnumber 512 this is (1 + 2) * 2
    // + 1 = 7, so a header rate of 10 becomes 47. Rates 0 and 15 ignore it. The result is fixed at
    // key-on: later pitch writes leave the rates alone.
    key_rate = (octave + h.krs) * 2 + ((v.fnumber >> 9) & 1);
  }
  auto rate_index = [key_rate](u8 value) {
    if (value == 0) return 0;
    if (value == 15) return 63;
    return std::clamp(key_rate + 4 * i32(value), 0, 63);
  };
  v.env.attack_rate = m_attack_steps[rate_index(h.ar)];
  v.env.decay1_rate = m_decay_steps[rate_index(h.d1r)];
  v.env.decay2_rate = m_decay_steps[rate_index(h.d2r)];
  v.env.release_rate = m_decay_steps[rate_index(h.rr)];
  // Inverted to compare with the top four bits of the volume. A dl of 0 gives 15, which even a
  // full volume satisfies, so the first decay then ends after one frame.
  v.env.decay_level = 15 - h.dl;
  v.env.state = attack;
  v.env.volume = 0;
}

inline i32 MultiPcm::fetch(const Voice& v, u32 position) const {
  const u32 start = v.header.start;
  if (!(v.header.format & 0x04)) return i32(i8(rom_byte(start + position))) * 256;
  // 12-bit samples come in pairs packed into three bytes: the first
  // sample's top byte, the two low nibbles, the second sample's top byte.
  const u32 a = start + (position >> 1) * 3;
  // Position 5 lies in the third triple: its top byte is at start + 8 and its low nibble is the
  // upper half of start + 7. Both are left-justified, so 8-bit and 12-bit samples share one 16-bit
  // scale.
  const u8 mid = rom_byte(a + 1);
  if (!(position & 1)) return (i32(i8(rom_byte(a))) * 256) | ((mid & 0x0F) << 4);
  return (i32(i8(rom_byte(a + 2))) * 256) | (mid & 0xF0);
}

inline i32 MultiPcm::advance_envelope(Envelope& e, bool& playing) const {
  switch (e.state) {
    case attack:
      e.volume += e.attack_rate;
      if (e.volume >= envelope_full) {
        e.volume = envelope_full;
        e.state = e.decay1_rate >= 0x4000000 ? decay2 : decay1;
      }
      break;
    case decay1:
      e.volume = std::max(e.volume - e.decay1_rate, 0);
      if ((e.volume >> 22) <= e.decay_level) e.state = decay2;
      break;
    // Reaching zero here does not stop the voice; it stays active and silent until it is keyed
    // off.
    case decay2: e.volume = std::max(e.volume - e.decay2_rate, 0); break;
    case release:
      e.volume -= e.release_rate;
      if (e.volume <= 0) {
        e.volume = 0;
        playing = false;
      }
      break;
    default: return 4096;
  }
  return m_env_level[(u32(e.volume) >> 16) & 1023];
}

// One voice over `count` frames, its contributions added to the sums. The
// running fields are held in locals for the stretch and stored back at its
// end; a voice that stops stops adding from the next frame on.
void MultiPcm::render_voice(Voice& v, i64* left_sums, i64* right_sums, u32 count) {
  u32 offset = v.offset;
  i32 previous = v.previous;
  i32 level = v.level;
  u16 pitch_phase = v.pitch_lfo.phase;
  u16 amp_phase = v.amp_lfo.phase;
  Envelope env = v.env;
  bool playing = true;
  const u64 end = u64(v.header.end) << 12;
  const u64 loop = u64(v.header.loop) << 12;
  const i32 pan = v.pan * 128;
  for (u32 i = 0; i < count && playing; ++i) {
    const u32 vol = u32(pan + (level >> 12)) & 2047;
    const u32 p = offset >> 12;
    const i32 f = i32(offset & 4095);
    const i32 sample = fetch(v, p);
    // Blends from the last fetched sample towards the current one: at offset 0x1800 the fraction
    // is 2048, an even mix of the two.
    i32 out = (f * sample + (4096 - f) * previous) >> 12;

    u32 step = v.step;
    if (v.pitch_lfo.depth != 0) {
      pitch_phase = u16(pitch_phase + v.pitch_lfo.step);
      const u64 m = u64(m_pitch_depth[v.pitch_lfo.depth][m_pitch_wave[pitch_phase >> 8]]) * 16;
      // A fast voice times the modulation factor exceeds 32 bits.
      step = u32((u64(step) * m) / 4096);
    }
    offset += step;
    // Tested before the loop wrap, because a wrap can land on the same position, as in a
    // one-sample loop, and the change would go unnoticed.
    if ((offset >> 12) != p) previous = sample;
    // The overshoot is carried over: with end 100 and loop 60, position 100.5 becomes 60.5.
    if (offset >= end) offset = u32(offset - end + loop);

    if ((level >> 12) != v.target_level) level += v.level_step;

    if (v.amp_lfo.depth != 0) {
      amp_phase = u16(amp_phase + v.amp_lfo.step);
      const i32 m = m_amp_depth[v.amp_lfo.depth][m_amp_wave[amp_phase >> 8]] * 16;
      out = (out * m) >> 12;
    }

    const i32 gain = advance_envelope(env, playing);
    // Shifting by 10 instead of 12 leaves a factor of 4, which cancels the quarter scale of the
    // pan tables.
    const i64 w = (i64(gain) * out) >> 10;
    left_sums[i] += (m_left[vol] * w) >> 12;
    right_sums[i] += (m_right[vol] * w) >> 12;
  }
  v.offset = offset;
  v.previous = previous;
  v.level = level;
  v.pitch_lfo.phase = pitch_phase;
  v.amp_lfo.phase = amp_phase;
  v.env = env;
  v.playing = playing;
}

void MultiPcm::render(i32* buffer, u32 n) {
  // Voice by voice over stretches of frames: each voice's state stays in
  // registers for a stretch, and integer sums do not depend on the order.
  constexpr u32 stretch = 64;
  i64 left[stretch], right[stretch];
  for (u32 first = 0; first < n; first += stretch) {
    const u32 count = std::min(stretch, n - first);
    std::fill_n(left, count, 0);
    std::fill_n(right, count, 0);
    for (auto& v : m_voices)
      if (v.playing) render_voice(v, left, right, count);
    for (u32 i = 0; i < count; ++i) {
      // The mix is halved and added to what the buffer already holds, so the caller must clear or
      // prefill it. The peak below is taken before the halving.
      buffer[2 * (first + i)] += i32(left[i] * 50 / 100);
      buffer[2 * (first + i) + 1] += i32(right[i] * 50 / 100);
      m_peak = i32(std::max<i64>({m_peak, std::llabs(left[i]), std::llabs(right[i])}));
    }
  }
  m_frames += n;
}

void MultiPcm::serialize(Archive& ar) {
  ar.io(m_bank);
  // Values that index tables are checked as soon as they are read. The order of the fields is the
  // state's layout, so moving one breaks existing states.
  ar.check_below(m_bank, 4);
  ar.io(m_selected_voice);
  ar.check_below(m_selected_voice, no_voice + 1);
  ar.io(m_selected_reg);
  ar.check_below(m_selected_reg, 8);
  for (auto& v : m_voices) {
    ar.io_array(v.regs);
    ar.io(v.playing);
    Header& h = v.header;
    ar.io(h.start);
    ar.io(h.loop);
    ar.io(h.end);
    ar.io(h.ar);
    ar.io(h.d1r);
    ar.io(h.d2r);
    ar.io(h.dl);
    ar.io(h.rr);
    ar.io(h.krs);
    ar.io(h.lfo);
    ar.io(h.am);
    ar.io(h.format);
    // Filler bytes that belong to the layout: written as zeros, and ignored on loading.
    u8 pad[3] = {};
    ar.io_bytes(pad, 3);
    ar.io(v.offset);
    ar.io(v.octave);
    ar.check_below(v.octave, 16);
    ar.io(v.fnumber);
    ar.check_below(v.fnumber, 1024);
    ar.io(v.step);
    ar.io(v.direction);
    ar.io(v.pan);
    ar.check_below(v.pan, 16);
    ar.io(v.level);
    ar.check_below(v.level, 128 << 12);
    ar.io(v.target_level);
    ar.check_below(v.target_level, 128);
    ar.io(v.level_step);
    if (v.level_step != 0 && v.level_step != level_rise && v.level_step != level_fall) {
      ar.fail();
      v.level_step = 0;
    }
    // A step pointing away from its target would never meet it: the level
    // would run on until it overflowed.
    if (ar.loading() && (v.level >> 12) != v.target_level &&
        ((v.level_step == level_rise && (v.level >> 12) > v.target_level) ||
         (v.level_step == level_fall && (v.level >> 12) < v.target_level))) {
      ar.fail();
      v.level_step = 0;
    }
    ar.io(v.previous);
    // A previous sample is a 16-bit value; anything else would overflow the
    // interpolation.
    if (v.previous < -32768 || v.previous > 32767) {
      ar.fail();
      v.previous = 0;
    }
    Envelope& e = v.env;
    ar.io(e.volume);
    // Full volume itself is legal, hence the + 1.
    ar.check_below(e.volume, envelope_full + 1);
    ar.io(e.state);
    ar.check_below(e.state, 4);
    ar.io_bytes(pad, 3);
    for (i32* rate : {&e.attack_rate, &e.decay1_rate, &e.decay2_rate, &e.release_rate}) {
      ar.io(*rate);
      // The bound includes 2^26 because the fastest attack uses exactly that step; it also keeps
      // volume plus step within 32 bits.
      ar.check_below(*rate, (1u << 26) + 1);
    }
    ar.io(e.decay_level);
    ar.check_below(e.decay_level, 16);
    ar.io(v.lfo_index);
    ar.check_below(v.lfo_index, 8);
    ar.io(v.pitch_lfo.phase);
    ar.io(v.pitch_lfo.step);
    ar.io(v.pitch_lfo.depth);
    ar.check_below(v.pitch_lfo.depth, 8);
    ar.io(v.amp_lfo.phase);
    ar.io(v.amp_lfo.step);
    ar.io(v.amp_lfo.depth);
    ar.check_below(v.amp_lfo.depth, 8);
  }
}

}  // namespace vrn::hw
