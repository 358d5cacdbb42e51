#pragma once
// One FIFO of 32-bit words between a main processor and its geometry
// coprocessor. It never loses a word: pushes beyond the capacity wait in an
// overflow queue, and the full and empty conditions reach both sides through
// callbacks with which the owners stall and resume their processors. Every
// push into the overflow calls the writer-stall callback, so a writer that
// something else woke is held again at its next push.
//
// Owners read the queue length directly for their status bits
// (full = size >= capacity, empty = size 0).
#include <deque>
#include <functional>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class CoproFifo {
 public:
  // Largest capacity a state may restore; the boards use 8 or 16.
  static constexpr u64 max_capacity = 4096;

  explicit CoproFifo(u64 capacity = 8) : m_capacity(capacity), m_board_capacity(capacity) {}

  // An empty FIFO returns 0 and tells the reader to wait.
  u32 pop();
  void push(u32 word);
  void clear();

  size_t size() const { return m_queue.size(); }
  bool empty() const { return m_queue.empty(); }
  bool full() const { return m_queue.size() >= m_capacity; }

  void set_empty_read_callback(std::function<void()> f) { m_on_empty_read = std::move(f); }
  void set_reader_stall_callback(std::function<void()> f) { m_on_reader_stall = std::move(f); }
  void set_reader_wake_callback(std::function<void()> f) { m_on_reader_wake = std::move(f); }
  void set_writer_stall_callback(std::function<void()> f) { m_on_writer_stall = std::move(f); }
  void set_writer_wake_callback(std::function<void()> f) { m_on_writer_wake = std::move(f); }

  // Restores no callback; a fill that the FIFO could not have reached (more
  // words than the capacity, or an overflow behind a queue that is not full)
  // fails the load.
  // A refused load leaves the FIFO as it was.
  void serialize(Archive& ar);
  void serialize_fields(Archive& ar);

  std::deque<u32> m_queue;
  std::deque<u32> m_overflow;
  u64 m_capacity;
  u64 m_board_capacity;  // as wired; a state must agree
  u8 m_reader_waiting = 0;
  u8 m_writer_waiting = 0;
  u64 m_overflow_peak = 0;

 private:
  static void call(const std::function<void()>& f) {
    if (f) f();
  }

  std::function<void()> m_on_empty_read;
  std::function<void()> m_on_reader_stall;
  std::function<void()> m_on_reader_wake;
  std::function<void()> m_on_writer_stall;
  std::function<void()> m_on_writer_wake;
};

}  // namespace vrn::hw
