#pragma once
// The 315-5560 MultiPCM sample player: 28 voices playing 8- or 12-bit samples
// out of a sample ROM, each with its own pitch, envelope generator, total
// level that glides to a new value, 16-step pan and a pitch and an amplitude
// LFO. The sound CPU writes it through four byte ports; the owner asks it for
// stereo frames at its output rate and sets the ROM and the bank register.
//
// multipcm.cpp: tables, ports and register effects, rendering, serialize.
#include <array>
#include <span>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class MultiPcm {
 public:
  static constexpr int voice_count = 28;
  static constexpr u32 no_voice = 28;

  MultiPcm();

  // Ports: 0 data to the selected voice register, 1 voice select, 2 register
  // select, 3 unused.
  void write(u32 port, u8 data);
  // Adds n stereo frames (interleaved left, right) to `buffer`.
  void render(i32* buffer, u32 n);
  void reset();
  void serialize(Archive& ar);

  void set_rom(std::span<const u8> rom) { m_rom = rom; }
  // The board's bank register: which 1 MB of the ROM the upper half of the
  // chip's 2 MB sample space shows.
  void set_bank(u32 bank) { m_bank = bank & 3; }
  u32 bank() const { return m_bank; }

  u32 active_voices() const;
  u32 sample_rate() const { return m_rate_int; }
  u64 key_ons() const { return m_key_ons; }
  u64 frames_rendered() const { return m_frames; }
  i32 peak() const { return m_peak; }

 private:
  struct Header {
    u32 start = 0;
    u32 loop = 0;
    u32 end = 0;
    u8 ar = 0, d1r = 0, d2r = 0, dl = 0, rr = 0, krs = 0;
    u8 lfo = 0;
    u8 am = 0;
    u8 format = 0;
  };
  enum EnvState : u8 { attack = 0, decay1 = 1, decay2 = 2, release = 3 };
  struct Envelope {
    i32 volume = 0;  // 10.16 fixed point, 0 to 0x3FF0000
    u8 state = attack;
    i32 attack_rate = 0, decay1_rate = 0, decay2_rate = 0, release_rate = 0;
    i32 decay_level = 0;
  };
  // The waveform and depth table a running LFO reads follow from its depth
  // alone, so they are looked up by depth rather than held as references.
  struct Lfo {
    u16 phase = 0;
    u32 step = 0;
    u8 depth = 0;
  };
  struct Voice {
    std::array<u8, 8> regs{};
    bool playing = false;
    Header header;
    u32 offset = 0;  // 20.12 fixed point, in samples
    u8 octave = 0;   // raw 4-bit field
    u16 fnumber = 0;
    u32 step = 0;    // 20.12 fixed point per output frame
    u8 direction = 0;
    i32 pan = 0;
    i32 level = 0;   // 7.12 fixed point
    i32 target_level = 0;
    i32 level_step = 0;
    i32 previous = 0;
    Envelope env;
    u8 lfo_index = 0;
    Lfo pitch_lfo;
    Lfo amp_lfo;
  };

  void write_voice(Voice& v, u32 reg, u8 data);
  void load_header(Voice& v, u32 sample);
  void key_on_setup(Voice& v);
  void update_step(Voice& v);
  void update_lfo(Voice& v, bool retune);
  u8 rom_byte(u32 address) const;
  i32 fetch(const Voice& v, u32 position) const;
  i32 advance_envelope(Envelope& e, bool& playing) const;
  void render_voice(Voice& v, i64* left, i64* right, u32 count);

  std::span<const u8> m_rom;
  u32 m_bank = 0;
  u64 m_key_ons = 0;
  u64 m_frames = 0;
  i32 m_peak = 0;
  float m_rate = 44642.855f;
  u32 m_rate_int = 44642;
  std::array<Voice, voice_count> m_voices{};
  u32 m_selected_voice = 0;
  u32 m_selected_reg = 0;

  std::array<i32, 64> m_attack_steps{};
  std::array<i32, 64> m_decay_steps{};
  std::array<u32, 1024> m_freq{};
  std::array<i32, 16 * 128> m_left{};
  std::array<i32, 16 * 128> m_right{};
  std::array<i32, 1024> m_env_level{};
  std::array<i32, 256> m_pitch_wave{};
  std::array<i32, 256> m_amp_wave{};
  std::array<std::array<i32, 256>, 8> m_pitch_depth{};
  std::array<std::array<i32, 256>, 8> m_amp_depth{};
  std::array<float, 8> m_lfo_hz{};
};

}  // namespace vrn::hw
