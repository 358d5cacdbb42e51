// The multiplier's status flags for every kind of product: normal, zero of
// either sign, denormal, rounded to zero, infinite and NaN, in the one
// operation form and beside the ALU. Infinity and underflow are sticky.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "cpu/mb86235/mb86235.h"
#include "tests/cpu/mb86235/plain_bus.h"
#include "tests/tools/mb86235_asm/mb86235_asm.h"

namespace vrn::cpu::mb86235 {
namespace {

using namespace mb86235_asm;

using test::PlainBus;
using test::f;

constexpr u32 k_nan = 1u << 16, k_underflow = 1u << 17, k_infinity = 1u << 18, k_zero = 1u << 19,
              k_negative = 1u << 20;
constexpr u32 k_sticky = k_infinity | k_underflow;
constexpr u32 k_mul_flags = 0x1F0000;

TEST(Mb86235MultiplierFlags, every_kind_of_product) {
  struct Case {
    const char* what;
    bool is_float;
    u32 x, y;
    u32 flags;  // ST bits 16-20 after, from a status of 0
  };
  const Case cases[] = {
      {"normal", true, f(2.0f), f(3.0f), 0},
      {"normal negative", true, f(-2.0f), f(3.0f), k_negative},
      {"smallest normal", true, f(0x1p-63f), f(0x1p-63f), 0},
      {"largest normal", true, f(0x1p127f), f(1.9999999f), 0},
      {"zero", true, 0, f(3.0f), k_zero | k_underflow},
      {"negative zero", true, f(-1.0f), 0, k_zero | k_underflow},
      {"denormal", true, f(1e-20f), f(1e-20f), k_underflow},
      {"negative denormal", true, f(-1e-20f), f(1e-20f), k_negative | k_underflow},
      {"rounded to zero", true, f(1e-30f), f(-1e-30f), k_zero | k_underflow},
      {"infinite", true, f(1e30f), f(1e30f), k_infinity},
      {"negative infinite", true, f(-1e30f), f(1e30f), k_negative | k_infinity},
      {"NaN of zero times infinity", true, 0, 0x7F800000, k_nan},
      {"NaN operand", true, 0xFFC00001, f(1.0f), k_nan},
      {"integer", false, 3, 5, 0},
      {"integer negative", false, 0xFFFFFFFF, 1, k_negative},
      {"integer wrapping to zero", false, 0x10000, 0x10000, k_zero},
  };
  for (const Case& c : cases) {
    // The one-operation form writes MA2, the pair form MA3 beside an ALU
    // no-op; each runs from a clear status and from one with the sticky
    // flags set.
    const u64 words[] = {
        transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_mul(c.is_float, 0, 1, 2),
        transfer1(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) |
            alu_mul(alu::nop, 0, 0, 16, c.is_float, 0, 1, 3),
    };
    for (u64 word : words) {
      for (u32 before : {0u, k_sticky}) {
        PlainBus bus;
        Core core(bus);
        bus.program[0] = word;
        // The other flags start set, so each must be written.
        core.set_status(before | (k_mul_flags & ~k_sticky));
        core.m_ma[0] = c.x;
        core.m_ma[1] = c.y;
        core.m_remaining = 1;
        core.run();
        ASSERT_FALSE(core.m_faulted) << core.m_fault_text;
        // An integer product leaves the NaN flag as it was.
        const u32 kept = before | (c.is_float ? 0 : k_nan);
        EXPECT_EQ(core.status() & k_mul_flags, c.flags | kept)
            << c.what << (before ? " with sticky flags set" : "") << ", word " << std::hex << word;
        const u32 product = c.is_float ? f(std::bit_cast<float>(c.x) * std::bit_cast<float>(c.y))
                                       : c.x * c.y;
        if (c.flags != k_nan) {
          EXPECT_EQ(core.m_ma[2] | core.m_ma[3], product) << c.what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vrn::cpu::mb86235
