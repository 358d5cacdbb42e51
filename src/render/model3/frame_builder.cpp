#include "render/model3/frame_builder.h"

#include <exception>

#include "app/log.h"
#include "render/model3_texture_dump.h"

namespace vrn::render::model3 {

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
  const u32 scale = options.render_scale < 1 ? 1 : options.render_scale > 8 ? 8 : options.render_scale;
  m_output_width = (496 + 2 * options.wide_columns) * scale;
  m_output_height = 384 * scale;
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
  mirror = TextureMirror{};
  plan.texture_hashes = TextureHashCache{};
}

void FrameBuilder::build(const hw::model3::VideoFrame&, bool) {
  // Turning the Real3D scene into meshes and a plan belongs to the Model 3
  // renderer; the seam leaves the plan empty, so none is ever drawn from it.
  if (texture_dump) texture_dump->capture(plan, mirror, plan.texture_hashes);
}

}  // namespace vrn::render::model3
