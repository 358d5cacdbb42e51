#pragma once
// The seven general-purpose 8-bit ports the 315-5338A and 315-5649 I/O
// controllers both carry. Each port has an output latch and a bit in the
// direction register: an input port reads its wire, an output port reads back
// its latch, and a write always lands in the latch and drives the output
// wire. The chips differ only in their other registers, which they decode
// themselves.
#include <array>
#include <functional>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class IoPorts {
 public:
  static constexpr int port_count = 7;

  void set_output_callback(int port, std::function<void(u8)> callback) {
    if (is_port(port)) m_outputs[size_t(port)] = std::move(callback);
  }

  // Wiring, assigned by the owner.
  std::array<std::function<u8()>, port_count> m_inputs;
  std::array<std::function<void(u8)>, port_count> m_outputs;

  // Registers.
  std::array<u8, port_count> m_latches{};
  u8 m_direction = 0;  // bit n set: port n is an input

 protected:
  static bool is_port(int port) { return port >= 0 && port < port_count; }

  // Power-on: every latch high; the direction is the chip's own.
  void reset_ports(u8 direction) {
    m_latches.fill(0xFF);
    m_direction = direction;
  }

  // `port` is one of the seven; an input with nothing wired reads 0xFF.
  u8 read_port(int port) {
    const size_t p = size_t(port);
    if (m_direction & (1u << p)) return m_inputs[p] ? m_inputs[p]() : 0xFF;
    return m_latches[p];
  }
  void write_port(int port, u8 value) {
    const size_t p = size_t(port);
    m_latches[p] = value;
    if (m_outputs[p]) m_outputs[p](value);
  }

  // The latches, then the direction register.
  void serialize_ports(Archive& ar);
};

}  // namespace vrn::hw
