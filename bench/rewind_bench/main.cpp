// rewind_bench [--ram MiB] [--touched bytes] [--frames n] [--budget MiB]
// Runs a board with `ram` MiB of state whose program changes `touched` bytes
// a frame, captures into a rewind buffer after every frame, and reports the
// capture time per frame and how many seconds of play one MiB of history
// holds (frames at 57.524 Hz).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "state/rewind.h"
#include "test_machine.h"

int main(int argc, char** argv) {
  double ram_mib = 4;
  long touched = 64;
  long frames = 2000;
  double budget_mib = 128;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--ram")) ram_mib = std::atof(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--touched")) touched = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--frames")) frames = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--budget")) budget_mib = std::atof(argv[i + 1]);
  }
  constexpr double frame_rate = 57.524;
  vrn::test::TestMachine machine("bench", vrn::rom::BoardKind::model2a,
                                 size_t(ram_mib * 1048576));
  machine.m_touched_per_frame = size_t(touched);
  vrn::RewindBuffer buffer;
  buffer.configure(vrn::u64(budget_mib * 1048576));

  using clock = std::chrono::steady_clock;
  clock::duration in_capture{};
  for (long f = 0; f < frames; ++f) {
    machine.run_frame();
    const auto start = clock::now();
    buffer.capture(machine);
    in_capture += clock::now() - start;
  }
  const double capture_us =
      std::chrono::duration<double, std::micro>(in_capture).count() / double(frames);
  const double delta_bytes =
      buffer.depth() ? double(buffer.delta_bytes()) / double(buffer.depth()) : 0;
  const double seconds_per_delta = double(buffer.interval()) / frame_rate;
  const double seconds_per_mib = delta_bytes > 0 ? seconds_per_delta * 1048576 / delta_bytes : 0;
  const double budget_for_deltas = budget_mib * 1048576 - double(buffer.newest().size());
  const double seconds_in_budget =
      delta_bytes > 0 ? seconds_per_delta * budget_for_deltas / delta_bytes : 0;
  std::printf("rewind: image %.2f MiB, %ld bytes changed per frame, %ld frames\n",
              double(buffer.newest().size()) / 1048576, touched, frames);
  std::printf("rewind: capture %.1f us per frame (mean over every frame)\n", capture_us);
  std::printf("rewind: %.0f bytes per delta, %.1f s of history per MiB\n", delta_bytes,
              seconds_per_mib);
  std::printf("rewind: a %.0f MiB budget holds %.0f s of history\n", budget_mib,
              seconds_in_budget);
  return 0;
}
