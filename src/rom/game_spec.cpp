#include "rom/game_spec.h"

namespace vrn::rom {

const char* const input_type_names[input_type_count] = {
    "common",       "joystick1",   "joystick2",      "buttons3",        "vehicle",
    "gun1",         "gun2",        "fighting",       "shift4",          "shiftupdown",
    "vr4",          "viewchange",  "handbrake",      "soccer",          "twin_joysticks",
    "analog_joystick", "analog_gun1", "analog_gun2", "fishing",         "ski",
    "magtruck",     "harley",      "spikeout",
};

const char* const analog_control_names[analog_control_count] = {
    "",      "steer", "accel",   "brake",  "throttle", "bank",      "stickx", "sticky",
    "p1x",   "p1y",   "p2x",     "p2y",    "handle",   "roll",      "pitch",  "slide",
    "curving", "swing", "inclining", "bat1", "bat2",   "stick2x",   "stick2y",
};

bool has_input(u32 mask, u32 bit) { return bit < 32 && (mask >> bit & 1u) != 0; }

WorkRam work_ram_for(BoardKind board) {
  // Model 3 work RAM sits at the bottom of the PowerPC's map; the Model 1 and
  // Model 2 boards keep theirs in the i960/V60 window at 0x500000.
  if (board == BoardKind::model3) return {0x000000, 0x7FFFFF};
  return {0x500000, 0x5FFFFF};
}

}  // namespace vrn::rom
