#pragma once
// The Model 3 frame builder's copy of the Real3D texture memory: 2048 x 2048
// texels of 16 bits, two halves of 1024 rows, each holding eleven mip levels
// at fixed places. Every build brings it up to date from the frame (all of
// it after a frame gap or a reload, else only the rectangles the board
// reports as written) and records what the drawing paths must upload again,
// which 32 x 32 tiles changed and when (the texture hashes read the stamps),
// and whether either half holds any texel at all.
//
// The builder writes it inside a build; the drawing paths read it, and
// consume the pending list, only after waiting for the builder's jobs.
#include <array>
#include <vector>

#include "base/types.h"

namespace vrn::hw::model3 {
struct VideoFrame;
}

namespace vrn::render::model3 {

// One rectangle of one mip level of one half to upload again: the texture
// memory rectangle at (ram_x, ram_y) goes to (x, y) of that level's image in
// array layer `half`.
struct UploadRegion {
  u32 half = 0;   // 0 rows 0-1023, 1 rows 1024-2047
  u32 level = 0;  // 0..10
  u32 x = 0;      // within the level
  u32 y = 0;
  u32 width = 0;
  u32 height = 0;
  u32 ram_x = 0;  // in texture memory, y counting all 2048 rows
  u32 ram_y = 0;
};
static_assert(sizeof(UploadRegion) == 32);

struct TextureMirror {
  static constexpr u32 kSize = 2048;  // texels a side; rows 1024-2047 are half 1
  static constexpr u32 kHalfRows = 1024;
  static constexpr u32 kTiles = 64;   // 32 x 32-texel tiles a side
  static constexpr u32 kLevels = 11;
  // More pending regions than this are replaced by one full upload.
  static constexpr u32 kMaxPending = 4096;

  // Where mip level i of a half starts; its size is
  // max(2048 >> i, 1) x max(1024 >> i, 1).
  static constexpr std::array<u32, kLevels> kLevelX = {0, 1024, 1536, 1792, 1920, 1984, 2016, 2032, 2040, 2044, 2046};
  static constexpr std::array<u32, kLevels> kLevelY = {0, 512, 768, 896, 960, 992, 1008, 1016, 1020, 1022, 1023};
  static constexpr u32 level_width(u32 level) { return (kSize >> level) ? kSize >> level : 1; }
  static constexpr u32 level_height(u32 level) { return (kHalfRows >> level) ? kHalfRows >> level : 1; }

  // Zero texels and stamps, nothing found yet, everything queued.
  TextureMirror() { queue_full(); }

  // Brings the texels up to date from `frame`; a frame whose texture memory
  // is short leaves the mirror as it is.
  void update(const hw::model3::VideoFrame& frame);
  // Replaces the pending list by every level of both halves.
  void queue_full();
  // Queues the parts of a texture-memory rectangle that fall in each level
  // of each half.
  void queue_region(u32 x, u32 y, u32 width, u32 height);
  // After a builder reset: the texels stay, everything is uploaded again and
  // the generation moves on, so a pass comparing generations sees a change.
  void reset();
  // Called by a drawing path once it has uploaded every pending region.
  void uploaded() {
    pending.clear();
    full_upload = false;
  }

  std::vector<u16> texels = std::vector<u16>(size_t(kSize) * kSize, 0);
  std::vector<UploadRegion> pending;
  bool full_upload = false;  // the pending list covers everything
  std::array<bool, 2> has_texels{};  // a half holds a non-zero texel
  u64 last_frame = 0;  // serial of the last frame seen, 0 before the first
  u64 generation = 1;  // counts full copies and resets on
  u32 stamp = 0;       // counts the frames that wrote rectangles
  // The stamp of the last write into each tile, row-major by tile row; tile
  // rows 0-31 are half 0.
  std::vector<u32> tile_stamps = std::vector<u32>(size_t(kTiles) * kTiles, 0);
};

// One texel of a format code as R, G, B, A in 0..1; unknown formats give 0.
std::array<float, 4> decode_texel(u32 format, u16 texel);

}  // namespace vrn::render::model3
