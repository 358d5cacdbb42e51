#pragma once
// The Z80 I/O board of the Model 1 machine, as the machine drives it: its
// firmware, the hooks through which it reaches the shared RAM, the inputs,
// the lamps and the drive board, its time, its EEPROM and its part of the
// state. The two boards (the 315-5338A board and the advanced board with its
// light-gun FPGA) come behind this interface, so the machine's wiring is the
// same for both.
#include <functional>
#include <memory>
#include <span>

#include "base/types.h"
#include "hw/eeprom_93c46.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

struct Model1IoHooks {
  std::function<u8(u32 address)> shared_read;
  std::function<void(u32 address, u8 value)> shared_write;
  std::function<u8(u32 port)> input;       // ports 0-2
  std::function<u8(u32 channel)> analog;   // channels 0-7
  std::function<void(u8 value)> lamp;
  std::function<void(u8 value)> drive_command;
  std::function<u8()> drive_reply;
};

class Model1IoBoard {
 public:
  virtual ~Model1IoBoard() = default;
  // Logs what is missing or short itself.
  virtual void set_firmware(std::span<const u8> firmware) = 0;
  virtual bool has_firmware() const = 0;
  virtual void connect(const Model1IoHooks& hooks) = 0;
  virtual void reset() = 0;
  // Runs for `units` 25 MHz master units.
  virtual void run(u32 units) = 0;
  virtual Eeprom93c46& eeprom() = 0;
  virtual void serialize(Archive& ar) = 0;
};

// The board to fit: the advanced one when `advanced`, else the 315-5338A one.
std::unique_ptr<Model1IoBoard> make_model1_io_board(bool advanced);

}  // namespace vrn::hw
