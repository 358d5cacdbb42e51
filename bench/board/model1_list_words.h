#pragma once
// A Model 1 display list built command by command, for the display-list
// benchmark and tests: 16-bit words, 32-bit operands low word first.
#include <bit>
#include <initializer_list>
#include <vector>

#include "hw/model1/model1_display_list.h"

namespace vrn::bench {

struct Model1ListWords {
  std::vector<u16> w;

  void u32v(u32 v) {
    w.push_back(u16(v));
    w.push_back(u16(v >> 16));
  }
  void f(float v) { u32v(std::bit_cast<u32>(v)); }
  // Centre and rectangle as the list gives them: rows count upwards.
  void viewport(i16 cx, i16 cy, i16 left, i16 bottom, i16 right, i16 top) {
    u32v(3);
    for (i16 v : {i16(0), cx, cy, left, bottom, right, top}) {
      w.push_back(u16(v));
      w.push_back(0);
    }
  }
  // Full screen, centre (248, 192), focal lengths 400.
  void screen() {
    viewport(248, 422 - 192, 0, 422 - 383, 495, 422);
    u32v(9);
    f(100.0f);
    f(100.0f);
  }
  void matrix(std::initializer_list<float> m) {
    u32v(11);
    for (float v : m) f(v);
  }
  void object(u32 attribute, u32 data, u32 limit = 0) {
    u32v(1);
    u32v(attribute);
    u32v(data);
    u32v(limit);
  }
  // The list ended and padded to the 0x8000 words of a pass.
  std::vector<u16> words() const {
    std::vector<u16> out = w;
    out.push_back(0xFFFF);
    out.push_back(0);
    out.resize(hw::Model1DisplayList::list_words, 0);
    return out;
  }
};

}  // namespace vrn::bench
