// Once a frame, the whole image of the cabinet's controls is rebuilt from
// the host: keyboard, pads, wheel and guns. The image is the same for every
// board; what differs is how a game spreads its controls over the ports,
// which its record describes and a few sets override by name.
#include <algorithm>

#include "app/log.h"
#include "osd/input_frame.h"

namespace vrn::osd {

namespace p = platform;
namespace sc = platform::scancode;

namespace {

constexpr u32 input_twin_joysticks = 1u << 14;
constexpr u32 input_fishing = 1u << 18;
constexpr u32 input_ski = 1u << 19;

// SDL buttons that name the logical buttons.
constexpr int b_button1 = 0, b_button2 = 1, b_button3 = 2, b_button4 = 3, b_up = 11, b_down = 12,
              b_left = 13, b_right = 14, b_start = 6, b_coin = 4;

// An i16 has no +32768, so full negative travel becomes 32767. A plain negation would wrap back to
// -32768 and leave an inverted stick pushed the same way.
i16 negate(i16 value) { return value == -32768 ? i16(32767) : i16(-value); }

// Both ends of the code range are included. A range of one code, as in (8, 8), asks for that code
// alone.
bool has_control(const rom::GameSpec& game, u8 low, u8 high) {
  for (const rom::AnalogChannel& c : game.analog) {
    if (c.control >= low && c.control <= high) return true;
  }
  return false;
}

}  // namespace

// Reads the keyboard state taken at the start of write_machine_inputs. A scancode outside that
// array counts as not pressed.
bool Input::key(int scancode) const {
  return scancode >= 0 && size_t(scancode) < m_keys.size() && m_keys[size_t(scancode)] != 0;
}

// The digital ports are active low: 0xFF means nothing held, and a press clears its bit, so
// several sources can hold the same control. Steps up to 12 work on the copies in Frame. Once
// those are copied out, a change to f.port no longer reaches the board, so later steps write to
// the block itself. Call it once per frame, because the gear latches and the neutral countdown
// advance with each call.
void Input::write_machine_inputs(hw::InputBlock& block, const rom::GameSpec& game) {
  m_keys = p::keyboard_state();
  std::vector<PadSlot>& slots = m_frame_slots;  // kept: no allocation per frame
  slots.assign(m_slots.begin(), m_slots.end());
  // The touch pad gets a slot of its own only when player 1 has no pad. Otherwise pad_axis and
  // raw_button_down already fold the fingers into the real pad, and a second slot would handle
  // player 1 twice.
  if (touch.active && !player_pad(0)) {
    PadSlot slot;
    slot.is_virtual = true;
    slots.push_back(slot);
  }

  // 1.
  auto& bytes = block.bytes;
  // Byte 3 has no working copy in Frame, so it is reset to released directly in the block.
  bytes[3] = 0xFF;
  Frame f(game);
  f.slots = &slots;

  // 2. What the steps ask about.
  f.skisuprg = f.is("skisuprg");
  f.segawski = f.is("segawski");
  f.skytargt = f.is("skytargt");
  f.vr = f.is("vr");
  f.wingwar = f.is("wingwar");
  f.swa = f.is("swa");
  f.topskatr = f.is("topskatr");
  f.powsled = f.is("powsled");
  f.desert = f.is("desert");
  // Marks games whose pad buttons 1 and 2 are left out of the common mapping in step 9.
  f.gun_game = game.has_lightgun || has_control(game, 8, 8);
  for (const rom::AnalogChannel& c : game.analog) {
    // The fishing flag is passed as false on purpose here: with true, player 2's stick codes would
    // land in groups 4 and 5 and miss the test below.
    const int group = classify_analog_control(c.control, false);
    if (c.control == 0) continue;
    // Lateral and vertical controls of each player (groups 0 and 1 of the
    // player the code belongs to).
    if (group <= 1) {
      // These are the codes with roles 3 and 4 in the role table of input_analog.cpp. A new player
      // 2 stick code has to be added in both places.
      const bool second = c.control == 10 || c.control == 11 || c.control == 21 || c.control == 22;
      (second ? f.p2_analog : f.p1_analog) = true;
    }
  }
  // The twin joystick flag gives any game the same treatment as the named set.
  f.von = f.is("von") || (game.inputs & input_twin_joysticks);
  f.ski = (game.inputs & input_ski) != 0;
  f.fishing = (game.inputs & input_fishing) != 0;
  f.start_mask = game.start1 == 0 ? 0x10 : game.start1;
  u8& sys = f.port[0];
  u8& p1 = f.port[1];
  u8& p2 = f.port[2];

  // 3. System keys.
  if (key(sc::num5)) clear_bits(sys, 0x01);
  if (key(sc::num6)) clear_bits(sys, 0x02);
  if (key(sc::num1)) clear_bits(sys, 0x10);
  if (key(sc::num2)) clear_bits(sys, 0x20);
  if (key(sc::num9)) clear_bits(sys, 0x08);
  if (key(sc::num0)) clear_bits(sys, 0x04);

  // 4, 5. Player keys.
  struct KeyBit {
    int key;
    u8 mask;
  };
  // Both players share one bit layout, which the pads in step 9 follow too: 0x80 left, 0x40 right,
  // 0x20 up, 0x10 down, and buttons 1 to 4 in the low four bits.
  static constexpr KeyBit p1_keys[] = {{sc::left, 0x80}, {sc::right, 0x40}, {sc::up, 0x20},
                                       {sc::down, 0x10}, {sc::z, 0x01},     {sc::x, 0x02},
                                       {sc::c, 0x04},    {sc::v, 0x08}};
  static constexpr KeyBit p2_keys[] = {{sc::a, 0x80}, {sc::d, 0x40}, {sc::w, 0x20},
                                       {sc::s, 0x10}, {sc::g, 0x01}, {sc::h, 0x02},
                                       {sc::j, 0x04}, {sc::k, 0x08}};
  // The sets listed here skip only player 1's common keys; player 2's keys below apply to every
  // game.
  if (!(f.ski || f.segawski || f.skisuprg || f.skytargt || f.vr || f.wingwar || f.swa)) {
    for (const KeyBit& k : p1_keys) {
      if (key(k.key)) clear_bits(p1, k.mask);
    }
  }
  for (const KeyBit& k : p2_keys) {
    if (key(k.key)) clear_bits(p2, k.mask);
  }

  // 6.
  set_keys(f);

  // 7. Games whose start 1 sits elsewhere in the system port.
  const u8 m = f.start_mask;
  // Key 1 has cleared 0x10, so the press is moved to the game's own bit. With a mask of 0x40, 0xEF
  // becomes 0xFF and then 0xBF. This must come before the pads and the wheel, which clear the
  // game's bit directly.
  if (m != 0x10 && !(sys & 0x10)) {
    sys |= 0x10;
    clear_bits(sys, m);
  }

  // 8. View buttons from the keyboard.
  const size_t views = std::min<size_t>(game.vr_buttons_count, 4);
  if (game.vr_buttons_set) {
    static constexpr int view_keys[4] = {sc::b, sc::n, sc::m, sc::comma};
    for (size_t k = 0; k < views; ++k) {
      const rom::VrButton& entry = game.vr_buttons[k];
      // An entry with a port above 2 has no working copy to change and is ignored.
      if (key(view_keys[k]) && entry.port <= 2) clear_bits(f.port[entry.port], entry.mask);
    }
  }

  // 9. Gamepads.
  const bool pads_apply = !(f.von || f.desert || f.ski || f.skisuprg || f.segawski || f.skytargt);
  // For the excluded sets the whole loop is skipped, including start, coin and the service chord,
  // not just the directions and buttons.
  if (pads_apply) {
    const bool alt = f.wingwar || f.swa || f.vr;
    for (const PadSlot& slot : slots) {
      // Ports and bindings exist for two players, so a slot with a higher player number would
      // index past them.
      if (!Frame::usable(slot) || slot.player > 1) continue;
      const size_t pl = slot.player;
      u8& port = f.port[1 + pl];
      auto logical = [&](int button) { return logical_button_down(slot, button); };
      if (!alt && !f.gun_game) {
        if (logical(b_button1)) clear_bits(port, 0x01);
        if (logical(b_button2)) clear_bits(port, 0x02);
      }
      if (!alt) {
        if (logical(b_button3)) clear_bits(port, 0x04);
        if (logical(b_button4)) clear_bits(port, 0x08);
        if (logical(b_up)) clear_bits(port, 0x20);
        if (logical(b_down)) clear_bits(port, 0x10);
        if (logical(b_left)) clear_bits(port, 0x80);
        if (logical(b_right)) clear_bits(port, 0x40);
        // Shoulders double as buttons 3 and 4 while those keep their face
        // buttons and no direction or button already uses the shoulder.
        const auto& codes = bindings.buttons[pl];
        // The first eight bindings are buttons 1 to 4 and the four directions. Later entries are
        // not checked, so a shoulder bound to one of those still doubles as button 3 or 4.
        auto used = [&](i32 code) { return std::find(codes.begin(), codes.begin() + 8, code) != codes.begin() + 8; };
        if (codes[2] == 2 && !used(9) && raw_button_down(int(pl), slot.pad, 9)) clear_bits(port, 0x04);
        if (codes[3] == 3 && !used(10) && raw_button_down(int(pl), slot.pad, 10)) clear_bits(port, 0x08);
      }
      // View k is read from player 1's binding for logical button k, so one press can clear both a
      // view bit and that button's usual bit.
      if (game.vr_buttons_set && !f.wingwar && pl == 0) {
        for (size_t k = 0; k < views; ++k) {
          const rom::VrButton& entry = game.vr_buttons[k];
          if (entry.port <= 2 && binding_down(0, slot.pad, bindings.buttons[0][k])) {
            clear_bits(f.port[entry.port], entry.mask);
          }
        }
      }
      // The stick acts as a digital lever only if this player has no lateral or vertical analog
      // channel; otherwise steering would press directions as well. Half travel counts as a press:
      // x = -20000 clears 0x80, or 0x40 when the axis is inverted.
      if (!alt && !(pl == 0 ? f.p1_analog : f.p2_analog)) {
        i16 x = pad_axis(int(pl), slot.pad, 0);
        i16 y = pad_axis(int(pl), slot.pad, 1);
        if (bindings.axis_invert[pl][pad_aim_x]) x = negate(x);
        if (bindings.axis_invert[pl][pad_aim_y]) y = negate(y);
        if (x <= -16384) clear_bits(port, 0x80);
        if (x >= 16384) clear_bits(port, 0x40);
        if (y <= -16384) clear_bits(port, 0x20);
        if (y >= 16384) clear_bits(port, 0x10);
      }
      set_pad_buttons(f, slot);
      // While the chord is recognised, this slot's start and coin are held back, so its buttons do
      // not also start a game or add a credit.
      if (!service_test_chord(slot, sys)) {
        if (logical(b_start)) clear_bits(sys, pl == 0 ? m : u8(0x20));
        if (logical(b_coin)) clear_bits(sys, pl == 0 ? 0x01 : 0x02);
      }
    }
  }

  // 10.
  set_player1_layouts(f);

  // 11. Wheel buttons.
  if (m_wheel.joystick) {
    const int count = p::joystick_button_count(m_wheel.joystick);
    auto held = [&](int index) {
      // A negative number means unbound, and one past the wheel's button count is ignored, so
      // settings made for another wheel do no harm.
      const int button = m_wheel_settings.buttons[size_t(index)];
      return button >= 0 && button < count && p::joystick_button(m_wheel.joystick, button);
    };
    for (int k = 0; k < 4; ++k) {
      const rom::VrButton& entry = game.vr_buttons[size_t(k)];
      if (held(2 + k) && entry.port <= 2) clear_bits(f.port[entry.port], entry.mask);
    }
    if (held(0)) clear_bits(sys, m);
    if (held(1)) clear_bits(sys, 0x01);
    if (held(8)) clear_bits(sys, 0x04);
    if (held(9)) clear_bits(sys, 0x08);
  }

  // 12.
  bytes[0] = f.port[0];
  bytes[1] = f.port[1];
  bytes[2] = f.port[2];

  // 13. Analog channels.
  const float exponent = (f.topskatr || f.vr) ? 2.0f : 1.0f;
  // An exponent of 2 softens the stick around centre. With no dead zone and a sensitivity of 1,
  // half travel gives 0.5 + 0.5 * 0.25 = 0.625 of the range instead of 0.75.
  for (size_t i = 0; i < game.analog.size(); ++i) {
    const rom::AnalogChannel& c = game.analog[i];
    bytes[hw::InputBlock::analog + i] = c.control ? analog_channel_value(c, exponent, f.fishing) : 0;
  }

  // 14.
  set_throttle(f, block);

  // 15. Keyboard analog overrides.
  const bool left = key(sc::left), right = key(sc::right), up = key(sc::up), down = key(sc::down);
  // Runs after the pad and wheel values are in place, so a held key wins, while a released key or
  // two opposite keys leave the byte alone. On a reversed channel the ends swap: with a range of 0
  // to 255, right writes 0.
  for (size_t i = 0; i < game.analog.size(); ++i) {
    const rom::AnalogChannel& c = game.analog[i];
    u8& byte = bytes[hw::InputBlock::analog + i];
    const u8 lo = c.reverse ? c.max : c.min;
    const u8 hi = c.reverse ? c.min : c.max;
    switch (c.control) {
      case 1: case 5: case 6: case 12: case 13: case 15: case 16: case 18:
        if (left != right) byte = right ? hi : lo;
        break;
      case 7: case 14: case 17:
        // Down goes to the high end, matching a pad, where a positive vertical axis is down.
        if (up != down) byte = down ? hi : lo;
        break;
      case 2: case 4: case 19:
        if (key(sc::lctrl)) byte = hi;
        break;
      case 3:
        if (key(sc::lalt)) byte = hi;
        break;
      case 20:
        if (key(sc::rctrl)) byte = hi;
        break;
      default: break;
    }
  }

  // 16.
  set_late_rewrites(f, block);

  // 17.
  map_light_guns(block, game);

  // 18.
  bool any_pad = m_wheel.joystick != nullptr;
  // Only player 1's usable slots count. With neither pad nor wheel, write_gear leaves the gear
  // byte at 0 unless a gear key is held.
  for (const PadSlot& slot : slots) {
    if (slot.player == 0 && Frame::usable(slot)) any_pad = true;
  }
  if (game.gearbox) write_gear(block, game, any_pad);

  // 19. Sequential shift buttons in the player port.
  if (game.shift_buttons) {
    const int count = m_wheel.joystick ? p::joystick_button_count(m_wheel.joystick) : 0;
    auto wheel_held = [&](int index) {
      const int button = m_wheel_settings.buttons[size_t(index)];
      return button >= 0 && button < count && p::joystick_button(m_wheel.joystick, button);
    };
    const bool shift_up = key(sc::f1) || player1_binding_down(pad_gear_up) || wheel_held(6);
    const bool shift_down = key(sc::f2) || player1_binding_down(pad_gear_down) || wheel_held(7);
    // One set has the two shift bits the other way round.
    if (shift_up) clear_bits(bytes[1], f.vr ? 0x20 : 0x10);
    if (shift_down) clear_bits(bytes[1], f.vr ? 0x10 : 0x20);
  }

  // 20.
  if (touch.service) clear_bits(bytes[0], 0x08);
  if (touch.test) clear_bits(bytes[0], 0x04);

  // 21. Trace.
  for (size_t i = 0; i < game.analog.size(); ++i) {
    const u8 now = bytes[hw::InputBlock::analog + i];
    // The last value is stored even when debug logging is off, so turning it on later does not
    // report old changes.
    if (!game.analog[i].control || now == m_last_analog[i]) continue;
    if (log::level() <= log::debug) {
      log::write(log::debug, "input: analog %zu %02X -> %02X", i, m_last_analog[i], now);
    }
    m_last_analog[i] = now;
  }
  if (bytes[1] != m_last_port1) {
    if (log::level() <= log::debug) log::write(log::debug, "input: in1 %02X -> %02X", m_last_port1, bytes[1]);
    m_last_port1 = bytes[1];
  }
}

// The gear byte has one bit per position: bit 0 is neutral and bit g is gear g, so third gear is
// 0x08. m_gear keeps the sequential position from 0 to 4 between calls.
void Input::write_gear(hw::InputBlock& block, const rom::GameSpec& game, bool any_pad) {
  // A change of game restarts from its own first gear, capped at 4, the highest position the byte
  // is given, and drops any pending pass through neutral.
  if (game.name != m_gear_set) {
    m_gear = i32(std::min<u32>(game.start_gear, 4));
    m_gear_set = game.name;
    m_neutral_countdown = 0;
  }
  const int count = m_wheel.joystick ? p::joystick_button_count(m_wheel.joystick) : 0;
  auto wheel_held = [&](int index) {
    const int button = m_wheel_settings.buttons[size_t(index)];
    return button >= 0 && button < count && p::joystick_button(m_wheel.joystick, button);
  };
  // Explicit selection: F1-F4 and F5 neutral, or the wheel's H-shifter.
  u8 selected = 0;
  static constexpr int gear_keys[5] = {sc::f5, sc::f1, sc::f2, sc::f3, sc::f4};
  // If several positions are held, the byte shows them all but m_gear keeps the highest: F1 with
  // F3 gives 0x0A and leaves third gear.
  for (int g = 0; g <= 4; ++g) {
    const bool by_key = key(gear_keys[g]);
    const bool by_wheel = wheel_held(g == 0 ? 15 : 10 + g);
    if (by_key || by_wheel) {
      m_gear = g;
      selected = u8(selected | (1u << g));
    }
  }
  if (selected) m_neutral_countdown = 0;
  // Converts milliseconds to frames, rounding up: 100 ms is 5.75 frames and becomes 6, while 0 ms
  // stays 0 and skips the neutral pass.
  const i32 neutral_frames =
      i32(double(m_wheel_settings.shift_neutral_ms) * 57.5245 / 1000.0 + 0.999);
  // Sequential shifting, each source with its own edges. Between two gears
  // the lever passes neutral for a moment; from or to neutral it does not.
  auto shift = [&](bool up_now, bool& up_latch, bool down_now, bool& down_latch) {
    const i32 before = m_gear;
    // The latch makes a held button shift once. At either end the gear stays put, so no neutral
    // pass starts there.
    if (up_now && !up_latch) m_gear = std::min(m_gear + 1, 4);
    if (down_now && !down_latch) m_gear = std::max(m_gear - 1, 0);
    up_latch = up_now;
    down_latch = down_now;
    if (m_gear != before && before != 0 && m_gear != 0) m_neutral_countdown = neutral_frames;
  };
  shift(wheel_held(6), m_wheel_gear_up_latch, wheel_held(7), m_wheel_gear_down_latch);
  shift(player1_binding_down(pad_gear_up), m_pad_gear_up_latch,
        player1_binding_down(pad_gear_down), m_pad_gear_down_latch);

  bool h_shifter = false;
  // Counts as an H-shifter when any of the four gear positions is bound to a button the wheel
  // really has; without a wheel, count is 0 and this stays false.
  for (int g = 11; g <= 14; ++g) {
    const int button = m_wheel_settings.buttons[size_t(g)];
    if (button >= 0 && button < count) h_shifter = true;
  }
  u8& byte = block.bytes[hw::InputBlock::gear];
  // A position held now outranks everything, then a released H-shifter, then the sequential gear.
  if (selected) {
    byte = selected;
  } else if (h_shifter && m_wheel_settings.shifter_neutral) {
    // A released H-shifter stands in neutral.
    byte = 1;
    // Clearing the stored gear also undoes any sequential shift made earlier in this call.
    m_gear = 0;
    m_neutral_countdown = 0;
  } else if (any_pad) {
    byte = m_neutral_countdown > 0 ? 1 : u8(1u << m_gear);
  } else {
    byte = 0;
  }
  // Counted down after the byte is written, so a pass of 6 frames shows neutral for exactly 6
  // calls.
  if (m_neutral_countdown > 0) --m_neutral_countdown;
}

// Gives the inputs a timed script holds down at a frame, as set bits rather than cleared ones.
// Each press lasts 12 frames, counted from first; the early return keeps the unsigned subtraction
// from wrapping.
u16 coin_at_mask(u64 frame, u64 first, u8 start1) {
  if (frame < first) return 0;
  const u64 t = frame - first;
  const u16 start = start1 == 0 ? 0x10 : start1;
  auto in = [&](u64 from) { return t >= from && t < from + 12; };
  u16 mask = 0;
  if (in(0) || in(42)) mask |= 0x01;
  // Start is pressed every 84 frames from 84 on. The last term continues that rhythm from 420 with
  // 40 more presses, the last at 3696. At t = 430, 10 % 84 is below 12, so start is held.
  if (in(84) || in(168) || in(252) || in(336) || (t >= 420 && t < 420 + 3360 && (t - 420) % 84 < 12)) {
    mask |= start;
  }
  // 0x100 lies above the byte-wide start mask, so the two cannot collide.
  if (in(204)) mask |= 0x100;
  return mask;
}

}  // namespace vrn::osd
