/*
 * Frames are built into one reused plan, either on the caller's thread or as jobs on a single
 * worker. The submit and refresh calls first wait for the queued jobs and then lead to the build,
 * which updates the texture mirror, composes the tile layers, walks the scene, emits the plan and
 * last adjusts it. Drawing paths read the result through a view that points into the builder's
 * members. The mutex guards only the job queue and its counters, so it is the waiting that keeps
 * builds apart.
 */
#include "render/model3/frame_builder.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "app/log.h"
#include "hw/model3/video_frame.h"
#include "render/custom_textures.h"
#include "render/model3/plan_emitter.h"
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
    // Set under the lock, so the worker cannot test the old value and then sleep through the
    // notify. The lock is released before the join because the worker needs it to leave.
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
  // One worker runs the jobs in order, so a completed count of n means jobs 1 to n are done.
  // Ticket 0 returns at once. A job that waited for its own ticket would never end, since it is
  // counted only after it returns.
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
    // A job that fails is still done: nobody waiting for it may hang.
    try {
      job();
    } catch (const std::exception& e) {
      if (log::level() <= log::error) log::write(log::error, "frame builder: a job failed: %s", e.what());
    } catch (...) {
      if (log::level() <= log::error) log::write(log::error, "frame builder: a job failed");
    }
    lock.lock();
    ++m_completed;
    m_done_cv.notify_all();
  }
}

u64 FrameBuilder::submit_async(const hw::model3::VideoFrame& frame, bool encode_depth) {
  wait_all();
  // The job holds the frame by reference and refresh may build from this pointer later, so the
  // frame has to outlive both uses.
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
  // Only the clamped scale enters the sizes; m_options keeps the request as given. Scale 2 with 60
  // columns gives an output of 1232 x 768.
  m_scale = std::clamp(options.render_scale, 1u, 8u);
  m_output_width = (496 + 2 * options.wide_columns) * m_scale;
  m_output_height = 384 * m_scale;
}

void FrameBuilder::refresh(const FrameOptions& options, bool encode_depth) {
  wait_all();
  // With equal options or no remembered frame nothing is rebuilt, and the options passed in are
  // not stored either.
  if (m_frame && !(options == m_options)) {
    set_options(options);
    build(*m_frame, encode_depth);
  }
}

void FrameBuilder::reset() {
  wait_all();
  m_frame = nullptr;
  m_built = false;
  flush_mesh_cache();
  m_remembered_vrom = nullptr;
  m_remembered_vrom_size = 0;
  m_mirror.reset();
  m_tilegen.reset_lines();
}

FrameView FrameBuilder::view() const {
  if (m_shown) return *m_shown;
  // Filled by position, so the order here has to follow the fields of FrameView.
  return {m_plan,
          m_cached_vertices,
          m_frame_vertices,
          m_mesh_generation,
          m_mirror,
          {m_tilegen.shown(0), m_tilegen.shown(1)},
          m_tilegen.columns() ? m_tilegen.wide_width() : TilegenRenderer::kSurfaceWidth,
          m_letterbox,
          m_built,
          m_built_serial,
          m_build_count};
}


void FrameBuilder::place_layers() {
  // The picture rectangle: the native picture inside the output, moved up
  // and left by the inset the Real3D leaves at the screen's edge.
  const i32 s = i32(m_scale);
  const i32 inset = 2 * s;
  const i32 columns = i32(m_options.wide_columns);
  // Scale 2 with 60 columns places a layer at x 116, y -4, sized 992 x 768. A widened surface
  // already holds the side columns, so it starts at x -4, is 1232 wide and is read over its full
  // width.
  for (R3DLayer& layer : m_plan.layers) {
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

namespace {

bool reads_back(const FramePlan& plan) {
  return std::any_of(plan.groups.begin(), plan.groups.end(), [](const R3DGroup& g) { return g.line_of_sight; });
}

// With width 616 and 60 columns this clears pixels 0 to 59 and 556 to 615 of a line and leaves the
// 496 between them. Lines whose sides `keep_extended` reports as drawn are left alone; null clears
// every line.
void zero_sides(std::span<u32> surface, u32 width, u32 columns, const TilegenRenderer* keep_extended) {
  for (u32 line = 0; line < TilegenRenderer::kLines; ++line) {
    if (keep_extended && keep_extended->side_drawn(line)) continue;
    u32* row = surface.data() + size_t(line) * width;
    std::fill_n(row, columns, 0u);
    std::fill_n(row + width - columns, columns, 0u);
  }
}

}  // namespace

void FrameBuilder::drop_hidden_3d() {
  // A plan with a line-of-sight group keeps its 3D even when the top layer covers it.
  if (reads_back(m_plan)) return;
  PlanRect r = m_plan.display;
  const i32 inset = r.y;
  const PlanRect& p = m_plan.picture;
  if (wide_3d()) {
    r.x = p.x + 2 * inset;
    r.width = 496 * i32(m_scale) - 2 * inset;
  }
  if (r.x < p.x || r.y < p.y || p.x + p.width < r.x + r.width || p.y + p.height < r.y + r.height) return;
  // The layer over the 3D covers all of it: nothing of the 3D shows. Its
  // 512-wide surface is read, widened or not.
  const std::span<const u32> top = m_tilegen.surface(1);
  for (u32 line = 0; line < TilegenRenderer::kLines; ++line) {
    const u32* row = top.data() + size_t(line) * TilegenRenderer::kSurfaceWidth;
    for (u32 x = 0; x < TilegenRenderer::kShown; ++x) {
      // One pixel that is not fully opaque is enough to keep the 3D.
      if ((row[x] >> 24) != 0xFF) return;
    }
  }
  // The draws stay in the plan, but without groups handle_sides takes the frame as having no 3D
  // and restarts its count.
  m_plan.groups.clear();
  m_plan.scroll_fog.clear();
  m_plan.no_3d = 0;
}

void FrameBuilder::handle_sides() {
  const bool has_3d = !m_plan.groups.empty() && !m_plan.draws.empty();
  // Counts frames in a row with 3D and stops at 8; a single frame without 3D starts it over.
  m_sides_counter = has_3d ? std::min(m_sides_counter + 1, 8u) : 0;
  const bool read_back = reads_back(m_plan);
  if (const u32 columns = m_tilegen.columns()) {
    const u32 width = m_tilegen.wide_width();
    // 3D that has just appeared may still be a menu's: the 2D sides stay
    // blank for the first seven frames.
    if (m_sides_counter < 8 && !read_back) {
      m_plan.full_width = 0;
      zero_sides(m_tilegen.wide(0), width, columns, nullptr);
      zero_sides(m_tilegen.wide(1), width, columns, nullptr);
    } else if (!m_plan.full_width) {
      zero_sides(m_tilegen.wide(1), width, columns, nullptr);
      zero_sides(m_tilegen.wide(0), width, columns, &m_tilegen);
    }
  }
  // With no 3D to fill the sides, the display shrinks to the native picture: scale 2, 60 columns
  // and an inset of 4 give x 124 and width 984.
  if (!has_3d && !read_back && wide_3d()) {
    const i32 inset = m_plan.display.y;
    m_plan.display.x = i32(m_options.wide_columns * m_scale) + inset;
    m_plan.display.width = 496 * i32(m_scale) - 2 * inset;
  }
}

void FrameBuilder::replace_textures() {
  if (!m_custom_textures || m_custom_textures->entries.empty()) return;
  bool replaced = false;
  for (R3DUniforms& u : m_plan.uniforms) {
    if (!u.b_textureEnabled) continue;
    const u64 hash = texture_hash(m_plan.texture_hashes, m_mirror, texture_region_of(u));
    const std::vector<u32>& hits = m_custom_textures->find(hash);
    if (hits.empty() || hits[0] >= m_custom_textures->entries.size()) continue;
    const CustomTextures::Entry& e = m_custom_textures->entries[hits[0]];
    // The layer plus one sits in the low bits and the level count, at most 15, from bit 8 on:
    // layer 2 with max_lod 5 gives 0x603.
    u.replaceInfo = u32(e.layer + 1) | std::min(u32(e.max_lod) + 1, 15u) << 8;
    u.replaceXY = u32(e.x) | u32(e.y) << 16;
    u.replaceWH = e.width | e.height << 16;
    replaced = true;
  }
  if (!replaced) return;
  // A draw's variant is derived from its uniform record, so it is worked out again once records
  // have changed.
  for (R3DDraw& d : m_plan.draws) d.variant = draw_variant(m_plan.uniforms[d.uniform]);
}

void FrameBuilder::build(const hw::model3::VideoFrame& frame, bool encode_depth) {
  const Clock::time_point start = Clock::now();
  m_mirror.update(frame);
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
  walk_scene(frame);
  const Clock::time_point scene = Clock::now();

  m_plan.no_3d = 0;
  m_plan.full_width = 0;
  m_plan.scroll_fog.clear();
  m_plan.groups.clear();
  m_plan.draws.clear();
  m_plan.uniforms.clear();
  m_plan.models.clear();
  m_plan.viewports.clear();
  PlanEmitter(*this, m_plan, encode_depth, {!m_mirror.has_texels[0], !m_mirror.has_texels[1]}).emit();
  // The order matters: hidden 3D has to be gone before handle_sides counts the frame, and the
  // texture dump sees the plan with its replacements already entered.
  drop_hidden_3d();
  handle_sides();
  place_layers();
  replace_textures();
  if (m_texture_dump) m_texture_dump->capture(m_plan, m_mirror, m_plan.texture_hashes);
  const Clock::time_point end = Clock::now();

  m_built_serial = frame.serial;
  m_built = true;
  ++m_build_count;
  m_stage_ms[kStageTotal] = ms_between(start, end);
  m_stage_ms[kStageTextures] = ms_between(start, textures);
  m_stage_ms[kStageLayers] = ms_between(textures, layers);
  m_stage_ms[kStageScene] = ms_between(layers, scene);
  m_stage_ms[kStagePlan] = ms_between(scene, end);
}

}  // namespace vrn::render::model3
