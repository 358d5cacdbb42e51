// The frame pacer on the real clock: pacer_bench [frames] [--audio]
// (3600 frames by default, about a minute). Reports the mean frame period,
// the deviation of each period from 17.384 ms (mean, p99, worst) and the CPU
// time spent inside the waits. With --audio a 44,642 Hz board's frame of
// samples is pushed each frame into the default device and the pacer is
// trimmed from the queue as the main loop does; the queue it holds is
// reported too (SDL's dummy device plays with a whole-millisecond clock, a
// few percent fast, so there the trim sits at its lower limit).
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/audio_output.h"
#include "app/frame_pacer.h"
#include "app/log.h"
#include "app/platform/platform.h"

namespace {

double thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 3600;
  bool use_audio = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--audio") {
      use_audio = true;
    } else {
      frames = std::max(2, std::atoi(argv[i]));
    }
  }
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  vrn::log::set_level(vrn::log::warn);
  vrn::platform::init("Tovrin", "bench", "tovrin");

  vrn::osd::AudioOutput audio;
  const vrn::u32 rate = 44642;
  const bool with_audio = use_audio && audio.open(rate, 2);
  std::vector<vrn::i16> samples;
  double carry = 0.0;

  vrn::osd::FramePacer pacer;
  pacer.start();
  std::vector<vrn::u64> ends;
  ends.reserve(size_t(frames) + 1);
  ends.push_back(vrn::platform::now_ns());
  double wait_cpu = 0.0;
  vrn::u64 written_off = 0;
  std::vector<vrn::u64> queue_ms;
  for (int i = 0; i < frames; ++i) {
    if (with_audio) {
      pacer.set_rate_trim(vrn::osd::audio_rate_trim(vrn::i32(audio.queued_ms())));
      // One frame's samples at the board's rate, the fraction carried on.
      carry += double(rate) * double(vrn::osd::FramePacer::standard_period_ns) / 1e9;
      const size_t count = size_t(carry);
      carry -= double(count);
      samples.assign(count * 2, 0);
      audio.push(samples);
      queue_ms.push_back(audio.queued_ms());
    }
    const double before = thread_cpu_ns();
    written_off += pacer.wait();
    wait_cpu += thread_cpu_ns() - before;
    ends.push_back(vrn::platform::now_ns());
  }

  std::vector<double> deviation;
  double sum = 0.0;
  for (size_t i = 1; i < ends.size(); ++i) {
    const double period = double(ends[i] - ends[i - 1]);
    sum += period;
    deviation.push_back(std::fabs(period - 17384000.0));
  }
  std::vector<double> sorted = deviation;
  std::sort(sorted.begin(), sorted.end());
  double mean_dev = 0.0;
  for (double d : deviation) mean_dev += d;
  mean_dev /= double(deviation.size());
  const double wall = double(ends.back() - ends.front());
  std::printf("frames: %d, written off: %llu\n", frames, static_cast<unsigned long long>(written_off));
  std::printf("mean period: %.4f ms (target 17.3840 ms)\n", sum / double(deviation.size()) / 1e6);
  std::printf("deviation: mean %.4f ms, p99 %.4f ms, worst %.4f ms\n", mean_dev / 1e6,
              sorted[size_t(double(sorted.size() - 1) * 0.99)] / 1e6, sorted.back() / 1e6);
  std::printf("waiting CPU: %.1f ms of %.1f ms wall (%.1f%%)\n", wait_cpu / 1e6, wall / 1e6,
              100.0 * wait_cpu / wall);
  if (with_audio && !queue_ms.empty()) {
    // The first second settles from the priming; the rest is the steady state.
    const size_t skip = std::min(queue_ms.size() - 1, size_t(58));
    vrn::u64 low = ~0ull, high = 0;
    double total = 0.0;
    for (size_t i = skip; i < queue_ms.size(); ++i) {
      low = std::min(low, queue_ms[i]);
      high = std::max(high, queue_ms[i]);
      total += double(queue_ms[i]);
    }
    std::printf("audio queue after the first second: min %llu ms, mean %.1f ms, max %llu ms\n",
                static_cast<unsigned long long>(low), total / double(queue_ms.size() - skip),
                static_cast<unsigned long long>(high));
  } else if (use_audio) {
    std::printf("audio queue: no audio device\n");
  }
  audio.close();
  vrn::platform::quit();
  return 0;
}
