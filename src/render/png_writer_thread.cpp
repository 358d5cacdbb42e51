/*
 * Hands image jobs from producers to one worker thread. One mutex guards the queue, its byte
 * count, the stop flag and the result counters, and it is released while a file is being written.
 */
#include "render/png_writer_thread.h"

#include "render/png_writer.h"

namespace vrn::render {

PngWriterThread::PngWriterThread(WriteFn write) : m_write(std::move(write)) {
  m_thread = std::thread([this] { run(); });
}

bool PngWriterThread::write(const Job& job) const {
  return m_write ? m_write(job) : write_png(job.path, job.width, job.height, job.channels, job.pixels.data());
}

void PngWriterThread::push(Job job) {
  const u64 size = job.pixels.size();
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_stop) {
    lock.unlock();
    const bool ok = write(job);
    lock.lock();
    ++(ok ? m_written : m_failed);
    return;
  }
  // The zero test admits a job larger than the cap once nothing is pending; without it that job
  // would wait forever.
  m_room_cv.wait(lock, [&] { return m_queued_bytes == 0 || m_queued_bytes + size <= kMaxQueuedBytes; });
  m_queued_bytes += size;
  m_jobs.push_back(std::move(job));
  m_work_cv.notify_one();
}

void PngWriterThread::stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_work_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

u64 PngWriterThread::written() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_written;
}

u64 PngWriterThread::failed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed;
}

void PngWriterThread::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work_cv.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
    // An empty queue here means stop was requested, so the thread ends only after draining it.
    if (m_jobs.empty()) return;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    const bool ok = write(job);
    const u64 size = job.pixels.size();
    // Frees the pixels before their bytes are given back, so a woken producer does not add to
    // memory still held.
    job = Job{};
    lock.lock();
    ++(ok ? m_written : m_failed);
    m_queued_bytes -= size;
    m_room_cv.notify_all();
  }
}

}  // namespace vrn::render
