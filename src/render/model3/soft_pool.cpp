// The software rasteriser's pool: the caller and up to 15 workers take the
// items of one job by a shared counter; the caller returns when every
// worker has finished its part.
#include <algorithm>
#include <cassert>

#include "app/log.h"
#include "render/model3/soft_renderer.h"

namespace vrn::render::model3 {
namespace {

// The pool whose job this thread is running, if any: a job that starts
// another job of the same pool would wait for itself.
thread_local const SoftRenderer* t_running = nullptr;

}  // namespace

u32 SoftRenderer::default_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

SoftRenderer::SoftRenderer(u32 threads) {
  const u32 n = threads ? std::clamp(threads, 1u, kMaxThreads) : default_threads();
  m_threads.reserve(n - 1);
  for (u32 k = 1; k < n; ++k) m_threads.emplace_back([this] { worker_main(); });
}

SoftRenderer::~SoftRenderer() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_work_cv.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void SoftRenderer::run_jobs(u32 count, JobFn fn, void* context) {
  if (count == 0) return;
  if (t_running == this) {
    assert(!"SoftRenderer::parallel_for called from one of its own jobs");
    if (log::level() <= log::error) log::write_once(log::error, "soft renderer: a job started another job");
    for (u32 i = 0; i < count; ++i) fn(context, i);
    return;
  }
  const SoftRenderer* outer = t_running;
  t_running = this;
  if (m_threads.empty()) {
    for (u32 i = 0; i < count; ++i) fn(context, i);
    t_running = outer;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = fn;
    m_job_context = context;
    m_job_count = count;
    m_next.store(0, std::memory_order_relaxed);
    ++m_generation;
    m_pending = u32(m_threads.size());
  }
  m_work_cv.notify_all();
  for (u32 i; (i = m_next.fetch_add(1, std::memory_order_relaxed)) < count;) fn(context, i);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done_cv.wait(lock, [&] { return m_pending == 0; });
  m_job = nullptr;
  m_job_context = nullptr;
  t_running = outer;
}

void SoftRenderer::worker_main() {
  t_running = this;
  u64 served = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work_cv.wait(lock, [&] { return m_stop || m_generation != served; });
    if (m_stop) return;
    served = m_generation;
    const JobFn fn = m_job;
    void* const context = m_job_context;
    const u32 count = m_job_count;
    lock.unlock();
    for (u32 i; (i = m_next.fetch_add(1, std::memory_order_relaxed)) < count;) fn(context, i);
    lock.lock();
    if (--m_pending == 0) m_done_cv.notify_one();
  }
}

}  // namespace vrn::render::model3
