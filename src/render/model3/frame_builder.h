#pragma once
// The seam through which every backend reaches Model 3 frame building: the
// job thread with its tickets, the remembered frame, the options and the
// texture mirror, the plan. Building a frame into meshes and a plan is the
// Model 3 renderer's; until it exists `build` leaves the plan empty, so
// `built` stays false and the backends draw no Model 3 frame.
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/types.h"
#include "render/model3/frame_plan.h"
#include "render/model3/texture_mirror.h"
#include "rom/game_spec.h"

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

// The side-fill mode a set's `fill` asks of the backend at 16:9: the edges
// mirrored 1, stretched 3, black (or the menu's columns) 2; a pillarbox
// keeps the columns empty, 0.
inline u32 side_fill_mode(rom::SideFill fill) {
  switch (fill) {
    case rom::SideFill::mirror: return 1;
    case rom::SideFill::stretch: return 3;
    case rom::SideFill::black:
    case rom::SideFill::menu: return 2;
    case rom::SideFill::pillarbox: break;
  }
  return 0;
}

class FrameBuilder {
 public:
  FrameBuilder() = default;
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
  // Waits, forgets the remembered frame, clears the texture mirror and caches.
  void reset();
  // Builds the plan of `frame` on the calling thread; an attached texture
  // dump then sees the plan.
  void build(const hw::model3::VideoFrame& frame, bool encode_depth);

  const FrameOptions& options() const { return m_options; }
  u32 output_width() const { return m_output_width; }
  u32 output_height() const { return m_output_height; }
  u64 last_ticket() const { return m_last_ticket; }
  const hw::model3::VideoFrame* remembered_frame() const { return m_frame; }
  void forget_frame() { m_frame = nullptr; }
  bool built() const { return m_built; }
  u64 build_number() const { return m_build_number; }
  const std::array<double, 6>& stage_ms() const { return m_stage_ms; }

  CustomTextures* custom_textures = nullptr;
  Model3TextureDump* texture_dump = nullptr;
  TextureMirror mirror;
  FramePlan plan;

 private:
  void run_jobs();

  FrameOptions m_options;
  u32 m_output_width = 496;
  u32 m_output_height = 384;
  const hw::model3::VideoFrame* m_frame = nullptr;
  bool m_built = false;
  u64 m_build_number = 0;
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
