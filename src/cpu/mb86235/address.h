#pragma once
// Instruction fields and effective addresses, shared by the general format
// code and the decoded forms.
#include <cstdio>

#include "cpu/mb86235/mb86235.h"

namespace vrn::cpu::mb86235 {

constexpr u32 bits(u64 op, int lo, int n) { return u32(op >> lo) & ((1u << n) - 1); }
constexpr u32 sext(u32 v, int n) { return u32(i32(v << (32 - n)) >> (32 - n)); }

[[gnu::always_inline]] inline u32 Core::effective_address(u32 mode, u32 a, u32 b, u32 d, bool side_b) {
  u32& ra = m_ar[a & 7];
  u32& rb = m_ar[b & 7];
  // A retried instruction must not modify its address registers twice.
  const bool modify = !m_stall;
  auto post = [&](u32& r, u32 v) {
    if (modify) r = v & 0x3FFF;
  };
  const u32 n = side_b ? (m_mod >> 8) & 7 : (m_mod >> 12) & 7;
  const u32 m = 511u >> (7 - n);
  u32 address = 0;
  switch (mode & 15) {
    case 0: address = ra; break;
    case 1: address = ra; post(ra, ra + 1); break;
    case 2: address = ra; post(ra, ra - 1); break;
    case 3: address = ra; post(ra, ra + d); break;
    case 4: address = ra + rb; break;
    case 5: address = ra + rb; post(rb, rb + 1); break;
    case 6: address = ra + rb; post(rb, rb - 1); break;
    case 7: address = ra + rb; post(rb, rb + d); break;
    case 8: address = ra + (side_b ? (rb & 0x7F) : (rb >> 7)); break;
    case 9: address = ra + (side_b ? (rb >> 7) : (rb & 0x7F)); break;
    case 10: address = ra + d; break;
    case 11: address = ra + rb + d; break;
    case 12: {
      char text[64];
      std::snprintf(text, sizeof text, "illegal decode_ea type %02x", mode & 15);
      fail(text);
      break;
    }
    case 13: address = ra + (rb & m); post(rb, rb + 1); break;
    case 14: address = ra + (rb & m); post(rb, rb - 1); break;
    default: address = ra + (rb & m); post(rb, rb + d); break;
  }
  return address & 0x3FFF;
}

}  // namespace vrn::cpu::mb86235
