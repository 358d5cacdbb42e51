// The Model 2 ring: setup by probe and id assignment, then one data frame per
// cabinet and an end-of-cycle marker each frame.
#include <algorithm>

#include "app/log.h"
#include "hw/comm/m2comm.h"

namespace vrn::hw {
namespace {

constexpr u8 control_probe = 0xff;
constexpr u8 control_assign = 0xfe;
constexpr u8 control_end_of_cycle = 0xfc;

// Datagrams come from the network, so neither a flood nor a relay that hears
// its own frames back may keep one step going: each pass handles a bounded
// number of datagrams, and the repeat while the countdown is 1 (a master
// that took another master's assignment waits there for the end of cycle)
// gives up after a bounded number of passes.
constexpr size_t max_datagrams_per_pass = 512;
constexpr int max_repeated_passes = 16;

}  // namespace

u32 M2Comm::datagram_size() const { return std::min<u32>(frame_size() + 1, frame_buffer_size); }

u32 M2Comm::data_size() const { return std::min<u32>(frame_size(), frame_buffer_size - 1); }

M2Comm::Roles M2Comm::roles() const {
  Roles r;
  const u8 role = ram(1);
  r.master = m_master_select == 1 || role == 1;
  r.relay = m_master_select == 0 && role == 2;
  r.end_node = m_master_select == 0 && role == 0;
  return r;
}

void M2Comm::transmit() {
  m_transport->send(std::span<const u8>(m_buffer.data(), datagram_size()));
  if (!m_transport->ok() && m_link_state == link_up) {
    if (log::level() <= log::debug) log::write(log::debug, "m2comm: transmit backed up, dropping the link");
    m_link_state = dropped;
    m_countdown = 0;
  }
}

size_t M2Comm::receive() {
  std::optional<std::vector<u8>> datagram = m_transport->receive();
  if (!datagram) return 0;
  const size_t count = std::min<size_t>(datagram->size(), datagram_size());
  std::copy_n(datagram->begin(), count, m_buffer.begin());
  // What a short datagram did not carry reads as zero, never as the bytes
  // of an earlier frame passed on as if they had arrived with this one.
  std::fill(m_buffer.begin() + ptrdiff_t(count), m_buffer.begin() + ptrdiff_t(datagram_size()), u8(0));
  return count;
}

void M2Comm::become_linked() {
  if (log::level() <= log::debug) {
    log::write(log::debug, "m2comm: link established, id %02x of %02x", m_node_id, m_node_count);
  }
  m_link_state = link_up;
  set_ram(0, 1);
  set_ram(2, m_node_id);
  set_ram(3, m_node_count);
}

void M2Comm::load_send_area() {
  const u32 size = data_size();
  for (u32 i = 0; i < size; ++i) m_buffer[1 + i] = ram(0x2000 + i);
}

void M2Comm::frame_step() {
  if (m_active != 1) return;
  const Roles r = roles();
  if (m_link_state == dropped) {
    set_ram(0, 0xff);
    return;
  }
  if (m_link_state == setup) setup_step(r);
  if (m_link_state != link_up) return;
  linked_passes(r);
  m_countdown = m_countdown_reload;
  if (r.master) {
    m_buffer[0] = m_node_id;
    load_send_area();
    transmit();
    m_buffer[0] = control_end_of_cycle;
    m_buffer[1] = 1;
    transmit();
  }
  m_poll_skip = 2;
}

void M2Comm::setup_step(const Roles& r) {
  set_ram(0, 0);
  set_ram(2, 0xff);
  set_ram(3, 0xff);
  m_toggle ^= 1;
  for (size_t handled = 0; handled < max_datagrams_per_pass && m_link_state == setup; ++handled) {
    if (receive() == 0) break;
    switch (m_buffer[0]) {
      case control_probe:
        if (r.master) {
          // Our own probe came round: byte 1 counted the cabinets.
          m_node_id = 1;
          m_node_count = m_buffer[1];
          m_countdown = 0;
        } else {
          if (r.relay) ++m_buffer[1];
          transmit();
        }
        break;
      case control_assign:
        if (r.relay) {
          // Relays take ids from the count downwards.
          m_node_id = m_buffer[1];
          m_node_count = m_buffer[2];
          m_buffer[1] = u8(m_node_id - 1);
          transmit();
        } else if (r.end_node) {
          m_node_id = 0;
          m_node_count = m_buffer[2];
          transmit();
        }
        become_linked();
        break;
      default:
        break;
    }
  }
  if (!r.master || m_link_state != setup) return;
  if (m_countdown == 1) {
    // Repeated every frame until it comes back.
    m_buffer[0] = control_probe;
    m_buffer[1] = 1;
    m_buffer[2] = 0;
    transmit();
  } else if (m_countdown == 0) {
    m_buffer[0] = control_assign;
    m_buffer[1] = m_node_count;
    m_buffer[2] = m_node_count;
    transmit();
    become_linked();
  } else {
    --m_countdown;
  }
}

void M2Comm::linked_pass(const Roles& r) {
  for (size_t handled = 0; handled < max_datagrams_per_pass; ++handled) {
    if (receive() == 0) return;
    const u8 control = m_buffer[0];
    if (control <= m_node_count) {
      // A cabinet's data frame. The receive area can lie anywhere up to
      // 0xFFFF; bytes past the end of the comm RAM are dropped.
      const u32 size = data_size();
      const u32 area = receive_area();
      for (u32 i = 0; i < size; ++i) set_ram(area + i, m_buffer[1 + i]);
      m_toggle ^= 1;
      if (r.relay) {
        m_buffer[0] = m_node_id;
        load_send_area();
        transmit();
      } else if (r.end_node) {
        transmit();
      }
    } else if (control == control_end_of_cycle) {
      m_countdown = 0;
      if (!r.master) transmit();
    }
  }
}

void M2Comm::linked_passes(const Roles& r) {
  linked_pass(r);
  for (int repeat = 0; repeat < max_repeated_passes && m_countdown == 1 && m_link_state == link_up;
       ++repeat) {
    linked_pass(r);
  }
}

void M2Comm::poll_step() {
  if (m_poll_skip != 0) {
    --m_poll_skip;
    return;
  }
  if (m_link_state != link_up) return;
  linked_passes(roles());
}

}  // namespace vrn::hw
