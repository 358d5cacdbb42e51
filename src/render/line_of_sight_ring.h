#pragma once
// The line-of-sight delay of the drawing paths that measure on the CPU
// side: a frame's four results reach the game three presented pictures
// after the picture they were measured in, as the Vulkan pass's four
// recording slots deliver theirs.
#include <array>

#include "base/types.h"
#include "render/backend.h"

namespace vrn::render {

class LineOfSightRing {
 public:
  static constexpr u32 kEntries = 4;

  // Called once per presented Model 3 picture with that picture's record:
  // publishes the record stored three calls ago (none in the first three
  // calls), then keeps this one in its place.
  void advance(const LineOfSight& result, LineOfSightMailbox& mailbox);
  u64 calls() const { return m_calls; }

 private:
  struct Entry {
    LineOfSight record;
    bool valid = false;
  };
  u64 m_calls = 0;
  std::array<Entry, kEntries> m_entries{};
};

}  // namespace vrn::render
