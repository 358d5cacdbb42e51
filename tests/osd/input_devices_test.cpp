// Player positions, hot-plug, the wheel and the Guide chords, on SDL2's
// virtual joysticks.
#include "tests/osd/sdl_pads.h"

namespace vrn::osd::testing {
namespace {

using Devices = SdlPads;

// Numbers in the order of SDL2's game controller buttons; the tests press the virtual pad's
// buttons by the same numbers.
constexpr int guide = 5, button_x = 2, button_a = 0, start_button = 6, left_stick = 7;

// In slot order, which is the order the pads were taken, not sorted by player: after a replug it
// can read {1, 0}.
std::vector<u32> players_of(const Input& input) {
  std::vector<u32> out;
  for (const PadSlot& s : input.slots()) out.push_back(s.player);
  return out;
}

TEST_F(Devices, preferred_path_takes_player_1_at_start) {
  // The preferred pad is attached second, so going by arrival alone would make it player 2. Both
  // are attached before start, so this covers the pads found at init.
  Stick& first = pad("Pad One", "/dev/input/event3");
  Stick& second = pad("Pad Two", "/dev/input/event7");
  Input& in = start("/dev/input/event7");
  ASSERT_EQ(in.slots().size(), 2u);
  EXPECT_EQ(in.slots()[0].id, second.id);
  EXPECT_EQ(in.slots()[0].player, 0u);
  EXPECT_EQ(in.slots()[1].id, first.id);
  EXPECT_EQ(in.slots()[1].player, 1u);
  // Names are listed by player position.
  EXPECT_EQ(in.pad_names(), (std::vector<std::string>{"Pad Two", "Pad One"}));
}

TEST_F(Devices, a_pad_added_while_the_preferred_one_waits_goes_to_player_2) {
  Input& in = start("/dev/input/event9");
  Stick& preferred = pad("Preferred", "/dev/input/event9");
  Stick& other = pad("Other", "/dev/input/event4");
  // The stranger's arrival is handled before the preferred pad's.
  platform::InputEvent added;
  added.kind = platform::InputEvent::gamepad_added;
  added.id = other.id;
  // The preferred pad is already attached but not yet announced to Input, so position 0 is held
  // for it and the stranger gets position 1.
  in.handle_event(added);
  // This delivers the queued arrivals of both pads. The stranger is announced a second time and
  // must not get another slot, hence exactly two below.
  pump();
  ASSERT_EQ(in.slots().size(), 2u);
  EXPECT_EQ(in.slots()[0].id, other.id);
  EXPECT_EQ(in.slots()[0].player, 1u);
  EXPECT_EQ(in.slots()[1].id, preferred.id);
  EXPECT_EQ(in.slots()[1].player, 0u);
}

TEST_F(Devices, a_third_pad_idles_and_a_replugged_pad_takes_the_free_position) {
  Input& in = start();
  Stick& one = pad("One");
  pad("Two");
  pad("Three");
  pump();
  // One slot per pad although SDL2 announces each twice (joystick and
  // controller), and no third position.
  EXPECT_EQ(players_of(in), (std::vector<u32>{0, 1}));
  detach(one);
  pump();
  // The idle third pad does not move up when position 0 comes free; the next pad to arrive takes
  // it.
  EXPECT_EQ(players_of(in), (std::vector<u32>{1}));
  // The list keeps an entry for a vacant position, so player 2's name does not slide into player
  // 1's place.
  EXPECT_EQ(in.pad_names()[0], "");
  Stick& again = pad("One again");
  pump();
  ASSERT_EQ(in.slots().size(), 2u);
  EXPECT_EQ(in.slots()[1].id, again.id);
  EXPECT_EQ(in.slots()[1].player, 0u);
  EXPECT_EQ(in.pad_names()[0], "One again");
}

TEST_F(Devices, events_naming_unknown_devices_are_ignored) {
  Input& in = start();
  pad("One");
  pump();
  for (auto kind : {platform::InputEvent::gamepad_added, platform::InputEvent::gamepad_removed,
                    platform::InputEvent::joystick_added, platform::InputEvent::joystick_removed}) {
    platform::InputEvent e;
    e.kind = kind;
    // An id that no attached device has. The removals matter as much as the arrivals: neither this
    // id nor no_joystick may cost the real pad its slot.
    e.id = 4242;
    in.handle_event(e);
    e.id = platform::no_joystick;
    in.handle_event(e);
  }
  EXPECT_EQ(in.slots().size(), 1u);
}

TEST_F(Devices, wheels_taken_and_refused) {
  struct Case {
    const char* what;
    int type;
    int axes;
    const char* name;
    bool taken;
  } cases[] = {
      {"wheel-typed", SDL_JOYSTICK_TYPE_WHEEL, 3, "Racing Wheel", true},
      {"unknown with three axes", SDL_JOYSTICK_TYPE_UNKNOWN, 3, "Pedal box", true},
      {"unknown with one axis", SDL_JOYSTICK_TYPE_UNKNOWN, 1, "Knob", false},
      {"named like a gun", SDL_JOYSTICK_TYPE_UNKNOWN, 3, "Ultimarc AIMTRAK", false},
      {"named gun", SDL_JOYSTICK_TYPE_UNKNOWN, 3, "Light Gun 2", false},
      {"arcade stick", SDL_JOYSTICK_TYPE_ARCADE_STICK, 3, "Stick", false},
  };
  // The two gun-named devices have the same type and axis count as the pedal box, so only the name
  // can refuse them, whatever its letter case. The arcade stick has three axes as well and is
  // refused by its type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stick& s = attach(c.type, c.axes, 8, c.name);
    Input& in = start();
    EXPECT_EQ(in.wheel().joystick != nullptr, c.taken);
    EXPECT_TRUE(in.slots().empty());
    // Input is dropped before its device is detached, so the next case starts with neither of them
    // left over.
    input.reset();
    detach(s);
    pump();
  }
}

TEST_F(Devices, a_second_wheel_is_ignored_and_a_replugged_one_is_taken) {
  Input& in = start();
  Stick& first = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel A");
  pump();
  ASSERT_NE(in.wheel().joystick, nullptr);
  EXPECT_EQ(in.wheel().id, first.id);
  Stick& second = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel B");
  pump();
  EXPECT_EQ(in.wheel().id, first.id);
  detach(first);
  pump();
  // Wheel B is still attached, yet it does not take over: it was passed by when it arrived. A
  // wheel arriving afterwards is taken, as Wheel C shows.
  EXPECT_EQ(in.wheel().joystick, nullptr);
  detach(second);
  Stick& third = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel C");
  pump();
  EXPECT_EQ(in.wheel().id, third.id);
}

TEST_F(Devices, pedals_are_found_by_where_they_rest) {
  struct Case {
    const char* what;
    int rest1, rest2;
    i32 accel, brake;
    bool accel_inverted, brake_inverted;
  } cases[] = {
      {"resting at +32767: inverted", 32767, 32767, 1, 2, true, true},
      {"resting at -32768: upright", -32768, -32768, 1, 2, false, false},
      {"all near centre: axes 1 and 2", 0, 100, 1, 2, false, false},
  };
  // Input judges the pedals by their position at opening, so the axes are set before it starts. A
  // pedal resting at the top of its range reads lower as it is pressed, hence inverted. Axis 3 is
  // never touched and must not be picked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stick& w = attach(SDL_JOYSTICK_TYPE_WHEEL, 4, 8, "Wheel");
    set_axis(w, 1, c.rest1);
    set_axis(w, 2, c.rest2);
    // Values set on a virtual joystick become readable at the next update; without this Input
    // would open the wheel with the axes at their defaults.
    SDL_JoystickUpdate();
    Input& in = start();
    EXPECT_EQ(in.wheel().steer_axis, 0);
    EXPECT_EQ(in.wheel().accel_axis, c.accel);
    EXPECT_EQ(in.wheel().brake_axis, c.brake);
    EXPECT_EQ(in.wheel().accel_inverted, c.accel_inverted);
    EXPECT_EQ(in.wheel().brake_inverted, c.brake_inverted);
    input.reset();
    detach(w);
    pump();
  }
}

TEST_F(Devices, wheel_steering_reads_centre_until_it_moves) {
  Stick& w = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  set_axis(w, 0, 30000);  // a stale reading at opening
  SDL_JoystickUpdate();
  SDL_FlushEvent(SDL_JOYAXISMOTION);  // its motion was before the wheel was opened
  WheelSettings settings;
  // Wheel range and lock are equal, so the axis maps to the channel without scaling.
  settings.steer_degrees = 270;
  settings.lock_degrees = 270;
  Input& in = start("", "", settings);
  rom::AnalogChannel steer;
  steer.control = 1;
  steer.min = 0x00;
  steer.max = 0xFE;
  steer.rest = 0x7F;
  u8 value = 0;
  ASSERT_TRUE(in.wheel_channel_value(steer, value));
  EXPECT_EQ(value, 0x7F);  // exact centre
  // One step away from the stale value is enough for a motion event, and from then on the real
  // reading counts: 30001 / 32767 = 0.916 of full lock, giving about 0.958 * 0xFE = 243, or 0xF3.
  set_axis(w, 0, 30001);
  pump();
  ASSERT_TRUE(in.wheel_channel_value(steer, value));
  EXPECT_GT(value, 0xF0);
}

TEST_F(Devices, wheel_range_scales_with_the_steering_lock) {
  Stick& w = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  WheelSettings settings;
  // This wheel turns 450 degrees each way while the game locks at 135, so the axis is scaled by
  // 900 / 270. The value 9830 is 0.3 of the axis, and 0.3 * 900 / 270 = 1, full lock.
  settings.steer_degrees = 900;
  settings.lock_degrees = 270;
  Input& in = start("", "", settings);
  rom::AnalogChannel steer;
  steer.control = 1;
  steer.min = 0x10;
  steer.max = 0xF0;
  struct Case {
    int axis;
    u8 byte;
  } cases[] = {
      {9830, 0xF0},    // 135 degrees right of centre: full lock
      {-9831, 0x10},   // and left
      {32767, 0xF0},   // beyond: clamped
      {0, 0x80},       // centre: truncation of 0xE0 * 0.5 + 0x10 + 0.5
      {3277, 0xA5},    // 45 degrees: a third of the way from centre to full lock
  };
  for (const Case& c : cases) {
    // Setting an axis to the value it already has brings no motion event, and steering reads
    // centre until there is one. Going to 1 first makes sure that the zero case moves; for the
    // others the second round changes nothing.
    set_axis(w, 0, c.axis == 0 ? 1 : c.axis);
    pump();
    set_axis(w, 0, c.axis);
    pump();
    u8 value = 0;
    ASSERT_TRUE(in.wheel_channel_value(steer, value));
    // For 3277 the axis is at 0.1, a third of the lock, so 0x10 + 0xE0 * (0.5 + 0.333 / 2) + 0.5 =
    // 165.8, truncated to 165, or 0xA5.
    EXPECT_NEAR(value, c.byte, 1) << c.axis;
  }
}

TEST_F(Devices, wheel_menu_button_fires_on_its_first_frame) {
  Stick& w = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  WheelSettings settings;
  // Entry 10 of the table is the menu button, set here to the last of the wheel's eight, numbered
  // 0 to 7.
  settings.buttons[10] = 7;
  Input& in = start("", "", settings);
  EXPECT_FALSE(in.wheel_menu_pressed());
  set_button(w, 7, true);
  pump();
  EXPECT_TRUE(in.wheel_menu_pressed());
  // Asking uses up the press: no pump lies between the two calls, and the button is still down.
  EXPECT_FALSE(in.wheel_menu_pressed());
  set_button(w, 7, false);
  pump();
  EXPECT_FALSE(in.wheel_menu_pressed());
  settings.buttons[10] = 8;  // past the wheel's buttons
  in.apply_settings(settings);
  EXPECT_FALSE(in.wheel_menu_pressed());
}

TEST_F(Devices, guide_chords_fire_once_and_keep_the_pad_from_the_game) {
  Stick& p = pad("Pad");
  Input& in = start();
  rom::GameSpec game;
  game.name = "chords";
  hw::InputBlock block;
  std::array<bool, 7> out{};

  set_button(p, guide, true);
  pump();
  in.pad_shortcuts(out, true);
  // Guide alone triggers nothing; it takes a second button.
  EXPECT_EQ(out, (std::array<bool, 7>{}));
  set_button(p, button_x, true);
  pump();
  in.pad_shortcuts(out, true);
  EXPECT_EQ(out, (std::array<bool, 7>{false, true, false, false, false, false, false}));
  in.pad_shortcuts(out, true);
  EXPECT_FALSE(out[1]);  // once only
  set_button(p, guide, false);
  pump();
  // Letting go of Guide first must not turn the X still held into a press for the game, so X stays
  // suppressed until it is released.
  in.pad_shortcuts(out, true);
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[1], 0xFF);  // X stays silent while held
  set_button(p, button_x, false);
  pump();
  // X is seen up in a frame of its own, so the next press counts as a new one and not as the rest
  // of the chord.
  in.pad_shortcuts(out, true);
  set_button(p, button_x, true);
  pump();
  in.pad_shortcuts(out, true);
  EXPECT_EQ(out, (std::array<bool, 7>{}));
  in.write_machine_inputs(block, game);
  // 0xFB is 1111 1011: bit 2, button 3, is clear because it is pressed.
  EXPECT_EQ(block.bytes[1], 0xFB);  // button 3 once more

  // D-pad right with Guide: held, not a one-shot.
  set_button(p, button_x, false);
  set_button(p, guide, true);
  set_button(p, 14, true);
  pump();
  in.pad_shortcuts(out, true);
  EXPECT_TRUE(out[5]);
  in.pad_shortcuts(out, true);
  EXPECT_TRUE(out[5]);
}

TEST_F(Devices, with_shortcuts_off_guide_combinations_reach_the_game) {
  Stick& p = pad("Pad");
  Input& in = start();
  rom::GameSpec game;
  game.name = "chords";
  hw::InputBlock block;
  std::array<bool, 7> out{};
  set_button(p, guide, true);
  set_button(p, button_x, true);
  set_button(p, button_a, true);
  pump();
  in.pad_shortcuts(out, false);
  EXPECT_EQ(out, (std::array<bool, 7>{}));
  // No button is marked for withholding either, or X would be missing from the game's byte below.
  EXPECT_EQ(in.slots()[0].chord_suppress, 0);
  in.write_machine_inputs(block, game);
  // 0xFA is 1111 1010, with bits 0 and 2 clear; Guide itself leaves no trace in this byte.
  EXPECT_EQ(block.bytes[1], 0xFA);  // buttons 1 and 3
}

TEST_F(Devices, overlay_queries) {
  Stick& p = pad("Pad");
  Input& in = start();
  EXPECT_EQ(in.pressed_pad_button(0), -1);
  // Nobody holds position 1, and an empty position reads like a pad with nothing pressed.
  EXPECT_EQ(in.pressed_pad_button(1), -1);
  set_button(p, 9, true);
  set_button(p, 12, true);
  set_button(p, 20, true);  // the touchpad click SDL2 maps nowhere here
  pump();
  // With 9 and 12 both down, the lowest number is reported.
  EXPECT_EQ(in.pressed_pad_button(0), 9);
  EXPECT_TRUE(in.pad_button_down(0, 12));
  EXPECT_FALSE(in.pad_button_down(0, -1));
  EXPECT_FALSE(in.pad_button_down(0, 23));  // SDL3's extra buttons never press
  EXPECT_FALSE(in.pad_button_down(1, 12));

  std::array<i16, 6> rest{};
  // The resting values are taken first, and moved_pad_axis measures each axis against them: it
  // picks the one farthest from rest, if that is more than 12000 away.
  in.read_pad_axes(0, rest);
  EXPECT_EQ(rest, (std::array<i16, 6>{}));
  struct Case {
    std::array<int, 6> axes;
    int moved;
    bool above;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, -1, false},
      {{12000, 0, 0, 0, 0, 0}, -1, false},          // not past 12000
      {{0, -20000, 0, 0, 0, 0}, 1, false},
      {{15000, 0, -15000, 0, 0, 0}, 0, true},       // tie: the lower axis
      {{0, 0, 0, 0, 0, 30000}, 5, true},
  };
  for (const Case& c : cases) {
    for (int a = 0; a < 6; ++a) set_axis(p, a, c.axes[size_t(a)]);
    pump();
    // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails the
    // check. It is compared only when an axis is reported.
    bool above = !c.above;
    EXPECT_EQ(in.moved_pad_axis(0, rest, &above), c.moved);
    if (c.moved >= 0) {
      EXPECT_EQ(above, c.above);
    }
  }
  EXPECT_EQ(in.moved_pad_axis(1, rest), -1);
}

TEST_F(Devices, shutdown_is_idempotent_and_listing_without_pads_reads_empty) {
  Input& in = start();
  // Two entries even without a pad, one for each player position.
  EXPECT_EQ(in.pad_names(), (std::vector<std::string>{"", ""}));
  in.shutdown();
  // The second call finds everything already closed and must do no harm.
  in.shutdown();
  EXPECT_TRUE(in.slots().empty());
}

}  // namespace
}  // namespace vrn::osd::testing
