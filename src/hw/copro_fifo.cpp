#include "hw/copro_fifo.h"

#include <algorithm>

#include "state/archive.h"

namespace vrn::hw {

u32 CoproFifo::pop() {
  if (m_queue.empty()) {
    call(m_on_empty_read);
    if (!m_reader_waiting) {
      m_reader_waiting = 1;
      call(m_on_reader_stall);
    }
    return 0;
  }
  const u32 word = m_queue.front();
  m_queue.pop_front();
  if (!m_overflow.empty()) {
    m_queue.push_back(m_overflow.front());
    m_overflow.pop_front();
    if (m_overflow.empty() && m_writer_waiting) {
      m_writer_waiting = 0;
      call(m_on_writer_wake);
    }
  }
  return word;
}

void CoproFifo::push(u32 word) {
  if (m_overflow.empty() && m_queue.size() < m_capacity) {
    m_queue.push_back(word);
    if (m_reader_waiting) {
      m_reader_waiting = 0;
      call(m_on_reader_wake);
    }
    return;
  }
  m_overflow.push_back(word);
  m_overflow_peak = std::max<u64>(m_overflow_peak, m_overflow.size());
  // Every word into the overflow holds the writer, also one that another
  // wake (a boot, a word for it to read) let run meanwhile: a writer nobody
  // drains adds one word per wake, never an unbounded queue.
  m_writer_waiting = 1;
  call(m_on_writer_stall);
}

void CoproFifo::clear() {
  m_queue.clear();
  m_overflow.clear();
  if (m_writer_waiting) {
    m_writer_waiting = 0;
    call(m_on_writer_wake);
  }
  m_reader_waiting = 0;
}

void CoproFifo::serialize(Archive& ar) { load_or_keep(ar, *this, &CoproFifo::serialize_fields); }

void CoproFifo::serialize_fields(Archive& ar) {
  ar.io_u32_deque(m_queue);
  ar.io_u32_deque(m_overflow);
  ar.io_u64(m_capacity);
  ar.io_u8(m_reader_waiting);
  ar.io_u8(m_writer_waiting);
  if (ar.loading()) {
    // The capacity is the board's wiring, not something a state may change.
    const bool bad_capacity =
        m_capacity == 0 || m_capacity > max_capacity || m_capacity != m_board_capacity;
    const bool bad_fill = m_queue.size() > m_capacity ||
                          (!m_overflow.empty() && m_queue.size() != m_capacity);
    // Only a pop wakes a waiting writer, and only a push a waiting reader:
    // words in the overflow with no writer waiting, a writer waiting on an
    // empty overflow or a reader waiting on a queue with words would stall
    // that side for ever.
    const bool bad_waits = m_reader_waiting > 1 || m_writer_waiting > 1 ||
                           (m_writer_waiting != 0) != !m_overflow.empty() ||
                           (m_reader_waiting != 0 && !m_queue.empty());
    if (bad_capacity || bad_fill || bad_waits) ar.fail();  // the previous state comes back
  }
}

}  // namespace vrn::hw
