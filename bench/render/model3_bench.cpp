// render_bench --case m3_tiles: the Model 3 tile-layer composer on a busy
// frame (four scrolling layers, 4-bit and 8-bit tiles from a set of 1024
// name entries a layer, x and y scroll changed line by line, 200 VRAM
// writes replayed at their lines),
// at 4:3 and at 16:9 with mirror fill (the scroll changes every frame, so
// the side columns are drawn); and TextureMirror::update with 64 written
// rectangles. One core; the target for the layers is 20x real time at
// 57.5 frames a second, 0.87 ms a frame.
#include "bench/render/model3_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "hw/model3/video_frame.h"
#include "render/model3/frame_builder.h"
#include "render/model3/texture_mirror.h"
#include "render/model3/tilegen_renderer.h"

namespace vrn::bench {
namespace {

using Clock = std::chrono::steady_clock;

double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// Milliseconds a call: the median and the fastest of batches of ten calls
// over the budget. Other work on the machine slows some batches; the
// fastest is what one core does undisturbed.
struct Timing {
  double median = 0;
  double best = 0;
};

template <typename Fn>
Timing ms_per_call(double budget, Fn&& fn) {
  std::vector<double> batches;
  int runs = 0;
  const double start = now();
  do {
    const double t0 = now();
    for (int k = 0; k < 10; ++k) fn(runs++);
    batches.push_back(100.0 * (now() - t0));
  } while (now() - start < budget || batches.size() < 3);
  std::sort(batches.begin(), batches.end());
  return {batches[batches.size() / 2], batches.front()};
}

struct TileFrame {
  std::vector<u8> vram = std::vector<u8>(hw::model3::tilegen_vram_size);
  hw::model3::VideoFrame frame;

  void put(u32 word, u32 value) { std::memcpy(vram.data() + 4 * size_t(word), &value, 4); }

  explicit TileFrame(u32 seed) {
    std::mt19937 rng(seed);
    // Patterns and tables: anything; the palette mostly opaque; each layer's
    // name table draws on a set of 1024 entries, as a game's screen draws on
    // its tile set.
    for (u32 w = 0; w < 0x40000; ++w) put(w, u32(rng()));
    std::vector<u32> entries(1024);
    for (u32& e : entries) e = u32(rng()) & 0xBFFF;
    for (u32 w = 0x3E000; w < 0x40000; ++w) put(w, entries[rng() % 1024] << 16 | entries[rng() % 1024]);
    for (u32 i = 0; i < 0x8000; ++i) put(0x40000 + i, u32(rng()) & (i % 16 == 15 ? 0xFFFF : 0x7FFF));
    for (u32 line = 0; line < 384; ++line) put(0x3DC00 + line, 0xF0F00FF0u ^ line);
    const u32 layout = 0x0500 | 0x5000;  // layers 0, 2 over the 3D; 0, 2 in 4-bit tiles
    frame.tilegen_regs[0x20 / 4] = layout;
    frame.tilegen_regs[0x40 / 4] = 0x000408;
    frame.tilegen_regs[0x44 / 4] = 0xF8F8F8;
    for (u32 line = 0; line < 384; ++line) {
      auto& l = frame.line_state[line].regs;
      l[0] = layout;
      l[1] = 0x000408;
      l[2] = 0xF8F8F8;
      l[3] = 0x80000000 | (line & 0x3F) << 16 | (line * 3 & 0x3FF);
      l[4] = 0x80008000 | 7u << 16;  // x scroll from the table
      l[5] = 0x80000000 | (line / 2) << 16 | 17;
      l[6] = 0x80008000;
    }
    for (u32 k = 0; k < 200; ++k) {
      const u32 line = k * 384 / 200;
      const u32 offset = k % 2 ? 0x100000 + 4 * (u32(rng()) % 0x8000) : 4 * (0x3E000 + u32(rng()) % 0x2000);
      frame.tilegen_writes.push_back({line, offset, u32(rng()) & 0x7FFF7FFF});
    }
    frame.tilegen_vram = vram;
  }
};

}  // namespace

int m3_tiles_case(double budget) {
  TileFrame tiles(7);
  const struct {
    const char* name;
    render::model3::FrameOptions options;
  } shapes[] = {
      {"4:3", render::model3::frame_options(1, 0, 0)},
      {"16:9, mirror fill", render::model3::frame_options(1, 93, 1)},
  };
  bool met = true;
  for (const auto& s : shapes) {
    render::model3::TilegenRenderer tilegen;
    const Timing t = ms_per_call(budget, [&](int run) {
      // The layers scroll every frame.
      for (auto& l : tiles.frame.line_state) l.regs[3] = (l.regs[3] & ~0x3FFu) | (u32(run) & 0x3FF);
      render::model3::compose_frame_layers(tilegen, tiles.frame, s.options);
    });
    std::printf("m3_tiles layers %s: %.3f ms a frame (median; fastest %.3f; target 0.87 ms)\n", s.name, t.median,
                t.best);
    met = met && t.median <= 0.87;
  }

  std::vector<u16> ram(2048 * 2048);
  std::mt19937 rng(3);
  for (u16& t : ram) t = u16(rng());
  hw::model3::VideoFrame frame;
  frame.texture_ram = ram;
  for (u32 k = 0; k < 64; ++k) frame.texture_updates.push_back({(k % 32) * 64, (k / 32) * 1024 + (k % 7) * 64, 64, 64, 0});
  render::model3::TextureMirror mirror;
  const Timing t = ms_per_call(budget, [&](int run) {
    frame.serial = u64(run) + 1;
    mirror.update(frame);
    mirror.uploaded();
  });
  std::printf("m3_tiles texture mirror: %.3f ms a frame for 64 rectangles of 64 x 64 (median; fastest %.3f)\n",
              t.median, t.best);
  std::printf("m3_tiles: %s\n", met ? "target met" : "target missed");
  return 0;
}

}  // namespace vrn::bench
