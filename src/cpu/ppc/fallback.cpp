// The slow-path handler: system call, return from interrupt, traps, the
// overflow-recording arithmetic, MSR and segment-register moves,
// reservations, string moves, cache-block zeroing, the FPSCR instructions
// and the special-purpose registers. Compiled code calls the same handler.
#include <bit>
#include <cstdio>

#include "cpu/ppc/core.h"

namespace vrn::cpu::ppc {

namespace {

u32 field_d(u32 w) { return (w >> 21) & 31; }
u32 field_a(u32 w) { return (w >> 16) & 31; }
u32 field_b(u32 w) { return (w >> 11) & 31; }
// SPR 268 is encoded with 12 in the upper field and 8 in the lower one: the second shift turns the
// 8 into 256, and 256 + 12 gives 268.
u32 spr_number(u32 w) { return ((w >> 16) & 31) | ((w >> 6) & 0x3E0); }

// FPSCR fields.
constexpr u32 fpscr_fx = 0x80000000;
constexpr u32 fpscr_fex = 0x40000000;
constexpr u32 fpscr_vx = 0x20000000;
constexpr u32 fpscr_invalid = 0x01F80700;  // VXSNAN .. VXVC, VXSOFT, VXSQRT, VXCVI
constexpr u32 fpscr_sticky = 0x9FF80700;   // FX, OX, UX, ZX, XX and the invalid bits

// The XO-form arithmetic with OE set: the result, the carry of the
// carrying forms and the signed overflow as the architecture defines it.
struct Overflowing {
  u32 value = 0;
  bool sets_carry = false;
  u32 carry = 0;
  bool sets_overflow = true;
  u32 overflow = 0;
};

// Overflow needs both operands to have the same sign and the sum the other one: 0x7FFFFFFF + 1 =
// 0x80000000 sets bit 31 in both XORs and yields 1.
u32 add_overflow(u32 x, u32 y, u32 sum) { return ((x ^ sum) & (y ^ sum)) >> 31; }

// Subtraction comes here too, with rA complemented by the caller. The 64-bit sum is at most
// 0x1FFFFFFFF, so the carry is 0 or 1, and the overflow test holds with a carry in as well.
Overflowing carrying_sum(u32 x, u32 y, u32 carry_in) {
  const u64 sum = u64(x) + y + carry_in;
  Overflowing r;
  r.value = u32(sum);
  r.sets_carry = true;
  r.carry = u32(sum >> 32);
  r.overflow = add_overflow(x, y, r.value);
  return r;
}

// Fills r and returns true for an XO-form it knows; false leaves r alone and lets the caller try
// its other opcodes.
bool arithmetic_with_overflow(u32 xo, u32 a, u32 b, u32 ca, Overflowing& r) {
  switch (xo) {
    case 266:  // add
      r = carrying_sum(a, b, 0);
      // The plain add must leave CA as it was, unlike addc, which shares the sum.
      r.sets_carry = false;
      return true;
    case 10: r = carrying_sum(a, b, 0); return true;      // addc
    case 138: r = carrying_sum(a, b, ca); return true;    // adde
    case 202: r = carrying_sum(a, 0, ca); return true;    // addze
    case 234: r = carrying_sum(a, 0xFFFFFFFF, ca); return true;   // addme
    case 40:  // subf: rB - rA = ~rA + rB + 1
      // With rA = 3 and rB = 5 the sum is 0xFFFFFFFC + 5 + 1 = 0x100000002: value 2 and carry 1,
      // which in the carrying forms means no borrow.
      r = carrying_sum(~a, b, 1);
      r.sets_carry = false;
      return true;
    case 8: r = carrying_sum(~a, b, 1); return true;      // subfc
    case 136: r = carrying_sum(~a, b, ca); return true;   // subfe
    case 200: r = carrying_sum(~a, 0, ca); return true;   // subfze
    case 232: r = carrying_sum(~a, 0xFFFFFFFF, ca); return true;  // subfme
    case 104:  // neg
      r.value = 0u - a;
      // 0x80000000 has no positive counterpart in 32 bits, so it negates to itself and overflows.
      r.overflow = a == 0x80000000;
      return true;
    case 235: {  // mullw
      const i64 product = i64(i32(a)) * i64(i32(b));
      r.value = u32(product);
      // Overflow means the low word, sign-extended, no longer equals the product: 0x10000 *
      // 0x10000 leaves the value 0 but a product of 2^32.
      r.overflow = product != i64(i32(r.value));
      return true;
    }
    case 75:  // mulhw and mulhwu have no overflow
      r.value = u32(u64(i64(i32(a)) * i64(i32(b))) >> 32);
      r.sets_overflow = false;
      return true;
    case 11:
      r.value = u32((u64(a) * b) >> 32);
      r.sets_overflow = false;
      return true;
    case 491:  // divw
      // Both cases must be kept away from the C++ division, where they are undefined. The result
      // is then all ones for a negative dividend and 0 otherwise, with overflow set.
      if (b == 0 || (a == 0x80000000 && b == 0xFFFFFFFF)) {
        r.value = i32(a) < 0 ? 0xFFFFFFFF : 0;
        r.overflow = 1;
      } else {
        r.value = u32(i32(a) / i32(b));
      }
      return true;
    case 459:  // divwu
      r.value = b ? a / b : 0;
      r.overflow = b == 0;
      return true;
  }
  return false;
}

// Builds a CR field: 8 for less than, 4 for greater than, 2 for equal, with the summary overflow
// in bit 0.
u32 compare_with_zero(u32 v, u32 so) { return (i32(v) < 0 ? 8 : i32(v) > 0 ? 4 : 2) | so; }

}  // namespace

// Recomputes VX and FEX from the other bits, so it has to run after any change to an exception or
// enable bit. VX comes first because FEX depends on it.
u32 update_fpscr_summary(u32 f) {
  f &= ~(fpscr_fex | fpscr_vx);
  if (f & fpscr_invalid) f |= fpscr_vx;
  // Each exception bit counts only along with its own enable bit: 0x04000010 has both ZX and its
  // enable, so the result is 0x44000010.
  const bool enabled = ((f & fpscr_vx) && (f & 0x80)) || ((f & 0x10000000) && (f & 0x40)) ||
                       ((f & 0x08000000) && (f & 0x20)) || ((f & 0x04000000) && (f & 0x10)) ||
                       ((f & 0x02000000) && (f & 0x08));
  if (enabled) f |= fpscr_fex;
  return f;
}

u32 Core::unimplemented(u32 word, u32 address) {
  // The pc is stored before the halt so that the stopped core shows the instruction at fault.
  m_state.pc = address;
  char text[64];
  std::snprintf(text, sizeof text, "unimplemented instruction %08x", word);
  halt(text);
  return 1;
}

// Returns 0 when execution can go on with the next instruction of the block, and 1 after an
// exception, an rfi or a halt.
u32 Core::execute_fallback(u32 word, u32 index) {
  CoreState& s = m_state;
  // Blocks hold consecutive words, so the index alone gives the address: index 3 in a block at
  // 0x1000 is 0x100C.
  const u32 address = s.block_pc + 4 * index;
  switch (word >> 26) {
    case 17:  // sc
      // sc passes the address after itself, so a return resumes past it; a trap below passes its
      // own address.
      take_exception(0xC00, address + 4, 0);
      return 1;
    case 19:
      if (((word >> 1) & 0x3FF) == 50) {  // rfi
        s.pc = s.srr0 & ~3u;
        set_msr(s.srr1);
        return 1;
      }
      break;
    case 3:  // twi
    case 31: {
      // twi and tw share the test and differ only in the second operand. Other opcode 31 words
      // leave for fallback_31 before any operand is used.
      const bool immediate = word >> 26 == 3;
      if (!immediate && ((word >> 1) & 0x3FF) != 4) return fallback_31(word, index, address);
      const u32 to = field_d(word), x = s.gpr[field_a(word)];
      const u32 y = immediate ? u32(i32(i16(word & 0xFFFF))) : s.gpr[field_b(word)];
      // The TO bits 16 and 8 compare signed, 2 and 1 unsigned, and 4 tests equality. TO = 31 traps
      // for every pair of values.
      const bool trap = ((to & 16) && i32(x) < i32(y)) || ((to & 8) && i32(x) > i32(y)) ||
                        ((to & 4) && x == y) || ((to & 2) && x < y) || ((to & 1) && x > y);
      if (!trap) return 0;
      take_exception(0x700, address, 0x20000);
      return 1;
    }
    case 63:
      return fallback_fpscr(word, address);
  }
  return unimplemented(word, address);
}

u32 Core::fallback_31(u32 word, u32 index, u32 address) {
  CoreState& s = m_state;
  u32* const r = s.gpr;
  const u32 d = field_d(word), a = field_a(word), b = field_b(word);
  const u32 base = a ? r[a] : 0;  // rA|0
  const u32 xo = (word >> 1) & 0x3FF;

  // The OE bit is also the top bit of the 10-bit opcode, so words such as lswi (597) enter this
  // test too. 597 & 0x1FF is 85, which has no arithmetic case, and control falls to the switch
  // below.
  if (Overflowing v; word & 0x400 && arithmetic_with_overflow(xo & 0x1FF, r[a], r[b], s.xer_ca, v)) {
    r[d] = v.value;
    if (v.sets_carry) s.xer_ca = u8(v.carry);
    if (v.sets_overflow) {
      s.xer_ov = u8(v.overflow);
      // SO only accumulates here, while OV follows the latest result. Both are settled before CR0
      // copies SO.
      s.xer_so |= s.xer_ov;
    }
    if (word & 1) s.cr[0] = u8(compare_with_zero(r[d], s.xer_so));
    return 0;
  }

  switch (xo) {
    case 20:  // lwarx
      s.reserve_valid = 1;
      // The address is saved before rD is written, since rD may be the same register as rA or rB.
      s.reserve_addr = base + r[b];
      r[d] = read32(s.reserve_addr);
      return 0;
    case 150:  // stwcx.: the reservation address is not compared
      if (s.reserve_valid) {
        // A store uses up the reservation, so a second stwcx. without a new lwarx takes the
        // failing path, writes nothing and leaves EQ clear in CR0.
        s.reserve_valid = 0;
        write32(base + r[b], r[d]);
        s.cr[0] = u8(s.xer_so | 2);
      } else {
        s.cr[0] = s.xer_so;
      }
      return 0;
    case 83:  // mfmsr
      r[d] = s.msr;
      return 0;
    case 146:  // mtmsr; a halt for little-endian mode shows the next instruction
      s.pc = address + 4;
      return set_msr(r[d]) ? 0 : 1;
    case 210:  // mtsr
      s.sr[(word >> 16) & 15] = r[d];
      return 0;
    case 242:  // mtsrin
      // The top four bits of the address choose the segment register: 0x80001234 selects number 8.
      s.sr[r[b] >> 28] = r[d];
      return 0;
    case 595:  // mfsr
      r[d] = s.sr[(word >> 16) & 15];
      return 0;
    case 659:  // mfsrin
      r[d] = s.sr[r[b] >> 28];
      return 0;
    case 339: {  // mfspr
      const u32 v = read_spr(spr_number(word), index);
      // An unknown SPR halts inside read_spr and returns a dummy 0, which must not reach rD.
      if (m_halted) return 1;
      r[d] = v;
      return 0;
    }
    case 467:  // mtspr
      write_spr(spr_number(word), r[d], index);
      return m_halted ? 1 : 0;
    case 371: {  // mftb
      const u32 tbr = spr_number(word);
      // Any other time-base number leaves the switch and halts as unimplemented.
      if (tbr != 268 && tbr != 269) break;
      const u64 tb = time_base(index);
      r[d] = tbr == 269 ? u32(tb >> 32) : u32(tb);
      return 0;
    }
    case 512:  // mcrxr
      s.cr[(word >> 23) & 7] = u8(s.xer_so << 3 | s.xer_ov << 2 | s.xer_ca << 1);
      s.xer_so = s.xer_ov = s.xer_ca = 0;
      return 0;
    case 597:    // lswi
    case 533: {  // lswx
      const bool immediate = xo == 597;
      // An NB field of 0 means 32 bytes, whereas a count of 0 from XER moves nothing and leaves
      // the registers untouched.
      const u32 count = immediate ? (b ? b : 32) : s.xer_count;
      const u32 ea = immediate ? base : base + r[b];
      // Each fourth byte starts the next register (r31 wraps to r0), which
      // is cleared and filled from its most significant byte down.
      u32 reg = (d + 31) & 31;
      for (u32 i = 0; i < count; ++i) {
        if (i % 4 == 0) {
          reg = (reg + 1) & 31;
          r[reg] = 0;
        }
        r[reg] |= u32(read8(ea + i)) << (24 - 8 * (i % 4));
      }
      return 0;
    }
    case 725:    // stswi
    case 661: {  // stswx
      const bool immediate = xo == 725;
      const u32 count = immediate ? (b ? b : 32) : s.xer_count;
      const u32 ea = immediate ? base : base + r[b];
      u32 reg = (d + 31) & 31;
      for (u32 i = 0; i < count; ++i) {
        if (i % 4 == 0) reg = (reg + 1) & 31;
        write8(ea + i, u8(r[reg] >> (24 - 8 * (i % 4))));
      }
      return 0;
    }
    case 1014: {  // dcbz: the 32-byte block holding the address
      // Rounding down makes the address aligned: 0x1234 becomes 0x1220, and four 8-byte writes
      // clear up to 0x123F.
      const u32 ea = (base + r[b]) & ~31u;
      for (u32 i = 0; i < 32; i += 8) write64(ea + i, 0);
      return 0;
    }
  }
  return unimplemented(word, address);
}

u32 Core::fallback_fpscr(u32 word, u32 address) {
  CoreState& s = m_state;
  const u32 d = field_d(word);
  u32& f = s.fpscr;
  switch ((word >> 1) & 0x3FF) {
    case 38:  // mtfsb1; FEX and VX are summaries, never set directly
    case 70:  // mtfsb0
      // Bits 1 and 2 are skipped, yet the summary update and the CR1 copy after the switch still
      // run.
      if (d != 1 && d != 2) {
        const u32 bit = 0x80000000u >> d;
        f = ((word >> 1) & 0x3FF) == 38 ? f | bit : f & ~bit;
      }
      break;
    case 64: {  // mcrfs: the sticky exception bits of the field are cleared
      // Field 0 is the most significant, so field 1 has shift 24. CR receives the old bits before
      // the sticky ones are cleared.
      const u32 shift = 28 - 4 * ((word >> 18) & 7);
      s.cr[(word >> 23) & 7] = u8((f >> shift) & 0xF);
      f &= ~((0xFu << shift) & fpscr_sticky);
      f = update_fpscr_summary(f);
      return 0;
    }
    case 134: {  // mtfsfi
      const u32 shift = 28 - 4 * ((word >> 23) & 7);
      // FEX and VX are left out of the mask, so an immediate aimed at field 0 can change only FX
      // and OX.
      const u32 mask = (0xFu << shift) & ~(fpscr_fex | fpscr_vx);
      f = (f & ~mask) | ((((word >> 12) & 0xF) << shift) & mask);
      break;
    }
    case 583:  // mffs: no summary update
      // The FPSCR lands in the low word of the register's bit pattern, the same word mtfsf reads
      // back; the high word is zero.
      s.fpr[d] = std::bit_cast<double>(u64(f));
      if (word & 1) s.cr[1] = u8(f >> 28);
      return 0;
    case 711: {  // mtfsf
      const u32 fm = (word >> 17) & 0xFF;
      u32 mask = 0;
      for (u32 field = 0; field < 8; ++field) {
        // Each FM bit opens one 4-bit field: FM = 0x01 gives the mask 0x0000000F, and 0x80 gives
        // 0xF0000000 before FEX and VX are removed.
        if (fm & (0x80 >> field)) mask |= 0xF0000000u >> (4 * field);
      }
      mask &= ~(fpscr_fex | fpscr_vx);
      f = (u32(std::bit_cast<u64>(s.fpr[field_b(word)])) & mask) | (f & ~mask);
      break;
    }
    default:
      return unimplemented(word, address);
  }
  // The summary comes before the CR1 copy, because CR1 takes the top four bits, FEX and VX among
  // them.
  f = update_fpscr_summary(f);
  if (word & 1) s.cr[1] = u8(f >> 28);
  return 0;
}

// The registers the SPR moves only store and read back.
u32* Core::stored_spr(u32 spr) {
  CoreState& s = m_state;
  if (spr >= 272 && spr <= 275) return &s.sprg[spr - 272];
  if (spr >= 528 && spr <= 535) return &s.ibat[spr - 528];
  if (spr >= 536 && spr <= 543) return &s.dbat[spr - 536];
  switch (spr) {
    // LR and CTR live in the gpr array, in the same words that the decoded mov and branch
    // operations use.
    case 8: return &s.gpr[reg_lr];
    case 9: return &s.gpr[reg_ctr];
    case 18: return &s.dsisr;
    case 19: return &s.dar;
    case 25: return &s.sdr1;
    case 26: return &s.srr0;
    case 27: return &s.srr1;
    case 282: return &s.ear;
    case 976: return &s.dmiss;
    case 977: return &s.dcmp;
    case 978: return &s.hash1;
    case 979: return &s.hash2;
    case 980: return &s.imiss;
    case 981: return &s.icmp;
    case 982: return &s.rpa;
    case 1008: return &s.hid0;
    case 1009: return &s.hid1;
    case 1010: return &s.iabr;
    case 1011: return &s.spr1011;
    case 1013: return &s.dabr;
  }
  return nullptr;
}

// Numbers with computed values are handled first, then the plain stored ones. An unknown number
// halts, so callers have to check m_halted before using the result.
u32 Core::read_spr(u32 spr, u32 index) {
  CoreState& s = m_state;
  switch (spr) {
    case 1:
      return u32(s.xer_so) << 31 | u32(s.xer_ov) << 30 | u32(s.xer_ca) << 29 | s.xer_count;
    case 22: return read_dec(index);
    case 268:
    case 284: return u32(time_base(index));
    case 269:
    case 285: return u32(time_base(index) >> 32);
    case 287: return s.pvr;
  }
  if (const u32* reg = stored_spr(spr)) return *reg;
  s.pc = s.block_pc + 4 * index;
  char text[48];
  std::snprintf(text, sizeof text, "mfspr from unknown SPR %u", spr);
  halt(text);
  return 0;
}

void Core::write_spr(u32 spr, u32 value, u32 index) {
  CoreState& s = m_state;
  switch (spr) {
    case 1:
      // XER is kept in parts and the remaining bits are dropped: writing 0xFFFFFFFF reads back as
      // 0xE000007F.
      s.xer_so = (value >> 31) & 1;
      s.xer_ov = (value >> 30) & 1;
      s.xer_ca = (value >> 29) & 1;
      s.xer_count = value & 0x7F;
      return;
    case 22: write_dec(value, index); return;
    case 268:
    case 284: write_tbl(value, index); return;
    case 269:
    case 285: write_tbu(value, index); return;
    case 287: return;  // PVR is read-only
  }
  if (u32* reg = stored_spr(spr)) {
    *reg = value;
    return;
  }
  // The pc is worked out from the index only on this failing path, so that the halt points at the
  // mtspr itself.
  s.pc = s.block_pc + 4 * index;
  char text[48];
  std::snprintf(text, sizeof text, "mtspr to unknown SPR %u", spr);
  halt(text);
}

}  // namespace vrn::cpu::ppc
