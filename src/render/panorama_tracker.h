#pragma once
// The CPU side of the widescreen panorama cache. The tile layers hold only
// what the 496-pixel screen shows: games rewrite the name tables as they
// scroll. The GPU gather records every on-screen pixel of a layer at its
// world position in a large buffer so the side columns can show what
// scrolled off earlier. Once a frame this tracker follows each layer's
// scroll registers into a world position, decides when the scene changed
// (old recordings must then disappear) and finds the map rows that loop
// without being rewritten, which the shader may read straight from the map.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"

namespace vrn::render {

class PanoramaTracker {
 public:
  // Copied into the gather shader's push constants.
  struct Output {
    u32 cacheable = 0;        // bit L: layer L may use the panorama
    std::array<u64, 4> wrap{};  // bit r: map row r loops unchanged
    std::array<u32, 4> offset{};
    std::array<u32, 4> offsetY{};
    std::array<u32, 4> epoch{};  // scene number, 1 .. 65535
  };

  PanoramaTracker() { reset(); }
  void reset();
  // `tile_ram` is the tile-generator RAM (little-endian 16-bit words; words
  // past its end read 0). The result stays valid until the next call.
  const Output& update(std::span<const u8> tile_ram);

 private:
  struct Layer {
    bool valid = false;
    bool was_cacheable = false;
    u32 h = 0;  // map column at screen x = 0 last frame
    u32 v = 0;  // map row at screen y = 0 last frame
    u32 offset = 0;  // world column and row of the top-left corner, wrapping
    u32 offsetY = 0;
    std::array<u32, 64> stable{};
    std::vector<u16> snapshot;
  };

  std::array<Layer, 4> m_layers;
  Output m_out;
  std::vector<u16> m_scratch;  // the new snapshot, swapped into its layer
};

}  // namespace vrn::render
