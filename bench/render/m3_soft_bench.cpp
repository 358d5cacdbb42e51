// render_bench --case m3_soft: the software rasteriser drawing a seeded plan
// of 20,000 visible triangles (70 % textured and lit, 20 % translucent,
// fogged, four viewport groups with line-of-sight requests, scroll fog,
// both 2D layers) at 496 x 384 and widescreen (64 columns a side), on 1, 4
// and 8 threads and the host's default: median and 90th percentile
// milliseconds a frame, times real time at 57.5 frames a second, the shares
// of set-up and bands, the speedup over one thread. Every thread count must
// draw the same bytes: a checksum that differs exits 1. The CPU time a frame
// (all threads together) shows the work apart from how loaded the machine is. The target is 2x
// real time (8.7 ms) on 8 threads at 496 x 384.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/render/model3_bench.h"
#include "render/model3/soft_renderer.h"
#include "tests/render/model3/soft_fixture.h"

namespace vrn::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 1000.0 / 57.5;
constexpr double kTargetMs = kFrameMs / 2.0;

u64 checksum(const std::vector<u32>& picture, const render::LineOfSight& los) {
  u64 h = 1469598103934665603ull;
  auto mix = [&](u32 v) { h = (h ^ v) * 1099511628211ull; };
  for (u32 px : picture) mix(px);
  for (u32 v : los.value) mix(v);
  return h;
}

// The process's CPU time in milliseconds: what the threads spent, however
// busy the machine is.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Result {
  double median = 0, p90 = 0, fastest = 0, setup_share = 0, band_share = 0, cpu = 0;
  u64 sum = 0;
};

Result run(const test::SoftPlan& plan, u32 threads, double budget) {
  render::model3::SoftRenderer renderer(threads);
  std::vector<u32> picture(size_t(plan.plan.width) * plan.plan.height);
  const render::model3::FrameView view = plan.view();
  renderer.render(view, picture);  // warm: buffers sized, pages touched
  std::vector<double> totals;
  double setup = 0, bands = 0;
  const Clock::time_point start = Clock::now();
  const double cpu_start = cpu_ms();
  do {
    const Clock::time_point t0 = Clock::now();
    renderer.render(view, picture);
    totals.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    setup += renderer.timings().setup_ms;
    bands += renderer.timings().bands_ms;
  } while (std::chrono::duration<double>(Clock::now() - start).count() < budget || totals.size() < 10);
  Result r;
  r.cpu = (cpu_ms() - cpu_start) / double(totals.size());
  r.sum = checksum(picture, renderer.line_of_sight());
  const double all = setup + bands;
  r.setup_share = all > 0 ? setup / all : 0;
  r.band_share = all > 0 ? bands / all : 0;
  std::sort(totals.begin(), totals.end());
  r.fastest = totals.front();
  r.median = totals[totals.size() / 2];
  r.p90 = totals[std::min(totals.size() - 1, totals.size() * 9 / 10)];
  return r;
}

}  // namespace

int m3_soft_case(double budget, unsigned only) {
  const u32 host = render::model3::SoftRenderer::default_threads();
  std::printf("m3_soft: pixels drawn by the %s build\n",
              render::model3::SoftRenderer::host_has_avx2() ? "AVX2" : "x86-64 (no AVX2 on this host)");
  bool met = false, measured = false;
  bool same = true;
  for (const u32 columns : {0u, 64u}) {
    const test::SoftPlan plan = test::busy_soft_plan(1, 20000, columns);
    const char* shape = columns ? "widescreen" : "496 x 384";
    std::vector<u32> counts = {1, 4, 8};
    if (std::find(counts.begin(), counts.end(), host) == counts.end()) counts.push_back(host);
    if (only) counts = {only};
    double one = 0;
    u64 first_sum = 0;
    for (const u32 threads : counts) {
      const Result r = run(plan, threads, budget);
      if (threads == counts.front()) {
        one = threads == 1 ? r.median : 0;
        first_sum = r.sum;
      }
      same = same && r.sum == first_sum;
      std::printf("m3_soft %s, %2u thread(s): %.3f ms a frame (median; p90 %.3f), %.2fx real time, set-up %.0f %%, "
                  "bands %.0f %%, speedup %.2f, CPU %.1f ms a frame, fastest %.3f ms, checksum %016llx\n",
                  shape, threads, r.median, r.p90, kFrameMs / r.median, 100 * r.setup_share, 100 * r.band_share,
                  one / r.median, r.cpu, r.fastest, static_cast<unsigned long long>(r.sum));
      if (threads == 8 && !columns) {
        met = r.median <= kTargetMs;
        measured = true;
      }
    }
    size_t triangles = 0;
    for (const auto& d : plan.plan.draws) triangles += d.vertex_count / 3;
    std::printf("m3_soft %s: %zu triangles in %zu draws, %zu groups, %u x %u pixels\n", shape, triangles,
                plan.plan.draws.size(), plan.plan.groups.size(), plan.plan.width, plan.plan.height);
  }
  std::printf("m3_soft: %s (8 threads at 496 x 384, target %.1f ms)\n",
              !measured ? "target not measured" : met ? "target met" : "target missed", kTargetMs);
  if (!same) {
    std::printf("m3_soft: the thread counts drew different pictures\n");
    return 1;
  }
  return 0;
}

}  // namespace vrn::bench
