#pragma once
// The SCSP sound chip of the Model 2 and Model 3 sound boards: 32 sample
// playback slots with envelopes and LFOs, a sound stack for pitch modulation,
// the effect DSP, three timers, the sound-CPU and main-CPU interrupt logic,
// MIDI FIFOs and the register DMA. One call of `render_sample` is one output
// frame at clock / 512 (44100 Hz); the board decides when to call it.
//
// The chip owns no memory: sound RAM (and on Model 2 the sample ROM behind
// it) is reached through the board's ScspMemory.
#include <array>
#include <functional>
#include <utility>

#include "base/types.h"
#include "hw/sound/scsp/scsp_dsp.h"
#include "hw/sound/scsp/scsp_tables.h"
#include "hw/sound/sound_board.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Scsp {
 public:
  static constexpr u32 default_clock = 22579200;
  static constexpr int slot_count = 32;

  // Envelope states.
  enum : i32 { attack = 0, decay1 = 1, decay2 = 2, release = 3 };

  using IrqCallback = std::function<void(i32 level, bool asserted)>;
  using MainIrqCallback = std::function<void(bool asserted)>;
  using MidiOutCallback = std::function<void(u8 byte)>;

  // scsp.cpp: construction, ports, the per-sample step
  explicit Scsp(ScspMemory& memory);
  void reset();
  u16 read_register(u16 offset);
  void write_register(u16 offset, u16 value);
  void write_register_masked(u16 word_index, u16 value, u16 mask);
  void render_sample(i16* out);
  void update_irq();
  void push_midi_in(u8 byte);
  // Bytes in the MIDI input FIFO the sound CPU has not read yet (0-31); a
  // board checks it before pushing, since 32 would read as empty.
  u32 midi_in_unread() const { return u32(m_midi_in_w - m_midi_in_r) & 31; }
  void set_irq_callback(IrqCallback callback) { m_irq = std::move(callback); }
  void set_main_irq_callback(MainIrqCallback callback) { m_main_irq = std::move(callback); }
  void set_midi_out_callback(MidiOutCallback callback) { m_midi_out = std::move(callback); }

  // serialize.cpp
  void serialize(Archive& ar);

  // Read and written directly by the boards.
  u32 m_active_slots = 0;
  std::array<u16, slot_count> m_slot_gains{};  // Q8, 256 = unity
  bool m_gains_active = false;
  bool m_dsp_mirror = true;  // MADRS answers at 0x7C0-0x7FF too

  struct Statistics {
    u64 samples = 0;
    u64 key_ons = 0;
    u64 timer_firings = 0;
    u64 midi_in_bytes = 0;
    u64 midi_out_bytes = 0;
    u64 dma_starts = 0;
    i32 peak = 0;  // largest absolute output sample
  };
  const Statistics& statistics() const { return m_stats; }
  const ScspDsp& dsp() const { return m_dsp; }
  u32 clock() const { return m_clock; }

 private:
  struct Envelope {
    i32 volume = 0;  // 10-bit level, 16 fraction bits
    i32 state = release;
    i32 reserved = 0;
    i32 ar = 0, d1r = 0, d2r = 0, rr = 0;  // volume units per sample
    i32 dl = 0;                            // 0-31
    bool eghold = false;
  };
  struct Lfo {
    u16 phase = 0;
    i32 phase_step = 0;
    const i32* curve = nullptr;  // by phase: the wave and depth's row of the shared curves
  };
  // The register fields the per-sample path reads, decoded whenever a slot
  // register is written and after a load; a cache, never saved. The levels
  // are the level-table values the fields pick.
  struct Fields {
    u32 sa = 0, lsa = 0, lea = 0;
    u8 lpctl = 0, ssctl = 0, plfos = 0, alfos = 0, mdl = 0, off1 = 0, off2 = 0, isel = 0;
    bool pcm8 = false, lpslnk = false;
    bool plain_pcm16 = false;  // 16-bit samples from memory, no modulation: the common case
    bool sdir = false, stwinh = false, d2r = false;
    u16 sign_flip = 0;    // bits 0-14 and bit 15 of the sample, as SBCTL inverts them
    i32 stack_gain = 0;   // the sound-stack write
    i32 send_gain = 0;    // the DSP send
    i32 direct_left = 0, direct_right = 0;  // the direct output (0 at DISDL 0)
    i32 effect_left = 0, effect_right = 0;  // slots 0-15: the return of EFREG (0 at EFSDL 0)
  };
  struct Slot {
    std::array<u16, 16> regs{};
    Fields f;
    bool backwards = false;
    bool active = false;
    u32 cur_addr = 0, nxt_addr = 0;  // samples, 12 fraction bits
    u32 step = 0;
    Envelope env;
    Lfo plfo, alfo;
    i32 number = 0;
    u16 reserved = 0;
  };
  struct Timer {
    u32 step = 0;
    u32 count = 0;
    i64 next = -1;  // sample number of the next firing, -1 stopped
  };
  struct Dma {
    u32 mem_addr = 0;
    u16 reg_addr = 0;
    u16 length = 0;
    bool gate = false;
    bool direction = false;
  };
  enum IrqSource { irq_timer_a, irq_timer_bc, irq_midi_in, irq_cpu, irq_dma, irq_source_count };

  // scsp.cpp
  void initialise();
  u16& common(u16 offset) { return m_common[(offset - 0x400) >> 1]; }
  u16 read_common(u16 offset);
  void write_common(u16 offset, u16 value);
  void start_timer(int index, u16 value);
  void rebuild_irq_levels();
  void update_main_irq(u16 bits);
  void run_dma();
  void midi_out_write(u8 byte);
  u32 midi_out_pace() const;
  bool first_warning(bool& flag);

  // slot.cpp: one voice: key on, pitch, envelope, LFOs, loops
  void write_slot(int slot, int reg);
  void decode_fields(Slot& s);
  // The sound RAM and the ROM behind it that the slots read in place (the
  // rest through m_memory).
  struct DirectRam {
    const u8* bytes = nullptr;
    u32 size = 0;
    const u8* rom = nullptr;
    u32 rom_size = 0;
  };
  void mix_slots(i64& left, i64& right);
  void key_every_slot();
  void compute_envelope(Slot& s);
  void setup_lfo(Slot& s);
  i32 envelope_step(Slot& s);
  i32 update_slot(Slot& s, u32 sp, DirectRam ram);
  void stop_slot(Slot& s);
  u32 noise_next();
  static u32 pitch_step(u16 reg10);

  ScspMemory& m_memory;
  const ScspTables& m_tables;
  u32 m_clock = default_clock;
  IrqCallback m_irq;
  MainIrqCallback m_main_irq;
  MidiOutCallback m_midi_out;

  std::array<u16, 24> m_common{};
  std::array<Slot, slot_count> m_slots{};
  // Slots 0-15 whose EFREG return has a level: a cache of their fields.
  u16 m_effect_returns = 0;
  std::array<i16, 128> m_stack{};
  u8 m_sp = 0;
  std::array<u32, irq_source_count> m_irq_level{};
  u8 m_mslc = 0;
  u16 m_monitor = 0;
  std::array<u8, 32> m_midi_out_fifo{};
  u8 m_midi_out_w = 0, m_midi_out_r = 0;
  std::array<u8, 32> m_midi_in_fifo{};
  u8 m_midi_in_w = 0, m_midi_in_r = 0;
  std::array<Timer, 3> m_timers{};
  Dma m_dma;
  bool m_dma_running = false;
  u16 m_mcieb = 0, m_mcipd = 0;
  ScspDsp m_dsp;
  float m_master_volume = 1.0f;
  u64 m_sample_counter = 0;
  static constexpr u64 max_sample_counter = u64(1) << 62;
  u32 m_midi_out_countdown = 0;
  u8 m_midi_out_byte = 0;
  u32 m_noise = 0;

  struct Warned {
    bool ssctl = false, scieb = false, scipd = false, mcieb = false, dma_gate = false, dma_end = false;
  } m_warned;
  Statistics m_stats;
};

}  // namespace vrn::hw
