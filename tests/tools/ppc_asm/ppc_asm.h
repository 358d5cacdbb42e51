/*
 * Turns instruction mnemonics and operands into 32-bit machine words, usable in constant
 * expressions. The form functions at the top shift fields into place, and most mnemonics below
 * only choose opcode numbers and route operands, given in assembler order, to the right slots.
 * Register numbers are masked to five bits and immediates to sixteen, so an out-of-range operand
 * wraps silently instead of failing. Nothing is stored: the caller places the words in memory and
 * works out branch distances itself.
 */
#pragma once
// Encoders of the PowerPC instruction forms, for test programs written
// inline and the benchmark loops. Branch offsets are in bytes from the
// branch itself. The encodings are checked against the cross-assembler by
// the core's tests.
#include "base/types.h"

namespace vrn::tools::ppc_asm {

using vrn::u32;

// The immediate is cut to 16 bits, so a negative one may be passed as its u32 value. addi(3, 1, 8)
// gives 0x38000000 | 0x600000 | 0x10000 | 8 = 0x38610008. The opcode is not masked and must stay
// below 64.
constexpr u32 d_form(u32 op, u32 d, u32 a, u32 imm) {
  return op << 26 | (d & 31) << 21 | (a & 31) << 16 | (imm & 0xFFFF);
}
constexpr u32 x_form(u32 op, u32 d, u32 a, u32 b, u32 xo, bool rc = false) {
  return op << 26 | (d & 31) << 21 | (a & 31) << 16 | (b & 31) << 11 | (xo & 0x3FF) << 1 | rc;
}
// The extended opcode has nine bits here, not ten, because oe takes bit 10 above it.
constexpr u32 xo_form(u32 xo, u32 d, u32 a, u32 b, bool oe = false, bool rc = false) {
  return 31u << 26 | (d & 31) << 21 | (a & 31) << 16 | (b & 31) << 11 | u32(oe) << 10 |
         (xo & 0x1FF) << 1 | rc;
}
// The third source register c sits at bit 6, which leaves five bits for the extended opcode.
constexpr u32 a_form(u32 op, u32 xo, u32 d, u32 a, u32 b, u32 c, bool rc = false) {
  return op << 26 | (d & 31) << 21 | (a & 31) << 16 | (b & 31) << 11 | (c & 31) << 6 |
         (xo & 31) << 1 | rc;
}
// The instruction holds the two five-bit halves of an SPR number swapped: 268 (halves 8 and 12)
// becomes 12 << 5 | 8 = 392.
constexpr u32 spr_field(u32 spr) { return ((spr & 31) << 5 | (spr >> 5)) & 0x3FF; }

// Integer.
constexpr u32 addi(u32 d, u32 a, u32 imm) { return d_form(14, d, a, imm); }
// Register 0 as the base of addi means the value zero, not the contents of r0. The immediate is
// sign-extended, so li(3, 0x8000) loads 0xFFFF8000; for a full constant use lis, then ori, which
// zero-extends.
constexpr u32 li(u32 d, u32 imm) { return addi(d, 0, imm); }
constexpr u32 addis(u32 d, u32 a, u32 imm) { return d_form(15, d, a, imm); }
constexpr u32 lis(u32 d, u32 imm) { return addis(d, 0, imm); }
constexpr u32 addic(u32 d, u32 a, u32 imm) { return d_form(12, d, a, imm); }
constexpr u32 mulli(u32 d, u32 a, u32 imm) { return d_form(7, d, a, imm); }
// The condition field takes the upper three bits of the d slot; the low bits stay zero, which
// selects a 32-bit compare. crf must be 0 to 7.
constexpr u32 cmpwi(u32 crf, u32 a, u32 imm) { return d_form(11, crf << 2, a, imm); }
constexpr u32 cmplwi(u32 crf, u32 a, u32 imm) { return d_form(10, crf << 2, a, imm); }
// Logical instructions name the target first but encode the source in the d slot, hence the swap
// of a and s.
constexpr u32 ori(u32 a, u32 s, u32 imm) { return d_form(24, s, a, imm); }
constexpr u32 oris(u32 a, u32 s, u32 imm) { return d_form(25, s, a, imm); }
constexpr u32 xori(u32 a, u32 s, u32 imm) { return d_form(26, s, a, imm); }
constexpr u32 andi_(u32 a, u32 s, u32 imm) { return d_form(28, s, a, imm); }
constexpr u32 nop() { return ori(0, 0, 0); }
constexpr u32 add(u32 d, u32 a, u32 b, bool rc = false) { return xo_form(266, d, a, b, false, rc); }
// Subtracts a from b, so the operands read backwards: d = b - a.
constexpr u32 subf(u32 d, u32 a, u32 b, bool rc = false) { return xo_form(40, d, a, b, false, rc); }
constexpr u32 mullw(u32 d, u32 a, u32 b) { return xo_form(235, d, a, b); }
constexpr u32 divw(u32 d, u32 a, u32 b) { return xo_form(491, d, a, b); }
constexpr u32 or_(u32 a, u32 s, u32 b, bool rc = false) { return x_form(31, s, a, b, 444, rc); }
constexpr u32 mr(u32 a, u32 s) { return or_(a, s, s); }
constexpr u32 and_(u32 a, u32 s, u32 b) { return x_form(31, s, a, b, 28); }
constexpr u32 xor_(u32 a, u32 s, u32 b) { return x_form(31, s, a, b, 316); }
constexpr u32 slw(u32 a, u32 s, u32 b) { return x_form(31, s, a, b, 24); }
constexpr u32 cmpw(u32 crf, u32 a, u32 b) { return x_form(31, crf << 2, a, b, 0); }
// Rotates s left by sh and keeps bits mb to me, with bit 0 the most significant. A left shift by 4
// is sh 4, mb 0, me 27.
constexpr u32 rlwinm(u32 a, u32 s, u32 sh, u32 mb, u32 me, bool rc = false) {
  return 21u << 26 | (s & 31) << 21 | (a & 31) << 16 | (sh & 31) << 11 | (mb & 31) << 6 |
         (me & 31) << 1 | rc;
}

// Loads and stores: `d(a)`.
constexpr u32 lwz(u32 d, u32 disp, u32 a) { return d_form(32, d, a, disp); }
// The update forms also write the effective address back to a, so a must be neither 0 nor, for
// this load, d.
constexpr u32 lwzu(u32 d, u32 disp, u32 a) { return d_form(33, d, a, disp); }
constexpr u32 lbz(u32 d, u32 disp, u32 a) { return d_form(34, d, a, disp); }
constexpr u32 stw(u32 s, u32 disp, u32 a) { return d_form(36, s, a, disp); }
constexpr u32 stwu(u32 s, u32 disp, u32 a) { return d_form(37, s, a, disp); }
constexpr u32 stb(u32 s, u32 disp, u32 a) { return d_form(38, s, a, disp); }
constexpr u32 lhz(u32 d, u32 disp, u32 a) { return d_form(40, d, a, disp); }
constexpr u32 lha(u32 d, u32 disp, u32 a) { return d_form(42, d, a, disp); }
constexpr u32 sth(u32 s, u32 disp, u32 a) { return d_form(44, s, a, disp); }
constexpr u32 lmw(u32 d, u32 disp, u32 a) { return d_form(46, d, a, disp); }
constexpr u32 stmw(u32 s, u32 disp, u32 a) { return d_form(47, s, a, disp); }
constexpr u32 lfs(u32 d, u32 disp, u32 a) { return d_form(48, d, a, disp); }
constexpr u32 lfd(u32 d, u32 disp, u32 a) { return d_form(50, d, a, disp); }
constexpr u32 stfs(u32 s, u32 disp, u32 a) { return d_form(52, s, a, disp); }
constexpr u32 stfd(u32 s, u32 disp, u32 a) { return d_form(54, s, a, disp); }
constexpr u32 lwzx(u32 d, u32 a, u32 b) { return x_form(31, d, a, b, 23); }
constexpr u32 stwx(u32 s, u32 a, u32 b) { return x_form(31, s, a, b, 151); }
constexpr u32 dcbz(u32 a, u32 b) { return x_form(31, 0, a, b, 1014); }

// Branches.
constexpr u32 b(i32 offset) { return 18u << 26 | (u32(offset) & 0x03FFFFFC); }
constexpr u32 bl(i32 offset) { return b(offset) | 1; }
// bi is a condition bit, four per field, with equal as the third. The offset keeps only 16 bits,
// so a target beyond about 32 KB either way wraps to a wrong address.
constexpr u32 bc(u32 bo, u32 bi, i32 offset) {
  return 16u << 26 | (bo & 31) << 21 | (bi & 31) << 16 | (u32(offset) & 0xFFFC);
}
// Decrements CTR and branches while it is not zero; bdnz(-8) gives 0x4200FFF8.
constexpr u32 bdnz(i32 offset) { return bc(16, 0, offset); }
// Tests cr0 only. After a compare into another field, use bc with bi = crf * 4 + 2.
constexpr u32 beq(i32 offset) { return bc(12, 2, offset); }
constexpr u32 bne(i32 offset) { return bc(4, 2, offset); }
constexpr u32 bclr(u32 bo, u32 bi, bool lk = false) { return x_form(19, bo, bi, 0, 16, lk); }
constexpr u32 blr() { return bclr(20, 0); }
constexpr u32 bcctr(u32 bo, u32 bi, bool lk = false) { return x_form(19, bo, bi, 0, 528, lk); }
constexpr u32 bctr() { return bcctr(20, 0); }

// System.
constexpr u32 mfspr(u32 d, u32 spr) { return x_form(31, d, 0, 0, 339) | spr_field(spr) << 11; }
// The swapped SPR number spans the a and b slots, which x_form was given as zero so that it can be
// or-ed in.
constexpr u32 mtspr(u32 spr, u32 s) { return x_form(31, s, 0, 0, 467) | spr_field(spr) << 11; }
// SPR 8 is the link register: mflr(0) gives 0x7C0802A6.
constexpr u32 mflr(u32 d) { return mfspr(d, 8); }
constexpr u32 mtlr(u32 s) { return mtspr(8, s); }
constexpr u32 mfctr(u32 d) { return mfspr(d, 9); }
constexpr u32 mtctr(u32 s) { return mtspr(9, s); }
constexpr u32 mftb(u32 d, u32 tbr = 268) { return x_form(31, d, 0, 0, 371) | spr_field(tbr) << 11; }
constexpr u32 mfmsr(u32 d) { return x_form(31, d, 0, 0, 83); }
constexpr u32 mtmsr(u32 s) { return x_form(31, s, 0, 0, 146); }
constexpr u32 rfi() { return x_form(19, 0, 0, 0, 50); }
constexpr u32 sc() { return 0x44000002; }
constexpr u32 isync() { return x_form(19, 0, 0, 0, 150); }
constexpr u32 mtfsfi(u32 crf, u32 imm) { return 63u << 26 | (crf & 7) << 23 | (imm & 15) << 12 | 134u << 1; }

// Floating point.
constexpr u32 fadd(u32 d, u32 a, u32 b) { return a_form(63, 21, d, a, b, 0); }
constexpr u32 fadds(u32 d, u32 a, u32 b) { return a_form(59, 21, d, a, b, 0); }
constexpr u32 fmul(u32 d, u32 a, u32 c) { return a_form(63, 25, d, a, 0, c); }
// Computes a * c + b; the factor c comes before b here, while a_form takes b first.
constexpr u32 fmadd(u32 d, u32 a, u32 c, u32 b) { return a_form(63, 29, d, a, b, c); }
constexpr u32 fctiw(u32 d, u32 b) { return x_form(63, d, 0, b, 14); }

}  // namespace vrn::tools::ppc_asm
