// video_bench --case soft: the software 3D renderer on the seeded
// 10,000-quad textured frame (a third translucent, every pixel blending two
// texture levels), the tile layers composed band by band, for 1, 4 and 8
// threads: time a picture, times real time, and each band's time (two
// bands per thread, handed out in turn).
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/video/soft_frame.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/model2_video.h"
#include "video_bench.h"

namespace {

using namespace vrn;

// The tile layers of random tile and character RAM, composed by the video
// band by band on the renderer's threads, as the asynchronous renderer
// does it.
struct BandComposer : hw::SoftRowComposer {
  std::vector<u8> tile_ram = std::vector<u8>(0x10000);
  std::vector<u8> char_ram = std::vector<u8>(0x80000);
  std::vector<u16> palette;
  std::vector<u16> xlat;
  hw::Model2Video video;
  std::vector<u32> below = std::vector<u32>(hw::Model2SoftRenderer::picture_pixels);
  std::vector<u32> above = std::vector<u32>(hw::Model2SoftRenderer::picture_pixels);
  std::vector<u8> select = std::vector<u8>(hw::Model2SoftRenderer::picture_pixels);

  explicit BandComposer(const bench::SoftBenchScene& scene)
      : palette(scene.palette), xlat(scene.color_xlat) {
    std::mt19937 rng(3);
    for (auto& b : tile_ram) b = u8(rng());
    for (u32 layer = 0; layer < 4; ++layer) {
      tile_ram[(0x5004 + layer) * 2 + 1] &= 0x1F;  // enabled, no split mode
      tile_ram[(0x5000 + layer) * 2 + 1] &= 0x7F;  // plain scroll
    }
    for (auto& b : char_ram) b = u8(rng() & rng());  // some transparent pixels
    video.attach(tile_ram, char_ram, palette, xlat);
    video.update_pens();
    video.take_layer_snapshot();
  }
  void compose_rows(u32 first, u32 end) override {
    video.compose(video.m_tile_view, false, video.m_pens, below, above, select, i32(first),
                  i32(end));
  }
};

}  // namespace

VRN_VIDEO_BENCH(soft) {
  const bench::SoftBenchScene scene = bench::make_soft_bench_scene(1);
  BandComposer composer(scene);
  hw::SoftFrameInputs in;
  in.palette = scene.palette;
  in.color_xlat = scene.color_xlat;
  in.luma = scene.luma;
  in.sheet0 = scene.sheets[0];
  in.sheet1 = scene.sheets[1];
  in.below = composer.below;
  in.above = composer.above;
  in.background = scene.background;
  in.frame = &scene.frame;
  in.composer = &composer;
  std::vector<u32> target(hw::Model2SoftRenderer::picture_pixels);

  for (u32 threads : {1u, 4u, 8u}) {
    hw::Model2SoftRenderer renderer;
    renderer.set_thread_setting(threads);
    renderer.render_frame(in, target);  // starts the workers
    std::vector<double> band_ms(renderer.band_ns().size(), 0.0);
    u32 runs = 0;
    const double seconds = bench::time_per_call(options.seconds, [&] {
      renderer.render_frame(in, target);
      const auto ns = renderer.band_ns();
      for (size_t k = 0; k < ns.size() && k < band_ms.size(); ++k) {
        band_ms[k] += double(ns[k]) / 1e6;
      }
      ++runs;
    });
    bench::report_frame_time("soft, " + std::to_string(threads) + " thread" +
                                 (threads > 1 ? "s" : ""),
                             seconds);
    std::printf("  %u 3D pixels; band ms:", renderer.pixels_written());
    for (double ms : band_ms) std::printf(" %.3f", ms / runs);
    std::printf("\n");
  }
}
