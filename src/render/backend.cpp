#include "render/backend.h"

namespace vrn::render {

void LineOfSightMailbox::write(const LineOfSight& result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_value = result;
}

LineOfSight LineOfSightMailbox::read() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_value;
}

}  // namespace vrn::render
