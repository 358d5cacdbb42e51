#include "render/software_model3_backend.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "render/line_of_sight_ring.h"
#include "render/model3/frame_builder.h"
#include "render/model3/soft_renderer.h"

namespace vrn::render {
namespace {

using model3::FrameBuilder;
using model3::FrameOptions;
using model3::SoftRenderer;

constexpr u32 kOpaqueBlack = 0xFF000000u;

class SoftwareModel3Backend final : public Backend {
 public:
  SoftwareModel3Backend(std::unique_ptr<Backend> inner, u32 threads)
      : m_inner(std::move(inner)), m_renderer(threads) {}
  SoftwareModel3Backend(const SoftwareModel3Backend&) = delete;
  SoftwareModel3Backend& operator=(const SoftwareModel3Backend&) = delete;
  // The members then go in reverse order: the pictures, the renderer (its
  // workers joined), the frame builder (its job thread joined), the inner
  // backend.
  ~SoftwareModel3Backend() override { m_builder.wait_all(); }

  bool init(osd::Window& window, const BackendSettings& settings) override {
    return m_inner->init(window, settings);
  }
  void shutdown() override {
    m_builder.wait_all();
    m_builder.forget_frame();
    m_inner->shutdown();
  }
  bool init_gui() override { return m_inner->init_gui(); }
  void shutdown_gui() override { m_inner->shutdown_gui(); }
  BackendCaps capabilities() const override { return m_inner->capabilities(); }
  u64 create_overlay_texture(u32 width, u32 height, const u8* pixels) override {
    return m_inner->create_overlay_texture(width, height, pixels);
  }
  void destroy_overlay_texture(u64 handle) override { m_inner->destroy_overlay_texture(handle); }
  void* overlay_texture_id(u64 handle) const override { return m_inner->overlay_texture_id(handle); }

  // A widescreen change reaches the Model 3 picture from the next frame on.
  bool begin_frame() override {
    m_columns = m_pending_columns;
    return m_inner->begin_frame();
  }
  bool device_lost() const override { return m_inner->device_lost(); }

  void render_tilemap_gpu(hw::Model2MachineBase& machine, hw::Model2Video& video) override {
    m_inner->render_tilemap_gpu(machine, video);
  }
  void upload_tilemap_layers(std::span<const u32> below, std::span<const u32> above) override {
    m_inner->upload_tilemap_layers(below, above);
  }
  void render_polygons(hw::Model2MachineBase& machine, hw::Model2Video& video) override {
    m_inner->render_polygons(machine, video);
  }
  void end_polygons() override { m_inner->end_polygons(); }
  void compose(u32 background, bool skip_3d) override { m_inner->compose(background, skip_3d); }
  void present_software_frame(std::span<const u32> pixels) override { m_inner->present_software_frame(pixels); }
  bool capture_frame() override { return m_inner->capture_frame(); }
  bool save_capture(const std::string& path) override { return m_inner->save_capture(path); }

  void set_present_options(const PresentOptions& options) override { m_inner->set_present_options(options); }
  void set_texture_options(const TextureOptions& options) override {
    m_linear_2d = options.upscale_2d != 0;
    m_inner->set_texture_options(options);
  }
  // The pack is the inner backend's business: this frame builder never
  // sees it, so the software picture shows the emulated textures only.
  void set_custom_textures(CustomTextures* pack) override { m_inner->set_custom_textures(pack); }
  void set_widescreen(u32 columns_per_side, u32 side_fill_mode) override {
    m_pending_columns = columns_per_side;
    m_side_fill = side_fill_mode;
    m_inner->set_widescreen(columns_per_side, side_fill_mode);
  }
  void set_spread_hud(const std::array<u8, 16>& bands) override { m_inner->set_spread_hud(bands); }
  void present() override { m_inner->present(); }
  void gui_new_frame() override { m_inner->gui_new_frame(); }
  void render_gui(bool draw) override { m_inner->render_gui(draw); }
  bool end_frame() override { return m_inner->end_frame(); }
  void wait_idle() override {
    m_builder.wait_all();
    m_builder.forget_frame();
    m_inner->wait_idle();
  }

  void submit_model3_frame(const hw::model3::VideoFrame& frame) override;
  void render_model3_frame() override;
  void set_async_model3(bool async) override { m_async = async; }
  void release_model3_frame(const hw::model3::VideoFrame* keep) override {
    if (m_builder.remembered_frame() == keep) return;
    m_builder.wait_all();
    m_builder.forget_frame();
  }
  void flush_model3() override { m_builder.wait_all(); }
  Model3Timings model3_timings() const override {
    const auto& ms = m_builder.stage_ms();
    return {ms[model3::kStageTotal], ms[model3::kStageTextures], ms[model3::kStageLayers],
            ms[model3::kStageScene], ms[model3::kStagePlan], m_render_ms};
  }
  void reset_model3_caches() override { m_builder.reset(); }
  void set_texture_dump(Model3TextureDump* dump) override {
    m_builder.wait_all();
    m_builder.set_texture_dump(dump);
  }
  LineOfSight line_of_sight() const override { return m_los.read(); }

  bool has_gpu_timestamps() const override { return m_inner->has_gpu_timestamps(); }
  GpuTimings gpu_timings() const override { return m_inner->gpu_timings(); }
  u32 polygon_count() const override { return m_inner->polygon_count(); }
  u32 triangle_count() const override { return m_inner->triangle_count(); }
  u32 blank_count() const override { return m_inner->blank_count(); }
  const char* device_name() const override { return m_inner->device_name(); }
  u32 native_width() const override { return m_inner->native_width(); }
  u32 native_height() const override { return m_inner->native_height(); }
  void drawable_size(int* width, int* height) const override { m_inner->drawable_size(width, height); }

 private:
  // Always render scale 1, whatever the render-scale setting says.
  FrameOptions options() const { return model3::frame_options(1, m_columns, m_side_fill); }
  // Draws the built plan into m_frame; on the main thread or as the job
  // after an asynchronous build (which takes the 2D filtering in force at
  // its submit, so the main thread may change it meanwhile).
  void render_frame(bool linear_2d);
  void present_frame();

  std::unique_ptr<Backend> m_inner;
  FrameBuilder m_builder;
  SoftRenderer m_renderer;
  std::vector<u32> m_frame;    // plan width x height, RGBA8
  std::vector<u32> m_present;  // m_frame fitted to the inner native size
  bool m_async = false;
  bool m_linear_2d = false;
  u32 m_columns = 0;  // in force for Model 3 frames
  u32 m_pending_columns = 0;
  u32 m_side_fill = 0;
  u64 m_rendered_build = 0;  // the build m_frame shows
  double m_render_ms = 0.0;
  LineOfSightRing m_los_ring;
  LineOfSightMailbox m_los;
};

void SoftwareModel3Backend::submit_model3_frame(const hw::model3::VideoFrame& frame) {
  m_builder.wait_all();
  m_builder.set_options(options());
  if (m_async) {
    m_builder.submit_async(frame, false);
    m_builder.enqueue([this, linear = m_linear_2d] { render_frame(linear); });
    return;
  }
  m_builder.submit(frame, false);
}

void SoftwareModel3Backend::render_frame(bool linear_2d) {
  const auto start = std::chrono::steady_clock::now();
  const model3::FrameView view = m_builder.view();
  m_frame.resize(size_t(view.plan.width) * view.plan.height);
  m_renderer.set_linear_2d(linear_2d);
  m_renderer.render(view, m_frame);
  m_rendered_build = m_builder.build_count();
  m_render_ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start).count()) / 1e6;
}

void SoftwareModel3Backend::render_model3_frame() {
  // A widescreen change after the submit rebuilds the remembered frame.
  m_builder.refresh(options(), false);
  if (!m_builder.built()) return;
  if (m_rendered_build != m_builder.build_count()) render_frame(m_linear_2d);
  m_los_ring.advance(m_renderer.line_of_sight(), m_los);
  present_frame();
}

void SoftwareModel3Backend::present_frame() {
  const model3::FramePlan& plan = m_builder.plan();
  const u32 width = m_inner->native_width();
  const u32 height = m_inner->native_height();
  if (width == plan.width && height == plan.height) {
    m_inner->present_software_frame(m_frame);
    return;
  }
  // Not yet the same size (a widescreen change in between): the picture at
  // the top left, black where it does not reach.
  m_present.assign(size_t(width) * height, kOpaqueBlack);
  const u32 rows = std::min(plan.height, height);
  const u32 columns = std::min(plan.width, width);
  for (u32 y = 0; y < rows; ++y) {
    std::copy_n(m_frame.begin() + ptrdiff_t(size_t(y) * plan.width), columns,
                m_present.begin() + ptrdiff_t(size_t(y) * width));
  }
  m_inner->present_software_frame(m_present);
}

}  // namespace

std::unique_ptr<Backend> make_software_model3_backend(std::unique_ptr<Backend> inner, u32 threads) {
  if (!inner) return nullptr;
  return std::make_unique<SoftwareModel3Backend>(std::move(inner), threads);
}

}  // namespace vrn::render
