/*
 * Encodes measured depths as line-of-sight words and hands whole results between threads under a
 * lock.
 */
#include "render/backend.h"

#include <bit>

namespace vrn::render {

u32 encode_los_value(float depth, bool no_return) {
  // Depth 0.001 divides to 1.0, bits 0x3F800000, and ends as 0x3F800001 with a return.
  const u32 bits = std::bit_cast<u32>(depth / 0.001f);
  return no_return ? bits & ~1u : bits | 1u;
}

void LineOfSightMailbox::write(const LineOfSight& result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_value = result;
}

LineOfSight LineOfSightMailbox::read() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_value;
}

}  // namespace vrn::render
