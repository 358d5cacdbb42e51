#pragma once
// The Model 3 frame builder's cases of render_bench.
#include <vector>

#include "base/types.h"

namespace vrn::test {
struct SceneFrame;
}

namespace vrn::bench {

// The seeded frame of 20,000 triangles in four viewports that m3_build and
// the GPU cases draw (`vram` holds its tile-generator memory).
void busy_scene(test::SceneFrame& s, std::vector<u8>& vram);

// --case m3_tiles: the tile layers and the texture mirror.
int m3_tiles_case(double budget);
// --case m3_build: whole builds of a busy 3D frame.
int m3_build_case(double budget);
// --case m3_soft: the software rasteriser on a busy plan (m3_soft_bench.cpp).
// `threads` 0: 1, 4, 8 and the host's count; else that count alone.
int m3_soft_case(double budget, unsigned threads = 0);
// --case m3_vulkan, m3_opengl: the GPU passes on the busy frame
// (m3_gpu_bench.cpp).
int m3_gpu_case(bool vulkan, double budget);

}  // namespace vrn::bench
