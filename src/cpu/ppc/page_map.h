#pragma once
// The PowerPC's page map: four flat tables over the 4 KB pages of the 32-bit
// address space, so that reaching memory is one shift and one load. The
// board builds and owns it; the core changes only the fast-write entries and
// the code flags of writable pages. Pages hold guest bytes in guest
// (big-endian) order: a 32-bit guest word is the byte-swapped host word.
#include <cstring>
#include <memory>

#include "base/types.h"

namespace vrn::cpu::ppc {

template <typename T>
constexpr T swap_bytes(T v) {
  if constexpr (sizeof(T) == 1) return v;
  else if constexpr (sizeof(T) == 2) return T(__builtin_bswap16(v));
  else if constexpr (sizeof(T) == 4) return T(__builtin_bswap32(v));
  else return T(__builtin_bswap64(v));
}

// A guest value at host memory that holds guest (big-endian) bytes.
template <typename T>
T load_guest(const u8* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return swap_bytes(v);
}
template <typename T>
void store_guest(u8* p, T v) {
  v = swap_bytes(v);
  std::memcpy(p, &v, sizeof v);
}

struct PageMap {
  static constexpr u32 page_shift = 12;
  static constexpr u32 page_size = 1u << page_shift;
  static constexpr u32 page_count = 1u << (32 - page_shift);

  PageMap();

  // Host memory holding the page for reads; null: reads go to the bus.
  std::unique_ptr<u8*[]> read;
  // Host memory for direct writes; null: writes take the core's slow path.
  // Null for writable pages that hold decoded blocks, so that a store there
  // is seen and invalidates them.
  std::unique_ptr<u8*[]> fast_write;
  // The RAM table: host memory of writable pages (RAM that may hold code);
  // null for ROM and devices.
  std::unique_ptr<u8*[]> write;
  // 1 while blocks built from the page exist.
  std::unique_ptr<u8[]> code;

  // Every entry of the four tables null or 0.
  void clear();
  // Pages [base, base + length) (base on a page boundary) onto host memory
  // at `bytes`, read-only unless `writable`; null bytes unmap them. A page
  // with its code flag set keeps a null fast-write entry. The range stops at
  // the top of the address space.
  void map(u32 base, u32 length, u8* bytes, bool writable);
};

}  // namespace vrn::cpu::ppc
