// The per-frame input image: one row per behaviour, each on a game record
// made for it (named after the set whose layout it needs), with the keys,
// pad buttons and axes held and the bytes expected.
#include <cmath>
#include <functional>

#include "app/pad_bindings.h"
#include "tests/osd/sdl_pads.h"

namespace vrn::osd::testing {
namespace {

namespace sc = platform::scancode;
using Mapping = SdlPads;

// These numbers go straight into the binding tables as well as into set_button, so a row can bind
// a button by writing its name. They are not consecutive: 8 has no name here.
enum : int { A = 0, B = 1, X = 2, Y = 3, BACK = 4, GUIDE = 5, START = 6, L3 = 7, LB = 9, RB = 10,
             UP = 11, DOWN = 12, LEFT = 13, RIGHT = 14 };
// In a binding an axis direction is written as 100 plus the axis number for its positive side and
// 200 plus it for its negative side, so 101 is LY pushed down and 201 is LY pushed up.
enum : int { LX = 0, LY = 1, RX = 2, RY = 3, LT = 4, RT = 5 };

// Control picks the input that drives the channel, and min, max and rest are bytes in the finished
// image. A reversed channel is mirrored within its own range, so the result is min + max - value.
rom::AnalogChannel channel(u8 control, u8 min, u8 max, u8 rest, bool reverse = false) {
  rom::AnalogChannel c;
  c.control = control;
  c.min = min;
  c.max = max;
  c.rest = rest;
  c.reverse = reverse;
  return c;
}

// Axes are pairs of axis number and raw value. Whatever a row does not list is released, because
// run() lets go of everything before it applies the lists.
struct Held {
  std::vector<int> buttons = {};
  std::vector<std::pair<int, int>> axes = {};
};

// A null game leaves a plain spec named "generic". Only the bytes listed in expect are compared,
// so a row says nothing about the others, except byte 4, which run() checks itself.
struct Row {
  const char* behaviour;
  std::function<void(rom::GameSpec&)> game;
  std::vector<int> keys;
  Held pad1;
  Held pad2;
  // Byte 0 is the system port, 1 and 2 are the player ports, 3 is the extra port, and analog
  // channel n lands in byte 5 + n.
  std::vector<std::pair<size_t, u8>> expect;  // byte, value
  // Runs after run() has put the default bindings and an empty touch pad in place, so what it
  // changes there holds for this row alone.
  std::function<void(Input&)> setup = nullptr;
};

class MappingRows : public Mapping {
 protected:
  // All rows of a table share one Input and two pads, so each row first undoes what the row before
  // it held. The game spec and the image are built new for each row.
  void run(const std::vector<Row>& rows) {
    Stick& one = pad("Pad 1");
    Stick& two = pad("Pad 2");
    Input& in = start();
    // Both pads must have a slot before any row runs, or the player 2 expectations would fail for
    // the wrong reason.
    ASSERT_EQ(in.slots().size(), 2u);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.behaviour);
      rom::GameSpec game;
      game.name = "generic";
      if (row.game) row.game(game);
      // Bindings and touch state are the only parts of Input put back here. Another member changed
      // by a setup, such as stick_dead_zone, keeps its value for the later rows of the same table.
      in.bindings = PadBindings{};
      in.touch = TouchPad{};
      if (row.setup) row.setup(in);
      // Both pads are released before either is set, so a button or axis held by the previous row
      // cannot leak into this one.
      for (Stick* s : {&one, &two}) release_all(*s);
      for (int b : row.pad1.buttons) set_button(one, b, true);
      for (auto [a, v] : row.pad1.axes) set_axis(one, a, v);
      for (int b : row.pad2.buttons) set_button(two, b, true);
      for (auto [a, v] : row.pad2.axes) set_axis(two, a, v);
      // The pump comes after the last pad change and before the image is built, so the row's whole
      // pad state is in place when the bytes are written.
      pump();
      std::fill(keys.begin(), keys.end(), 0);
      for (int k : row.keys) keys[size_t(k)] = 1;
      platform::input_seam::set_keyboard(keys);
      hw::InputBlock block;
      // A value no port or channel here would produce by being idle, so a write to byte 4 shows up
      // in the check after the loop.
      block.bytes[4] = 0x5A;  // never written
      in.write_machine_inputs(block, game);
      for (auto [index, value] : row.expect) {
        // The casts make a failure print the two bytes as numbers instead of characters.
        EXPECT_EQ(int(block.bytes[index]), int(value)) << "byte " << index;
      }
      EXPECT_EQ(block.bytes[4], 0x5A);
    }
  }
};

// Port bits are 0 while held, so an idle port reads 0xFF. In a player port bits 0 to 3 are buttons
// 1 to 4, then come down, up, right and left. A, B, X, Y, Up and Left together clear bits 0 to 3,
// 5 and 7, which leaves 0x50.
TEST_F(MappingRows, generic_mapping) {
  // Two limits differ by one step. The stick presses a direction from 16384 on, but a button bound
  // to that stick direction needs more: 16385 clears bits 4 and 0 (0xEE), while 16384 clears only
  // bit 4 (0xEF).
  const std::vector<Row> rows = {
      {"nothing held: ports idle, analog at rest",
       [](rom::GameSpec& g) {
         g.analog[0] = channel(1, 0x10, 0xF0, 0x80);
         // The rest of 0x20 differs from the min of 0x00, so the row shows that a released pedal
         // starts from its rest. Channels that were given no control read 0, as bytes 7 and 12 do.
         g.analog[1] = channel(2, 0x00, 0xFF, 0x20);
       },
       {}, {}, {},
       {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {5, 0x80}, {6, 0x20}, {7, 0}, {12, 0}}},
      {"system keys",
       nullptr, {sc::num5, sc::num6, sc::num9, sc::num0}, {}, {}, {{0, 0xF0}}},
      {"start 1 elsewhere: key 1 clears the game's mask",
       [](rom::GameSpec& g) { g.start1 = 0x04; }, {sc::num1}, {}, {}, {{0, 0xFB}}},
      {"start 1 elsewhere: the pad's start clears it directly",
       [](rom::GameSpec& g) { g.start1 = 0x04; }, {}, {{START}}, {}, {{0, 0xFB}}},
      {"player 2's start is always bit 5",
       [](rom::GameSpec& g) { g.start1 = 0x04; }, {}, {}, {{START, BACK}}, {{0, 0xDD}}},
      {"player keys", nullptr, {sc::left, sc::z, sc::a, sc::k}, {}, {}, {{1, 0x7E}, {2, 0x77}}},
      {"pad buttons and D-pad", nullptr, {}, {{A, B, X, Y, UP, LEFT}}, {{DOWN, RIGHT}},
       {{1, 0x50}, {2, 0xAF}}},
      {"the left stick presses directions from 16384", nullptr, {},
       {{}, {{LX, 16384}, {LY, -16383}}}, {{}, {{LX, -16384}, {LY, 16384}}},
       {{1, 0xBF}, {2, 0x6F}}},
      {"with a player-1 analog channel the stick presses no direction",
       [](rom::GameSpec& g) { g.analog[0] = channel(6, 0, 0xFF, 0x80); }, {},
       {{}, {{LX, 30000}}}, {{}, {{LX, 30000}}}, {{1, 0xFF}, {2, 0xBF}}},
      {"inverted aim axes turn the stick's directions round",
       nullptr, {}, {{}, {{LY, -32768}}}, {}, {{1, 0xEF}},
       [](Input& in) { in.bindings.axis_invert[0][pad_aim_y] = true; }},
      {"shoulders stand in for buttons 3 and 4", nullptr, {}, {{LB, RB}}, {}, {{1, 0xF3}}},
      {"a shoulder bound elsewhere is not button 3", nullptr, {}, {{LB}}, {}, {{1, 0xFE}},
       [](Input& in) { in.bindings.buttons[0][pad_button1] = LB; }},
      {"Guide and Start press no start", nullptr, {}, {{GUIDE, START}}, {}, {{0, 0xFF}}},
      {"Guide and L3 press service", nullptr, {}, {{GUIDE, L3}}, {}, {{0, 0xF7}}},
      {"in a gun game buttons 1 and 2 are the gun's trigger and reload",
       [](rom::GameSpec& g) { g.has_lightgun = true; }, {}, {{A, X}}, {}, {{1, 0xFA}}},
      {"view buttons from keys and the pad",
       [](rom::GameSpec& g) {
         g.vr_buttons_set = true;
         g.vr_buttons_count = 2;
         // Each entry is a byte index and the mask cleared in it: 0xFF without 0x40 is 0xBF in
         // byte 0, and 0xFF without 0x80 is 0x7F in byte 2. Pad button A still presses button 1 in
         // byte 1 besides.
         g.vr_buttons[0] = {0, 0x40};
         g.vr_buttons[1] = {2, 0x80};
       },
       {sc::n}, {{A}}, {}, {{0, 0xBF}, {2, 0x7F}, {1, 0xFE}}},
      {"a button bound to left stick down presses past 16384", nullptr, {},
       {{}, {{LY, 16385}}}, {}, {{1, 0xEE}},
       [](Input& in) { in.bindings.buttons[0][pad_button1] = 101; }},
      {"and is released at exactly 16384", nullptr, {}, {{}, {{LY, 16384}}}, {}, {{1, 0xEF}},
       [](Input& in) { in.bindings.buttons[0][pad_button1] = 101; }},
      {"keyboard analog overrides, reversed channels swapped",
       [](rom::GameSpec& g) {
         g.analog[0] = channel(1, 0x10, 0xF0, 0x80);
         // Up would give this channel its min of 0x10; being reversed, it gets the max of 0xF0.
         // The reversed brake two lines down goes the other way, to 0x00.
         g.analog[1] = channel(7, 0x10, 0xF0, 0x80, true);
         g.analog[2] = channel(2, 0x00, 0xC0, 0x00);
         g.analog[3] = channel(3, 0x00, 0xC0, 0x00, true);
         g.analog[4] = channel(20, 0x00, 0x90, 0x00);
         // This control reads the middle of its range when nothing moves it, (0x00 + 0x90) / 2 =
         // 0x48. The rest of 0x33 is there to show that it is not used.
         g.analog[5] = channel(21, 0x00, 0x90, 0x33);  // no key moves it
       },
       {sc::right, sc::up, sc::lctrl, sc::lalt, sc::rctrl}, {}, {},
       {{5, 0xF0}, {6, 0xF0}, {7, 0xC0}, {8, 0x00}, {9, 0x90}, {10, 0x48}}},
      {"both of Left and Right held override nothing",
       [](rom::GameSpec& g) { g.analog[0] = channel(1, 0x10, 0xF0, 0x80); },
       {sc::left, sc::right}, {}, {}, {{5, 0x80}}},
      {"extra port idle", nullptr, {}, {}, {}, {{3, 0xFF}}},
  };
  run(rows);
}

// Centre is the middle of min and max, not rest, and halves round up: 0x11 to 0xF0 has its middle
// at 128.5, which reads 0x81 although rest is 0x80. A slot without an axis reads the same centre,
// 0x7F for 0x00 to 0xFE.
TEST_F(MappingRows, analog_channels) {
  const std::vector<Row> rows = {
      {"a pedal at rest reads its rest",
       [](rom::GameSpec& g) {
         g.analog[0] = channel(2, 0x10, 0xF0, 0x10);
         // The same pedal mirrored: 0x10 + 0xF0 - 0x10 gives 0xF0 at rest, and the next row has it
         // fall to 0x10 when fully pressed.
         g.analog[1] = channel(2, 0x10, 0xF0, 0x10, true);
       },
       {}, {}, {}, {{5, 0x10}, {6, 0xF0}}},
      {"a pedal fully pressed",
       [](rom::GameSpec& g) {
         g.analog[0] = channel(2, 0x10, 0xF0, 0x10);
         g.analog[1] = channel(2, 0x10, 0xF0, 0x10, true);
       },
       {}, {{}, {{RT, 32767}}}, {}, {{5, 0xF0}, {6, 0x10}}},
      {"a brake on the left trigger at 1024 is released",
       [](rom::GameSpec& g) { g.analog[0] = channel(3, 0x00, 0xFF, 0x00); }, {},
       {{}, {{LT, 1024}}}, {}, {{5, 0x00}}},
      {"and at 32767 fully pressed",
       [](rom::GameSpec& g) { g.analog[0] = channel(3, 0x00, 0xFF, 0x00); }, {},
       {{}, {{LT, 32767}}}, {}, {{5, 0xFF}}},
      {"a stick inside the dead zone reads exact centre",
       [](rom::GameSpec& g) { g.analog[0] = channel(6, 0x11, 0xF0, 0x80); }, {},
       {{}, {{LX, 1600}}}, {}, {{5, 0x81}}},
      {"a stick pushed full right and inverted",
       [](rom::GameSpec& g) {
         g.analog[0] = channel(6, 0x00, 0xFF, 0x80);
         // Pushed fully up, this channel would read 0x00; the inverted aim axis set below turns
         // that into 0xFF.
         g.analog[1] = channel(7, 0x00, 0xFF, 0x80);
       },
       {}, {{}, {{LX, 32767}, {LY, -32768}}}, {}, {{5, 0xFF}, {6, 0xFF}},
       [](Input& in) { in.bindings.axis_invert[0][pad_aim_y] = true; }},
      {"a slot with no axis reads centre",
       [](rom::GameSpec& g) { g.analog[0] = channel(6, 0x00, 0xFE, 0x00); }, {},
       {{}, {{LX, 32767}}}, {}, {{5, 0x7F}},
       [](Input& in) { in.bindings.axes[0][pad_aim_x] = -2; }},
      {"a pedal pressed by its button",
       [](rom::GameSpec& g) { g.analog[0] = channel(2, 0x20, 0xE0, 0x20); }, {}, {{A}}, {},
       {{5, 0xE0}, {1, 0xFE}},
       [](Input& in) { in.bindings.axis_buttons[0][pad_accel] = A; }},
      {"a fishing game's second stick is player 1's right stick",
       [](rom::GameSpec& g) {
         // This input bit marks a fishing game. With it, controls 10 and 11 follow player 1's
         // right stick; without it, control 10 follows player 2's stick, as the last row shows
         // with the two pads pushed opposite ways.
         g.inputs = 1u << 18;
         g.analog[0] = channel(10, 0x00, 0xFF, 0x80);
         g.analog[1] = channel(11, 0x00, 0xFF, 0x80);
       },
       {}, {{}, {{RX, 32767}, {RY, -32768}}}, {}, {{5, 0xFF}, {6, 0x00}}},
      {"without fishing, p2x is player 2's",
       [](rom::GameSpec& g) { g.analog[0] = channel(10, 0x00, 0xFF, 0x80); }, {},
       {{}, {{LX, 32767}}}, {{}, {{LX, -32768}}}, {{5, 0x00}}},
  };
  run(rows);
}

TEST_F(MappingRows, touch_pad_merges_into_player_1) {
  const std::vector<Row> rows = {
      {"a touch stick further out than the real one wins",
       [](rom::GameSpec& g) { g.analog[0] = channel(6, 0x00, 0xFE, 0x7F); }, {},
       {{}, {{LX, 10000}}}, {}, {{5, 0x31}},
       [](Input& in) {
         in.touch.active = true;
         // The larger deflection is taken whole; the two are not added. Here -20000 beats 10000:
         // 0.5 - 20000 / 32767 / 2 is about 0.195, and times 254 that is 49.5, just under the
         // half, so it reads 49 or 0x31.
         in.touch.axes[LX] = -20000;
         in.stick_dead_zone = 0;
       }},
      {"a real stick further out than the touch one wins",
       [](rom::GameSpec& g) { g.analog[0] = channel(6, 0x00, 0xFE, 0x7F); }, {},
       {{}, {{LX, 25000}}}, {}, {{5, 0xE0}},
       [](Input& in) {
         in.touch.active = true;
         // Now 25000 beats it: 0.5 + 25000 / 32767 / 2 is about 0.881, and times 254 that rounds
         // to 224, or 0xE0.
         in.touch.axes[LX] = -20000;
         // Without a dead zone the byte follows directly from the stick's travel, which keeps the
         // expected value easy to work out.
         in.stick_dead_zone = 0;
       }},
      {"touch buttons press player 1's bindings, never player 2's", nullptr, {}, {}, {},
       {{1, 0xFE}, {2, 0xFF}, {0, 0xF7}},
       [](Input& in) {
         in.touch.active = true;
         in.touch.buttons[A] = true;
         // Touch service clears bit 3 of the system port (0xF7), the same bit that Guide with L3
         // clears on a pad.
         in.touch.service = true;
       }},
  };
  run(rows);
}

// A layout is found by the set's name, by its parent's name, or by a bit in the game's inputs,
// such as 14 for twin levers and 19 for the ski type. Each way has at least one row.
TEST_F(MappingRows, per_set_layouts) {
  auto named = [](const char* name) { return [name](rom::GameSpec& g) { g.name = name; }; };
  auto throttle_set = [](const char* name) {
    return [name](rom::GameSpec& g) {
      // Only the parent carries the known name, so the throttle rows also prove that a clone gets
      // the layout of its parent.
      g.parent = name;  // a clone of the set
      g.name = "clone";
      // The rest of 0x60 lies off the centre of 0x80, so a throttle that wrongly fell back to
      // centre would fail the rows with nothing held. Pushed up it goes to min, and pulled back to
      // max.
      g.analog[0] = channel(4, 0x10, 0xF0, 0x60);
    };
  };
  const std::vector<Row> rows = {
      {"swa: both players' triggers land in player 1's port", named("swa"), {},
       {{A, B}}, {{A}}, {{1, 0xF8}, {2, 0xFF}}},
      {"swa: player 2's keys still use port 2", named("swa"), {sc::w, sc::g}, {}, {},
       {{2, 0xDE}}},
      {"swa: pedals as buttons", named("swa"), {}, {{}, {{LT, 32767}, {RT, 32767}}}, {},
       {{1, 0xFC}}},
      {"wingwar: the D-pad presses view buttons", named("wingwar"), {},
       {{UP, RIGHT, DOWN, LEFT, A}}, {}, {{0, 0x1F}, {1, 0xEE}}},
      {"swa throttle with nothing held sits at rest", throttle_set("swa"), {}, {}, {},
       {{5, 0x60}}},
      {"wingwar throttle with nothing held sits at rest", throttle_set("wingwar"), {}, {}, {},
       {{5, 0x60}}},
      {"wingwar throttle follows the right stick up", throttle_set("wingwar"), {},
       {{}, {{RY, -32768}}}, {}, {{5, 0x10}}},
      {"wingwar throttle: the brake trigger pulls it back", throttle_set("wingwar"), {},
       {{}, {{LT, 32767}}}, {}, {{5, 0xF0}}},
      {"swa throttle: Left Alt pulls it back", throttle_set("swa"), {sc::lalt}, {}, {},
       {{5, 0xF0}}},
      {"skisuprg: the swing mirrors the lean",
       [](rom::GameSpec& g) {
         g.name = "skisuprg";
         g.analog[0] = channel(17, 0x20, 0xE0, 0x80);
         // The two channels have different ranges so that a mix-up shows: Left sends the first to
         // its max of 0xE0 and the second to its min of 0x10.
         g.analog[1] = channel(18, 0x10, 0xF0, 0x80);
       },
       {sc::left}, {}, {}, {{5, 0xE0}, {6, 0x10}}},
      {"skisuprg: keys and pad", named("skisuprg"), {sc::z, sc::b}, {{Y, START}}, {},
       {{0, 0x3B}, {1, 0xFE}}},
      {"ski input type", [](rom::GameSpec& g) { g.inputs = 1u << 19; }, {sc::q, sc::e},
       {{START, BACK}}, {}, {{0, 0xCE}, {1, 0xFE}}},
      {"segawski", named("segawski"), {sc::up}, {{A, DOWN}}, {}, {{0, 0xBF}, {1, 0xFC}}},
      {"skytargt: triggers fire", named("skytargt"), {},
       {{Y, START}, {{RT, 20000}, {LT, 9000}}}, {}, {{0, 0x9F}, {1, 0xCF}}},
      {"topskatr",
       [](rom::GameSpec& g) {
         g.name = "topskatr";
         g.analog[0] = channel(15, 0x00, 0xFF, 0x80);
         g.analog[1] = channel(16, 0x00, 0xFF, 0x80);
       },
       {sc::v, sc::left}, {{A}}, {}, {{0, 0x5F}, {5, 0xFF}, {6, 0xFF}}},
      {"powsled", named("powsled"), {sc::b, sc::n}, {{X}}, {},
       {{0, 0x7F}, {3, 0xFD}, {1, 0xFB}}},
      {"von: the left stick up-left", named("von"), {}, {{}, {{LX, -20000}, {LY, -20000}}},
       {}, {{1, 0x5F}, {2, 0xFF}}},
      {"twin levers: the right lever and its buttons",
       [](rom::GameSpec& g) { g.inputs = 1u << 14; }, {sc::rshift}, {{A, START}}, {},
       {{2, 0xEE}, {0, 0xEF}}},
      {"desert: the bindings and the keys", named("desert"), {sc::z}, {{X}}, {},
       {{0, 0x7F}, {1, 0xEF}},
       [](Input& in) {
         Config c;
         in.bindings = pad_bindings_for_game(c, "desert", 0);
       }},
  };
  // The rows replace the bindings before the setup runs; the desert row
  // puts the tank's own bindings in place there.
  run(rows);
}

TEST_F(Mapping, a_second_pedal_without_a_player_2_pad_rests) {
  Stick& p = pad("Only");
  Input& in = start();
  rom::GameSpec game;
  game.name = "bat";
  // Control 20 is player 2's pedal and control 19 player 1's. With one pad, the fully pressed
  // trigger must reach only the second channel, and the rest of 0x40 tells a resting pedal from
  // one at min.
  game.analog[0] = channel(20, 0x00, 0xFF, 0x40);
  game.analog[1] = channel(19, 0x00, 0xFF, 0x40);
  set_axis(p, RT, 32767);
  pump();
  hw::InputBlock block;
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[5], 0x40);
  EXPECT_EQ(block.bytes[6], 0xFF);  // player 1's own bat
}

TEST_F(Mapping, desert_reverse_toggle) {
  Stick& p = pad("Pad");
  Input& in = start();
  in.bindings = pad_bindings_for_game(Config{}, "desert", 0);
  rom::GameSpec game;
  game.name = "desert";
  hw::InputBlock block;
  // Runs one frame and reports bit 0 of player 1's port, which is 0 while reverse is engaged. The
  // toggle remembers state from frame to frame, so the number of calls matters to the checks
  // below.
  auto frame = [&] {
    pump();
    in.write_machine_inputs(block, game);
    return (block.bytes[1] & 1) == 0;  // reverse
  };
  EXPECT_FALSE(frame());
  set_button(p, DOWN, true);  // the tank's gear_down
  EXPECT_TRUE(frame());
  // Holding the gear button sets reverse again on each frame instead of flipping it, so the answer
  // stays the same.
  EXPECT_TRUE(frame());
  set_button(p, DOWN, false);
  EXPECT_TRUE(frame());  // released: stays
  press_keys({sc::space});
  EXPECT_FALSE(frame());
  EXPECT_FALSE(frame());  // one press, one flip
  press_keys({});
  // Letting go of the key flips nothing, but this frame must see it up, or the next press would
  // count as the old one still held.
  EXPECT_FALSE(frame());
  press_keys({sc::space});
  EXPECT_TRUE(frame());
}

// The gear byte has one bit set, 1 shifted left by the gear: neutral is 0x01, gear 2 is 0x04 and
// gear 3 is 0x08.
TEST_F(Mapping, gear_byte) {
  // A wheel with sequential paddles (buttons 4 up, 5 down) and 100 ms in
  // neutral between gears: 6 frames.
  Stick& w = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  WheelSettings settings;
  settings.shift_neutral_ms = 100;
  Input& in = start("", "", settings);
  rom::GameSpec game;
  game.name = "geared";
  game.gearbox = true;
  game.start_gear = 2;
  hw::InputBlock block;
  auto frame = [&] {
    pump();
    in.write_machine_inputs(block, game);
    return block.bytes[13];
  };
  EXPECT_EQ(frame(), 0x04);  // gear 2
  set_button(w, 4, true);
  std::vector<u8> seen;
  // The paddle stays down for all eight frames yet shifts once: six frames of neutral, then gear 3
  // for the last two. Repeated shifts from a held paddle would show up as other values here.
  for (int i = 0; i < 8; ++i) seen.push_back(frame());
  EXPECT_EQ(seen, (std::vector<u8>{1, 1, 1, 1, 1, 1, 0x08, 0x08}));
  set_button(w, 4, false);
  // One frame with the paddle up, so that the release is seen before the next shift.
  frame();
  for (int g = 0; g < 3; ++g) {  // down to 0: 3 -> 2 -> 1 -> 0
    set_button(w, 5, true);
    // Each shift needs a frame with the paddle down and one with it up, or three presses would
    // look like one long hold.
    frame();
    set_button(w, 5, false);
    frame();
  }
  EXPECT_EQ(frame(), 0x01);  // neutral at once, no countdown
  // A gear key picks its gear directly: F4 gives 1 << 4 in the very next frame, without the
  // neutral frames of a paddle shift.
  press_keys({sc::f4});
  EXPECT_EQ(frame(), 0x10);
  press_keys({sc::f5});
  EXPECT_EQ(frame(), 0x01);
}

TEST_F(Mapping, keyboard_only_gear_byte_is_set_only_while_a_gear_key_is_held) {
  Input& in = start();
  rom::GameSpec game;
  game.name = "geared";
  game.gearbox = true;
  hw::InputBlock block;
  in.write_machine_inputs(block, game);
  // No gear at all is 0, which is not the same as neutral at 0x01. The block is reused below, so
  // the last check also proves that the byte is cleared when the key is let go.
  EXPECT_EQ(block.bytes[13], 0);
  press_keys({sc::f3});
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[13], 0x08);
  press_keys({});
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[13], 0);
}

TEST_F(Mapping, shift_buttons_in_the_player_port) {
  Input& in = start();
  rom::GameSpec game;
  game.name = "shifter";
  game.shift_buttons = true;
  hw::InputBlock block;
  press_keys({sc::f1});
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[1], 0xEF);
  // F1 is still held and only the name changes. The first gear moves from bit 4 to bit 5, and bit
  // 4 must return to 1 in the reused block.
  game.name = "vr";
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[1], 0xDF);
}

// Times count from the first frame given, here 100, and each press lasts 12 frames: coins at 0 and
// 42, starts at 84, 168, 252 and 336, a button at 204, then a start every 84 frames from 420 on.
TEST(CoinAt, scripted_presses) {
  auto held = [](u64 frame, u16 bit) { return (coin_at_mask(frame, 100, 0) & bit) != 0; };
  for (u64 f = 0; f < 600; ++f) {
    const bool coin = (f >= 100 && f < 112) || (f >= 142 && f < 154);
    const bool start = (f >= 184 && f < 196) || (f >= 268 && f < 280) || (f >= 352 && f < 364) ||
                       (f >= 436 && f < 448) || (f >= 520 && (f - 520) % 84 < 12);
    const bool button = f >= 304 && f < 316;
    EXPECT_EQ(held(f, 0x01), coin) << f;
    EXPECT_EQ(held(f, 0x10), start) << f;
    EXPECT_EQ(held(f, 0x100), button) << f;
  }
  // Frame 184 is the first start press. A game with its own start mask gets that mask in place of
  // 0x10, and nothing else is set.
  EXPECT_EQ(coin_at_mask(184, 100, 0x04), 0x04);
  // The repeated starts end after 3360 frames, which is 40 presses of 84. Frame 3880 would begin
  // the next one, so the mask must be empty.
  EXPECT_EQ(coin_at_mask(100 + 420 + 3360, 100, 0), 0);
}

// Both signs of a trigger have the same name, while a stick has one name per direction. Numbers
// past the last button or axis, and -1 for unbound, give an empty name.
TEST(Bindings, names) {
  EXPECT_EQ(binding_name(0), "A (South)");
  EXPECT_EQ(binding_name(14), "D-Pad Right");
  EXPECT_EQ(binding_name(16), "");
  EXPECT_EQ(binding_name(101), "Left Stick Down");
  EXPECT_EQ(binding_name(201), "Left Stick Up");
  EXPECT_EQ(binding_name(204), "Left Trigger");
  EXPECT_EQ(binding_name(105), "Right Trigger");
  EXPECT_EQ(binding_name(-1), "");
  EXPECT_EQ(binding_name(106), "");
  EXPECT_EQ(pad_axis_name(3), "Right Stick Y");
  EXPECT_EQ(pad_axis_name(6), "");
}

TEST(Bindings, in_force_for_a_game) {
  Config c;
  PadBindings desert = pad_bindings_for_game(c, "desert", 0);
  EXPECT_EQ(desert.buttons[1], (std::array<i32, 12>{9, 10, 0, 1, 2, -1, -1, -1, 6, 4, 11, 12}));
  EXPECT_EQ(desert.axes[0][pad_aim_y], 3);
  EXPECT_TRUE(desert.axis_invert[1][pad_aim_y]);
  PadBindings stick = pad_bindings_for_game(c, "other", 1u << 15);
  EXPECT_EQ(stick.buttons[0][pad_up], 105);
  EXPECT_EQ(stick.buttons[1][pad_down], 104);
  // A family section of its own is taken as it stands.
  PadBindings own;
  // One changed button is enough: if the desert or input-type defaults were still laid over this
  // section, the comparisons below would find the difference.
  own.buttons[0][pad_button1] = 3;
  c.family_pad_bindings["desert"] = own;
  c.family_pad_bindings["other"] = own;
  EXPECT_EQ(pad_bindings_for_game(c, "desert", 0), own);
  EXPECT_EQ(pad_bindings_for_game(c, "other", 1u << 15), own);
}

TEST(Analog, stick_curve_and_roles) {
  // The result runs from 0 to 1 with 0.5 as centre. Inside the dead zone it must be exactly 0.5,
  // hence the exact comparison, and the longer negative end at -32768 must still land on 0.0.
  EXPECT_EQ(stick_curve(0, 1638.35f, 1.0f, 1.0f), 0.5f);
  EXPECT_EQ(stick_curve(1638, 1638.35f, 1.0f, 1.0f), 0.5f);
  EXPECT_FLOAT_EQ(stick_curve(32767, 1638.35f, 1.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(stick_curve(-32768, 1638.35f, 1.0f, 1.0f), 0.0f);
  // A zero sensitivity and a dead zone of the whole axis stay finite.
  EXPECT_TRUE(std::isfinite(stick_curve(20000, 0.0f, 1.0f, 0.0f)));
  // Here the travel left beyond the dead zone is 32767 - 32767 = 0, which must not end up as a
  // division by zero.
  EXPECT_TRUE(std::isfinite(stick_curve(32767, 32767.0f, 1.0f, 1.0f)));
  EXPECT_EQ(classify_analog_control(1, false), 0);
  EXPECT_EQ(classify_analog_control(9, false), 1);
  EXPECT_EQ(classify_analog_control(2, false), 2);
  EXPECT_EQ(classify_analog_control(20, false), 2);
  EXPECT_EQ(classify_analog_control(3, false), 3);
  EXPECT_EQ(classify_analog_control(10, true), 4);
  // The flag is the fishing input type. It turns control 22 from role 1 into role 5, and codes
  // without a role, such as 0 and 40, give 6.
  EXPECT_EQ(classify_analog_control(22, true), 5);
  EXPECT_EQ(classify_analog_control(22, false), 1);
  EXPECT_EQ(classify_analog_control(0, false), 6);
  EXPECT_EQ(classify_analog_control(40, false), 6);
}

}  // namespace
}  // namespace vrn::osd::testing
