#pragma once
// The one serialiser of all emulation state. Every component has a single
// `serialize(vrn::Archive&)` that passes its fields, in a fixed order, to the
// members below; the same call saves (appends little-endian bytes) or loads
// (reads them back with bounds checks). The stream has no tags: a component's
// layout is exactly its sequence of member calls.
#include <bit>
#include <cstring>
#include <deque>
#include <span>
#include <type_traits>
#include <vector>

#include "base/types.h"

namespace vrn {

inline constexpr u32 state_format_version = 4;

class Archive {
 public:
  enum class Mode : u32 { save = 0, load = 1 };

  // Save mode: bytes are appended to `out`, which must outlive the archive.
  explicit Archive(std::vector<u8>& out, u32 version = state_format_version);
  // Load mode: reads from `data`, which must outlive the archive.
  explicit Archive(std::span<const u8> data, u32 version = state_format_version);

  Mode mode() const { return m_mode; }
  bool saving() const { return m_mode == Mode::save; }
  bool loading() const { return m_mode == Mode::load; }
  bool failed() const { return m_failed; }
  u32 version() const { return m_version; }
  size_t cursor() const { return m_cursor; }
  size_t size() const { return m_size; }
  // Load mode: input bytes not yet consumed.
  size_t remaining() const { return m_size - m_cursor; }

  // Marks a load failed: a component found a value it cannot accept (an index
  // out of range, say). Sticky like a short read; ignored when saving.
  void fail() {
    if (loading()) m_failed = true;
  }

  void io_u8(u8& v);
  void io_u16(u16& v);
  void io_u32(u32& v);
  void io_u64(u64& v);
  void io_bytes(void* p, size_t n);
  void io_bytes_2048(void* p) { io_bytes(p, 2048); }
  void io_byte_vector(std::vector<u8>& v);
  void io_u32_deque(std::deque<u32>& d);

  // Conveniences built on the members above; their byte forms are those of
  // the member they call.
  void io_bool(bool& v) {
    u8 b = v ? 1 : 0;
    io_u8(b);
    v = b != 0;
  }
  void io_i8(i8& v) { io_cast<u8>(v); }
  void io_i16(i16& v) { io_cast<u16>(v); }
  void io_i32(i32& v) { io_cast<u32>(v); }
  void io_i64(i64& v) { io_cast<u64>(v); }
  void io_f32(float& v) { io_cast<u32>(v); }
  void io_f64(double& v) { io_cast<u64>(v); }
  // Any integer or enumeration of 1, 2, 4 or 8 bytes, stored in its width.
  template <typename T>
  void io(T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if constexpr (std::is_same_v<T, bool>) {
      io_bool(v);
    } else if constexpr (sizeof(T) == 1) {
      io_cast<u8>(v);
    } else if constexpr (sizeof(T) == 2) {
      io_cast<u16>(v);
    } else if constexpr (sizeof(T) == 4) {
      io_cast<u32>(v);
    } else {
      static_assert(sizeof(T) == 8);
      io_cast<u64>(v);
    }
  }
  // Every element of a fixed array, in order.
  template <typename T, size_t N>
  void io_array(T (&a)[N]) {
    for (auto& e : a) io(e);
  }
  template <typename Array>
  void io_array(Array& a) {
    for (auto& e : a) io(e);
  }

  // Load mode: a value read back must lie below `limit`; otherwise the load
  // fails and the value is reset to 0, so it can never index out of bounds.
  template <typename T>
  void check_below(T& v, u64 limit) {
    if (loading() && !(u64(v) < limit)) {
      m_failed = true;
      v = T{};
    }
  }

 private:
  template <typename Raw, typename T>
  void io_cast(T& v) {
    static_assert(sizeof(Raw) == sizeof(T));
    Raw r;
    std::memcpy(&r, &v, sizeof r);
    if constexpr (sizeof(Raw) == 1) io_u8(r);
    else if constexpr (sizeof(Raw) == 2) io_u16(r);
    else if constexpr (sizeof(Raw) == 4) io_u32(r);
    else io_u64(r);
    std::memcpy(&v, &r, sizeof r);
  }
  bool take(void* p, size_t n);
  void put(const void* p, size_t n);

  Mode m_mode;
  std::vector<u8>* m_out = nullptr;
  const u8* m_data = nullptr;
  size_t m_size = 0;
  size_t m_cursor = 0;
  bool m_failed = false;
  u32 m_version;
};

// Loads `self` through `fields`; when the load fails, the state saved just
// before is loaded back, so a refused image changes nothing (a value the
// checks refused is never left behind to stall or steer the part).
template <typename T>
void load_or_keep(Archive& ar, T& self, void (T::*fields)(Archive&)) {
  if (!ar.loading()) {
    (self.*fields)(ar);
    return;
  }
  std::vector<u8> before;
  {
    Archive save(before, ar.version());
    (self.*fields)(save);
  }
  (self.*fields)(ar);
  if (!ar.failed()) return;
  Archive restore(std::span<const u8>(before), ar.version());
  (self.*fields)(restore);
}

}  // namespace vrn
