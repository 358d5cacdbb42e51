// Float add, subtract and multiply at the exponent edges (zero, denormal,
// smallest and largest normal, infinity, NaN, of both signs), alone and in
// the multifunction form, against the chip's rules written out plainly:
// denormal operands are zeros of their sign, a zero or denormal sum is a
// zero of its sign with AZ, an infinite result sets the overflow flag, and
// NaN operands or opposing infinities give the all-ones NaN.
#include <cmath>

#include "sharc_fixture.h"

namespace sharc_test {
namespace {

constexpr u32 AZ = 1u << 0, AV = 1u << 1, AN = 1u << 2, AI = 1u << 5, MN = 1u << 6,
              MV = 1u << 7, MU = 1u << 8, MI = 1u << 9, AF = 1u << 10;
constexpr u32 alu_flags = AZ | AV | AN | AI | AF, mul_flags = MN | MV | MU | MI;

float as_float(u32 v) { return std::bit_cast<float>(v); }
u32 exp_of(u32 v) { return (v >> 23) & 0xFF; }
bool nan(u32 v) { return exp_of(v) == 0xFF && (v & 0x7FFFFF); }
bool inf(u32 v) { return (v & 0x7FFFFFFF) == 0x7F800000; }
bool zero(u32 v) { return (v & 0x7FFFFFFF) == 0; }

struct Result {
  u32 value;
  u32 astat;
};

Result reference_add(u32 x, u32 y, bool subtract) {
  const bool opposing = subtract ? !((x ^ y) >> 31) : ((x ^ y) >> 31);
  if (nan(x) || nan(y) || (inf(x) && inf(y) && opposing)) return {0xFFFFFFFF, AI | AN | AF};
  const float fx = exp_of(x) == 0 ? std::copysign(0.0f, std::bit_cast<float>(x)) : as_float(x);
  const float fy = exp_of(y) == 0 ? std::copysign(0.0f, std::bit_cast<float>(y)) : as_float(y);
  u32 r = std::bit_cast<u32>(subtract ? fx - fy : fx + fy);
  u32 astat = AF;
  if (exp_of(r) == 0xFF) astat |= AV;
  if (exp_of(r) == 0) {
    astat |= AZ;
    r &= 0x80000000;
  }
  if (r >> 31) astat |= AN;
  return {r, astat};
}

Result reference_multiply(u32 x, u32 y) {
  if (nan(x) || nan(y) || (inf(x) && zero(y)) || (zero(x) && inf(y))) return {0xFFFFFFFF, MI};
  const u32 r = std::bit_cast<u32>(as_float(x) * as_float(y));
  u32 astat = (r >> 31) ? MN : 0;
  if (exp_of(r) == 0xFF) astat |= MV;
  if (exp_of(r) == 0 && (r & 0x7FFFFF)) astat |= MU;
  return {r, astat};
}

// Magnitudes at each edge; every one is tried with both signs.
constexpr u32 edges[] = {
    0x00000000,  // zero
    0x00000001,  // smallest denormal
    0x007FFFFF,  // largest denormal
    0x00800000,  // smallest normal
    0x00800001,
    0x3F800000,  // one
    0x7F000000,  // exponent 254
    0x7F7FFFFF,  // largest normal
    0x7F800000,  // infinity
    0x7FC00000,  // NaN
    0x7F800001,  // NaN with the lowest mantissa bit
};

std::vector<u32> edge_values() {
  std::vector<u32> out;
  for (u32 e : edges) {
    out.push_back(e);
    out.push_back(e | 0x80000000);
  }
  return out;
}

Result run_one(u64 instruction, u32 x, u32 y, u32 result_reg) {
  auto s = std::make_unique<Sharc>();
  s->core.set_r(1, x);
  s->core.set_r(2, y);
  s->program({instruction});
  s->run(1);
  return {s->core.r(result_reg), s->core.astat()};
}

TEST(SharcFloatEdges, AddAndSubtractFollowTheRules) {
  const auto values = edge_values();
  for (const bool subtract : {false, true}) {
    const u64 op = sa::compute(sa::alu(subtract ? sa::fsub : sa::fadd, 0, 1, 2));
    for (u32 x : values) {
      for (u32 y : values) {
        const Result want = reference_add(x, y, subtract);
        const Result got = run_one(op, x, y, 0);
        EXPECT_EQ(got.value, want.value) << std::hex << x << (subtract ? " - " : " + ") << y;
        EXPECT_EQ(got.astat & alu_flags, want.astat) << std::hex << x << " " << y;
      }
    }
  }
}

TEST(SharcFloatEdges, MultiplyFollowsTheRules) {
  const auto values = edge_values();
  const u64 op = sa::compute(sa::mul(sa::fmul, 0, 1, 2));
  for (u32 x : values) {
    for (u32 y : values) {
      const Result want = reference_multiply(x, y);
      const Result got = run_one(op, x, y, 0);
      EXPECT_EQ(got.value, want.value) << std::hex << x << " * " << y;
      EXPECT_EQ(got.astat & mul_flags, want.astat) << std::hex << x << " * " << y;
    }
  }
}

TEST(SharcFloatEdges, MultiplyAndAddTogetherFollowTheRules) {
  // R0 = R1 * R5 and R8 = R9 + R13 in one instruction; R1 = R13 = x and
  // R5 = R9 = y, so both halves see the same operand pair.
  const auto values = edge_values();
  const u64 op = sa::compute(sa::multi(0x18, 0, 8, 1, 5, 9, 13));
  for (u32 x : values) {
    for (u32 y : values) {
      auto s = std::make_unique<Sharc>();
      s->core.set_r(1, x);
      s->core.set_r(5, y);
      s->core.set_r(9, y);
      s->core.set_r(13, x);
      s->program({op});
      s->run(1);
      const Result product = reference_multiply(x, y);
      const Result sum = reference_add(y, x, false);
      EXPECT_EQ(s->core.r(0), product.value) << std::hex << x << " * " << y;
      EXPECT_EQ(s->core.r(8), sum.value) << std::hex << y << " + " << x;
      EXPECT_EQ(s->core.astat() & (alu_flags | mul_flags), product.astat | sum.astat)
          << std::hex << x << " " << y;
    }
  }
}

}  // namespace
}  // namespace sharc_test
