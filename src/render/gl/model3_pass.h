#pragma once
// The OpenGL Model 3 pass: draws the frame builder's plan with the Real3D
// programs into its own framebuffer (three colour layers, the
// line-of-sight target, a depth-stencil buffer and a saved copy of it) and
// composites the layers, between the two 2D layers, into the backend's
// native frame. Everything runs on the main thread; the line-of-sight
// values are read back at once and handed on three pictures later by the
// ring, as the Vulkan pass's slots do.
#include <array>

#include "base/types.h"
#include "render/backend.h"
#include "render/line_of_sight_ring.h"

namespace vrn::render {
class CustomTextures;
}
namespace vrn::render::model3 {
class FrameBuilder;
struct FramePlan;
struct R3DLayer;
}  // namespace vrn::render::model3

namespace vrn::render::gl {

// Both shader texts translated for the running context (with `define`
// when given) and built; 0 on failure.
u32 make_program(const char* vertex, const char* fragment, const char* define);

class Model3Pass {
 public:
  bool init(u32 render_scale, u32 native_width);
  // Draws the builder's plan into `framebuffer`, when there is one.
  void draw(model3::FrameBuilder& builder, u32 framebuffer);
  void destroy(bool keep_textures);

  // Record strides of the uniform buffers for an offset alignment (a query
  // that leaves it unset reads as 256): 400, 80 and 64 bytes rounded up.
  static std::array<u32, 3> strides(i32 alignment);

  u32 uniform_stride() const { return m_strides[0]; }
  u32 model_stride() const { return m_strides[1]; }
  u32 fog_stride() const { return m_strides[2]; }
  u32 layer_width() const { return m_layer_width; }
  bool atlas_present() const { return m_atlas_present; }
  u32 vertex_buffer() const { return m_vertex_buffer; }
  u64 uploaded_vertices() const { return m_uploaded_vertices; }
  // Bytes copied into the texture bank and the cached vertex pool since init.
  u64 uploaded_bytes() const { return m_uploaded_bytes; }
  const LineOfSightRing& ring() const { return m_los_ring; }

  bool created = false;
  u32 aniso_taps = 1;
  bool upscale_2d = false;
  CustomTextures* pack = nullptr;
  LineOfSightMailbox mailbox;

 private:
  bool create_framebuffers();
  void update_atlas();
  void upload_uniforms(const model3::FramePlan& plan);
  // `count` items of `item` bytes; the record of each is `record_size`
  // bytes from byte `from`, placed at `stride` in uniform buffer `index`.
  void upload_block(u32 index, const u8* items, size_t count, size_t item, size_t from, size_t record_size,
                    size_t stride);
  void draw_layer(u32 texture, const model3::R3DLayer& layer);
  void draw_range(const model3::FramePlan& plan, const std::array<u32, 2>& range);
  void draw_scene(const model3::FramePlan& plan, u64 stamp);

  u32 m_scale = 1;
  u32 m_width = 0;
  u32 m_height = 0;
  u32 m_layer_width = 512;
  u32 m_real3d = 0;
  u32 m_real3d_aniso = 0;
  bool m_aniso_failed = false;
  u32 m_fog = 0;
  u32 m_base = 0;
  u32 m_translucency = 0;
  u32 m_tile = 0;
  u32 m_empty_vao = 0;
  u32 m_framebuffer = 0;
  u32 m_depth_copy = 0;
  std::array<u32, 3> m_colour{};
  u32 m_los = 0;
  u32 m_depth = 0;
  u32 m_saved_depth = 0;
  u32 m_bank = 0;
  std::array<u32, 2> m_layers{};
  u32 m_vao = 0;
  u32 m_vertex_buffer = 0;
  u64 m_mesh_generation = 0;
  u64 m_uploaded_vertices = 0;
  u32 m_frame_vertices = 0;
  std::array<u32, 4> m_uniforms{};  // draw uniforms, models, fog blocks, layer block
  std::array<size_t, 4> m_capacity{};
  std::array<u32, 3> m_strides{400, 80, 64};
  u32 m_atlas = 0;
  const void* m_atlas_identity = nullptr;
  u64 m_atlas_generation = 0;
  bool m_atlas_made = false;
  bool m_atlas_present = false;
  u64 m_uploaded_bytes = 0;
  LineOfSightRing m_los_ring;
};

}  // namespace vrn::render::gl
