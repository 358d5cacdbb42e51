/*
 * Captures machine images at an interval and walks them back one by one. A capture stores the
 * delta from the new image to the previous one, and a step back loads the newest image and then
 * applies the last delta to it. Deltas therefore only make sense in order from the back, and the
 * oldest can be dropped from the front.
 */
#include "state/rewind.h"

#include <algorithm>
#include <cstring>

#include "hw/machine.h"

namespace vrn {

namespace {

constexpr size_t chunk = 64;

void put_u32(std::vector<u8>& out, u64 value) {
  const u32 v = u32(value);
  const u8 b[4] = {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)};
  out.insert(out.end(), b, b + 4);
}

u32 get_u32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

}  // namespace

// With two 200-byte images that differ only at byte 70, the chunk at 64 is the one run, so the
// delta takes 4 + 8 + 64 = 76 bytes.
std::vector<u8> rewind_delta(std::span<const u8> newer, std::span<const u8> older) {
  const size_t older_size = older.size();
  const size_t common = std::min(newer.size(), older_size);
  auto same = [&](size_t at) {
    return std::memcmp(newer.data() + at, older.data() + at, std::min(chunk, common - at)) == 0;
  };
  std::vector<u8> out;
  put_u32(out, older_size);
  size_t pos = 0;
  while (pos < older_size) {
    while (pos < common && same(pos)) pos += std::min(chunk, common - pos);
    if (pos >= older_size) break;
    size_t end = pos;
    while (end < older_size) {
      // Beyond the shorter image there is nothing to compare, so the rest of the older one joins
      // the run.
      if (end >= common) {
        end = older_size;
        break;
      }
      if (same(end)) break;
      end += std::min(chunk, common - end);
    }
    put_u32(out, pos);
    put_u32(out, end - pos);
    out.insert(out.end(), older.begin() + ptrdiff_t(pos), older.begin() + ptrdiff_t(end));
    pos = end;
  }
  return out;
}

void RewindBuffer::configure(u64 budget) {
  if (budget == m_budget && m_interval == 2) return;
  m_budget = budget;
  m_interval = 2;
  clear();
}

void RewindBuffer::clear() {
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<u8>().swap(m_newest);
  m_deltas.clear();
  m_total = 0;
  m_counter = 0;
}

void RewindBuffer::capture(hw::Machine& machine) {
  if (m_budget == 0) return;
  if (++m_counter < m_interval) return;
  m_counter = 0;
  if (!machine.save_state_data(m_scratch)) return;
  if (!m_newest.empty()) {
    std::vector<u8> delta = rewind_delta(m_scratch, m_newest);
    m_total += delta.size();
    m_deltas.push_back(std::move(delta));
  }
  // The previous image's buffer becomes the next scratch space.
  m_newest.swap(m_scratch);
  // The newest image stays even when it alone exceeds the budget.
  while (!m_deltas.empty() && m_newest.size() + m_total > m_budget) {
    m_total -= m_deltas.front().size();
    m_deltas.pop_front();
  }
}

bool RewindBuffer::step_back(hw::Machine& machine) {
  // With no deltas left, the oldest image stays and is loaded again on each call.
  if (m_newest.empty()) return false;
  if (!machine.load_state_data(m_newest)) return false;
  if (!m_deltas.empty()) {
    const std::vector<u8>& delta = m_deltas.back();
    if (delta.size() >= 4) {
      // If this grows the image, the delta's last run fills the added bytes.
      m_newest.resize(get_u32(delta.data()));
      size_t at = 4;
      while (delta.size() - at >= 8) {
        const u64 offset = get_u32(delta.data() + at);
        const u64 length = get_u32(delta.data() + at + 4);
        at += 8;
        // Deltas are built here, but a run never writes outside the image
        // whatever it says.
        const u64 available = std::min<u64>(length, delta.size() - at);
        if (offset > m_newest.size() || available > m_newest.size() - offset) break;
        std::memcpy(m_newest.data() + offset, delta.data() + at, size_t(available));
        at += size_t(available);
      }
    }
    m_total -= delta.size();
    m_deltas.pop_back();
  }
  m_counter = 0;
  return true;
}

}  // namespace vrn
