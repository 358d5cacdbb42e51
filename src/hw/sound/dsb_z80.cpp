#include "hw/sound/dsb_z80.h"

#include <algorithm>
#include <climits>

#include "hw/sound/dsb_common.h"
#include "state/archive.h"

namespace vrn::hw {

DsbZ80::DsbZ80() : m_cpu(*this) {}

void DsbZ80::reset() {
  std::fill(m_ram.begin(), m_ram.end(), u8(0));
  m_frame.fill(0);
  m_player = Player{};
  m_cpu_remainder = 0;
  m_previous[0] = m_previous[1] = 0;
  m_phase = 0;
  if (!has_program()) return;
  m_decoder = std::make_unique<mpeg_audio>(m_mpeg_rom);
  m_uart.reset(byte_time);
  m_uart.set_status_callback([this] { update_irq(); });
  m_uart.set_transmit_callback([this](u8 value) {
    if (m_reply) m_reply(value);
  });
  m_cpu.reset();
  update_irq();
}

void DsbZ80::update_irq() {
  m_cpu.set_irq_line(m_uart.m_rxrdy && (m_uart.m_command & I8251::command_rxe));
}

void DsbZ80::run(u32 units) {
  if (!has_program()) return;
  const u64 total = m_cpu_remainder + 4 * u64(units);
  m_cpu_remainder = total % 25;
  const u64 cycles = total / 25;
  if (cycles == 0) return;
  m_uart.tick(u32(cycles));
  m_cpu.run(i32(cycles));
}

void DsbZ80::receive_byte(u8 value) { m_uart.receive(value); }

// ---- the Z80's memory and ports ---------------------------------------------

u8 DsbZ80::read8(u16 address) {
  if (address < 0x8000) return address < m_program.size() ? m_program[address] : 0;
  return m_ram[address - 0x8000u];
}

void DsbZ80::write8(u16 address, u8 value) {
  if (address >= 0x8000) m_ram[address - 0x8000u] = value;
}

u8 DsbZ80::port_in(u16 port) {
  const u32 byte_address = m_player.position / 8;
  switch (port & 0xFF) {
    case 0xE2: return u8(byte_address >> 16);
    case 0xE3: return u8(byte_address >> 8);
    case 0xE4: return u8(byte_address);
    case 0xF0: return m_uart.read(0);
    case 0xF1: return m_uart.read(1);
    default: return 0;
  }
}

namespace {
void set_byte(u32& latch, int shift, u8 value) {
  latch = (latch & ~(0xFFu << shift)) | (u32(value) << shift);
}
}  // namespace

void DsbZ80::port_out(u16 port, u8 value) {
  Player& p = m_player;
  switch (port & 0xFF) {
    case 0xE0:
      p.mode = value;
      if (value == 0) {
        p.read_index = p.decoded = 0;
      } else if (value == 1 || value == 2) {
        p.position = p.start * 8;
      }
      break;
    // While a stream plays, a new address is where it loops to, not where it
    // jumps now.
    case 0xE2: set_byte(p.start_latch, 16, value); break;
    case 0xE3: set_byte(p.start_latch, 8, value); break;
    case 0xE4:
      set_byte(p.start_latch, 0, value);
      (p.mode != 0 ? p.loop_start : p.start) = p.start_latch;
      break;
    case 0xE5: set_byte(p.end_latch, 16, value); break;
    case 0xE6: set_byte(p.end_latch, 8, value); break;
    case 0xE7:
      set_byte(p.end_latch, 0, value);
      (p.mode != 0 ? p.loop_end : p.end) = p.end_latch;
      break;
    case 0xE8: p.volume = u32(~value) & 0x7F; break;  // an attenuation
    case 0xE9: p.channel_mode = value & 3u; break;
    case 0xF0: m_uart.write(0, value); break;
    case 0xF1: m_uart.write(1, value); break;
    default: break;
  }
}

// ---- the player ---------------------------------------------------------------

bool DsbZ80::next_frame() {
  Player& p = m_player;
  // An empty frame also resets the index into it, so a saved player never
  // holds an index past its count.
  if (p.mode == 0 || !m_decoder) {
    p.decoded = p.read_index = 0;
    return false;
  }
  const i64 limit = std::min<i64>(i64(std::min<u64>(m_mpeg_rom.size(), p.end)) * 8, INT32_MAX);
  i32 position = p.position > u32(INT32_MAX) ? -1 : i32(p.position);
  i32 samples = 0, rate = 0, channels = 0;
  if (m_decoder->decode_frame(position, i32(limit), m_frame, samples, rate, channels)) {
    ++m_frames_decoded;
    p.position = u32(position);
    if (channels == 1) widen_mono_frame(m_frame);
    p.read_index = 0;
    p.decoded = u32(std::clamp<i32>(samples, 0, i32(frame_pairs)));
    return p.decoded != 0;
  }
  if (p.mode == 2) {
    // Looping: back to the loop start, unless that is where this frame
    // failed, so a loop start that cannot be decoded ends the stream.
    const u32 loop = p.loop_start * 8;
    if (p.position == loop) p.mode = 0;
    p.position = loop;
    if (p.loop_end != 0) p.end = p.loop_end;
  } else {
    p.mode = 0;
  }
  p.decoded = p.read_index = 0;
  return false;
}

void DsbZ80::mix(i16* out, u32 frames, u32 rate) {
  if (!has_program() || rate == 0) return;
  Player& p = m_player;
  const i64 game = m_game_level, music = m_music_level;
  auto level = [&](i32 s) {
    i64 v = (i64(s) * p.volume) >> 7;
    v = (v * game) >> 8;
    return (v * music) >> 8;
  };
  for (u32 f = 0; f < frames; ++f, out += 2) {
    if (p.read_index >= p.decoded && !next_frame()) return;
    const size_t i = 2 * size_t(p.read_index);
    i32 left = m_frame[i], right = m_frame[i + 1];
    if (m_interpolate) {
      left = i32(m_previous[0] + i64(m_phase) * (left - m_previous[0]) / i64(rate));
      right = i32(m_previous[1] + i64(m_phase) * (right - m_previous[1]) / i64(rate));
    }
    if (p.channel_mode == 1) right = left;
    else if (p.channel_mode == 2) left = right;
    out[0] = clamp16(out[0] + level(left));
    out[1] = clamp16(out[1] + level(right));

    // The stream runs at 32 kHz: step on by whole MPEG samples, never past
    // the decoded frame (at host rates below 32 kHz a step can take several).
    m_phase += mpeg_rate;
    while (m_phase >= rate && p.read_index < p.decoded) {
      m_phase -= rate;
      m_previous[0] = m_frame[2 * size_t(p.read_index)];
      m_previous[1] = m_frame[2 * size_t(p.read_index) + 1];
      ++p.read_index;
    }
    // What one frame could not absorb is carried into the next, but never
    // more than one output frame's step, so a tiny host rate cannot make
    // the phase grow without end.
    if (m_phase >= rate) m_phase = std::min<u64>(m_phase, mpeg_rate - 1);
  }
}

// ---- state --------------------------------------------------------------------

void DsbZ80::serialize(Archive& ar) {
  load_or_keep(ar, *this, &DsbZ80::serialize_body);
}

void DsbZ80::serialize_body(Archive& ar) {
  m_cpu.serialize(ar);
  m_uart.serialize(ar);
  ar.io_bytes(m_ram.data(), m_ram.size());
  Player& p = m_player;
  for (u32* r : {&p.start, &p.end, &p.volume, &p.channel_mode, &p.mode, &p.loop_start,
                 &p.loop_end, &p.start_latch, &p.end_latch, &p.position, &p.read_index,
                 &p.decoded})
    ar.io_u32(*r);
  ar.io_u64(m_cpu_remainder);
  ar.io_u64(m_phase);
  ar.io_bytes(m_frame.data(), sizeof m_frame);
  serialize_decoder(ar, m_decoder);
  if (m_interpolate) {
    ar.io_i16(m_previous[0]);
    ar.io_i16(m_previous[1]);
  }
  if (ar.loading()) {
    // The player indexes the frame buffer with these and the run loop
    // divides by the remainder's modulus: refuse what it could not have saved.
    if (p.decoded > frame_pairs || p.read_index > p.decoded || m_phase >= 65536 ||
        m_cpu_remainder >= 25 || p.volume > 0x7F || p.channel_mode > 3)
      ar.fail();
    update_irq();
  }
}

}  // namespace vrn::hw
