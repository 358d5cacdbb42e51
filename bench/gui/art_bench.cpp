// gui_bench --case art: what the bezel, the crosshairs and the cabinet
// model cost the main thread. Loading a 3840 x 2160 bezel (decode, the walk
// for its window, the upload; on a change of game only), goal under 150 ms;
// the crosshairs and calibration targets of a frame, goal under 20 us;
// build_cabinet_controls, goal under 10 us. The upload is the copy a backend
// that keeps its textures in memory makes: a GPU's own transfer comes on top.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/log.h"
#include "gui/controls.h"
#include "osd/input.h"
#include "render/png_writer.h"
#include "tests/gui/art_backend.h"
#include "tests/gui/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Cabinet artwork round a 4:3 hole: smooth shading, with or without grain
// in every pixel (as photographed art has; the file then barely shrinks).
std::vector<vrn::u8> bezel_pixels(int w, int h, bool grainy) {
  std::vector<vrn::u8> px(size_t(w) * size_t(h) * 4);
  vrn::u32 noise = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      vrn::u8* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
      const int grain = grainy ? int(noise >> 28) - 8 : 0;
      p[0] = vrn::u8(std::clamp(x * 255 / w + grain, 0, 255));
      p[1] = vrn::u8(std::clamp(y * 255 / h + grain, 0, 255));
      p[2] = vrn::u8(std::clamp(96 + grain, 0, 255));
      p[3] = x >= w / 8 && x < w - w / 8 ? 0 : 255;
    }
  }
  return px;
}

}  // namespace

int art_bench() {
  namespace fs = std::filesystem;
  vrn::log::set_level(vrn::log::error);
  const fs::path folder = fs::temp_directory_path() / "gui_bench_art";
  fs::create_directories(folder / "bezels");
  const int w = 3840, h = 2160;
  vrn::test::ArtBackend backend;
  vrn::osd::Input input;
  vrn::test::OverlayFixture f(1920, 1080);
  if (!f.started) {
    std::printf("the overlay did not start\n");
    return 1;
  }
  f.gui.set_backend(&backend);
  for (const bool grainy : {false, true}) {
    const std::string bezel = (folder / "bezels" / "game.png").string();
    if (!vrn::render::write_png(bezel, w, h, 4, bezel_pixels(w, h, grainy).data())) {
      std::printf("could not write %s\n", bezel.c_str());
      return 1;
    }
    std::vector<double> loads;
    for (int i = 0; i < 9; ++i) {
      const auto start = Clock::now();
      f.gui.load_bezel(bezel);
      loads.push_back(seconds_since(start) * 1000.0);
    }
    if (f.gui.bezel_window()[2] != w * 3 / 4) {
      std::printf("the bezel's window was not found\n");
      return 1;
    }
    std::printf("bezel %dx%d, %s (%.1f MB file): load %.1f ms median, %.1f ms at most (goal 150 ms)\n", w, h,
                grainy ? "grainy" : "smooth", double(fs::file_size(bezel)) / 1e6, median(loads),
                *std::max_element(loads.begin(), loads.end()));
  }

  // Both players' crosshairs, one a picture, while player 2's gun is
  // calibrated: every piece of both drawings.
  f.config.crosshair_dir = (folder / "crosshairs").string();
  fs::create_directories(folder / "crosshairs");
  std::vector<vrn::u8> ring(64 * 64 * 4, 255);
  vrn::render::write_png((folder / "crosshairs" / "game-p1.png").string(), 64, 64, 4, ring.data());
  f.gui.set_running_game("game", "game", "Model 2", false);
  vrn::osd::CrosshairRecord one;
  one.shown = true;
  one.idle = false;
  one.x = 0.3f;
  vrn::osd::CrosshairRecord two = one;
  two.x = 0.7f;
  two.calibrating = true;
  two.target_x = 0.9f;
  two.target_y = 0.1f;
  input.set_crosshair(0, one);
  input.set_crosshair(1, two);
  std::vector<double> frames;
  for (int i = 0; i < 400; ++i) {
    f.frame(1.0f / 60, [&] {
      const auto start = Clock::now();
      f.gui.draw_crosshairs(f.config, &input);
      vrn::osd::draw_gun_calibration(&input);
      frames.push_back(seconds_since(start) * 1e6);
    });
  }
  frames.erase(frames.begin(), frames.begin() + 10);  // the picture's first load
  std::printf("crosshairs and calibration targets: %.2f us a frame median (goal 20 us)\n", median(frames));

  // The cabinet model of the common cabinets.
  std::vector<vrn::osd::ControlProfile> profiles(4);
  profiles[0].family = "shooter";
  profiles[0].gun = true;
  profiles[1].family = "twin";
  profiles[1].inputs = 1u << 14;
  profiles[2].family = "desert";
  profiles[2].gearbox = profiles[2].has_gears = profiles[2].vertical_steering = profiles[2].has_pedal = true;
  profiles[2].steering = 1;
  profiles[3].family = "racer";
  profiles[3].has_joystick = profiles[3].has_pedal = profiles[3].has_brake = profiles[3].has_reel_axes = true;
  profiles[3].shift_buttons = true;
  profiles[3].inputs = 1u << 4;
  profiles[3].vr_buttons = 4;
  std::printf("build_cabinet_controls (goal 10 us):");
  size_t controls = 0;
  for (int k = -1; k < int(profiles.size()); ++k) {
    const vrn::osd::ControlProfile* p = k < 0 ? nullptr : &profiles[size_t(k)];
    constexpr int builds = 20000;
    const auto start = Clock::now();
    for (int i = 0; i < builds; ++i) {
      asm volatile("" : : "g"(p) : "memory");
      controls += vrn::osd::build_cabinet_controls(p).controls.size();
    }
    std::printf(" %s %.2f us", p ? p->family.c_str() : "none", seconds_since(start) * 1e6 / builds);
  }
  std::printf("%s\n", controls ? "" : " (!)");
  fs::remove_all(folder);
  return 0;
}
