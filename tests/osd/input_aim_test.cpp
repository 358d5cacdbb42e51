// Aiming: light guns on the screen through the viewport rule, the mouse,
// the sticks, the analog gun channels and the crosshairs' idle timers.
#include "tests/osd/gun_fixture.h"
#include "tests/osd/sdl_pads.h"

namespace vrn::osd::testing {
namespace {

const std::string fixtures = std::string(VRN_SOURCE_DIR) + "/tests/osd/guns/";

// Lives outside the fixture because a plain function has nowhere else to keep its time. It carries
// over between tests, so a test sets it before reading anything timed.
u64 fake_now = 0;
u64 fake_clock() { return fake_now; }

class Aiming : public SdlPads {
 protected:
  Input& start_with_guns() {
    SDL_PumpEvents();
    input = std::make_unique<Input>();
    // The folders and the ioctl answers are handed over before init, so the gun reader starts on
    // the bench's devices.
    input->set_gun_folders(guns.devices(), guns.sysfs(), guns.ioctl());
    EXPECT_TRUE(input->init(WheelSettings()));
    pump();
    // No window: the gun's monitor is the picture's frame.
    platform::input_seam::set_window(platform::WindowPlacement{});
    // The seam's state is not part of this fixture, so a pointer left by an earlier test is
    // replaced with the defaults.
    platform::input_seam::set_pointer(platform::PointerState{});
    return *input;
  }
  GunBench guns;
};

rom::GameSpec gun_game() {
  rom::GameSpec g;
  g.name = "shooter";
  g.has_lightgun = true;
  // A span of 1013 - 10 = 1003 with its middle at 511.5, which the tests below expect as 512 give
  // or take one.
  for (rom::GunAxis& a : g.lightgun) a = {10, 1013, 0x200};
  return g;
}

TEST_F(Aiming, a_gun_past_the_left_edge_is_off_screen_and_columns_widen_the_range) {
  auto& gun = guns.plug(fixtures + "aimtrak.evemu", 3, 1);
  Input& in = start_with_guns();
  ASSERT_NE(in.light_guns(), nullptr);
  // In whole numbers 2254 / 496 truncates to 4, and the range grows by 4 at both ends: 10 - 4 = 6
  // and 1013 + 4 = 1017, the two edge words below.
  in.view.widescreen_columns = 2;  // k = (2 * 1003 + 248) / 496 = 4
  const rom::GameSpec game = gun_game();
  struct Case {
    i32 x;
    u16 word;
    u8 status;
  } cases[] = {
      {0, 6, 1},         // at the edge: the widened minimum, off-screen
      {32767, 1017, 1},  // the other edge: the widened maximum
      {16384, 512, 0},   // the middle of the picture
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(GunBench::send(gun, {event(EV_ABS, ABS_X, c.x), event(EV_ABS, ABS_Y, 16384),
                                     event(EV_SYN, SYN_REPORT, 0)}));
    // Divided in double and then narrowed, because the wait compares for exact equality; a float
    // division could differ in the last bit and run into the time limit.
    const float want = float(double(c.x) / 32767.0);
    // The events travel through a pipe, so without this wait the block could still be built from
    // the previous case's position.
    ASSERT_TRUE(wait_for(*in.light_guns(), [&] { return in.light_guns()->views()[0].x == want; }));
    hw::InputBlock block;
    in.write_machine_inputs(block, game);
    // The middle comes to about 6 + 1011 * 0.500015 = 511.5, so the neighbour on either side is
    // accepted.
    EXPECT_NEAR(block.gun_word(0), c.word, 1) << c.x;
    EXPECT_EQ(block.bytes[22], c.status) << c.x;
  }
}

TEST_F(Aiming, gun_buttons_by_their_codes) {
  auto& gun = guns.plug(fixtures + "aimtrak.evemu", 3, 1);
  Input& in = start_with_guns();
  const rom::GameSpec game = gun_game();
  ASSERT_TRUE(GunBench::send(gun, {event(EV_ABS, ABS_X, 16384), event(EV_ABS, ABS_Y, 16384),
                                   event(EV_KEY, BTN_LEFT, 1), event(EV_KEY, BTN_1, 1),
                                   event(EV_KEY, BTN_5, 1), event(EV_SYN, SYN_REPORT, 0)}));
  // BTN_5 is the last key sent, so once it shows, the two ahead of it in the stream have been
  // taken too.
  ASSERT_TRUE(wait_for(*in.light_guns(), [&] { return in.light_guns()->views()[0].button(BTN_5); }));
  hw::InputBlock block;
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[0], 0xFE);  // coin
  // A pressed button clears its bit: 0xDE is 1101 1110, with bit 0 for the trigger and bit 5 for
  // the hat.
  EXPECT_EQ(block.bytes[1], 0xDE);  // trigger, hat up
  EXPECT_EQ(block.bytes[22], 0);
}

TEST_F(Aiming, the_mouse_right_button_fires_off_the_screen) {
  Input& in = start();
  platform::PointerState mouse;
  mouse.has_window = true;
  // Window and pixel sizes match, so no display scaling enters, and (320, 240) is exactly the
  // middle.
  mouse.window_width = mouse.pixel_width = 640;
  mouse.window_height = mouse.pixel_height = 480;
  mouse.x = 320;
  mouse.y = 240;
  platform::input_seam::set_pointer(mouse);
  const rom::GameSpec game = gun_game();
  hw::InputBlock block;
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[22], 0);
  EXPECT_NEAR(block.gun_word(0), 512, 1);
  EXPECT_TRUE(in.crosshair(0).shown);
  EXPECT_TRUE(in.crosshair(0).follows_mouse);
  mouse.buttons = 4;  // right
  platform::input_seam::set_pointer(mouse);
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[1] & 1, 0);  // fired
  // The range's minimum, although the pointer still rests in the middle: the right button
  // overrides the position.
  EXPECT_EQ(block.gun_word(0), 10);  // reloading: off the screen
  EXPECT_EQ(block.bytes[22] & 1, 1);
}

TEST_F(Aiming, a_stick_left_alone_for_three_seconds_hides_the_crosshair) {
  Stick& p = pad("Pad");
  Input& in = start();
  in.set_clock(&fake_clock);
  in.touch.active = true;  // the touch pad keeps the mouse from aiming
  const rom::GameSpec game = gun_game();
  hw::InputBlock block;
  auto frame = [&](u64 at) {
    // The clock is set before the pump, so the events and the aim of one frame see the same time.
    fake_now = at;
    pump();
    in.write_machine_inputs(block, game);
    return in.crosshair(0).idle;
  };
  EXPECT_TRUE(frame(0));  // nothing seen yet
  set_axis(p, 2, 32767);
  EXPECT_FALSE(frame(100));
  // Letting go does not count as activity. The last activity stays at 100, so 3100 is exactly 3000
  // ms later and still shown, while 3101 is past the limit. Had the return to centre restarted the
  // timer, 3101 would not be idle.
  set_axis(p, 2, 0);
  EXPECT_FALSE(frame(3100));
  EXPECT_TRUE(frame(3101));
  set_button(p, 0, true);  // the trigger
  // A button press wakes the crosshair as well, without the stick moving.
  EXPECT_FALSE(frame(3200));
  EXPECT_EQ(block.bytes[1] & 1, 0);
}

TEST_F(Aiming, a_centred_stick_returns_to_the_middle_and_a_free_one_stays) {
  Stick& p = pad("Pad");
  Input& in = start();
  in.touch.active = true;
  const rom::GameSpec game = gun_game();
  hw::InputBlock block;
  // The centred pass goes first and ends at exactly 0.5, so the free pass starts from the middle
  // too.
  for (bool centred : {true, false}) {
    in.lightgun_pad_centred = centred;
    set_axis(p, 2, 32767);
    // Several frames, so that an aim which moves a step per frame also gets clear of 0.55.
    for (int i = 0; i < 10; ++i) {
      pump();
      in.write_machine_inputs(block, game);
    }
    EXPECT_GT(in.crosshair(0).x, 0.55f) << centred;
    set_axis(p, 2, 0);
    pump();
    in.write_machine_inputs(block, game);
    if (centred) {
      // One frame after the release is enough; the aim does not drift back.
      EXPECT_FLOAT_EQ(in.crosshair(0).x, 0.5f);
    } else {
      EXPECT_GT(in.crosshair(0).x, 0.55f);
    }
  }
}

TEST_F(Aiming, analog_gun_channels_through_their_curve) {
  Input& in = start();
  in.touch.active = true;
  rom::GameSpec game;
  game.name = "analog";
  rom::AnalogChannel& c = game.analog[0];
  c.control = 8;  // p1x
  c.point_count = 3;
  // The aim rests at 0.5, where both points sit, so interpolating between them would divide by 0.5
  // - 0.5 = 0.
  c.points[0] = {0.5f, 0x40};  // equal positions: no slope to follow
  c.points[1] = {0.5f, 0x70};
  c.points[2] = {1.0f, 0xE0};
  game.analog[1].control = 9;  // p1y, linear
  game.analog[1].min = 0x10;
  game.analog[1].max = 0xF0;
  hw::InputBlock block;
  in.write_machine_inputs(block, game);  // the stick owns the aim at the centre
  EXPECT_EQ(block.bytes[5], 0x40);       // the lower point's value
  // No curve points here, so it is a straight line: 0x10 + 0xE0 * 0.5 = 0x80.
  EXPECT_EQ(block.bytes[6], 0x80);
  EXPECT_FALSE(in.crosshair(0).shown);  // not handheld
}

TEST_F(Aiming, no_gun_no_analog_gun_writes_nothing) {
  Input& in = start();
  rom::GameSpec game;
  game.name = "racer";
  hw::InputBlock block;
  // Mixed bit patterns, so that clearing the bytes, setting them or writing a default would each
  // show.
  block.bytes[14] = 0x5A;
  block.bytes[22] = 0xA5;
  in.write_machine_inputs(block, game);
  EXPECT_EQ(block.bytes[14], 0x5A);
  EXPECT_EQ(block.bytes[22], 0xA5);
  EXPECT_FALSE(in.crosshair(0).shown);
  EXPECT_FALSE(in.crosshair(1).shown);
}

TEST(MapRawGun, window_mapping_and_codes) {
  GunView gun;
  gun.x = 0.25f;
  gun.y = 0.5f;
  // Only 273 is down, not 272. With the last argument false it fires and reloads at once; with it
  // true the same button launches a missile and no longer fires.
  gun.buttons[273] = true;
  GunWindowMapping m;  // a full-screen picture
  std::array<i32, gun_button_count> codes{272, 273, 257, 258, 261, 262, 263, 0};
  AimRecord r = map_raw_gun(gun, m, codes, false);
  EXPECT_FLOAT_EQ(r.x, 0.25f);
  EXPECT_TRUE(r.trigger);
  EXPECT_TRUE(r.reload);
  EXPECT_FALSE(r.hat_right);  // code 0 is never pressed
  r = map_raw_gun(gun, m, codes, true);
  EXPECT_FALSE(r.trigger);
  EXPECT_TRUE(r.missile);
  // The window covers the right half of the monitor.
  m.scale_x = 2.0f;
  // Monitor x becomes x * 2 - 1: the window's left edge at 0.5 gives 0, and 0.75 gives the
  // window's middle, 0.5.
  m.offset_x = -1.0f;
  gun.x = 0.75f;
  EXPECT_FLOAT_EQ(map_raw_gun(gun, m, codes, false).x, 0.5f);
  // Left of the window the result is not clamped to 0, so a shot outside stays distinguishable
  // from one at the edge.
  gun.x = 0.0f;
  EXPECT_FLOAT_EQ(map_raw_gun(gun, m, codes, false).x, -1.0f);
}

}  // namespace
}  // namespace vrn::osd::testing
