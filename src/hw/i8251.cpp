/*
 * Runs a serial chip one whole byte at a time. Control writes set the command bits that gate both
 * directions. An accepted data write starts a countdown, tick ends it and passes the byte to the
 * transmit callback, and the peer's bytes enter through receive. The status callback follows data
 * reads and each change made by a command, a sent byte or a received one, but not reset.
 */
#include "hw/i8251.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

void I8251::reset(u32 byte_time) {
  m_byte_time = byte_time;
  m_txrdy = 1;
  m_txempty = 1;
  m_rxrdy = 0;
  m_error = 0;
  m_rx_byte = 0;
  m_holding = 0;
  m_countdown = 0;
  m_expect_mode = 1;
  m_mode = 0;
  m_command = 0;
  m_bytes_sent = m_bytes_received = m_overruns = m_status_reads = m_data_writes = 0;
}

u8 I8251::read(int reg) {
  if (reg == 0) {
    // A data read frees the receiver but keeps the byte, so reading again returns the same value.
    m_rxrdy = 0;
    notify();
    return m_rx_byte;
  }
  ++m_status_reads;
  return u8(m_error | (m_dsr ? status_dsr : 0) | (m_txrdy ? status_txrdy : 0) |
            (m_rxrdy ? status_rxrdy : 0) | (m_txempty ? status_txempty : 0));
}

void I8251::write(int reg, u8 value) {
  if (reg != 0) {
    if (m_expect_mode) {
      // The first control write after a reset is the mode byte; the chip
      // changes no status line for it.
      m_mode = value;
      m_expect_mode = 0;
      return;
    }
    m_command = value;
    if (value & command_internal_reset) {
      // A byte still shifting is dropped: with the countdown at 0, tick returns before delivering
      // it.
      m_txrdy = 1;
      m_txempty = 1;
      m_rxrdy = 0;
      m_countdown = 0;
      m_expect_mode = 1;
    } else if (value & command_error_reset) {
      m_error = 0;
    }
    notify();
    return;
  }

  if (!(m_command & command_txen)) {
    if (!m_warned_disabled) {
      m_warned_disabled = 1;
      if (log::level() <= log::warn)
        log::write(log::warn, "i8251: a byte was written with the transmitter disabled");
    }
    return;
  }
  if ((m_mode & 0x03) == 0 && !m_warned_sync) {
    m_warned_sync = 1;
    if (log::level() <= log::warn)
      log::write(log::warn, "i8251: a byte was transmitted in synchronous mode, which is not modelled");
  }
  ++m_data_writes;
  m_txrdy = 0;
  m_txempty = 0;
  if (m_countdown == 0) {
    // Idle transmitter: the byte goes straight to the shift register and the
    // holding register is free again at once.
    m_shift = value;
    m_countdown = m_byte_time;
    m_txrdy = 1;
  } else {
    // The held byte is marked by m_txrdy staying 0; another write before tick takes it replaces
    // it.
    m_holding = value;
  }
  notify();
}

void I8251::tick(u32 ticks) {
  if (m_countdown == 0) return;
  if (ticks < m_countdown) {
    m_countdown -= ticks;
    return;
  }
  ++m_bytes_sent;
  m_countdown = 0;
  // Must run before the held byte moves into m_shift, which still has the finished one.
  if (m_transmit) m_transmit(m_shift);
  if (!m_txrdy) {
    m_shift = m_holding;
    m_countdown = m_byte_time;
    m_txrdy = 1;
  } else {
    m_txempty = 1;
  }
  notify();
}

void I8251::receive(u8 value) {
  if (!(m_command & command_rxe)) return;
  if (m_rxrdy) {
    ++m_overruns;
    // The new byte replaces the unread one; the bit then stays in every status read until an error
    // reset command or reset clears it.
    m_error |= error_overrun;
  }
  ++m_bytes_received;
  m_rx_byte = value;
  m_rxrdy = 1;
  notify();
}

void I8251::serialize(Archive& ar) { load_or_keep(ar, *this, &I8251::serialize_fields); }

void I8251::serialize_fields(Archive& ar) {
  ar.io_u32(m_byte_time);
  // A zero byte time would stop the transmitter for good.
  if (m_byte_time == 0) ar.fail();
  ar.io_u8(m_txrdy);
  ar.io_u8(m_txempty);
  ar.io_u8(m_rxrdy);
  ar.io_u8(m_dsr);
  ar.io_u8(m_error);
  ar.io_u8(m_rx_byte);
  ar.io_u8(m_holding);
  ar.io_u8(m_shift);
  ar.io_u32(m_countdown);
  ar.io_u8(m_expect_mode);
  ar.io_u8(m_mode);
  ar.io_u8(m_command);
}

}  // namespace vrn::hw
