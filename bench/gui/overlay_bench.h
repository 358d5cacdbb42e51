// What the overlay's benches share: the two window sizes a frame is timed
// at, and the overlay started in the fixture or said why not.
#pragma once

#include <cstdio>

#include "tests/gui/fixture.h"

namespace vrn::test {

inline constexpr int bench_sizes[2][2] = {{1280, 720}, {2560, 1440}};

inline bool overlay_started(const OverlayFixture& f) {
  if (!f.started) std::printf("the overlay did not start\n");
  return f.started;
}

}  // namespace vrn::test
