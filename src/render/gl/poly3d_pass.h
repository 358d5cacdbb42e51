#pragma once
// The Model 1/2 polygons on OpenGL: the polygon programs, their buffers and
// textures, the per-frame upload and the draw with the stencil fill mask
// (each pixel belongs to the first ordinary polygon that writes it).
#include <vector>

#include "base/types.h"
#include "render/gl/mapped_buffer.h"
#include "render/model2_geometry.h"

namespace vrn::hw {
class Model2MachineBase;
class Model2Video;
}  // namespace vrn::hw

namespace vrn::render {
class CustomTextures;
}

namespace vrn::render::gl {

class Poly3dPass {
 public:
  // The programs (both polygon variants, the decode program with compute).
  bool build_programs(bool compute);
  // Buffers and textures, in the backend's order; false when one is
  // missing (logged by the backend).
  bool create_resources(bool compute);
  void release();

  // The per-frame upload; `machine` may be null (atlas and geometry only).
  void upload(const hw::Model2MachineBase* machine, hw::Model2Video& video);
  void record_draw();

  u32 m_program = 0;
  u32 m_program_early = 0;  // the same with early fragment tests (not on 4.1)
  u32 m_decode_program = 0;
  u32 m_push = 0;           // the 16-byte "Push" block
  u32 m_vertex_array = 0;
  MappedBuffer m_vertices;
  MappedBuffer m_params;
  MappedBuffer m_geoms;
  MappedBuffer m_sheets;
  MappedBuffer m_luma;
  u32 m_luma_texture = 0;    // buffer textures on OpenGL 4.1
  u32 m_params_texture = 0;
  u32 m_geoms_texture = 0;
  u32 m_decoded = 0;
  u32 m_tone = 0;
  u32 m_atlas = 0;

  Model2Geometry m_geometry;
  std::vector<u32> m_colour_table = std::vector<u32>(8192, 0);
  std::vector<u32> m_sheet_block;    // both raw sheets, only when texture RAM changed
  std::vector<u32> m_decode_scratch; // OpenGL 4.1: the CPU decode
  u32 m_vertex_count = 0;
  bool m_warned = false;
  bool m_compute = true;
  u32 render_scale = 1;
  u32 raster_width = 496;
  u32 texture_quality = 0;
  bool blend_translucency = false;
  CustomTextures* pack = nullptr;
  u64 m_pack_key = 0;
  bool m_pack_key_valid = false;
  bool m_pack_present = false;
  bool m_atlas_content = false;
  u64 m_texture_generation = 0;
  u64 m_pens_generation = 0;
  bool m_texture_valid = false;
  bool m_pens_valid = false;

  // Bytes written into sheets, luminance, tone and atlas (geometry apart),
  // and into the geometry buffers.
  u64 bytes_uploaded = 0;
  u64 geometry_bytes = 0;
  u64 decode_count = 0;
};

// The OpenGL 4.1 decode: each 16-bit container of both sheets to one
// RGBA8UI texel, as texel_decode.comp does (512 x 1024 x 2 texels).
void decode_sheets_cpu(const std::vector<u32>& sheets, std::vector<u32>& out);

}  // namespace vrn::render::gl
