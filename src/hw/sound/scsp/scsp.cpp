// The SCSP: construction, the register window, interrupts, timers, MIDI,
// DMA and the per-sample mixer.
#include "hw/sound/scsp/scsp.h"

#include <bit>
#include <cstdlib>

#include "app/log.h"

namespace vrn::hw {
namespace {

// Common register offsets.
constexpr u16 reg_mvol = 0x400, reg_ring = 0x402, reg_midi_in = 0x404, reg_midi_out = 0x406;
constexpr u16 reg_mslc = 0x408, reg_dmea_lo = 0x412, reg_dmea_hi = 0x414, reg_dtlg = 0x416;
constexpr u16 reg_timer_a = 0x418, reg_scieb = 0x41E, reg_scipd = 0x420, reg_scire = 0x422;
constexpr u16 reg_scilv0 = 0x424, reg_scilv2 = 0x428, reg_mcieb = 0x42A, reg_mcipd = 0x42C;
constexpr u16 reg_mcire = 0x42E;

// Interrupt bits, the same in every interrupt register.
constexpr u16 int_midi_in = 1 << 3, int_dma = 1 << 4, int_cpu = 1 << 5, int_timer_a = 1 << 6;
constexpr u16 int_timer_b = 1 << 7, int_timer_c = 1 << 8;
constexpr u16 timer_bits[3] = {int_timer_a, int_timer_b, int_timer_c};

}  // namespace

Scsp::Scsp(ScspMemory& memory) : m_memory(memory), m_tables(scsp_tables()) {
  // 256 is unity in Q8. reset() leaves these gains alone, so whatever a board has set survives a
  // chip reset.
  m_slot_gains.fill(256);
  m_noise = ScspTables::noise_seed;
  initialise();
}

// Shared by the constructor and reset(). It doesn't clear the slot or common registers itself: it
// relies on member defaults or on reset() having wiped them first.
void Scsp::initialise() {
  m_dsp.init(&m_memory);
  m_irq_level.fill(0);
  m_midi_in_w = m_midi_in_r = m_midi_out_w = m_midi_out_r = 0;
  for (Timer& t : m_timers) t.next = -1;
  // The noise waves are drawn from the generator: a fresh chip continues
  // from where that left it.
  m_noise = m_tables.noise_after_waves;
  m_active_slots = 0;
  for (int i = 0; i < slot_count; ++i) {
    Slot& s = m_slots[size_t(i)];
    s.number = i;
    s.active = false;
    // The decoded fields are a cache of the registers, so they are rebuilt here to match registers
    // that were just zeroed.
    decode_fields(s);
    s.env.state = release;
    // Until a program gives an LFO a depth it never runs; point it at
    // real tables all the same.
    if (!s.plfo.curve) s.plfo.curve = m_tables.pitch_curve[0][0].data();
    if (!s.alfo.curve) s.alfo.curve = m_tables.amp_curve[0][0].data();
  }
  common(reg_scipd) = 0;
  // 0xFFFF marks a timer as fired and not restarted. A timer that was never started therefore
  // counts as expired too, and a write to SCIRE sets its pending bit again.
  for (Timer& t : m_timers) t.count = 0xFFFF;
}

// Callbacks, slot gains and the warn-once flags are kept. The state is wiped before initialise(),
// which decodes the cleared registers and refills what must not stay zero, and the interrupt lines
// are dropped last.
void Scsp::reset() {
  for (Slot& s : m_slots) s = Slot{};
  m_common.fill(0);
  m_dma = Dma{};
  m_stack.fill(0);
  m_sp = 0;
  m_monitor = 0;
  m_mcieb = m_mcipd = 0;
  m_sample_counter = 0;
  m_midi_out_countdown = 0;
  m_midi_out_byte = 0;
  m_stats = Statistics{};
  m_mslc = 0;
  m_master_volume = 1.0f;
  for (Timer& t : m_timers) t = Timer{};
  initialise();
  if (m_irq) m_irq(0, false);
  if (m_main_irq) m_main_irq(false);
}

// Returns true at most once per flag. The flag is set even when the log level hides the message,
// so raising the verbosity later doesn't bring the warning back.
bool Scsp::first_warning(bool& flag) {
  if (flag) return false;
  flag = true;
  return log::level() <= log::warn;
}

// ---------------------------------------------------------------------------
// Register window

u16 Scsp::read_register(u16 offset) {
  offset &= 0xFFFE;
  // Each slot takes 32 bytes, or 16 words: offset 0x2A is slot 1, register 5.
  if (offset < 0x400) return m_slots[offset >> 5].regs[(offset & 0x1F) >> 1];
  if (offset < 0x430) return read_common(offset);
  if (offset < 0x600) return 0;
  if (offset < 0x700) return u16(m_stack[(offset - 0x600) >> 1]);
  if (offset < 0x780) return m_dsp.m_coef[(offset - 0x700) >> 1];
  if (offset < 0x7C0) return m_dsp.m_madrs[(offset - 0x780) >> 1];
  if (offset < 0x800) return m_dsp_mirror ? m_dsp.m_madrs[(offset - 0x7C0) >> 1] : 0;
  if (offset < 0xC00) return m_dsp.m_mpro[(offset - 0x800) >> 1];
  // The 24-bit DSP memories read as two words: bit 1 of the offset picks
  // the low half.
  auto half = [offset](i32 v) { return (offset & 2) ? u16(v) : u16(u32(v) >> 16); };
  // Each entry spans four bytes, and the index mask also removes the base of the range: 0xC06 >> 2
  // is 0x301, which masks to entry 1, and bit 1 picks its low half.
  if (offset < 0xE00) return half(m_dsp.m_temp[(offset >> 2) & 0x7F]);
  if (offset < 0xE80) return half(m_dsp.m_mems[(offset >> 2) & 0x1F]);
  if (offset < 0xEC0) return half(m_dsp.m_mixs[(offset >> 2) & 0xF]);
  if (offset < 0xEE0) return u16(m_dsp.m_efreg[(offset - 0xEC0) >> 1]);
  if (log::level() <= log::trace) log::write(log::trace, "scsp: read from EXTS register %08x", offset);
  if (offset < 0xEE4) return u16(m_dsp.m_exts[(offset - 0xEE0) >> 1]);
  return 0;
}

void Scsp::write_register(u16 offset, u16 value) {
  offset &= 0xFFFE;
  if (offset < 0x400) {
    const int slot = offset >> 5, reg = (offset & 0x1F) >> 1;
    // write_slot receives only the two indices, so the new value has to be in the register array
    // before the call.
    m_slots[size_t(slot)].regs[size_t(reg)] = value;
    write_slot(slot, reg);
  } else if (offset < 0x430) {
    write_common(offset, value);
  } else if (offset < 0x600) {
    // nothing there
  } else if (offset < 0x700) {
    m_stack[(offset - 0x600) >> 1] = i16(value);
  } else if (offset < 0x780) {
    m_dsp.m_coef[(offset - 0x700) >> 1] = value;
  } else if (offset < 0x7C0) {
    m_dsp.m_madrs[(offset - 0x780) >> 1] = value;
  } else if (offset < 0x800) {
    if (m_dsp_mirror) m_dsp.m_madrs[(offset - 0x7C0) >> 1] = value;
  } else if (offset < 0xC00) {
    m_dsp.write_mpro((offset - 0x800) >> 1, value);
    // Storing this one program word, index 504, starts the DSP. It follows write_mpro so the word
    // is already in place.
    if (offset == 0xBF0) m_dsp.start();
  }
  // The DSP's working memories and outputs are read-only.
}

// The index counts words, not bytes. Bits set in the mask come from the new value: 0x1234 over
// 0xABCD with mask 0xFF00 gives 0x12CD. The old value comes through read_register, with any side
// effect that read has.
void Scsp::write_register_masked(u16 word_index, u16 value, u16 mask) {
  const u16 offset = u16(word_index * 2);
  const u16 old = read_register(offset);
  write_register(offset, u16((value & mask) | (old & ~mask)));
}

u16 Scsp::read_common(u16 offset) {
  u16& reg = common(offset);
  switch (offset) {
    case reg_midi_in: {
      // The byte is fetched before the empty test, so reading an empty FIFO returns whatever its
      // current entry holds and leaves the read index where it is.
      const u8 b = m_midi_in_fifo[m_midi_in_r];
      if (log::level() <= log::trace) log::write(log::trace, "scsp: read %x from MIDI", (reg & 0xFF00) | b);
      if (m_midi_in_w != m_midi_in_r) m_midi_in_r = (m_midi_in_r + 1) & 31;
      // Only when the last byte has been taken are the line and the pending bit dropped; with
      // bytes left, the request stays up for the next read.
      if (m_midi_in_w == m_midi_in_r) {
        if (m_irq) m_irq(i32(m_irq_level[irq_midi_in]), false);
        common(reg_scipd) &= u16(~int_midi_in);
      }
      reg = u16((reg & 0xFF00) | b);
      break;
    }
    // Writing this register selects a slot, while reading it returns that slot's state as packed
    // at the end of the last render_sample.
    case reg_mslc: reg = m_monitor; break;
    case reg_mcieb: reg = m_mcieb; break;
    case reg_mcipd: reg = m_mcipd; break;
    default: break;
  }
  return reg;
}

void Scsp::write_common(u16 offset, u16 value) {
  u16& reg = common(offset);
  // Only the CPU bit can be set by a write, and it is ORed in, so writing zeros here clears
  // nothing. Clearing goes through SCIRE.
  if (offset == reg_scipd) {
    reg |= value & int_cpu;
    if (m_irq && (common(reg_scieb) & common(reg_scipd) & int_cpu)) {
      if (first_warning(m_warned.scipd))
        log::write(log::warn, "scsp: SCIPD write raised the CPU interrupt, a path not verified on hardware");
      update_irq();
    }
    return;
  }
  if (offset == reg_mcire) {
    reg |= value & int_cpu;
    m_mcipd &= u16(~reg);
    update_main_irq(0);
    return;
  }
  // Stored before the switch because several handlers, such as update_irq and rebuild_irq_levels,
  // read the registers back instead of taking the value.
  reg = value;
  switch (offset) {
    case reg_mvol: m_master_volume = float(value & 0xF) / 15.0f; break;
    case reg_ring:
      m_dsp.m_rbl = 8192u << ((value >> 7) & 3);
      m_dsp.m_rbp = value & 0x3F;
      break;
    case reg_midi_out: midi_out_write(u8(value)); break;
    case reg_mslc: m_mslc = u8(value >> 11); break;
    case reg_dmea_lo: m_dma.mem_addr = (value & 0xFFFE) | (m_dma.mem_addr & 0xF0000); break;
    case reg_dmea_hi:
      // The top four bits are address bits 16-19. With 0x8000 in the low register, writing 0x2100
      // here gives memory address 0x28000 and register address 0x100.
      m_dma.mem_addr = (m_dma.mem_addr & 0xFFFE) | (u32(value >> 12) << 16);
      m_dma.reg_addr = value & 0xFFE;
      break;
    case reg_dtlg:
      m_dma.length = value & 0xFFE;
      m_dma.direction = (value >> 13) & 1;
      m_dma.gate = (value >> 14) & 1;
      // Bit 12 starts the transfer at once, inside this write, so length, direction and gate must
      // be decoded above it.
      if (value & 0x1000) run_dma();
      break;
    case reg_timer_a:
    case reg_timer_a + 2:
    case reg_timer_a + 4:
      if (m_irq) start_timer((offset - reg_timer_a) >> 1, value);
      break;
    case reg_scieb:
      if (m_irq) {
        update_irq();
        if ((value & 0x610) && first_warning(m_warned.scieb))
          log::write(log::warn, "scsp: SCIEB enabled %04x, a path not verified on hardware", value);
      }
      break;
    case reg_scire:
      if (m_irq) {
        common(reg_scipd) &= u16(~value);
        if (value & int_timer_a) m_irq(i32(m_irq_level[irq_timer_a]), false);
        if (value & (int_timer_b | int_timer_c)) m_irq(i32(m_irq_level[irq_timer_bc]), false);
        if (value & int_cpu) {
          common(reg_scipd) &= u16(~int_cpu);
          m_irq(i32(m_irq_level[irq_cpu]), false);
        }
        if (value & int_midi_in) m_irq(i32(m_irq_level[irq_midi_in]), false);
        // The calls above may have lowered a line while another enabled source is still pending;
        // this raises it again. Timer bits restored by the loop below are not signalled until a
        // later update_irq.
        update_irq();
        // A timer that has fired and not been restarted keeps asking.
        for (int i = 0; i < 3; ++i)
          if (m_timers[size_t(i)].count == 0xFFFF) common(reg_scipd) |= timer_bits[i];
      }
      break;
    case reg_scilv0:
    case reg_scilv0 + 2:
    case reg_scilv2:
      if (m_irq) rebuild_irq_levels();
      break;
    case reg_mcieb:
      m_mcieb = value;
      // Zero adds no pending bit; the call only re-evaluates the line, since the new mask may
      // expose or hide a source that is already pending.
      update_main_irq(0);
      if ((value & ~u16(int_cpu | int_timer_a)) && first_warning(m_warned.mcieb))
        log::write(log::warn, "scsp: MCIEB enabled %04x, a path not verified on hardware", value);
      break;
    case reg_mcipd:
      if (value & int_cpu) update_main_irq(int_cpu);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Interrupts and timers

void Scsp::rebuild_irq_levels() {
  // Each register supplies one bit of every source's level. A source whose bit is set in lv2 and
  // lv1 but clear in lv0 gets level 6.
  const u16 lv0 = common(reg_scilv0), lv1 = common(reg_scilv0 + 2), lv2 = common(reg_scilv2);
  auto level = [&](u16 bit) { return u32(((lv2 & bit) ? 4 : 0) | ((lv1 & bit) ? 2 : 0) | ((lv0 & bit) ? 1 : 0)); };
  m_irq_level[irq_timer_a] = level(int_timer_a);
  // Timers B and C share one level, taken from timer B's bit.
  m_irq_level[irq_timer_bc] = level(int_timer_b);
  m_irq_level[irq_midi_in] = level(int_midi_in);
  m_irq_level[irq_cpu] = level(int_cpu);
  m_irq_level[irq_dma] = level(int_dma);
}

void Scsp::update_irq() {
  u16& scipd = common(reg_scipd);
  // The MIDI bit is derived again from the FIFO on each call, so acknowledging it while bytes
  // remain doesn't silence it. DMA is absent from the list below because run_dma raises its
  // interrupt directly.
  if (m_midi_in_w != m_midi_in_r) scipd |= int_midi_in;
  if (scipd == 0 || !m_irq) return;
  const u16 p = common(reg_scieb) & scipd;
  // Checked in priority order: the first pending source decides the level.
  static constexpr struct {
    u16 bit;
    IrqSource source;
  } order[] = {{int_cpu, irq_cpu},
               {int_timer_a, irq_timer_a},
               {int_timer_b, irq_timer_bc},
               {int_timer_c, irq_timer_bc},
               {int_midi_in, irq_midi_in}};
  for (const auto& o : order) {
    if (p & o.bit) {
      m_irq(i32(m_irq_level[o.source]), true);
      return;
    }
  }
  m_irq(0, false);
}

void Scsp::update_main_irq(u16 bits) {
  m_mcipd |= bits;
  if (m_main_irq) m_main_irq((m_mcipd & m_mcieb) != 0);
}

void Scsp::start_timer(int index, u16 value) {
  Timer& t = m_timers[size_t(index)];
  t.step = 1u << ((value >> 8) & 7);
  t.count = u32(value & 0xFF) << 8;
  t.next = -1;
  const u32 count_byte = value & 0xFF;
  // The counter runs up to 255, one tick per step samples. Value 0x02F5 means a step of 4 and a
  // count of 245, so it fires after 4 * 10 = 40 samples. A count of 0xFF leaves the timer stopped.
  if (count_byte != 0xFF) t.next = i64(m_sample_counter) + i64(t.step) * i64(255 - count_byte);
}

// ---------------------------------------------------------------------------
// MIDI

u32 Scsp::midi_out_pace() const {
  // The time of one byte on a 31250-baud line (ten bits), in output samples.
  const u32 pace = (10 * (m_clock / 512) + 15625) / 31250;
  // At the default clock this is (441000 + 15625) / 31250 = 14 samples. The minimum of 1 matters
  // because render_sample takes a countdown of zero as an idle line.
  return pace < 1 ? 1 : pace;
}

void Scsp::midi_out_write(u8 byte) {
  // Equal indices mean the line is idle, so this byte starts sending now. It also stays in the
  // FIFO until render_sample finishes it, so bytes written meanwhile queue up behind it.
  if (m_midi_out_w == m_midi_out_r) {
    m_midi_out_byte = byte;
    m_midi_out_countdown = midi_out_pace();
  }
  m_midi_out_fifo[m_midi_out_w] = byte;
  m_midi_out_w = (m_midi_out_w + 1) & 31;
}

void Scsp::push_midi_in(u8 byte) {
  m_midi_in_fifo[m_midi_in_w] = byte;
  m_midi_in_w = (m_midi_in_w + 1) & 31;
  ++m_stats.midi_in_bytes;
  update_irq();
}

// ---------------------------------------------------------------------------
// DMA

void Scsp::run_dma() {
  // A transfer into the registers may write DEXE again; the chip runs one
  // transfer at a time, so that write does not start another.
  if (m_dma_running) return;
  m_dma_running = true;
  ++m_stats.dma_starts;
  if (log::level() <= log::trace)
    log::write(log::trace, "scsp: DMA start DMEA %04x DRGA %04x DTLG %04x DGATE %d DDIR %d", m_dma.mem_addr,
               m_dma.reg_addr, m_dma.length, m_dma.gate ? 1 : 0, m_dma.direction ? 1 : 0);
  // Writes into the register window can change m_dma during the loop, so the transfer works from a
  // copy. The length is in bytes, and zero moves nothing.
  const Dma job = m_dma;
  u32 mem = job.mem_addr;
  u16 reg = job.reg_addr;
  const u32 words = job.length / 2u;
  if (job.gate && first_warning(m_warned.dma_gate))
    log::write(log::warn, "scsp: DMA with DGATE set, a path not verified on hardware");
  if (job.direction) {
    for (u32 i = 0; i < words; ++i, mem += 2, reg = u16(reg + 2))
      m_memory.scsp_write16(mem, job.gate ? u16(0) : read_register(reg));
  } else {
    // The transfer may overwrite its own control registers; their stored words are put back
    // afterwards, just as m_dma is restored from the copy.
    const u16 keep[3] = {common(reg_dmea_lo), common(reg_dmea_hi), common(reg_dtlg)};
    for (u32 i = 0; i < words; ++i, mem += 2, reg = u16(reg + 2))
      write_register(reg, job.gate ? u16(0) : m_memory.scsp_read16(mem));
    common(reg_dmea_lo) = keep[0];
    common(reg_dmea_hi) = keep[1];
    common(reg_dtlg) = keep[2];
  }
  m_dma = job;
  m_dma.mem_addr = mem & 0xFFFFF;
  m_dma.reg_addr = reg;
  // Clearing the start bit lets software that polls this register see that the transfer has ended.
  common(reg_dtlg) &= u16(~0x1000);
  if (common(reg_scieb) & int_dma) {
    if (first_warning(m_warned.dma_end))
      log::write(log::warn, "scsp: DMA end interrupt at level %d, a path not verified on hardware",
                 int(m_irq_level[irq_dma]));
    if (m_irq) m_irq(i32(m_irq_level[irq_dma]), true);
  }
  m_dma_running = false;
}

// ---------------------------------------------------------------------------
// One output frame

void Scsp::render_sample(i16* out) {
  for (int i = 0; i < 3; ++i) {
    Timer& t = m_timers[size_t(i)];
    if (t.next >= 0 && u64(t.next) <= m_sample_counter) {
      // Timers are one-shot: this one stays stopped until its register is written again. The
      // pending bit is set below whether or not the interrupt is enabled.
      t.next = -1;
      t.count = 0xFFFF;
      ++m_stats.timer_firings;
      common(reg_scipd) |= timer_bits[i];
      u16& treg = common(u16(reg_timer_a + 2 * i));
      // The count byte reads back as 0xFF after firing, while the prescale bits above it are kept.
      treg = u16(treg | 0xFF);
      update_irq();
      if (i == 0) update_main_irq(int_timer_a);
    }
  }

  if (m_midi_out_countdown != 0 && --m_midi_out_countdown == 0) {
    if (m_midi_out) m_midi_out(m_midi_out_byte);
    ++m_stats.midi_out_bytes;
    // The entry is released only once its byte has gone out, then the next one, if any, is loaded
    // with a full byte time.
    m_midi_out_r = (m_midi_out_r + 1) & 31;
    if (m_midi_out_w != m_midi_out_r) {
      m_midi_out_byte = m_midi_out_fifo[m_midi_out_r];
      m_midi_out_countdown = midi_out_pace();
    }
  }

  ++m_sample_counter;
  ++m_stats.samples;

  i64 left = 0, right = 0;
  if (m_active_slots != 0) {
    mix_slots(left, right);
  } else {
    // Frames without an active slot still move the stack pointer on by one frame's worth of slots,
    // wrapping within 0-63.
    m_sp = (m_sp + slot_count) & 63;
  }

  // Runs even when no slot is active, so effects can continue after the voices stop. It must come
  // before the loop below, which mixes the DSP's outputs.
  m_dsp.run();

  // Visits just the set bits, lowest first: mask 0b1010 handles slot 1, then slot 3. A gain of
  // 4096 passes an output through unchanged.
  for (u32 mask = m_effect_returns; mask != 0; mask &= mask - 1) {
    const size_t i = size_t(std::countr_zero(mask));
    const Fields& f = m_slots[i].f;
    left += (i64(m_dsp.m_efreg[i]) * f.effect_left) >> 12;
    right += (i64(m_dsp.m_efreg[i]) * f.effect_right) >> 12;
  }
  if (m_slots[16].regs[11] & 0xE0) m_dsp.m_exts[0] = 0;
  if (m_slots[17].regs[11] & 0xE0) m_dsp.m_exts[1] = 0;

  const bool dac18 = common(reg_mvol) & 0x100;
  auto convert = [&](i64 x) {
    if (dac18) {
      x = x < -0x20000 ? -0x20000 : x > 0x1FFFF ? 0x1FFFF : x;
      // Clamping to 18 bits first makes the quotient fit 16 bits: 0x1FFFF / 4 is 32767. Division
      // rounds toward zero while the shift in the other branch rounds down, so -5 becomes -1 here
      // and -2 there.
      x /= 4;
    } else {
      x >>= 2;
      x = x < -0x8000 ? -0x8000 : x > 0x7FFF ? 0x7FFF : x;
    }
    // The master volume is at most 1.0, so scaling can't push the clamped value out of the i16
    // range.
    return i16(float(x) * m_master_volume);
  };
  out[0] = convert(left);
  out[1] = convert(right);
  const i32 peak = std::max(std::abs(i32(out[0])), std::abs(i32(out[1])));
  if (peak > m_stats.peak) m_stats.peak = peak;

  const Slot& mon = m_slots[m_mslc & 31];
  // Packs address bits 12-15 of the sample position, the envelope state and the inverted top five
  // bits of the volume. Sample 0x2800 in decay1 at full volume gives 2 << 7 | 1 << 5 | 0 = 0x120;
  // a silent envelope would put 31 in the low bits.
  m_monitor = u16((((mon.cur_addr >> 24) & 0xF) << 7) | ((u32(mon.env.state) & 3) << 5) |
                  ((31 - (mon.env.volume >> 21)) & 0x1F));
}

}  // namespace vrn::hw
