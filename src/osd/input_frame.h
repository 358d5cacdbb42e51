#pragma once
// What one call of Input::write_machine_inputs works on: the game, the
// working copies of the three digital ports, the slots and the flags every
// step asks about. Private to the input mapping's files.
#include <cstring>

#include "osd/input.h"

namespace vrn::osd {

struct Input::Frame {
  explicit Frame(const rom::GameSpec& g) : game(g) {}

  // The game's own name or its parent's is `name`.
  bool is(const char* name) const { return game.name == name || game.parent == name; }

  const rom::GameSpec& game;
  std::array<u8, 3> port{0xFF, 0xFF, 0xFF};  // system, player 1, player 2
  u8 start_mask = 0x10;
  const std::vector<PadSlot>* slots = nullptr;

  bool gun_game = false;
  bool p1_analog = false;
  bool p2_analog = false;
  bool von = false;
  bool ski = false;
  bool fishing = false;
  bool skisuprg = false, segawski = false, skytargt = false, vr = false, wingwar = false,
       swa = false, topskatr = false, powsled = false, desert = false;

  // A slot the mapping reads: a real pad or the touch pad, not held back by
  // a Guide chord.
  static bool usable(const PadSlot& slot) {
    return (slot.pad || slot.is_virtual) && slot.chord_suppress == 0;
  }
};

inline void clear_bits(u8& byte, u8 mask) { byte = u8(byte & ~mask); }

}  // namespace vrn::osd
