/*
 * Decodes an I/O controller's registers: ports 0 to 6 go to the shared port base, the rest are
 * handled here. A command written to port 9 acts at once on the byte last written to port 10, so
 * the data must come first. Two of the commands fill the 16-bit latch by halves.
 */
#include "hw/io_315_5338a.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

void Io5338a::reset() {
  reset_ports(0x00);
  m_data = 0;
  m_last_command = 0;
  m_data_latch = 0;
}

u8 Io5338a::read(int port) {
  if (is_port(port)) return read_port(port);
  switch (port) {
    case 8: return m_direction;
    case 10: return m_data;
    case 11: return m_last_command;
    case 12: return m_port12_read ? m_port12_read(m_data_latch) : 0xFF;
    case 13: return 0x08;
    default: return 0xFF;
  }
}

void Io5338a::write(int port, u8 value) {
  if (is_port(port)) {
    write_port(port, value);
    return;
  }
  switch (port) {
    case 8: {
      // A port that turns from input to output drives its latch again.
      const u8 now_output = u8(m_direction & ~value);
      // Direction 0x03 rewritten as 0x01 gives 0x02, so port 1 alone is driven.
      for (size_t p = 0; p < port_count; ++p)
        if ((now_output & (1u << p)) && m_outputs[p]) m_outputs[p](m_latches[p]);
      m_direction = value;
      return;
    }
    case 9:
      m_last_command = value;
      // Data 0x34 with command 0x00, then 0x12 with 0x01, leaves 0x1234 in the latch.
      if (value == 0x00) {
        m_data_latch = u16((m_data_latch & 0xFF00) | m_data);
      } else if (value == 0x01) {
        m_data_latch = u16((m_data_latch & 0x00FF) | (m_data << 8));
      } else if (value == 0x07) {
        if (m_command) m_command(m_data_latch, m_data);
      } else if (value >= 0x70 && value <= 0x77) {
        // The argument comes from the command itself, not the latch: 0x73 passes 3.
        if (m_command) m_command(u16(value & 7), m_data);
      } else if (value != 0x87 && log::level() <= log::debug) {
        log::write(log::debug, "315-5338a: unknown command %02x", value);
      }
      return;
    case 10:
      m_data = value;
      return;
    default:
      return;
  }
}

void Io5338a::serialize(Archive& ar) {
  serialize_ports(ar);
  ar.io_u8(m_data);
  ar.io_u8(m_last_command);
  ar.io_u16(m_data_latch);
}

}  // namespace vrn::hw
