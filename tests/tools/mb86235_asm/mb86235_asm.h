#pragma once
// Encoder for MB86235 64-bit instruction words, for test programs and the
// 2C-CRX test ROMs. Each function returns one word; the arithmetic parts
// (ALU and multiplier fields) are built separately and or-ed in.
//
//   using namespace mb86235_asm;
//   u64 w = transfer_alu_mul(treg::in_fifo, mem_dst(false, 0), mode::post_inc, 0, 0)
//           | alu_mul(alu::fadd, 0, 8, 16, true, 0, 8, 1);
#include <cstdint>

namespace mb86235_asm {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 field(u64 value, int lo, int n) { return (value & ((u64(1) << n) - 1)) << lo; }

// ALU operations.
namespace alu {
constexpr u32 fadd = 0, fadd_clamp = 1, fsub = 2, fsub_clamp = 3, fcmp = 4, fabs = 5, fcmp_abs = 6,
              nop = 7, exp_up = 8, exp_down = 9, recip = 10, rsqrt = 11, log = 12, itof = 13,
              ftoi = 14, ftob = 15, add = 16, add_clamp = 17, sub = 18, sub_clamp = 19, cmp = 20,
              clear_sign = 21, mov = 22, clamp = 23, and_ = 24, or_ = 25, xor_ = 26, not_ = 27,
              shr = 28, shl = 29, sar = 30;
}

// Operand codes: ALU 0-7 AA, 8-15 AB; multiplier 0-7 MA, 8-15 MB; 16 + mode
// the PR queue; 24 + c a constant. Destinations: 0-7 MA, 8-15 MB, 16-23 AA,
// 24-31 AB.
constexpr u32 pr(u32 mode) { return 16 + mode; }
constexpr u32 constant(u32 c) { return 24 + c; }

// The ALU and multiplier pair of groups 0, 1 and 2.
constexpr u64 alu_mul(u32 o, u32 ax, u32 ay, u32 ad, bool mul_float, u32 mx, u32 my, u32 md) {
  return field(o, 56, 5) | field(ax, 52, 4) | field(ay, 47, 5) | field(ad, 42, 5) |
         field(mul_float, 41, 1) | field(mx, 37, 4) | field(my, 32, 5) | field(md, 27, 5);
}
// One operation of groups 4, 5 and 6: the ALU, or the multiplier (float
// when `mul_float`).
constexpr u64 one_alu(u32 o, u32 x, u32 y, u32 d) {
  return field(o, 56, 5) | field(x, 52, 4) | field(y, 47, 5) | field(d, 42, 5) | field(1, 41, 1);
}
constexpr u64 one_mul(bool mul_float, u32 x, u32 y, u32 d) {
  return field(mul_float ? 1 : 0, 56, 5) | field(x, 52, 4) | field(y, 47, 5) | field(d, 42, 5);
}
// An ALU "nop" with a harmless integer multiply into MA7, for transfers that
// should change nothing else.
constexpr u64 no_arith_pair = alu_mul(alu::nop, 0, 0, 16, false, 0, 0, 7);
constexpr u64 no_arith_one = one_alu(alu::nop, 0, 0, 16);

constexpr u64 group(u32 g) { return u64(g) << 61; }

// Transfer-register codes.
namespace treg {
constexpr u32 ma0 = 0x00, aa0 = 0x08, eb = 0x10, eb_high = 0x11, eb_low = 0x12, eo = 0x13,
              sp = 0x14, st = 0x15, mod = 0x16, lpc = 0x17, ar0 = 0x18, mb0 = 0x20, ab0 = 0x28,
              pr = 0x30, in_fifo = 0x31, out_fifo = 0x32, prp = 0x36, pwp = 0x37, imm = 0x58;
}

// Memory operand codes of groups 1 and 5: 0x40 | (RAM B ? 0x20 : 0) | a.
constexpr u32 mem(bool ram_b, u32 a) { return 0x40 | (ram_b ? 0x20 : 0) | (a & 7); }

// Group 0, double transfer type 1.
constexpr u64 double_transfer1(u32 type, u32 mode, u32 a_a, u32 a_b, u32 b_a, u32 b_b, u32 r1,
                               u32 r2_low) {
  return group(0) | field(type, 25, 2) | field(r1, 20, 5) | field(a_a, 17, 3) | field(a_b, 14, 3) |
         field(r2_low, 10, 4) | field(b_a, 7, 3) | field(b_b, 4, 3) | field(mode, 0, 4);
}
// Group 1 between registers and memory: source code S, destination code D.
constexpr u64 transfer1(u32 src, u32 dst, u32 mode, u32 b, u32 disp) {
  return group(1) | field(src, 19, 7) | field(dst, 12, 7) | field(disp, 7, 5) | field(b, 4, 3) |
         field(mode, 0, 4);
}
// Group 1 with the immediate source (S = 0x58).
constexpr u64 transfer1_imm(u32 imm12, u32 dst) {
  return group(1) | field(0x58, 19, 7) | field(dst, 12, 7) | field(imm12, 0, 12);
}
// Group 1 to or from external memory at EO + EB; EO then moves by `step`.
constexpr u64 transfer1_external(bool read, u32 reg, int step) {
  return group(1) | field(1, 26, 1) | field(read, 25, 1) | field(u32(step), 19, 6) | field(reg, 12, 7);
}
// Group 4: two paths (type 0 reg->reg, 1 reg->mem, 2 mem->reg), the first on
// RAM A, the second on RAM B (its registers offset by 0x20).
constexpr u64 double_transfer2(u32 t1, u32 src1, u32 dst1, u32 mode1, u32 d1, u32 t2, u32 src2,
                               u32 dst2, u32 mode2, u32 d2) {
  return group(4) | field(t1, 38, 2) | field(src1, 33, 5) | field(dst1, 28, 5) | field(d1, 24, 3) |
         field(mode1, 20, 4) | field(t2, 18, 2) | field(src2, 13, 5) | field(dst2, 8, 5) |
         field(d2, 4, 3) | field(mode2, 0, 4);
}
// Group 5: one operation and one transfer, 14-bit displacement or a 24-bit
// immediate (source 0x58).
constexpr u64 transfer2(u32 src, u32 dst, u32 mode, u32 b, u32 disp) {
  return group(5) | field(src, 31, 7) | field(dst, 24, 7) | field(disp, 7, 14) | field(b, 4, 3) |
         field(mode, 0, 4);
}
constexpr u64 transfer2_imm(u32 imm24, u32 dst) {
  return group(5) | field(0x58, 31, 7) | field(dst, 24, 7) | field(imm24, 0, 24);
}
// Group 7: a 32-bit immediate to a transfer register or to memory.
constexpr u64 load_imm(u32 value, u32 reg) {
  return group(7) | field(value, 27, 32) | field(reg, 19, 6);
}
constexpr u64 store_imm(u32 value, bool ram_b, u32 mode, u32 a, u32 b, u32 disp) {
  return group(7) | field(value, 27, 32) | field(1, 25, 1) | field(ram_b, 24, 1) | field(a, 19, 3) |
         field(disp, 7, 12) | field(b, 4, 3) | field(mode, 0, 4);
}

// Control operations (groups 2 with the pair, 6 with one operation).
namespace ctl {
constexpr u32 nop = 0, repeat = 1, loop = 2, fifo_clear = 3, push = 4, pop = 5, mod_all = 8,
              branch_if = 16, branch_unless = 17, branch = 18, loop_end = 19, branch_bit_clear = 20,
              branch_bit_set = 21, call_if = 24, call_unless = 25, call = 26, ret = 27;
}
// Conditions.
namespace cond {
constexpr u32 alu_zero = 9, alu_negative = 8, in_fifo_empty = 21, never = 24;
}
constexpr u64 control(u32 operation, u32 condition, u32 v, bool one_operation = true) {
  return group(one_operation ? 6 : 2) | field(operation, 22, 5) | field(condition, 16, 6) |
         field(v, 0, 16) | (one_operation ? no_arith_one : no_arith_pair);
}
// Branch-target forms of the low 16 bits.
constexpr u32 to(u32 address) { return address & 0xFFF; }
constexpr u32 relative(u32 offset) { return 0x1000 | (offset & 0xFFF); }

// Effective-address modes.
namespace mode {
constexpr u32 ar = 0, post_inc = 1, post_dec = 2, post_add = 3, ar_plus_ar = 4, ar_plus_ar_inc = 5,
              ar_disp = 10, ar_ar_disp = 11, masked_inc = 13;
}

}  // namespace mb86235_asm
