// The touch pad in-process: SDL2 finger events through SDL's own queue on
// the dummy video driver, the pad's frames between the overlay's, and what
// the fingers leave in the input object's virtual-pad block; when the loop
// shows the pad for each virtual_gamepad setting; the SLOT text in a long
// translation. The layouts themselves are checked against
// tests/tools/touch_ref.py (touch_reference).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/platform/platform.h"
#include "gui/virtual_gamepad.h"
#include "i18n/i18n.h"
#include "osd/input.h"
#include "tests/gui/fixture.h"

namespace vrn::osd {
namespace {

using platform::Event;
using Control = VirtualGamepad::Control;

// Finger positions in the tests are pixels on this display. They are divided by W and H on the way
// into the queue, since SDL's finger events carry fractions of the window: x = 400 goes in as 400
// / 1280 = 0.3125.
constexpr float W = 1280, H = 720;

// The family string is also the key under which tests store bindings in family_pad_bindings, so
// the two must match for a binding to reach the pad.
ControlProfile plain() {
  ControlProfile p;
  p.family = "plain";
  return p;
}
ControlProfile shooter() {
  ControlProfile p;
  p.family = "shooter";
  p.gun = true;
  return p;
}
ControlProfile racer() {
  ControlProfile p;
  p.family = "racer";
  p.steering = 1;
  p.has_axis = true;
  p.has_pedal = true;
  return p;
}
// Built on racer(), so it keeps the steering, the axis and the pedal and adds to them. The
// steering test picks its expected axis 1 by the name "desert".
ControlProfile tank() {
  ControlProfile p = racer();
  p.family = "desert";
  p.vertical_steering = true;
  p.has_gears = true;
  p.gearbox = true;
  return p;
}

// Tests push fingers into SDL's queue, run frame(), then look at block() and answers. GoogleTest
// builds a new object for each test, so pad, input and config start fresh every time.
class TouchPadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.started);
    f.config.virtual_gamepad = mode_on;
  }

  // One loop iteration: the events to the pad first, then the overlay's
  // frame with the pad's after it. What handle_event answered is kept.
  void frame() {
    // The queue is emptied before anything is drawn, so a down and an up pushed together have both
    // reached the pad by the time it draws.
    Event e;
    while (platform::poll_event(e)) {
      const bool finger = e.kind == Event::finger_down || e.kind == Event::finger_motion || e.kind == Event::finger_up;
      const bool taken = pad.handle_event(e, W, H, f.config, profile, full);
      // Only finger events are recorded; window events that SDL queues by itself would otherwise
      // shift the expected lists.
      if (finger) answers.push_back(taken);
      if (!taken) f.gui.process_event(e);
    }
    f.gui.set_drawable_size(int(W), int(H));
    f.gui.begin_frame();
    f.gui.draw(f.config, f.gpus, f.fps, "OpenGL", &input);
    // handle_event is given no Input, while draw is. That is why the tests read block() after a
    // whole frame and not right after pushing an event.
    pad.draw(f.config, &input, profile, visible, full, W, H);
    f.gui.render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  void finger(Event::Kind kind, i64 id, float x, float y) {
    // A failed ASSERT here leaves only this helper; the test that called it carries on and is
    // marked as failed.
    ASSERT_TRUE(platform::push_finger_event(f.window.id(), kind, id, x / W, y / H));
  }
  void down(i64 id, float x, float y) { finger(Event::finger_down, id, x, y); }
  void move(i64 id, float x, float y) { finger(Event::finger_motion, id, x, y); }
  void up(i64 id, float x, float y) { finger(Event::finger_up, id, x, y); }
  // A finger down and up again before the next frame.
  void tap(const Control& c, i64 id = 7) {
    // The default id 7 differs from the ids the tests keep down, so a tap can be made while other
    // fingers rest on the pad.
    down(id, c.x, c.y);
    up(id, c.x, c.y);
    frame();
  }

  Control control(u32 type) {
    // The layout is asked for anew on each call, with the config, profile and full of that moment.
    // A Control fetched earlier is a copy and keeps its old place, so fetch it again after
    // changing any of them.
    for (const Control& c : pad.layout(f.config, profile, full, W, H)) {
      if (c.type == type) return c;
    }
    // The failure is recorded without stopping the test, which goes on with an empty Control.
    ADD_FAILURE() << "no control of type " << type;
    return {};
  }

  // A reference into input, so each call shows what the latest frame or release() left there.
  const TouchPad& block() const { return input.touch; }
  int buttons_held() const {
    int n = 0;
    for (bool b : input.touch.buttons) n += b;
    return n;
  }
  bool axes_centred() const {
    for (i16 a : input.touch.axes) {
      if (a != 0) return false;
    }
    return true;
  }

  // Declared first, so it is built before input and pad and destroyed after them.
  test::OverlayFixture f{int(W), int(H)};
  Input input;
  VirtualGamepad pad;
  ControlProfile game = plain();
  // Points at game, so assigning a new profile to game is enough to change what the next frame and
  // the next control() see.
  const ControlProfile* profile = &game;
  // full goes to handle_event, layout and draw alike, visible to draw alone.
  bool full = true;
  bool visible = true;
  // Grows by one entry for each finger event over all frames; tests clear it when they care only
  // about what follows.
  std::vector<bool> answers;
};

TEST_F(TouchPadTest, a_short_service_tap_holds_service_for_four_drawn_frames_a_long_press_as_long_as_it_rests) {
  const Control service = control(touch_service);
  tap(service);  // the frame that saw the tap is the first of the four
  EXPECT_TRUE(block().service);
  for (int i = 2; i <= 4; ++i) {
    frame();
    EXPECT_TRUE(block().service) << "frame " << i;
  }
  // The fifth frame counting from the tap: frame 1 ran inside tap(), frames 2 to 4 in the loop.
  frame();
  EXPECT_FALSE(block().service);
  EXPECT_FALSE(block().test);

  down(3, service.x, service.y);
  // Ten frames are well past the four of a short tap, so only the resting finger can still be
  // holding service here.
  frames(10);
  EXPECT_TRUE(block().service);
  EXPECT_TRUE(block().touching);
  up(3, service.x, service.y);
  // The four frames of a tap count from the landing, not from the lift: counted from the lift, the
  // fourth frame here would still show service.
  frames(4);
  EXPECT_FALSE(block().service);
  EXPECT_FALSE(block().touching);

  const Control test = control(touch_test);
  tap(test);
  EXPECT_TRUE(block().test);
  EXPECT_FALSE(block().service);
}

TEST_F(TouchPadTest, a_sliding_finger_keeps_the_control_it_landed_on_until_it_lifts) {
  const Control a = control(14);
  const Control b = control(15);
  down(1, a.x, a.y);
  frame();
  EXPECT_TRUE(block().buttons[0]);  // button1: A (South)
  // The finger is now at the centre of b, yet buttons[0] must stay held and buttons[1] must stay
  // free, since the control is chosen on landing.
  move(1, b.x, b.y);
  frame();
  EXPECT_TRUE(block().buttons[0]);
  EXPECT_FALSE(block().buttons[1]);
  up(1, b.x, b.y);
  frame();
  EXPECT_EQ(buttons_held(), 0);
  // Down, motion and lift are all taken, although the last two happen over another control.
  EXPECT_EQ(answers, (std::vector<bool>{true, true, true}));
}

TEST_F(TouchPadTest, coin_and_start_press_player_ones_bound_buttons) {
  // The second number of each pair is the index expected in the block's buttons under the default
  // bindings.
  for (const auto& [type, button] : {std::pair{u32(touch_coin), 4}, std::pair{u32(touch_start), 6}}) {
    const Control c = control(type);
    down(2, c.x, c.y);
    frame();
    EXPECT_TRUE(block().buttons[size_t(button)]) << type;
    EXPECT_EQ(buttons_held(), 1) << type;
    // Without this lift and its frame the coin button would still be held when start is counted.
    up(2, c.x, c.y);
    frame();
  }
}

TEST_F(TouchPadTest, hits_reach_a_little_beyond_the_drawn_edge) {
  const Control coin = control(touch_coin);
  const Control a = control(14);
  struct Case {
    const char* what;
    float x, y;
    bool hit;
  };
  // A rectangle's w and h are whole sides, so its edge lies at 0.5 of them from the centre; a
  // round control's w is its radius. For a width of 100 the edge is at 50 pixels, 51.5 still hits
  // and 53 misses. For a radius of 100, 111 pixels hit and 113 miss.
  const Case cases[] = {
      {"rectangle, inside the width bound", coin.x + 0.515f * coin.w, coin.y, true},
      {"rectangle, past the width bound", coin.x + 0.53f * coin.w, coin.y, false},
      {"rectangle, inside the height bound", coin.x, coin.y - 0.555f * coin.h, true},
      {"rectangle, past the height bound", coin.x, coin.y - 0.57f * coin.h, false},
      {"round, inside 1.12 radii", a.x + 1.11f * a.w, a.y, true},
      {"round, past 1.12 radii", a.x + 1.13f * a.w, a.y, false},
  };
  for (const Case& c : cases) {
    // Leaves just the answer to this case's landing; the lift of the case before, refused after a
    // miss, is dropped.
    answers.clear();
    down(5, c.x, c.y);
    frame();
    EXPECT_EQ(answers, std::vector<bool>{c.hit}) << c.what;
    EXPECT_EQ(block().touching, c.hit) << c.what;
    up(5, c.x, c.y);
    frame();
  }
}

TEST_F(TouchPadTest, the_left_stick_gives_a_direction_full_at_078_radii_and_the_dpad) {
  const Control stick = control(touch_left_stick);
  // The drags below are multiples of this radius, and the expected values are exact integers, so a
  // changed stick size should stop the test here first.
  ASSERT_FLOAT_EQ(stick.w, 90);
  struct Case {
    const char* what;
    float dx, dy;  // in radii
    i16 x, y;
    int dpad;  // the D-pad button held, or -1
  };
  // The deflection is the distance over 0.78 radii, at most 1, times 32767, with the fraction
  // dropped. 0.39 / 0.78 is a half, giving 16383; 0.2 / 0.78 gives 8401. The diagonal is cut back
  // to length 1, so each part is 0.7071 * 32767, or 23169. The D-pad buttons are 11 up, 12 down,
  // 13 left and 14 right.
  const Case cases[] = {
      {"0.39 radii right", 0.39f, 0, 16383, 0, 14},
      {"far right", 2.0f, 0, 32767, 0, 14},
      {"diagonal down-left", -2.0f, 2.0f, -23169, 23169, -1},
      {"a little up, inside the D-pad's dead zone", 0, -0.2f, 0, -8401, -1},
      {"up", 0, -0.78f, 0, -32767, 11},
  };
  for (const Case& c : cases) {
    // Down on the stick, then wherever the case goes: the finger keeps it.
    down(1, stick.x, stick.y);
    // Both events are handled in the one frame below. The move may go far outside the stick, as
    // with 2 radii, because the landing has already claimed the finger.
    move(1, stick.x + c.dx * stick.w, stick.y + c.dy * stick.w);
    frame();
    EXPECT_EQ(block().axes[0], c.x) << c.what;
    EXPECT_EQ(block().axes[1], c.y) << c.what;
    if (c.dpad >= 0) {
      EXPECT_TRUE(block().buttons[size_t(c.dpad)]) << c.what;
      // A straight push must hold one D-pad button and no neighbour.
      EXPECT_EQ(buttons_held(), 1) << c.what;
    } else if (c.dx < 0 && c.dy > 0) {
      // -1 in the table covers two outcomes: the diagonal, which holds left and down together, and
      // the push too small to hold anything. The signs of dx and dy tell them apart.
      EXPECT_TRUE(block().buttons[13] && block().buttons[12]) << c.what;
    } else {
      EXPECT_EQ(buttons_held(), 0) << c.what;
    }
    // Where the finger lifts does not matter; the axes return to 0 anyway.
    up(1, 0, 0);
    frame();
    EXPECT_TRUE(axes_centred()) << c.what;
  }
}

TEST_F(TouchPadTest, the_dpad_follows_the_inverted_aim_axes_and_other_cabinets_get_none) {
  PadBindings inverted;
  // The first index is the player, so 0 is player one.
  inverted.axis_invert[0][pad_aim_x] = true;
  f.config.family_pad_bindings["plain"] = inverted;
  const Control stick = control(touch_left_stick);
  down(1, stick.x, stick.y);
  move(1, stick.x + stick.w, stick.y);
  frame();
  // The inversion turns only the D-pad button around: the axis itself still reads full right.
  EXPECT_EQ(block().axes[0], 32767);
  EXPECT_TRUE(block().buttons[13]);  // left, for the inverted axis
  up(1, 0, 0);
  frame();

  // A driving game steers with the stick alone; the tank's stick does not
  // touch axis 1.
  for (const ControlProfile& p : {racer(), tank()}) {
    game = p;
    // Fetched after game is set, because the layout depends on the profile.
    const Control s = control(touch_left_stick);
    down(1, s.x, s.y);
    move(1, s.x + s.w, s.y - s.w);
    frame();
    EXPECT_EQ(buttons_held(), 0) << p.family;
    // One radius right and one up is cut back to length 1, so axis 0 gets 0.7071 * 32767 = 23169.
    // The tank gets the same value although its axis 1 stays 0: the upward part still counts
    // towards the length.
    EXPECT_EQ(block().axes[0], 23169) << p.family;
    EXPECT_EQ(block().axes[1], p.family == "desert" ? 0 : -23169) << p.family;
    up(1, 0, 0);
    frame();
  }
}

TEST_F(TouchPadTest, a_hidden_stick_takes_no_touch) {
  // Fetched while the stick is still shown, so that its place is known once it is hidden.
  const Control stick = control(touch_left_stick);
  f.config.family_pad_bindings["plain"].touch_hidden = 0x1;
  down(1, stick.x + 10, stick.y);
  frame();
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_TRUE(axes_centred());
  EXPECT_FALSE(block().touching);
}

TEST_F(TouchPadTest, binding_codes_outside_the_gamepads_do_nothing) {
  PadBindings odd;
  // Codes from 100 push an axis positive and codes from 200 push it negative, the rest being the
  // axis number: 102 is axis 2, 203 is axis 3. By that rule 150 would be axis 50, far past the six
  // there are, and 99 matches no button.
  odd.buttons[0][pad_button1] = 99;
  odd.buttons[0][pad_button2] = 150;
  odd.buttons[0][pad_button3] = 102;  // axis 2 pushed positive
  odd.buttons[0][pad_button4] = 203;  // axis 3 pushed negative
  f.config.family_pad_bindings["plain"] = odd;
  const Control a = control(14), b = control(15), x = control(16), y = control(17);
  down(1, a.x, a.y);
  down(2, b.x, b.y);
  frame();
  // The fingers are still taken by the controls they landed on; it is only the binding that leads
  // nowhere.
  EXPECT_TRUE(block().touching);
  EXPECT_EQ(buttons_held(), 0);
  EXPECT_TRUE(axes_centred());
  down(3, x.x, x.y);
  down(4, y.x, y.y);
  // All four fingers are down now, so the two useless bindings must not disturb the two that work.
  frame();
  EXPECT_EQ(buttons_held(), 0);
  EXPECT_EQ(block().axes[2], 32767);
  EXPECT_EQ(block().axes[3], -32767);
}

TEST_F(TouchPadTest, the_pedals_follow_player_ones_axes_inversions_and_axis_buttons) {
  game = racer();
  struct Case {
    const char* what;
    i32 axis;    // the accel slot's axis
    bool invert;
    i32 button;  // its axis-as-button code
    int axis_out;
    i16 value;
    int button_out;
  };
  // Axis -1 means the default and -2 means none. An inverted trigger gives 0 where an inverted
  // stick axis gives -32767, since a trigger has no negative side. Button code 105 is axis 5
  // pushed positive, so in that case axis 4 must stay at 0. The pad's axes are 0 to 5, which
  // leaves 6 without effect.
  const Case cases[] = {
      {"default axis: the right trigger", -1, false, -1, 5, 32767, -1},
      {"an inverted trigger is released", -1, true, -1, 5, 0, -1},
      {"an inverted stick axis goes negative", 1, true, -1, 1, -32767, -1},
      {"a stick axis", 2, false, -1, 2, 32767, -1},
      {"no pedal", -2, false, -1, -1, 0, -1},
      {"no pedal, but an axis button", -2, false, 3, -1, 0, 3},
      {"an axis button wins over the axis", 4, false, 105, 5, 32767, -1},
      {"an axis past the pad's", 6, false, -1, -1, 0, -1},
  };
  const Control gas = control(21);
  // Makes sure that type 21 is the accelerator before its bindings are tried; the brake below is
  // checked the same way.
  ASSERT_STREQ(gas.caption, "GAS");
  for (const Case& c : cases) {
    PadBindings b;
    b.axes[0][pad_accel] = c.axis;
    b.axis_invert[0][pad_accel] = c.invert;
    b.axis_buttons[0][pad_accel] = c.button;
    f.config.family_pad_bindings["racer"] = b;
    down(1, gas.x, gas.y);
    frame();
    // Every axis is checked, so a value written to the wrong one shows up too. An axis_out of -1
    // matches none of them and expects zeros throughout.
    for (int axis = 0; axis < 6; ++axis) {
      EXPECT_EQ(block().axes[size_t(axis)], axis == c.axis_out ? c.value : 0) << c.what << ", axis " << axis;
    }
    EXPECT_EQ(buttons_held(), c.button_out >= 0 ? 1 : 0) << c.what;
    if (c.button_out >= 0) {
      EXPECT_TRUE(block().buttons[size_t(c.button_out)]) << c.what;
    }
    up(1, gas.x, gas.y);
    frame();
  }
  // The brake's default is the left trigger.
  f.config.family_pad_bindings.clear();
  // Set before control(20) asks for the layout, which is made from the profile.
  game.has_brake = true;
  const Control brake = control(20);
  ASSERT_STREQ(brake.caption, "BRAKE");
  down(1, brake.x, brake.y);
  frame();
  EXPECT_EQ(block().axes[4], 32767);
}

TEST_F(TouchPadTest, a_second_free_finger_takes_the_gun_and_the_sight_stays_when_it_lifts) {
  game = shooter();
  down(1, 400, 300);
  frame();
  EXPECT_TRUE(block().aim_active);
  EXPECT_TRUE(block().aim_new);
  EXPECT_TRUE(block().aim_held);
  // The aim is a fraction of the display: 400 / 1280 = 0.3125 across and 300 / 720 = 0.4167 down.
  EXPECT_FLOAT_EQ(block().aim_x, 400 / W);
  EXPECT_FLOAT_EQ(block().aim_y, 300 / H);
  EXPECT_FLOAT_EQ(block().layout_width, W);
  EXPECT_TRUE(block().touching);
  down(2, 900, 200);
  frame();
  EXPECT_FLOAT_EQ(block().aim_x, 900 / W);
  // The first finger is no longer the aim: its motion and lift are not the pad's.
  move(1, 100, 100);
  up(1, 100, 100);
  frame();
  // The two landings are taken; the motion and lift of finger 1 are refused because finger 2 has
  // the aim by then.
  EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false}));
  EXPECT_TRUE(block().aim_held);
  EXPECT_FLOAT_EQ(block().aim_x, 900 / W);
  // Motion and lift arrive in the same frame. The last position must still get through, so aim_new
  // is set although no finger is held any more.
  move(2, 1000, 250);
  up(2, 1000, 250);
  frame();
  EXPECT_TRUE(block().aim_new);
  EXPECT_FALSE(block().aim_held);
  EXPECT_FALSE(block().touching);
  EXPECT_FLOAT_EQ(block().aim_x, 1000 / W);
  EXPECT_FLOAT_EQ(block().aim_y, 250 / H);

  // FIRE and RELOAD are buttons of their own; with the stick aiming
  // instead, a free finger is nobody's.
  const Control fire = control(14);
  EXPECT_STREQ(fire.label, "FIRE");
  tap(fire);
  f.config.touch_gun_aim = touch_aim_stick;
  answers.clear();
  down(3, 640, 360);
  frame();
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_FALSE(block().aim_active);
  // The sight left standing at 1000, 250 does not outlive the change to aiming with the stick.
  EXPECT_FALSE(pad.aim_placed());
}

TEST_F(TouchPadTest, the_slot_cycles_and_save_and_load_ask_for_the_slot_shown) {
  EXPECT_STREQ(control(touch_slot).label, "SLOT 1");
  const Control slot = control(touch_slot);
  // Starting from slot 1, four taps pass 2, 3 and 4 and wrap to 1. The two taps after the loop
  // then lead to slot 3.
  for (int expected : {2, 3, 4, 1}) {
    tap(slot);
    EXPECT_EQ(pad.slot(), expected);
  }
  tap(slot);
  tap(slot);
  EXPECT_STREQ(control(touch_slot).label, "SLOT 3");
  // The first number is the request: 0 none, 1 save, 2 load. The second is the slot. Taking a
  // request clears it, and with none waiting the slot reads 1 even while slot 3 is shown.
  EXPECT_EQ(pad.take_state_request(), std::make_pair(0, 1));
  tap(control(touch_save));
  EXPECT_EQ(pad.take_state_request(), std::make_pair(1, 3));
  EXPECT_EQ(pad.take_state_request(), std::make_pair(0, 1));
  tap(control(touch_load));
  EXPECT_EQ(pad.take_state_request(), std::make_pair(2, 3));
}

TEST_F(TouchPadTest, the_system_buttons_raise_their_one_shots_once) {
  // All three are tapped before any is taken, so each press has to wait through later frames
  // without disturbing the others.
  tap(control(touch_settings));
  tap(control(touch_fps));
  tap(control(touch_exit));
  EXPECT_TRUE(pad.take_settings_press());
  EXPECT_FALSE(pad.take_settings_press());
  EXPECT_TRUE(pad.take_fps_press());
  EXPECT_FALSE(pad.take_fps_press());
  EXPECT_TRUE(pad.take_exit_press());
  EXPECT_FALSE(pad.take_exit_press());
}

TEST_F(TouchPadTest, release_drops_every_finger_and_the_block_but_not_the_requests) {
  game = shooter();
  const Control fire = control(14);
  down(1, fire.x, fire.y);
  down(2, 500, 300);
  frame();
  // Tapped with finger 7 while 1 rests on FIRE and 2 aims, so requests are waiting and fingers are
  // down at the same time.
  tap(control(touch_save));
  tap(control(touch_exit));
  ASSERT_TRUE(block().active && block().aim_held);
  // No frame runs between this call and the checks: release() itself must clear the block.
  pad.release(&input);
  EXPECT_FALSE(block().active || block().aim_active || block().aim_new || block().aim_held || block().touching);
  EXPECT_EQ(buttons_held(), 0);
  EXPECT_EQ(pad.touch_count(), 0u);
  EXPECT_TRUE(pad.take_exit_press());
  EXPECT_EQ(pad.take_state_request().first, 1);
  // The fingers' lifts are no longer the pad's.
  answers.clear();
  up(1, fire.x, fire.y);
  up(2, 500, 300);
  frame();
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
}

TEST_F(TouchPadTest, a_hidden_pad_forgets_fingers_at_once_and_writes_nothing) {
  visible = false;
  full = false;
  const Control exit = control(touch_exit);
  const Control service = control(touch_service);
  // The top system buttons still act, whatever the pad shows ("off").
  tap(exit);
  EXPECT_TRUE(pad.take_exit_press());
  tap(service);
  EXPECT_FALSE(block().service);
  // handle_event is not told that the pad is hidden, but draw is. By the end of this frame the
  // finger must be forgotten, so its lift below is refused.
  down(1, service.x, service.y);
  frame();
  EXPECT_FALSE(block().service);
  answers.clear();
  up(1, service.x, service.y);
  frame();
  EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(TouchPadTest, without_game_controls_only_the_top_frame_acts) {
  full = false;
  const Control service = control(touch_service);
  tap(service);
  EXPECT_TRUE(block().service);
  // Service works from the top frame, but active stays false without the game controls.
  EXPECT_FALSE(block().active);
  // Where the bottom row stands with the full pad, nothing is hit.
  full = true;
  const Control coin = control(touch_coin);
  // full was true only to learn where the coin button stands; it has to be false again before the
  // frame runs.
  full = false;
  answers.clear();
  down(1, coin.x, coin.y);
  frame();
  EXPECT_EQ(answers, std::vector<bool>{false});
}

TEST_F(TouchPadTest, no_display_no_touch) {
  Event e;
  // Events queued at startup are thrown away, so the next poll returns the finger pushed below.
  // The test polls by itself because frame() passes W and H, never a zero size.
  while (platform::poll_event(e)) {
  }
  ASSERT_TRUE(platform::push_finger_event(f.window.id(), Event::finger_down, 1, 0.5f, 0.5f));
  ASSERT_TRUE(platform::poll_event(e));
  EXPECT_EQ(e.kind, Event::finger_down);
  EXPECT_FALSE(pad.handle_event(e, 0, 0, f.config, profile, true));
  // One zero side is enough to refuse the touch.
  EXPECT_FALSE(pad.handle_event(e, W, 0, f.config, profile, true));
  EXPECT_TRUE(pad.layout(f.config, profile, true, 0, 0).empty());
  EXPECT_EQ(pad.touch_count(), 0u);
}

TEST_F(TouchPadTest, finger_ids_keep_their_sign) {
  const Control a = control(14);
  down(-5, a.x, a.y);
  // This id needs more than 32 bits; cut to its low half it would read as 1.
  down(0x7FFFFFFF00000001, 0, 0);  // lands on nothing
  frame();
  EXPECT_TRUE(block().buttons[0]);
  up(-5, a.x, a.y);
  frame();
  EXPECT_EQ(buttons_held(), 0);
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
}

// The SLOT text in a language whose word for it is long: cut to 23 bytes
// between characters.
TEST_F(TouchPadTest, a_long_slot_text_is_cut_between_characters) {
  // The catalogue is shared by the whole process, so the entries are removed at the end. The
  // checks are EXPECTs, which let the test reach that point even when one fails.
  i18n::Catalog& cat = i18n::catalog();
  cat.entries["SLOT"] = {"Speicherplätzeäöü"};  // 21 bytes: with " 1" it just fits
  cat.entries["SAVE"] = {"Sauvegarde"};
  // Needed after each change of the catalogue, or a text cached earlier could be shown instead of
  // the new entry.
  i18n::clear_caches();
  EXPECT_STREQ(control(touch_slot).label, "Speicherplätzeäöü 1");
  cat.entries["SLOT"] = {"Speicherplätzeäöüß"};  // 23 bytes: the number falls off
  i18n::clear_caches();
  EXPECT_STREQ(control(touch_slot).label, "Speicherplätzeäöüß");
  cat.entries["SLOT"] = {"ÄÄÄÄÄÄÄÄÄÄÄÄ"};  // 24 bytes: byte 23 is half a letter
  i18n::clear_caches();
  // Of the 24 bytes 23 would fit, but that splits the twelfth letter, so eleven letters or 22
  // bytes remain.
  EXPECT_EQ(std::string(control(touch_slot).label), "ÄÄÄÄÄÄÄÄÄÄÄ");
  cat.entries.clear();
  i18n::clear_caches();
}

// ---------------------------------------------------------------------------
// When the loop shows the pad: "on" always, "off" never, "Automatic" while
// no gamepad or wheel is connected and a touch screen is there or a finger
// has been seen.

class TouchVisibility : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.started);
    // Folders that do not exist keep light guns plugged into the test machine out of the result.
    input.set_gun_folders("/nonexistent-gun-folder", "/nonexistent-sysfs");
  }
  // Not part of SetUp, because a test must attach its virtual devices before input.init looks for
  // them.
  void start_input() {
    SDL_JoystickUpdate();
    ASSERT_TRUE(input.init(WheelSettings{}));
  }
  test::OverlayFixture f;
  Input input;
};

TEST_F(TouchVisibility, by_setting_devices_and_fingers) {
  start_input();
  struct Case {
    u32 mode;
    int touch_devices;
    bool finger_seen;
    bool shown;
  };
  const Case cases[] = {
      {mode_auto, 0, false, false}, {mode_auto, 1, false, true}, {mode_auto, 0, true, true},
      {mode_on, 0, false, true},    {mode_off, 1, true, false},
  };
  Config config;
  for (const Case& c : cases) {
    config.virtual_gamepad = c.mode;
    EXPECT_EQ(VirtualGamepad::wanted(config, &input, c.touch_devices, c.finger_seen), c.shown)
        << c.mode << " " << c.touch_devices << " " << c.finger_seen;
  }
  // The dummy driver has no touch screen, and SDL's stand-in for a mouse
  // that touches is none either.
  EXPECT_EQ(platform::touch_device_count(), 0);
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "1");
  EXPECT_EQ(platform::touch_device_count(), 0);
  // Hints apply to the whole process, so this one is taken back before other tests run.
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, nullptr);
}

TEST_F(TouchVisibility, a_gamepad_hides_the_automatic_pad_but_not_the_forced_one) {
  ASSERT_TRUE(f.attach_pad());
  start_input();
  // Without a device in a slot the check below would test nothing about gamepads.
  ASSERT_FALSE(input.slots().empty());
  Config config;
  config.virtual_gamepad = mode_auto;
  // A touch screen and a seen finger would both show the automatic pad, so only the gamepad can be
  // what hides it.
  EXPECT_FALSE(VirtualGamepad::wanted(config, &input, 1, true));
  config.virtual_gamepad = mode_on;
  EXPECT_TRUE(VirtualGamepad::wanted(config, &input, 0, false));
}

TEST_F(TouchVisibility, a_wheel_hides_the_automatic_pad) {
  SDL_VirtualJoystickDesc d{};
  // SDL refuses a description whose version does not match, so this field must be set; the fields
  // not named here stay zero.
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_WHEEL;
  d.naxes = 3;
  d.nbuttons = 8;
  d.name = "Wheel";
  const int index = SDL_JoystickAttachVirtualEx(&d);
  ASSERT_GE(index, 0) << SDL_GetError();
  start_input();
  // The joystick must have been opened as the wheel, or a false below could have another cause.
  ASSERT_NE(input.wheel().joystick, nullptr);
  Config config;
  config.virtual_gamepad = mode_auto;
  EXPECT_FALSE(VirtualGamepad::wanted(config, &input, 1, true));
}

}  // namespace
}  // namespace vrn::osd
