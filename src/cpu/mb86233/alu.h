// The ALU: a pre-step computes from the registers as they are before the
// instruction's transfers, and the result is stored at one of two commit
// points later in the instruction.
#include <bit>
#include <cmath>

#pragma once
#include "app/log.h"
#include "cpu/mb86233/mb86233.h"

namespace vrn::cpu::mb86233 {
namespace alu_detail {

constexpr u32 k_status_mask = 0x8AA;  // bits 1, 3, 5, 7, 11
constexpr u32 k_zero = 0x2, k_negative = 0x8;

// Infinity and NaN operands compute as the largest finite value of their sign.
inline float operand(u32 bits) {
  // An all-ones exponent is replaced and the sign kept, so 0xFFC00000 computes as 0xFF7FFFFF. The
  // arithmetic therefore never starts from an infinity or a NaN.
  if ((bits & 0x7F800000) == 0x7F800000) bits = (bits & 0x80000000) | 0x7F7FFFFF;
  return std::bit_cast<float>(bits);
}

// NaN results store 0; infinite ones the largest finite value of their sign.
inline u32 result(float f) {
  const u32 bits = std::bit_cast<u32>(f);
  if ((bits & 0x7F800000) == 0x7F800000) {
    // A nonzero fraction marks the NaN. 0/0 in operation 16 lands here and stores 0, while 1/0 is
    // an infinity and stores 0x7F7FFFFF.
    if (bits & 0x007FFFFF) return 0;
    return (bits & 0x80000000) | 0x7F7FFFFF;
  }
  return bits;
}

inline u32 int_status(u32 v) { return v == 0 ? k_zero : (v & 0x80000000) ? k_negative : 0; }
// The sign is left out of the zero test, so 0x80000000 (minus zero) counts as zero here, where
// int_status calls the same bits negative.
inline u32 float_status(u32 v) {
  return (v & 0x7FFFFFFF) == 0 ? k_zero : (v & 0x80000000) ? k_negative : 0;
}

inline u32 float_to_int(u32 d, u16 mode) {
  const double v = operand(d);
  double r;
  // Mode bits 1 and 2 pick the rounding. For -2.5 the four cases give -3, -2, -3 and -2.
  switch ((mode >> 1) & 3) {
    case 0: r = std::round(v); break;  // halves away from zero
    case 1: r = std::ceil(v); break;
    case 2: r = std::floor(v); break;
    default: r = std::trunc(v); break;
  }
  // A double holds both limits exactly, so the test is precise. Values too large in either
  // direction give 0x80000000, and the cast below stays defined.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0x80000000;
  return u32(i32(r));
}

}  // namespace alu_detail

// Works only on the latches and leaves A, B, D, P and the status alone, so an instruction that
// stalls afterwards can be run again from the start. m_commit tells the two commit functions which
// of them stores the result.
[[gnu::always_inline]] inline void Core::alu_pre(u32 op) {
  using namespace alu_detail;
  m_alu_mask = k_status_mask;
  // Keeps the count in 0-31, since shifting a 32-bit value by 32 or more is undefined in C++.
  const u32 sh = m_shift & 31;
  auto single = [&](u32 v) {
    m_alu_r1 = v;
    m_alu_set = int_status(v);
    m_commit = Commit::single;
  };
  auto multi = [&](float f, Commit kind = Commit::multi) {
    m_alu_r1 = result(f);
    m_alu_set = float_status(m_alu_r1);
    m_commit = kind;
  };
  // Operands are converted only by the float operations that read them.
  auto a = [this] { return operand(m_a); };
  auto b = [this] { return operand(m_b); };
  auto d = [this] { return operand(m_d); };
  auto p = [this] { return operand(m_p); };
  switch (op & 31) {
    case 0: m_commit = Commit::none; break;
    case 1: single(m_d & m_a); break;
    case 2: single(m_d | m_a); break;
    case 3: single(m_d ^ m_a); break;
    case 4: single(~m_d); break;
    // A compare: the difference only feeds the status, and D keeps its value.
    case 5: multi(d() - a(), Commit::multi_status_only); break;
    case 6: multi(a() + d()); break;
    case 7: multi(d() - a()); break;
    case 8:
      m_alu_r2 = result(b() * a());
      m_commit = Commit::multi_p_only;
      break;
    case 9:
      // Both results come from the old registers, so the sum takes the previous product while a
      // new one is formed. With D=1, P=6, A=2 and B=5, D becomes 7 and P becomes 10.
      multi(p() + d(), Commit::multi_d_and_p);
      m_alu_r2 = result(b() * a());
      break;
    case 10:
      multi(d() - p(), Commit::multi_d_and_p);
      m_alu_r2 = result(b() * a());
      break;
    case 11:
      m_alu_r1 = result(std::bit_cast<float>(std::bit_cast<u32>(d()) & 0x7FFFFFFF));
      m_alu_set = (m_alu_r1 & 0x7FFFFFFF) == 0 ? k_zero : 0;
      m_commit = Commit::multi;
      break;
    case 12: multi(p() + d()); break;
    case 13:
      m_alu_r1 = m_p;
      m_alu_set = float_status(m_p);
      m_alu_r2 = result(b() * a());
      m_commit = Commit::multi_d_and_p;
      break;
    case 14: single(result(float(i32(m_d)))); break;
    case 15: single(float_to_int(m_d, m_mode)); break;
    case 16: multi(d() / a()); break;
    case 17: {
      const u32 bits = std::bit_cast<u32>(d());
      // Zero is kept as plus zero instead of turning into 0x80000000.
      m_alu_r1 = bits == 0 ? 0 : bits ^ 0x80000000;
      m_alu_set = float_status(m_alu_r1);
      m_commit = Commit::multi;
      break;
    }
    case 19: multi(a() + b()); break;
    case 20: multi(b() - a()); break;
    case 22: single(m_d >> sh); break;
    case 23:
    case 25: single(m_d << sh); break;
    case 24: single(u32(i32(m_d) >> sh)); break;
    case 26: single(m_d + m_a); break;
    case 27: single(m_d - m_a); break;
    default:
      if (log::level() <= log::warn) log::write_once(log::warn, "unhandled alu pre %02x", op & 31);
      m_commit = Commit::none;
      break;
  }
}

[[gnu::always_inline]] inline void Core::commit_single() {
  if (m_commit != Commit::single) return;
  m_d = m_alu_r1;
  m_st = (m_st & ~m_alu_mask) | m_alu_set;
}

// Operations of kind none or single leave through the default case, before the status update and
// the extra cycle.
[[gnu::always_inline]] inline void Core::commit_multi() {
  switch (m_commit) {
    case Commit::multi: m_d = m_alu_r1; break;
    case Commit::multi_status_only: break;
    case Commit::multi_p_only: m_p = m_alu_r2; break;
    case Commit::multi_d_and_p:
      m_d = m_alu_r1;
      m_p = m_alu_r2;
      break;
    default: return;
  }
  // The multiply alone never fills m_alu_set, which still holds an earlier operation's flags, so
  // the status must stay untouched.
  if (m_commit != Commit::multi_p_only) m_st = (m_st & ~m_alu_mask) | m_alu_set;
  // The second commit point costs the instruction one more cycle.
  --m_remaining;
}

}  // namespace vrn::cpu::mb86233
