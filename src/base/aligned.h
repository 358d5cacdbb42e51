#pragma once
// An allocator for standard containers whose storage starts on a 32-byte
// boundary, so that vector loads never straddle a cache-line half.
#include <cstddef>
#include <new>

namespace vrn {

template <typename T>
struct Aligned32 {
  using value_type = T;
  Aligned32() = default;
  template <typename U>
  Aligned32(const Aligned32<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(32))); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(32)); }
  template <typename U>
  bool operator==(const Aligned32<U>&) const { return true; }
};

}  // namespace vrn
