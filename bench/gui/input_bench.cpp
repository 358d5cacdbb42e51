// gui_bench --case input: what the Input page costs the main thread. The
// CPU time of one frame (the overlay's new frame, its draw and ImGui's
// render, without the GPU) of the Gamepad page in each of its three views
// (its pad picture a texture of a backend that keeps it), of the Wheel page
// and of the Light gun page, at 1280 x 720, with the input object open and
// 60 game families listed. Goal: under 1.5 ms a frame.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/log.h"
#include "osd/input.h"
#include "tests/gui/art_backend.h"
#include "tests/gui/fixture.h"

int input_bench() {
  using Clock = std::chrono::steady_clock;
  vrn::log::set_level(vrn::log::error);
  vrn::test::OverlayFixture f(1280, 720);
  if (!f.started) {
    std::printf("the overlay did not start\n");
    return 1;
  }
  vrn::test::ArtBackend backend;
  f.gui.set_backend(&backend);
  std::vector<vrn::osd::ControlProfile> families(60);
  for (size_t i = 0; i < families.size(); ++i) {
    families[i].family = "family" + std::to_string(i);
    families[i].title = "Game number " + std::to_string(i);
  }
  families[0].steering = 1;
  families[0].has_axis = families[0].has_pedal = families[0].has_gears = true;
  f.gui.set_control_profiles(families);
  f.gui.set_running_game("family0", "family0", "Model 2", false);
  vrn::osd::Input input;
  input.set_gun_folders("/nonexistent-gun-folder", "/nonexistent-sysfs");
  input.init(vrn::WheelSettings());
  f.input = &input;
  f.gui.open_menu();
  f.gui.set_page(2);
  const struct {
    const char* name;
    int device;
    int view;
  } cases[] = {{"Gamepad, Gamepad view", 0, 0}, {"Gamepad, Cabinet view", 0, 1}, {"Gamepad, Shortcuts view", 0, 2},
               {"Wheel", 1, 0}, {"Light gun", 2, 0}};
  std::printf("%-26s %14s\n", "page", "1280x720 (ms)");
  bool met = true;
  for (const auto& c : cases) {
    f.gui.set_input_device(c.device);
    f.gui.set_pad_view(c.view);
    f.frames(20);
    constexpr int frames = 300;
    const auto start = Clock::now();
    f.frames(frames);
    const double ms = std::chrono::duration<double>(Clock::now() - start).count() * 1000.0 / frames;
    met = met && ms < 1.5;
    std::printf("%-26s %14.3f\n", c.name, ms);
  }
  std::printf("pad picture %s; goal under 1.5 ms: %s\n", f.gui.pad_picture_loaded() ? "drawn as a texture" : "missing",
              met ? "met" : "missed");
  f.input = nullptr;
  input.shutdown();
  f.gui.set_backend(nullptr);
  return 0;
}
