// The software rasteriser's pool: the caller and up to 15 workers take the
// items of one job by a shared counter; the caller returns when every item
// has run.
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

bool SoftRenderer::claim_item(u32 generation, u32 count, u32& index) {
  u64 cur = m_next.load(std::memory_order_relaxed);
  for (;;) {
    if (u32(cur >> 32) != generation || u32(cur) >= count) return false;
    if (m_next.compare_exchange_weak(cur, cur + 1, std::memory_order_relaxed)) {
      index = u32(cur);
      return true;
    }
  }
}

void SoftRenderer::finish_item(u32 count) {
  if (m_finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
    // Taken so that the caller is either still before its wait, and sees
    // the count, or in it, and is woken.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done_cv.notify_one();
  }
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
  u32 generation;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = fn;
    m_job_context = context;
    m_job_count = count;
    generation = u32(++m_generation);
    m_finished.store(0, std::memory_order_relaxed);
    m_next.store(u64(generation) << 32, std::memory_order_relaxed);
  }
  m_work_cv.notify_all();
  for (u32 i; claim_item(generation, count, i);) {
    fn(context, i);
    finish_item(count);
  }
  // The job is over when its items are: a worker that wakes later finds
  // none left of it and sleeps again, so no one waits for a slow wake-up.
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done_cv.wait(lock, [&] { return m_finished.load(std::memory_order_acquire) == count; });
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
    // An item is claimed only while the counter still carries this job's
    // generation: once the job is over, fn and context are not touched.
    for (u32 i; claim_item(u32(served), count, i);) {
      fn(context, i);
      finish_item(count);
    }
    lock.lock();
  }
}

}  // namespace vrn::render::model3
