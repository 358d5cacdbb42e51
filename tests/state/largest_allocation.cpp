// Records the largest single allocation of the test program, so the file
// tests can show that a lying size field never becomes a huge buffer. Kept in
// its own file so no call site sees (and inlines) the replacement.
#include <cstddef>
#include <cstdlib>
#include <new>

size_t g_largest_allocation = 0;

void* operator new(size_t n) {
  if (n > g_largest_allocation) g_largest_allocation = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
