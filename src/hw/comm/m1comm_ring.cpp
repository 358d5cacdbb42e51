// The Model 1 ring: relays number themselves as the probe passes, the master
// hands out the count, and then every cabinet's slot goes once around the
// ring each frame.
#include <algorithm>

#include "app/log.h"
#include "hw/comm/m1comm.h"

namespace vrn::hw {
namespace {

constexpr u8 kind_probe = 0xff;
constexpr u8 kind_assign = 0xfe;
constexpr u8 kind_block = 0xfd;
constexpr u8 kind_end_of_cycle = 0xfc;
constexpr u8 role_master = 1;
constexpr u8 role_relay = 2;
constexpr u8 role_end_node = 0;

// The ring's datagrams come from the network: a pass handles a bounded
// number of them, and the repeat while the countdown is 1 gives up after a
// bounded number of passes, so no peer can hold the emulation thread.
constexpr size_t max_frames_per_pass = 512;
constexpr int max_repeated_passes = 16;

}  // namespace

size_t M1Comm::receive_frame() {
  std::optional<std::vector<u8>> datagram = m_transport->receive();
  if (!datagram) {
    if (!m_transport->ok() && m_link_state == link_up) drop_link();
    return 0;
  }
  const size_t count = std::min(datagram->size(), frame_size);
  std::copy_n(datagram->begin(), count, m_buffer.begin());
  // A short frame's missing bytes read as zero, not as the last frame's.
  std::fill(m_buffer.begin() + ptrdiff_t(count), m_buffer.begin() + ptrdiff_t(frame_size), u8(0));
  return count;
}

void M1Comm::send_frame() {
  m_transport->send(std::span<const u8>(m_buffer.data(), frame_size));
  if (!m_transport->ok() && m_link_state == link_up) drop_link();
}

void M1Comm::drop_link() {
  if (log::level() <= log::debug) log::write(log::debug, "m1comm: link lost");
  m_link_state = lost;
  m_countdown = 0;
  m_ram[0] = 0xff;
}

void M1Comm::mark_linked() {
  if (log::level() <= log::debug) {
    log::write(log::debug, "m1comm: link established, id %02x of %02x", m_node_id, m_node_count);
  }
  m_link_state = link_up;
  m_linked_latch = 1;
  m_ram[0] = 1;
  m_ram[2] = m_node_id;
  m_ram[3] = m_node_count;
}

void M1Comm::frame_step() {
  if (m_enabled != 1) return;
  if (m_link_state == lost) {
    m_ram[0] = 0xff;
    return;
  }
  const u8 role = m_ram[1];
  if (m_link_state == setup) {
    m_ram[0] = 5;
    for (size_t handled = 0; handled < max_frames_per_pass && m_link_state == setup; ++handled) {
      if (receive_frame() == 0) break;
      if (m_buffer[0] == kind_probe) {
        if (role == role_master) {
          m_node_id = 1;
          m_node_count = m_buffer[1];
          m_countdown = 0;
        } else {
          // Relays number themselves 2, 3, ... in ring order.
          if (role == role_relay) m_node_id = ++m_buffer[1];
          send_frame();
        }
      } else if (m_buffer[0] == kind_assign) {
        if (role == role_end_node || role == role_relay) {
          m_node_count = m_buffer[1];
          send_frame();
        }
        mark_linked();
      }
    }
    if (role == role_master && m_link_state == setup) {
      if (m_countdown == 1) {
        m_buffer[0] = kind_probe;
        m_buffer[1] = 1;
        send_frame();
      } else if (m_countdown == 0) {
        m_buffer[0] = kind_assign;
        m_buffer[1] = m_node_count;
        send_frame();
        mark_linked();
      } else {
        --m_countdown;
      }
    }
  }
  if (m_link_state != link_up) return;
  linked_pass(role);
  for (int repeat = 0; repeat < max_repeated_passes && m_countdown == 1 && m_link_state == link_up;
       ++repeat) {
    linked_pass(role);
  }
  m_countdown = m_countdown_reload;
  if (m_node_id != 0) {
    if (m_ram[4] != 0) {
      m_buffer[0] = m_node_id;
      std::copy_n(m_ram.begin() + slot_base, slot_size, m_buffer.begin() + 1);
      send_frame();
      const u32 own = slot_base + u32(m_node_id) * slot_stride;
      for (u32 i = 0; i < slot_size; ++i) set_slot_byte(own + i, m_buffer[1 + i]);
    }
    if (role == role_master) {
      m_buffer[0] = kind_block;
      std::copy_n(m_ram.begin() + 6, 10, m_buffer.begin() + 1);
      send_frame();
      m_buffer[0] = kind_end_of_cycle;
      m_buffer[1] = 1;
      send_frame();
    }
  }
  m_ram[5] = 0;
}

void M1Comm::linked_pass(u8 role) {
  for (size_t handled = 0; handled < max_frames_per_pass; ++handled) {
    if (receive_frame() == 0) return;
    const u8 c = m_buffer[0];
    if (c == 0) continue;
    if (c <= m_node_count) {
      if (c == m_node_id) continue;  // our own slot came round
      // Slots of high ids run past the comm RAM; those bytes are dropped.
      const u32 slot = slot_base + u32(c) * slot_stride;
      for (u32 i = 0; i < slot_size; ++i) set_slot_byte(slot + i, m_buffer[1 + i]);
      send_frame();
    } else if (c == kind_end_of_cycle) {
      m_countdown = 0;
      if (role != role_master) send_frame();
    } else if (c == kind_block) {
      if (role == role_master) continue;
      std::copy_n(m_buffer.begin() + 1, 10, m_ram.begin() + 6);
      send_frame();
    }
  }
}

}  // namespace vrn::hw
