#pragma once
// The steering byte the Model 2 boards' I/O functions answer: the analog
// input byte of the game's first steering channel, or the centre.
#include <span>

#include "base/types.h"

namespace vrn::hw {

class Machine;

inline constexpr u8 analog_control_steer = 1;

// `analog_controls` holds the control codes of the game's eight analog
// channels in channel order (the game record's analog channels). The result
// is the machine's InputBlock analog byte of the first channel whose control
// is steering, 0x80 (centre) when none is.
u8 steering_input(const Machine& machine, std::span<const u8> analog_controls);

}  // namespace vrn::hw
