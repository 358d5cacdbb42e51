// The main loop's own cost: 3600 frames of a stand-in machine that only
// hands over a frame of samples, drawn by a backend that does nothing, run
// unthrottled once with rewind off and once with it on. Per frame the CPU
// time of the loop's thread is read at the end of each frame, less the time
// spent inside run_frame and the backend's calls. Needs a display (run it
// under xvfb-run) and plays into SDL's dummy audio driver.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/presentation.h"
#include "app/startup.h"
#include "hw/sound/sound_board.h"
#include "tests/state/test_machine.h"
#include "tests/tools/render_probe/capture_backend.h"

namespace {

using namespace vrn;

u64 thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return u64(t.tv_sec) * 1000000000ull + u64(t.tv_nsec);
}

// CPU time spent where the loop's overhead is not counted.
u64 excluded_ns = 0;

struct Excluded {
  u64 start = thread_cpu_ns();
  ~Excluded() { excluded_ns += thread_cpu_ns() - start; }
};

class SilentBoard : public hw::SoundBoard {
 public:
  SilentBoard() { m_samples.reserve(output_capacity); }
  void produce() { m_samples.assign(size_t(2 * 767), 0); }  // one frame at 44.1 kHz
  std::span<const i16> samples() const override { return m_samples; }
  void clear_samples() override { m_samples.clear(); }
  u32 sample_rate() const override { return 44100; }
  bool has_program() const override { return true; }
  u32 active_voices() const override { return 0; }

 private:
  std::vector<i16> m_samples;
};

class IdleMachine : public test::TestMachine {
 public:
  explicit IdleMachine(SilentBoard& board) : m_board(board) { m_touched_per_frame = 0; }
  void run_frame() override {
    Excluded inside;
    ++m_frames;
    m_board.produce();
  }

 private:
  SilentBoard& m_board;
};

class NullBackend : public test::CaptureBackend {
 public:
  explicit NullBackend(std::vector<u64>& frames) : m_frames(frames) {}
  bool begin_frame() override {
    Excluded inside;
    return true;
  }
  void present() override {}
  bool end_frame() override {
    const u64 now = thread_cpu_ns();
    if (m_last != 0) m_frames.push_back(now - m_last - (excluded_ns - m_excluded));
    m_last = now;
    m_excluded = excluded_ns;
    return true;
  }

 private:
  std::vector<u64>& m_frames;
  u64 m_last = 0;
  u64 m_excluded = 0;
};

void run(bool rewind) {
  std::vector<u64> frames;
  frames.reserve(3600);
  set_backend_factory([&frames](bool) -> std::unique_ptr<render::Backend> {
    return std::make_unique<NullBackend>(frames);
  });
  auto board = std::make_unique<SilentBoard>();
  Startup s;
  s.options.backend = backend_opengl;
  s.options.run_frames = 3600;
  s.options.config.throttle = false;
  s.options.config.rewind = rewind;
  s.settings_path = "/dev/null";
  s.keep_settings_file = true;  // a run that saves no settings
  s.save_transform = [](const Config& c) { return c; };
  LoadedGame game;
  game.spec.name = "loop_bench";
  game.spec.title = "Loop Bench";
  game.machine = std::make_unique<IdleMachine>(*board);
  game.sound_board = board.get();
  s.game = std::move(game);
  excluded_ns = 0;
  if (run_presentation(s) != 0 || frames.empty()) {
    std::fprintf(stderr, "loop_bench: the run failed\n");
    std::exit(1);
  }
  std::sort(frames.begin(), frames.end());
  double sum = 0;
  for (u64 f : frames) sum += double(f);
  const double mean = sum / double(frames.size()) / 1e6;
  const double p99 = double(frames[frames.size() * 99 / 100]) / 1e6;
  std::printf("rewind %s: loop overhead: mean %.3f ms, p99 %.3f ms a frame\n",
              rewind ? "on" : "off", mean, p99);
}

}  // namespace

int main() {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  run(false);
  run(true);
  vrn::set_backend_factory({});
  return 0;
}
