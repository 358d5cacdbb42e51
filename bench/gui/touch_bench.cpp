// gui_bench --case touch: what the touch pad costs the main thread each
// frame. Building the largest layouts (twenty controls: the tank's twin
// sticks and rows, the flight stick's diamond and view row), goal under
// 10 us; VirtualGamepad::draw with three fingers down (the layout again,
// the virtual-pad block and the drawing on the foreground list), goal
// under 50 us. Both at 1280 x 720 and 2560 x 1440.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/log.h"
#include "app/platform/platform.h"
#include "gui/virtual_gamepad.h"
#include "osd/input.h"
#include "tests/gui/fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

vrn::osd::ControlProfile tank() {
  vrn::osd::ControlProfile p;
  p.family = "desert";
  p.steering = 1;
  p.has_axis = p.has_pedal = p.vertical_steering = p.has_gears = p.gearbox = true;
  return p;
}

vrn::osd::ControlProfile flight_stick() {
  vrn::osd::ControlProfile p;
  p.family = "wingwar";
  p.steering = 3;
  p.has_axis = true;
  return p;
}

// A finger event as SDL would deliver it, straight to the pad.
void finger(vrn::osd::VirtualGamepad& pad, const vrn::Config& config, const vrn::osd::ControlProfile* p,
            vrn::i64 id, float x, float y, float w, float h) {
  vrn::platform::Event e;
  e.kind = vrn::platform::Event::finger_down;
  e.finger = id;
  e.finger_x = x / w;
  e.finger_y = y / h;
  pad.handle_event(e, w, h, config, p, true);
}

}  // namespace

int touch_bench() {
  vrn::log::set_level(vrn::log::error);
  vrn::Config config;
  config.virtual_gamepad = vrn::mode_on;
  const vrn::osd::ControlProfile profiles[] = {tank(), flight_stick()};
  const char* const names[] = {"tank", "flight stick"};
  const float sizes[2][2] = {{1280, 720}, {2560, 1440}};
  std::printf("%-14s %-10s %12s %12s\n", "layout", "display", "layout (us)", "draw (us)");
  for (int s = 0; s < 2; ++s) {
    const float w = sizes[s][0], h = sizes[s][1];
    vrn::test::ImGuiFixture imgui(w, h);
    for (int i = 0; i < 2; ++i) {
      const vrn::osd::ControlProfile* p = &profiles[i];
      vrn::osd::VirtualGamepad pad;
      size_t controls = 0;
      constexpr int builds = 20000;
      const auto start = Clock::now();
      for (int n = 0; n < builds; ++n) {
        const auto layout = pad.layout(config, p, true, w, h);
        controls += layout.size();
        asm volatile("" : : "g"(layout.data()) : "memory");
      }
      const double layout_us = std::chrono::duration<double>(Clock::now() - start).count() * 1e6 / builds;

      // Three fingers: on the left stick off its centre, on the first row
      // item and on the accelerator's button.
      const auto layout = pad.layout(config, p, true, w, h);
      int placed = 0;
      for (const auto& c : layout) {
        if (c.type == 12 || (c.type >= 14 && placed < 3)) {
          finger(pad, config, p, placed, c.x + c.w * 0.3f, c.y, w, h);
          ++placed;
        }
      }
      vrn::osd::Input input;
      std::vector<double> draws;
      for (int frame = 0; frame < 2000; ++frame) {
        imgui.frame([&] {
          const auto t0 = Clock::now();
          pad.draw(config, &input, p, true, true, w, h);
          draws.push_back(std::chrono::duration<double>(Clock::now() - t0).count() * 1e6);
        });
      }
      std::printf("%-14s %4.0fx%-5.0f %12.3f %12.3f  (%zu controls, %d fingers)\n", names[i], w, h, layout_us,
                  median(draws), controls / builds, placed);
    }
  }
  return 0;
}
