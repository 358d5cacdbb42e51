#include "hw/io_315_5649.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

void Io5649::reset() {
  m_latches.fill(0xFF);
  m_direction = 0xFF;
  m_mode = 0;
  m_mux = 0;
}

u8 Io5649::read(int port) {
  if (port >= 0 && port < port_count) {
    const size_t p = size_t(port);
    if (m_direction & (1u << p)) return m_inputs[p] ? m_inputs[p]() : 0xFF;
    return m_latches[p];
  }
  switch (port) {
    case 11: return 0;
    case 12: return m_port12_read ? m_port12_read() : 0;
    case 13: return 0x0C;
    case 15: {
      // Each conversion read moves the multiplexer to the next channel.
      const auto& channel = m_analog[m_mux & 7];
      const u8 value = channel ? channel() : 0xFF;
      m_mux = u8((m_mux + 1) & 7);
      return value;
    }
    default: return 0xFF;
  }
}

void Io5649::write(int port, u8 value) {
  if (port >= 0 && port < port_count) {
    const size_t p = size_t(port);
    m_latches[p] = value;
    if (m_outputs[p]) m_outputs[p](value);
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
      m_mux = value & 7;
      return;
    default:
      return;
  }
}

void Io5649::serialize(Archive& ar) {
  ar.io_bytes(m_latches.data(), m_latches.size());
  ar.io_u8(m_direction);
  ar.io_u8(m_mode);
  ar.io_u8(m_mux);
  ar.check_below(m_mux, channel_count);
}

}  // namespace vrn::hw
