#pragma once
// Bus timing shared by the boards: the Model 2 wait-state rule and the host
// time accounting wrapped around core runs.
#include <chrono>
#include <span>

#include "base/types.h"

namespace vrn::hw {

// Wait cycles one i960 access to `address` costs on a Model 2 board, from the
// game's 56-byte wait-control block at 0xE00000-0xE00037.
int model2_wait_cycles(u32 address, std::span<const u8> wait_control);

// Adds the host nanoseconds spent in its scope to `*counter` (if not null),
// also when the scope is left by an exception. Without a counter it does not
// read the clock at all, so an unprofiled frame loop pays nothing for it.
class ScopedTimer {
 public:
  explicit ScopedTimer(u64* counter = nullptr) : m_counter(counter) {
    if (m_counter) m_start = std::chrono::steady_clock::now();
  }
  ~ScopedTimer() {
    if (m_counter) {
      m_counter[0] += u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - m_start)
                              .count());
    }
  }
  ScopedTimer(const ScopedTimer&) = delete;
  ScopedTimer& operator=(const ScopedTimer&) = delete;

 private:
  u64* m_counter;
  std::chrono::steady_clock::time_point m_start{};
};

}  // namespace vrn::hw
