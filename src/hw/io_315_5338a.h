#pragma once
// The 315-5338A I/O controller of the Model 1 I/O boards, driven by their
// Z80: seven 8-bit ports with a direction register, a data byte, a command
// register and a 16-bit data latch. What the ports connect to (switches,
// lamps, the drive board, the analog converter) is the board's: it installs
// function objects, and the chip only decodes registers and keeps latches.
#include <functional>

#include "hw/io_ports.h"

namespace vrn::hw {

class Io5338a : public IoPorts {
 public:
  Io5338a() { reset(); }

  // Registers back to power-on (every port an output); the wiring stays.
  void reset();

  u8 read(int port);
  void write(int port, u8 value);

  void serialize(Archive& ar);

  // Wiring, assigned by the owner, besides the ports'.
  std::function<u8(u16)> m_port12_read;     // given the data latch
  std::function<void(u16, u8)> m_command;   // (argument, data byte)

  // Registers, besides the ports'.
  u8 m_data = 0;       // port 10
  u8 m_last_command = 0;
  u16 m_data_latch = 0;
};

}  // namespace vrn::hw
