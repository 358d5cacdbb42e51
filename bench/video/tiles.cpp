// The tile-layer video on a busy frame: all four layers enabled, each with
// row scroll, random window masks on both pairs, characters with
// transparent pixels and both categories. Times the whole software
// composition, the decode with none, a tenth or all of the cells dirty, and
// the vertical-blank scan of tile RAM.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "hw/model2/model2_video.h"
#include "video_bench.h"

namespace {

using vrn::u16;
using vrn::u32;
using vrn::u8;
using vrn::hw::Model2Video;

struct BusyBoard {
  std::vector<u8> tile = std::vector<u8>(0x10000);
  std::vector<u8> chars = std::vector<u8>(0x80000);
  std::vector<u16> palette = std::vector<u16>(0x2000);
  std::vector<u16> xlat = std::vector<u16>(0x6000);

  void put(u32 word, u16 value) {
    tile[word * 2] = u8(value);
    tile[word * 2 + 1] = u8(value >> 8);
  }

  BusyBoard() {
    std::mt19937 rng(20);
    for (auto& b : chars) {
      u8 v = u8(rng());
      if (rng() % 4 == 0) v &= 0x0F;
      if (rng() % 4 == 0) v &= 0xF0;
      b = v;
    }
    for (u32 w = 0; w < 0x4000; ++w) put(w, u16(rng()));
    for (u32 w = 0x4000; w < 0x4800; ++w) put(w, u16(rng()));
    for (u32 layer = 0; layer < 4; ++layer) {
      put(0x5000 + layer, u16(0x8000 | (rng() & 0x3FF)));  // row scroll
      put(0x5004 + layer, u16(rng() & 0x1FF));
    }
    // Masks: mostly open or closed blocks, some mixed words.
    static const u16 patterns[] = {0, 0, 0, 0xFFFF, 0x00FF, 0x8001};
    for (u32 w = 0x6000; w < 0x7000; ++w)
      put(w, rng() % 8 == 0 ? u16(rng()) : patterns[rng() % std::size(patterns)]);
    for (auto& p : palette) p = u16(rng());
    for (auto& x : xlat) x = u16(rng());
  }
};

// The fastest of repeated calls over `seconds`: on a shared, busy host the
// mean carries other programs' load, the best run shows the code's own cost.
template <typename Fn>
double best_time_per_call(double seconds, Fn&& fn) {
  double best = 1e9;
  double start = vrn::bench::now_seconds();
  do {
    double t0 = vrn::bench::now_seconds();
    fn();
    best = std::min(best, vrn::bench::now_seconds() - t0);
  } while (vrn::bench::now_seconds() - start < seconds);
  return best;
}

void mark_dirty(Model2Video& video, u32 every) {
  for (u32 i = 0; i < Model2Video::cell_count; i += every) {
    if (!video.m_cell_dirty[i]) {
      video.m_cell_dirty[i] = 1;
      ++video.m_dirty_cells;
    }
  }
}

}  // namespace

VRN_VIDEO_BENCH(tiles) {
  using vrn::bench::report_frame_time;
  using vrn::bench::time_per_call;
  BusyBoard board;
  Model2Video video;
  video.attach(board.tile, board.chars, board.palette, board.xlat);
  video.compose_software();

  double compose = time_per_call(options.seconds, [&] { video.compose_software(); });
  report_frame_time("compose_software (busy frame)", compose);
  report_frame_time("compose_software (busy frame), best call",
                    best_time_per_call(options.seconds, [&] { video.compose_software(); }));

  double clean = time_per_call(options.seconds, [&] { video.refresh_tiles(); });
  report_frame_time("refresh_tiles, 0% of cells dirty", clean);
  double tenth = time_per_call(options.seconds, [&] {
    mark_dirty(video, 10);
    video.refresh_tiles();
  });
  report_frame_time("refresh_tiles, 10% of cells dirty", tenth);
  double all = time_per_call(options.seconds, [&] {
    mark_dirty(video, 1);
    video.refresh_tiles();
  });
  report_frame_time("refresh_tiles, 100% of cells dirty", all);

  double unchanged = time_per_call(options.seconds, [&] { video.scan_tile_ram(); });
  report_frame_time("scan_tile_ram, nothing changed", unchanged);
  // A game rewriting its scroll words and a tenth of one name table.
  std::mt19937 rng(7);
  double changed = time_per_call(options.seconds, [&] {
    for (u32 i = 0; i < 400; ++i) board.put(rng() & 0xFFF, u16(rng()));
    for (u32 l = 0; l < 8; ++l) board.put(0x5000 + l, u16(rng()));
    video.scan_tile_ram();
  });
  report_frame_time("scan_tile_ram, 400 cells and the scroll words changed", changed);
}
