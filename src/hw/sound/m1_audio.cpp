/*
 * Advances a 68000 sound board slice by slice and gathers its stereo output in a buffer for the
 * host to take. Within a slice the output is mixed first, then the serial port, the digital board
 * and the 68000 move on, so what the 68000 writes to the chips is heard from the next slice. Bytes
 * received by the serial port raise an interrupt, and the 68000 reaches that port, the chips and
 * RAM through the word accessors. A reset must come before the first run, because it connects the
 * serial port's callbacks.
 */
#include "hw/sound/m1_audio.h"

#include <algorithm>

#include "app/log.h"
#include "hw/sound/dsb_common.h"
#include "state/archive.h"

namespace vrn::hw {

M1Audio::M1Audio() : m_cpu(this) {
  // Room for a full buffer plus one mixing piece, so the cap that follows
  // each piece never has to grow it.
  m_output.reserve(output_capacity + m_scratch.size());
}

void M1Audio::reset() {
  std::fill(m_ram.begin(), m_ram.end(), u8(0));
  m_cpu_remainder = m_mix_remainder = m_cpu_debt = 0;
  m_counters = Counters{};
  m_output.clear();
  m_pcm1.reset();
  m_pcm2.reset();
  m_fm.reset();
  m_uart.reset(byte_time);
  m_uart.set_status_callback([this] { update_irq(); });
  m_uart.set_transmit_callback([this](u8 value) { transmit(value); });
  m_dsb.reset();
  m_cpu.reset();
  update_irq();
}

// Level 2 follows "byte waiting and receiver enabled", so it must be worked out again whenever
// either changes: from the status callback, after a reset and after a load.
void M1Audio::update_irq() {
  m_cpu.set_irq_line(2, m_uart.m_rxrdy && (m_uart.m_command & I8251::command_rxe));
}

// The sound CPU's transmitter reaches both the main board and the digital
// sound board's receiver.
void M1Audio::transmit(u8 value) {
  ++m_counters.serial_out;
  if (m_serial_out) m_serial_out(value);
  m_dsb.receive_byte(value);
}

void M1Audio::receive_serial(u8 value) {
  ++m_counters.serial_in;
  m_uart.receive(value);
}

void M1Audio::run(u32 units) {
  if (m_program.empty()) {
    if (!m_warned) {
      m_warned = true;
      if (log::level() <= log::warn) log::write(log::warn, "m1audio: no sound program ROM; the board is inert");
    }
    return;
  }
  mix(units);
  // The serial clock's fraction of a cycle is not carried, as on the board.
  m_uart.tick(u32((2 * u64(units)) / 5));
  if (m_dsb.has_program()) m_dsb.run(units);

  // Two cycles per five units, with the remainder carried: 7 units give 14, so 2 cycles and 4
  // left; the next 7 give 18, so 3 cycles and 3 left.
  const u64 total = m_cpu_remainder + 2 * u64(units);
  m_cpu_remainder = total % 5;
  const u64 owed = total / 5;
  // The core can run past its budget, and the excess is taken off later slices: owed 224 but ran
  // 230 leaves a debt of 6, so the next 224 become a budget of 218. A slice no larger than the
  // debt runs nothing.
  if (owed > m_cpu_debt) {
    const u64 budget = owed - m_cpu_debt;
    const i32 ran = m_cpu.run(i32(budget));
    m_cpu_debt = u64(ran) > budget ? u64(ran) - budget : 0;
  } else {
    m_cpu_debt -= owed;
  }
}

void M1Audio::mix(u32 units) {
  // Units short of a whole frame wait for the next call: 1000 units mix one frame and leave 440,
  // and another 1000 make 1440, two frames with 320 left.
  const u64 total = m_mix_remainder + units;
  u64 frames = total / units_per_frame;
  m_mix_remainder = total % units_per_frame;
  const u32 piece = u32(m_scratch.size() / 2);
  while (frames > 0) {
    const u32 n = u32(std::min<u64>(frames, piece));
    frames -= n;
    std::fill_n(m_scratch.begin(), 2 * n, 0);
    m_pcm1.render(m_scratch.data(), n);
    m_pcm2.render(m_scratch.data(), n);
    m_fm.render(m_scratch.data(), n);
    // Taken afresh for each piece, since the cap below may have shortened the buffer.
    const size_t start = m_output.size();
    for (u32 i = 0; i < 2 * n; ++i) m_output.push_back(clamp16((i64(m_scratch[i]) * m_volume) >> 8));
    // Added after the volume step, so m_volume scales only the PCM and FM chips. The pointer is
    // formed after the appends, which could move the storage.
    if (m_dsb.has_program()) m_dsb.mix(m_output.data() + start, n, output_rate);
    m_counters.dropped_samples += cap_sound_output(m_output);
  }
}

// ---- the 68000's memory map ----------------------------------------------------

u16 M1Audio::rom_word(u32 offset) {
  if (offset >= m_program.size()) {
    ++m_counters.unmapped_reads;
    return 0;
  }
  const u8 low = offset + 1 < m_program.size() ? m_program[offset + 1] : 0;
  return u16(m_program[offset] << 8 | low);
}

u16 M1Audio::read_word(u32 a) {
  a &= 0xFFFFFE;
  if (a < 0x40000) return rom_word(a);
  // Unsigned subtraction makes one compare a full range check, as lower addresses wrap to huge
  // values. Address 0x80000 reads ROM offset 0x20000.
  if (a - 0x80000 < 0x20000) return rom_word(a - 0x60000);
  if (a - 0xF00000 < ram_size) {
    const u32 i = a - 0xF00000;
    return u16(m_ram[i] << 8 | m_ram[i + 1]);
  }
  if (a - 0xC20000 < 4) {
    ++m_counters.serial_reads;
    return m_uart.read(int((a - 0xC20000) / 2));
  }
  if (a - 0xC40000 < 8 || a - 0xC60000 < 8) return 0;
  if (a - 0xD00000 < 8) {
    ++m_counters.ym_status_reads;
    if (((a / 2) & 3) != 0) return 0;
    const u8 status = m_fm.read_status();
    if (status != 0) ++m_counters.ym_nonzero_status;
    return status;
  }
  ++m_counters.unmapped_reads;
  return 0;
}

void M1Audio::write_word(u32 a, u16 v) {
  a &= 0xFFFFFE;
  const u8 low = u8(v);
  if (a - 0xF00000 < ram_size) {
    const u32 i = a - 0xF00000;
    m_ram[i] = u8(v >> 8);
    m_ram[i + 1] = low;
    return;
  }
  if (a - 0xC20000 < 4) {
    ++m_counters.serial_writes;
    m_uart.write(int((a - 0xC20000) / 2), low);
    return;
  }
  if (a - 0xC40000 < 8) {
    ++m_counters.pcm1_writes;
    m_pcm1.write((a - 0xC40000) / 2, low);
    return;
  }
  if (a - 0xC60000 < 8) {
    ++m_counters.pcm2_writes;
    m_pcm2.write((a - 0xC60000) / 2, low);
    return;
  }
  if (a == 0xC40012) return;
  if (a == 0xC50000) {
    ++m_counters.pcm1_bank_writes;
    m_pcm1.set_bank(v & 3);
    return;
  }
  if (a == 0xC70000) {
    ++m_counters.pcm2_bank_writes;
    m_pcm2.set_bank(v & 3);
    return;
  }
  if (a - 0xD00000 < 8) {
    ++m_counters.ym_writes;
    m_fm.write((a / 2) & 3, low);
    return;
  }
  ++m_counters.unmapped_writes;
}

u8 M1Audio::read8(u32 a) {
  // Even a byte read does the whole word access, with its counters and any effect on the chip.
  const u16 w = read_word(a);
  return (a & 1) ? u8(w) : u8(w >> 8);
}

u16 M1Audio::read16(u32 a) { return read_word(a); }

u32 M1Audio::read32(u32 a) { return u32(read_word(a)) << 16 | read_word(a + 2); }

// The chips sit on the low byte lane: a byte written at an odd address
// reaches them as a word write of that byte, one at an even address is lost.
void M1Audio::write8(u32 a, u8 v) {
  const u32 m = a & 0xFFFFFF;
  if (m - 0xF00000 < ram_size) {
    m_ram[m - 0xF00000] = v;
    return;
  }
  if (m & 1) write_word(m, v);
}

void M1Audio::write16(u32 a, u16 v) { write_word(a, v); }

void M1Audio::write32(u32 a, u32 v) {
  write_word(a, u16(v >> 16));
  write_word(a + 2, u16(v));
}

// ---- state ---------------------------------------------------------------------------

void M1Audio::serialize(Archive& ar) {
  load_or_keep(ar, *this, &M1Audio::serialize_body);
}

void M1Audio::serialize_body(Archive& ar) {
  m_cpu.serialize(ar);
  m_uart.serialize(ar);
  m_pcm1.serialize(ar);
  m_pcm2.serialize(ar);
  m_fm.serialize(ar);
  ar.io_bytes(m_ram.data(), m_ram.size());
  ar.io_u64(m_cpu_remainder);
  ar.io_u64(m_mix_remainder);
  ar.io_u64(m_cpu_debt);
  // Present only with a digital board program, so an image's layout depends on whether one is
  // fitted.
  if (m_dsb.has_program()) m_dsb.serialize(ar);
  if (ar.loading()) {
    // A remainder at or past its divisor would make one call mix or run
    // without end.
    if (m_cpu_remainder >= 5 || m_mix_remainder >= units_per_frame) ar.fail();
    update_irq();
  }
}

}  // namespace vrn::hw
