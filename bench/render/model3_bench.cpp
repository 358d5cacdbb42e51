// render_bench --case m3_tiles: the Model 3 tile-layer composer on a busy
// frame (four scrolling layers, 4-bit and 8-bit tiles from a set of 1024
// name entries a layer, x and y scroll changed line by line, 200 VRAM
// writes replayed at their lines),
// at 4:3 and at 16:9 with mirror fill (the scroll changes every frame, so
// the side columns are drawn); and TextureMirror::update with 64 written
// rectangles. One core; the target for the layers is 20x real time at
// 57.5 frames a second, 0.87 ms a frame.
//
// render_bench --case m3_build: whole builds of a seeded frame of 20,000
// triangles in four viewports (12,000 from 8 cached VROM models, 8,000
// from polygon-RAM models decoded every frame, textured in several states)
// with 64 texture rectangles written, warm (the VROM models cached) and
// after a flush of the mesh cache, by stage. One core; the target for the
// warm build is 4x real time, 4.35 ms.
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
#include "tests/render/model3/scene_fixture.h"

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

namespace {

// A model of `quads` textured quadrangles in `states` polygon states, the
// last cacheable or not (indexed colour).
std::vector<test::Polygon> busy_model(std::mt19937& rng, u32 quads, u32 states, bool cacheable) {
  std::vector<test::Polygon> out;
  for (u32 k = 0; k < quads; ++k) {
    const float x = float(rng() % 200) / 100.0f - 1.0f;
    const float y = float(rng() % 200) / 100.0f - 1.0f;
    const float z = float(rng() % 100) / 100.0f - 0.5f;
    test::Polygon p = test::Polygon::flat({{x, y, z}, {x + 0.2f, y, z}, {x + 0.2f, y + 0.2f, z}, {x, y + 0.2f, z}},
                                          u32(rng()) & 0xFFFFFF);
    const u32 state = k * states / quads;
    p.w[6] |= 0x400 | (((state % 7) + 1) << 7);  // textured, formats 1-7
    p.w[3] = (state % 3) << 3 | (state % 2);
    p.w[4] |= state & 0x1F;
    p.w[5] = (state * 3) & 0x1F;
    if (!cacheable && k + 1 == quads) p.w[1] &= ~2u;
    for (size_t v = 0; v < 4; ++v) p.vertices[v * 4 + 3] = (u32(rng()) & 0x03FF03FF);
    out.push_back(p);
  }
  return out;
}

}  // namespace

int m3_build_case(double budget) {
  std::mt19937 rng(5);
  test::SceneFrame s;
  s.vrom.assign(0x100000 + 8 * 2400, 0);
  s.poly.assign(0x40000, 0);
  // Eight VROM models and four polygon-RAM ones of 100 quads (200
  // triangles) each.
  for (u32 m = 0; m < 8; ++m) test::SceneFrame::model(s.vrom, 0x100000 + m * 2400, busy_model(rng, 100, 4, true));
  for (u32 m = 0; m < 4; ++m) test::SceneFrame::model(s.poly, 0x1000 + m * 2400, busy_model(rng, 100, 4, false));
  for (u32 v = 0; v < 4; ++v) {
    const u32 first = 0x100 + v * 0x200;
    s.viewport(40 * v, first, v < 3 ? 0x800000 | (40 * (v + 1)) : 0x01000000, v);
    for (u32 n = 0; n < 25; ++n) {
      const u32 model = n < 15 ? 0x100000 + (n % 8) * 2400 : 0x1000 + (n % 4) * 2400;
      const u32 at = first + n * 10;
      s.node(at, 0x01000000 | model, float(n % 5) - 2.0f, float(n / 5) - 2.0f, -10.0f - float(n), n + 1 < 25 ? at + 10 : 0);
    }
  }
  s.texture.assign(2048 * 2048, 0);
  for (u16& t : s.texture) t = u16(rng());
  for (u32 k = 0; k < 64; ++k) {
    s.frame.texture_updates.push_back({(k % 32) * 64, (k / 32) * 1024 + (k % 7) * 64, 64, 64, 0});
  }
  std::vector<u8> vram(hw::model3::tilegen_vram_size, 0);
  s.frame.tilegen_vram = vram;
  const hw::model3::VideoFrame& frame = s.done();

  bool met = true;
  for (bool flush : {false, true}) {
    render::model3::FrameBuilder builder;
    u64 serial = 1;
    s.frame.serial = serial++;
    builder.submit(frame, false);
    std::array<double, 5> sum{};
    std::vector<double> totals;
    const double start = now();
    do {
      if (flush) builder.reset();
      s.frame.serial = serial++;
      builder.submit(frame, false);
      const auto& ms = builder.stage_ms();
      for (u32 k = 0; k < 5; ++k) sum[k] += ms[k];
      totals.push_back(ms[render::model3::kStageTotal]);
    } while (now() - start < budget || totals.size() < 5);
    std::sort(totals.begin(), totals.end());
    const double n = double(totals.size());
    std::printf("m3_build %s: %.3f ms a build (median; fastest %.3f)%s; by stage (mean): textures %.3f, layers %.3f, "
                "scene %.3f, plan %.3f\n",
                flush ? "after a flush" : "warm", totals[totals.size() / 2], totals.front(),
                flush ? "" : " (target 4.35 ms)", sum[1] / n, sum[2] / n, sum[3] / n, sum[4] / n);
    size_t triangles = 0;
    for (const auto& d : builder.plan().draws) triangles += d.vertex_count / 3;
    std::printf("m3_build %s: %zu triangles in %zu draws, %zu uniform records, %zu viewports\n",
                flush ? "after a flush" : "warm", triangles, builder.plan().draws.size(), builder.plan().uniforms.size(),
                builder.viewports().size());
    if (!flush) met = totals[totals.size() / 2] <= 4.35;
  }
  std::printf("m3_build: %s\n", met ? "target met" : "target missed");
  return 0;
}

}  // namespace vrn::bench
