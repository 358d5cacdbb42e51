// gui_bench --case picker: what the game picker costs. The CPU time of one
// frame over 500 sets with their box art (the overlay's new frame, its draw
// and ImGui's render, without the GPU), one 400 x 560 PNG decoded and
// handed to the backend as a texture, and a scraper restarted over 5,000
// cached sets until it asks for the first set it has no file of. Goals: a
// frame under 1.5 ms, a picture under 6 ms, the restart under 0.3 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <imgui.h>

#include "gui/scraper.h"
#include "render/png_writer.h"
#include "tests/gui/fixture.h"
#include "tests/gui/texture_backend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A box-art-like picture: smooth colour with fine detail, so that it packs
// as real art does rather than as a flat fill.
std::string write_art(const fs::path& path, vrn::u32 w, vrn::u32 h, int seed) {
  std::vector<vrn::u8> pixels(size_t(w) * h * 4);
  for (vrn::u32 y = 0; y < h; ++y) {
    for (vrn::u32 x = 0; x < w; ++x) {
      vrn::u8* p = &pixels[(size_t(y) * w + x) * 4];
      const unsigned noise = (x * 73856093u ^ y * 19349663u ^ unsigned(seed) * 83492791u) >> 27;
      p[0] = vrn::u8(x * 255 / w + noise);
      p[1] = vrn::u8(y * 255 / h);
      p[2] = vrn::u8((x + y + unsigned(seed) * 40) & 0xFF);
      p[3] = 255;
    }
  }
  vrn::render::write_png(path.string(), w, h, 4, pixels.data());
  return path.string();
}

double frame_ms(const fs::path& folder, int width, int height) {
  vrn::test::OverlayFixture f(width, height);
  vrn::test::TextureBackend backend;
  std::vector<vrn::osd::PickerEntry> entries;
  const char* systems[] = {"Model 1", "Model 2", "Model 3"};
  for (int i = 0; i < 500; ++i) {
    vrn::osd::PickerEntry e;
    e.set = "set" + std::to_string(i);
    e.title = "Arcade Game Number " + std::to_string(i);
    e.system = systems[i % 3];
    e.description = "A description of the game, long enough to wrap over a few lines of the pane.";
    e.info_loaded = true;
    e.image_paths.push_back((folder / ("art" + std::to_string(i % 8) + ".png")).string());
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
  f.gui.set_picker_list(std::move(entries), &backend, nullptr);
  f.gui.set_picker_mode(true);
  f.frames(60);  // the atlas, and the art of the tiles in view
  constexpr int frames = 300;
  const auto start = Clock::now();
  f.frames(frames);
  const double ms = ms_since(start) / frames;
  // What the timed frames drew, so that the figure is seen to be of a full
  // picker and not of an empty frame.
  const ImDrawData* drawn = ImGui::GetDrawData();
  std::printf("  %dx%d: %d pictures uploaded, %d vertices a frame\n", width, height, backend.created,
              drawn ? drawn->TotalVtxCount : 0);
  f.gui.release_artwork();
  return ms;
}

double picture_ms(const fs::path& folder) {
  const std::string path = write_art(folder / "box.png", 400, 560, 7);
  std::vector<double> times;
  for (int i = 0; i < 40; ++i) {
    vrn::test::TextureBackend backend;
    vrn::osd::PickerEntry e;
    e.set = "box";
    e.image_paths = {path};
    int budget = 4;
    const auto start = Clock::now();
    e.load_artwork(&backend, nullptr, budget);
    times.push_back(ms_since(start));
    if (e.texture_state != 1) return -1;
  }
  return median(times);
}

// From start until the worker connects for the first set without a file.
double restart_ms(const fs::path& folder) {
  const fs::path cache = folder / "artwork";
  fs::create_directories(cache);
  std::vector<std::string> sets;
  for (int i = 0; i < 5000; ++i) {
    sets.push_back("cached" + std::to_string(i));
    std::ofstream(cache / (sets.back() + ".json")) << "{\n  \"found\": \"false\"\n}\n";
  }
  sets.push_back("new");
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 4) != 0 ||
      ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  setenv("TOVRIN_ARTWORK_URL", url.c_str(), 1);
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    vrn::osd::Scraper scraper;
    const auto start = Clock::now();
    scraper.start(cache.string(), sets, true);
    const int client = ::accept(server, nullptr, nullptr);
    times.push_back(ms_since(start));
    scraper.stop();
    if (client >= 0) ::close(client);
  }
  ::close(server);
  unsetenv("TOVRIN_ARTWORK_URL");
  return median(times);
}

}  // namespace

int picker_bench() {
  const fs::path folder = fs::temp_directory_path() / ("gui_bench_picker_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (int i = 0; i < 8; ++i) write_art(folder / ("art" + std::to_string(i) + ".png"), 400, 560, i);
  const double small = frame_ms(folder, 1280, 720);
  const double large = frame_ms(folder, 2560, 1440);
  std::printf("picker frame, 500 sets with art: %.3f ms at 1280x720, %.3f ms at 2560x1440 (goal 1.5 ms)\n", small,
              large);
  std::printf("400x560 PNG decoded and uploaded: %.3f ms median (goal 6 ms)\n", picture_ms(folder));
  std::printf("scraper restart over 5000 cached sets to the first new one: %.1f ms median (goal 300 ms)\n",
              restart_ms(folder));
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
