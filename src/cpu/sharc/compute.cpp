// The compute unit: fixed- and floating-point ALU, multiplier with its two
// accumulators, shifter, and the multifunction forms. Data registers hold
// integers and IEEE single-precision values alike; floats are handled as bit
// patterns so that NaNs and denormals behave the same on every host.
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "cpu/sharc/sharc.h"

namespace vrn::cpu::sharc {

namespace {

// One pattern with three uses here: the sign mask of a float or integer, the most negative
// integer, and the float -0.0.
constexpr u32 sign_bit = 0x80000000;
// All ones is itself a NaN under is_nan, so a later float_add or float_multiply that takes it as
// an operand is invalid as well.
constexpr u32 invalid_result = 0xFFFFFFFF;

// STKY bits the compute unit sets.
constexpr u32 stky_alu_float_overflow = 1u << 1;
constexpr u32 stky_alu_fixed_overflow = 1u << 2;
constexpr u32 stky_alu_invalid = 1u << 5;
constexpr u32 stky_mul_fixed_overflow = 1u << 6;
constexpr u32 stky_mul_float_overflow = 1u << 7;
constexpr u32 stky_mul_underflow = 1u << 8;
constexpr u32 stky_mul_invalid = 1u << 9;

// Both casts copy the bits and convert nothing: 0x3F800000 becomes 1.0f, not 1065353216.0f.
inline float as_float(u32 v) { return std::bit_cast<float>(v); }
inline u32 as_bits(float f) { return std::bit_cast<u32>(f); }
inline u32 exponent(u32 v) { return (v >> 23) & 0xFF; }
inline bool is_nan(u32 v) { return exponent(v) == 0xFF && (v & 0x7FFFFF); }
inline bool is_inf(u32 v) { return (v & 0x7FFFFFFF) == 0x7F800000; }
inline bool is_zero(u32 v) { return (v & 0x7FFFFFFF) == 0; }
// Denormal operands count as zeros of their sign.
inline u32 flush(u32 v) { return exponent(v) == 0 ? (v & sign_bit) : v; }

// Float to integer, toward zero; NaN and values outside the 32-bit range give
// the most negative integer rather than whatever the host would do.
inline u32 truncate_to_int(float f) {
  // The range test is negated as a whole because every comparison with a NaN is false, which sends
  // NaN into this branch. The upper bound is exclusive: 2^31 is an exact float but does not fit an
  // i32, and converting it would be undefined.
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return sign_bit;
  return u32(i32(f));
}

// 2^n scaling with the exponent held to a range where every result has
// already over- or underflowed, so huge counts stay defined.
inline float scale(float f, i32 n) {
  // 300 is enough for any finite float: the smallest denormal, 2^-149, times 2^300 is past the
  // largest float, and the largest float times 2^-300 is far below the smallest denormal.
  if (n > 300) n = 300;
  if (n < -300) n = -300;
  return std::ldexp(f, n);
}

// Tests the whole word as an integer. A float -0.0 would come out negative and not zero, so float
// code uses is_zero instead, except where the value was converted from an integer and cannot be
// -0.0.
inline u32 zn_flags(u32 v) { return (v == 0 ? astat_az : 0) | (v & sign_bit ? astat_an : 0); }

// Seed tables of the reciprocal and reciprocal-square-root estimates.
constexpr u8 recip_seed[128] = {
    0x80, 0x7E, 0x7C, 0x7A, 0x78, 0x76, 0x74, 0x72, 0x70, 0x6F, 0x6D, 0x6B, 0x6A, 0x68, 0x66,
    0x65, 0x63, 0x61, 0x60, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x57, 0x56, 0x54, 0x53, 0x52, 0x50,
    0x4F, 0x4E, 0x4C, 0x4B, 0x4A, 0x49, 0x47, 0x46, 0x45, 0x44, 0x43, 0x41, 0x40, 0x3F, 0x3E,
    0x3D, 0x3C, 0x3B, 0x3A, 0x39, 0x38, 0x37, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x30, 0x2F,
    0x2E, 0x2D, 0x2C, 0x2B, 0x2A, 0x29, 0x28, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x23, 0x22,
    0x21, 0x20, 0x1F, 0x1F, 0x1E, 0x1D, 0x1C, 0x1C, 0x1B, 0x1A, 0x19, 0x19, 0x18, 0x17, 0x17,
    0x16, 0x15, 0x14, 0x14, 0x13, 0x12, 0x12, 0x11, 0x10, 0x10, 0x0F, 0x0F, 0x0E, 0x0D, 0x0D,
    0x0C, 0x0C, 0x0B, 0x0A, 0x0A, 0x09, 0x09, 0x08, 0x07, 0x07, 0x06, 0x06, 0x05, 0x05, 0x04,
    0x04, 0x03, 0x03, 0x02, 0x02, 0x01, 0x01, 0x00,
};
// The index is bits 17-23 of the operand: the lowest exponent bit on top of the six highest
// fraction bits. Entries 0-63 therefore serve even biased exponents and entries 64-127 odd ones.
constexpr u8 rsqrt_seed[128] = {
    0x35, 0x33, 0x32, 0x30, 0x2F, 0x2E, 0x2D, 0x2B, 0x2A, 0x29, 0x28, 0x27, 0x26, 0x25, 0x23,
    0x22, 0x21, 0x20, 0x1F, 0x1E, 0x1E, 0x1D, 0x1C, 0x1B, 0x1A, 0x19, 0x18, 0x17, 0x16, 0x16,
    0x15, 0x14, 0x13, 0x13, 0x12, 0x11, 0x10, 0x10, 0x0F, 0x0E, 0x0E, 0x0D, 0x0C, 0x0B, 0x0B,
    0x0A, 0x0A, 0x09, 0x08, 0x08, 0x07, 0x07, 0x06, 0x05, 0x05, 0x04, 0x04, 0x03, 0x03, 0x02,
    0x02, 0x01, 0x01, 0x00, 0x80, 0x7E, 0x7C, 0x7A, 0x78, 0x76, 0x74, 0x73, 0x71, 0x6F, 0x6E,
    0x6C, 0x6A, 0x69, 0x67, 0x66, 0x64, 0x63, 0x62, 0x60, 0x5F, 0x5E, 0x5C, 0x5B, 0x5A, 0x59,
    0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51, 0x4F, 0x4E, 0x4D, 0x4C, 0x4B, 0x4A, 0x49, 0x48,
    0x47, 0x46, 0x45, 0x45, 0x44, 0x43, 0x42, 0x41, 0x40, 0x3F, 0x3E, 0x3E, 0x3D, 0x3C, 0x3B,
    0x3A, 0x3A, 0x39, 0x38, 0x37, 0x37, 0x36, 0x35,
};
// Entry 0x80 stands for the one entry that is not a multiple of 0x10000.
inline u32 seed_fraction(u8 entry) { return entry == 0x80 ? 0x7F8000 : u32(entry) << 16; }

// Which operation codes exist; any other code leaves every flag alone.
constexpr bool listed(const u8* codes, size_t n, u32 op) {
  // A plain linear search is good enough, because it runs only while the constexpr op_table is
  // built.
  for (size_t k = 0; k < n; ++k) {
    if (codes[k] == op) return true;
  }
  return false;
}
constexpr u8 alu_codes[] = {0x01, 0x02, 0x05, 0x06, 0x0A, 0x21, 0x22, 0x25, 0x26, 0x29,
                            0x2A, 0x30, 0x40, 0x41, 0x42, 0x43, 0x61, 0x62, 0x63, 0x81,
                            0x82, 0x89, 0x8A, 0x91, 0x92, 0xA1, 0xA2, 0xB0, 0xBD, 0xC1,
                            0xC4, 0xC5, 0xC9, 0xCA, 0xD9, 0xDA, 0xE0, 0xE1, 0xE2, 0xE3};
constexpr u8 shift_codes[] = {0x00, 0x02, 0x08, 0x10, 0x12, 0x19, 0x30, 0x31, 0x33};
// Codes 0x01, 0x11, 0x13 and 0x32 exist only in the immediate form, so the two shifter lists must
// stay separate.
constexpr u8 shift_imm_codes[] = {0x00, 0x01, 0x02, 0x08, 0x10, 0x11, 0x12, 0x13,
                                  0x19, 0x30, 0x31, 0x32, 0x33};
// Turns the code lists into tables indexed by operation. The units test them before their switch,
// so a new case in alu, shifter or shift_op has no effect until its code is in the matching list
// as well.
struct OpTable {
  bool alu[256] = {};
  bool shift[64] = {};
  bool shift_imm[64] = {};
  constexpr OpTable() {
    for (u32 op = 0; op < 256; ++op) {
      // The two ranges are whole rows of sixteen because the low four bits of those codes name a
      // second destination register. The sizeof serves as a count since the entries are single
      // bytes.
      alu[op] = listed(alu_codes, sizeof alu_codes, op) || (op >= 0x70 && op <= 0x7F) || op >= 0xF0;
    }
    for (u32 op = 0; op < 64; ++op) {
      shift[op] = listed(shift_codes, sizeof shift_codes, op);
      shift_imm[op] = listed(shift_imm_codes, sizeof shift_imm_codes, op);
    }
  }
};
constexpr OpTable op_table;

// Shifting a u32 by 32 or more is undefined, hence the separate case. A length of 8 gives 0xFF and
// a length of 0 gives 0.
inline u32 mask_bits(u32 len) { return len >= 32 ? 0xFFFFFFFF : (1u << len) - 1; }

// Logical shift by a signed count: beyond 31 either way everything leaves.
inline u32 logical_shift(u32 x, i32 count) {
  // This test also has to come before the negation below, which would overflow for the most
  // negative count.
  if (count > 31 || count < -31) return 0;
  if (count >= 0) return x << count;
  return x >> -count;
}

// The remainder keeps its sign and std::rotl takes a negative count as a turn to the right: 36
// rotates left by 4, -4 right by 4.
inline u32 rotate(u32 x, i32 count) { return std::rotl(x, int(count % 32)); }

// ASTAT gathered in a local while an operation runs and written back once.
// Sticky bits are rare: they go straight to STKY.
struct Flags {
  u32 astat;
  u32& stky;
};

// Takes ASTAT into a local for the operation and writes it back on every
// way out.
class FlagScope {
 public:
  // While a scope is alive, flag changes must go through f.astat. Anything written straight to the
  // referenced ASTAT is lost when the destructor stores the local copy.
  FlagScope(u32& astat, u32& stky) : f{astat, stky}, m_astat(astat) {}
  ~FlagScope() { m_astat = f.astat; }
  // A copy would write its own ASTAT back at its own end of life and overwrite flags set in the
  // meantime.
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
  Flags f;

 private:
  u32& m_astat;
};

// A fixed-point result with the common saturation rule and AN/AZ.
// MODE1 is read only on an overflow.
[[gnu::always_inline]] inline u32 fixed_result(Flags& f, u32 value, bool overflow, const u32& mode1) {
  // Flags are only ever added here, so the caller has to clear the old ones first.
  if (overflow) [[unlikely]] {
    f.astat |= astat_av;
    f.stky |= stky_alu_fixed_overflow;
    // After an overflow the wrapped sign is the opposite of the true one, so the limit is chosen
    // by inverting it: 0x7FFFFFFF + 1 wraps to 0x80000000, whose set sign bit selects 0x7FFFFFFF.
    if (mode1 & (1u << 13)) value = (value & sign_bit) ? 0x7FFFFFFF : 0x80000000;
  }
  // Taken after saturation, so AZ and AN describe the value that is stored and not the wrapped
  // one.
  f.astat |= zn_flags(value);
  return value;
}

// A normal number, neither zero, denormal, infinite nor NaN: one added to
// its sign-and-exponent bits leaves bits 1-7 clear only for exponents 0 and
// 255.
inline bool is_normal(u32 v) { return (((v >> 23) + 1) & 0xFE) != 0; }
// The all-ones exponent, infinity or NaN: adding one to it carries into
// the sign position.
inline bool is_special(u32 v) { return (((v & 0x7FFFFFFF) + 0x00800000) & sign_bit) != 0; }

[[gnu::always_inline]] inline u32 float_add(Flags& f, u32 x, u32 y, bool subtract, bool average) {
  f.astat |= astat_af;
  // Two normal operands, the common case, need none of the tests.
  if (!is_normal(x) || !is_normal(y)) [[unlikely]] {
    // Besides NaNs, the invalid cases are infinities that cancel: unlike signs when adding, like
    // signs when subtracting.
    const u32 ex = exponent(x), ey = exponent(y);
    // NaNs and infinities have the all-ones exponent: test them only then.
    if ((ex == 0xFF || ey == 0xFF) &&
        (is_nan(x) || is_nan(y) ||
         (is_inf(x) && is_inf(y) && (subtract ? !((x ^ y) & sign_bit) : ((x ^ y) & sign_bit))))) {
      f.astat |= astat_ai | astat_an;
      f.stky |= stky_alu_invalid;
      return invalid_result;
    }
    // Keeping just the sign bit makes a denormal a zero of its sign before the host adds it.
    if (ex == 0) x &= sign_bit;
    if (ey == 0) y &= sign_bit;
  }
  float sum = subtract ? as_float(x) - as_float(y) : as_float(x) + as_float(y);
  if (average) sum *= 0.5f;
  u32 result = as_bits(sum);
  if (!is_normal(result)) [[unlikely]] {
    // NaN operands and cancelling infinities have already returned, so this is an infinity, either
    // from overflow or passed on from an infinite operand. Both raise AV.
    if (exponent(result) == 0xFF) {
      f.astat |= astat_av;
      f.stky |= stky_alu_float_overflow;
    } else {
      // A zero or a denormal sum. A denormal is cut down to a zero of its sign, so this function
      // never returns one.
      f.astat |= astat_az;
      result &= sign_bit;
    }
  }
  f.astat |= (result >> 31) << 2;  // AN
  return result;
}

[[gnu::always_inline]] inline u32 float_multiply(Flags& f, u32 x, u32 y) {
  // The cheap exponent test comes first, so ordinary operands skip the exact checks for NaN and
  // for infinity times zero.
  if ((is_special(x) || is_special(y)) &&
      (is_nan(x) || is_nan(y) || (is_inf(x) && is_zero(y)) || (is_zero(x) && is_inf(y)))) [[unlikely]] {
    f.astat |= astat_mi;
    f.stky |= stky_mul_invalid;
    return invalid_result;
  }
  const u32 result = as_bits(as_float(x) * as_float(y));
  // Moves the sign from bit 31 to bit 6 without a branch.
  f.astat |= (result >> 31) << 6;  // MN
  if (!is_normal(result)) [[unlikely]] {
    if (exponent(result) == 0xFF) {
      f.astat |= astat_mv;
      f.stky |= stky_mul_float_overflow;
    } else if (result & 0x7FFFFF) {
      // The exponent is zero and the fraction is not, so the product is denormal. It is reported
      // as an underflow but returned as it is, whereas float_add replaces such a result by zero.
      f.astat |= astat_mu;
      f.stky |= stky_mul_underflow;
    }
  }
  return result;
}

[[gnu::always_inline]] inline u32 float_abs(Flags& f, u32 x) {
  f.astat |= astat_af;
  // AS records the operand's sign, which the result no longer shows, and is set before the NaN
  // exit so that a negative NaN reports it too.
  if (x & sign_bit) f.astat |= astat_as;
  if (is_nan(x)) {
    f.astat |= astat_ai;
    f.stky |= stky_alu_invalid;
    return invalid_result;
  }
  if (exponent(x) == 0) {
    f.astat |= astat_az;
    return 0;
  }
  return x & ~sign_bit;
}

[[gnu::always_inline]] inline u32 float_min_max(Flags& f, u32 x, u32 y, bool maximum) {
  f.astat |= astat_af;
  if (is_nan(x) || is_nan(y)) {
    f.astat |= astat_ai;
    f.stky |= stky_alu_invalid;
    return invalid_result;
  }
  const float fx = as_float(x), fy = as_float(y);
  // The strict comparisons return y on a tie, which matters for zeros of unlike sign: the maximum
  // of +0.0 and -0.0 is whichever one is in y.
  const u32 result = maximum ? (fx > fy ? x : y) : (fx < fy ? x : y);
  // Compared as a float and not by its sign bit, so -0.0 sets AZ alone.
  if (as_float(result) < 0.0f) f.astat |= astat_an;
  if (is_zero(result)) f.astat |= astat_az;
  return result;
}

[[gnu::always_inline]] inline u32 float_by_scale(Flags& f, u32 x, u32 y) {
  // x is an integer and y a signed power of two: 3 with y = 2 gives 12.0, and with y = -1 gives
  // 1.5.
  const u32 result = as_bits(scale(float(i32(x)), i32(y)));
  f.astat |= astat_af | (is_zero(result) ? astat_az : 0) | (result & sign_bit ? astat_an : 0);
  return result;
}

[[gnu::always_inline]] inline u32 fix_by_scale(Flags& f, u32 x, u32 y) {
  // The scaling comes before the truncation, so fraction bits can be kept: 1.5 with y = 4 gives
  // 24. NaN and results out of range become 0x80000000.
  const u32 result = truncate_to_int(scale(as_float(x), i32(y)));
  f.astat |= astat_af | zn_flags(result);
  return result;
}

}  // namespace


// The order of the first steps matters: operands are read before any result is written, so rn may
// equal rx or ry, and an unlisted code returns before a flag is cleared.
[[gnu::always_inline]] inline void Core::alu(u32 op, u32 rn, u32 rx, u32 ry) {
  FlagScope scope(m_astat, m_stky);
  Flags& f = scope.f;
  auto set_fixed = [&](u32 n, u32 value, bool overflow) {
    m_r[n] = fixed_result(f, value, overflow, m_mode1);
  };
  const u32 x = m_r[rx];
  const u32 y = m_r[ry];
  if (!op_table.alu[op & 0xFF]) return;
  // Must be read before the flags are cleared below; operations 0x05, 0x06, 0x25 and 0x26 use the
  // carry left by an earlier one.
  const u32 carry_in = (f.astat & astat_ac) ? 1 : 0;
  f.astat &= ~0x3Fu;
  // Codes below 0x80 are the fixed-point ones and leave AF clear. Each listed code from 0x80 up
  // sets AF itself.
  if (op < 0x80) f.astat &= ~astat_af;
  switch (op) {
    case 0x01: {
      const u32 r = x + y;
      // An unsigned sum that wrapped is smaller than either operand: 0xFFFFFFFF + 1 gives 0, which
      // is below x, so AC is set.
      f.astat |= u32(r < x) * astat_ac;
      // Signed overflow happens when the result's sign differs from the signs of both operands.
      set_fixed(rn, r, ((x ^ r) & (y ^ r)) >> 31);
      break;
    }
    case 0x02: {
      const u32 r = x - y;
      // For subtraction AC means that no borrow was needed: 5 - 3 sets it, 3 - 5 leaves it clear.
      f.astat |= u32(y <= x) * astat_ac;
      set_fixed(rn, r, ((x ^ y) & (x ^ r)) >> 31);
      break;
    }
    case 0x05: {
      const u32 r = x + y + carry_in;
      const i64 wide = i64(i32(x)) + i32(y) + carry_in;
      // The wrap test alone misses one case: with y = 0xFFFFFFFF and the carry set, exactly 2^32
      // is added, so r equals x although a carry left the top.
      if (r < x || (carry_in && y == 0xFFFFFFFF)) f.astat |= astat_ac;
      set_fixed(rn, r, wide != i64(i32(r)));
      break;
    }
    case 0x06: {
      // A clear carry counts as a borrow: 5 - 3 gives 2 with the carry set and 1 without.
      const u32 r = x - y + carry_in - 1;
      const i64 wide = i64(i32(x)) - i32(y) + carry_in - 1;
      // With the carry clear and y = 0xFFFFFFFF, exactly 2^32 is subtracted and r equals x despite
      // the borrow, so that case is ruled out before x is compared with r.
      if ((carry_in || y != 0xFFFFFFFF) && x >= r) f.astat |= astat_ac;
      set_fixed(rn, r, wide != i64(i32(r)));
      break;
    }
    case 0x0A: {
      if (x == y) f.astat |= astat_az;
      if (i32(x) < i32(y)) f.astat |= astat_an;
      // The compare accumulator keeps the last eight "greater" results.
      u32 acc = (f.astat >> 24) >> 1;
      // The older results have just moved down one place, and the newest goes in at ASTAT bit 31:
      // a history of 0x80 followed by another "greater" becomes 0xC0, followed by anything else
      // 0x40.
      if (i32(x) > i32(y)) acc |= 0x80;
      f.astat = (f.astat & 0x00FFFFFF) | (acc << 24);
      break;
    }
    case 0x21: set_fixed(rn, x, false); break;
    case 0x22:
      if (x == 0) f.astat |= astat_ac;
      // 0x80000000 has no positive counterpart in 32 bits, so negating it is the one case that
      // overflows.
      set_fixed(rn, 0u - x, x == sign_bit);
      break;
    case 0x25:
    case 0x29: {
      // 0x29 adds one whatever the carry is, while 0x25 adds the carry itself.
      const u32 c = op == 0x29 ? 1 : carry_in;
      const u32 r = x + c;
      f.astat |= u32(r < x) * astat_ac;
      set_fixed(rn, r, i32(x) >= 0 && i32(r) < 0);
      break;
    }
    case 0x26:
    case 0x2A: {
      // 0x2A subtracts one. 0x26 does so only when the carry is clear and otherwise passes x
      // through.
      const u32 c = op == 0x2A ? 0 : carry_in;
      const u32 r = x + c - 1;
      // A borrow arises only when 0 is decremented and wraps to 0xFFFFFFFF, the one result greater
      // than x.
      f.astat |= u32(x >= r) * astat_ac;
      set_fixed(rn, r, i32(x) < 0 && i32(r) >= 0);
      break;
    }
    case 0x30:
      if (x & sign_bit) f.astat |= astat_as;
      set_fixed(rn, (x & sign_bit) ? 0u - x : x, x == sign_bit);
      break;
    case 0x40: set_fixed(rn, x & y, false); break;
    case 0x41: set_fixed(rn, x | y, false); break;
    case 0x42: set_fixed(rn, x ^ y, false); break;
    case 0x43: set_fixed(rn, ~x, false); break;
    case 0x61: set_fixed(rn, i32(x) < i32(y) ? x : y, false); break;
    case 0x62: set_fixed(rn, i32(x) > i32(y) ? x : y, false); break;
    case 0x63: {
      // The limit is the magnitude of y, taken in 64 bits because that of 0x80000000 does not fit
      // an i32. With x = 100 and y = -5 the result is 5.
      const i64 limit = i64(i32(y)) < 0 ? -i64(i32(y)) : i64(i32(y));
      i64 v = i32(x);
      if (v > limit) v = limit;
      if (v < -limit) v = -limit;
      set_fixed(rn, u32(v), false);
      break;
    }
    case 0x81: m_r[rn] = float_add(f, x, y, false, false); break;
    case 0x82: m_r[rn] = float_add(f, x, y, true, false); break;
    case 0x89: m_r[rn] = float_add(f, x, y, false, true); break;
    case 0x8A: {
      f.astat |= astat_af;
      const float fx = as_float(x), fy = as_float(y);
      if (fx == fy) f.astat |= astat_az;
      if (fx < fy) f.astat |= astat_an;
      break;
    }
    case 0x91: m_r[rn] = float_add(f, x & ~sign_bit, y & ~sign_bit, false, false); break;
    case 0x92: m_r[rn] = float_add(f, x & ~sign_bit, y & ~sign_bit, true, false); break;
    case 0xA1:
      f.astat |= astat_af | (is_zero(x) ? astat_az : 0) | (x & sign_bit ? astat_an : 0);
      m_r[rn] = x;
      break;
    case 0xA2: {
      const u32 r = x ^ sign_bit;
      f.astat |= astat_af | (is_zero(r) ? astat_az : 0) | (r & sign_bit ? astat_an : 0);
      m_r[rn] = r;
      break;
    }
    case 0xB0: m_r[rn] = float_abs(f, x); break;
    case 0xBD: {
      f.astat |= astat_af;
      const u32 sign = x & sign_bit;
      // A zero has no exponent to scale: it stays a zero of its sign.
      const i64 e = exponent(x) == 0 ? 0 : i64(i32(y)) + exponent(x);
      u32 r;
      if (e > 254) {
        r = sign | 0x7F800000;
        f.astat |= astat_av;
      } else if (e <= 0) {
        r = sign;
        f.astat |= astat_az;
      } else {
        r = (x & 0x807FFFFF) | (u32(e) << 23);
      }
      if (sign) f.astat |= astat_an;
      m_r[rn] = r;
      break;
    }
    case 0xC1: {
      f.astat |= astat_af;
      const u32 e = exponent(x);
      if (e == 127) {
        f.astat |= astat_az;
      } else if (e < 127) {
        f.astat |= astat_an;
      }
      m_r[rn] = u32(i32(e) - 127);
      // Removes the bias and stores the exponent as an integer: 8.0 has exponent field 130 and
      // gives 3.
      break;
    }
    case 0xC4: {
      f.astat |= astat_af;
      const u32 sign = x & sign_bit;
      const u32 e = exponent(x);
      u32 r;
      if (is_nan(x)) {
        f.astat |= astat_ai;
        f.stky |= stky_alu_invalid;
        r = invalid_result;
      } else if (is_zero(x)) {
        r = sign | 0x7F800000;
        f.astat |= astat_av;
      } else if (e == 0 || e > 252) {
        // Above 252 the reciprocal's exponent field, 253 - e, would be zero or less, which no
        // normal number has. Infinity also ends here and gives a zero of its sign.
        r = sign;
      } else {
        // The reciprocal of a number with exponent field e lies in the range of field 253 - e. For
        // 3.0, e = 128 gives 125, the range from 0.25 to 0.5 that holds 1/3. The top seven
        // fraction bits choose the seed.
        r = sign | ((253 - e) << 23) | seed_fraction(recip_seed[(x >> 16) & 0x7F]);
      }
      if (sign) f.astat |= astat_an;
      if (is_zero(r)) f.astat |= astat_az;
      m_r[rn] = r;
      break;
    }
    case 0xC5: {
      f.astat |= astat_af;
      const u32 sign = x & sign_bit;
      const i32 e = i32(exponent(x));
      u32 r;
      if (is_nan(x) || (sign && !is_zero(x))) {
        r = invalid_result;
      } else {
        // Halves the unbiased exponent, rounding down, and negates it. For 2.0 the shift gives 0
        // and the field 126, the range from 0.5 to 1 that holds 0.707; for 0.5 it gives -1 and the
        // field 127, which holds 1.414.
        const i32 biased = 126 - ((e - 127) >> 1);
        r = sign | ((u32(biased) << 23) & 0x7F800000) |
            seed_fraction(rsqrt_seed[(x >> 17) & 0x7F]);
      }
      if (x == sign_bit) f.astat |= astat_an;
      if (is_zero(r)) f.astat |= astat_az;
      if (is_zero(x)) f.astat |= astat_av;
      if (is_nan(x) || sign) {
        f.astat |= astat_ai;
        f.stky |= stky_alu_invalid;
      }
      m_r[rn] = r;
      break;
    }
    case 0xC9: {
      const u32 r = truncate_to_int(as_float(x));
      f.astat |= astat_af | zn_flags(r);
      m_r[rn] = r;
      break;
    }
    case 0xCA: {
      // A float carries 24 significant bits, so larger integers are rounded: 16777217 becomes
      // 16777216.0.
      const u32 r = as_bits(float(i32(x)));
      f.astat |= astat_af | zn_flags(r);
      m_r[rn] = r;
      break;
    }
    case 0xD9: m_r[rn] = fix_by_scale(f, x, y); break;
    case 0xDA: m_r[rn] = float_by_scale(f, x, y); break;
    case 0xE0:
      f.astat |= astat_af;
      m_r[rn] = (x & ~sign_bit) | (y & sign_bit);
      break;
    case 0xE1: m_r[rn] = float_min_max(f, x, y, false); break;
    case 0xE2: m_r[rn] = float_min_max(f, x, y, true); break;
    case 0xE3: {
      f.astat |= astat_af;
      // The sign of y is dropped, so the range is always symmetric: x = -7.0 with y = 5.0 or -5.0
      // gives -5.0.
      const u32 limit = y & ~sign_bit;
      if (is_nan(x) || is_nan(y)) {
        m_r[rn] = x;
        break;
      }
      const float fx = as_float(x), fl = as_float(limit);
      u32 r = x;
      if (fx > fl) r = limit;
      if (fx < -fl) r = limit | sign_bit;
      m_r[rn] = r;
      break;
    }
    default:
      if (op >= 0x70 && op <= 0x7F) {
        const u32 sum = x + y;
        const u32 difference = x - y;
        if (sum & sign_bit) f.astat |= astat_an;
        if (sum == 0) f.astat |= astat_az;
        m_r[rn] = sum;
        // The low four bits of the code name this register: 0x73 puts the difference in register
        // 3. It is written last, so it stays if rn is the same register.
        m_r[op & 15] = difference;
      } else if (op >= 0xF0) {
        f.astat |= astat_af;
        const float fx = as_float(flush(x)), fy = as_float(flush(y));
        m_r[rn] = as_bits(fx + fy);
        m_r[op & 15] = as_bits(fx - fy);
      }
      break;
  }
}

[[gnu::always_inline]] inline void Core::multiplier(u32 op, u32 rn, u32 rx, u32 ry) {
  FlagScope scope(m_astat, m_stky);
  Flags& f = scope.f;
  const u32 x = m_r[rx];
  const u32 y = m_r[ry];
  // There is no table of valid codes for this unit. Each case that sets flags clears them itself,
  // so unknown codes and the two accumulator clears leave ASTAT alone.
  switch (op) {
    case 0x14: m_mrf = 0; break;
    case 0x16: m_mrb = 0; break;
    case 0x30:
      // The mask covers bits 6-9, the multiplier's own flags, so the ALU's flags in bits 0-5
      // survive.
      f.astat &= ~0x3C0u;
      m_r[rn] = float_multiply(f, x, y);
      break;
    case 0x40: {
      f.astat &= ~0x3C0u;
      const u64 p = u64(x) * y;
      // The unsigned product overflows when anything lies above 32 bits: 0x10000 * 0x10000 is
      // 2^32, which sets MV and stores 0.
      if (p >> 32) {
        f.astat |= astat_mv;
        f.stky |= stky_mul_fixed_overflow;
      }
      if (p & sign_bit) f.astat |= astat_mn;
      m_r[rn] = u32(p);
      break;
    }
    case 0x70: {
      f.astat &= ~0x3C0u;
      const i64 p = i64(i32(x)) * i32(y);
      const u32 upper = u32(u64(p) >> 32);
      // The upper half of a small negative product is all ones, as in -2 * 3, so that pattern must
      // pass as well as zero.
      if (upper != 0 && upper != 0xFFFFFFFF) {
        f.astat |= astat_mv;
        f.stky |= stky_mul_fixed_overflow;
      }
      if (u64(p) & sign_bit) f.astat |= astat_mn;
      m_r[rn] = u32(u64(p));
      break;
    }
    case 0xB0:
    case 0xB2: {
      f.astat &= ~0x3C0u;
      u64& acc = op == 0xB0 ? m_mrf : m_mrb;
      // The full 64-bit signed product is added, as unsigned so that a wrap is well defined. The
      // register then receives only the low 32 bits, while the accumulator keeps the rest.
      acc += u64(i64(i32(x)) * i32(y));
      m_r[rn] = u32(acc);
      break;
    }
    default: break;
  }
}

[[gnu::always_inline]] inline void Core::shifter(u32 op, u32 rn, u32 rx, u32 ry) {
  FlagScope scope(m_astat, m_stky);
  Flags& f = scope.f;
  const u32 x = m_r[rx];
  const u32 y = m_r[ry];
  // For the field operations y packs a bit position in bits 0-5 and a length in bits 6-11: 0x208
  // means eight bits starting at bit 8.
  const u32 pos = y & 0x3F;
  const u32 len = (y >> 6) & 0x3F;
  if (!op_table.shift[op & 0x3F]) return;
  f.astat &= ~(astat_sv | astat_sz | astat_ss);
  auto sz = [&](u32 v) {
    if (v == 0) f.astat |= astat_sz;
  };
  switch (op) {
    case 0x00: {
      const i32 count = i32(y);
      const u32 r = logical_shift(x, count);
      if (count > 0) f.astat |= astat_sv;
      sz(r);
      m_r[rn] = r;
      break;
    }
    case 0x02: {
      const u32 r = rotate(x, i32(y));
      sz(r);
      m_r[rn] = r;
      break;
    }
    case 0x08: {
      // Only the low byte counts, as a signed number: 0xFC shifts right by four.
      const i32 count = i8(u8(y));
      const u32 shifted = logical_shift(x, count);
      if (count > 0) f.astat |= astat_sv;
      sz(shifted);
      m_r[rn] |= shifted;
      break;
    }
    case 0x10:
    case 0x12: {
      u32 r = 0;
      if (len != 0 && pos < 32) {
        r = (x >> pos) & mask_bits(len);
        // The sign is extended only if the field lies wholly inside the register. That condition
        // also keeps len at 32 or less, so the shift by len - 1 stays defined.
        if (op == 0x12 && pos + len <= 32 && ((r >> (len - 1)) & 1)) r |= ~mask_bits(len);
      }
      if (pos + len > 32) f.astat |= astat_sv;
      sz(r);
      m_r[rn] = r;
      break;
    }
    case 0x19:
      // The field is merged by OR, so bits already set in rn stay set: x = 0xAB at position 8 with
      // length 8 adds 0xAB00.
      if (len != 0 && pos < 32) m_r[rn] |= (x & mask_bits(len)) << pos;
      if (pos + len > 32) f.astat |= astat_sv;
      sz(m_r[rn]);
      break;
    case 0x30:
    case 0x31: {
      // The whole register is the bit number. Beyond 31 the shift below would be undefined, so x
      // is copied unchanged and SV reports it.
      if (y > 31) {
        f.astat |= astat_sv;
        sz(x);
        m_r[rn] = x;
        break;
      }
      const u32 r = op == 0x30 ? x | (1u << y) : x & ~(1u << y);
      // Only clearing a bit can leave zero; a result with a bit just set never is.
      if (op == 0x31) sz(r);
      m_r[rn] = r;
      break;
    }
    case 0x33:
      // A bit test writes no register. SZ means the bit is clear, and a bit number outside the
      // word counts as clear with SV set too.
      if (y > 31) {
        f.astat |= astat_sv | astat_sz;
      } else if (!((x >> y) & 1)) {
        f.astat |= astat_sz;
      }
      break;
    default: break;
  }
}

// The immediate counterpart of shifter: the count, bit number or position and length come from
// data instead of a register. The numbers are masked here, since this entry takes them as plain
// arguments.
void Core::shift_op(u32 op, u32 data, u32 rn, u32 rx) {
  FlagScope scope(m_astat, m_stky);
  Flags& f = scope.f;
  const u32 x = m_r[rx & 15];
  rn &= 15;
  const i32 count = i8(u8(data));
  const u32 pos = data & 0x3F;
  const u32 len = (data >> 6) & 0x3F;
  if (!op_table.shift_imm[op & 0x3F]) return;
  f.astat &= ~(astat_sv | astat_sz | astat_ss);
  // Writes rn, so an operation that merges with the old rn has to read it in the argument, as 0x19
  // does.
  auto finish = [&](u32 v) {
    if (v == 0) f.astat |= astat_sz;
    m_r[rn] = v;
  };
  auto field_overflow = [&] {
    if (pos + len > 32) f.astat |= astat_sv;
  };
  auto deposit = [&](bool sign_extend) -> u32 {
    if (len == 0 || pos >= 32) return 0;
    // A field wider than the register is the whole register.
    const u32 width = len > 32 ? 32 : len;
    u32 field = x & mask_bits(width);
    // The sign is extended before the field is moved, so it fills everything above it: x = 0x80
    // with length 8 and position 4 gives 0xFFFFF800.
    if (sign_extend && ((field >> (width - 1)) & 1)) field |= ~mask_bits(width);
    return field << pos;
  };
  switch (op & 0x3F) {
    case 0x00:
      if (count > 0) f.astat |= astat_sv;
      finish(logical_shift(x, count));
      break;
    case 0x01: {
      u32 r;
      if (count >= 0) {
        if (count > 0) f.astat |= astat_sv;
        r = logical_shift(x, count);
      } else {
        // An arithmetic right shift by 31 already leaves nothing but copies of the sign, so longer
        // counts are held there to stay defined.
        r = u32(i32(x) >> (count < -31 ? 31 : -count));
      }
      finish(r);
      break;
    }
    case 0x02: finish(rotate(x, count)); break;
    case 0x08: {
      if (count > 0) f.astat |= astat_sv;
      const u32 shifted = logical_shift(x, count);
      // SZ reflects the shifted bits alone, not the merged register, which is why finish is not
      // used here.
      if (shifted == 0) f.astat |= astat_sz;
      m_r[rn] |= shifted;
      break;
    }
    case 0x10:
    case 0x12: {
      u32 r = 0;
      if (len != 0 && pos < 32) {
        r = (x >> pos) & mask_bits(len);
        if ((op & 0x3F) == 0x12 && pos + len <= 32 && ((r >> (len - 1)) & 1)) {
          r |= ~mask_bits(len);
        }
      }
      finish(r);
      field_overflow();
      break;
    }
    case 0x11: finish(deposit(false)); field_overflow(); break;
    case 0x13: finish(deposit(true)); field_overflow(); break;
    case 0x19: finish(m_r[rn] | deposit(false)); field_overflow(); break;
    case 0x30:
    case 0x31:
    case 0x32: {
      if (data > 31) {
        f.astat |= astat_sv;
        finish(x);
        break;
      }
      const u32 b = 1u << data;
      const u32 o = op & 0x3F;
      finish(o == 0x30 ? x | b : o == 0x31 ? x & ~b : x ^ b);
      break;
    }
    case 0x33:
      if (data > 31) {
        f.astat |= astat_sv | astat_sz;
      } else if (!((x >> data) & 1)) {
        f.astat |= astat_sz;
      }
      break;
    default: break;
  }
}

[[gnu::always_inline]] inline void Core::multifunction(u32 op, const u8* reg) {
  FlagScope scope(m_astat, m_stky);
  Flags& f = scope.f;
  const u32 rm = reg[0];
  const u32 ra = reg[1];
  const u32 rxm = reg[2];
  const u32 rym = reg[3];
  const u32 rxa = reg[4];
  const u32 rya = reg[5];
  // Every operand is read before any result is written, so both halves see the old registers even
  // where a destination is also a source.
  const u32 xm = m_r[rxm], ym = m_r[rym], xa = m_r[rxa], ya = m_r[rya];

  if (op >= 0x30) {
    // Clears bits 0-9, the flags of the ALU and of the multiplier together, because both units
    // run.
    f.astat &= ~0x3FFu;
    const u32 product = float_multiply(f, xm, ym);
    const float fx = as_float(flush(xa)), fy = as_float(flush(ya));
    f.astat |= astat_af;
    m_r[rm] = product;
    m_r[ra] = as_bits(fx + fy);
    // Written last, so the difference wins if its register, the low four bits of op, is also rm or
    // ra.
    m_r[op & 15] = as_bits(fx - fy);
    return;
  }
  switch (op) {
    // In the two accumulator transfers rm is not a register: zero selects m_mrf and any other
    // value m_mrb. A read takes the low 32 bits, while the write below sign-extends to 64.
    case 0x00: m_r[ra] = u32(rm ? m_mrb : m_mrf); break;
    case 0x01: (rm ? m_mrb : m_mrf) = u64(i64(i32(m_r[ra]))); break;
    case 0x04:
    case 0x05: {
      f.astat &= ~0x7FFu;
      const i64 p = i64(i32(xm)) * i32(ym);
      // Treats the operands as signed fractions with 31 fraction bits. 0.5 * 0.5 is 0x40000000
      // squared, or 2^60, and shifting by 31 leaves 0x20000000, which is 0.25.
      m_r[rm] = u32(u64(p >> 31));
      m_r[ra] = op == 0x04 ? xa + ya : xa - ya;
      break;
    }
    case 0x18:
    case 0x19:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F: {
      f.astat &= ~0x3FFu;
      const u32 product = float_multiply(f, xm, ym);
      u32 a;
      switch (op) {
        case 0x18: a = float_add(f, xa, ya, false, false); break;
        case 0x19: a = float_add(f, xa, ya, true, false); break;
        case 0x1C: a = float_add(f, xa, ya, false, true); break;
        case 0x1D: a = float_abs(f, xa); break;
        case 0x1E: a = float_min_max(f, xa, ya, true); break;
        default: a = float_min_max(f, xa, ya, false); break;
      }
      m_r[rm] = product;
      // Comes after the product, so the ALU result stays when rm and ra are the same register.
      m_r[ra] = a;
      break;
    }
    case 0x1A:
    case 0x1B: {
      // The product is written before the ALU half reads its operands.
      f.astat &= ~0x3FFu;
      m_r[rm] = float_multiply(f, xm, ym);
      // Read again instead of using xa and ya, since rm may name one of these registers and the
      // new product must then be seen.
      const u32 x = m_r[rxa], y = m_r[rya];
      m_r[ra] = op == 0x1A ? float_by_scale(f, x, y) : fix_by_scale(f, x, y);
      break;
    }
    default: break;
  }
}


// Each operation has a handler of its own, chosen once when the word is
// decoded: the operation code is then a constant and the unit and operation
// switches fold away. Compute-only instructions that always execute run the
// operation's handler as their row.
struct ComputeRows {
  template <u32 Op>
  static void alu(Core& c, const Core::Decoded& d) {
    c.alu(Op, d.reg[0], d.reg[1], d.reg[2]);
  }
  template <u32 Op>
  static void multiplier(Core& c, const Core::Decoded& d) {
    c.multiplier(Op, d.reg[0], d.reg[1], d.reg[2]);
  }
  template <u32 Op>
  static void shifter(Core& c, const Core::Decoded& d) {
    c.shifter(Op, d.reg[0], d.reg[1], d.reg[2]);
  }
  template <u32 Op>
  static void multifunction(Core& c, const Core::Decoded& d) {
    c.multifunction(Op, d.reg);
  }
  // Serves the empty compute and the unused unit code 3, so d.compute can be called without a null
  // test.
  static void nothing(Core&, const Core::Decoded&) {}
};

namespace {
template <size_t... I>
constexpr std::array<Core::Row, sizeof...(I)> alu_ops(std::index_sequence<I...>) {
  return {&ComputeRows::alu<u32(I)>...};
}
template <size_t... I>
constexpr std::array<Core::Row, sizeof...(I)> multiplier_ops(std::index_sequence<I...>) {
  return {&ComputeRows::multiplier<u32(I)>...};
}
template <size_t... I>
constexpr std::array<Core::Row, sizeof...(I)> shifter_ops(std::index_sequence<I...>) {
  return {&ComputeRows::shifter<u32(I)>...};
}
template <size_t... I>
constexpr std::array<Core::Row, sizeof...(I)> multifunction_ops(std::index_sequence<I...>) {
  return {&ComputeRows::multifunction<u32(I)>...};
}
// Entry k is the handler for code k. Each table is as long as its masked code field can count, 256
// for eight bits and 64 for six, so decode_compute needs no range check.
constexpr auto s_alu_ops = alu_ops(std::make_index_sequence<256>{});
constexpr auto s_multiplier_ops = multiplier_ops(std::make_index_sequence<256>{});
constexpr auto s_shifter_ops = shifter_ops(std::make_index_sequence<64>{});
constexpr auto s_multifunction_ops = multifunction_ops(std::make_index_sequence<64>{});
}  // namespace

void Core::decode_compute(u32 field, Decoded& d) {
  auto& reg = d.reg;
  for (auto& r : reg) r = 0;
  // An all-zero field is the empty compute.
  if (field == 0) {
    d.compute = &ComputeRows::nothing;
    return;
  }
  // Bit 22 separates the two layouts and must be tested first, because bits 20 and 21 are part of
  // the operation code in one and the unit number in the other.
  if (field & (1u << 22)) {
    d.compute = s_multifunction_ops[(field >> 16) & 0x3F];
    reg[0] = u8((field >> 12) & 15);
    reg[1] = u8((field >> 8) & 15);
    // The four sources have only two bits each, and each draws on its own group: registers 0-3 and
    // 4-7 for the multiplier, 8-11 and 12-15 for the ALU.
    reg[2] = u8((field >> 6) & 3);
    reg[3] = u8(4 + ((field >> 4) & 3));
    reg[4] = u8(8 + ((field >> 2) & 3));
    reg[5] = u8(12 + (field & 3));
    return;
  }
  switch ((field >> 20) & 3) {
    case 0: d.compute = s_alu_ops[(field >> 12) & 0xFF]; break;
    case 1: d.compute = s_multiplier_ops[(field >> 12) & 0xFF]; break;
    // The shifter's code is six bits starting at bit 14, not eight from bit 12 as in the other two
    // units.
    case 2: d.compute = s_shifter_ops[(field >> 14) & 0x3F]; break;
    default: d.compute = &ComputeRows::nothing; break;
  }
  reg[0] = u8((field >> 8) & 15);
  reg[1] = u8((field >> 4) & 15);
  reg[2] = u8(field & 15);
}

// The compute field of any instruction, through the operation's handler.
void Core::compute(u32 field) {
  // Only the handler and the register numbers are filled in, which is all that the compute
  // handlers read. The field is decoded again on every call.
  Decoded d;
  decode_compute(field, d);
  d.compute(*this, d);
}

}  // namespace vrn::cpu::sharc
