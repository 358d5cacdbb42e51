#pragma once
// Intel 8251 USART in its asynchronous mode: the serial link between a main
// board and its sound board, and between a sound board and its digital sound
// board. Each end owns one chip; the owner maps the two registers, wires the
// transmit callback to the peer's `receive` and the status callback to its
// processor's interrupt, and ticks the chip in its processor's cycles.
//
// The fields are public: owners set the byte time, deliver received bytes
// and read the counters for the boot-test report directly.
#include <functional>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class I8251 {
 public:
  // Status register bits.
  static constexpr u8 status_txrdy = 0x01;
  static constexpr u8 status_rxrdy = 0x02;
  static constexpr u8 status_txempty = 0x04;
  static constexpr u8 status_dsr = 0x80;
  static constexpr u8 error_overrun = 0x10;
  // Command register bits.
  static constexpr u8 command_txen = 0x01;
  static constexpr u8 command_rxe = 0x04;
  static constexpr u8 command_error_reset = 0x10;
  static constexpr u8 command_internal_reset = 0x40;

  void set_transmit_callback(std::function<void(u8)> callback) {
    m_transmit = std::move(callback);
  }
  void set_status_callback(std::function<void()> callback) { m_status = std::move(callback); }

  // The owner's reset: DSR, the shift byte and the warned flags survive it.
  void reset(u32 byte_time);
  // Register 0 is data, any other register is status (read) or control (write).
  u8 read(int reg);
  void write(int reg, u8 value);
  // Advances the transmitter; ticks beyond the end of a byte are not carried
  // into the next one.
  void tick(u32 ticks);
  // A byte from the peer's transmitter.
  void receive(u8 value);

  // A refused load leaves the chip as it was.
  void serialize(Archive& ar);
  void serialize_fields(Archive& ar);

  std::function<void(u8)> m_transmit;
  std::function<void()> m_status;
  u32 m_byte_time = 1;
  u8 m_txrdy = 1;
  u8 m_txempty = 1;
  u8 m_rxrdy = 0;
  u8 m_dsr = 1;
  u8 m_error = 0;
  u8 m_rx_byte = 0;
  u8 m_holding = 0;
  u8 m_shift = 0;
  u32 m_countdown = 0;
  u8 m_expect_mode = 1;
  u8 m_mode = 0;
  u8 m_command = 0;
  u8 m_warned_disabled = 0;
  u8 m_warned_sync = 0;
  u64 m_bytes_sent = 0;
  u64 m_bytes_received = 0;
  u64 m_overruns = 0;
  u64 m_status_reads = 0;
  u64 m_data_writes = 0;

 private:
  void notify() {
    if (m_status) m_status();
  }
};

}  // namespace vrn::hw
