#pragma once
// Everything one Model 3 frame shows, handed from the board to the Model 3
// renderers by const reference. The board keeps two and fills the one that
// is not current at the end of each frame, so a renderer may read the newest
// while the next one is emulated. The spans point into per-slot snapshots
// that stay unchanged until the board fills the slot again.
//
// Byte order: the u32 words of the Real3D memories, the tile-generator
// registers and the line records hold what the PowerPC wrote with its bytes
// reversed (the value the little-endian graphics side sees); VRAM bytes stand
// in the order the PowerPC wrote them; texels are native.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"

namespace vrn::hw::model3 {

// One uploaded rectangle of texture RAM; `y` includes the page's 1024 rows.
struct TextureUpdate {
  u32 x = 0;
  u32 y = 0;
  u32 width = 0;
  u32 height = 0;
  u32 level = 0;  // 0 the base image, 1 to 10 the generated mipmap places
};
static_assert(sizeof(TextureUpdate) == 20);

// A PowerPC write to tile-generator VRAM during the visible lines: the line
// it belongs to (a write after line k's registers were recorded carries
// k + 1), the word offset and the whole word after the write, read
// little-endian.
struct TilegenWrite {
  u32 line = 0;
  u32 offset = 0;
  u32 value = 0;
};
static_assert(sizeof(TilegenWrite) == 12);

// Tile-generator registers 0x20, 0x40, 0x44, 0x60, 0x64, 0x68 and 0x6C as
// they stood at one visible line.
struct TilegenLineState {
  std::array<u32, 7> regs{};
};
static_assert(sizeof(TilegenLineState) == 28);

inline constexpr u32 visible_lines = 384;
inline constexpr u32 tilegen_vram_size = 0x120000;

struct VideoFrame {
  u8 step = 0;  // 0 "1.0", 1 "1.5", 2 "2.0", 3 "2.1"
  u8 centre_letterbox = 0;
  u64 serial = 0;  // 1 for the first frame after reset
  std::span<const u32> culling_ram_high;
  std::span<const u32> culling_ram_low;
  std::span<const u32> polygon_ram;
  std::span<const u32> vrom;  // live; never changes after init
  std::span<const u16> texture_ram;
  std::vector<TextureUpdate> texture_updates;
  u8 texture_reload = 0;  // take the whole texture RAM, not the updates
  u8 status_bit = 1;
  u8 no_3d = 0;
  std::array<u32, 5> mode_words{};
  std::span<const u8> tilegen_vram;
  std::vector<TilegenWrite> tilegen_writes;
  std::array<u32, 64> tilegen_regs{};
  std::array<TilegenLineState, visible_lines> line_state{};
};

}  // namespace vrn::hw::model3
