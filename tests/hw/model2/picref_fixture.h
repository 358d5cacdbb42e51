#pragma once
// The fixtures tests/tools/picref/tiles.py writes, and picture comparison
// that leaves both pictures and a difference image beside the test output
// when they differ.
#include <optional>
#include <string>
#include <vector>

#include "base/types.h"
#include "hw/model2/render_frame.h"

namespace vrn::test {

struct TilesFixture {
  std::string folder;
  std::vector<u8> tile;
  std::vector<u8> chars;
  std::vector<u16> palette;
  std::vector<u16> xlat;
  std::vector<u16> framebuffer;  // empty unless the fixture shows one
  u32 brightness = 40;
  bool direct_color = false;
  bool window_override = false;
  i32 first_row = 0;
  i32 last_row = 384;
  size_t tile_view_bytes = 0x10000;
  i32 overlay_shift = 0;
  i16 x_offset = 84;
  i16 y_offset = 130;
  std::vector<hw::RenderPolygon> polygons;
  struct OverrideFrame {
    bool enabled = false;
    u8 port = 0xFF;
    bool full = false;
    bool expected = false;
  };
  std::vector<OverrideFrame> override_frames;
  std::vector<u32> below;
  std::vector<u32> above;
  std::vector<u8> select;
};

// True when python3 runs.
bool python3_available();
// Runs tiles.py for one case into build/test-out/model2_video/ and loads
// it; nothing (with the reason in `error`) when that fails.
std::optional<TilesFixture> make_tiles_fixture(const std::string& name, std::string& error);
// The case names tiles.py knows, in its order.
std::vector<std::string> tiles_fixture_names();

// Compares composed surfaces with the expected ones. On a difference writes
// actual.ppm, diff.ppm and the raw actual surfaces into `folder` and returns
// a description of the first differences; empty when equal.
std::string compare_surfaces(const std::string& folder, const std::vector<u32>& below,
                             const std::vector<u32>& above, const std::vector<u8>& select,
                             const TilesFixture& expected);

// A picture to look at: front over back over grey.
void write_ppm(const std::string& path, const std::vector<u32>& below,
               const std::vector<u32>& above);

}  // namespace vrn::test
