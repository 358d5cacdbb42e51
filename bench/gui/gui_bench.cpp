// gui_bench: what the overlay costs the main thread. The CPU time of one
// frame of each settings page (the overlay's new frame, its draw and ImGui's
// render, without the GPU) at 1280 x 720 and 2560 x 1440 (the States page
// with a game running and its five slots used), one comparison of
// two settings records as the autosave makes every frame, and one write of
// the settings file. Goals: a frame under 1 ms, a comparison under 2 us, a
// write under 5 ms. `--case art` measures the bezel, the crosshairs and the
// cabinet model instead (art_bench.cpp), `--case touch` the touch pad
// (touch_bench.cpp), `--case picker` the game picker (picker_bench.cpp),
// `--case input` the Input page's sub-pages and views (input_bench.cpp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/config_file.h"
#include "app/log.h"
#include "tests/gui/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const char* const page_names[] = {"Display", "Audio", "Input", "Paths", "Link",
                                  "States",  "Hotkeys", "System", "About"};

// Settings with what makes the comparison long: family bindings and
// per-game volumes, equal to the end.
vrn::Config busy_config() {
  vrn::Config c;
  for (int i = 0; i < 40; ++i) {
    c.family_pad_bindings["family" + std::to_string(i)] = vrn::PadBindings();
    c.game_volumes["game" + std::to_string(i)] = 50 + vrn::u32(i);
  }
  c.model2_rom_dir = "/home/player/arcade/model2";
  c.model3_rom_dir = "/home/player/arcade/model3";
  return c;
}

}  // namespace

int art_bench();
int touch_bench();
int picker_bench();
int input_bench();

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--case" && std::string(argv[2]) == "art") return art_bench();
  if (argc == 3 && std::string(argv[1]) == "--case" && std::string(argv[2]) == "touch") return touch_bench();
  if (argc == 3 && std::string(argv[1]) == "--case" && std::string(argv[2]) == "input") return input_bench();
  vrn::log::set_level(vrn::log::error);
  if (argc == 3 && std::string(argv[1]) == "--case" && std::string(argv[2]) == "picker") return picker_bench();
  if (argc != 1) {
    std::printf("usage: gui_bench [--case art|touch|input|picker]\n");
    return 2;
  }
  std::printf("%-10s %14s %14s\n", "page", "1280x720 (ms)", "2560x1440 (ms)");
  double frame_ms[2][9] = {};
  const int sizes[2][2] = {{1280, 720}, {2560, 1440}};
  for (int s = 0; s < 2; ++s) {
    vrn::test::OverlayFixture f(sizes[s][0], sizes[s][1]);
    if (!f.started) {
      std::printf("the overlay did not start\n");
      return 1;
    }
    std::vector<vrn::osd::ControlProfile> families(60);
    for (size_t i = 0; i < families.size(); ++i) {
      families[i].family = "family" + std::to_string(i);
      families[i].title = "Game number " + std::to_string(i);
    }
    f.gui.set_control_profiles(families);
    f.gpus = {"llvmpipe (LLVM 15.0.6, 256 bits)"};
    f.config.game_volume = true;
    f.config.link_enabled = true;
    f.gui.set_running_game("family0", "family0", "Model 2", false);
    std::vector<vrn::osd::StateSlot> slots;
    for (const char* slot : {"quick", "1", "2", "3", "4"})
      slots.push_back({std::string("Slot ") + slot, slot, true, "2024-05-01 12:00:00"});
    f.gui.set_state_slots(true, slots);
    f.gui.set_link_status(true, true, true, 1, 2);
    f.gui.open_menu();
    for (int page = 0; page < 9; ++page) {
      f.gui.set_page(page);
      f.frames(20);  // the atlas at this scale, the page laid out
      constexpr int frames = 300;
      const auto start = Clock::now();
      f.frames(frames);
      frame_ms[s][page] = seconds_since(start) * 1000.0 / frames;
    }
  }
  for (int page = 0; page < 9; ++page)
    std::printf("%-10s %14.3f %14.3f\n", page_names[page], frame_ms[0][page], frame_ms[1][page]);

  // The comparison for the default settings and for settings with 40
  // family layouts and 40 game volumes.
  const vrn::Config a = busy_config();
  for (const bool busy : {false, true}) {
    const vrn::Config x = busy ? busy_config() : vrn::Config();
    const vrn::Config y = x;
    constexpr int compares = 200000;
    int equal = 0;
    const auto start = Clock::now();
    for (int i = 0; i < compares; ++i) {
      // Each comparison from memory, as the autosave's is: not folded away.
      asm volatile("" : : "g"(&x), "g"(&y) : "memory");
      equal += x == y;
    }
    const double compare_us = seconds_since(start) * 1e6 / compares;
    std::printf("settings comparison (equal records, %zu families, %zu volumes): %.3f us%s\n",
                x.family_pad_bindings.size(), x.game_volumes.size(), compare_us, equal == compares ? "" : " (!)");
  }

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "gui_bench_settings";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "tovrin.ini").string();
  // The write ends with an fsync, whose time the disk decides: the median
  // of 50 writes, and the slowest.
  constexpr int saves = 50;
  std::vector<double> times;
  for (int i = 0; i < saves; ++i) {
    const auto start = Clock::now();
    if (!vrn::save_config(path, a)) {
      std::printf("could not write %s\n", path.c_str());
      return 1;
    }
    times.push_back(seconds_since(start) * 1000.0);
  }
  std::sort(times.begin(), times.end());
  std::printf("save_config: %.3f ms median, %.3f ms at most\n", times[saves / 2], times.back());
  std::filesystem::remove_all(folder);
  return 0;
}
