#pragma once
// The sound board of the Model 2A-CRX, 2B-CRX and 2C-CRX machines, as far as
// this build has it: the board's interface towards the machine and the
// application shell, and its behaviour without a sound program. It stays
// silent, tells so once, and produces no samples; the main board's bytes
// reach it and go nowhere.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "hw/sound/sound_board.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Model2Sound final : public SoundBoard, public cpu::Bus, public ScspMemory {
 public:
  static constexpr u32 ram_size = 0x80000;

  // The music level of each digital sound board (Q8, 256 = unity), set by
  // the machine from the user's music volume.
  struct DigitalBoard {
    void set_music_level(u32 level) { m_music_level = level; }
    u32 music_level() const { return m_music_level; }
    u32 m_music_level = 256;
  };

  Model2Sound();

  void reset();
  // Runs the board for `units` master-clock cycles.
  void run(u32 units);
  // One byte from the main board's serial port.
  void write_midi(u8 value);
  // Receives each byte the sound program sends back.
  void set_midi_out(std::function<void(u8)> out) { m_midi_out = std::move(out); }
  void apply_game_levels(const std::string& set_name);
  void apply_game_dsp_quirk(const std::string& set_name);
  void serialize(Archive& ar);

  // SoundBoard
  std::span<const i16> samples() const override { return m_output; }
  void clear_samples() override { m_output.clear(); }
  u32 sample_rate() const override { return 44100; }
  bool has_program() const override { return !m_program.empty(); }
  u32 active_voices() const override { return 0; }

  // cpu::Bus: the sound CPU's memory, here without a CPU: every access reads 0.
  u8 read8(u32) override { return 0; }
  u16 read16(u32) override { return 0; }
  u32 read32(u32) override { return 0; }
  void write8(u32, u8) override {}
  void write16(u32, u16) override {}
  void write32(u32, u32) override {}

  // ScspMemory
  u8 scsp_read8(u32) override { return 0; }
  u16 scsp_read16(u32) override { return 0; }
  void scsp_write16(u32, u16) override {}

  // Set by the machine before the first reset.
  std::span<const u8> m_program;      // "audiocpu"
  std::span<const u8> m_samples_rom;  // "samples"
  DigitalBoard m_dsb1;  // the Z80 digital sound board
  DigitalBoard m_dsb2;  // the 68000 digital sound board
  u32 m_bank1 = 0x200000;
  u32 m_bank2 = 0x600000;
  u64 m_cycle_remainder = 0;
  i64 m_banked_cycles = 0;
  u64 m_slice_position = 256;
  std::vector<i16> m_output;
  bool m_warned = false;

 private:
  std::function<void(u8)> m_midi_out;
};

}  // namespace vrn::hw
