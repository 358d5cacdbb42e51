/*
 * Implements the Backend interface around one Context that the tilemap, polygon, Model 3, present,
 * capture and overlay members work beside. Interface calls defined in line are short forwards to
 * the member that holds the state: texture handles go to the overlay, draw counts to the polygon
 * pass, device facts to the context. Model 3 has a path of its own, with a frame builder that can
 * be waited on and reset apart from the pass that draws. Whether a frame can take commands depends
 * on two things together, the backend's own begun flag and the context's recording state, which
 * frame_ready joins.
 */
#pragma once
// The render backend on Vulkan: a thin owner and sequencer of the context
// and the passes, which drives the right pass in the right order on the
// current frame's command buffer for each operation of the interface.
#include <string>
#include <vector>

#include "render/backend.h"
#include "render/model3/frame_builder.h"
#include "render/vk/context.h"
#include "render/vk/frame_capture.h"
#include "render/vk/model3_pass.h"
#include "render/vk/overlay.h"
#include "render/vk/poly3d_pass.h"
#include "render/vk/present_pass.h"
#include "render/vk/tilemap_pass.h"

namespace vrn::render::vk {

class VulkanBackend : public Backend {
 public:
  VulkanBackend() = default;
  ~VulkanBackend() override;

  // Every physical device's name in the loader's order, no backend needed.
  static std::vector<std::string> device_names();

  bool init(osd::Window& window, const BackendSettings& settings) override;
  void shutdown() override;
  // The overlay has its own start and stop, apart from init and shutdown, and is started on the
  // same context the passes use.
  bool init_gui() override { return m_overlay.init(m_context); }
  void shutdown_gui() override { m_overlay.shutdown(); }
  BackendCaps capabilities() const override;
  // The returned handle is the key for the two calls below: one destroys the texture, the other
  // turns the handle into the pointer form.
  u64 create_overlay_texture(u32 width, u32 height, const u8* pixels) override {
    return m_overlay.create_texture(width, height, pixels);
  }
  void destroy_overlay_texture(u64 handle) override { m_overlay.destroy_texture(handle); }
  void* overlay_texture_id(u64 handle) const override { return m_overlay.texture_id(handle); }
  bool begin_frame() override;
  bool device_lost() const override { return m_context.device_lost(); }
  void render_tilemap_gpu(hw::Model2MachineBase& machine, hw::Model2Video& video) override;
  void upload_tilemap_layers(std::span<const u32> below, std::span<const u32> above) override;
  void render_polygons(hw::Model2MachineBase& machine, hw::Model2Video& video) override;
  void end_polygons() override;
  void compose(u32 background, bool skip_3d) override;
  void present_software_frame(std::span<const u32> pixels) override;
  bool capture_frame() override;
  bool save_capture(const std::string& path) override { return m_frame_capture.save_capture(path); }
  void set_present_options(const PresentOptions& options) override;
  void set_texture_options(const TextureOptions& options) override;
  void set_custom_textures(CustomTextures* pack) override;
  void set_widescreen(u32 columns_per_side, u32 side_fill_mode) override;
  void set_spread_hud(const std::array<u8, 16>& bands) override { m_tilemap_pass.set_spread_hud(bands); }
  void present() override;
  void gui_new_frame() override;
  void render_gui(bool draw) override;
  bool end_frame() override;
  void wait_idle() override;
  void submit_model3_frame(const hw::model3::VideoFrame& frame) override;
  void render_model3_frame() override;
  // Stores the choice and nothing more: work already handed to the frame builder is neither waited
  // for nor restarted here.
  void set_async_model3(bool async) override { m_async_model3 = async; }
  void release_model3_frame(const hw::model3::VideoFrame* keep) override;
  // Waits on the frame builder alone; the context and the passes are not touched.
  void flush_model3() override { m_frame_builder.wait_all(); }
  Model3Timings model3_timings() const override;
  void reset_model3_caches() override { m_frame_builder.reset(); }
  void set_texture_dump(Model3TextureDump* dump) override;
  LineOfSight line_of_sight() const override { return m_model3_pass.mailbox.read(); }
  // Vulkan gives the timestamp period in nanoseconds per tick, so a period of zero could not turn
  // ticks into time and counts as no support.
  bool has_gpu_timestamps() const override { return m_context.timestamp_period() > 0.0f; }
  GpuTimings gpu_timings() const override { return m_context.gpu_timings(); }
  u32 polygon_count() const override { return m_poly3d_pass.geometry().polygons_drawn; }
  // Three vertices make one triangle, so 300 vertices give 100; the count is derived from the
  // vertices rather than kept separately.
  u32 triangle_count() const override { return m_poly3d_pass.vertex_count() / 3; }
  u32 blank_count() const override { return m_poly3d_pass.geometry().polygons_blank; }
  // Points into the device properties, not at a fresh string, so copy the text if it must outlive
  // the context.
  const char* device_name() const override { return m_context.properties().deviceName; }
  u32 native_width() const override { return m_present_pass.native_width(); }
  // Unlike the width, which the present pass is asked for, the height is a constant.
  u32 native_height() const override { return kNativeHeight; }
  void drawable_size(int* width, int* height) const override;

  // For the tests and the benchmark.
  Context& context() { return m_context; }
  u32 render_scale() const { return m_render_scale; }
  const Overlay& overlay() const { return m_overlay; }
  const Poly3dPass& poly3d_pass() const { return m_poly3d_pass; }
  const TilemapPass& tilemap_pass() const { return m_tilemap_pass; }
  const FrameCapture& frame_capture() const { return m_frame_capture; }
  Model3Pass& model3_pass() { return m_model3_pass; }
  model3::FrameBuilder& model3_builder() { return m_frame_builder; }

 private:
  void release();
  bool resize_native_frame();
  bool ensure_model3_pass();
  model3::FrameOptions frame_options() const;
  // True for every depth format but 32-bit float with stencil; D24_UNORM_S8_UINT, for example,
  // gives true. The answer follows the pass's depth_format field, so it changes if that field
  // does.
  bool encode_depth() const { return m_model3_pass.depth_format != VK_FORMAT_D32_SFLOAT_S8_UINT; }
  u32 model3_taps() const;
  // Both halves are needed: a begun frame whose command buffer is no longer recording gives false,
  // and so does a recording context without a begun frame.
  bool frame_ready() const { return m_frame_begun && m_context.recording(); }

  model3::FrameBuilder m_frame_builder;
  bool m_async_model3 = false;
  Model3Pass m_model3_pass;
  u32 m_model3_width = 0;
  u32 m_side_fill = 0;
  // Position matters here. Members are destroyed last to first, so the three passes, the capture
  // and the overlay declared below go before the context, while the Model 3 pass and the frame
  // builder above go after it.
  Context m_context;
  TilemapPass m_tilemap_pass;
  Poly3dPass m_poly3d_pass;
  PresentPass m_present_pass;
  FrameCapture m_frame_capture;
  // A plain Vulkan handle: letting the member go out of scope destroys nothing on the device.
  VkImageView m_native_view = VK_NULL_HANDLE;
  u32 m_render_scale = 1;
  u32 m_columns = 0;
  u32 m_pending_columns = 0;
  PresentOptions m_present_options;
  TextureOptions m_texture_options;
  Overlay m_overlay;
  bool m_frame_begun = false;
  bool m_stencil_prepared = false;
};

}  // namespace vrn::render::vk
