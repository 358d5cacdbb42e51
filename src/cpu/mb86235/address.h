#pragma once
// Instruction fields and effective addresses, shared by the general format
// code and the decoded forms.
#include "cpu/mb86235/mb86235.h"

namespace vrn::cpu::mb86235 {

constexpr u32 bits(u64 op, int lo, int n) { return u32(op >> lo) & ((1u << n) - 1); }
constexpr u32 sext(u32 v, int n) { return u32(i32(v << (32 - n)) >> (32 - n)); }

// AR[a] is the base, AR[b] the index; the post-modified register keeps 14
// bits. The circular modes mask the index by MOD's size for the side.
template <bool Retried>
[[gnu::always_inline]] inline u32 Core::effective_address(u32 mode, u32 a, u32 b, u32 d, bool side_b) {
  u32& ra = m_ar[a & 7];
  u32& rb = m_ar[b & 7];
  // A retried instruction must not modify its address registers twice.
  auto post = [&](u32& r, u32 v) {
    if (!Retried || !m_stall) r = v & 0x3FFF;
  };
  auto mask = [&] {
    const u32 n = side_b ? (m_mod >> 8) & 7 : (m_mod >> 12) & 7;
    return 511u >> (7 - n);
  };
  u32 address;
  switch (mode & 15) {
    case 0: return ra & 0x3FFF;
    case 1: address = ra; post(ra, address + 1); break;
    case 2: address = ra; post(ra, address - 1); break;
    case 3: address = ra; post(ra, address + d); break;
    case 4: return (ra + rb) & 0x3FFF;
    case 5: address = ra + rb; post(rb, rb + 1); break;
    case 6: address = ra + rb; post(rb, rb - 1); break;
    case 7: address = ra + rb; post(rb, rb + d); break;
    case 8: address = ra + (side_b ? (rb & 0x7F) : (rb >> 7)); break;
    case 9: address = ra + (side_b ? (rb >> 7) : (rb & 0x7F)); break;
    case 10: address = ra + d; break;
    case 11: address = ra + rb + d; break;
    case 12: fail_address_mode(mode & 15); return 0;
    case 13: address = ra + (rb & mask()); post(rb, rb + 1); break;
    case 14: address = ra + (rb & mask()); post(rb, rb - 1); break;
    default: address = ra + (rb & mask()); post(rb, rb + d); break;
  }
  return address & 0x3FFF;
}

}  // namespace vrn::cpu::mb86235
