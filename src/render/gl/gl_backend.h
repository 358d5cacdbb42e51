#pragma once
// The render backend on OpenGL 4.3 core, 4.1 core or OpenGL ES 3.1: it owns
// the context, the Model 1/2 passes (tile layers, polygons, present), the
// Model 3 frame builder and pass, and the host copy of the last capture.
// Every frame is drawn into the native frame, an off-screen texture of
// (scale x native width) x (scale x 384) pixels that `present` scales into
// the window. Main thread only, with the context current.
#include <vector>

#include "render/backend.h"
#include "render/gl/context.h"
#include "render/gl/model3_pass.h"
#include "render/gl/poly3d_pass.h"
#include "render/gl/present_pass.h"
#include "render/gl/tilemap_pass.h"
#include "render/model3/frame_builder.h"

namespace vrn::render::gl {

class GlBackend : public Backend {
 public:
  GlBackend() = default;
  ~GlBackend() override;

  bool init(osd::Window& window, const BackendSettings& settings) override;
  void shutdown() override;
  bool init_gui() override;
  void shutdown_gui() override;
  BackendCaps capabilities() const override;
  u64 create_overlay_texture(u32 width, u32 height, const u8* pixels) override;
  void destroy_overlay_texture(u64 handle) override;
  void* overlay_texture_id(u64 handle) const override;
  bool begin_frame() override;
  bool device_lost() const override { return false; }
  void render_tilemap_gpu(hw::Model2MachineBase& machine, hw::Model2Video& video) override;
  void upload_tilemap_layers(std::span<const u32> below, std::span<const u32> above) override;
  void render_polygons(hw::Model2MachineBase& machine, hw::Model2Video& video) override;
  void end_polygons() override {}
  void compose(u32 background, bool skip_3d) override;
  void present_software_frame(std::span<const u32> pixels) override;
  bool capture_frame() override;
  bool save_capture(const std::string& path) override;
  void set_present_options(const PresentOptions& options) override;
  void set_texture_options(const TextureOptions& options) override;
  void set_custom_textures(CustomTextures* pack) override;
  void set_widescreen(u32 columns_per_side, u32 side_fill_mode) override;
  void set_spread_hud(const std::array<u8, 16>& bands) override;
  void present() override;
  void gui_new_frame() override;
  void render_gui(bool draw) override;
  bool end_frame() override;
  void wait_idle() override;
  void submit_model3_frame(const hw::model3::VideoFrame& frame) override;
  void render_model3_frame() override;
  void set_async_model3(bool async) override { m_async = async; }
  void release_model3_frame(const hw::model3::VideoFrame* keep) override;
  void flush_model3() override { m_builder.wait_all(); }
  Model3Timings model3_timings() const override;
  void reset_model3_caches() override { m_builder.reset(); }
  void set_texture_dump(Model3TextureDump* dump) override;
  LineOfSight line_of_sight() const override { return m_model3.mailbox.read(); }
  bool has_gpu_timestamps() const override { return false; }
  GpuTimings gpu_timings() const override { return {}; }
  u32 polygon_count() const override { return m_poly.m_geometry.polygons_drawn; }
  u32 triangle_count() const override { return u32(m_poly.m_geometry.vertices.size() / 3); }
  u32 blank_count() const override { return m_poly.m_geometry.polygons_blank; }
  const char* device_name() const override { return m_context.m_renderer_name.c_str(); }
  u32 native_width() const override { return kNativeWidth + 2 * m_columns; }
  u32 native_height() const override { return kNativeHeight; }
  void drawable_size(int* width, int* height) const override;

  // For tests and benchmarks.
  const Context& context() const { return m_context; }
  u32 render_scale() const { return m_scale; }
  // Bytes uploaded outside the per-frame geometry (textures, luminance,
  // tile memories, layer surfaces), and the geometry's.
  u64 bytes_uploaded() const { return m_poly.bytes_uploaded + m_tiles.bytes_uploaded; }
  u64 geometry_bytes() const { return m_poly.geometry_bytes; }
  u64 sheet_decodes() const { return m_poly.decode_count; }
  const TilemapPass& tilemap_pass() const { return m_tiles; }
  const Poly3dPass& poly3d_pass() const { return m_poly; }
  u32 native_framebuffer() const { return m_present.m_framebuffer; }
  const Model3Pass& model3_pass() const { return m_model3; }
  const model3::FrameBuilder& model3_builder() const { return m_builder; }
  model3::FrameBuilder& model3_builder() { return m_builder; }

 private:
  void teardown();
  // A context exists: the entry points are this backend's. Every drawing
  // operation does nothing without one (before init, after a failed init).
  bool live() const { return m_context.m_context != nullptr && m_present.m_framebuffer != 0; }
  void bind_native();
  void apply_texture_options();
  // The frame builder's options for the current scale and widescreen.
  model3::FrameOptions model3_options() const;

  osd::Window* m_window = nullptr;
  Context m_context;
  TilemapPass m_tiles;
  Poly3dPass m_poly;
  PresentPass m_present;
  std::vector<u8> m_capture;
  u32 m_capture_width = 0;
  u32 m_capture_height = 0;
  bool m_captured = false;
  model3::FrameBuilder m_builder;
  bool m_async = false;
  Model3Pass m_model3;
  u32 m_model3_width = 0;
  u32 m_side_fill = 0;
  bool m_gui = false;
  u32 m_scale = 1;
  u32 m_columns = 0;
  PresentOptions m_present_options;
  TextureOptions m_texture_options;
  float m_max_anisotropy = 1.0f;
};

}  // namespace vrn::render::gl
