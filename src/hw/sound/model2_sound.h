#pragma once
// The sound board of the Model 2A-CRX, 2B-CRX and 2C-CRX machines: a 68000
// running the game's sound program out of 512 KB of sound RAM and its
// program ROM, one SCSP playing samples from the same RAM and from the
// sample ROM behind it, and both digital sound boards, each taking part
// when the machine gave it a program. The main board talks to the sound
// program byte by byte through the SCSP's MIDI input and hears it through
// the MIDI output; the digital boards hear the same bytes.
//
// The machine feeds it master units (25 MHz main-board cycles); the 68000
// runs at 7056/15625 of them (11,289,600 Hz) and the SCSP renders one frame
// every 256 of its cycles (44,100 Hz).
#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/m68000/m68000.h"
#include "hw/sound/dsb2.h"
#include "hw/sound/dsb_z80.h"
#include "hw/sound/scsp/scsp.h"
#include "hw/sound/sound_board.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

// The bus comes first so that the 68000's accesses need no pointer adjustment.
class Model2Sound final : public cpu::Bus, public SoundBoard, public ScspMemory {
 public:
  static constexpr u32 ram_size = 0x80000;
  static constexpr u32 cycles_per_sample = 256;  // 68000 cycles an output frame
  // The MIDI input FIFO holds at most this many unread bytes.
  static constexpr u32 midi_in_room = 31;

  // Diagnostics for the boot-test report; not saved.
  struct Counters {
    u64 scsp_reads = 0;
    u64 scsp_writes = 0;
    u64 bank_writes = 0;
    u64 sample_rom_reads = 0;
    u64 unmapped_reads = 0;
    u64 unmapped_writes = 0;
    u64 dropped_frames = 0;
    u64 midi_in_dropped = 0;  // bytes that found the MIDI input FIFO full
  };

  Model2Sound();
  Model2Sound(const Model2Sound&) = delete;
  Model2Sound& operator=(const Model2Sound&) = delete;

  void reset();
  // Runs the board for `units` master units.
  void run(u32 units);
  // One byte from the main board's serial port.
  void write_midi(u8 value);
  // Receives each byte the sound program sends out through the SCSP.
  void set_midi_out(std::function<void(u8)> out);
  // Per-game tables, given the set name before the first reset.
  void apply_game_levels(const std::string& set_name);
  void apply_game_dsp_quirk(const std::string& set_name);
  // A refused load leaves the board as it was.
  void serialize(Archive& ar);

  // SoundBoard
  std::span<const i16> samples() const override { return m_output; }
  void clear_samples() override { m_output.clear(); }
  u32 sample_rate() const override { return m_scsp.clock() / 512; }
  bool has_program() const override { return !m_program.empty(); }
  u32 active_voices() const override { return m_scsp.m_active_slots; }

  // cpu::Bus: the 68000's view. 16-bit accesses are the primitives.
  u8 read8(u32 address) override;
  u16 read16(u32 address) override;
  u32 read32(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;

  // ScspMemory: the RAM, then the start of the sample ROM from 0x80000.
  u8 scsp_read8(u32 address) override;
  u16 scsp_read16(u32 address) override;
  void scsp_write16(u32 address, u16 value) override;

  Scsp& scsp() { return m_scsp; }
  const cpu::m68000::Core& cpu() const { return m_cpu; }
  const Counters& counters() const { return m_counters; }
  u32 bank1() const { return m_bank1; }
  u32 bank2() const { return m_bank2; }

 private:
  void serialize_body(Archive& ar);
  u16 read_word(u32 address);
  void write_word(u32 address, u16 value, u16 mask);
  u16 rom_word(std::span<const u8> rom, u64 offset);
  void charge();
  void write_bank(u16 value);

  cpu::m68000::Core m_cpu;
  Scsp m_scsp;

 public:
  // Set by the machine before the first reset.
  DsbZ80 m_dsb1;                      // the Z80 digital sound board
  Dsb2 m_dsb2;                        // the 68000 digital sound board
  std::span<const u8> m_program;      // "audiocpu"
  std::span<const u8> m_samples_rom;  // "samples"

 private:
  std::vector<u8> m_ram = std::vector<u8>(ram_size, 0);
  u32 m_bank1 = 0x200000;  // sample-ROM offsets shown at 0xA00000 and 0xE00000
  u32 m_bank2 = 0x600000;
  u64 m_cycle_remainder = 0;  // in 1/15625 of a 68000 cycle
  i64 m_banked_cycles = 0;    // owed to the 68000; below 0 after an overshoot
  u64 m_slice_position = 0;   // 68000 cycles since the last rendered frame
  std::vector<i16> m_output;
  Counters m_counters;
  bool m_warned = false;
  std::function<void(u8)> m_midi_out;
};

}  // namespace vrn::hw
