/*
 * Runs the platform layer's clock, window, events and audio queue without real hardware, by
 * choosing SDL's dummy drivers before init. The window and the audio queue live in an inner scope,
 * so they are destroyed before quit() shuts the library down.
 */
#include "app/platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vrn::platform {
namespace {

TEST(Platform, sleep_until_never_returns_early) {
  const u64 deadlines_ns[] = {0, 100000, 2500000};
  for (u64 wait : deadlines_ns) {
    const u64 deadline = now_ns() + wait;
    sleep_until_ns(deadline);
    EXPECT_GE(now_ns(), deadline) << wait;
  }
  const u64 past = now_ns();
  sleep_until_ns(past - 1000);  // already over: returns at once
  EXPECT_GE(now_ns(), past);
}

TEST(Platform, window_and_events_on_the_dummy_driver) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_TRUE(init("Tovrin", "0.9.64", "tovrin"));
  {
    Window window;
    WindowDesc desc;
    desc.title = "Tovrin";
    desc.width = 320;
    desc.height = 240;
    ASSERT_TRUE(window.create(desc)) << last_error();
    int w = 0, h = 0;
    window.pixel_size(w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    Event e;
    // Empties the queue; the test only needs polling to come to an end.
    while (poll_event(e)) {
    }
    window.destroy();
    window.pixel_size(w, h);
    EXPECT_EQ(w, 0);
  }
  quit();
}

TEST(Platform, audio_queue_counts_what_waits) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(init("Tovrin", "0.9.64", "tovrin"));
  {
    AudioQueue audio;
    ASSERT_TRUE(audio.open(44100, 2)) << last_error();
    audio.pause(true);
    // 882 stereo frames are 20 ms at 44100 Hz, or 3528 bytes.
    std::vector<i16> samples(882 * 2, 100);
    ASSERT_TRUE(audio.push(samples.data(), samples.size()));
    // Paused, so nothing has been played yet.
    EXPECT_EQ(audio.queued_bytes(), samples.size() * sizeof(i16));
    audio.clear();
    EXPECT_EQ(audio.queued_bytes(), 0u);
    // Pushing nothing counts as success, even with a null pointer.
    EXPECT_TRUE(audio.push(nullptr, 0));
  }
  quit();
}

}  // namespace
}  // namespace vrn::platform
