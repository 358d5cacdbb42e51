/*
 * Fills and empties the tables that guest loads and stores index by page number.
 */
#include "cpu/ppc/page_map.h"

#include <algorithm>

namespace vrn::cpu::ppc {

// make_unique zeroes the arrays, so a new map starts with nothing mapped.
PageMap::PageMap()
    : read(std::make_unique<u8*[]>(page_count)),
      fast_write(std::make_unique<u8*[]>(page_count)),
      write(std::make_unique<u8*[]>(page_count)),
      code(std::make_unique<u8[]>(page_count)) {}

void PageMap::clear() {
  std::fill_n(read.get(), page_count, nullptr);
  std::fill_n(fast_write.get(), page_count, nullptr);
  std::fill_n(write.get(), page_count, nullptr);
  std::fill_n(code.get(), page_count, u8(0));
}

void PageMap::map(u32 base, u32 length, u8* bytes, bool writable) {
  if (length == 0) return;
  // Summed in 64 bits so that the end cannot wrap: base 0xFFFFF000 with length 0x2000 is cut to
  // 0x100000000, making 0xFFFFF the last page.
  const u64 end = std::min<u64>(u64(base) + length, u64(1) << 32);
  const u32 first = base >> page_shift;
  // A partly covered last page is mapped whole.
  const u32 last = u32((end - 1) >> page_shift);
  for (u32 page = first; page <= last; ++page) {
    u8* host = bytes ? bytes + (u64(page - first) << page_shift) : nullptr;
    read[page] = host;
    write[page] = writable ? host : nullptr;
    fast_write[page] = code[page] ? nullptr : write[page];
  }
}

}  // namespace vrn::cpu::ppc
