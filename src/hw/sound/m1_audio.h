#pragma once
// The Model 1 sound board, also fitted to the base Model 2 board: a 68000
// with 64 KB of RAM, a YM3438 FM chip, two MultiPCM sample players, an
// i8251 linking it to the main board and, for the games with MPEG music,
// a Z80 digital sound board that hears what the sound CPU transmits.
//
// The machine feeds it master units (25 MHz main-board cycles): the 68000
// runs at 2/5 of them (10 MHz) and one stereo frame is mixed every 560
// units (44,642 Hz).
#include <array>
#include <functional>
#include <span>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/m68000/m68000.h"
#include "hw/i8251.h"
#include "hw/sound/dsb_z80.h"
#include "hw/sound/multipcm.h"
#include "hw/sound/sound_board.h"
#include "hw/sound/ym3438.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

// The bus comes first so that the 68000's accesses need no pointer adjustment.
class M1Audio final : public cpu::Bus, public SoundBoard {
 public:
  static constexpr u32 ram_size = 0x10000;
  static constexpr u32 units_per_frame = 560;
  static constexpr u32 output_rate = 44642;
  static constexpr u32 byte_time = 3200;  // 68000 cycles per serial byte

  // Diagnostics for the boot-test report, in the board's order.
  struct Counters {
    u64 ym_status_reads = 0;
    u64 ym_writes = 0;
    u64 ym_nonzero_status = 0;
    u64 pcm1_writes = 0;
    u64 pcm2_writes = 0;
    u64 pcm1_bank_writes = 0;
    u64 pcm2_bank_writes = 0;
    u64 serial_reads = 0;
    u64 serial_writes = 0;
    u64 serial_in = 0;
    u64 serial_out = 0;
    u64 unmapped_reads = 0;
    u64 unmapped_writes = 0;
    u64 dropped_samples = 0;
  };

  M1Audio();
  M1Audio(const M1Audio&) = delete;
  M1Audio& operator=(const M1Audio&) = delete;

  // Set by the machine before the first reset.
  void set_program(std::span<const u8> program) { m_program = program; }
  void set_pcm_roms(std::span<const u8> pcm1, std::span<const u8> pcm2) {
    m_pcm1.set_rom(pcm1);
    m_pcm2.set_rom(pcm2);
  }
  void set_volume(u32 level) { m_volume = level; }  // Q8, the game's level
  u32 volume() const { return m_volume; }
  // Receives every byte the sound 68000 transmits (the main board's side).
  void set_serial_out(std::function<void(u8)> callback) { m_serial_out = std::move(callback); }

  void reset();
  // Advances the board by `units` master units.
  void run(u32 units);
  // A byte from the main board's serial port.
  void receive_serial(u8 value);
  // A refused load (a short image, a value the board cannot hold) leaves the
  // board as it was.
  void serialize(Archive& ar);

  // SoundBoard
  std::span<const i16> samples() const override { return m_output; }
  void clear_samples() override { m_output.clear(); }
  u32 sample_rate() const override { return m_pcm1.sample_rate(); }
  bool has_program() const override { return !m_program.empty(); }
  u32 active_voices() const override { return m_pcm1.active_voices() + m_pcm2.active_voices(); }

  // The 68000's view of the board: 16-bit accesses are the primitives.
  u8 read8(u32 address) override;
  u16 read16(u32 address) override;
  u32 read32(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;

  DsbZ80& digital_board() { return m_dsb; }
  MultiPcm& pcm1() { return m_pcm1; }
  MultiPcm& pcm2() { return m_pcm2; }
  Ym3438& fm() { return m_fm; }
  I8251& uart() { return m_uart; }
  const cpu::m68000::Core& cpu() const { return m_cpu; }
  const Counters& counters() const { return m_counters; }

 private:
  void mix(u32 units);
  void serialize_body(Archive& ar);
  void transmit(u8 value);
  void update_irq();
  u16 read_word(u32 address);
  void write_word(u32 address, u16 value);
  u16 rom_word(u32 offset);

  cpu::m68000::Core m_cpu;
  I8251 m_uart;
  MultiPcm m_pcm1;
  MultiPcm m_pcm2;
  Ym3438 m_fm{Ym3438::fm_clock, output_rate};
  DsbZ80 m_dsb;
  std::span<const u8> m_program;
  std::vector<u8> m_ram = std::vector<u8>(ram_size, 0);
  std::function<void(u8)> m_serial_out;
  u64 m_cpu_remainder = 0;  // master units x 2 not yet run, below 5
  u64 m_mix_remainder = 0;  // master units not yet mixed, below 560
  u32 m_volume = 256;
  u64 m_cpu_debt = 0;       // cycles the 68000 ran beyond what it was owed
  std::vector<i16> m_output;
  // The chips add into this; frames are mixed in pieces of its size.
  std::array<i32, 2 * 256> m_scratch{};
  Counters m_counters;
  bool m_warned = false;
};

}  // namespace vrn::hw
