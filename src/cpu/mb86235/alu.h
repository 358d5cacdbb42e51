/*
 * Carries out the arithmetic half of an instruction on 32-bit registers that hold either integers
 * or the bits of a float. do_alu_and_mul and do_alu_or_mul split the instruction word into fields,
 * fetch the operands by code and pass plain values to alu_op and mul_op with a pointer to the
 * destination register. The multiplier stores its flags at once; the ALU mostly records the result
 * and its kind, so zero and negative in m_flags are current only after settle_alu_flags. A fetch
 * from the PR queue can move its read pointer, so the order and number of fetches matter.
 */
#pragma once
// The ALU and the multiplier: operand codes, constants, the PR queue and
// the two units' operations with their flags.
#include <bit>
#include <cmath>
#include <cstdio>

#include "cpu/mb86235/mb86235.h"

namespace vrn::cpu::mb86235 {

namespace arith {

// Reinterprets the bits without converting the number: 0x3F800000 becomes 1.0f, and as_bits turns
// it back.
inline float as_float(u32 v) { return std::bit_cast<float>(v); }
inline u32 as_bits(float f) { return std::bit_cast<u32>(f); }

constexpr float k_float_constants[8] = {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f};

// Truncates toward zero, so -1.5f gives 0xFFFFFFFF. The range test is written negated so that a
// NaN, which fails every comparison, also takes the 0x80000000 path instead of reaching a cast
// that is undefined for it.
inline u32 float_to_int(float v) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return 0x80000000;
  return u32(i32(v));
}

}  // namespace arith

// Returns the entry under the read pointer as it was before the move. The pointer stays within 0
// to 23: mode 1 steps from 23 to 0 and mode 2 from 0 to 23, while mode 3 rewinds it to 0.
inline u32 Core::get_prx(u32 mode, u64 op) {
  const u32 value = m_pr[m_prp];
  switch (mode) {
    case 0: break;
    case 1: m_prp = m_prp == 23 ? 0 : m_prp + 1; break;
    case 2: m_prp = m_prp == 0 ? 23 : m_prp - 1; break;
    case 3: m_prp = 0; break;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "illegal get_prx %02x", mode);
      fail(text, op);
      break;
    }
  }
  return value;
}

// Only codes 0 to 2 have an integer constant, the last being -1 in two's complement; the others
// fault and read as 0.
inline u32 Core::get_constint(u32 c, u64 op) {
  switch (c) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 0xFFFFFFFF;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "illegal get_constint %02x", c);
      fail(text, op);
      return 0;
    }
  }
}

// Operand codes of both units: 0-7 and 8-15 name the unit's two register
// files, 16-23 the PR queue, 24-31 a constant.
[[gnu::always_inline]] inline u32 Core::operand(u32 code, const u32* low, const u32* high,
                                                bool float_context, const char* unit, u64 op) {
  if (code < 8) return low[code];
  if (code < 16) return high[code - 8];
  if (code < 24) return get_prx(code & 7, op);
  // The same code means different constants by context: 26 is 0.5f for a float operation but
  // 0xFFFFFFFF for an integer one, and 27 is 1.0f for a float but faults for an integer.
  if (code < 32) {
    return float_context ? arith::as_bits(arith::k_float_constants[code & 7])
                         : get_constint(code & 7, op);
  }
  char text[64];
  std::snprintf(text, sizeof text, "illegal %s %02x", unit, code);
  fail(text, op);
  return 0;
}

[[gnu::always_inline]] inline u32 Core::get_alureg(u32 code, bool float_context, u64 op) {
  return operand(code, m_aa, m_ab, float_context, "get_alureg", op);
}

[[gnu::always_inline]] inline u32 Core::get_mulreg(u32 code, bool float_context, u64 op) {
  return operand(code, m_ma, m_mb, float_context, "get_mulreg", op);
}

// Destination codes of both units: MA, MB, AA, AB.
inline u32* Core::result_register(u32 dest) {
  // The register files follow each other in blocks of eight, so code 18 is AA[2]. The mask keeps
  // every code inside one of the four arrays.
  dest &= 31;
  if (dest < 8) return &m_ma[dest];
  if (dest < 16) return &m_mb[dest - 8];
  if (dest < 24) return &m_aa[dest - 16];
  return &m_ab[dest - 24];
}

// x and y arrive by value, so the destination may be the register either came from. Subtractions
// compute y - x, not x - y. Operations 0 to 15 are those whose operands the callers fetch in float
// context.
[[gnu::always_inline]] inline void Core::alu_op(u32 o, u32 x, u32 y, u32 s, u32* dest) {
  using namespace arith;
  u32& zero = m_flags[f_alu_zero];
  u32& negative = m_flags[f_alu_negative];
  u32& limit = m_flags[f_limit];
  // Zero and negative are kept as the value they come from (see
  // settle_alu_flags); the rare operations that set them otherwise write
  // them directly.
  auto float_flags = [&](float r) {
    m_alu_flag_value = as_bits(r);
    m_alu_flags_from = AluFlags::float_value;
  };
  auto int_flags = [&](u32 r) {
    m_alu_flag_value = r;
    m_alu_flags_from = AluFlags::int_value;
  };
  auto float_result = [&](float r) {
    float_flags(r);
    *dest = as_bits(r);
  };
  // Negative results become 0 and raise the limit flag, which is cleared otherwise. The flags are
  // taken from the clamped value, so -3.0f ends as zero and not negative. A NaN is not below 0 and
  // passes through.
  auto float_clamped = [&](float r) {
    limit = 0;
    if (r < 0.0f) {
      limit = 1;
      r = 0.0f;
    }
    float_result(r);
  };
  auto int_result = [&](u32 r) {
    int_flags(r);
    *dest = r;
  };
  auto int_clamped = [&](u32 r) {
    limit = 0;
    if (i32(r) < 0) {
      limit = 1;
      r = 0;
    }
    int_result(r);
  };
  const float fx = as_float(x), fy = as_float(y);
  s &= 31;
  switch (o & 31) {
    case 0: float_result(fy + fx); break;
    case 1: float_clamped(fy + fx); break;
    case 2: float_result(fy - fx); break;
    case 3: float_clamped(fy - fx); break;
    // Operations 4, 6 and 20 are compares: they set the flags from the difference and leave the
    // destination as it was.
    case 4: float_flags(fy - fx); break;
    case 5: {
      // Never negative: the sign is cleared.
      const u32 r = x & 0x7FFFFFFF;
      float_flags(as_float(r));
      *dest = r;
      break;
    }
    case 6: float_flags(std::fabs(fy) - std::fabs(fx)); break;
    case 7: break;
    case 8:
    case 9: {
      const u32 e = (x >> 23) & 0xFF;
      // Scales by a power of two by moving the exponent field alone. With x = 1.0f the exponent is
      // 127, and s = 3 makes it 130, which is 8.0f. The sum wraps within 8 bits instead of
      // saturating.
      const u32 adjusted = (o == 8 ? e + s : e - s) & 0xFF;
      const u32 r = (x & ~0x7F800000u) | (adjusted << 23);
      // The flags are written directly here, so the source must be switched to stored, or a later
      // settle would overwrite them from an older result.
      m_alu_flags_from = AluFlags::stored;
      negative = 0;
      zero = as_float(r) == 0.0f;
      *dest = r;
      break;
    }
    case 10:
      // A zero divisor raises the flag, and the division still runs, giving an infinity under IEEE
      // rules.
      m_flags[f_recip] = fx == 0.0f;
      float_result(1.0f / fx);
      break;
    case 11:
      m_flags[f_sqrt] = fx <= 0.0f;
      float_result(1.0f / std::sqrt(fx));
      break;
    case 12:
      m_flags[f_log] = fx <= 0.0f;
      float_result(std::log(fx) / 0.30103f);
      break;
    case 13: float_result(float(i32(x))); break;
    case 14: int_result(float_to_int(fx)); break;
    case 15: {
      // Any deferred negative flag has to be written out before zero is set by hand; otherwise
      // settling later would replace this zero with the one from the earlier result.
      settle_alu_flags();  // only zero changes
      u32 r;
      if (fx < 0.0f) {
        r = 0;
        m_flags[f_byte_underflow] = 1;
        zero = 1;
      } else {
        // A NaN converts as 0.
        const double t = fx == fx ? std::trunc(double(fx)) : 0.0;
        if (t > 255.0) {
          r = 255;
          m_flags[f_byte_overflow] = 1;
          zero = 0;
        } else {
          r = u32(t);
          zero = r == 0;
        }
      }
      *dest = r;
      break;
    }
    case 16: int_result(y + x); break;
    case 17: int_clamped(y + x); break;
    case 18: int_result(y - x); break;
    case 19: int_clamped(y - x); break;
    case 20: int_flags(y - x); break;
    case 21: {
      const u32 r = x & 0x7FFFFFFF;
      int_flags(r);
      *dest = r;
      break;
    }
    // Operation 22 is a plain move that touches no flag; operation 23 changes only the limit flag.
    case 22: *dest = x; break;
    case 23: {
      limit = 0;
      u32 r = x;
      if (i32(r) < 0) {
        limit = 1;
        r = 0;
      }
      *dest = r;
      break;
    }
    case 24: int_result(x & y); break;
    case 25: int_result(x | y); break;
    case 26: int_result(x ^ y); break;
    case 27: int_result(~x); break;
    // s was masked to 0 to 31 above, so no shift here reaches the width of the type.
    case 28: int_result(x >> s); break;
    case 29:
    case 31: int_result(x << s); break;
    // Only operation 30 gets here: an arithmetic shift that copies the sign downward, so
    // 0x80000000 shifted by 4 gives 0xF8000000.
    default: int_result(u32(i32(x) >> s)); break;
  }
}

[[gnu::always_inline]] inline void Core::mul_op(bool is_float, u32 x, u32 y, u32* dest) {
  if (is_float) {
    const float r = arith::as_float(x) * arith::as_float(y);
    // The unsigned subtraction below tests both ends of the normal range at once. For 1.0f,
    // 0x3F800000 less 0x00800000 is 0x3F000000 and passes; a zero or denormal wraps to a huge
    // value, and infinity gives exactly 0x7F000000, so these fail.
    const u32 bits = arith::as_bits(r), magnitude = bits & 0x7FFFFFFF;
    // A normal product, the usual case, is neither zero, infinite, NaN nor
    // an underflow: its sign is the only flag to work out. A zero, the
    // other common product, counts as an underflow.
    if (magnitude - 0x00800000u < 0x7F000000u) [[likely]] {
      m_flags[f_mul_negative] = bits >> 31;
      m_flags[f_mul_zero] = 0;
      m_flags[f_mul_nan] = 0;
    } else if (magnitude == 0) {
      // A product of -0.0f counts as zero and not negative, although its sign bit is still stored
      // in the result.
      m_flags[f_mul_negative] = 0;
      m_flags[f_mul_zero] = 1;
      m_flags[f_mul_underflow] = 1;
      m_flags[f_mul_nan] = 0;
    } else {
      m_flags[f_mul_negative] = r < 0.0f;
      m_flags[f_mul_zero] = r == 0.0f;
      // Infinity and underflow are sticky: only a status write clears them.
      if (std::isinf(r)) m_flags[f_mul_infinity] = 1;
      if (std::fabs(r) < 0x1p-126f) m_flags[f_mul_underflow] = 1;
      m_flags[f_mul_nan] = r != r;
    }
    *dest = bits;
  } else {
    // Keeps the low 32 bits of the product. The NaN, infinity and underflow flags keep their
    // values from the last float product.
    const u32 r = u32(u64(x) * u64(y));
    m_flags[f_mul_negative] = r >> 31;
    m_flags[f_mul_zero] = r == 0;
    *dest = r;
  }
}

// Operations whose second-operand field is a shift count, not an operand.
constexpr bool alu_reads_second(u32 o) {
  // False for these operations keeps the callers from fetching y. That matters beyond the value: a
  // shift count of 17 read as an operand code would step the PR pointer. Operation 7 does count as
  // reading y, so its fetch still happens.
  return !(o == 5 || (o >= 8 && o <= 15) || (o >= 21 && o <= 23) || o >= 28);
}

[[gnu::always_inline]] inline void Core::do_alu_and_mul(u64 op) {
  // A stalled step is run again from the start, so computing now would move the PR pointer and set
  // the flags twice.
  if (m_stall) return;
  const u32 o = u32(op >> 56) & 31, ax = u32(op >> 52) & 15, ay = u32(op >> 47) & 31,
            ad = u32(op >> 42) & 31;
  const bool mf = (op >> 41) & 1;
  const u32 mx = u32(op >> 37) & 15, my = u32(op >> 32) & 31, md = u32(op >> 27) & 31;
  const bool alu_float = o < 16;
  // All four operands are read before either unit writes.
  const u32 x = get_alureg(ax, alu_float, op);
  // y is fetched before the multiplier operands. If both ay and my are 17, the ALU gets the
  // current PR entry and the multiplier the next one.
  const u32 y = alu_reads_second(o) ? get_alureg(ay, alu_float, op) : 0;
  const u32 m1 = get_mulreg(mx, mf, op);
  const u32 m2 = get_mulreg(my, mf, op);
  alu_op(o, x, y, ay, result_register(ad));
  // The multiplier stores last, so its result stays when both units name the same register.
  mul_op(mf, m1, m2, result_register(md));
}

[[gnu::always_inline]] inline void Core::do_alu_or_mul(u64 op) {
  if (m_stall) return;
  const u32 f1 = u32(op >> 52) & 15, f2 = u32(op >> 47) & 31, d = u32(op >> 42) & 31;
  const u32 o = u32(op >> 56) & 31;
  if ((op >> 41) & 1) {
    const bool alu_float = o < 16;
    const u32 x = get_alureg(f1, alu_float, op);
    const u32 y = alu_reads_second(o) ? get_alureg(f2, alu_float, op) : 0;
    alu_op(o, x, y, f2, result_register(d));
  } else {
    // Bit 41 clear selects the multiplier, and the operation field is then only a type switch: 0
    // multiplies integers, anything else floats.
    const bool mf = o != 0;
    const u32 x = get_mulreg(f1, mf, op);
    const u32 y = get_mulreg(f2, mf, op);
    mul_op(mf, x, y, result_register(d));
  }
}

}  // namespace vrn::cpu::mb86235
