#include "app/audio_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/log.h"

namespace vrn::osd {
namespace {

namespace fs = std::filesystem;

// Each case gets its own folder, its own SDL driver choice and a log file to
// read back.
class AudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() /
            ("vrn_audio_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_level = log::level();
    log::set_level(log::debug);
    ASSERT_TRUE(log::open_file((m_dir / "log.txt").string()));
  }
  void TearDown() override {
    log::close_file();
    log::set_level(m_level);
    fs::remove_all(m_dir);
  }
  void use_driver(const char* driver) { ::setenv("SDL_AUDIODRIVER", driver, 1); }
  std::string use_disk() {
    use_driver("disk");
    const std::string path = (m_dir / "out.raw").string();
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    return path;
  }
  std::string log_text() {
    log::close_file();
    std::ifstream in(m_dir / "log.txt");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // Waits until the device has taken everything, lets it write out its last
  // buffers, and closes, so that the disk driver's file is complete.
  static void drain_and_close(AudioOutput& audio) {
    for (int i = 0; i < 5000 && audio.queued_ms() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    audio.close();
  }
  static std::vector<i16> read_samples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<i16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  // Interleaved frames with `values` per channel, repeated `frames` times.
  static std::vector<i16> frames_of(size_t frames, std::vector<i16> values) {
    std::vector<i16> out;
    for (size_t f = 0; f < frames; ++f) out.insert(out.end(), values.begin(), values.end());
    return out;
  }
  // A tone at half the sample rate: it passes the DC blocker unchanged.
  static std::vector<i16> nyquist(size_t frames, i16 level) {
    std::vector<i16> out;
    for (size_t f = 0; f < frames; ++f) {
      const i16 v = f % 2 ? i16(-level) : level;
      out.push_back(v);
      out.push_back(v);
    }
    return out;
  }

  fs::path m_dir;
  int m_level = 0;
};

TEST_F(AudioOutputTest, a_zero_rate_is_refused) {
  AudioOutput audio;
  EXPECT_FALSE(audio.open(0, 2));
  EXPECT_FALSE(audio.is_open());
  EXPECT_EQ(audio.queued_ms(), 0u);
  EXPECT_EQ(count(log_text(), "audio: a sample rate of zero was requested"), 1u);
}

TEST_F(AudioOutputTest, without_a_device_the_program_runs_silent) {
  struct Case {
    const char* driver;
    const char* message;
  };
  const Case cases[] = {
      {"no-such-driver", "audio: SDL_InitSubSystem failed: "},
      {"disk", "audio: no output device ("},
  };
  // The disk driver fails to open when its file cannot be created.
  ::setenv("SDL_DISKAUDIOFILE", (m_dir / "missing" / "out.raw").c_str(), 1);
  for (const Case& c : cases) {
    use_driver(c.driver);
    AudioOutput audio;
    EXPECT_FALSE(audio.open(44100, 2)) << c.driver;
    EXPECT_FALSE(audio.is_open());
    const std::vector<i16> samples(200, 1000);
    audio.push(samples);  // all harmless while closed
    audio.set_paused(true);
    audio.set_paused(false);
    EXPECT_EQ(audio.queued_ms(), 0u);
  }
  const std::string text = log_text();
  for (const Case& c : cases) EXPECT_EQ(count(text, c.message), 1u) << c.driver << "\n" << text;
}

TEST_F(AudioOutputTest, opening_twice_keeps_the_first_format_reopening_takes_the_new) {
  use_driver("dummy");
  AudioOutput audio;
  ASSERT_TRUE(audio.open(44642, 2));
  EXPECT_TRUE(audio.open(44100, 4));
  EXPECT_EQ(audio.rate_hz(), 44642u);
  EXPECT_EQ(audio.channels(), 2u);
  ASSERT_TRUE(audio.reopen(44100, 4));
  EXPECT_EQ(audio.rate_hz(), 44100u);
  EXPECT_EQ(audio.channels(), 4u);
  ASSERT_TRUE(audio.reopen(44100, 3));
  EXPECT_EQ(audio.channels(), 2u) << "anything but four is stereo";
  audio.close();
  EXPECT_FALSE(audio.is_open());
  const std::string text = log_text();
  EXPECT_EQ(count(text, "audio: 44642 Hz stereo"), 1u) << text;
  EXPECT_EQ(count(text, "audio: 44100 Hz quad"), 1u) << text;
  EXPECT_EQ(count(text, "audio: 44100 Hz stereo"), 1u) << text;
}

TEST_F(AudioOutputTest, the_device_plays_80_ms_of_silence_then_the_signal) {
  struct Case {
    u32 rate;
    size_t silent_frames;
  };
  const Case cases[] = {{44642, 3571}, {44100, 3528}};
  // The device starts playing at open: a slow disk device (100 ms between
  // buffers) gives the push after it time to arrive before the priming runs
  // out. A machine busy enough to stall this thread for longer adds underrun
  // silence after the priming, which says nothing of the priming itself, so a
  // case that shows more silence than the priming is run again.
  ::setenv("SDL_DISKAUDIODELAY", "100", 1);
  for (const Case& c : cases) {
    std::vector<i16> played;
    size_t first = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::string path = use_disk();
      AudioOutput audio;
      ASSERT_TRUE(audio.open(c.rate, 2));
      // A step to 10,000 leaves the DC blocker as 10,000 on its first sample.
      audio.push(frames_of(2000, {10000, -10000}));
      drain_and_close(audio);
      played = read_samples(path);
      first = 0;
      while (first < played.size() && played[first] == 0) ++first;
      if (first <= c.silent_frames * 2) break;
    }
    ASSERT_GE(played.size(), (c.silent_frames + 2000) * 2) << c.rate;
    EXPECT_EQ(first, c.silent_frames * 2) << c.rate;
    ASSERT_LT(first + 3998, played.size()) << c.rate;
    EXPECT_EQ(played[first], 10000) << c.rate;
    EXPECT_EQ(played[first + 1], -10000) << c.rate;
    // The constant decays from there with the 5 Hz corner's time constant.
    const double expected = 10000.0 * std::exp(-31.415928 * 1999 / c.rate);
    EXPECT_NEAR(played[first + 3998], expected, expected * 0.01) << c.rate;
  }
}

TEST_F(AudioOutputTest, a_queue_past_200_ms_is_cut_to_the_newest_80_ms) {
  const std::string path = use_disk();
  AudioOutput audio;
  ASSERT_TRUE(audio.open(44100, 2));
  // Held paused (which drops the priming) while 300 ms of a loud tone are
  // queued: more than 200 ms wait, so the next push first drops the oldest
  // audio down to 80 ms. Then everything plays.
  audio.set_paused(true);
  audio.push(nyquist(13230, 8000));
  audio.push(nyquist(882, 3000));
  audio.set_paused(false);
  drain_and_close(audio);
  size_t loud = 0, quiet = 0;
  for (i16 v : read_samples(path)) {
    const int level = std::abs(int(v));
    if (level > 7000 && level < 9000) ++loud;
    if (level > 2000 && level < 4000) ++quiet;
  }
  EXPECT_EQ(loud, 3528u * 2) << "only the newest 80 ms of the tone survive";
  EXPECT_EQ(quiet, 882u * 2);
}

TEST_F(AudioOutputTest, trimming_starts_only_past_200_ms_and_is_logged_once) {
  use_driver("dummy");
  AudioOutput audio;
  ASSERT_TRUE(audio.open(44100, 2));
  audio.set_paused(true);  // drops the priming; nothing plays from here on
  EXPECT_EQ(audio.queued_ms(), 0u);
  struct Step {
    size_t frames;
    u64 queued_after;
  };
  const Step steps[] = {
      {8820, 200},  // exactly 200 ms
      {441, 210},   // 200 ms is not past the limit: added on top
      {441, 90},    // 210 ms: cut to 80, then 10 more
      {5292, 210},  // 90 ms before the push: not cut
      {44, 80},     // 210 ms again: cut to 80; 1 ms added (44 frames, 0.99 ms)
  };
  for (const Step& s : steps) {
    audio.push(nyquist(s.frames, 1000));
    EXPECT_EQ(audio.queued_ms(), s.queued_after) << s.frames;
  }
  audio.close();
  EXPECT_EQ(count(log_text(), "audio: the queue overflowed and was trimmed"), 1u);
}

TEST_F(AudioOutputTest, pausing_drops_the_queue_and_resuming_does_not_prime) {
  use_driver("dummy");
  AudioOutput audio;
  ASSERT_TRUE(audio.open(48000, 2));
  audio.set_paused(true);
  audio.push(nyquist(4800, 1000));
  EXPECT_EQ(audio.queued_ms(), 100u);
  audio.set_paused(true);
  EXPECT_EQ(audio.queued_ms(), 0u);
  audio.set_paused(false);
  EXPECT_EQ(audio.queued_ms(), 0u);
}

TEST_F(AudioOutputTest, four_channels_keep_four_filters) {
  const std::string path = use_disk();
  AudioOutput audio;
  ASSERT_TRUE(audio.open(44100, 4));
  // Paused (which drops the priming), 200 ms of DC on channels 0 and 2 and
  // nothing on 1 and 3 is queued in ten pushes, so the filter state crosses
  // pushes; then it all plays at once without a gap.
  audio.set_paused(true);
  for (int push = 0; push < 10; ++push) audio.push(frames_of(882, {10000, 0, -20000, 0}));
  audio.set_paused(false);
  drain_and_close(audio);
  const std::vector<i16> played = read_samples(path);
  size_t first = 0;
  while (first + 2 < played.size() && played[first] == 0 && played[first + 2] == 0) first += 4;
  constexpr size_t frames = 8820;
  ASSERT_LE(first + frames * 4, played.size());
  EXPECT_EQ(played[first], 10000);
  EXPECT_EQ(played[first + 2], -20000);
  i16 previous0 = played[first], previous2 = played[first + 2];
  for (size_t f = 1; f < frames; ++f) {
    const size_t at = first + f * 4;
    ASSERT_EQ(played[at + 1], 0) << f;
    ASSERT_EQ(played[at + 3], 0) << f;
    ASSERT_LE(played[at], previous0) << f;
    ASSERT_GE(played[at + 2], previous2) << f;
    previous0 = played[at];
    previous2 = played[at + 2];
  }
  // Each channel decays on its own with the 5 Hz corner's time constant.
  const double decay = std::pow(1.0 - 31.415928 / 44100.0, double(frames - 1));
  EXPECT_NEAR(previous0, 10000.0 * decay, 2.0);
  EXPECT_NEAR(previous2, -20000.0 * decay, 2.0);
}

TEST_F(AudioOutputTest, the_queue_drops_whole_frames_and_refuses_what_does_not_fit) {
  use_driver("dummy");
  platform::AudioQueue queue;
  ASSERT_TRUE(queue.open(44642, 2, true));
  const std::vector<i16> second(44642 * 2, 7);
  ASSERT_TRUE(queue.push(second.data(), second.size()));
  // 80 ms at 44,642 Hz is 14,285.4 bytes: an odd count that would split a
  // frame and swap left and right; the whole frames below it stay.
  queue.drop_oldest_to(14285);
  EXPECT_EQ(queue.queued_bytes(), 3571u * 4);
  queue.drop_oldest_to(1 << 20);  // more than waits: nothing to drop
  EXPECT_EQ(queue.queued_bytes(), 3571u * 4);
  // The ring holds two seconds; a push past that is refused whole.
  ASSERT_TRUE(queue.push(second.data(), second.size()));
  EXPECT_FALSE(queue.push(second.data(), second.size()));
  EXPECT_EQ(queue.queued_bytes(), (3571u + 44642u) * 4);
  queue.clear();
  EXPECT_EQ(queue.queued_bytes(), 0u);
}

}  // namespace
}  // namespace vrn::osd
