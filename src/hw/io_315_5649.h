#pragma once
// The 315-5649 I/O controller of the Model 2A, 2B and 2C boards, driven by
// the i960: seven 8-bit ports with a direction register, a mode register and
// an analog multiplexer that steps on every read of the converter port. The
// board supplies every input, output and analog channel as a function object.
#include <array>
#include <functional>

#include "hw/io_ports.h"

namespace vrn::hw {

class Io5649 : public IoPorts {
 public:
  static constexpr u8 channel_count = 8;

  Io5649() { reset(); }

  // Registers back to power-on (every port an input); the wiring stays.
  void reset();
  void set_port12_10_callbacks(std::function<u8()> port12_read,
                               std::function<void(u8)> port10_write) {
    m_port12_read = std::move(port12_read);
    m_port10_write = std::move(port10_write);
  }

  u8 read(int port);
  void write(int port, u8 value);

  // A restored multiplexer position outside 0-7 fails the load.
  void serialize(Archive& ar);

  // Wiring, assigned by the owner, besides the ports'.
  std::array<std::function<u8()>, channel_count> m_analog;
  std::function<u8()> m_port12_read;
  std::function<void(u8)> m_port10_write;

  // Registers, besides the ports'.
  u8 m_mode = 0;
  u8 m_mux = 0;
};

}  // namespace vrn::hw
