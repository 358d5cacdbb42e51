#pragma once
// Turns each Model 3 frame into what the drawing paths (the Vulkan and
// OpenGL passes, the software rasteriser) draw: the texture mirror, the two
// 2D layer surfaces and their placement in the frame plan. Every backend
// owns one. It builds on the caller's thread, or on a job thread of its own
// one frame behind the emulation; the job thread also runs the backends'
// own recording and rendering jobs, in the order they were queued.
//
// Nothing here has a lock of its own: the emulation thread touches the
// builder, and reads its frame view, only after waiting for every queued
// job (`wait_all`); the job thread touches it only inside a job.
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "base/types.h"
#include "render/model3/frame_plan.h"
#include "render/model3/texture_mirror.h"
#include "render/model3/tilegen_renderer.h"

namespace vrn::hw::model3 {
struct VideoFrame;
}

namespace vrn::render {
class CustomTextures;
class Model3TextureDump;
}  // namespace vrn::render

namespace vrn::render::model3 {

struct FrameOptions {
  u32 render_scale = 1;
  u32 wide_columns = 0;  // widescreen columns a side
  bool widescreen = false;
  bool side_fill_1 = false;  // side-fill mode 1
  bool side_fill_3 = false;  // side-fill mode 3
  bool operator==(const FrameOptions&) const = default;
};

// The options of a backend drawing at `render_scale` with `wide_columns`
// a side and side-fill mode `side_fill` (0: no widescreen).
inline FrameOptions frame_options(u32 render_scale, u32 wide_columns, u32 side_fill) {
  FrameOptions o;
  o.render_scale = render_scale;
  o.wide_columns = wide_columns;
  o.widescreen = side_fill != 0;
  o.side_fill_1 = side_fill == 1;
  o.side_fill_3 = side_fill == 3;
  return o;
}

// Build step 2: the tile layers of `frame` under `options` (widescreen
// columns, side fill), composed and widened. Tools that look at the layers
// alone use it with a composer of their own.
void compose_frame_layers(TilegenRenderer& tilegen, const hw::model3::VideoFrame& frame, const FrameOptions& options);

// Indices of FrameBuilder::stage_ms: the last build's stage times in
// milliseconds; the backend fills the record time with its own.
enum Stage : u32 { kStageTotal, kStageTextures, kStageLayers, kStageScene, kStagePlan, kStageRecord };

// What a drawing path reads of the builder's last build. Take it after
// waiting for the builder's jobs and use it before the next submit, refresh
// or reset.
struct FrameView {
  // The plan: sizes, rectangles, the placement of both layer surfaces.
  const FramePlan& plan;
  // The Real3D texture memory as of the build, with the regions still to
  // upload (`pending`, all of it while `full_upload` is set). A path that
  // has uploaded them says so with FrameBuilder::textures_uploaded.
  const TextureMirror& mirror;
  // The 2D layer surfaces, [0] under the 3D and [1] over it: `layer_width`
  // x 384 pixels each, RGBA8 with red in the low byte, row 0 at the top.
  // 512 wide (496 columns shown) without widescreen columns, 496 + 2 x
  // columns wide with them. The plan's `layers` place them in the output.
  std::array<std::span<const u32>, 2> layers;
  u32 layer_width;
  // Both layer surfaces were blank while the game asks for letterbox
  // centring.
  bool letterbox;
  u64 build_count;  // builds since construction
};

class FrameBuilder {
 public:
  FrameBuilder();
  FrameBuilder(const FrameBuilder&) = delete;
  FrameBuilder& operator=(const FrameBuilder&) = delete;
  // Waits for the queued jobs and joins the job thread.
  ~FrameBuilder();

  // Appends a job to the FIFO of the job thread (started on first use) and
  // returns its ticket: 1 for the first job, then 2, ...
  u64 enqueue(std::function<void()> job);
  // Blocks until at least `ticket` jobs have completed.
  void wait(u64 ticket);
  void wait_all() { wait(m_last_ticket); }

  u64 submit_async(const hw::model3::VideoFrame& frame, bool encode_depth);
  void submit(const hw::model3::VideoFrame& frame, bool encode_depth);
  void set_options(const FrameOptions& options);
  void refresh(const FrameOptions& options, bool encode_depth);
  // Waits, then forgets the remembered frame; the texture mirror keeps its
  // texels but uploads everything again under a new generation, and the
  // tile layers forget which lines were scrolling.
  void reset();
  // Builds `frame` on the calling thread: the texture mirror, the layer
  // surfaces and their rectangles; an attached texture dump then sees the
  // plan.
  void build(const hw::model3::VideoFrame& frame, bool encode_depth);

  // The finished build, for the drawing paths.
  FrameView view() const;
  // A drawing path has uploaded every pending texture region.
  void textures_uploaded() { mirror.uploaded(); }

  const FrameOptions& options() const { return m_options; }
  u32 render_scale() const { return m_scale; }
  u32 output_width() const { return m_output_width; }
  u32 output_height() const { return m_output_height; }
  u64 last_ticket() const { return m_last_ticket; }
  const hw::model3::VideoFrame* remembered_frame() const { return m_frame; }
  void forget_frame() { m_frame = nullptr; }
  bool built() const { return m_built; }
  u64 build_count() const { return m_build_count; }
  bool letterbox() const { return m_letterbox; }
  const TilegenRenderer& tilegen() const { return m_tilegen; }
  const std::array<double, 6>& stage_ms() const { return m_stage_ms; }

  CustomTextures* custom_textures = nullptr;
  Model3TextureDump* texture_dump = nullptr;
  TextureMirror mirror;
  FramePlan plan;

 private:
  void run_jobs();
  // Build step 7: where the layer surfaces land in the output.
  void place_layers();

  FrameOptions m_options;
  u32 m_scale = 1;  // render scale brought into 1..8
  u32 m_output_width = 496;
  u32 m_output_height = 384;
  const hw::model3::VideoFrame* m_frame = nullptr;
  TilegenRenderer m_tilegen;
  bool m_built = false;
  bool m_letterbox = false;
  u64 m_build_count = 0;
  std::array<double, 6> m_stage_ms{};

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_work_cv;
  std::condition_variable m_done_cv;
  std::deque<std::function<void()>> m_jobs;
  u64 m_last_ticket = 0;
  u64 m_completed = 0;
  bool m_stop = false;
};

}  // namespace vrn::render::model3
