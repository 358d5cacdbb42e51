// gui_bench --case dirs: what the folder browser costs. The listing of a
// folder of 10,000 entries (1,000 folders, 5,000 archives and 4,000 other
// files, for a ROM folder), made once per folder change, and the CPU time
// of one frame with the browser open on it (the overlay's new frame, its
// draw and ImGui's render, without the GPU) at 1280 x 720 and 2560 x 1440.
// Goals: the listing under 50 ms, a frame under 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/gui/overlay_bench.h"
#include "tests/gui/fixture.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void make_folder(const fs::path& folder) {
  fs::create_directories(folder);
  const char* const kinds[] = {".zip", ".zip", ".zip", ".zip", ".7z", ".png", ".png", ".txt", ".txt", "/"};
  for (int i = 0; i < 10000; ++i) {
    const char* kind = kinds[i % 10];
    const fs::path path = folder / ((i % 3 ? "Set " : "set ") + std::to_string(i * 7919 % 10007) +
                                    (kind[0] == '/' ? "" : kind));
    if (kind[0] == '/') {
      fs::create_directory(path);
    } else {
      std::ofstream(path) << "x";
    }
  }
}

}  // namespace

int dirs_bench() {
  const fs::path folder = fs::temp_directory_path() / "gui_bench_dirs";
  fs::remove_all(folder);
  make_folder(folder);
  const auto& sizes = vrn::test::bench_sizes;
  for (int s = 0; s < 2; ++s) {
    vrn::test::OverlayFixture f(sizes[s][0], sizes[s][1]);
    if (!vrn::test::overlay_started(f)) return 1;
    // "Browse..." on the Model 2 ROM folder's row, by the keys.
    f.config.model2_rom_dir = folder.string();
    f.gui.open_menu();
    f.gui.set_page(3);
    f.frames(2);
    for (int i = 0; i < 4; ++i) f.key("Down");
    f.key("Space");
    f.frames(20);
    if (f.gui.dir_rows().size() != 6000) {
      std::printf("the browser lists %zu rows, not 6000\n", f.gui.dir_rows().size());
      return 1;
    }
    if (s == 0) {
      std::vector<double> times;
      for (int i = 0; i < 30; ++i) {
        const auto start = Clock::now();
        f.gui.refresh_dir_listing();
        times.push_back(ms_since(start));
      }
      std::sort(times.begin(), times.end());
      std::printf("listing 10,000 entries (6,000 rows): %.2f ms median, %.2f ms at most\n", times[times.size() / 2],
                  times.back());
    }
    constexpr int frames = 300;
    const auto start = Clock::now();
    f.frames(frames);
    const double ms = ms_since(start) / frames;
    if (f.gui.dir_picker_shown().empty()) {
      std::printf("the browser closed\n");
      return 1;
    }
    std::printf("frame with the browser open at %dx%d: %.3f ms (%zu items drawn)\n", sizes[s][0], sizes[s][1], ms,
                f.gui.dir_picker_shown().size());
  }
  fs::remove_all(folder);
  return 0;
}
