#pragma once
// The 315-5338A I/O controller of the Model 1 I/O boards, driven by their
// Z80: seven 8-bit ports with a direction register, a data byte, a command
// register and a 16-bit data latch. What the ports connect to (switches,
// lamps, the drive board, the analog converter) is the board's: it installs
// function objects, and the chip only decodes registers and keeps latches.
#include <array>
#include <functional>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Io5338a {
 public:
  static constexpr int port_count = 7;

  Io5338a() { reset(); }

  // Registers back to power-on; the wiring stays.
  void reset();
  void set_output_callback(int port, std::function<void(u8)> callback) {
    if (port >= 0 && port < port_count) m_outputs[size_t(port)] = std::move(callback);
  }

  u8 read(int port);
  void write(int port, u8 value);

  void serialize(Archive& ar);

  // Wiring, assigned by the owner.
  std::array<std::function<u8()>, port_count> m_inputs;
  std::array<std::function<void(u8)>, port_count> m_outputs;
  std::function<u8(u16)> m_port12_read;     // given the data latch
  std::function<void(u16, u8)> m_command;   // (argument, data byte)

  // Registers.
  std::array<u8, port_count> m_latches{};
  u8 m_direction = 0;  // bit n set: port n is an input
  u8 m_data = 0;       // port 10
  u8 m_last_command = 0;
  u16 m_data_latch = 0;
};

}  // namespace vrn::hw
