// The host input's two costs per frame: input_bench [frames]
// - write_machine_inputs with two pads, a wheel and two light guns on a
//   gun game with analog channels and a gearbox (target under 50 us);
// - a light gun's latency from the event entering its device to the
//   snapshot that shows it (target p99 under 2 ms).
// Pads and wheel are SDL2 virtual joysticks on the dummy drivers; the guns
// are recorded devices replayed through pipes, read by the real reader.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/log.h"
#include "app/platform/input_devices.h"
#include "app/platform/platform.h"
#include "osd/input.h"
#include "tests/osd/gun_fixture.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The floating-point microsecond duration keeps fractions, so calls shorter than 1 us do not round
// to zero.
double us_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

struct Stats {
  double mean, p50, p99, worst;
};
// Takes its own copy because it sorts. The percentiles are read by index from the sorted samples:
// 2000 of them give v[1000] and v[1980], and with 100 the p99 is v[99], the same as the worst. An
// empty vector would be read out of bounds, so at least one sample is needed.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return {sum / double(v.size()), v[v.size() / 2], v[v.size() * 99 / 100], v.back()};
}

int attach(int type, int axes, int buttons, const char* name) {
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = Uint16(type);
  d.naxes = Uint16(axes);
  d.nbuttons = Uint16(buttons);
  d.name = name;
  if (type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
    // One bit for each control a game controller has: bits 0 to 20 match the 21 buttons the pads
    // pass in, and 0x3F matches their six axes. The wheel skips this.
    d.button_mask = (1u << 21) - 1;
    d.axis_mask = 0x3F;
  }
  return SDL_JoystickAttachVirtualEx(&d);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vrn;
  // A count below 100 is raised to 100, as is text that atoi reads as 0.
  const int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  log::set_level(log::warn);
  if (!platform::init("Tovrin", "bench", "tovrin") || SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, "Pad 1");
  attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 21, "Pad 2");
  attach(SDL_JOYSTICK_TYPE_WHEEL, 3, 12, "Wheel");
  std::vector<u8> keys(platform::scancode::count, 0);
  keys[platform::scancode::left] = 1;
  platform::input_seam::set_keyboard(keys);

  // Declared outside both blocks below, so the devices and the gun1 reference outlive each reader
  // that uses them.
  osd::testing::GunBench guns;
  const std::string fixture = std::string(VRN_SOURCE_DIR) + "/tests/osd/guns/aimtrak.evemu";
  auto& gun1 = guns.plug(fixture, 1, 1);
  guns.plug(fixture, 2, 2);

  bool ok = true;
  {
    // This scope ends the Input before the second block opens its own reader on the same gun
    // folders.
    osd::Input input;
    input.set_gun_folders(guns.devices(), guns.sysfs(), guns.ioctl());
    SDL_PumpEvents();
    input.init(WheelSettings());
    platform::Event e;
    while (platform::poll_event(e)) input.handle_event(e);
    std::printf("devices: %zu pads, wheel %s, %zu light guns\n", input.slots().size(),
                input.wheel().joystick ? "yes" : "no",
                input.light_guns() ? input.light_guns()->views().size() : size_t(0));

    rom::GameSpec game;
    game.name = "bench";
    game.has_lightgun = true;
    game.gearbox = true;
    game.analog[0].control = 1;
    game.analog[1].control = 2;
    game.analog[2].control = 3;
    hw::InputBlock block;
    std::vector<double> times;
    times.reserve(size_t(frames));
    for (int i = 0; i < frames; ++i) {
      const auto start = clock_type::now();
      input.write_machine_inputs(block, game);
      // The elapsed time is computed before push_back runs, so storing the sample is not part of
      // it.
      times.push_back(us_since(start));
    }
    const Stats w = stats(times);
    std::printf("write_machine_inputs: mean %.2f us, p50 %.2f us, p99 %.2f us, worst %.2f us "
                "(target under 50 us)\n",
                w.mean, w.p50, w.p99, w.worst);
    // The verdict rests on the p99; the mean and the worst are only printed.
    ok = ok && w.p99 < 50.0;
    input.shutdown();
  }

  {
    osd::LightGuns::Options options;
    options.device_folder = guns.devices();
    options.sysfs_root = guns.sysfs();
    options.ioctl = guns.ioctl();
    osd::LightGuns reader(options);
    reader.open();
    std::vector<double> latency;
    const int presses = 2000;
    for (int i = 0; i < presses; ++i) {
      // 97 is odd, so the 2000 positions are all different and an earlier press cannot pass for
      // the current one. Press 338 gives 32786, which wraps to 18.
      const i32 x = (i * 97) % 32768;
      const auto start = clock_type::now();
      osd::testing::GunBench::send(gun1, {osd::testing::event(EV_ABS, ABS_X, x),
                                          osd::testing::event(EV_SYN, SYN_REPORT, 0)});
      // The test below is exact equality, so this must round just as the reader's own scaling
      // does; 32767 maps to 1.0.
      const float want = float(double(x) / 32767.0);
      // Polls without sleeping, since a sleep here would add to the latency measured. After 1e6
      // us, one second, the run fails.
      for (;;) {
        reader.snapshot();
        if (!reader.views().empty() && reader.views()[0].x == want) break;
        if (us_since(start) > 1e6) {
          std::fprintf(stderr, "a gun event never reached the snapshot\n");
          return 1;
        }
      }
      latency.push_back(us_since(start));
      std::this_thread::sleep_for(std::chrono::microseconds(500));  // about a frame's worth of idle
    }
    const Stats l = stats(latency);
    std::printf("gun event to snapshot: mean %.1f us, p50 %.1f us, p99 %.1f us, worst %.1f us "
                "(target p99 under 2000 us)\n",
                l.mean, l.p50, l.p99, l.worst);
    ok = ok && l.p99 < 2000.0;
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  platform::quit();
  return ok ? 0 : 1;
}
