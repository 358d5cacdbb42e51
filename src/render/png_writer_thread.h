#pragma once
// The PNG writer thread of a texture dumper: jobs go into a FIFO under one
// mutex and condition variable, and a thread of its own compresses and
// writes them, so the emulation never waits for compression. The queue
// holds at most 256 MiB of pixels: a dumper producing faster than the disk
// takes them waits instead of eating memory. Stopping drains the queue, so
// every job pushed is written.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"

namespace vrn::render {

class PngWriterThread {
 public:
  static constexpr u64 kMaxQueuedBytes = u64(256) << 20;

  struct Job {
    std::string path;
    u32 width = 0;
    u32 height = 0;
    u32 channels = 4;
    std::vector<u8> pixels;
  };

  // How a job becomes a file: write_png unless the owner says otherwise.
  using WriteFn = std::function<bool(const Job&)>;

  // Starts the thread; a thread that cannot start raises std::system_error.
  explicit PngWriterThread(WriteFn write = {});
  PngWriterThread(const PngWriterThread&) = delete;
  PngWriterThread& operator=(const PngWriterThread&) = delete;
  ~PngWriterThread() { stop(); }

  // Queues one file. Blocks while the queue already holds pixels and this
  // job would take it past the cap.
  void push(Job job);
  // Writes everything queued, then ends the thread. Later pushes are
  // written on the calling thread.
  void stop();

  // Files written and files that failed so far.
  u64 written() const;
  u64 failed() const;

 private:
  void run();
  bool write(const Job& job) const;

  WriteFn m_write;
  mutable std::mutex m_mutex;
  std::condition_variable m_work_cv;
  std::condition_variable m_room_cv;
  std::deque<Job> m_jobs;
  u64 m_queued_bytes = 0;
  u64 m_written = 0;
  u64 m_failed = 0;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace vrn::render
