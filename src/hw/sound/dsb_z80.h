#pragma once
// The Z80 digital sound board: a Z80 with 32 KB of RAM that takes command
// bytes from the host sound CPU over an i8251 and drives an MPEG player
// through I/O ports. The player decodes layer II frames out of the MPEG ROM,
// takes them as 32 kHz stereo whatever their headers say, and adds them
// into the host board's output at the host's rate.
//
// The host board owns it, gives it its ROMs before the first reset, runs it
// in master units (25 MHz main-board cycles; the Z80 runs at 4/25 of them),
// feeds it the bytes its sound CPU sends and lets it mix into its output.
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/z80/core.h"
#include "hw/i8251.h"
#include "hw/sound/mpeg_audio.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class DsbZ80 final : public cpu::z80::Bus {
 public:
  static constexpr u32 ram_size = 0x8000;
  static constexpr u32 frame_pairs = mpeg_audio::samples_per_frame;
  static constexpr u32 mpeg_rate = 32000;
  static constexpr u32 byte_time = 1280;  // Z80 cycles per serial byte

  // The player's registers, in their saved order.
  struct Player {
    u32 start = 0;         // byte address in the MPEG ROM
    u32 end = 0;
    u32 volume = 127;      // 0-127
    u32 channel_mode = 0;  // 0-3: 1 left on both sides, 2 right on both
    u32 mode = 0;          // 0 stopped, 1 play, 2 play and loop
    u32 loop_start = 0;
    u32 loop_end = 0;
    u32 start_latch = 0;
    u32 end_latch = 0;
    u32 position = 0;      // in bits from the start of the MPEG ROM
    u32 read_index = 0;    // pairs of the decoded frame already used
    u32 decoded = 0;       // pairs in the decoded frame
  };

  DsbZ80();
  DsbZ80(const DsbZ80&) = delete;
  DsbZ80& operator=(const DsbZ80&) = delete;

  void set_program(std::span<const u8> program) { m_program = program; }
  void set_mpeg_rom(std::span<const u8> rom) { m_mpeg_rom = rom; }
  // The board takes part only with a program.
  bool has_program() const { return !m_program.empty(); }

  void reset();
  // Advances the board by `units` master units.
  void run(u32 units);
  // A byte from the host sound CPU into the serial receiver.
  void receive_byte(u8 value);
  // Adds the music into `frames` interleaved stereo frames at `rate` Hz.
  void mix(i16* out, u32 frames, u32 rate);
  // A refused load (a short image, a value the board cannot hold) leaves the
  // board as it was.
  void serialize(Archive& ar);

  // Q8 levels: the user's music volume and the game's output level.
  void set_music_level(u32 level) { m_music_level = level; }
  void set_game_level(u32 level) { m_game_level = level; }
  u32 music_level() const { return m_music_level; }
  u32 game_level() const { return m_game_level; }
  // Linear interpolation between MPEG samples (the Model 3 boards).
  void set_interpolate(bool on) { m_interpolate = on; }
  // Receives the bytes the Z80 transmits; no board installs one.
  void set_reply(std::function<void(u8)> reply) { m_reply = std::move(reply); }

  const Player& player() const { return m_player; }
  I8251& uart() { return m_uart; }
  const cpu::z80::Core& cpu() const { return m_cpu; }
  bool has_decoder() const { return m_decoder != nullptr; }
  u64 frames_decoded() const { return m_frames_decoded; }

  // The Z80's view of the board.
  u8 read8(u16 address) override;
  void write8(u16 address, u8 value) override;
  u8 port_in(u16 port) override;
  void port_out(u16 port, u8 value) override;

 private:
  void serialize_body(Archive& ar);
  // Decodes the next frame into m_frame; false when the stream ended.
  bool next_frame();
  void update_irq();

  cpu::z80::Core m_cpu;
  I8251 m_uart;
  std::span<const u8> m_program;
  std::span<const u8> m_mpeg_rom;
  std::vector<u8> m_ram = std::vector<u8>(ram_size, 0);
  std::unique_ptr<mpeg_audio> m_decoder;
  std::array<i16, 2 * frame_pairs> m_frame{};
  Player m_player;
  u32 m_music_level = 256;
  u32 m_game_level = 256;
  u64 m_cpu_remainder = 0;  // master units x 4 not yet run, below 25
  bool m_interpolate = false;
  i16 m_previous[2] = {0, 0};
  u64 m_phase = 0;          // resampling phase: +32000 an output frame
  std::function<void(u8)> m_reply;
  u64 m_frames_decoded = 0;
};

}  // namespace vrn::hw
