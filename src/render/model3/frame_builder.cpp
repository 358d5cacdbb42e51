#include "render/model3/frame_builder.h"

#include <algorithm>
#include <chrono>

#include "hw/model3/video_frame.h"
#include "render/model3_texture_dump.h"

namespace vrn::render::model3 {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

void compose_frame_layers(TilegenRenderer& tilegen, const hw::model3::VideoFrame& frame, const FrameOptions& options) {
  tilegen.set_columns(options.wide_columns);
  tilegen.set_fill(options.side_fill_1 && options.widescreen, options.side_fill_3 && options.widescreen);
  tilegen.compose(frame.tilegen_vram, frame.tilegen_regs, frame.line_state, frame.tilegen_writes);
  tilegen.finish();
}

FrameBuilder::FrameBuilder() {
  // Until a backend says otherwise: 4:3 at scale 1, sides filled by 3D.
  m_options.widescreen = true;
}

FrameBuilder::~FrameBuilder() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_work_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

u64 FrameBuilder::enqueue(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_thread.joinable()) m_thread = std::thread([this] { run_jobs(); });
  m_jobs.push_back(std::move(job));
  ++m_last_ticket;
  m_work_cv.notify_one();
  return m_last_ticket;
}

void FrameBuilder::wait(u64 ticket) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done_cv.wait(lock, [&] { return m_completed >= ticket || !m_thread.joinable(); });
}

void FrameBuilder::run_jobs() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work_cv.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
    // Queued work is finished before the thread leaves.
    if (m_jobs.empty()) return;
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    job();
    lock.lock();
    ++m_completed;
    m_done_cv.notify_all();
  }
}

u64 FrameBuilder::submit_async(const hw::model3::VideoFrame& frame, bool encode_depth) {
  wait_all();
  m_frame = &frame;
  return enqueue([this, &frame, encode_depth] { build(frame, encode_depth); });
}

void FrameBuilder::submit(const hw::model3::VideoFrame& frame, bool encode_depth) {
  wait_all();
  m_frame = &frame;
  build(frame, encode_depth);
}

void FrameBuilder::set_options(const FrameOptions& options) {
  m_options = options;
  m_scale = std::clamp(options.render_scale, 1u, 8u);
  m_output_width = (496 + 2 * options.wide_columns) * m_scale;
  m_output_height = 384 * m_scale;
}

void FrameBuilder::refresh(const FrameOptions& options, bool encode_depth) {
  wait_all();
  if (m_frame && !(options == m_options)) {
    set_options(options);
    build(*m_frame, encode_depth);
  }
}

void FrameBuilder::reset() {
  wait_all();
  m_frame = nullptr;
  m_built = false;
  mirror.reset();
  m_tilegen.reset_lines();
}

FrameView FrameBuilder::view() const {
  return {plan,
          mirror,
          {m_tilegen.shown(0), m_tilegen.shown(1)},
          m_tilegen.columns() ? m_tilegen.wide_width() : TilegenRenderer::kSurfaceWidth,
          m_letterbox,
          m_build_count};
}


void FrameBuilder::place_layers() {
  // The picture rectangle: the native picture inside the output, moved up
  // and left by the inset the Real3D leaves at the screen's edge.
  const i32 s = i32(m_scale);
  const i32 inset = 2 * s;
  const i32 columns = i32(m_options.wide_columns);
  for (R3DLayer& layer : plan.layers) {
    layer.rect = {columns * s - inset, -inset, 496 * s, 384 * s};
    layer.texture_scale = 496.0f / 512.0f;
    layer.clip_start = 0.0f;
    layer.clip_end = 1.0f;
    if (m_tilegen.columns()) {
      layer.rect.x -= columns * s;
      layer.rect.width = (496 + 2 * columns) * s;
      layer.texture_scale = 1.0f;
    }
  }
}

void FrameBuilder::build(const hw::model3::VideoFrame& frame, bool) {
  const Clock::time_point start = Clock::now();
  mirror.update(frame);
  const Clock::time_point textures = Clock::now();
  compose_frame_layers(m_tilegen, frame, m_options);
  const Clock::time_point layers = Clock::now();
  // A game that centres its letterboxed 3D does so only while no 2D layer
  // shows anything.
  m_letterbox = false;
  if (frame.centre_letterbox) {
    auto blank = [](std::span<const u32> s) { return std::all_of(s.begin(), s.end(), [](u32 p) { return p == 0; }); };
    m_letterbox = blank(m_tilegen.surface(0)) && blank(m_tilegen.surface(1));
  }
  const Clock::time_point scene = Clock::now();
  place_layers();
  if (texture_dump) texture_dump->capture(plan, mirror, plan.texture_hashes);
  const Clock::time_point end = Clock::now();
  ++m_build_count;
  m_stage_ms[kStageTotal] = ms_between(start, end);
  m_stage_ms[kStageTextures] = ms_between(start, textures);
  m_stage_ms[kStageLayers] = ms_between(textures, layers);
  m_stage_ms[kStageScene] = ms_between(layers, scene);
  m_stage_ms[kStagePlan] = ms_between(scene, end);
}

}  // namespace vrn::render::model3
