/*
 * Moves raw bytes between host variables and either a growing vector or a bounded span, with the
 * mode fixed at construction. The scalar, vector and deque calls all end in put or take, so the
 * cursor and the sticky failure flag are kept there.
 */
#include "state/archive.h"

namespace vrn {

static_assert(std::endian::native == std::endian::little,
              "state images are little-endian; a big-endian host needs byte swaps here");

Archive::Archive(std::vector<u8>& out, u32 version)
    : m_mode(Mode::save), m_out(&out), m_version(version) {}

Archive::Archive(std::span<const u8> data, u32 version)
    : m_mode(Mode::load), m_data(data.data()), m_size(data.size()), m_version(version) {}

bool Archive::take(void* p, size_t n) {
  // The subtraction cannot wrap because the cursor never passes the size. A failed read zeroes its
  // target and leaves the cursor where it was, and later reads then fail too.
  if (m_failed || n > m_size - m_cursor) {
    m_failed = true;
    std::memset(p, 0, n);
    return false;
  }
  std::memcpy(p, m_data + m_cursor, n);
  m_cursor += n;
  return true;
}

void Archive::put(const void* p, size_t n) {
  const auto* b = static_cast<const u8*>(p);
  m_out->insert(m_out->end(), b, b + n);
  m_cursor += n;
}

void Archive::io_u8(u8& v) { saving() ? put(&v, 1) : void(take(&v, 1)); }
void Archive::io_u16(u16& v) { saving() ? put(&v, 2) : void(take(&v, 2)); }
void Archive::io_u32(u32& v) { saving() ? put(&v, 4) : void(take(&v, 4)); }
void Archive::io_u64(u64& v) { saving() ? put(&v, 8) : void(take(&v, 8)); }

void Archive::io_bytes(void* p, size_t n) {
  if (n == 0) return;
  saving() ? put(p, n) : void(take(p, n));
}

void Archive::io_byte_vector(std::vector<u8>& v) {
  if (saving()) {
    u32 count = u32(v.size());
    io_u32(count);
    put(v.data(), v.size());
    return;
  }
  u32 count = 0;
  io_u32(count);
  if (m_failed) {
    v.clear();
    return;
  }
  // The count is checked before the resize, so a corrupt one cannot trigger a huge allocation.
  if (count > remaining()) {
    m_failed = true;
    v.clear();
    return;
  }
  v.resize(count);
  io_bytes(v.data(), count);
}

void Archive::io_u32_deque(std::deque<u32>& d) {
  if (saving()) {
    u32 count = u32(d.size());
    io_u32(count);
    for (u32 e : d) io_u32(e);
    return;
  }
  u32 count = 0;
  io_u32(count);
  d.clear();
  if (m_failed) return;
  // Widened to 64 bits first: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
  if (u64(count) * 4 > remaining()) {
    m_failed = true;
    return;
  }
  for (u32 i = 0; i < count; ++i) {
    u32 e;
    io_u32(e);
    d.push_back(e);
  }
}

}  // namespace vrn
