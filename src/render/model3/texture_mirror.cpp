/*
 * Brings a copy of texture memory up to date from each frame and turns what changed into upload
 * regions, one per mip level touched. update() either copies everything and calls queue_full(), or
 * copies clipped rectangles, stamps their tiles and passes them to queue_region(). While
 * full_upload is set no rectangle is queued, because the list already covers every level;
 * uploaded() must clear the flag before partial queueing resumes. decode_texel() uses none of this
 * state.
 */
#include "render/model3/texture_mirror.h"

#include <algorithm>
#include <cstring>

#include "hw/model3/video_frame.h"

namespace vrn::render::model3 {
namespace {

bool any_texel(const u16* texels, size_t count) {
  return std::any_of(texels, texels + count, [](u16 t) { return t != 0; });
}

}  // namespace

void TextureMirror::update(const hw::model3::VideoFrame& frame) {
  // Returning before last_frame moves makes a short frame count as skipped: if 5 was seen and 6 is
  // short, 7 takes the full copy.
  if (frame.texture_ram.size() < texels.size()) return;
  const u64 previous = last_frame;
  last_frame = frame.serial;
  // A skipped frame may have written rectangles this one does not list.
  if ((previous != 0 && frame.serial != previous + 1) || frame.texture_reload) {
    std::memcpy(texels.data(), frame.texture_ram.data(), texels.size() * sizeof(u16));
    const size_t half = size_t(kHalfRows) * kSize;
    has_texels[0] = any_texel(texels.data(), half);
    has_texels[1] = any_texel(texels.data() + half, half);
    queue_full();
    ++generation;
    return;
  }
  // One stamp serves all rectangles of a frame. A full copy leaves the stamps alone and moves
  // generation instead.
  if (!frame.texture_updates.empty()) ++stamp;
  for (const hw::model3::TextureUpdate& r : frame.texture_updates) {
    if (r.x >= kSize || r.y >= kSize) continue;
    const u32 width = std::min(r.width, kSize - r.x);
    const u32 height = std::min(r.height, kSize - r.y);
    if (width == 0 || height == 0) continue;
    for (u32 row = r.y; row < r.y + height; ++row) {
      const size_t at = size_t(row) * kSize + r.x;
      std::memcpy(texels.data() + at, frame.texture_ram.data() + at, width * sizeof(u16));
      // Chosen per row, since a rectangle can cross row 1024. The flag stays true until a full
      // copy recounts it, even if zeros are written later.
      bool& found = has_texels[row / kHalfRows];
      if (!found) found = any_texel(texels.data() + at, width);
    }
    // Both ends are inclusive: x 30 with width 4 stamps columns 0 and 1. The zero-size check above
    // keeps the minus 1 from wrapping.
    for (u32 ty = r.y >> 5; ty <= (r.y + height - 1) >> 5; ++ty) {
      for (u32 tx = r.x >> 5; tx <= (r.x + width - 1) >> 5; ++tx) tile_stamps[size_t(ty) * kTiles + tx] = stamp;
    }
    if (!full_upload) queue_region(r.x, r.y, width, height);
  }
  if (pending.size() > kMaxPending) queue_full();
}

void TextureMirror::queue_full() {
  pending.clear();
  for (u32 half = 0; half < 2; ++half) {
    for (u32 level = 0; level < kLevels; ++level) {
      pending.push_back({half, level, 0, 0, level_width(level), level_height(level), kLevelX[level],
                         kHalfRows * half + kLevelY[level]});
    }
  }
  full_upload = true;
}

void TextureMirror::queue_region(u32 x, u32 y, u32 width, u32 height) {
  if (x >= kSize || y >= kSize || width == 0 || height == 0) return;
  const u32 x_end = x + std::min(width, kSize - x);
  const u32 y_end = y + std::min(height, kSize - y);
  for (u32 half = 0; half < 2; ++half) {
    const u32 top = half * kHalfRows;
    const u32 r0 = std::max(y, top) - top;
    const u32 r1 = std::min(y_end, top + kHalfRows);
    // Tests r1 against top first because the unsigned subtraction would wrap for a rectangle
    // wholly above this half.
    if (r1 <= top || r1 - top <= r0) continue;
    const u32 rows_end = r1 - top;
    for (u32 level = 0; level < kLevels; ++level) {
      const u32 lx = kLevelX[level];
      const u32 ly = kLevelY[level];
      const u32 c0 = std::max(x, lx);
      const u32 c1 = std::min(x_end, lx + level_width(level));
      const u32 row0 = std::max(r0, ly);
      const u32 row1 = std::min(ly + level_height(level), rows_end);
      // Levels overlap in memory, so one texel can need several uploads: (1100, 600) gives level 0
      // at (1100, 600) and level 1 at (76, 88).
      if (c0 >= c1 || row0 >= row1) continue;
      pending.push_back({half, level, c0 - lx, row0 - ly, c1 - c0, row1 - row0, c0, row0 + top});
    }
  }
}

void TextureMirror::reset() {
  // last_frame is kept, so the next consecutive frame still copies only its rectangles.
  queue_full();
  ++generation;
}

std::array<float, 4> decode_texel(u32 format, u16 t) {
  auto n4 = [](u32 v) { return float(v & 15) / 15.0f; };
  auto lum_alpha = [&](u32 lum, u32 alpha) { return std::array<float, 4>{n4(lum), n4(lum), n4(lum), n4(alpha)}; };
  auto lum4 = [&](u32 lum) {
    const float l = n4(lum);
    // The top value 15 means transparent; 14 is opaque at 14/15 brightness.
    return std::array<float, 4>{l, l, l, (lum & 15) == 15 ? 0.0f : 1.0f};
  };
  auto lum8 = [](u32 v) {
    const float l = float(v & 0xFF) / 255.0f;
    return std::array<float, 4>{l, l, l, (v & 0xFF) == 255 ? 0.0f : 1.0f};
  };
  switch (format) {
    case 0:
      return {float((t >> 10) & 31) / 31.0f, float((t >> 5) & 31) / 31.0f, float(t & 31) / 31.0f,
              (t & 0x8000) ? 0.0f : 1.0f};
    case 1: return lum_alpha(t, t >> 4);
    case 2: return lum_alpha(t >> 4, t);
    case 3: return lum_alpha(t >> 8, t >> 12);
    case 4: return lum_alpha(t >> 12, t >> 8);
    case 5: return lum8(t);
    case 6: return lum8(t >> 8);
    case 7: return {n4(t >> 12), n4(t >> 8), n4(t >> 4), n4(t)};
    case 8: return lum4(t);
    case 9: return lum4(t >> 4);
    case 10: return lum4(t >> 8);
    case 11: return lum4(t >> 12);
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
  }
}

}  // namespace vrn::render::model3
