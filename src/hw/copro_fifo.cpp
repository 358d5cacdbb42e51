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
  if (!m_writer_waiting) {
    m_writer_waiting = 1;
    call(m_on_writer_stall);
  }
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

void CoproFifo::serialize(Archive& ar) {
  ar.io_u32_deque(m_queue);
  ar.io_u32_deque(m_overflow);
  ar.io_u64(m_capacity);
  ar.io_u8(m_reader_waiting);
  ar.io_u8(m_writer_waiting);
  if (ar.loading()) {
    const bool bad_capacity = m_capacity == 0 || m_capacity > max_capacity;
    const bool bad_fill = m_queue.size() > m_capacity ||
                          (!m_overflow.empty() && m_queue.size() != m_capacity);
    if (bad_capacity || bad_fill) {
      ar.fail();
      m_queue.clear();
      m_overflow.clear();
      m_capacity = std::clamp<u64>(m_capacity, 1, max_capacity);
    }
  }
}

}  // namespace vrn::hw
