// The net board's windows, registers and frame states: the handshake the
// game runs through the registers, the bank swap, the header the game reads
// once linked, and the board's saved state.
#include "hw/comm/net_board.h"

#include <algorithm>
#include <cstring>

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw::model3 {

namespace {

// Game memory: where each variant keeps its link settings.
struct Settings {
  u32 configuration;
  u32 header_value;
  u32 segment_length;
};
constexpr Settings settings_of[2] = {{0x400, 0x402, 0x404}, {0x200, 0x206, 0x204}};

// Register 0x8A while the board waits for the game's handshake.
constexpr u16 handshake_ready = 0xE000;
constexpr u16 handshake_ready_dirt = 0x4004;
// The value the game writes to register 0x88 to finish the handshake.
constexpr u16 handshake_done = 0xF000;

}  // namespace

SimNetBoard::SimNetBoard(std::span<const u8> game_memory, u32 variant, bool dirt_devils,
                         bool ski_champ)
    : m_game_memory(game_memory),
      m_variant1(variant == 1),
      m_dirt_devils(dirt_devils),
      m_ski_champ(ski_champ),
      m_transport(make_loopback_transport()),
      m_link_delay(ski_champ ? 0 : default_link_delay) {}

SimNetBoard::~SimNetBoard() {
  if (m_state == link_up && !m_standalone) {
    send_message(msg_leave, {});
    log_wait_stats();
  }
}

u16 SimNetBoard::game_value(u32 offset) const {
  const auto byte = [this](u32 at) { return at < m_game_memory.size() ? m_game_memory[at] : u8(0); };
  return u16(byte(offset) | byte(offset + 1) << 8);
}

void SimNetBoard::put_board16(u32 offset, u16 value, bool big_endian) {
  u8* at = m_ram.data() + board_bank() + offset;
  at[0] = u8(big_endian ? value >> 8 : value);
  at[1] = u8(big_endian ? value : value >> 8);
}

// The game works on the bank the board is not working on.
u8 SimNetBoard::read8(u32 offset) { return m_ram[game_bank() + (offset & 0xFFFF)]; }

u16 SimNetBoard::read16(u32 offset) {
  const u8* at = m_ram.data() + game_bank() + (offset & 0xFFFE);
  return u16(at[0] | at[1] << 8);
}

u32 SimNetBoard::read32(u32 offset) {
  const u8* at = m_ram.data() + game_bank() + (offset & 0xFFFC);
  return u32(at[0]) | u32(at[1]) << 8 | u32(at[2]) << 16 | u32(at[3]) << 24;
}

void SimNetBoard::write8(u32 offset, u8 value) { m_ram[game_bank() + (offset & 0xFFFF)] = value; }

void SimNetBoard::write16(u32 offset, u16 value) {
  u8* at = m_ram.data() + game_bank() + (offset & 0xFFFE);
  at[0] = u8(value);
  at[1] = u8(value >> 8);
}

void SimNetBoard::write32(u32 offset, u32 value) {
  u8* at = m_ram.data() + game_bank() + (offset & 0xFFFC);
  for (int i = 0; i < 4; ++i) at[i] = u8(value >> (8 * i));
}

u16 SimNetBoard::read_reg(u32 reg) {
  if (!m_enable) return 0;
  switch (reg & 0xFF) {
    case 0x00: return m_reg00;
    case 0x88: return m_reg88;
    case 0x8A: return m_reg8a;
    default: return 0;
  }
}

void SimNetBoard::write_reg(u32 reg, u16 value) {
  switch (reg & 0xFF) {
    case 0x00: m_reg00 = value; break;
    case 0x88: m_reg88 = value; break;
    case 0x8A: m_reg8a = value; break;
    case 0xC0:
      if (value == 0) reset();
      m_enable = value != 0;
      break;
    default: break;
  }
}

// Also the game's switch-off: a linked board tells the ring it leaves.
void SimNetBoard::reset() {
  if (m_state == link_up) {
    if (!m_standalone && log::level() <= log::info)
      log::write(log::info, "net board: reset by the game while linked");
    send_message(msg_leave, {});
  }
  m_enable = false;
  m_state = idle;
}

void SimNetBoard::set_transport(std::unique_ptr<CommTransport> transport) {
  // The new pipe is not reset: datagrams already waiting in it are the
  // ring's.
  m_standalone = !transport;
  m_transport = transport ? std::move(transport) : make_loopback_transport();
}

void SimNetBoard::set_link_delay(u32 frames) {
  m_link_delay = m_ski_champ ? 0 : std::max<u32>(frames, 1);
}

void SimNetBoard::exchange_frame() {
  if (!m_enable) return;
  switch (m_state) {
    case idle: frame_idle(); break;
    case handshake: frame_handshake(); break;
    case negotiation: frame_negotiation(); break;
    case link_up: frame_linked(); break;
    default: break;  // broken until the game switches the board off
  }
}

void SimNetBoard::frame_idle() {
  m_reg88 = 0;
  m_reg8a = m_dirt_devils ? handshake_ready_dirt : handshake_ready;
  m_state = handshake;
}

void SimNetBoard::frame_handshake() {
  std::fill(m_ram.begin(), m_ram.end(), u8(0));
  if (m_variant1) {
    m_reg8a = 0;
    m_frame_counter = 0;
    m_negotiation = {};
    m_state = negotiation;
    return;
  }
  if (!(m_reg88 & 0x8000)) return;
  m_reg00 |= 1;
  if (m_reg88 == handshake_done) {
    m_reg8a = 0;
    m_ram[board_bank() + 0x72] = 0;
    m_ram[board_bank() + 0x73] = 1;
    m_negotiation = {};
    m_state = negotiation;
  }
  m_reg88 = 0;
}

void SimNetBoard::frame_negotiation() {
  const Settings& at = settings_of[m_variant1 ? 1 : 0];
  const u16 configuration = game_value(at.configuration);
  if (!m_variant1) {
    ++m_reg88;
    m_negotiation.step = IdStep::low_byte;
  } else {
    m_negotiation.step = configuration >= 0x8000 ? IdStep::keep_high : IdStep::both_bytes;
  }
  m_negotiation.starts = m_standalone || configuration == 0;
  if (!negotiate_ring()) return;
  const u16 id = m_negotiation.own_id;
  const u16 value = m_negotiation.last_value;
  if ((value & 0xFF) == 0 && !m_standalone) {
    if (m_dirt_devils) m_reg8a = 0x8085;
    if (log::level() <= log::warn)
      log::write(log::warn, "net board: %s",
                 "no other cabinets detected; make sure only one is set to master");
    m_state = broken;
    return;
  }
  become_linked(configuration, id, value);
}

void SimNetBoard::become_linked(u16 configuration, u16 id, u16 value) {
  const Settings& at = settings_of[m_variant1 ? 1 : 0];
  const bool high_config = configuration >= 0x8000;
  m_node_count = u8((value & 0xFF) + 1);
  m_own_index = u8(id);
  if (!m_variant1) {
    m_reg88 = 0;
    m_reg8a = u16(value * 32 + id + 0x2021);
  } else {
    m_reg88 = 5;
    const u16 high = u16(value >> 8);
    const u16 base = m_dirt_devils ? u16((high | 0x740) * 16) : u16(high * 256);
    const u16 id_high = u16((id >> 8) | (high_config && !m_dirt_devils ? 0x80 : 0));
    m_reg8a = u16(base | id_high);
  }

  m_frame_counter = 0;
  m_segment_length = game_value(at.segment_length);
  const u16 length = m_segment_length;
  const u16 header_value = game_value(at.header_value);
  put_board16(0x00, configuration, false);
  if (!m_variant1) {
    put_board16(0x02, u16(m_node_count - 1) & 0xFF, false);
    put_board16(0x04, m_own_index, false);
    put_board16(0x0A, u16(header_value - length - 1), true);
    put_board16(0x0E, u16(header_value - length + 0x200), true);
  } else {
    put_board16(0x02, value, false);
    put_board16(0x04, u16(id | (high_config && !m_dirt_devils ? 0x8000 : 0)), false);
    put_board16(0x0A, header_value, true);
    put_board16(0x0E, u16(header_value + 0x80), true);
  }
  put_board16(0x06, m_frame_counter, true);
  put_board16(0x08, u16(length + 0x100), true);
  put_board16(0x0C, 1, false);

  m_state = link_up;
  m_frames_linked = 0;
  clear_ring_tables();
  m_history.clear();
  m_next_sequence = 0;
  if (!m_standalone && log::level() <= log::info) {
    log::write(log::info, "net board: linked as cabinet %u of %u (%u-byte segments)",
               unsigned(m_own_index) + 1, unsigned(m_node_count), unsigned(length));
  }
}

void SimNetBoard::clear_ring_tables() {
  m_pending.clear();
  m_expected.clear();
}

void SimNetBoard::frame_linked() {
  ++m_frame_counter;
  put_board16(0x06, m_frame_counter, true);
  m_last_sleep_ns = 0;
  const u32 n = m_node_count;
  const u32 length = m_segment_length;
  if (n != 0 && (n + 1) * length <= exchange_limit) {
    if (m_pending.size() != n) {
      m_pending.assign(n, {});
      m_expected.assign(n, 0);
    }
    pack_segment(m_body);
    send_message(msg_segment, m_body);
    u8* bank = m_ram.data() + board_bank();
    std::memmove(bank + slot_base + n * length, bank + slot_base, length);
    if (m_standalone) {
      m_transport->receive();  // our own segment, back from the loopback
    } else {
      if (m_history.size() >= history_limit) {
        std::vector<u8> oldest = std::move(m_history.front());
        m_history.pop_front();
        oldest.assign(m_body.begin(), m_body.end());  // keeps the old buffer
        m_history.push_back(std::move(oldest));
      } else {
        m_history.push_back(m_body);
      }
      if (!receive_segments()) {
        break_link("another cabinet left the ring");
        return;
      }
      if (m_state != link_up) return;  // a hello from another build
      const bool consume = m_frames_linked >= m_link_delay;
      ++m_frames_linked;
      if (consume && n > 1 && !wait_for_ring()) return;
    }
  }
  m_bank = !m_bank;
}

void SimNetBoard::serialize(Archive& archive) {
  load_or_keep(archive, *this, &SimNetBoard::serialize_fields);
  if (archive.loading()) {
    // The ring's traffic is not part of a state: whatever was in flight
    // when the image was made is gone, and the tables start over.
    m_transport->reset();
    if (!archive.failed()) {
      m_negotiation = {};
      m_early.clear();
      clear_ring_tables();
      m_history.clear();
      if (m_state == link_up) {
        // The other cabinets' numbers ran on meanwhile: each is taken from
        // the first segment heard, and the delay builds up again.
        m_pending.assign(m_node_count, {});
        m_expected.assign(m_node_count, unknown_sequence);
        m_frames_linked = 0;
      }
    }
  }
}

void SimNetBoard::serialize_fields(Archive& archive) {
  archive.io_bytes(m_ram.data(), m_ram.size());
  archive.io_u8(m_state);
  archive.io_u8(m_node_count);
  archive.io_u8(m_own_index);
  archive.io_u16(m_frame_counter);
  archive.io_u16(m_segment_length);
  archive.io_bool(m_enable);
  archive.io_u16(m_reg00);
  archive.io_u16(m_reg88);
  archive.io_u16(m_reg8a);
  archive.io_bool(m_bank);
  if (archive.loading() && !archive.failed()) {
    // A linked board needs a ring it has a place in.
    const bool bad_ring = m_state == link_up && (m_node_count == 0 || m_own_index >= m_node_count);
    if (m_state > broken || bad_ring) archive.fail();
  }
}

}  // namespace vrn::hw::model3
