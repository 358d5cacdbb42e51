#pragma once
// Little-endian 32-bit words of a ROM region, viewed, never copied; an
// entry past the end reads 0. The bytes must outlive the view.
#include <algorithm>
#include <cstring>
#include <span>

#include "base/types.h"

namespace vrn::hw {

struct WordView {
  const u8* bytes = nullptr;
  u32 count = 0;

  static WordView of(std::span<const u8> bytes) {
    return {bytes.empty() ? nullptr : bytes.data(),
            u32(std::min<size_t>(bytes.size() / 4, 0xFFFFFFFFu))};
  }
  u32 word(u32 index) const {
    if (index >= count) return 0;
    u32 v;
    std::memcpy(&v, bytes + size_t(index) * 4, 4);
    return v;
  }
};

}  // namespace vrn::hw
