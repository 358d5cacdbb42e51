/*
 * Decodes the register window, switches the board on and off and saves its state. Reading the
 * status also advances the ring through poll_step(), so it has side effects. The comm RAM is not
 * saved here.
 */
#include "hw/comm/m2comm.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

u8 M2Comm::read_register(u32 offset) {
  switch (offset & 3) {
    case 0:
      return m_enable | 0xfe;
    case 2:
      // Runs first because a data frame it takes in flips m_toggle, which the status shows: with
      // select 0, toggle 1 reads 0x7e and toggle 0 reads 0xfe.
      poll_step();
      // Status: bit 7 shows the toggle inverted, bit 0 the master select.
      return u8(0x7e | m_master_select | (m_toggle == 0 ? 0x80 : 0));
    default:
      return 0xff;
  }
}

void M2Comm::write_register(u32 offset, u8 value) {
  switch (offset & 3) {
    case 0: control_write(value); break;
    case 2: m_master_select = value & 1; break;
    default: break;
  }
}

u32 M2Comm::read_register32() {
  const u32 control = read_register(0);  // sampled before the poll step
  const u32 status = read_register(2);
  return control | status << 16;
}

void M2Comm::write_register32(u32 value) {
  control_write(u8(value));
  // Has to follow control_write(), which clears the select when switching off: 0x00010000 leaves
  // the board off with select 1. A frame step run in there still sees the old select.
  m_master_select = u8(value >> 16 & 1);
}

void M2Comm::control_write(u8 value) {
  m_enable = value & 1;
  if (m_enable) {
    if (log::level() <= log::debug) log::write(log::debug, "m2comm: board enabled");
    m_active = 1;
    restart_ring();
    m_transport->reset();
    std::fill(m_ram.begin(), m_ram.end(), u8(0));
    // The board's own defaults: a relay, a 0x0E00-byte frame, and the
    // receive area at the receive offset.
    set_ram(1, 2);
    set_ram(0x12, 0x00);
    set_ram(0x13, 0x0e);
    // receive_area() reads these two bytes low first and ORs in 0x2000, so offset 0x01c0 gives
    // 0x21c0.
    set_ram(0x14, u8(m_receive_offset));
    set_ram(0x15, u8(m_receive_offset >> 8));
    // Comes last: it returns at once unless m_active is 1, and roles() reads byte 1 set above.
    frame_step();
  } else {
    if (log::level() <= log::debug) log::write(log::debug, "m2comm: board disabled");
    m_toggle = 0;
    m_enable = 0;
    m_master_select = 0;
    m_active = 0;
    m_transport->reset();
  }
}

void M2Comm::reset() {
  m_toggle = 0;
  m_enable = 0;
  m_master_select = 0;
  m_active = 0;
  m_countdown = 0;
  m_link_state = setup;
  m_node_id = 0;
  m_node_count = 0;
  m_poll_skip = 0;
  m_transport->reset();
}

void M2Comm::serialize(Archive& archive) {
  archive.io_u8(m_toggle);
  archive.io_u8(m_enable);
  archive.io_u8(m_master_select);
  archive.check_below(m_master_select, 2);
  archive.io_u8(m_active);
  archive.io_u16(m_countdown);
  archive.io_u8(m_link_state);
  archive.check_below(m_link_state, 3);
  archive.io_u8(m_node_id);
  archive.io_u8(m_node_count);
  archive.io_u8(m_poll_skip);
  archive.io_u8(m_countdown_reload);
  archive.io_u16(m_receive_offset);
  archive.io_bytes(m_buffer.data(), m_buffer.size());
  serialize_transport(archive);
}

}  // namespace vrn::hw
