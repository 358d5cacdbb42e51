// Cabinets whose controls do not fit the generic mapping: ski boards, twin
// levers, a throttle that moves both ways, a snowboard, a tank with a
// reverse toggle, and two flight sets whose view buttons share the player
// ports. Each block rewrites the ports or channels it owns at its point of
// the mapping.
#include <algorithm>

#include "osd/input_frame.h"

namespace vrn::osd {

namespace p = platform;
namespace sc = platform::scancode;

namespace {

// Button numbers in the form logical_button_down takes. The pad_* indices used with the bindings
// tables are a separate set, so the two must not be mixed.
constexpr int b_button1 = 0, b_button2 = 1, b_button3 = 2, b_button4 = 3, b_up = 11, b_down = 12,
              b_left = 13, b_right = 14, b_start = 6, b_coin = 4, b_gear_up = 10, b_gear_down = 9;

// Values matched against AnalogChannel::control to find the channels a block may write.
constexpr u8 control_steer = 1, control_accel = 2, control_throttle = 4, control_sticky = 7,
             control_slide = 15, control_curving = 16, control_swing = 17, control_inclining = 18;

// -32768 has no positive twin in 16 bits: 32768 would wrap back to -32768, and an inverted stick
// at that end would stay where it was. It becomes 32767 instead.
i16 negate(i16 value) { return value == -32768 ? i16(32767) : i16(-value); }

// The last channel wired to `control`, -1 when none is.
int last_channel(const rom::GameSpec& game, u8 control) {
  // There is no early exit, so a later match replaces an earlier one: matches at 0 and 2 give 2.
  // Callers test for -1 before they index with the result.
  int found = -1;
  for (size_t i = 0; i < game.analog.size(); ++i) {
    if (game.analog[i].control == control) found = int(i);
  }
  return found;
}

// The bounds come before the cast because converting an out-of-range float to u8 is undefined; the
// negated test also sends NaN to 0. The cast truncates, so callers add 0.5 to round.
u8 to_byte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return u8(value);
}

}  // namespace

// Block A: keys of the two flight sets.
void Input::set_keys(Frame& f) {
  // Port bits are active low: clearing a bit presses the button, and a bit left alone keeps what
  // earlier steps put there.
  u8& p1 = f.port[1];
  if (f.wingwar) {
    if (key(sc::z)) clear_bits(p1, 0x10);
    if (key(sc::x)) clear_bits(p1, 0x20);
    if (key(sc::c)) clear_bits(p1, 0x40);
  } else if (f.swa) {
    // Z and X share their bits with the first player's pad triggers in set_pad_buttons, G and H
    // with the second player's.
    if (key(sc::z)) clear_bits(p1, 0x01);
    if (key(sc::x)) clear_bits(p1, 0x02);
    if (key(sc::c)) clear_bits(p1, 0x10);
    if (key(sc::g)) clear_bits(p1, 0x04);
    if (key(sc::h)) clear_bits(p1, 0x08);
  }
}

// Block B: pad buttons of the two flight sets, per usable slot.
void Input::set_pad_buttons(Frame& f, const PadSlot& slot) {
  auto logical = [&](int button) { return logical_button_down(slot, button); };
  // Just player 0's pad counts here; the slot of another player falls through to the f.swa test.
  if (f.wingwar && slot.player == 0) {
    if (logical(b_button1)) clear_bits(f.port[1], 0x10);
    if (logical(b_button2)) clear_bits(f.port[1], 0x20);
    if (logical(b_button3)) clear_bits(f.port[1], 0x40);
    // The D-pad presses the view buttons, not directions.
    if (logical(b_up)) clear_bits(f.port[0], 0x20);
    if (logical(b_right)) clear_bits(f.port[0], 0x40);
    if (logical(b_down)) clear_bits(f.port[0], 0x80);
    if (logical(b_left)) clear_bits(f.port[1], 0x01);
  } else if (f.swa) {
    // Both players' triggers sit in player 1's port.
    const bool second = slot.player == 1;
    // Either the logical button or the pedal read as a button fires. The second player's brake,
    // for example, clears 0x04, the same bit as the G key.
    if (logical(b_button1) || pedal_as_button(slot.pad, int(slot.player), pad_brake)) {
      clear_bits(f.port[1], second ? 0x04 : 0x01);
    }
    if (logical(b_button2) || pedal_as_button(slot.pad, int(slot.player), pad_accel)) {
      clear_bits(f.port[1], second ? 0x08 : 0x02);
    }
    // Button 3 has a bit for the first player alone.
    if (!second && logical(b_button3)) clear_bits(f.port[1], 0x10);
  }
}

// Block C: the ski boards and the sky target layout, player 1 only.
void Input::set_player1_layouts(Frame& f) {
  struct Bit {
    u8 port;
    u8 mask;
  };
  // One game input: a keyboard key and a pad button that press the same port bit.
  struct Row {
    int key;
    int button;  // logical button, or -1: the triggers of the sky target
    Bit bit;
  };
  // count tells how many rows are filled. skytargt fills three of the five, and the loops must
  // stop there because the rest are zeroed.
  struct Layout {
    std::array<Row, 5> rows;
    size_t count;
    Bit start, coin;
  };
  static const Layout skisuprg = {{{{sc::z, b_button3, {0, 0x40}},
                                    {sc::x, b_button4, {0, 0x80}},
                                    {sc::c, b_button2, {0, 0x10}},
                                    {sc::v, b_up, {0, 0x20}},
                                    {sc::b, b_down, {1, 0x01}}}},
                                  5, {0, 0x04}, {0, 0x01}};
  // C, button 2 and Start all press port 0 bit 0x10 in this layout.
  static const Layout ski = {{{{sc::q, b_gear_down, {0, 0x20}},
                               {sc::e, b_gear_up, {1, 0x01}},
                               {sc::z, b_button3, {0, 0x40}},
                               {sc::x, b_button4, {0, 0x80}},
                               {sc::c, b_button2, {0, 0x10}}}},
                             5, {0, 0x10}, {0, 0x01}};
  static const Layout segawski = {{{{sc::z, b_gear_down, {1, 0x04}},
                                    {sc::x, b_gear_up, {1, 0x08}},
                                    {sc::up, b_up, {1, 0x02}},
                                    {sc::down, b_down, {0, 0x40}},
                                    {sc::c, b_button1, {1, 0x01}}}},
                                  5, {0, 0x10}, {0, 0x01}};
  static const Layout skytargt = {{{{sc::lctrl, -1, {1, 0x10}},
                                    {sc::x, -2, {1, 0x20}},
                                    {-1, b_button4, {0, 0x20}}}},
                                  3, {0, 0x40}, {0, 0x01}};
  // The flags are tested in this order and the first one set picks the table, so at most one
  // layout applies.
  const Layout* layout = f.skisuprg ? &skisuprg
                         : f.ski    ? &ski
                         : f.segawski ? &segawski
                         : f.skytargt ? &skytargt
                                      : nullptr;
  if (!layout) return;
  for (size_t i = 0; i < layout->count; ++i) {
    const Row& row = layout->rows[i];
    if (key(row.key)) clear_bits(f.port[row.bit.port], row.bit.mask);
  }
  // Several usable pads may belong to player 1; since each can just clear bits, their presses add
  // up.
  for (const PadSlot& slot : *f.slots) {
    if (slot.player != 0 || !Frame::usable(slot)) continue;
    for (size_t i = 0; i < layout->count; ++i) {
      const Row& row = layout->rows[i];
      bool down;
      if (row.button == -1) {
        // 8000 of 32767 is about a quarter of the trigger's travel.
        down = pad_axis(0, slot.pad, 5) > 8000;  // right trigger
      } else if (row.button == -2) {
        down = pad_axis(0, slot.pad, 4) > 8000;  // left trigger
      } else {
        down = logical_button_down(slot, row.button);
      }
      if (down) clear_bits(f.port[row.bit.port], row.bit.mask);
    }
    // The chord check works on a copy of port 0 taken after the rows above have pressed their
    // bits. The copy is written back on both paths, so those presses and whatever the check
    // changes are kept.
    u8 system = f.port[0];
    if (service_test_chord(slot, system)) {
      f.port[0] = system;
      continue;  // Guide held: its start and coin are the chord's
    }
    f.port[0] = system;
    if (logical_button_down(slot, b_start)) clear_bits(f.port[layout->start.port], layout->start.mask);
    if (logical_button_down(slot, b_coin)) clear_bits(f.port[layout->coin.port], layout->coin.mask);
  }
}

// Block D: the throttle lever of the two flight sets, which moves both ways
// from its rest position.
void Input::set_throttle(Frame& f, hw::InputBlock& block) {
  if (!f.swa && !f.wingwar) return;
  // t runs from -1 (closed) through 0 (rest) to 1 (open). With no pad and no key it stays 0 and
  // the channel is written with its rest value.
  float t = 0.0f;
  if (const PadSlot* slot = player_pad(0)) {
    // A binding that names no real axis falls back to axis 3.
    i32 axis = bindings.axes[0][pad_lever_y];
    if (axis < 0 || axis >= p::gamepad_axis_count) axis = 3;
    const float s = stick_curve(p::gamepad_axis(slot->pad, axis), stick_dead_zone, 1.0f,
                                stick_sensitivity);
    // The curve's 0..1 becomes 1..-1: 0 gives t = 1, 0.5 gives 0 and 1 gives -1.
    t = 1.0f - 2.0f * s;  // stick up opens the throttle
    if (f.wingwar) {
      // A button bound to the pedal counts as a full pull. Otherwise the axis is scaled to 0..1,
      // with negative readings cut to 0.
      auto trigger_value = [&](int pedal, int fallback) {
        if (binding_down(0, slot->pad, bindings.axis_buttons[0][size_t(pedal)])) return 1.0f;
        i32 a = bindings.axes[0][size_t(pedal)];
        if (a < 0 || a >= p::gamepad_axis_count) a = fallback;
        return std::clamp(float(p::gamepad_axis(slot->pad, a)) / 32767.0f, 0.0f, 1.0f);
      };
      // The triggers add to the stick, and equal pulls cancel out. The sum can pass 1 or -1, which
      // the clamp below cuts back.
      t += trigger_value(pad_accel, 5) - trigger_value(pad_brake, 4);
    } else {
      // These buttons replace the stick's value rather than add to it; down is tested last and
      // wins when both are held.
      if (binding_down(0, slot->pad, bindings.buttons[0][pad_up])) t = 1.0f;
      if (binding_down(0, slot->pad, bindings.buttons[0][pad_down])) t = -1.0f;
    }
  }
  // The keys override the pad, and Left Alt wins over Left Ctrl because it comes second.
  if (key(sc::lctrl)) t = 1.0f;
  if (key(sc::lalt)) t = -1.0f;
  t = std::clamp(t, -1.0f, 1.0f);
  for (size_t i = 0; i < f.game.analog.size(); ++i) {
    const rom::AnalogChannel& c = f.game.analog[i];
    if (c.control != control_throttle) continue;
    // The rest position need not be central, so each direction has its own span, and opening moves
    // towards min. With min 0, rest 128 and max 255, t = 1 gives 0, t = 0.5 gives 64, t = 0 gives
    // 128 and t = -1 gives 255.
    const float rest = c.rest;
    const float span = t >= 0.0f ? rest - float(c.min) : float(c.max) - rest;
    block.bytes[hw::InputBlock::analog + i] = to_byte(rest - t * span + 0.5f);
  }
}

// Block E: rewrites after every generic step but the guns and the gear.
void Input::set_late_rewrites(Frame& f, hw::InputBlock& block) {
  auto& bytes = block.bytes;
  const rom::GameSpec& game = f.game;
  // True when one of player 1's usable pads holds the button.
  auto p1_logical = [&](int button) {
    for (const PadSlot& slot : *f.slots) {
      if (slot.player == 0 && Frame::usable(slot) && logical_button_down(slot, button)) return true;
    }
    return false;
  };
  // Returns a reference into the block, so assigning to it writes the channel. The index must not
  // be -1.
  auto channel = [&](int index) -> u8& { return bytes[hw::InputBlock::analog + size_t(index)]; };
  const bool left = key(sc::left) || ((f.skisuprg || f.topskatr) && p1_logical(b_left));
  const bool right = key(sc::right) || ((f.skisuprg || f.topskatr) && p1_logical(b_right));

  if (f.skisuprg) {
    const int incline = last_channel(game, control_inclining);
    const int swing = last_channel(game, control_swing);
    // The two channels are written as a pair; if either is not wired, neither changes.
    if (incline >= 0 && swing >= 0) {
      const rom::AnalogChannel& c = game.analog[size_t(incline)];
      // With both directions or neither held, the lean keeps the value the earlier steps gave it,
      // and the swing is still derived from it.
      if (left != right) {
        // Right goes to max on a normal channel and to min on a reversed one; left does the
        // opposite.
        const bool high = right != c.reverse;
        channel(incline) = high ? c.max : c.min;
      }
      // The board leans and swings together: the swing mirrors the lean.
      const rom::AnalogChannel& s = game.analog[size_t(swing)];
      // With both ranges 0..255, a lean of 0 gives a swing of 255, 100 gives 155 and 255 gives 0.
      channel(swing) = u8(s.max + c.min - channel(incline));
    }
  }

  if (f.topskatr) {
    if (left) clear_bits(bytes[0], 0x80);
    if (right) clear_bits(bytes[0], 0x10);
    if (key(sc::z) || p1_logical(b_button1)) clear_bits(bytes[0], 0x20);
    if (key(sc::x) || p1_logical(b_button2)) clear_bits(bytes[1], 0x01);
    // a is the slide from -1 to 1, where 0 is the middle.
    float a = 0.0f;
    for (const PadSlot& slot : *f.slots) {
      if (slot.player != 0 || !Frame::usable(slot)) continue;
      // The first 1024 steps are a dead zone. Dividing by the remaining 31743 (32767 - 1024) still
      // lets a full pull reach 1.0.
      const float l = float(std::max(int(pad_axis(0, slot.pad, 4)) - 1024, 0)) / 31743.0f;
      const float r = float(std::max(int(pad_axis(0, slot.pad, 5)) - 1024, 0)) / 31743.0f;
      a = r - l;
      break;
    }
    const bool c_key = key(sc::c), v_key = key(sc::v);
    // A single key overrides the triggers; both together leave the trigger value in place.
    if (c_key != v_key) a = v_key ? 1.0f : -1.0f;
    for (size_t i = 0; i < game.analog.size(); ++i) {
      const rom::AnalogChannel& c = game.analog[i];
      if (c.control == control_slide) {
        // For a 0..255 channel, a = -1 gives 0, a = 0 gives 128 and a = 1 gives 255.
        channel(int(i)) = to_byte((0.5f + 0.5f * a) * float(c.max - c.min) + float(c.min) + 0.5f);
      } else if (c.control == control_curving && left != right) {
        // The ends are fixed here and do not follow the channel's min, max or reverse.
        channel(int(i)) = left ? 0xFF : 0x00;
      }
    }
  }

  if (f.powsled) {
    if (key(sc::b) || p1_logical(b_gear_down)) clear_bits(bytes[0], 0x80);
    if (key(sc::n) || p1_logical(b_gear_up)) clear_bits(bytes[3], 0x02);
    // Unlike the two lines above, these release the bit when nothing is held. A held control
    // leaves the bit as the earlier steps made it.
    if (!(key(sc::c) || p1_logical(b_button3))) bytes[1] |= 0x04;
    if (!(key(sc::v) || p1_logical(b_button4))) bytes[1] |= 0x08;
  }

  if (f.von) {
    // Two levers, each with four directions, a dash and a shot button.
    u8 l = 0, r = 0;
    // Gathers directions with 1 meaning pressed, the opposite of the ports; the bytes are inverted
    // at the end. A stick counts from about half of its travel.
    auto lever = [](u8& bits, int x, int y) {
      if (x <= -16384) bits |= 0x80;
      if (x >= 16384) bits |= 0x40;
      if (y <= -16384) bits |= 0x20;
      if (y >= 16384) bits |= 0x10;
    };
    for (const PadSlot& slot : *f.slots) {
      if (slot.player != 0 || !Frame::usable(slot)) continue;
      // The right lever follows the bound axes, or the fallback when a binding is out of range,
      // and applies the invert setting of that binding.
      auto axis_of = [&](int s, int fallback) {
        i32 a = bindings.axes[0][size_t(s)];
        if (a < 0 || a >= p::gamepad_axis_count) a = fallback;
        i16 v = pad_axis(0, slot.pad, a);
        return bindings.axis_invert[0][size_t(s)] ? negate(v) : v;
      };
      // The left lever reads axes 0 and 1 directly; just its inversion comes from the settings.
      i16 lx = pad_axis(0, slot.pad, 0), ly = pad_axis(0, slot.pad, 1);
      if (bindings.axis_invert[0][pad_aim_x]) lx = negate(lx);
      if (bindings.axis_invert[0][pad_aim_y]) ly = negate(ly);
      lever(l, lx, ly);
      lever(r, axis_of(pad_lever_x, 2), axis_of(pad_lever_y, 3));
      auto logical = [&](int button) { return logical_button_down(slot, button); };
      if (logical(b_up)) l |= 0x20;
      if (logical(b_down)) l |= 0x10;
      if (logical(b_left)) l |= 0x80;
      if (logical(b_right)) l |= 0x40;
      // The four face buttons double as the right lever's directions: button 4 up, 1 down, 3 left,
      // 2 right.
      if (logical(b_button4)) r |= 0x20;
      if (logical(b_button1)) r |= 0x10;
      if (logical(b_button3)) r |= 0x80;
      if (logical(b_button2)) r |= 0x40;
      if (pedal_as_button(slot.pad, 0, pad_brake)) l |= 0x01;
      if (pedal_as_button(slot.pad, 0, pad_accel)) r |= 0x01;
      if (logical(b_gear_down)) l |= 0x02;
      if (logical(b_gear_up)) r |= 0x02;
      if (logical(b_start)) clear_bits(bytes[0], 0x10);
      if (logical(b_coin)) clear_bits(bytes[0], 0x01);
    }
    struct KeyBit {
      int key;
      bool right_lever;
      u8 bit;
    };
    static constexpr KeyBit keys[] = {
        {sc::w, false, 0x20},    {sc::s, false, 0x10},      {sc::a, false, 0x80},
        {sc::d, false, 0x40},    {sc::q, false, 0x01},      {sc::e, false, 0x02},
        {sc::up, true, 0x20},    {sc::down, true, 0x10},    {sc::left, true, 0x80},
        {sc::right, true, 0x40}, {sc::rshift, true, 0x01},  {sc::rctrl, true, 0x02}};
    // Keys are added to what the pads gave, so both can be used at once.
    for (const KeyBit& k : keys) {
      if (key(k.key)) (k.right_lever ? r : l) |= k.bit;
    }
    // Both bytes are replaced whole, which drops whatever earlier steps wrote there. Left lever up
    // with its 0x01 button gives l = 0x21, stored as 0xDE.
    bytes[1] = u8(~l);
    bytes[2] = u8(~r);
  }

  if (f.desert) {
    if (player1_binding_down(pad_button3)) clear_bits(bytes[0], 0x20);
    if (player1_binding_down(pad_button4)) clear_bits(bytes[0], 0x40);
    if (player1_binding_down(pad_up)) clear_bits(bytes[0], 0x80);
    if (player1_binding_down(pad_start)) clear_bits(bytes[0], 0x10);
    if (player1_binding_down(pad_coin)) clear_bits(bytes[0], 0x01);
    // The tank's forward/reverse lever: Space flips it; the gear bindings
    // hold it (reverse wins when both are held).
    const bool space = key(sc::space);
    // The latch remembers Space from the previous call, so holding the key flips the lever once
    // and not on each pass.
    if (space && !m_reverse_latch) m_reverse = !m_reverse;
    m_reverse_latch = space;
    // These write the stored state itself, so the lever stays where the binding put it after
    // release.
    if (player1_binding_down(pad_gear_up)) m_reverse = false;
    if (player1_binding_down(pad_gear_down)) m_reverse = true;
    // The byte is rebuilt from all released, so presses set by earlier steps do not survive.
    bytes[1] = 0xFF;
    if (m_reverse) clear_bits(bytes[1], 0x01);
    if (player1_binding_down(pad_button1) || key(sc::z)) clear_bits(bytes[1], 0x10);
    if (player1_binding_down(pad_button2) || key(sc::x)) clear_bits(bytes[1], 0x20);
    const bool kl = key(sc::left), kr = key(sc::right), ku = key(sc::up), kd = key(sc::down);
    // Opposite arrows cancel and leave the analog value from the earlier steps; the same holds for
    // up and down below.
    if (kl != kr) {
      const int i = last_channel(game, control_steer);
      if (i >= 0) {
        const rom::AnalogChannel& c = game.analog[size_t(i)];
        channel(i) = (kr != c.reverse) ? c.max : c.min;
      }
    }
    if (ku != kd) {
      const int i = last_channel(game, control_sticky);
      if (i >= 0) {
        const rom::AnalogChannel& c = game.analog[size_t(i)];
        channel(i) = (kd != c.reverse) ? c.max : c.min;
      }
    }
    // Shift drives each matching channel to its full end, which is min on a reversed one.
    if (key(sc::lshift)) {
      for (size_t i = 0; i < game.analog.size(); ++i) {
        const rom::AnalogChannel& c = game.analog[i];
        if (c.control == control_accel) channel(int(i)) = c.reverse ? c.min : c.max;
      }
    }
  }
}

}  // namespace vrn::osd
