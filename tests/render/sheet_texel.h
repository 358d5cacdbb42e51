#pragma once
// Writes one texel into a texture sheet through the sheet's own layout, as
// the board's texture-RAM port stores it.
#include <vector>

#include "base/types.h"
#include "tests/hw/model2/fake_model2_machine.h"

namespace vrn::render::test {

inline void set_sheet_texel(std::vector<u32>& sheet, u32 x, u32 y, u32 t) {
  if (x >= 1024) {
    x -= 1024;
    y ^= 1024;
  }
  const size_t index = size_t(y >> 1) * 256 + (x >> 2);
  if (index >= sheet.size()) return;
  const u32 shift = ((x & 2) ? 16 : 0) + ((y & 1) ? 0 : 8) + ((x & 1) ? 0 : 4);
  sheet[index] = (sheet[index] & ~(0xFu << shift)) | ((t & 15) << shift);
}

// Texel (x, y) of a board's texture bank, written behind the bus's back
// (the caller raises the texture generation when it matters).
inline void set_texel(vrn::test::FakeModel2Machine& m, int bank, u32 x, u32 y, u32 t) {
  set_sheet_texel(m.m_texture[bank ? 1 : 0], x, y, t);
}

}  // namespace vrn::render::test
