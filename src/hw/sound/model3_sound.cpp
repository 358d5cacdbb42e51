/*
 * Turns PowerPC cycles into finished audio frames. Cycles become owed 68000 cycles, and the run
 * loop alternates CPU slices with sample steps that render both SCSPs into a small block. Each
 * finished block gets the digital board's music mixed into its front pair, then is folded to
 * stereo and, if asked, also kept as four channels. Command bytes wait in two FIFOs until a sample
 * step or a block takes them. Setup must come before the first reset.
 */
#include "hw/sound/model3_sound.h"

#include <algorithm>

#include "app/log.h"
#include "hw/sound/dsb_common.h"
#include "state/archive.h"

namespace vrn::hw::model3 {

namespace {

// The same ratio as 25,000,000 / 44,100 with both sides divided by 6.25, so whole-number
// remainders carry it without drift.
constexpr u64 dsb_units_per_frame = 7056;  // 4,000,000 / 7056 master units an output frame
// The most a slice can run past its budget: the longest instruction or
// exception.
constexpr i64 max_overshoot = 1024;

}  // namespace

Model3Sound::Model3Sound() : m_cpu(this) {
  m_output.reserve(output_capacity);
  // One block of headroom, because frames are appended first and trimmed only at the end of run.
  m_quad_output.reserve(quad_capacity + 4 * block_frames);
  // Only the first chip talks to the 68000, so only its timers run.
  m_scsp1.set_irq_callback([this](i32 level, bool asserted) {
    if (level > 0) m_cpu.set_irq_line(level, asserted);
    else m_cpu.clear_irq_lines();
  });
  m_scsp1.set_midi_out_callback([this](u8) { ++m_counters.midi_out_bytes; });
}

// The ROMs are kept as spans, not copied, so their storage must outlive the board. An unknown
// digital board number becomes no_dsb and an unknown audio mode becomes stereo, which lets later
// code test only the known values.
void Model3Sound::init(const Setup& setup) {
  m_program = setup.program;
  m_samples_rom = setup.samples;
  m_dsb_kind = setup.mpeg_program.empty() || setup.mpeg_board > dsb_68k_board ? u8(no_dsb) : setup.mpeg_board;
  if (m_dsb_kind == dsb_z80_board) {
    m_dsb_z80.set_program(setup.mpeg_program);
    m_dsb_z80.set_mpeg_rom(setup.mpeg_music);
    m_dsb_z80.set_interpolate(true);
  } else if (m_dsb_kind == dsb_68k_board) {
    m_dsb_68k.set_program(setup.mpeg_program);
    m_dsb_68k.set_mpeg_rom(setup.mpeg_music);
    m_dsb_68k.set_extended_commands(true);
    m_dsb_68k.set_interpolate(true);
  }
  m_audio_mode = setup.audio <= quad_mix ? setup.audio : u8(stereo);
}

// The remainder counts in fractions of the old clock, so it is dropped with it; kept, it could
// exceed the new divisor. The clock must never be 0, since run_cpu_cycles divides by it.
u32 Model3Sound::set_cpu_clock(u32 hz) {
  m_ppc_clock = hz ? hz : default_ppc_clock;
  m_ppc_remainder = 0;
  return m_ppc_clock;
}

void Model3Sound::reset() {
  std::fill(m_ram1.begin(), m_ram1.end(), u8(0));
  std::fill(m_ram2.begin(), m_ram2.end(), u8(0));
  // At reset a 68000 takes its stack pointer and start address from addresses 0 and 4, which are
  // RAM here. The copy must therefore follow the clearing and precede the CPU's reset.
  std::copy_n(m_program.begin(), std::min<size_t>(16, m_program.size()), m_ram1.begin());
  m_bank = 0;
  m_fifo1 = Fifo{};
  m_fifo2 = Fifo{};
  m_ppc_remainder = 0;
  m_banked_cycles = 0;
  // A full slice makes the next run render a frame before the 68000 executes anything.
  m_slice_position = cycles_per_sample;
  m_dsb_remainder = 0;
  m_counters = Counters{};
  m_block_frames = 0;
  m_output.clear();
  m_quad_output.clear();
  m_scsp1.reset();
  m_scsp2.reset();
  m_dsb_z80.reset();
  m_dsb_68k.reset();
  m_cpu.reset();
}

void Model3Sound::clear_samples() {
  m_output.clear();
  m_quad_output.clear();
}

void Model3Sound::set_quad_output(bool on) {
  m_quad_enabled = on;
  if (!on) m_quad_output.clear();
}

void Model3Sound::set_music_volume(u32 percent) {
  // Levels are in 256ths: 100 percent gives 256, 50 gives 128, and anything above 200 stays at
  // 512.
  const u32 level = std::min<u32>(percent, 200) * 256 / 100;
  m_dsb_z80.set_music_level(level);
  m_dsb_68k.set_music_level(level);
}

// ---- command bytes ------------------------------------------------------------------

bool Model3Sound::push(Fifo& fifo, u8 value) {
  // When full, the new byte is lost and the waiting ones keep their order.
  if (fifo.count >= fifo_size) {
    ++m_counters.fifo_overflows;
    return false;
  }
  // The mask wraps the index and needs a power-of-two size: read 1020 with 10 waiting stores at
  // 1030 & 1023 = 6.
  fifo.data[(fifo.read + fifo.count) & (fifo_size - 1)] = value;
  ++fifo.count;
  return true;
}

// The FIFOs drain at different rates, so one can refuse a byte the other takes; a byte refused by
// both counts as two overflows.
void Model3Sound::write_midi(u8 value) {
  ++m_counters.command_bytes;
  push(m_fifo1, value);
  if (m_dsb_kind != no_dsb) push(m_fifo2, value);
  notify();
}

void Model3Sound::write_control(u8 value) {
  ++m_counters.control_writes;
  m_control = value;
  if (!(value & 0x20)) notify();
}

// ---- running ------------------------------------------------------------------------

void Model3Sound::run_cpu_cycles(u64 cycles) {
  while (cycles > 0) {
    // The cap keeps the product with the 68000 clock below inside 64 bits.
    const u64 chunk = std::min<u64>(cycles, 0xFFFFFFFF);
    cycles -= chunk;
    if (m_program.empty()) {
      if (!m_warned) {
        m_warned = true;
        if (log::level() <= log::warn)
          log::write(log::warn, "model3 sound: no 'sound_program' region, the sound board will stay silent");
      }
      continue;
    }
    // At 66 MHz, 1000 cycles give 171 68000 cycles and leave 3,600,000 of 66,000,000 for the next
    // call.
    const u64 x = chunk * sound_cpu_clock + m_ppc_remainder;
    m_banked_cycles += i64(x / m_ppc_clock);
    m_ppc_remainder = x % m_ppc_clock;
    run();
  }
}

void Model3Sound::run() {
  while (m_banked_cycles > 0) {
    if (m_slice_position >= cycles_per_sample) {
      step_sample();
      m_slice_position -= cycles_per_sample;
    } else {
      const i64 budget = std::min<i64>(i64(cycles_per_sample - m_slice_position), m_banked_cycles);
      // The CPU may finish an instruction past its budget. Asked for 10 and running 14, it leaves
      // -4 owed, which the next call repays, and the extra 4 also count towards the next frame.
      const i32 ran = m_cpu.run(i32(budget));
      m_slice_position += u64(ran);
      m_banked_cycles -= ran;
    }
  }
  // Flushing a part block delivers every rendered frame now and leaves none pending for a saved
  // state, which does not hold the block.
  if (m_block_frames > 0) mix_block();
  m_counters.dropped_frames += cap_sound_output(m_output) / 2;
  // The four-channel buffer is held to as many frames as the stereo one.
  if (m_quad_output.size() > quad_capacity) {
    // The oldest frames go first. Size and capacity are both multiples of four, so the cut never
    // splits a frame.
    const size_t excess = m_quad_output.size() - quad_capacity;
    m_quad_output.erase(m_quad_output.begin(), m_quad_output.begin() + std::ptrdiff_t(excess));
  }
}

void Model3Sound::step_sample() {
  // The chip's MIDI input takes bytes while fewer than 16 wait in it.
  while (m_fifo1.count > 0 && m_scsp1.midi_in_unread() < 16) {
    m_scsp1.push_midi_in(m_fifo1.data[m_fifo1.read]);
    m_fifo1.read = (m_fifo1.read + 1) & (fifo_size - 1);
    --m_fifo1.count;
  }
  i16 front[2], rear[2];
  m_scsp1.render_sample(front);
  m_scsp2.render_sample(rear);
  ++m_counters.samples_stepped;
  // An 18-bit DAC setting plays the chip's output four times louder.
  const i64 front_gain = i64(m_volume) * ((m_scsp1.read_register(0x400) & 0x100) ? 4 : 1);
  const i64 rear_gain = i64(m_volume) * ((m_scsp2.read_register(0x400) & 0x100) ? 4 : 1);
  const size_t at = 2 * size_t(m_block_frames);
  // Gains are in 256ths: at fourfold, 5000 becomes 20000, but 10000 would be 40000, beyond 16
  // bits, hence the clamp.
  m_front[at] = clamp16((front[0] * front_gain) >> 8);
  m_front[at + 1] = clamp16((front[1] * front_gain) >> 8);
  m_rear[at] = clamp16((rear[0] * rear_gain) >> 8);
  m_rear[at + 1] = clamp16((rear[1] * rear_gain) >> 8);
  if (++m_block_frames == block_frames) mix_block();
}

void Model3Sound::fold_to_stereo(u8 audio_mode, const i16* f, const i16* r, i16* out) {
  if (audio_mode == quad_mix) {
    // Both front channels go equally to each side at a quarter, each rear channel to its own at
    // half: front 1000 and 3000 with rear 2000 and -400 give 2000 and 800.
    const i32 both = (i32(f[0]) + f[1]) / 4;
    out[0] = clamp16(both + r[0] / 2);
    out[1] = clamp16(both + r[1] / 2);
  } else {
    out[0] = clamp16((i32(f[0]) + r[0]) / 2);
    out[1] = clamp16((i32(f[1]) + r[1]) / 2);
  }
}

void Model3Sound::mix_block() {
  const u32 frames = m_block_frames;
  if (m_dsb_kind != no_dsb) {
    // Eight frames are 32,000,000 / 7056: 4535 units, with 1040 carried over.
    const u64 u = u64(frames) * 4'000'000 + m_dsb_remainder;
    m_dsb_remainder = u % dsb_units_per_frame;
    const u32 units = u32(u / dsb_units_per_frame);
    // At most one byte a block, and only once the last one has been read.
    auto offer = [&](auto& dsb) {
      const I8251& uart = dsb.uart();
      if (m_fifo2.count > 0 && dsb.has_program() && (uart.m_command & I8251::command_rxe) &&
          !uart.m_rxrdy) {
        // Delivered before the board runs, so its program can read the byte within this block.
        dsb.receive_byte(m_fifo2.data[m_fifo2.read]);
        m_fifo2.read = (m_fifo2.read + 1) & (fifo_size - 1);
        --m_fifo2.count;
      }
      dsb.run(units);
      dsb.mix(m_front.data(), frames, sample_rate());
    };
    if (m_dsb_kind == dsb_z80_board) offer(m_dsb_z80);
    else offer(m_dsb_68k);
  }
  for (u32 i = 0; i < frames; ++i) {
    const i16* f = &m_front[2 * size_t(i)];
    const i16* r = &m_rear[2 * size_t(i)];
    // Taken after the music was mixed in, so four-channel listeners hear it from the front.
    if (m_quad_enabled) m_quad_output.insert(m_quad_output.end(), {f[0], f[1], r[0], r[1]});
    i16 out[2];
    fold_to_stereo(m_audio_mode, f, r, out);
    m_output.push_back(out[0]);
    m_output.push_back(out[1]);
  }
  m_block_frames = 0;
}

// ---- the 68000's memory map ------------------------------------------------------------

u16 Model3Sound::read_word(u32 address) {
  const u32 a = address & 0xFFFFFE;
  switch (a >> 20) {
    case 0x0: return u16(m_ram1[a] << 8 | m_ram1[a + 1]);
    case 0x1: return m_scsp1.read_register(u16(a & 0xFFE));
    case 0x2: return u16(m_ram2[a - 0x200000] << 8 | m_ram2[a - 0x200000 + 1]);
    case 0x3: return m_scsp2.read_register(u16(a & 0xFFE));
    case 0x6: {
      // The 512 KB image repeats through the window.
      const u32 offset = a & 0x7FFFE;
      if (offset + 1 >= m_program.size()) return 0;
      return u16(m_program[offset] << 8 | m_program[offset + 1]);
    }
    case 0x4: case 0x5: case 0x7: ++m_counters.unmapped_reads; return 0;
    default: {
      u64 offset = a & 0x7FFFFE;
      // With the bank bit set and a 16 MB ROM, address 0x900000 reads offset 0x900000; without it,
      // 0x100000. A ROM of 8 MB or less ignores the bit.
      if ((m_bank & 0x10) && m_samples_rom.size() > 0x800000) offset += 0x800000;
      if (offset >= m_samples_rom.size()) return 0;
      const u8 low = offset + 1 < m_samples_rom.size() ? m_samples_rom[offset + 1] : 0;
      return u16(m_samples_rom[offset] << 8 | low);
    }
  }
}

void Model3Sound::write_word(u32 address, u16 value, u16 mask) {
  const u32 a = address & 0xFFFFFE;
  const u32 area = a >> 20;
  if (area == 0x0 || area == 0x2) {
    std::vector<u8>& ram = area == 0 ? m_ram1 : m_ram2;
    const u32 i = a & 0xFFFFF;
    if (mask & 0xFF00) ram[i] = u8(value >> 8);
    if (mask & 0x00FF) ram[i + 1] = u8(value);
    return;
  }
  // Writes take a word index where reads take a byte offset: 0x100400 becomes register 0x200.
  if (area == 0x1 || area == 0x3) {
    (area == 1 ? m_scsp1 : m_scsp2).write_register_masked(u16((a & 0xFFE) >> 1), value, mask);
    return;
  }
  // The bank register answers a word at 0x400000 or a byte at 0x400001.
  if (a == 0x400000 && (mask & 0x00FF)) {
    ++m_counters.bank_writes;
    m_bank = u8(value);
    return;
  }
  // ROM writes and a lone even-byte write to the bank register end here, counted and dropped.
  ++m_counters.unmapped_writes;
}

u8 Model3Sound::read8(u32 a) {
  const u16 w = read_word(a);
  return (a & 1) ? u8(w) : u8(w >> 8);
}
u16 Model3Sound::read16(u32 a) { return read_word(a); }
u32 Model3Sound::read32(u32 a) {
  // Read in its own statement because C++ does not fix the order of the operands of |, and
  // register reads may depend on it.
  const u32 high = read_word(a);
  return high << 16 | read_word(a + 2);
}
void Model3Sound::write8(u32 a, u8 v) {
  if (a & 1) write_word(a, v, 0x00FF);
  else write_word(a, u16(v << 8), 0xFF00);
}
void Model3Sound::write16(u32 a, u16 v) { write_word(a, v, 0xFFFF); }
void Model3Sound::write32(u32 a, u32 v) {
  write_word(a, u16(v >> 16), 0xFFFF);
  write_word(a + 2, u16(v), 0xFFFF);
}

// ---- state -------------------------------------------------------------------------------

void Model3Sound::serialize_fifo(Archive& ar, Fifo& fifo) {
  ar.io_bytes(fifo.data.data(), fifo.data.size());
  ar.io_u32(fifo.read);
  ar.io_u32(fifo.count);
}

void Model3Sound::serialize(Archive& ar) { load_or_keep(ar, *this, &Model3Sound::serialize_body); }

// The order of the fields is the state's layout. Only the fitted digital board is included, so a
// state suits only a board set up with the same kind.
void Model3Sound::serialize_body(Archive& ar) {
  ar.io_bytes(m_ram1.data(), m_ram1.size());
  ar.io_bytes(m_ram2.data(), m_ram2.size());
  ar.io_u8(m_bank);
  m_cpu.serialize(ar);
  m_scsp1.serialize(ar);
  m_scsp2.serialize(ar);
  if (m_dsb_kind == dsb_z80_board) m_dsb_z80.serialize(ar);
  else if (m_dsb_kind == dsb_68k_board) m_dsb_68k.serialize(ar);
  ar.io_u8(m_control);
  serialize_fifo(ar, m_fifo1);
  serialize_fifo(ar, m_fifo2);
  ar.io_u64(m_ppc_remainder);
  ar.io_i64(m_banked_cycles);
  ar.io_u64(m_slice_position);
  ar.io_u64(m_dsb_remainder);
  if (ar.loading()) {
    // What run loops on and the FIFOs index with, within their bounds.
    const i64 slice_limit = i64(cycles_per_sample) + max_overshoot;
    bool bad = m_ppc_remainder >= m_ppc_clock || m_dsb_remainder >= dsb_units_per_frame ||
               m_banked_cycles > slice_limit || m_banked_cycles < -max_overshoot ||
               m_slice_position > u64(slice_limit);
    // The read index is used unmasked, so it must be below 1024, while a count of exactly 1024 is
    // a full FIFO.
    for (const Fifo* f : {&m_fifo1, &m_fifo2}) bad |= f->read >= fifo_size || f->count > fifo_size;
    if (bad) ar.fail();
  }
}

}  // namespace vrn::hw::model3
