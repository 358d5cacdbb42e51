// The KB's real-number unit. Single reals live in one register, long reals in
// an even/odd pair, and fp0-fp3 hold values at full precision; every
// operation runs in host double precision.
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>

#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {
namespace {

// Functions of (x = src1, y = src2).
double f_atan(double x, double y) { return std::atan2(y, x); }
double f_logep(double x, double y) { return y * std::log2(x + 1.0); }
double f_log(double x, double y) { return y * std::log2(x); }
double f_rem(double x, double y) { return std::fmod(y, x); }
double f_sqrt(double x, double) { return std::sqrt(x); }
double f_exp(double x, double) { return std::exp2(x) - 1.0; }
double f_logbn(double x, double) { return std::logb(x); }
double f_sin(double x, double) { return std::sin(x); }
double f_cos(double x, double) { return std::cos(x); }
double f_tan(double x, double) { return std::tan(x); }
double f_move(double x, double) { return x; }
double f_div(double x, double y) { return y / x; }
double f_mul(double x, double y) { return y * x; }
double f_sub(double x, double y) { return y - x; }
double f_add(double x, double y) { return y + x; }

// Out-of-range and NaN conversions saturate: NaN gives the most negative
// integer (the "integer indefinite" of the host's converter), values beyond
// either end give that end. No host conversion with undefined behaviour runs.
i32 to_i32(double v) {
  if (std::isnan(v)) return INT32_MIN;
  if (v >= 2147483648.0) return INT32_MAX;
  if (v < -2147483648.0) return INT32_MIN;
  return i32(v);
}

i64 to_i64(double v) {
  if (std::isnan(v)) return INT64_MIN;
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v < -9223372036854775808.0) return INT64_MIN;
  return i64(v);
}

// The 80-bit extended form: 64-bit mantissa with an explicit integer bit and
// a sign-and-exponent half word with bias 16383.
struct Extended {
  u64 mantissa;
  u16 sign_exponent;
};

Extended to_extended(double d) {
  const u16 sign = std::signbit(d) ? 0x8000 : 0;
  if (std::isnan(d)) {
    u64 bits;
    std::memcpy(&bits, &d, 8);
    return {0xC000000000000000ull | ((bits & 0xFFFFFFFFFFFFFull) << 11), u16(sign | 0x7FFF)};
  }
  if (std::isinf(d)) return {0x8000000000000000ull, u16(sign | 0x7FFF)};
  if (d == 0.0) return {0, sign};
  int e = 0;
  const double m = std::frexp(std::fabs(d), &e);  // m in [0.5, 1)
  const u64 mantissa = u64(std::ldexp(m, 64));
  return {mantissa, u16(sign | u16(e - 1 + 16383))};
}

double from_extended(Extended x) {
  const u32 exponent = x.sign_exponent & 0x7FFF;
  const bool negative = (x.sign_exponent & 0x8000) != 0;
  if (exponent == 0x7FFF) {
    u64 bits;
    if ((x.mantissa & 0x7FFFFFFFFFFFFFFFull) == 0) {
      bits = 0x7FF0000000000000ull;
    } else {
      bits = 0x7FF8000000000000ull | ((x.mantissa >> 11) & 0xFFFFFFFFFFFFFull);
    }
    if (negative) bits |= 0x8000000000000000ull;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  const int scale = int(exponent < 1 ? 1 : exponent) - 16446;
  const double value = std::ldexp(double(x.mantissa), scale);
  return negative ? -value : value;
}

}  // namespace

void Core::install_floating(OpEntry* t) {
  struct Entry {
    u32 opcode, sub;
    Handler fn;
    i32 cycles;
  };
  static const Entry entries[] = {
      {0x67, 4, &Core::thunk<&Core::op_cvtir>, 30},
      {0x67, 5, &Core::thunk<&Core::op_cvtilr>, 30},
      {0x67, 6, &Core::thunk<&Core::op_scalerl>, 30},
      {0x67, 7, &Core::thunk<&Core::op_scaler>, 30},
      {0x68, 0, &Core::thunk<&Core::op_real<f_atan>>, 267},
      {0x68, 1, &Core::thunk<&Core::op_real<f_logep>>, 400},
      {0x68, 2, &Core::thunk<&Core::op_real<f_log>>, 438},
      {0x68, 3, &Core::thunk<&Core::op_real<f_rem>>, 67},
      {0x68, 5, &Core::thunk<&Core::op_cmpr>, 10},
      {0x68, 8, &Core::thunk<&Core::op_real<f_sqrt>>, 104},
      {0x68, 9, &Core::thunk<&Core::op_real<f_exp>>, 334},
      {0x68, 10, &Core::thunk<&Core::op_real<f_logbn>>, 37},
      {0x68, 11, &Core::thunk<&Core::op_roundr>, 69},
      {0x68, 12, &Core::thunk<&Core::op_real<f_sin>>, 406},
      {0x68, 13, &Core::thunk<&Core::op_real<f_cos>>, 406},
      {0x68, 14, &Core::thunk<&Core::op_real<f_tan>>, 293},
      {0x69, 0, &Core::thunk<&Core::op_long_real<f_atan>>, 350},
      {0x69, 2, &Core::thunk<&Core::op_long_real<f_log>>, 438},
      {0x69, 5, &Core::thunk<&Core::op_cmprl>, 12},
      {0x69, 8, &Core::thunk<&Core::op_long_real<f_sqrt>>, 104},
      {0x69, 9, &Core::thunk<&Core::op_long_real<f_exp>>, 334},
      {0x69, 10, &Core::thunk<&Core::op_long_real<f_logbn>>, 37},
      {0x69, 11, &Core::thunk<&Core::op_roundrl>, 70},
      {0x69, 12, &Core::thunk<&Core::op_long_real<f_sin>>, 441},
      {0x69, 13, &Core::thunk<&Core::op_long_real<f_cos>>, 441},
      {0x69, 14, &Core::thunk<&Core::op_long_real<f_tan>>, 323},
      {0x6C, 0, &Core::thunk<&Core::op_cvtri>, 33},
      {0x6C, 1, &Core::thunk<&Core::op_cvtril>, 35},
      {0x6C, 2, &Core::thunk<&Core::op_cvtzri>, 43},
      {0x6C, 3, &Core::thunk<&Core::op_cvtzril>, 44},
      {0x6C, 9, &Core::thunk<&Core::op_real<f_move>>, 5},       // movr
      {0x6D, 9, &Core::thunk<&Core::op_long_real<f_move>>, 6},  // movrl
      {0x6E, 1, &Core::thunk<&Core::op_movre>, 8},
      {0x6E, 9, &Core::thunk<&Core::op_movre>, 8},
      {0x6E, 2, &Core::thunk<&Core::op_cpysre>, 8},
      {0x78, 11, &Core::thunk<&Core::op_real<f_div>>, 35},
      {0x78, 12, &Core::thunk<&Core::op_real<f_mul>>, 18},
      {0x78, 13, &Core::thunk<&Core::op_real<f_sub>>, 10},
      {0x78, 15, &Core::thunk<&Core::op_real<f_add>>, 10},
      {0x79, 11, &Core::thunk<&Core::op_long_real<f_div>>, 77},
      {0x79, 12, &Core::thunk<&Core::op_long_real<f_mul>>, 36},
      {0x79, 13, &Core::thunk<&Core::op_long_real<f_sub>>, 13},
      {0x79, 15, &Core::thunk<&Core::op_long_real<f_add>>, 13},
  };
  for (const auto& e : entries) t[reg_index(e.opcode, e.sub)] = {e.fn, e.cycles, true};
}

// A literal real operand names fp0-fp3, the constant 1.0 (0x16) or 0.0.
double Core::real_source(u32 field, bool literal) const {
  if (literal) return field < 4 ? m_fp[field] : field == 0x16 ? 1.0 : 0.0;
  return double(std::bit_cast<float>(m_r[field]));
}

double Core::long_real_source(u32 field, bool literal) const {
  if (literal) return field < 4 ? m_fp[field] : field == 0x16 ? 1.0 : 0.0;
  const u32 n = field & ~1u;
  return std::bit_cast<double>(u64(m_r[n]) | u64(m_r[n | 1]) << 32);
}

void Core::set_real(u32 word, double value) {
  const u32 dst = dst_field(word);
  if (word & 0x2000) {
    if (dst > 3) fail("I960: %x: set_rif on literal?\n", m_pip);
    m_fp[dst] = value;
  } else {
    m_r[dst] = std::bit_cast<u32>(float(value));
  }
}

void Core::set_long_real(u32 word, double value) {
  const u32 dst = dst_field(word);
  if (word & 0x2000) {
    if (dst > 3) fail("I960: %x: set_rifl on literal?\n", m_pip);
    m_fp[dst] = value;
  } else {
    const u64 bits = std::bit_cast<u64>(value);
    m_r[dst & ~1u] = u32(bits);
    m_r[dst | 1] = u32(bits >> 32);
  }
}

double Core::round_by_mode(double value) const {
  if (std::fegetround() != FE_TONEAREST) std::fesetround(FE_TONEAREST);
  switch (m_ac >> 30) {
    case 0: return std::nearbyint(value);  // nearest, ties to even
    case 1: return std::floor(value);
    case 2: return std::ceil(value);
    default: return std::trunc(value);
  }
}

template <double (*F)(double, double)>
void Core::op_real(u32 word) {
  const double x = real_source(word & 31, word & 0x800);
  const double y = real_source((word >> 14) & 31, word & 0x1000);
  set_real(word, F(x, y));
}

template <double (*F)(double, double)>
void Core::op_long_real(u32 word) {
  const double x = long_real_source(word & 31, word & 0x800);
  const double y = long_real_source((word >> 14) & 31, word & 0x1000);
  set_long_real(word, F(x, y));
}

void Core::op_cvtir(u32 word) { set_real(word, double(i32(src1(word)))); }

void Core::op_cvtilr(u32 word) { set_long_real(word, double(i32(src1(word)))); }

void Core::op_scalerl(u32 word) {
  const double y = long_real_source((word >> 14) & 31, word & 0x1000);
  set_long_real(word, std::ldexp(y, int(i32(src1(word)))));
}

void Core::op_scaler(u32 word) {
  const double y = real_source((word >> 14) & 31, word & 0x1000);
  set_real(word, std::ldexp(y, int(i32(src1(word)))));
}

void Core::op_roundr(u32 word) {
  set_real(word, round_by_mode(real_source(word & 31, word & 0x800)));
}

void Core::op_roundrl(u32 word) {
  set_long_real(word, round_by_mode(long_real_source(word & 31, word & 0x800)));
}

namespace {
u32 real_condition(double x, double y) {
  if (x < y) return 4;
  if (x == y) return 2;
  if (x > y) return 1;
  return 0;  // unordered
}
}  // namespace

void Core::op_cmpr(u32 word) {
  set_condition(real_condition(real_source(word & 31, word & 0x800),
                               real_source((word >> 14) & 31, word & 0x1000)));
}

void Core::op_cmprl(u32 word) {
  set_condition(real_condition(long_real_source(word & 31, word & 0x800),
                               long_real_source((word >> 14) & 31, word & 0x1000)));
}

void Core::op_cvtri(u32 word) {
  set_ri(word, u32(to_i32(round_by_mode(real_source(word & 31, word & 0x800)))));
}

void Core::op_cvtril(u32 word) {
  set_ri64(word, u64(to_i64(round_by_mode(real_source(word & 31, word & 0x800)))));
}

void Core::op_cvtzri(u32 word) {
  set_ri(word, u32(to_i32(std::trunc(real_source(word & 31, word & 0x800)))));
}

void Core::op_cvtzril(u32 word) {
  set_ri64(word, u64(to_i64(std::trunc(real_source(word & 31, word & 0x800)))));
}

void Core::op_movre(u32 word) {
  const u32 src = word & 31;
  Extended value;
  if (word & 0x800) {
    value = to_extended(src < 4 ? m_fp[src] : src == 0x16 ? 1.0 : 0.0);
  } else {
    const u32 n = src & ~3u;
    value = {u64(m_r[n]) | u64(m_r[n + 1]) << 32, u16(m_r[n + 2])};
  }
  const u32 dst = dst_field(word);
  if (word & 0x2000) {
    if (dst > 3) fail("i960: %x: movre to literal?\n", m_pip);
    m_fp[dst & 3] = from_extended(value);
  } else {
    const u32 n = dst & ~3u;
    m_r[n] = u32(value.mantissa);
    m_r[n + 1] = u32(value.mantissa >> 32);
    m_r[n + 2] = value.sign_exponent;
  }
}

void Core::op_cpysre(u32 word) {
  const double x = long_real_source(word & 31, word & 0x800);
  const double y = long_real_source((word >> 14) & 31, word & 0x1000);
  const double magnitude = std::fabs(x);
  set_long_real(word, y >= 0 ? magnitude : -magnitude);
}

}  // namespace vrn::cpu::i960
