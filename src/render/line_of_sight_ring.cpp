/*
 * Delays records through four slots: call 3 publishes slot 0, filled by call 0, then fills slot 3.
 */
#include "render/line_of_sight_ring.h"

namespace vrn::render {

void LineOfSightRing::advance(const LineOfSight& result, LineOfSightMailbox& mailbox) {
  const u64 n = m_calls++;
  const Entry& oldest = m_entries[(n + 1) % kEntries];
  if (oldest.valid) mailbox.write(oldest.record);
  Entry& slot = m_entries[n % kEntries];
  slot.record = result;
  slot.valid = true;
}

}  // namespace vrn::render
