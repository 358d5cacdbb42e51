// The drive board's command bytes, its two motor controllers, the wheel's
// haptic effects on a recording device, and the force and rumble frames of
// the input object on SDL2's virtual joysticks.
#include <gtest/gtest.h>

#include <cmath>

#include "haptics_fake.h"
#include "osd/ffb.h"
#include "osd/input.h"
#include "sdl_pads.h"
#include "state/archive.h"

namespace vrn::osd {
namespace {

using testing::FakeHaptics;
using testing::Stick;

// ---- command bytes ----------------------------------------------------------------

struct Decoded {
  FfbKind kind;
  i32 strength;
  bool modulated = false;
  // A level of -1 means the byte does not set the level register; rally byte 0x13 sets it to 3.
  i32 deadband = 0, ramp_origin = 0, ramp_end = 0, level = -1;
};

// Compares every field, so a row that leaves the ramp or level at its default also checks that the
// decoder left them alone.
void expect_command(const FfbCommand& c, const Decoded& d) {
  EXPECT_EQ(int(c.kind), int(d.kind));
  EXPECT_EQ(c.strength, d.strength);
  EXPECT_EQ(c.modulated, d.modulated);
  EXPECT_EQ(c.deadband, d.deadband);
  EXPECT_EQ(c.ramp_origin, d.ramp_origin);
  EXPECT_EQ(c.ramp_end, d.ramp_end);
  EXPECT_EQ(c.level, d.level);
}

TEST(DriveCommands, decoder_tables) {
  using K = FfbKind;
  // The spring rows fit 630 x (low three bits + 1) / 8, truncated: 0x30 gives 78, 0x33 gives 315
  // and 0x3F gives 630. On the daytona board bit 3 selects the wider dead band and ramp, while
  // indy byte 0x3A has that bit set and keeps the narrow one. The rally rows fit 32 x (low five
  // bits + 1), from 32 to 1024.
  struct Case {
    const char* protocol;
    u8 byte;
    Decoded out;
  } cases[] = {
      {"daytona", 0x05, {K::keep, 0}},
      {"daytona", 0x1F, {K::off, 0}},
      {"daytona", 0x20, {K::damper, 128}},
      {"daytona", 0x27, {K::damper, 1024}},
      {"daytona", 0x2C, {K::off, 0}},
      {"daytona", 0x33, {K::spring, 315, false, 768, 512, 5376}},
      {"daytona", 0x3B, {K::spring, 315, false, 2048, 1792, 6144}},
      {"daytona", 0x30, {K::spring, 78, false, 768, 512, 5376}},
      {"daytona", 0x3F, {K::spring, 630, false, 2048, 1792, 6144}},
      {"daytona", 0x40, {K::torque_centre, 472}},
      {"daytona", 0x4F, {K::off, 0}},
      {"daytona", 0x57, {K::torque_plus, 1024}},
      {"daytona", 0x60, {K::torque_minus, 472}},
      {"daytona", 0x68, {K::off, 0}},
      {"daytona", 0x70, {K::keep, 0}},
      {"daytona", 0xFF, {K::keep, 0}},
      {"indy", 0x10, {K::off, 0}},
      {"indy", 0x2B, {K::damper, 512}},
      {"indy", 0x3A, {K::spring, 236, false, 768, 512, 5376}},
      {"indy", 0x45, {K::keep, 0}},
      {"indy", 0x5F, {K::torque_plus, 2194}},
      {"indy", 0x50, {K::off, 0}},
      {"indy", 0x61, {K::torque_minus, 146}},
      {"indy", 0x75, {K::keep, 0}},
      {"rally", 0x00, {K::off, 0}},
      {"rally", 0x13, {K::keep, 0, false, 0, 0, 0, 3}},
      {"rally", 0x18, {K::keep, 0}},
      {"rally", 0x40, {K::damper, 32}},
      {"rally", 0x5F, {K::damper, 1024}},
      {"rally", 0x9F, {K::torque_minus, 1024, true}},
      {"rally", 0xC0, {K::torque_plus, 32, true}},
      {"rally", 0xE0, {K::keep, 0}},
  };
  for (const Case& c : cases) {
    // The byte is printed in decimal, so a failure on 0x33 shows as 51.
    SCOPED_TRACE(std::string(c.protocol) + " " + std::to_string(c.byte));
    const std::string p = c.protocol;
    const FfbCommand got = p == "daytona" ? decode_daytona_command(c.byte)
                           : p == "indy"  ? decode_indy_command(c.byte)
                                          : decode_rally_command(c.byte);
    expect_command(got, c.out);
  }
}

TEST(DriveCommands, vr_translation) {
  struct Case {
    u8 in;
    // An int, because a u8 could not hold -1 beside the 256 possible bytes.
    int out;  // -1 none
  } cases[] = {{0x20, 0x33}, {0x21, 0x33}, {0x22, 0x53}, {0x23, 0x63}, {0x24, 0x10},
               {0x26, 0x23}, {0x2F, 0x27}, {0x4B, 0x45}, {0x6E, 0x67}, {0x30, 0x38},
               {0x37, 0x3B}, {0x3F, 0x3F}, {0x7A, -1},  {0x90, -1},  {0x9F, -1},
               {0x05, 0x05}, {0x1C, 0x1C}, {0x85, 0x85}, {0xA0, 0xA0}, {0xFF, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::optional<u8> t = translate_vr_command(c.in);
    if (c.out < 0) {
      EXPECT_FALSE(t.has_value());
    } else {
      // Must stop the test here, since the next line reads the optional's value.
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(*t, c.out);
    }
  }
}

TEST(DriveCommands, shared_helpers) {
  FfbCommand centre;
  centre.kind = FfbKind::torque_centre;
  // The centring torque changes sign between 512 and 513, so 512 itself still counts as the
  // positive side.
  EXPECT_EQ(effect_direction(centre, 512), 1);
  EXPECT_EQ(effect_direction(centre, 513), -1);
  EXPECT_EQ(force_deadband(1500, 1000), 0);
  // One unit past the dead band gives 1 x 14000 / 14000 = 1, with the sign of the position.
  EXPECT_EQ(force_deadband(-1501, 14000), -1);
  EXPECT_EQ(force_deadband(15500, 1000), 1000);
  EXPECT_EQ(force_deadband(32767, 1000), 1000);
  // Halfway up the ramp: (8500 - 1500) / 14000 is one half, so 1000 becomes 500.
  EXPECT_EQ(force_deadband(8500, 1000), 500);
  // Unclamped this would be 128 x 270 / 240 = 144.
  EXPECT_EQ(scale_to_128(32767, 270, 240), 128);  // clamped at the cabinet's lock
  EXPECT_EQ(scale_to_128(-32767, 1, 1), -128);
  EXPECT_EQ(scale_to_128(16384, 0, 0), 64);  // zeros count as one
  // Entry i is 128 x sin(pi x i / 128), truncated: 90.5 becomes 90 here, and the last entry 3.14
  // becomes 3.
  EXPECT_EQ(half_sine[32], 90);
  EXPECT_EQ(half_sine[64], 128);
  EXPECT_EQ(half_sine[127], 3);
}

// ---- the controllers' own sequences -----------------------------------------------

TEST(ForceModels, daytona_oscillation_detector) {
  DaytonaForceModel m;
  m.on = true;
  m.effect = 0x33;
  m.base = 20;
  // Ten excursions of 100 ms, each back at centre for 50 ms.
  for (int i = 0; i < 10; ++i) {
    // Steps of 1 ms make the loop count equal the elapsed time, so the thresholds below can be hit
    // to the millisecond.
    for (int t = 0; t < 100; ++t) m.step(60, 1.0, 0);
    for (int t = 0; t < 50; ++t) m.step(0, 1.0, 0);
  }
  EXPECT_TRUE(m.oscillating);
  // While oscillating the spring pushes nothing off centre.
  EXPECT_EQ(m.step(60, 1.0, 0).first, 0);
  for (int t = 0; t < 100; ++t) m.step(60, 1.0, 0);
  // The power runs down during the 100 ms rather than dropping with the direction, so it is
  // checked after the loop.
  EXPECT_EQ(m.power, 0);
  // Resting at centre for 98 ms ends it (the first step back only notes
  // the return).
  for (int t = 0; t < 98; ++t) m.step(0, 1.0, 0);
  EXPECT_TRUE(m.oscillating);
  // The loop above made one step that notes the return and 97 that count; this one makes 98.
  m.step(0, 1.0, 0);
  EXPECT_FALSE(m.oscillating);
  EXPECT_EQ(m.count, 0);

  // A single excursion of 1465 ms ends it too.
  DaytonaForceModel n = m;
  // The copy is put straight into the oscillating state, which saves repeating the ten excursions.
  // Being marked as centred, its first step off centre starts a new excursion.
  n.oscillating = true;
  n.centred = true;
  for (int t = 0; t < 1464; ++t) n.step(60, 1.0, 0);
  EXPECT_TRUE(n.oscillating);
  n.step(60, 1.0, 0);
  EXPECT_FALSE(n.oscillating);
}

TEST(ForceModels, daytona_long_excursion_resets_the_count) {
  DaytonaForceModel m;
  m.count = 5;
  m.centred = true;
  // 292 ms is the longest excursion that keeps the count; the 293rd step clears both the count and
  // the timer.
  for (int t = 0; t < 292; ++t) m.step(50, 1.0, 0);
  EXPECT_EQ(m.count, 5);
  EXPECT_EQ(m.turn_ms, 292);
  m.step(50, 1.0, 0);
  EXPECT_EQ(m.count, 0);
  EXPECT_EQ(m.turn_ms, 0);
}

TEST(ForceModels, daytona_slew_and_reversal) {
  DaytonaForceModel m;
  m.on = true;
  m.effect = 0x57;
  m.base = 255;
  int last = 0;
  for (int frame = 0; frame < 6; ++frame) {
    const auto [way, power] = m.step(0, ffb_frame_ms, 0);
    EXPECT_EQ(way, 1);
    const int rise = power - last;
    // The power climbs by about 1 per ms, and a frame carries 17 or 18 whole ms. Three frames
    // reach at most 54, so the fourth is cut short at 63, which the last alternative allows for.
    if (last < 63) {
      EXPECT_TRUE(rise == 17 || rise == 18 || power == 63) << rise;
    }
    EXPECT_LE(power, 63);
    last = power;
  }
  EXPECT_EQ(last, 63);
  // The reversed torque starts again from 0.
  m.effect = 0x67;
  const auto [way, power] = m.step(0, ffb_frame_ms, 0);
  EXPECT_EQ(way, 2);
  // 18 is the most one frame can add from 0; carrying on from the old 63 would exceed it.
  EXPECT_LE(power, 18);
}

TEST(ForceModels, daytona_spring_at_centre_holds_the_breakaway) {
  DaytonaForceModel m;
  m.on = true;
  m.effect = 0x33;
  // A direction left from an earlier push, which the spring at centre must clear to 0.
  m.way = 1;
  for (int i = 0; i < 10; ++i) {
    // The last argument is the power to settle at: it builds up over the frames without passing 7,
    // although no direction is given.
    const auto [way, power] = m.step(0, ffb_frame_ms, 7);
    EXPECT_EQ(way, 0);
    EXPECT_LE(power, 7);
  }
  EXPECT_EQ(m.power, 7);
  EXPECT_EQ(m.way, 0);
}

TEST(ForceModels, whole_milliseconds_carry_the_fraction) {
  DaytonaForceModel d;
  IndyForceModel n;
  std::vector<int> steps;
  for (int i = 0; i < 4; ++i) {
    const i32 before = n.clock_ms;
    d.step(10, ffb_frame_ms, 0);
    n.step(128, ffb_frame_ms);
    steps.push_back(n.clock_ms - before);
  }
  // The running total of frame times is cut to whole milliseconds: 17, 34, 52 and 69. Dropping the
  // fraction in each frame would give 68 and let the controllers' clocks run slow.
  EXPECT_EQ(steps, (std::vector<int>{17, 17, 18, 17}));
  EXPECT_EQ(d.turn_ms, 69);
}

TEST(ForceModels, indy_sequences) {
  IndyForceModel m;
  // Centring effect 0x00 sets the base to 1 until a 0x7x byte changes it.
  m.effect = 0x00;
  m.base = 5;
  m.step(100, 1.0);
  EXPECT_EQ(m.base, 1);
  // A second step shows that the base stays at 1 instead of falling further.
  m.step(100, 1.0);
  EXPECT_EQ(m.base, 1);

  // Centre 0x80, position 0x40, effect 0x32 (shift 1): table[32] = 90.
  IndyForceModel s;
  s.effect = 0x32;
  s.base = 50;  // level 108, above 90
  s.sample = 0x40;
  // The wheel is 0x80 - 0x40 = 64 from centre, and a shift of 1 makes that index 32. The table's
  // 90 is below the level of 108, so it is used uncapped.
  s.step(0x40, 1.0);
  EXPECT_EQ(s.up, 90 + s.bias_up);
  EXPECT_EQ(s.down, s.bias_down);

  // The reset effects.
  IndyForceModel r;
  r.effect = 0x0C;
  // Values other than the reset ones, so the checks below cannot pass on defaults. The base goes
  // to 2, not 0.
  r.up = r.down = 9;
  r.base = 7;
  r.period = 3;
  r.swing = 2;
  r.step(128, 1.0);
  EXPECT_EQ(r.up, 0);
  EXPECT_EQ(r.base, 2);
  EXPECT_EQ(r.period, 0);
}

// ---- the wheel's haptic effects ---------------------------------------------------

TEST(WheelHapticsOnDevice, constant_without_sine) {
  FakeHaptics fake;
  // A device without the sine effect is still usable, and its sine index stays -1.
  fake.offered = platform::haptic_constant;
  WheelHaptics h(fake);
  ASSERT_TRUE(h.open(fake.open_from_joystick(nullptr)));
  EXPECT_EQ(h.name, "SDL haptic");
  EXPECT_EQ(h.constant_effect, 0);
  EXPECT_EQ(h.sine_effect, -1);
  // The constant effect starts running at once with level 0, so later changes of force need just
  // an update.
  EXPECT_EQ(fake.runs, (std::vector<int>{0}));
  ASSERT_EQ(fake.created.size(), 1u);
  EXPECT_EQ(fake.created[0].type, platform::HapticEffect::constant);
  EXPECT_EQ(fake.created[0].level, 0);
  h.set_sine(1000, 20);
  EXPECT_TRUE(fake.updates.empty());
  h.set_constant(-32767);
  h.set_constant(32767);
  EXPECT_EQ(fake.levels(0), (std::vector<int>{-32767, 32767}));
  h.close();
  // The single entry comes from closing; opening the effects does not touch the autocentre by
  // itself.
  EXPECT_EQ(fake.autocentre, (std::vector<int>{50}));
  EXPECT_EQ(fake.calls.back(), "close");
  EXPECT_EQ(h.name, "none");
  EXPECT_EQ(h.constant_effect, -1);
  h.close();  // again: nothing more
  EXPECT_EQ(fake.open_handles, 0);
}

TEST(WheelHapticsOnDevice, sine_effect_and_refusals) {
  {
    FakeHaptics fake;
    WheelHaptics h(fake);
    ASSERT_TRUE(h.open(fake.open_from_joystick(nullptr)));
    // The constant takes index 0 and the sine index 1, which is how the tests below tell their
    // updates apart.
    ASSERT_EQ(fake.created.size(), 2u);
    EXPECT_EQ(fake.created[1].type, platform::HapticEffect::sine);
    EXPECT_EQ(fake.created[1].period_ms, 20);
    EXPECT_EQ(fake.created[1].direction[0], 1);
    h.set_sine(5000, 16);
    ASSERT_EQ(fake.updates.size(), 1u);
    EXPECT_EQ(fake.updates[0].effect.magnitude, 5000);
    EXPECT_EQ(fake.updates[0].effect.period_ms, 16);
    h.close();
    // Sine first, then the constant, then everything and the autocentre.
    const std::vector<std::string> tail(fake.calls.end() - 7, fake.calls.end());
    // Each effect is stopped before it is destroyed, and the handle is closed last because the
    // calls before it still need it.
    EXPECT_EQ(tail, (std::vector<std::string>{"stop 1", "destroy 1", "stop 0", "destroy 0",
                                               "stop all", "autocentre 50", "close"}));
  }
  {
    FakeHaptics fake;
    // The constant effect is required. When open refuses, it must also close the handle it was
    // given, or the count of open handles would stay at 1.
    fake.offered = platform::haptic_sine;
    WheelHaptics h(fake);
    EXPECT_FALSE(h.open(fake.open_from_joystick(nullptr)));
    EXPECT_EQ(fake.open_handles, 0);
    EXPECT_EQ(h.name, "none");
  }
  {
    FakeHaptics fake;
    fake.create_fails = true;
    WheelHaptics h(fake);
    EXPECT_FALSE(h.open(fake.open_from_joystick(nullptr)));
    EXPECT_EQ(fake.open_handles, 0);
  }
}

// ---- the input object's force and rumble frames ------------------------------------

struct RumbleLog {
  std::vector<std::pair<u16, u16>> values;
  // A static function with SDL's calling convention, since SDL takes a plain callback. The log
  // arrives through the user pointer, and returning 0 reports success to SDL.
  static int SDLCALL record(void* self, Uint16 low, Uint16 high) {
    static_cast<RumbleLog*>(self)->values.emplace_back(low, high);
    return 0;
  }
};

class Forces : public testing::SdlPads {
 protected:
  // A device that can rumble, its callback writing into `log`.
  Stick& attach_rumbling(int type, int axes, int buttons, const char* name, RumbleLog& log) {
    return attach(type, axes, buttons, name, "", RumbleLog::record, &log);
  }

  // Starts the input object on the sticks already attached. The gun folders and the haptics object
  // go in before init, because devices are looked for from there on. The folders do not exist,
  // which keeps the host's own devices out of the test. Passing null leaves out the recording
  // device.
  Input& start_with(FakeHaptics* fake, const WheelSettings& settings) {
    // Motion from before the wheel opened does not count as the player's.
    SDL_JoystickUpdate();
    SDL_FlushEvent(SDL_JOYAXISMOTION);
    SDL_PumpEvents();
    input = std::make_unique<Input>();
    input->set_gun_folders("/nonexistent-gun-folder", "/nonexistent-sysfs");
    input->set_haptics(fake);
    EXPECT_TRUE(input->init(settings));
    pump();
    return *input;
  }

  // Full strength without the panel's own spring, so the expected levels can be worked out from
  // the game's force alone.
  static WheelSettings full_strength() {
    WheelSettings s;
    s.ffb = true;
    s.ffb_strength = 100;
    s.panel_spring = 0;
    return s;
  }

  static rom::GameSpec driving(rom::DriveProtocol protocol) {
    rom::GameSpec g;
    g.name = "test";
    g.drive_board = true;
    g.drive_protocol = protocol;
    g.analog[0].control = u8(rom::AnalogControl::steer);
    return g;
  }

  // Model 3 cabinet feedback that makes the force exactly `level` with the
  // wheel centred and H = 32767.
  static hw::CabinetFeedback feedback_for(int level) {
    hw::CabinetFeedback f;
    f.active = 1;
    // Half a unit away from zero survives the rounding to float: 1000 is sent as 1000.5 / 32767
    // and truncates back to 1000. Without it the product could land just below 1000 and give 999.
    const double nudge = level > 0 ? 0.5 : level < 0 ? -0.5 : 0.0;
    // The sign is turned round because a positive force_x pushes towards negative levels.
    f.force_x = float(-(level + nudge) / 32767.0);
    return f;
  }

  // These outlive the input object, which TearDown drops.
  FakeHaptics fake;
  RumbleLog log1, log2;

  static void bytes(Input& in, const rom::GameSpec& game, std::initializer_list<u8> list) {
    const std::vector<u8> v(list);
    in.decode_drive_board(game, v);
  }
};

TEST_F(Forces, wheel_attaches_and_releases_the_autocentre) {
  Stick& w = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  Input& in = start_with(&fake, full_strength());
  ASSERT_TRUE(in.wheel().haptics);
  // The autocentre stays on until the player moves the wheel, so attaching leaves it at 50 with
  // the release pending.
  EXPECT_TRUE(in.wheel().autocentre_pending);
  EXPECT_EQ(fake.autocentre, (std::vector<int>{50}));
  const rom::GameSpec game = driving(rom::DriveProtocol::daytona);
  in.update_wheel_force(game);
  EXPECT_EQ(fake.autocentre, (std::vector<int>{50}));  // the axis has not moved yet
  set_axis(w, 0, 100);
  pump();
  in.update_wheel_force(game);
  EXPECT_EQ(fake.autocentre, (std::vector<int>{50, 0}));
  EXPECT_FALSE(in.wheel().autocentre_pending);
  detach(w);
  pump();
  // Unplugging closes the haptics, and closing puts the autocentre back to 50.
  EXPECT_EQ(fake.autocentre, (std::vector<int>{50, 0, 50}));
  EXPECT_EQ(fake.open_handles, 0);
}

TEST_F(Forces, level_resend_rule_and_invert) {
  attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  // A level goes out when it differs from the last one sent by at least 256, or when it leaves or
  // reaches 0. After 1000, 1200 is held back and 1256 is sent; in the last row 200 goes out
  // because the wheel was at 0, and 300 and 250 are too close to it.
  struct Case {
    bool invert;
    std::vector<int> levels;
    std::vector<int> sent;
  } cases[] = {
      {false, {1000, 1200, 1256, 100, 0}, {1000, 1256, 100, 0}},
      {true, {1000, 1200, 1256, 100, 0}, {-1000, -1256, -100, 0}},
      {false, {0, 200, 300, 250, 0}, {200, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.invert);
    // Possible because the previous round dropped its input object, which held a pointer to this
    // one.
    fake = FakeHaptics();
    WheelSettings s = full_strength();
    s.ffb_invert = c.invert;
    Input& in = start_with(&fake, s);
    fake.updates.clear();
    const rom::GameSpec game = driving(rom::DriveProtocol::daytona);
    for (int level : c.levels) {
      hw::CabinetFeedback f = feedback_for(level);
      f.vibration = 0.1f;  // never inverted
      in.set_cabinet_feedback(f);
      in.update_wheel_force(game);
    }
    EXPECT_EQ(fake.levels(0), c.sent);
    for (int v : fake.levels(1)) EXPECT_GE(v, 0);
    // 0.1 x 32767 is 3276.7, truncated. The sine's size has no direction, so inverting the force
    // leaves it alone.
    EXPECT_EQ(fake.levels(1).back(), 3276);
    input.reset();
  }
}

TEST_F(Forces, stop_forces_silences_the_wheel_once) {
  attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  Input& in = start_with(&fake, full_strength());
  hw::CabinetFeedback f = feedback_for(5000);
  f.vibration = 0.5f;
  in.set_cabinet_feedback(f);
  in.update_wheel_force(driving(rom::DriveProtocol::daytona));
  fake.updates.clear();
  in.stop_forces();
  ASSERT_EQ(fake.updates.size(), 2u);
  EXPECT_EQ(fake.updates[0].effect.level, 0);
  EXPECT_EQ(fake.updates[1].effect.magnitude, 0);
  EXPECT_EQ(fake.updates[1].effect.period_ms, 20);
  in.stop_forces();
  // Both effects are already at 0, so a second stop sends no updates.
  EXPECT_EQ(fake.updates.size(), 2u);
}

TEST_F(Forces, cabinet_centring_grows_past_the_dead_band) {
  Stick& w = attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  Input& in = start_with(&fake, full_strength());
  const rom::GameSpec game = driving(rom::DriveProtocol::daytona);
  hw::CabinetFeedback f;
  f.active = 1;
  f.centring = 0.5f;  // 16383 of H = 32767
  in.set_cabinet_feedback(f);
  fake.updates.clear();
  // The first position lies inside the dead band and gives 0, which is what the wheel already has,
  // so four positions make three updates. For 8500 the sum is 16383 x 7000 / 14000 = 8191.
  for (int position : {1000, 8500, -8500, 32767}) {
    set_axis(w, 0, position);
    pump();
    in.update_wheel_force(game);
  }
  // Nothing within 1500 of centre; past it 16383 x (distance - 1500) / 14000,
  // truncated, with the position's sign, and full beyond 15500.
  EXPECT_EQ(fake.levels(0), (std::vector<int>{8191, -8191, 16383}));
}

TEST_F(Forces, rally_chop) {
  attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  const rom::GameSpec rally = driving(rom::DriveProtocol::rally);
  // The force of a full torque command at this strength: 16643 after truncation.
  const int I = 32767 * 32 / 63;
  {
    // Register 5: 64 ms periods, off on odd ones and 5/4 on even ones.
    Input& in = start_with(&fake, full_strength());
    // 0x15 sets level register 5, and 0xDF is the full torque in the plus direction.
    bytes(in, rally, {0x15, 0xDF});
    EXPECT_EQ(in.level_register(), 5);
    fake.updates.clear();
    std::vector<int> expected;
    int sent = 0;
    for (int frame = 1; frame <= 40; ++frame) {
      const double clock = frame * ffb_frame_ms;
      // A frame lasts a little over 17 ms, so frames 1 to 3 fall in period 0 and push with 16643 x
      // 5 / 4 = 20803, and frame 4 at about 69 ms falls in period 1 and is off.
      const int level = (i64(clock / 64.0) & 1) ? 0 : I * 5 / 4;
      // Repeats the sending rule, as an unchanged level produces no update.
      if (level != sent) expected.push_back(level);
      sent = level;
      in.update_wheel_force(rally);
    }
    EXPECT_EQ(fake.levels(0), expected);
    for (int v : fake.levels(1)) EXPECT_EQ(v, 0);  // no vibration
    input.reset();
  }
  {
    // Register 2: 8 ms, 5/8 of the torque plus a 16 ms sine of that size.
    fake = FakeHaptics();
    Input& in = start_with(&fake, full_strength());
    bytes(in, rally, {0x12, 0xDF});
    for (int frame = 0; frame < 5; ++frame) in.update_wheel_force(rally);
    // Switching every 8 ms is faster than the frames can follow, so the constant stays at 16643 x
    // 5 / 8 = 10401 and is sent once, while the sine carries the chopping.
    EXPECT_EQ(fake.levels(0), (std::vector<int>{I * 5 / 8}));
    const std::vector<int> sine = fake.levels(1);
    ASSERT_FALSE(sine.empty());
    EXPECT_EQ(sine.back(), I * 5 / 8);
    EXPECT_EQ(fake.updates.back().effect.period_ms, 16);
    input.reset();
  }
}

TEST_F(Forces, leftover_torque_fades_over_26_frames) {
  attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
  Input& in = start_with(&fake, full_strength());
  const rom::GameSpec rally = driving(rom::DriveProtocol::rally);
  // Rally torques decode as modulated, so the daytona decoder supplies the plain torque that the
  // rally update then has to fade.
  bytes(in, driving(rom::DriveProtocol::daytona), {0x57});  // unmodulated, 1024
  const int I = 32767 * 32 / 63;
  // The part that helps overcome the wheel's resistance: 16643 x 196 / 1024 = 3185, added on top
  // of the torque.
  const int hold = I * 196 / 1024;
  std::vector<int> levels;
  for (int frame = 0; frame < 30; ++frame) {
    in.update_wheel_force(rally);
    levels.push_back(in.force_sent());
  }
  for (int frame = 0; frame < 9; ++frame) EXPECT_EQ(levels[size_t(frame)], hold + I) << frame;
  EXPECT_LT(levels[9], hold + I);
  // The torque loses nine tenths and the added part stays: 3185 + 16643 - 14978 = 4850. Frames 9
  // to 26 make the descent, and frame 29 shows that it goes no lower.
  EXPECT_EQ(levels[26], hold + I - I * 9 / 10);
  EXPECT_EQ(levels[29], hold + I - I * 9 / 10);
  // A change of direction restores the full force at once.
  bytes(in, driving(rom::DriveProtocol::daytona), {0x67});
  in.update_wheel_force(rally);
  EXPECT_EQ(in.force_sent(), -(hold + I));
}

TEST_F(Forces, vr_bytes_without_translation_change_nothing) {
  // Not initialised, because decoding command bytes needs no device.
  Input in;
  rom::GameSpec vr = driving(rom::DriveProtocol::vr);
  bytes(in, vr, {0x37});
  EXPECT_EQ(int(in.ffb_command().kind), int(FfbKind::spring));
  EXPECT_EQ(in.ffb_command().deadband, 2048);
  // The controller receives the translated byte, 0x3B for 0x37, and that byte's wide dead band of
  // 2048 shows in the command too.
  EXPECT_EQ(in.daytona().effect, 0x3B);
  bytes(in, vr, {0x7A, 0x95});
  EXPECT_EQ(in.daytona().effect, 0x3B);
  EXPECT_EQ(in.daytona().add, 0);
  EXPECT_EQ(in.ffb_command().deadband, 2048);
  // Registers of the indy board.
  rom::GameSpec indy = driving(rom::DriveProtocol::indy);
  // The low halves of 0x9A and 0xC5 together make the centre 0xA5. 0x7C sets the base to 8, 0xA3
  // the period, 0xB6 the swing and 0x33 the effect.
  bytes(in, indy, {0x9A, 0xC5, 0x7C, 0xA3, 0xB6, 0x33});
  EXPECT_EQ(in.indy().centre, 0xA5);
  EXPECT_EQ(in.indy().base, 8);
  EXPECT_EQ(in.indy().period, 3);
  EXPECT_EQ(in.indy().swing, 6);
  EXPECT_EQ(in.indy().effect, 0x33);
  // Daytona motor on and off.
  rom::GameSpec daytona = driving(rom::DriveProtocol::daytona);
  bytes(in, daytona, {0x0D, 0x7E});
  EXPECT_TRUE(in.daytona().on);
  EXPECT_EQ(in.daytona().add, 9);
  bytes(in, daytona, {0x02});
  // Turning the motor off also clears what 0x7E had added.
  EXPECT_FALSE(in.daytona().on);
  EXPECT_EQ(in.daytona().add, 0);
}

TEST_F(Forces, pad_rumble_impacts_hold_and_pulses) {
  Stick& p1 = attach_rumbling(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, "Pad One", log1);
  attach_rumbling(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, "Pad Two", log2);
  std::vector<std::pair<void*, u16>> calls;
  // The hook captures a local list by reference, so it must be removed before the test returns, as
  // the last line does.
  platform::input_seam::set_rumble_log(
      [&](void* device, u16 low, u16, u32 ms) {
        EXPECT_EQ(ms, 250u);
        calls.emplace_back(device, low);
      });
  Input& in = start_with(nullptr, full_strength());
  ASSERT_EQ(in.slots().size(), 2u);
  in.pad_rumble_strength = 60;
  const rom::GameSpec game = driving(rom::DriveProtocol::daytona);
  bytes(in, game, {0x57});  // torque_plus, 1024
  in.update_pad_rumble(game);
  // A strength of 60 gives 65535 x 60 / 100 = 39321 for a full push, and a knock is one and a half
  // times that: 58981. The second motor gets half of either value.
  EXPECT_EQ(in.pad_rumble_level(), 58981);  // the first push is a knock
  in.update_pad_rumble(game);
  EXPECT_EQ(in.pad_rumble_level(), 39321);
  ASSERT_EQ(log1.values.size(), 2u);
  EXPECT_EQ(log1.values[0], std::make_pair(u16(58981), u16(29490)));
  EXPECT_EQ(log1.values[1], std::make_pair(u16(39321), u16(19660)));
  EXPECT_EQ(log2.values, log1.values);
  // Held: a 250 ms pulse every fourth frame on each pad.
  calls.clear();
  for (int frame = 0; frame < 8; ++frame) in.update_pad_rumble(game);
  // Two pulses for each of two pads in eight frames. Four frames last about 70 ms, so each pulse
  // of 250 ms is renewed long before it runs out.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].first, in.slots()[0].pad);
  EXPECT_EQ(calls[1].first, in.slots()[1].pad);
  // The torque changes direction: another knock.
  bytes(in, game, {0x67});
  in.update_pad_rumble(game);
  EXPECT_EQ(in.pad_rumble_level(), 58981);
  // Force off: the level holds twelve frames, then (0, 0) once.
  bytes(in, game, {0x10});
  // The frame of the knock was the first of the twelve, so eleven more keep its level and the next
  // one ends it.
  for (int frame = 0; frame < 11; ++frame) {
    in.update_pad_rumble(game);
    EXPECT_EQ(in.pad_rumble_level(), 58981) << frame;
  }
  in.update_pad_rumble(game);
  EXPECT_EQ(in.pad_rumble_level(), 0);
  EXPECT_EQ(log1.values.back(), std::make_pair(u16(0), u16(0)));
  const size_t count = log1.values.size();
  in.update_pad_rumble(game);
  // The stop is not repeated while the pads are already still.
  EXPECT_EQ(log1.values.size(), count);
  // Cornering with the stick far out: (2R/5) at full deflection.
  set_axis(p1, 0, 32767);
  pump();
  in.update_pad_rumble(game);
  // 2 x 39321 / 5 is 15728, with no torque from the drive board in it.
  EXPECT_EQ(in.pad_rumble_level(), 2 * 39321 / 5);
  platform::input_seam::set_rumble_log(nullptr);
}

TEST_F(Forces, pad_rumble_scales_and_stays_still_under_a_wheel) {
  RumbleLog& log = log1;
  attach_rumbling(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, "Pad", log);
  {
    Input& in = start_with(nullptr, full_strength());
    in.pad_rumble_strength = 150;  // treated as 100
    const rom::GameSpec game = driving(rom::DriveProtocol::daytona);
    bytes(in, game, {0x57});
    in.update_pad_rumble(game);
    // One and a half times 65535 is cut to the 16-bit limit, so the knock and the held push read
    // the same.
    EXPECT_EQ(in.pad_rumble_level(), 65535);
    in.update_pad_rumble(game);
    EXPECT_EQ(in.pad_rumble_level(), 65535);
    // A modulated rally torque gives no impact.
    const rom::GameSpec rally = driving(rom::DriveProtocol::rally);
    bytes(in, rally, {0xDF});
    // Thirteen frames outlast the twelve that the earlier push may hold, so a remaining level
    // could only come from the rally torque.
    for (int frame = 0; frame < 13; ++frame) in.update_pad_rumble(rally);
    EXPECT_EQ(in.pad_rumble_level(), 0);
    input.reset();
  }
  {
    attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Wheel");
    log.values.clear();
    Input& in = start_with(&fake, full_strength());
    const rom::GameSpec game = driving(rom::DriveProtocol::daytona);
    bytes(in, game, {0x57});
    in.update_wheel_force(game);
    in.update_pad_rumble(game);
    EXPECT_EQ(in.pad_rumble_level(), 0);
    // Sending a stop to the pad is allowed, but no real rumble while a wheel takes the forces.
    for (const auto& v : log.values) EXPECT_EQ(v, std::make_pair(u16(0), u16(0)));
  }
}

TEST_F(Forces, wheel_without_effects_rumbles_the_joystick) {
  RumbleLog& log = log1;
  attach_rumbling(SDL_JOYSTICK_TYPE_WHEEL, 3, 8, "Rumble Wheel", log);
  // With no haptic device to open, the wheel falls back to the joystick's own rumble.
  fake.present = false;
  WheelSettings s = full_strength();
  s.rumble_strength = 100;
  // Engine rumble would add to the values, which are meant to come from the torque alone.
  s.rumble_engine = false;
  Input& in = start_with(&fake, s);
  ASSERT_TRUE(in.wheel().joystick);
  ASSERT_FALSE(in.wheel().haptics);
  const rom::GameSpec game = driving(rom::DriveProtocol::daytona);
  bytes(in, game, {0x57});
  in.update_wheel_force(game);
  // e = 16383 x 1024 / 1024, doubled.
  ASSERT_EQ(log.values.size(), 1u);
  // 16383 doubled is 32766 for the second motor, and the first gets twice that, 65532.
  EXPECT_EQ(log.values[0], std::make_pair(u16(65532), u16(32766)));
  // Then it fades by a fifth per frame once the torque stops.
  bytes(in, game, {0x10});
  in.update_wheel_force(game);
  // 32766 x 4 / 5 truncates to 26212, counted on the scale of the second motor.
  EXPECT_EQ(in.vibration_sent(), 32766 * 4 / 5);
}

// ---- the host section ------------------------------------------------------------

std::vector<u8> host_section(Input& in) {
  std::vector<u8> bytes;
  Archive out(bytes);
  in.serialize_drive_state(out);
  return bytes;
}

// A rally board's torque command with level register 3.
void drive_rally(Input& in) {
  rom::GameSpec rally;
  rally.drive_protocol = rom::DriveProtocol::rally;
  // 0x13 sets the register to 3. 0xC5 is a modulated torque in the plus direction with strength 32
  // x (5 + 1) = 192.
  const std::vector<u8> cmd{0x13, 0xC5};
  in.decode_drive_board(rally, cmd);
}

TEST(HostSection, default_state_and_round_trip) {
  Input in;
  const std::vector<u8> bytes = host_section(in);
  ASSERT_EQ(bytes.size(), 118u);
  EXPECT_EQ(bytes[0], 1);  // version
  EXPECT_EQ(bytes[1], 0);  // kind off
  // The level is stored as four bytes, and -1 makes each of them 0xFF.
  EXPECT_EQ(bytes[19], 0xFF);  // level -1
  EXPECT_EQ(bytes[22], 0xFF);
  EXPECT_EQ(bytes[23], 0);  // register

  Input other;
  // The saved state must differ from the defaults, or a load that did nothing would pass.
  drive_rally(other);
  const std::vector<u8> saved = host_section(other);
  Archive back{std::span<const u8>(saved)};
  in.serialize_drive_state(back);
  EXPECT_FALSE(back.failed());
  EXPECT_EQ(in.ffb_command(), other.ffb_command());
  EXPECT_EQ(in.level_register(), 3);
}

// A section carrying a value the controllers cannot hold fails to load and
// leaves the drive state as it was.
TEST(HostSection, values_out_of_range_are_refused_and_change_nothing) {
  Input source;
  // The image is valid before it is altered, so a refusal can come only from the one value written
  // over it.
  drive_rally(source);
  const std::vector<u8> saved = host_section(source);
  ASSERT_EQ(saved.size(), 118u);
  // Offsets: kind 1, level register 23-26, way 41, power 42-45.
  struct Case {
    const char* what;
    size_t offset;
    u32 value;
    size_t width;
  } cases[] = {
      {"a level register of 8", 23, 8, 4},
      {"a power of 64", 42, 64, 4},
      {"an unknown way", 41, 3, 1},
      {"a kind past the last", 1, u32(FfbKind::torque_centre) + 1, 1},
  };
  for (const Case& c : cases) {
    std::vector<u8> image = saved;
    // Writes the value low byte first over the full width of the field: a power of 64 becomes 0x40
    // followed by three zero bytes.
    for (size_t k = 0; k < c.width; ++k) image[c.offset + k] = u8(c.value >> (8 * k));
    Input target;
    // Taken before the load to catch a partial one: the altered power lies far behind the kind and
    // the register, whose rally values must not have been kept when it is refused.
    const std::vector<u8> before = host_section(target);
    Archive back{std::span<const u8>(image)};
    target.serialize_drive_state(back);
    EXPECT_TRUE(back.failed()) << c.what;
    EXPECT_EQ(host_section(target), before) << c.what;
  }
}

}  // namespace
}  // namespace vrn::osd
