#pragma once
// The 315-5649 I/O controller of the Model 2A, 2B and 2C boards, driven by
// the i960: seven 8-bit ports with a direction register, a mode register and
// an analog multiplexer that steps on every read of the converter port. The
// board supplies every input, output and analog channel as a function object.
#include <array>
#include <functional>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Io5649 {
 public:
  static constexpr int port_count = 7;
  static constexpr u8 channel_count = 8;

  Io5649() { reset(); }

  // Registers back to power-on; the wiring stays.
  void reset();
  void set_output_callback(int port, std::function<void(u8)> callback) {
    if (port >= 0 && port < port_count) m_outputs[size_t(port)] = std::move(callback);
  }
  void set_port12_10_callbacks(std::function<u8()> port12_read,
                               std::function<void(u8)> port10_write) {
    m_port12_read = std::move(port12_read);
    m_port10_write = std::move(port10_write);
  }

  u8 read(int port);
  void write(int port, u8 value);

  // A restored multiplexer position outside 0-7 fails the load.
  void serialize(Archive& ar);

  // Wiring, assigned by the owner.
  std::array<std::function<u8()>, port_count> m_inputs;
  std::array<std::function<void(u8)>, port_count> m_outputs;
  std::array<std::function<u8()>, channel_count> m_analog;
  std::function<u8()> m_port12_read;
  std::function<void(u8)> m_port10_write;

  // Registers.
  std::array<u8, port_count> m_latches{};
  u8 m_direction = 0xFF;  // bit n set: port n is an input
  u8 m_mode = 0;
  u8 m_mux = 0;
};

}  // namespace vrn::hw
