/*
 * Emulates a sound board whose 68000 program receives command bytes over a serial UART and drives
 * an MPEG player through a one-byte command port. run advances the timer, the UART and the CPU;
 * the program's port writes then set a window of the MPEG ROM and the play state. mix works from
 * that shared state, decoding a frame when the last one is used up and adding the resampled result
 * to the host's buffer. reset must come first once a program is present, since it makes the
 * decoder and connects the UART callbacks.
 */
#include "hw/sound/dsb2.h"

#include <algorithm>
#include <climits>

#include "app/log.h"
#include "hw/sound/dsb_common.h"
#include "state/archive.h"

namespace vrn::hw {

Dsb2::Dsb2() : m_cpu(this) {}

void Dsb2::reset() {
  std::fill(m_ram.begin(), m_ram.end(), u8(0));
  m_window_start = m_window_end = 0;
  m_start_latch = m_end_latch = 0;
  m_upper_bank = 0;
  m_bit_position = 0;
  m_frame_index = m_frame_count = 0;
  m_play_state = stopped;
  m_parse_state = 0;
  m_pending_command = 0;
  m_ext_mode = 0;
  m_cpu_remainder = 0;
  m_timer_accumulator = 0;
  m_fraction = 0;
  m_previous[0] = m_previous[1] = 0;
  m_frame.fill(0);
  m_bytes_received = m_frames_decoded = 0;
  m_volume = 127;
  m_channel_mode = 0;
  m_left_volume = m_right_volume = 255;
  // The playback state is cleared before this test, so a board without a program still holds
  // defined values.
  if (!has_program()) return;
  m_decoder = std::make_unique<mpeg_audio>(m_mpeg_rom);
  m_uart.reset(byte_time);
  // Both callbacks capture this, so the object must stay at its address while the UART can call
  // them.
  m_uart.set_status_callback([this] { update_receive_irq(); });
  m_uart.set_transmit_callback([this](u8 value) {
    if (m_reply) m_reply(value);
  });
  m_cpu.reset();
}

void Dsb2::update_receive_irq() {
  m_cpu.set_irq_line(1, m_uart.m_rxrdy && (m_uart.m_command & I8251::command_rxe));
}

void Dsb2::run(u32 units) {
  if (!has_program()) return;
  bool tick = false;
  m_timer_accumulator += units;
  if (m_timer_accumulator >= timer_period) {
    // The modulo keeps the phase, but a call spanning several periods still gives a single tick.
    m_timer_accumulator %= timer_period;
    tick = true;
  }
  // The CPU gets 8 cycles for 25 units, with the rest carried over. Ten units give 80 / 25 = 3
  // cycles and leave 5; the next ten give 85 / 25 = 3 and leave 10.
  const u64 x = m_cpu_remainder + 8 * u64(units);
  m_cpu_remainder = x % 25;
  const u64 cycles = x / 25;
  // A call too short to give the 68000 a cycle loses its timer tick, as the
  // board's scheduling always has.
  if (cycles == 0) return;
  if (tick) m_cpu.set_irq_line(2, true);
  m_uart.tick(u32(cycles));
  m_cpu.run(i32(cycles));
  if (tick) m_cpu.set_irq_line(2, false);
}

void Dsb2::receive_byte(u8 value) {
  ++m_bytes_received;
  m_uart.receive(value);
}

// ---- the 68000's memory map ----------------------------------------------------

u8 Dsb2::read8(u32 address) {
  address &= 0xFFFFFF;
  if (address < 0x20000) return address < m_program.size() ? m_program[address] : 0;
  // The subtraction is unsigned, so an address below the RAM wraps to a huge value and one
  // comparison checks both ends.
  if (address - 0xF00000 < ram_size) return m_ram[address - 0xF00000];
  // The devices answer at odd addresses. A 16-bit read at 0xC00000 therefore has 0 in its high
  // byte and the UART's byte in its low one.
  switch (address) {
    case 0xC00001: return m_uart.read(0);
    case 0xC00003: return m_uart.read(1);
    case 0xE80001: return 1;
    default: return 0;
  }
}

void Dsb2::write8(u32 address, u8 value) {
  address &= 0xFFFFFF;
  if (address - 0xF00000 < ram_size) {
    m_ram[address - 0xF00000] = value;
    return;
  }
  switch (address) {
    case 0xC00001: m_uart.write(0, value); break;
    case 0xC00003: m_uart.write(1, value); break;
    // The bit is inverted: bit 3 clear selects the upper bank. It takes effect at the next
    // set_play_window, not in a window already playing.
    case 0xD00001: m_upper_bank = (value & 0x08) ? 0 : 1; break;
    case 0xE00003: mpeg_port_write(value); break;
    default: break;
  }
}

u16 Dsb2::read16(u32 address) { return u16(read8(address) << 8 | read8(address + 1)); }
u32 Dsb2::read32(u32 address) { return u32(read16(address)) << 16 | read16(address + 2); }
void Dsb2::write16(u32 address, u16 value) {
  write8(address, u8(value >> 8));
  write8(address + 1, u8(value));
}
void Dsb2::write32(u32 address, u32 value) {
  write16(address, u16(value >> 16));
  write16(address + 2, u16(value));
}

// ---- the MPEG command port -----------------------------------------------------

void Dsb2::stop() {
  m_play_state = stopped;
  // Dropping the decoded frame as well silences mix at once instead of letting the frame play out.
  m_frame_index = m_frame_count = 0;
}

// Checks a byte window against the ROM and rewinds playback to its start; byte 0x1000 becomes bit
// 0x8000. The end is exclusive and may equal the ROM size. A refused window leaves the old bounds
// and position alone but drops the current frame, and the caller has to act on the false result.
bool Dsb2::set_play_window(u32 start, u32 end) {
  u64 s = start & 0xFFFFFF, e = end & 0xFFFFFF;
  const u64 size = m_mpeg_rom.size();
  if (size > upper_bank_size && m_upper_bank == 1) {
    s += upper_bank_size;
    e += upper_bank_size;
  }
  if (s < size && e <= size && s < e) {
    m_window_start = u32(s);
    m_bit_position = u32(s * 8);
    m_window_end = u32(e);
    return true;
  }
  if (log::level() <= log::warn)
    log::write_once(log::warn, "dsb2: refusing play window start=%07x end=%07x (romsz=%07x)", unsigned(s),
               unsigned(e), unsigned(size));
  m_frame_index = m_frame_count = 0;
  return false;
}

// The address bytes and the idle commands of both command sets.
void Dsb2::simple_command(u8 b) {
  // States 1 to 3 collect the start address and 4 to 6 the end, high byte first, and a byte taken
  // there is data even if it equals a command. The bytes 0x14, 0x01, 0x23, 0x45 latch the start
  // 0x012345.
  switch (m_parse_state) {
    case 1: m_start_latch = u32(b) << 16; m_parse_state = 2; return;
    case 2: m_start_latch = (m_start_latch & ~0xFF00u) | (u32(b) << 8); m_parse_state = 3; return;
    case 3:
      m_start_latch = (m_start_latch & ~0xFFu) | b;
      // While a window plays, a new start queues the latched window for
      // when it ends.
      if (m_play_state == stopped) m_window_start = m_start_latch;
      else m_play_state = playing_queued;
      m_parse_state = 0;
      return;
    case 4: m_end_latch = u32(b) << 16; m_parse_state = 5; return;
    case 5: m_end_latch = (m_end_latch & ~0xFF00u) | (u32(b) << 8); m_parse_state = 6; return;
    case 6:
      m_end_latch = (m_end_latch & ~0xFFu) | b;
      // During playback the end stays in its latch until a queued window is taken up. A new end
      // alone queues nothing; completing a start address does.
      if (m_play_state == stopped) m_window_end = m_end_latch;
      m_parse_state = 0;
      return;
    default: break;
  }
  // Bit 0 is ignored, so 0x14 and 0x15 are the same command.
  switch (b & 0xFE) {
    case 0x14: m_parse_state = 1; break;
    case 0x24: m_parse_state = 4; break;
    case 0x74: m_play_state = set_play_window(m_window_start, m_window_end) ? playing : stopped; break;
    case 0x84: stop(); break;
    default: break;
  }
}

void Dsb2::extended_parameter(u8 command, u8 b) {
  switch (command) {
    case 0xA0: m_ext_mode = b != 0 ? 1 : 0; break;
    case 0xA1:
    case 0xA7: m_right_volume = b; break;
    case 0xA4:
      // Start and stop need their exact parameter, 0x75 here and 0x96 for 0xB4; another value is
      // consumed without effect.
      if (b == 0x75) m_play_state = set_play_window(m_window_start, m_window_end) ? playing : stopped;
      break;
    case 0xB0:
    case 0xB6: m_left_volume = b; break;
    case 0xB1: m_ext_mode = b != 0 ? 2 : 0; break;
    case 0xB4:
      if (b == 0x96) stop();
      break;
    default: break;
  }
}

void Dsb2::mpeg_port_write(u8 b) {
  if (!m_extended) {
    simple_command(b);
    return;
  }
  if (m_pending_command != 0) {
    const u8 command = m_pending_command;
    m_pending_command = 0;
    extended_parameter(command, b);
    return;
  }
  if (m_parse_state != 0) {
    // This must be read before the call, because simple_command sets the state back to 0 on the
    // last byte.
    const bool end_done = m_parse_state == 6;
    simple_command(b);
    // A complete end address returns the board to stereo.
    if (end_done) m_ext_mode = 0;
    return;
  }
  switch (b) {
    // Some of these commands have no case in extended_parameter. They are listed so that their
    // parameter byte is swallowed and not run as a command.
    case 0xA0: case 0xA1: case 0xA3: case 0xA4: case 0xA5: case 0xA7:
    case 0xB0: case 0xB1: case 0xB2: case 0xB4: case 0xB5: case 0xB6:
      m_pending_command = b;
      break;
    default:
      simple_command(b);
      break;
  }
}

// ---- the player -----------------------------------------------------------------

bool Dsb2::decode_next() {
  auto decode = [this] {
    // The decoder works in signed 32-bit bit positions, so the end is capped at INT32_MAX, just
    // under 256 MB of ROM.
    const i64 limit = std::min<i64>(i64(m_window_end) * 8, INT32_MAX);
    i32 position = m_bit_position > u32(INT32_MAX) ? -1 : i32(m_bit_position);
    i32 samples = 0, rate = 0, channels = 0;
    if (!m_decoder->decode_frame(position, i32(limit), m_frame, samples, rate, channels))
      return false;
    m_bit_position = u32(position);
    if (channels == 1) widen_mono_frame(m_frame);
    // mix indexes m_frame up to this count, so it must never exceed the pairs the buffer holds.
    m_frame_count = u32(std::clamp<i32>(samples, 0, i32(frame_pairs)));
    return true;
  };
  if (!decode()) {
    // The window has ended: a queued window starts over, and keeps
    // repeating until new commands arrive.
    if (!(m_play_state == playing_queued && set_play_window(m_start_latch, m_end_latch) && decode())) {
      m_play_state = stopped;
      m_frame_index = m_frame_count = 0;
      return false;
    }
  }
  ++m_frames_decoded;
  m_frame_index = 0;
  // A frame without samples ends the current mix call but keeps the play state, so the next call
  // tries the frame after it.
  return m_frame_count != 0;
}

void Dsb2::mix(i16* out, u32 frames, u32 rate) {
  if (!has_program() || rate == 0) return;
  const i64 game = m_game_level, music = m_music_level;
  auto add = [&](i16& sample, i64 c) {
    // The shift by 7 undoes the channel volume's scale, then each level counts as 256 for unity. A
    // sample of 1000 at volume 127 gives 127000 >> 7 = 992 before the levels.
    sample = clamp16(sample + (((((c >> 7) * game) >> 8) * music) >> 8));
  };
  for (u32 f = 0; f < frames; ++f, out += 2) {
    if (m_frame_index >= m_frame_count) {
      // An empty frame also clears the index into it, so a saved board never
      // holds an index past its count.
      if (m_play_state == stopped || !m_decoder) {
        m_frame_index = m_frame_count = 0;
        return;
      }
      if (!decode_next()) return;
    }
    const size_t i = 2 * size_t(m_frame_index);
    i64 left = m_frame[i], right = m_frame[i + 1];
    if (m_interpolate) {
      // Moves from the last consumed sample towards the current one by m_fraction / rate. From 0
      // to 300 at 48000 Hz, a fraction of 32000 gives 200.
      left = m_previous[0] + i64(m_fraction) * (left - m_previous[0]) / i64(rate);
      right = m_previous[1] + i64(m_fraction) * (right - m_previous[1]) / i64(rate);
    }
    i64 cl, cr;
    if (m_extended) {
      if (m_ext_mode == 1) cl = cr = left * m_left_volume;
      else if (m_ext_mode == 2) cl = cr = right * m_right_volume;
      else cl = left * m_left_volume, cr = right * m_right_volume;
      // Brings volumes of 0 to 255 to the 128 scale that add expects, so 255 passes a sample at
      // full level.
      cl = cl * 128 / 255;
      cr = cr * 128 / 255;
    } else {
      if (m_channel_mode == 1) cl = cr = left * m_volume;
      else if (m_channel_mode == 2) cl = cr = right * m_volume;
      else cl = left * m_volume, cr = right * m_volume;
    }
    add(out[0], cl);
    add(out[1], cr);

    // 32 kHz in, the host rate out: whole MPEG samples, never past the
    // decoded frame (below 32 kHz a step can take several).
    m_fraction += mpeg_rate;
    // At 48000 Hz the fraction runs 0, 32000, 16000, 0, so three output frames consume two MPEG
    // samples.
    while (m_fraction >= rate && m_frame_index < m_frame_count) {
      m_fraction -= rate;
      m_previous[0] = m_frame[2 * size_t(m_frame_index)];
      m_previous[1] = m_frame[2 * size_t(m_frame_index) + 1];
      ++m_frame_index;
    }
    // What the frame could not absorb goes on into the next one, at most one
    // output frame's step of it.
    if (m_fraction >= rate) m_fraction = std::min<u64>(m_fraction, mpeg_rate - 1);
  }
}

// ---- state ------------------------------------------------------------------------

void Dsb2::serialize(Archive& ar) {
  load_or_keep(ar, *this, &Dsb2::serialize_body);
}

// The order of these calls is the saved format. The two conditional blocks depend on the board's
// settings, so a state must be loaded with the same settings it was saved with.
void Dsb2::serialize_body(Archive& ar) {
  m_cpu.serialize(ar);
  m_uart.serialize(ar);
  ar.io_bytes(m_ram.data(), m_ram.size());
  for (u32* v : {&m_window_start, &m_window_end, &m_volume, &m_channel_mode, &m_start_latch,
                 &m_end_latch, &m_upper_bank, &m_bit_position, &m_frame_index, &m_frame_count})
    ar.io_u32(*v);
  ar.io_u8(m_play_state);
  ar.io_u8(m_parse_state);
  ar.io_u64(m_cpu_remainder);
  ar.io_u64(m_timer_accumulator);
  ar.io_u64(m_fraction);
  ar.io_bytes(m_frame.data(), sizeof m_frame);
  serialize_decoder(ar, m_decoder);
  if (m_extended) {
    ar.io_u8(m_pending_command);
    ar.io_u8(m_left_volume);
    ar.io_u8(m_right_volume);
    ar.io_u8(m_ext_mode);
  }
  if (m_interpolate) {
    ar.io_i16(m_previous[0]);
    ar.io_i16(m_previous[1]);
  }
  if (ar.loading()) {
    // The player indexes its frame with these, and run's remainders must
    // stay below their divisors.
    if (m_frame_count > frame_pairs || m_frame_index > m_frame_count || m_fraction >= 65536 ||
        m_cpu_remainder >= 25 || m_timer_accumulator >= timer_period || m_play_state > 2 ||
        m_parse_state > 6 || m_upper_bank > 1)
      ar.fail();
    // The interrupt line is derived again from the restored UART flags, so the CPU and the UART
    // agree after a load.
    update_receive_irq();
  }
}

}  // namespace vrn::hw
