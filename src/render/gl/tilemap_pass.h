#pragma once
// The Model 1/2 tile layers on OpenGL: the "below" and "above" layer
// textures, filled from the CPU composer's surfaces or by the GPU gather
// (compute contexts only), and their draws around the 3D picture.
#include <array>
#include <span>
#include <vector>

#include "base/types.h"
#include "render/gl/mapped_buffer.h"
#include "render/panorama_tracker.h"
#include "render/tilemap_gather.h"

namespace vrn::hw {
class Model2MachineBase;
class Model2Video;
}  // namespace vrn::hw

namespace vrn::render::gl {

class TilemapPass {
 public:
  // `compute`: the context has compute shaders, so the gather exists.
  bool create(u32 columns, bool compute);
  void release();
  void upload_cpu_layers(std::span<const u32> below, std::span<const u32> above);
  void gather(const hw::Model2MachineBase& machine, const hw::Model2Video& video);
  // Mode 0 replaces over `background` (red in bits 0-7), mode 1 blends.
  void draw_layer(bool above, u32 mode, u32 background);
  // The next gather uploads everything.
  void forget_generations();
  bool has_gather() const { return m_gather_program != 0; }
  u32 width() const { return kWidth + 2 * m_columns; }

  static constexpr u32 kWidth = 496;
  static constexpr u32 kHeight = 384;

  u32 m_below = 0;
  u32 m_above = 0;
  u32 m_composite_program = 0;
  u32 m_composite_uniforms = 0;
  u32 m_vertex_array = 0;
  u32 upscale = 0;
  u32 m_columns = 0;
  u32 wideBelow = 0;
  std::array<u8, 16> spread_hud{};

  u32 m_gather_program = 0;
  u32 m_gather_uniforms = 0;
  MappedBuffer m_tile;
  MappedBuffer m_char;
  MappedBuffer m_pens;
  MappedBuffer m_below_out;
  MappedBuffer m_above_out;
  u32 m_panorama = 0;
  u64 m_sky_generation = 0;
  bool m_sky_uploaded = false;
  PanoramaTracker m_tracker;
  PanoramaTracker::Output m_tracker_out;
  u64 m_tile_generation = 0;
  u64 m_char_generation = 0;
  u64 m_pens_generation = 0;
  bool m_generations_valid = false;
  bool m_window_override = false;
  // What the last gather read besides the memories.
  TilemapGatherConstants m_gathered{};
  u64 m_gathered_sky = 0;
  std::vector<u8> m_tile_scratch;
  std::vector<u32> m_layer_scratch;

  // Bytes written into layer textures and gather inputs.
  u64 bytes_uploaded = 0;
};

}  // namespace vrn::render::gl
