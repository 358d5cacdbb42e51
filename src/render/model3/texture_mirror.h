#pragma once
// The Model 3 frame builder's copy of the Real3D texture memory and the
// decode of its texel formats, as the texture hashes and dumps read them.
#include <array>
#include <vector>

#include "base/types.h"

namespace vrn::render::model3 {

struct TextureMirror {
  static constexpr u32 kSize = 2048;  // texels a side; rows 1024-2047 are page 1
  static constexpr u32 kTiles = 64;   // 32 x 32-texel tiles a side

  std::vector<u16> texels = std::vector<u16>(size_t(kSize) * kSize, 0);
  u64 generation = 1;  // changes when the whole memory was reloaded
  u32 stamp = 0;       // the current change stamp
  // The stamp of the last change of each tile; tile rows 0-31 are page 0.
  std::vector<u32> tile_stamps = std::vector<u32>(size_t(kTiles) * kTiles, 0);
};

// One texel of a format code as R, G, B, A in 0..1; unknown formats give 0.
std::array<float, 4> decode_texel(u32 format, u16 texel);

}  // namespace vrn::render::model3
