/*
 * Decodes an I/O controller's registers on top of the shared port base. Writing port 15 picks an
 * analog channel, and reading it samples that channel and steps on, so a scan needs one write and
 * then repeated reads.
 */
#include "hw/io_315_5649.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

void Io5649::reset() {
  reset_ports(0xFF);
  m_mode = 0;
  m_mux = 0;
}

u8 Io5649::read(int port) {
  if (is_port(port)) return read_port(port);
  switch (port) {
    case 11: return 0;
    case 12: return m_port12_read ? m_port12_read() : 0;
    case 13: return 0x0C;
    case 15: {
      // Each conversion read moves the multiplexer to the next channel.
      const auto& channel = m_analog[m_mux & 7];
      // An unwired channel reads 0xFF and still takes its turn.
      const u8 value = channel ? channel() : 0xFF;
      // After selecting 6, three reads give channels 6, 7 and 0.
      m_mux = u8((m_mux + 1) & 7);
      return value;
    }
    default: return 0xFF;
  }
}

void Io5649::write(int port, u8 value) {
  if (is_port(port)) {
    write_port(port, value);
    return;
  }
  switch (port) {
    case 8:
      m_direction = value;
      return;
    case 10:
      if (m_port10_write) m_port10_write(value);
      return;
    case 14:
      m_mode = value;
      if ((value & 0xF0) && log::level() <= log::debug)
        log::write(log::debug, "315-5649: unimplemented mode bits %02x", value & 0xF0);
      return;
    case 15:
      // The mask keeps the position in the range serialize accepts.
      m_mux = value & 7;
      return;
    default:
      return;
  }
}

void Io5649::serialize(Archive& ar) {
  serialize_ports(ar);
  ar.io_u8(m_mode);
  ar.io_u8(m_mux);
  ar.check_below(m_mux, channel_count);
}

}  // namespace vrn::hw
