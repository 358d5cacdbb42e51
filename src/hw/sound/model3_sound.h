#pragma once
// The Model 3 sound board and the port the Model 3 board holds it through.
//
// A 68000 with two SCSPs, each with its own 1 MB sound RAM: the first drives
// the front speakers, the second the rear. A program ROM, a banked sample
// ROM and at most one digital sound board (the Z80 board or the 68000 board)
// complete it. The PowerPC's command bytes wait in two 1024-byte FIFOs, one
// feeding the first SCSP's MIDI input, the other the digital board's serial
// receiver. The board produces 44,100 Hz stereo (its four channels folded
// down) and, for four-speaker cabinets, a four-channel buffer.
//
// The Model 3 board drives it in PowerPC cycles: the 68000 runs at
// 11,289,600 Hz of the PowerPC clock, one frame from each chip every 256 of
// its cycles.
#include <array>
#include <functional>
#include <span>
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

namespace vrn::hw::model3 {

// The bus comes first so that the 68000's accesses need no pointer adjustment.
class Model3Sound final : public cpu::Bus, public SoundBoard {
 public:
  static constexpr u32 ram_size = 0x100000;
  static constexpr u32 fifo_size = 1024;
  static constexpr u32 sound_cpu_clock = 11'289'600;
  static constexpr u32 default_ppc_clock = 66'000'000;
  static constexpr u32 cycles_per_sample = 256;
  static constexpr u32 block_frames = 8;  // frames mixed and folded together
  // Four-channel frames kept when the consumer does not drain the board.
  static constexpr size_t quad_capacity = 4 * (output_capacity / 2);

  enum DsbKind : u8 { no_dsb = 0, dsb_z80_board = 1, dsb_68k_board = 2 };
  enum AudioMode : u8 { stereo = 0, quad_front_rear = 1, quad_mix = 2 };

  // What the Model 3 board's init gives the board: its regions ("sound_program",
  // "sound_samples", "mpeg_program", "mpeg_music") and the game's settings.
  struct Setup {
    std::span<const u8> program;
    std::span<const u8> samples;
    std::span<const u8> mpeg_program;
    std::span<const u8> mpeg_music;
    u8 mpeg_board = no_dsb;  // the game's digital board (taken only with an MPEG program)
    u8 audio = stereo;
  };

  // One chip's sound RAM as the chip sees it: every masked address lies
  // inside the 1 MB.
  class ScspRam final : public ScspMemory {
   public:
    explicit ScspRam(std::vector<u8>* ram) : m_ram(ram) { set_direct_ram(ram); }
    u8 scsp_read8(u32 a) override { return (*m_ram)[a & 0xFFFFF]; }
    u16 scsp_read16(u32 a) override {
      a &= 0xFFFFE;
      return u16((*m_ram)[a] << 8 | (*m_ram)[a + 1]);
    }
    void scsp_write16(u32 a, u16 v) override {
      a &= 0xFFFFE;
      (*m_ram)[a] = u8(v >> 8);
      (*m_ram)[a + 1] = u8(v);
    }

   private:
    std::vector<u8>* m_ram;
  };

  struct Fifo {
    std::array<u8, fifo_size> data{};
    u32 read = 0;
    u32 count = 0;
  };

  // Diagnostics, not saved.
  struct Counters {
    u64 command_bytes = 0;
    u64 fifo_overflows = 0;
    u64 control_writes = 0;
    u64 bank_writes = 0;
    u64 unmapped_reads = 0;
    u64 unmapped_writes = 0;
    u64 midi_out_bytes = 0;
    u64 samples_stepped = 0;
    u64 dropped_frames = 0;
  };

  Model3Sound();
  Model3Sound(const Model3Sound&) = delete;
  Model3Sound& operator=(const Model3Sound&) = delete;

  // Before the first reset.
  void init(const Setup& setup);
  void reset();
  // 0 means the default 66 MHz; returns the clock kept.
  u32 set_cpu_clock(u32 hz);
  void write_midi(u8 value);
  void write_control(u8 value);
  // Runs the board for `cycles` PowerPC cycles.
  void run_cpu_cycles(u64 cycles);
  // Runs what the 68000 is owed, a sample step every 256 of its cycles.
  void run();
  void step_sample();
  void mix_block();
  // `percent` of the user's music volume, for both digital boards.
  void set_music_volume(u32 percent);
  // An optional notification of command and control bytes.
  void set_hook(std::function<void()> hook) { m_hook = std::move(hook); }
  // A refused load leaves the board as it was.
  void serialize(Archive& ar);
  static void serialize_fifo(Archive& ar, Fifo& fifo);

  // SoundBoard
  std::span<const i16> samples() const override { return m_output; }
  void clear_samples() override;
  u32 sample_rate() const override { return 44100; }
  bool has_program() const override { return !m_program.empty(); }
  u32 active_voices() const override { return m_scsp1.m_active_slots + m_scsp2.m_active_slots; }
  bool supports_quad() const override { return m_audio_mode == quad_front_rear; }
  void set_quad_output(bool on) override;
  std::span<const i16> quad_samples() const override { return m_quad_output; }

  // cpu::Bus: the 68000's view; 16-bit accesses are the primitives.
  u8 read8(u32 address) override;
  u16 read16(u32 address) override;
  u32 read32(u32 address) override;
  void write8(u32 address, u8 value) override;
  void write16(u32 address, u16 value) override;
  void write32(u32 address, u32 value) override;

  Scsp& scsp1() { return m_scsp1; }
  Scsp& scsp2() { return m_scsp2; }
  DsbZ80& dsb_z80() { return m_dsb_z80; }
  Dsb2& dsb_68k() { return m_dsb_68k; }
  const cpu::m68000::Core& cpu() const { return m_cpu; }
  const Counters& counters() const { return m_counters; }
  const Fifo& fifo1() const { return m_fifo1; }
  const Fifo& fifo2() const { return m_fifo2; }
  u8 dsb_kind() const { return m_dsb_kind; }
  u8 bank() const { return m_bank; }
  u8 control() const { return m_control; }
  u32 ppc_clock() const { return m_ppc_clock; }
  // Folds one four-channel frame to stereo by the audio mode.
  static void fold_to_stereo(u8 audio_mode, const i16* front, const i16* rear, i16* out);

 private:
  void serialize_body(Archive& ar);
  u16 read_word(u32 address);
  void write_word(u32 address, u16 value, u16 mask);
  bool push(Fifo& fifo, u8 value);
  void notify() {
    if (m_hook) m_hook();
  }

  cpu::m68000::Core m_cpu;
  std::vector<u8> m_ram1 = std::vector<u8>(ram_size, 0);
  std::vector<u8> m_ram2 = std::vector<u8>(ram_size, 0);
  ScspRam m_ram1_view{&m_ram1};
  ScspRam m_ram2_view{&m_ram2};
  Scsp m_scsp1{m_ram1_view};  // front
  Scsp m_scsp2{m_ram2_view};  // rear
  DsbZ80 m_dsb_z80;
  Dsb2 m_dsb_68k;
  std::span<const u8> m_program;
  std::span<const u8> m_samples_rom;
  u8 m_bank = 0;  // bit 4 selects the upper 8 MB of the sample ROM
  u8 m_control = 0;
  u8 m_dsb_kind = no_dsb;
  u8 m_audio_mode = stereo;
  std::function<void()> m_hook;
  Fifo m_fifo1;  // to the first chip's MIDI input
  Fifo m_fifo2;  // to the digital board
  u32 m_ppc_clock = default_ppc_clock;
  u64 m_ppc_remainder = 0;  // in 1/ppc_clock of a 68000 cycle
  i64 m_banked_cycles = 0;
  u64 m_slice_position = 0;
  u64 m_dsb_remainder = 0;  // in 1/7056 of a master unit
  i32 m_volume = 256;
  std::array<i16, 2 * block_frames> m_front{};
  std::array<i16, 2 * block_frames> m_rear{};
  u32 m_block_frames = 0;
  std::vector<i16> m_output;
  std::vector<i16> m_quad_output;
  bool m_quad_enabled = false;
  Counters m_counters;
  bool m_warned = false;
};

// What the Model 3 board sees of its sound board.
class SoundPort {
 public:
  virtual ~SoundPort() = default;
  // The PowerPC clock in Hz, 0 for the default; returns the clock kept.
  virtual u32 set_cpu_clock(u32 hz) = 0;
  virtual void reset() = 0;
  // Bytes the PowerPC writes at window offsets 0 and 4.
  virtual void write_midi(u8 value) = 0;
  virtual void write_control(u8 value) = 0;
  virtual u8 read_status(u32 offset) = 0;
  // Runs the board for `cycles` PowerPC cycles.
  virtual void run(u64 cycles) = 0;
  virtual u32 updates_per_frame() const = 0;
  virtual void serialize(Archive& ar) = 0;
  virtual SoundBoard& sound_board() = 0;
  virtual void set_music_volume(u32 percent) = 0;
};

class SoundBoardPort final : public SoundPort {
 public:
  explicit SoundBoardPort(const Model3Sound::Setup& setup) { m_board.init(setup); }

  u32 set_cpu_clock(u32 hz) override { return m_board.set_cpu_clock(hz); }
  void reset() override { m_board.reset(); }
  void write_midi(u8 value) override { m_board.write_midi(value); }
  void write_control(u8 value) override { m_board.write_control(value); }
  // The status the port shows at offset 4 of every 16 bytes: ready.
  u8 read_status(u32 offset) override { return (offset & 0xF) == 4 ? 0x83 : 0; }
  void run(u64 cycles) override { m_board.run_cpu_cycles(cycles); }
  u32 updates_per_frame() const override { return 1; }
  void serialize(Archive& ar) override { m_board.serialize(ar); }
  SoundBoard& sound_board() override { return m_board; }
  void set_music_volume(u32 percent) override { m_board.set_music_volume(percent); }

  Model3Sound& board() { return m_board; }

 private:
  Model3Sound m_board;
};

}  // namespace vrn::hw::model3
