/*
 * Switches the board on and off, gives 16-bit access to the comm RAM and saves the board's state.
 * Both switch directions empty the transport first, and switching on then calls restart_ring().
 */
#include "hw/comm/m1comm.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

u16 M1Comm::read_ram16(u32 address) const {
  // Each byte address wraps on its own, so a read at 0xfff takes its low byte from 0xfff and its
  // high byte from 0x000.
  return u16(read_ram(address) | read_ram(address + 1) << 8);
}

void M1Comm::write_ram16(u32 address, u16 value) {
  write_ram(address, u8(value));
  write_ram(address + 1, u8(value >> 8));
}

void M1Comm::write_control(u8 value) {
  m_control = value & 1;
  m_transport->reset();
  if (m_control) {
    if (log::level() <= log::debug) log::write(log::debug, "m1comm: board enabled");
    m_enabled = 1;
    // The comm RAM is kept, so a role byte written to m_ram[1] before switching on still counts in
    // frame_step().
    restart_ring();
  } else {
    if (log::level() <= log::debug) log::write(log::debug, "m1comm: board disabled");
    m_enabled = 0;
    m_linked_latch = 0;
  }
}

void M1Comm::write_status(u8 value) {
  if (m_control) m_control2 = value & 1;
}

void M1Comm::reset() {
  m_ram.fill(0);
  m_linked_latch = 0;
  m_control = 0;
  m_control2 = 0;
  m_enabled = 0;
  m_countdown = 0;
  m_link_state = setup;
  m_node_id = 0;
  m_node_count = 0;
  m_transport->reset();
}

void M1Comm::serialize(Archive& archive) {
  archive.io_bytes(m_ram.data(), m_ram.size());
  archive.io_u8(m_linked_latch);
  archive.io_u8(m_control);
  archive.io_u8(m_control2);
  archive.io_u8(m_enabled);
  archive.io_u16(m_countdown);
  archive.io_u8(m_link_state);
  archive.check_below(m_link_state, 3);
  archive.io_u8(m_node_id);
  archive.io_u8(m_node_count);
  archive.io_u8(m_countdown_reload);
  archive.io_bytes(m_buffer.data(), m_buffer.size());
  serialize_transport(archive);
}

}  // namespace vrn::hw
