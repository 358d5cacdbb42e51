#pragma once
// The rewind buffer: the newest state image kept whole and, for every older
// capture, a backward delta that turns the next newer image back into it.
// Consecutive images differ in few 64-byte chunks, so a budget of a few
// megabytes holds many seconds of play.
//
// Delta (little-endian u32s): length of the older image, then runs of
// {offset, length, bytes of the older image}; runs start on 64-byte
// boundaries, in increasing order, never overlapping.
#include <deque>
#include <span>
#include <vector>

#include "base/types.h"

namespace vrn {

namespace hw {
class Machine;
}

std::vector<u8> rewind_delta(std::span<const u8> newer, std::span<const u8> older);

class RewindBuffer {
 public:
  // A new budget (bytes; 0 turns rewind off) clears the buffer and sets the
  // capture interval to every second frame.
  void configure(u64 budget);
  void clear();
  // After every emulated frame.
  void capture(hw::Machine& machine);
  // Loads the newest image into the machine, then moves one step back.
  bool step_back(hw::Machine& machine);

  u64 budget() const { return m_budget; }
  u32 interval() const { return m_interval; }
  size_t depth() const { return m_deltas.size(); }
  u64 delta_bytes() const { return m_total; }
  // The newest image plus every delta: what the budget limits.
  u64 held_bytes() const { return m_newest.size() + m_total; }
  std::span<const u8> newest() const { return m_newest; }

 private:
  u64 m_budget = 0;
  u32 m_interval = 1;
  u32 m_counter = 0;
  std::vector<u8> m_newest;
  std::deque<std::vector<u8>> m_deltas;
  u64 m_total = 0;
  std::vector<u8> m_scratch;
};

}  // namespace vrn
