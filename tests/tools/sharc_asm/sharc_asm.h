#pragma once
// Encoder of the SHARC's 48-bit instruction words. Each function returns one
// instruction word (in the low 48 bits) or, for the compute helpers, the
// 23-bit compute field that most instructions carry. Register numbers are
// the chip's: data registers 0-15, DAG1 index/modify registers 0-7 and DAG2
// registers 8-15.
#include <span>
#include <vector>

#include "base/types.h"

namespace sharc_asm {

using vrn::u16;
using vrn::u32;
using vrn::u64;

// Condition codes.
enum Cond : u32 {
  eq = 0, lt = 1, le = 2, ac = 3, av = 4, mv = 5, ms = 6, sv = 7, sz = 8,
  flag0_in = 9, flag1_in = 10, flag2_in = 11, flag3_in = 12, tf = 13,
  never = 14, lce = 15, ne = 16, ge = 17, gt = 18, not_ac = 19, not_av = 20,
  not_mv = 21, not_ms = 22, not_sv = 23, not_sz = 24, not_flag0_in = 25,
  not_flag1_in = 26, not_flag2_in = 27, not_flag3_in = 28, not_tf = 29,
  always = 30, forever = 31,
};

// ALU operations (unit 0).
enum AluOp : u32 {
  add = 0x01, sub = 0x02, add_carry = 0x05, sub_borrow = 0x06, comp = 0x0A,
  pass = 0x21, neg = 0x22, plus_carry = 0x25, plus_borrow = 0x26, inc = 0x29,
  dec = 0x2A, abs = 0x30, and_ = 0x40, or_ = 0x41, xor_ = 0x42, not_ = 0x43,
  min = 0x61, max = 0x62, clip = 0x63, add_sub = 0x70,
  fadd = 0x81, fsub = 0x82, favg = 0x89, fcomp = 0x8A, fabs_add = 0x91,
  fabs_sub = 0x92, fpass = 0xA1, fneg = 0xA2, fabs = 0xB0, scalb = 0xBD,
  logb = 0xC1, recips = 0xC4, rsqrts = 0xC5, trunc = 0xC9, float_ = 0xCA,
  fix_by = 0xD9, float_by = 0xDA, copysign = 0xE0, fmin = 0xE1, fmax = 0xE2,
  fclip = 0xE3, fadd_sub = 0xF0,
};

// Multiplier operations (unit 1).
enum MulOp : u32 {
  mrf_clear = 0x14, mrb_clear = 0x16, fmul = 0x30, mul_uu = 0x40, mul_ss = 0x70,
  mac_mrf = 0xB0, mac_mrb = 0xB2,
};

// Shifter operations (register form unit 2, and the immediate forms).
enum ShiftOp : u32 {
  lshift = 0x00, ashift = 0x01, rot = 0x02, lshift_or = 0x08, fext = 0x10,
  fdep = 0x11, fext_sign = 0x12, fdep_sign = 0x13, fdep_or = 0x19,
  bset = 0x30, bclr = 0x31, btgl = 0x32, btst = 0x33,
};

// Universal-register codes.
enum Ureg : u32 {
  r0 = 0x00, i0 = 0x10, m0 = 0x20, l0 = 0x30, b0 = 0x40, pcstk = 0x64,
  pcstkp = 0x65, curlcntr = 0x67, lcntr = 0x68, ustat1 = 0x70, ustat2 = 0x71,
  irptl = 0x79, mode2 = 0x7A, mode1 = 0x7B, astat = 0x7C, imask = 0x7D,
  stky = 0x7E, px = 0xDB, px1 = 0xDC, px2 = 0xDD,
};
inline constexpr u32 R(u32 n) { return r0 + (n & 15); }
inline constexpr u32 I(u32 n) { return i0 + (n & 15); }
inline constexpr u32 M(u32 n) { return m0 + (n & 15); }
inline constexpr u32 L(u32 n) { return l0 + (n & 15); }
inline constexpr u32 B(u32 n) { return b0 + (n & 15); }

// Compute fields.
u32 alu(u32 op, u32 rn, u32 rx, u32 ry);
u32 mul(u32 op, u32 rn, u32 rx, u32 ry);
u32 shift(u32 op, u32 rn, u32 rx, u32 ry);
// Multifunction: xm R0-R3, ym R4-R7, xa R8-R11, ya R12-R15.
u32 multi(u32 op, u32 rm, u32 ra, u32 xm, u32 ym, u32 xa, u32 ya);
// The parallel multiply, add and subtract (op 0x30 | rs).
u32 multi_add_sub(u32 rm, u32 ra, u32 rs, u32 xm, u32 ym, u32 xa, u32 ya);

// Branch options.
struct Flow {
  bool delayed = false;       // DB
  bool clear_irq = false;     // CI
  bool abort_loop = false;    // LA
  bool else_compute = false;  // ELSE: the compute runs when the condition fails
};

u64 nop();
u64 idle();
u64 compute(u32 field, u32 cond = forever);
// DM and PM data-register transfers with a compute, both post-modified.
u64 dual_move(bool dm_write, u32 dm_reg, u32 dm_i, u32 dm_m, bool pm_write, u32 pm_reg,
              u32 pm_i, u32 pm_m, u32 field = 0);
// Universal register to or from DM/PM at I+M (pre) or I then I+=M (post).
u64 ureg_transfer(bool post, bool pm, bool write, u32 ureg, u32 i, u32 m, u32 field = 0,
                  u32 cond = forever);
// Data register to or from DM/PM with a 6-bit immediate modifier.
u64 dreg_modify(bool pm, bool write, bool post, u32 dreg, u32 i, int offset, u32 field = 0,
                u32 cond = forever);
u64 move(u32 dst_ureg, u32 src_ureg, u32 field = 0, u32 cond = forever);
u64 shift_transfer(u32 op, u32 data, u32 rn, u32 rx, bool pm, bool write, u32 dreg, u32 i,
                   u32 m, u32 cond = forever);
u64 shift_immediate(u32 op, u32 data, u32 rn, u32 rx, u32 cond = forever);
u64 modify(u32 i, u32 m, u32 field = 0, u32 cond = forever);

u64 jump(u32 address, u32 cond = forever, Flow flow = {});
u64 call(u32 address, u32 cond = forever, Flow flow = {});
u64 jump_relative(int offset, u32 cond = forever, Flow flow = {});
u64 call_relative(int offset, u32 cond = forever, Flow flow = {});
u64 jump_indirect(u32 i, u32 m, u32 field = 0, u32 cond = forever, Flow flow = {});
u64 call_indirect(u32 i, u32 m, u32 field = 0, u32 cond = forever, Flow flow = {});
u64 jump_short(int offset, u32 field = 0, u32 cond = forever, Flow flow = {});
u64 call_short(int offset, u32 field = 0, u32 cond = forever, Flow flow = {});
// Jump when the condition holds, else the compute and a DM transfer.
u64 jump_indirect_else_dm(u32 pm_i, u32 pm_m, u32 cond, bool write, u32 dreg, u32 dm_i,
                          u32 dm_m, u32 field = 0);
u64 jump_short_else_dm(int offset, u32 cond, bool write, u32 dreg, u32 dm_i, u32 dm_m,
                       u32 field = 0);
u64 rts(u32 cond = forever, u32 field = 0, Flow flow = {});
u64 rti(u32 cond = forever, u32 field = 0, Flow flow = {});

// Loops end at the instruction `end_offset` words after the loop instruction.
u64 loop_count(u32 count, int end_offset);
u64 loop_ureg(u32 ureg, int end_offset);
u64 loop_until(u32 cond, int end_offset);

u64 load_dm(u32 ureg, u32 address);
u64 store_dm(u32 ureg, u32 address);
u64 load_pm(u32 ureg, u32 address);
u64 store_pm(u32 ureg, u32 address);
u64 load_dm_indexed(u32 ureg, u32 i, u32 offset);
u64 store_dm_indexed(u32 ureg, u32 i, u32 offset);
u64 load_pm_indexed(u32 ureg, u32 i, u32 offset);
u64 store_pm_indexed(u32 ureg, u32 i, u32 offset);
// Immediate data to DM (DAG1 registers) or PM (DAG2), then I += M.
u64 store_immediate(bool pm, u32 i, u32 m, u32 data);
u64 load_immediate(u32 ureg, u32 data);

enum BitOp : u32 { bit_set = 0, bit_clear = 1, bit_toggle = 2, bit_test = 4, bit_compare = 5 };
u64 system_bit(u32 op, u32 sysreg, u32 data);
u64 modify_immediate(u32 i, u32 data);

enum StackOp : u32 {
  push_loop = 1u << 7, pop_loop = 1u << 6, push_status = 1u << 5, pop_status = 1u << 4,
  push_pc = 1u << 3, pop_pc = 1u << 2,
};
u64 stacks(u32 ops);

// The 16-bit host words that boot `program` through the external port into
// consecutive program words, lowest part of each word first.
std::vector<u16> boot_words(std::span<const u64> program);

}  // namespace sharc_asm
