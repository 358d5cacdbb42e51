#pragma once
// The Model 3 frame builder's cases of render_bench.
namespace vrn::bench {

// --case m3_tiles: the tile layers and the texture mirror.
int m3_tiles_case(double budget);
// --case m3_build: whole builds of a busy 3D frame.
int m3_build_case(double budget);
// --case m3_soft: the software rasteriser on a busy plan (m3_soft_bench.cpp).
int m3_soft_case(double budget);

}  // namespace vrn::bench
