#pragma once
// What the tile gather shader reads besides the memories, the same on every
// backend: its constants (the OpenGL uniform block and the Vulkan push
// constants share one layout; every array is four words so that std140
// keeps it at 128 bytes) and the panorama buffer it records into.
#include <array>
#include <cstring>

#include "base/types.h"
#include "hw/model2/model2_machine_base.h"
#include "render/panorama_tracker.h"

namespace vrn::render {

// The panorama buffer: the recordings of the four layers, then the sky names.
constexpr u32 kPanoramaSkyOffset = 16u << 20;
constexpr u32 kPanoramaBytes = 0x1008000;

struct TilemapGatherConstants {
  u32 width;
  u32 columns;
  u32 wide_below;
  u32 cacheable;
  u32 offset[4];
  u32 offset_y[4];
  u32 epoch[4];
  u32 sky[4];
  u32 wrap_low[4];
  u32 wrap_high[4];
  u8 hud[16];

  bool operator==(const TilemapGatherConstants&) const = default;
};
static_assert(sizeof(TilemapGatherConstants) == 128);

// Without side columns every pixel is on screen, and the shader reads only
// the width, the side-fill mode and the HUD bands: the rest stays 0.
inline TilemapGatherConstants tilemap_gather_constants(u32 width, u32 columns, u32 wide_below,
                                                       const PanoramaTracker::Output& tracker,
                                                       const hw::Model2MachineBase::SkyPanorama* sky,
                                                       const std::array<u8, 16>& hud) {
  TilemapGatherConstants c{};
  c.width = width;
  c.columns = columns;
  c.wide_below = wide_below;
  if (columns != 0) {
    c.cacheable = tracker.cacheable;
    for (int l = 0; l < 4; ++l) {
      c.offset[l] = tracker.offset[l];
      c.offset_y[l] = tracker.offsetY[l];
      c.epoch[l] = tracker.epoch[l];
      c.wrap_low[l] = u32(tracker.wrap[l]);
      c.wrap_high[l] = u32(tracker.wrap[l] >> 32);
    }
    if (sky) {
      c.sky[0] = sky->layer_plus_one;
      c.sky[1] = sky->origin_x;
      c.sky[2] = sky->first_row;
      c.sky[3] = sky->row_count;
    }
  }
  std::memcpy(c.hud, hud.data(), sizeof c.hud);
  return c;
}

}  // namespace vrn::render
