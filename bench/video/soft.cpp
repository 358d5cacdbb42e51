// video_bench --case soft: the software 3D renderer on the seeded
// 10,000-quad textured frame (a third translucent, every pixel blending two
// texture levels), the tile layers composed band by band, for 1, 4 and 8
// threads: time a picture, times real time, and each band's time (two
// bands per thread, handed out in turn).
#include <cstdio>
#include <string>
#include <vector>

#include "bench/video/soft_frame.h"
#include "hw/model2/model2_softrender.h"
#include "video_bench.h"

namespace {

using namespace vrn;

// Stands in for the tile layers: fills the rows of both surfaces it is
// given, as the video's composition does band by band.
struct BandComposer : hw::SoftRowComposer {
  std::vector<u32> below = std::vector<u32>(hw::Model2SoftRenderer::picture_pixels);
  std::vector<u32> above = std::vector<u32>(hw::Model2SoftRenderer::picture_pixels);
  void compose_rows(u32 first, u32 end) override {
    for (u32 i = first * 496; i < end * 496; ++i) {
      below[i] = (i & 3) ? 0xFF000000u | (i * 2654435761u >> 8) : 0;
      above[i] = (i % 61) ? 0 : 0xFF00FF00u;
    }
  }
};

}  // namespace

VRN_VIDEO_BENCH(soft) {
  const bench::SoftBenchScene scene = bench::make_soft_bench_scene(1);
  BandComposer composer;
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
