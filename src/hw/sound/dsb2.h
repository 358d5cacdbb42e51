#pragma once
// The 68000 digital sound board: a 68000 with its own program ROM and 128 KB
// of RAM that takes command bytes from the host sound board over an i8251
// and plays MPEG audio (layer II) out of a large MPEG ROM into the host
// board's stereo output. Its program forwards the commands to the MPEG
// player's command port; a timer interrupts it once a millisecond.
//
// The Model 2 and Model 3 sound boards each hold one; it takes part only
// with a program. On Model 3 it understands an extended command set (channel
// volumes and modes) and interpolates between MPEG samples.
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/m68000/m68000.h"
#include "hw/i8251.h"
#include "hw/sound/mpeg_audio.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Dsb2 final : public cpu::Bus {
 public:
  static constexpr u32 ram_size = 0x20000;
  static constexpr u32 frame_pairs = mpeg_audio::samples_per_frame;
  static constexpr u32 mpeg_rate = 32000;
  static constexpr u32 byte_time = 1280;       // 68000 cycles per serial byte
  static constexpr u32 timer_period = 25000;   // master units: 1 ms at 25 MHz
  static constexpr u32 upper_bank_size = 0x1000000;

  enum PlayState : u8 { stopped = 0, playing = 1, playing_queued = 2 };

  Dsb2();
  Dsb2(const Dsb2&) = delete;
  Dsb2& operator=(const Dsb2&) = delete;

  void set_program(std::span<const u8> program) { m_program = program; }
  void set_mpeg_rom(std::span<const u8> rom) { m_mpeg_rom = rom; }
  bool has_program() const { return !m_program.empty(); }
  // The Model 3 host switches these on before the first reset.
  void set_extended_commands(bool on) { m_extended = on; }
  void set_interpolate(bool on) { m_interpolate = on; }
  // Q8 levels: the game's level and the user's music volume.
  void set_game_level(u32 level) { m_game_level = level; }
  void set_music_level(u32 level) { m_music_level = level; }
  u32 game_level() const { return m_game_level; }
  u32 music_level() const { return m_music_level; }
  // Receives the bytes the 68000 transmits; no board installs one.
  void set_reply(std::function<void(u8)> reply) { m_reply = std::move(reply); }

  void reset();
  // Advances the board by `units` master units.
  void run(u32 units);
  // A byte from the host sound board into the serial receiver.
  void receive_byte(u8 value);
  // Adds the music into `frames` interleaved stereo frames at `rate` Hz.
  void mix(i16* out, u32 frames, u32 rate);
  // Takes the window [start, end) of the MPEG ROM as the one to play;
  // false (with a warning) when it does not lie inside the ROM.
  bool set_play_window(u32 start, u32 end);
  // A refused load (a short image, a value the board cannot hold) leaves the
  // board as it was.
  void serialize(Archive& ar);

  // The 68000's view: bytes are the primitives.
  u8 read8(u32 address) override;
  u16 read16(u32 address) override;
  u32 read32(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;

  // For reports and tests.
  u32 window_start() const { return m_window_start; }
  u32 window_end() const { return m_window_end; }
  u8 play_state() const { return m_play_state; }
  u8 ext_mode() const { return m_ext_mode; }
  u8 left_volume() const { return m_left_volume; }
  u8 right_volume() const { return m_right_volume; }
  u32 bit_position() const { return m_bit_position; }
  I8251& uart() { return m_uart; }
  const cpu::m68000::Core& cpu() const { return m_cpu; }
  u64 bytes_received() const { return m_bytes_received; }
  u64 frames_decoded() const { return m_frames_decoded; }

 private:
  void mpeg_port_write(u8 value);
  void simple_command(u8 value);
  void extended_parameter(u8 command, u8 value);
  void stop();
  bool decode_next();
  void serialize_body(Archive& ar);
  void update_receive_irq();

  cpu::m68000::Core m_cpu;
  I8251 m_uart;
  std::span<const u8> m_program;
  std::span<const u8> m_mpeg_rom;
  std::vector<u8> m_ram = std::vector<u8>(ram_size, 0);
  std::unique_ptr<mpeg_audio> m_decoder;
  u32 m_window_start = 0, m_window_end = 0;
  u32 m_volume = 127;
  u32 m_channel_mode = 0;
  u32 m_game_level = 256;
  u32 m_music_level = 256;
  u32 m_start_latch = 0, m_end_latch = 0;
  u32 m_upper_bank = 0;
  u32 m_bit_position = 0;
  u32 m_frame_index = 0, m_frame_count = 0;
  u8 m_play_state = stopped;
  u8 m_parse_state = 0;
  bool m_extended = false;
  u8 m_pending_command = 0;
  u8 m_left_volume = 255, m_right_volume = 255;
  u8 m_ext_mode = 0;
  u64 m_cpu_remainder = 0;      // master units x 8 not yet run, below 25
  u64 m_timer_accumulator = 0;  // master units towards the next tick
  bool m_interpolate = false;
  i16 m_previous[2] = {0, 0};
  u64 m_fraction = 0;           // resampling phase: +32000 an output frame
  std::array<i16, 2 * frame_pairs> m_frame{};
  std::function<void(u8)> m_reply;
  u64 m_bytes_received = 0;
  u64 m_frames_decoded = 0;
};

}  // namespace vrn::hw
