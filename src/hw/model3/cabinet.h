#pragma once
// The board behind the I/O port pair 0x10 (command byte from the PowerPC)
// and 0x0C (status byte to it): a force-feedback wheel or joystick board or a
// billboard, each running its own Z80 program, or a small simulated board
// that only answers the game's start-up handshake. The boards publish what
// they receive as CabinetFeedback.
#include <memory>
#include <span>

#include "base/types.h"

namespace vrn {
class Archive;
}
namespace vrn::rom {
struct GameSpec;
}
namespace vrn::hw {
struct InputBlock;
struct CabinetFeedback;
}  // namespace vrn::hw

namespace vrn::hw::model3 {

class DriveBoardPort {
 public:
  virtual ~DriveBoardPort() = default;
  virtual void reset() = 0;
  virtual void write(u8 command) = 0;
  virtual u8 read() = 0;
  // True for a board that sends nothing back (the billboard).
  virtual bool output_only() const = 0;
  virtual void run_frame() = 0;
  virtual void serialize(Archive& ar) = 0;
};

// Z80 cycles per video frame: 8 MHz over the frame rate.
inline constexpr i32 drive_board_frame_cycles = 139'072;

// The board for the game's cabinet kind (1 wheel, 2 joystick, 3 billboard,
// 4 ski): wheel and billboard only with a program, a joystick without one
// as the simulated board; empty for none.
std::unique_ptr<DriveBoardPort> make_drive_board(u8 kind, const rom::GameSpec& game,
                                                 std::span<const u8> program, InputBlock& input,
                                                 CabinetFeedback& feedback);

// The CTC's channel-1 tick period in Z80 cycles for its time constant
// (0 meaning 256) and prescaler, in timer mode.
u32 ctc_tick_period(u32 time_constant, bool prescale_256);

// The boards' signed conversion of a command byte: s / 128 for a negative
// byte s, else s / 127.
float signed_force(i32 value);

}  // namespace vrn::hw::model3
