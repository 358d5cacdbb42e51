/*
 * Drives the frame pacer with a hand-moved clock, so each deadline can be checked to the
 * nanosecond without real waiting. A test calls start(), moves the clock by the time a frame is
 * meant to take, and then calls wait(), which sleeps if the deadline is still ahead and returns
 * the number of periods written off. The tests then look at the recorded sleeps, the next deadline
 * and the measured rate. They cover lateness, rate trim, unthrottled running and resets.
 */
#include "app/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrn::osd {
namespace {

constexpr u64 period = FramePacer::standard_period_ns;

// A clock that only moves when told to; a sleep jumps to its deadline.
struct FakeClock {
  // Starting away from zero keeps real deadlines distinct from the 0 that a pacer reports before
  // start().
  u64 now = 1000000000;
  std::vector<u64> sleeps;  // deadlines slept to

  PacerClock clock() {
    PacerClock c;
    // The callbacks capture nothing and reach this object through its address, so a FakeClock must
    // stay in place and outlive the pacer that uses it. The tests therefore declare it first.
    c.context = this;
    c.now_ns = [](void* self) { return static_cast<FakeClock*>(self)->now; };
    c.sleep_until_ns = [](void* self, u64 deadline) {
      auto* fake = static_cast<FakeClock*>(self);
      fake->sleeps.push_back(deadline);
      // A deadline already passed leaves the time alone, so the clock never runs backwards.
      if (deadline > fake->now) fake->now = deadline;
    };
    return c;
  }
};

TEST(FramePacer, wait_before_start_does_nothing) {
  FakeClock fake;
  FramePacer pacer(fake.clock());
  EXPECT_EQ(pacer.wait(), 0u);
  EXPECT_EQ(pacer.window_frames(), 0u);
  EXPECT_TRUE(fake.sleeps.empty());
  EXPECT_EQ(pacer.rate_hz(), 0.0);
}

TEST(FramePacer, start_sets_the_standard_period) {
  FakeClock fake;
  FramePacer pacer(fake.clock());
  pacer.start();
  EXPECT_EQ(pacer.period_ns(), 17384000u);
  EXPECT_EQ(pacer.deadline_ns(), fake.now + period);
  EXPECT_NEAR(pacer.rate_hz(), 57.524, 0.0005);
}

TEST(FramePacer, an_early_frame_sleeps_to_its_deadline_and_the_next_follows_it) {
  FakeClock fake;
  FramePacer pacer(fake.clock());
  pacer.start();
  const u64 first = pacer.deadline_ns();
  fake.now += 5000000;  // the frame took 5 ms
  EXPECT_EQ(pacer.wait(), 0u);
  ASSERT_EQ(fake.sleeps.size(), 1u);
  EXPECT_EQ(fake.sleeps[0], first);
  EXPECT_EQ(pacer.deadline_ns(), first + period);
}

// With two periods of lateness the next deadline is still one period in the past, so the following
// frames run without sleep until they catch up. Past four periods the whole periods of lateness
// are returned: 10.5 late gives 10, and the next deadline is counted from now, which drops the
// half as well.
TEST(FramePacer, lateness_up_to_four_periods_is_caught_up_beyond_it_written_off) {
  struct Case {
    u64 late_ns;  // past the deadline when the frame ends
    u64 written_off;
    bool resets;  // the next deadline is one period after the check
  };
  const Case cases[] = {
      {0, 0, false},
      {1, 0, false},
      {2 * period, 0, false},
      {4 * period, 0, false},
      {4 * period + 1, 4, true},
      {5 * period - 1, 4, true},
      {10 * period, 10, true},
      {10 * period + period / 2, 10, true},
  };
  for (const Case& c : cases) {
    FakeClock fake;
    FramePacer pacer(fake.clock());
    pacer.start();
    const u64 deadline = pacer.deadline_ns();
    fake.now = deadline + c.late_ns;
    EXPECT_EQ(pacer.wait(), c.written_off) << c.late_ns;
    EXPECT_TRUE(fake.sleeps.empty()) << "a late frame never sleeps: " << c.late_ns;
    const u64 next = c.resets ? fake.now + period : deadline + period;
    EXPECT_EQ(pacer.deadline_ns(), next) << c.late_ns;
  }
}

// The trim is a fraction of the period, limited to 0.005 either way: 17384000 * 0.005 = 86920 ns.
// A request of 0.02 therefore has the same effect as 0.005, and a positive trim makes frames come
// later.
TEST(FramePacer, the_trim_lengthens_or_shortens_each_period) {
  struct Case {
    double asked;
    double kept;
    i64 step_change;  // ns added to the period
  };
  const Case cases[] = {
      {0.0, 0.0, 0},          {0.005, 0.005, 86920},   {-0.005, -0.005, -86920},
      {0.02, 0.005, 86920},   {-1.0, -0.005, -86920},  {0.001, 0.001, 17384},
      {0.0000001, 0.0000001, 1},  // 1.7384 ns truncates toward zero
      {-0.0000001, -0.0000001, -1},
  };
  for (const Case& c : cases) {
    FakeClock fake;
    FramePacer pacer(fake.clock());
    pacer.start();
    pacer.set_rate_trim(c.asked);
    EXPECT_DOUBLE_EQ(pacer.rate_trim(), c.kept) << c.asked;
    const u64 deadline = pacer.deadline_ns();
    pacer.wait();
    // The subtraction is unsigned, and the cast makes it comparable with a period shortened by a
    // negative trim.
    EXPECT_EQ(i64(pacer.deadline_ns() - deadline), i64(period) + c.step_change) << c.asked;
  }
}

// Queue lengths from 65 to 95 give no trim. At 96 the full positive trim lengthens the period, and
// at 64 the full negative one shortens it; there are no steps between, and a negative length
// counts as a low queue.
TEST(FramePacer, the_audio_queue_trims_outside_its_dead_band) {
  const std::pair<i32, double> cases[] = {
      {80, 0.0},    {65, 0.0},    {95, 0.0},     {96, 0.005}, {64, -0.005},
      {0, -0.005},  {200, 0.005}, {-5, -0.005},
  };
  for (const auto& [queued, trim] : cases) {
    FramePacer pacer;
    pacer.set_rate_trim(audio_rate_trim(queued));
    EXPECT_DOUBLE_EQ(pacer.rate_trim(), trim) << queued;
  }
}

TEST(FramePacer, unthrottled_frames_never_sleep_but_are_counted) {
  FakeClock fake;
  FramePacer pacer(fake.clock());
  pacer.start();
  pacer.set_throttle(false);
  // 300 frames of 4 ms: 1.2 s unpaced.
  for (int i = 0; i < 300; ++i) {
    fake.now += 4000000;
    EXPECT_EQ(pacer.wait(), 0u);
  }
  EXPECT_TRUE(fake.sleeps.empty());
  // One second holds 250 frames of 4 ms, so the rate is complete before the loop ends.
  EXPECT_NEAR(pacer.fps(), 250.0, 0.01);
}

TEST(FramePacer, turning_pacing_back_on_starts_afresh) {
  FakeClock fake;
  FramePacer pacer(fake.clock());
  pacer.start();
  const u64 deadline = pacer.deadline_ns();
  fake.now += 3000000;
  pacer.set_throttle(true);  // already on: nothing changes
  EXPECT_EQ(pacer.deadline_ns(), deadline);
  pacer.set_throttle(false);
  fake.now += 50 * period;  // a long unpaced stretch
  pacer.set_throttle(true);
  EXPECT_EQ(pacer.deadline_ns(), fake.now + period);
  // Measured from the old deadline, this frame would be 49 periods and 3 ms late and would return
  // 49. The fresh deadline is still ahead, so wait() sleeps and returns 0.
  EXPECT_EQ(pacer.wait(), 0u) << "the unpaced stretch is not written off";

  FramePacer idle(fake.clock());
  idle.set_throttle(false);
  idle.set_throttle(true);  // not started: nothing to reset
  EXPECT_EQ(idle.deadline_ns(), 0u);
}

TEST(FramePacer, fps_appears_after_a_full_second_and_survives_a_reset) {
  FakeClock fake;
  FramePacer pacer(fake.clock());
  pacer.start();
  // Frames that end on their deadlines: 57 periods are just under a second.
  for (int i = 0; i < 57; ++i) pacer.wait();
  EXPECT_EQ(pacer.fps(), 0.0);
  EXPECT_EQ(pacer.window_frames(), 57u);
  pacer.wait();  // 58 periods: 1.008 s
  EXPECT_NEAR(pacer.fps(), 1e9 / double(period), 1e-6);
  EXPECT_EQ(pacer.window_frames(), 0u);
  const double fps = pacer.fps();
  // Puts one frame in the new window, so that the zero count below must come from the reset.
  pacer.wait();
  fake.now += 7 * period;
  pacer.reset_deadline();
  EXPECT_EQ(pacer.window_frames(), 0u);
  EXPECT_EQ(pacer.deadline_ns(), fake.now + period);
  EXPECT_EQ(pacer.fps(), fps);
}

TEST(FramePacer, reset_before_start_does_nothing) {
  FakeClock fake;
  FramePacer pacer(fake.clock());
  pacer.reset_deadline();
  EXPECT_FALSE(pacer.started());
  EXPECT_EQ(pacer.deadline_ns(), 0u);
}

}  // namespace
}  // namespace vrn::osd
