#pragma once
// Floating-point rules shared by the interpreter and compiled code: the
// bit-exact conversions of lfs and stfs, the FPRF classes, the integer
// conversion's result pattern and the choice of NaN operands. Arithmetic
// itself is the host's IEEE double arithmetic under the guest rounding mode.
#include <bit>

#include "base/types.h"

namespace vrn::cpu::ppc {

inline constexpr u64 fp_quiet_bit = u64(1) << 51;

constexpr bool is_nan_bits(u64 bits) { return (bits & 0x7FFFFFFFFFFFFFFF) > 0x7FF0000000000000; }
inline bool is_nan(double v) { return is_nan_bits(std::bit_cast<u64>(v)); }
// A NaN whose fraction's top bit is clear.
constexpr bool is_signalling_nan_bits(u64 bits) {
  return is_nan_bits(bits) && !(bits & fp_quiet_bit);
}
inline double quieted(double v) { return std::bit_cast<double>(std::bit_cast<u64>(v) | fp_quiet_bit); }

// lfs: infinities and NaNs are widened bit by bit, so a signalling NaN
// stays signalling; every other single, denormals too, converts exactly.
inline double single_to_double(u32 bits) {
  if ((bits & 0x7F800000) == 0x7F800000) {
    return std::bit_cast<double>(u64(bits & 0x80000000) << 32 | 0x7FF0000000000000 |
                                 u64(bits & 0x7FFFFF) << 29);
  }
  return double(std::bit_cast<float>(bits));
}

// stfs: the architected store conversion, which truncates instead of
// rounding. Above the single denormal range (and for infinities and NaNs)
// the top bits are kept; in it the fraction is shifted into a denormal;
// below it only the sign remains.
constexpr u32 double_to_single_bits(u64 bits) {
  const u32 e = u32(bits >> 52) & 0x7FF;
  const u32 sign = u32(bits >> 32) & 0x80000000;
  if (e > 896) return u32(bits >> 32 & 0xC0000000) | u32(bits >> 29 & 0x3FFFFFFF);
  if (e < 874) return sign;
  return sign | u32(((bits & 0xFFFFFFFFFFFFF) | u64(1) << 52) >> (926 - e));
}

// FPRF codes (the class bit, then FL, FG, FE, FU).
constexpr u32 fprf_class(u64 bits) {
  const bool negative = bits >> 63;
  const u64 magnitude = bits & 0x7FFFFFFFFFFFFFFF;
  if (magnitude > 0x7FF0000000000000) return 0x11;
  if (magnitude == 0x7FF0000000000000) return negative ? 0x09 : 0x05;
  if (magnitude == 0) return negative ? 0x12 : 0x02;
  if (magnitude < 0x0010000000000000) return negative ? 0x18 : 0x14;
  return negative ? 0x08 : 0x04;
}

// The whole register after fctiw or fctiwz, from the value already rounded
// to an integral double: saturation is decided on the rounded value.
inline u64 integer_result_bits(double rounded) {
  if (is_nan(rounded) || rounded < -2147483648.0) return 0xFFFFFFFF80000000;
  if (rounded > 2147483647.0) return 0x7FFFFFFF;
  return u32(i32(rounded));
}

// x * y + z rounded once. A NaN operand gives the first NaN of x, z, y,
// quieted: the PowerPC's order frA, frB, frC for frA * frC + frB.
double fused_multiply_add(double x, double y, double z);

}  // namespace vrn::cpu::ppc
