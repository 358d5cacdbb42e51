#pragma once
// The shared benchmark program of the video pieces (tile layers, geometrizer,
// software renderer). A case registers itself with
//   VRN_VIDEO_BENCH(tiles) { ... }
// in bench/video/<case>.cpp; `video_bench --case tiles` runs it.
#include <chrono>
#include <string>

namespace vrn::bench {

struct VideoOptions {
  double seconds = 1.0;  // minimum host time per measurement
};

using VideoCaseFn = void (*)(const VideoOptions&);

bool register_video_case(const char* name, VideoCaseFn fn);

// Host seconds since an arbitrary start.
inline double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One Model 1/2 frame lasts 17,384,000 ns (57.524 Hz).
constexpr double frame_ms = 17.384;

// Prints "WHAT: X.XXX ms a frame, X.X x real time".
void report_frame_time(const std::string& what, double seconds_per_frame);

// Runs `fn` until at least `seconds` of host time have passed (and at least
// `min_runs` times) and returns the mean seconds per call.
template <typename Fn>
double time_per_call(double seconds, Fn&& fn, int min_runs = 3) {
  int runs = 0;
  double start = now_seconds();
  double elapsed = 0.0;
  do {
    fn();
    ++runs;
    elapsed = now_seconds() - start;
  } while (elapsed < seconds || runs < min_runs);
  return elapsed / runs;
}

}  // namespace vrn::bench

#define VRN_VIDEO_BENCH(name)                                                    \
  static void vrn_video_bench_##name(const ::vrn::bench::VideoOptions&);         \
  static const bool vrn_video_bench_registered_##name =                          \
      ::vrn::bench::register_video_case(#name, &vrn_video_bench_##name);         \
  static void vrn_video_bench_##name([[maybe_unused]] const ::vrn::bench::VideoOptions& options)
