/*
 * Gives the probe a backend whose results stay in host memory, so a run can do without a real
 * window. The Model 2 drawing calls are empty, and begin_frame and end_frame succeed, so a
 * caller's frame loop runs unchanged. Presented pixels go to m_frame, capture_frame turns them
 * into m_capture, and save_capture refuses until that has happened. The Model 3 calls share one
 * builder, which works at once or in the background depending on set_async_model3.
 */
#pragma once
// The software backend of render_probe: it draws nothing itself. A picture
// drawn on the CPU becomes its native frame, a capture copies that frame,
// and save_capture writes it as an RGB PNG, as a GPU backend would after
// reading its frame back. Model 3 calls reach its frame builder, which
// builds nothing.
#include <vector>

#include "render/backend.h"
#include "render/model3/frame_builder.h"

namespace vrn::test {

class CaptureBackend : public render::Backend {
 public:
  bool init(osd::Window& window, const render::BackendSettings& settings) override;
  // Lets background builds end before the owner destroys the backend and, with it, the builder.
  void shutdown() override { m_builder.wait_all(); }
  bool init_gui() override { return true; }
  void shutdown_gui() override {}
  // Default capabilities; a caller should test them before it picks a GPU path, as those calls do
  // nothing here.
  render::BackendCaps capabilities() const override { return {}; }
  u64 create_overlay_texture(u32, u32, const u8*) override { return 0; }
  void destroy_overlay_texture(u64) override {}
  void* overlay_texture_id(u64) const override { return nullptr; }
  bool begin_frame() override { return true; }
  bool device_lost() const override { return false; }
  void render_tilemap_gpu(hw::Model2MachineBase&, hw::Model2Video&) override {}
  void upload_tilemap_layers(std::span<const u32>, std::span<const u32>) override {}
  void render_polygons(hw::Model2MachineBase&, hw::Model2Video&) override {}
  void end_polygons() override {}
  void compose(u32, bool) override {}
  void present_software_frame(std::span<const u32> pixels) override;
  bool capture_frame() override;
  bool save_capture(const std::string& path) override;
  void set_present_options(const render::PresentOptions&) override {}
  void set_texture_options(const render::TextureOptions&) override {}
  void set_custom_textures(render::CustomTextures* pack) override;
  void set_widescreen(u32 columns, u32) override;
  void set_spread_hud(const std::array<u8, 16>&) override {}
  void present() override {}
  void gui_new_frame() override {}
  void render_gui(bool) override {}
  bool end_frame() override { return true; }
  void wait_idle() override;
  void submit_model3_frame(const hw::model3::VideoFrame& frame) override;
  void render_model3_frame() override;
  void set_async_model3(bool async) override { m_async = async; }
  void release_model3_frame(const hw::model3::VideoFrame* keep) override;
  void flush_model3() override { m_builder.wait_all(); }
  render::Model3Timings model3_timings() const override;
  void reset_model3_caches() override { m_builder.reset(); }
  void set_texture_dump(render::Model3TextureDump* dump) override;
  render::LineOfSight line_of_sight() const override { return m_mailbox.read(); }
  bool has_gpu_timestamps() const override { return false; }
  render::GpuTimings gpu_timings() const override { return {}; }
  u32 polygon_count() const override { return 0; }
  u32 triangle_count() const override { return 0; }
  u32 blank_count() const override { return 0; }
  const char* device_name() const override { return "software"; }
  // Columns are added on both sides, so 8 columns widen the picture by 16 pixels. Both buffers are
  // sized from this, so m_columns may change only together with a new m_frame.
  u32 native_width() const override { return render::kNativeWidth + 2 * m_columns; }
  u32 native_height() const override { return render::kNativeHeight; }
  void drawable_size(int* width, int* height) const override;

 private:
  // Borrowed from init, so the window must outlive its use here; while null, drawable_size reports
  // 0 by 0.
  osd::Window* m_window = nullptr;
  u32 m_columns = 0;
  // Read at each submit, so a change affects later frames and leaves queued ones alone.
  bool m_async = false;
  std::vector<u32> m_frame;     // the native frame, RGBA8
  std::vector<u8> m_capture;    // RGB, after capture_frame
  // Set by capture_frame and cleared when the width changes; init leaves it as it is.
  bool m_captured = false;
  render::model3::FrameBuilder m_builder;
  render::LineOfSightMailbox m_mailbox;
};

}  // namespace vrn::test
