// Integer arithmetic and logic, multiplication and division, shifts and
// rotates, and the single-bit operations.
#include "cpu/v60/v60.h"

namespace vrn::cpu::v60 {

namespace {

// Constants for operand size S, where 0, 1 and 2 give 8, 16 and 32 bits. The limits min and max
// are signed limits held as unsigned bit patterns, 0x80 and 0x7F for a byte.
template <int S>
struct Width {
  static constexpr int bits = 8 << S;
  // The 32-bit case is separate because shifting a 32-bit one by 32 is undefined in C++.
  static constexpr u32 mask = bits == 32 ? ~0u : (1u << bits) - 1;
  static constexpr u32 top = 1u << (bits - 1);
  static constexpr u32 min = top;
  static constexpr u32 max = top - 1;
  static i32 sign(u32 v) {
    v &= mask;
    // Flipping the sign bit and subtracting it extends the sign: byte 0x80 becomes 0, then -128,
    // while 0x7F becomes 0xFF, then 127.
    return i32((v ^ top) - top);
  }
};

using Am = Core::Am;

// Two-operand arithmetic: op1 is the source value, op2 the destination. The
// operation sets CY and OV itself; Z and S always follow the stored result.
template <int S, typename Op>
[[gnu::always_inline]] inline u32 arith(Core& c, Op op) {
  using W = Width<S>;
  // The destination is decoded once as an address and then both read and written through it, so an
  // autoincrement steps its register a single time.
  c.decode_two_operands<Am::value, Am::address>(S, S);
  const u32 src = c.m_op1 & W::mask;
  const u32 dst = c.dst_read(S) & W::mask;
  const u32 r = op(dst, src) & W::mask;
  c.set_zs(r, W::bits);
  c.dst_store(S, r);
  return c.m_oplen1 + c.m_oplen2 + 2;
}

// dst + src + carry; CY is the carry out of the top bit.
template <int S>
[[gnu::always_inline]] inline u32 add_carry(Core& c, u32 dst, u32 src, u32 carry) {
  using W = Width<S>;
  // The sum is 64 bits wide so that the carry out of a 32-bit add is not lost. Bytes 0xFF + 0x01
  // give 0x100: result 0 with CY set. Both inputs must already be masked to the width.
  const u64 wide = u64(dst) + src + carry;
  const u32 r = u32(wide) & W::mask;
  c.m_cy = (wide >> W::bits) & 1;
  // Overflow means both inputs differ in sign from the result: 0x7F + 0x01 = 0x80 sets it, 0xFF +
  // 0x01 = 0 does not.
  c.m_ov = ((src ^ r) & (dst ^ r) & W::top) != 0;
  return r;
}

// dst - src - borrow; CY is the borrow out. OV is taken from src alone,
// before the borrow is added.
template <int S>
[[gnu::always_inline]] inline u32 sub_borrow(Core& c, u32 dst, u32 src, u32 borrow) {
  using W = Width<S>;
  // Adding the borrow in 64 bits keeps a source of 0xFFFFFFFF plus 1 from wrapping to 0, which
  // would hide the borrow in the comparison below.
  const u64 sub = u64(src) + borrow;
  const u32 r = u32(u64(dst) - sub) & W::mask;
  c.m_cy = u64(dst) < sub;
  c.m_ov = ((dst ^ src) & (dst ^ r) & W::top) != 0;
  return r;
}

}  // namespace

template <int S>
u32 Core::op_add() {
  return arith<S>(*this, [this](u32 dst, u32 src) { return add_carry<S>(*this, dst, src, 0); });
}

template <int S>
u32 Core::op_addc() {
  // The old carry is read as an argument, before add_carry overwrites m_cy.
  return arith<S>(*this,
                  [this](u32 dst, u32 src) { return add_carry<S>(*this, dst, src, m_cy ? 1 : 0); });
}

template <int S>
u32 Core::op_sub() {
  return arith<S>(*this, [this](u32 dst, u32 src) { return sub_borrow<S>(*this, dst, src, 0); });
}

template <int S>
u32 Core::op_subc() {
  return arith<S>(*this,
                  [this](u32 dst, u32 src) { return sub_borrow<S>(*this, dst, src, m_cy ? 1 : 0); });
}

template <int S>
u32 Core::op_cmp() {
  using W = Width<S>;
  decode_two_operands<Am::value, Am::value>(S, S);
  // Computes second minus first for the flags alone. Both operands are decoded as values and
  // nothing is stored, which is why this does not go through arith.
  const u32 r = sub_borrow<S>(*this, m_op2 & W::mask, m_op1 & W::mask, 0);
  set_zs(r, W::bits);
  return m_oplen1 + m_oplen2 + 2;
}

// The logical operations clear OV and leave CY as it was; arith sets Z and S.
#define V60_LOGIC(name, expr)                           \
  template <int S>                                      \
  u32 Core::name() {                                    \
    return arith<S>(*this, [this](u32 dst, u32 src) {   \
      m_ov = 0;                                         \
      return expr;                                      \
    });                                                 \
  }

V60_LOGIC(op_and, dst & src)
V60_LOGIC(op_or, dst | src)
V60_LOGIC(op_xor, dst ^ src)
#undef V60_LOGIC

template <int S>
u32 Core::op_mul() {
  using W = Width<S>;
  return arith<S>(*this, [this](u32 dst, u32 src) {
    if constexpr (S < 2) {
      // Two sign-extended 16-bit values multiply to at most 2^30 in magnitude, so 32-bit
      // arithmetic is enough for the byte and halfword forms.
      const u32 p = u32(W::sign(dst) * W::sign(src));
      m_ov = p > W::mask;
      return p;
    } else {
      const u64 p = u64(i64(i32(dst)) * i64(i32(src)));
      m_ov = p > 0xFFFFFFFFull;
      return u32(p);
    }
  });
}

template <int S>
u32 Core::op_mulu() {
  using W = Width<S>;
  return arith<S>(*this, [this](u32 dst, u32 src) {
    const u64 p = u64(dst) * src;
    // OV reports that the product lost bits: bytes 0x10 * 0x10 give 0x100, so 0 is stored and OV
    // is set.
    m_ov = p > W::mask;
    return u32(p);
  });
}

// Division by zero and the one overflowing signed quotient leave the
// destination as it was.
template <int S>
u32 Core::op_div() {
  using W = Width<S>;
  return arith<S>(*this, [this](u32 dst, u32 src) {
    // The one such pair is the most negative value by -1, for a byte -128 / -1 = 128, which does
    // not fit. For 32 bits the host division itself would be undefined, so the test must come
    // before it.
    const bool overflow = dst == W::min && src == W::mask;
    m_ov = overflow;
    if (src != 0 && !overflow) return u32(W::sign(dst) / W::sign(src));
    return dst;
  });
}

template <int S>
u32 Core::op_divu() {
  return arith<S>(*this, [this](u32 dst, u32 src) {
    m_ov = 0;
    // A zero divisor returns the destination unchanged, and Z and S then describe that old value.
    return src ? dst / src : dst;
  });
}

// The remainder of the most negative value by -1 is 0; it is computed without
// the host division that would trap on that pair.
template <int S>
u32 Core::op_rem() {
  using W = Width<S>;
  return arith<S>(*this, [this](u32 dst, u32 src) {
    m_ov = 0;
    if (src == W::mask) return 0u;
    // C++ division truncates toward zero, so the remainder takes the sign of the dividend: -7 by 2
    // leaves -1.
    if (src != 0) return u32(W::sign(dst) % W::sign(src));
    return dst;
  });
}

template <int S>
u32 Core::op_remu() {
  return arith<S>(*this, [this](u32 dst, u32 src) {
    m_ov = 0;
    return src ? dst % src : dst;
  });
}

namespace {
// The extended forms: the 64-bit operand is the second specifier, decoded as
// a double word (a register pair or two memory words).
template <typename Op>
[[gnu::always_inline]] inline u32 extended(Core& c, Op op) {
  // The first operand is a word and the second a double word, so an autoincrement on the second
  // steps by 8. DoubleOperand gets the flag with the address because the pair may be in registers
  // or memory.
  c.decode_two_operands<Am::value, Am::address>(2, 3);
  op(DoubleOperand{c, c.m_op2, c.m_flag2});
  return c.m_oplen1 + c.m_oplen2 + 2;
}
}  // namespace

u32 Core::op_mulx() {
  return extended(*this, [this](const DoubleOperand& pair) {
    // Only the low word of the pair is a factor; the product fills both words. Low word 0xFFFFFFFF
    // times 2 is -2 here, so the high word becomes 0xFFFFFFFF and S is set. Z and S cover all 64
    // bits.
    const u64 p = u64(i64(i32(pair.low())) * i64(i32(m_op1)));
    pair.store(u32(p), u32(p >> 32));
    m_s = p >> 63;
    m_z = p == 0;
  });
}

u32 Core::op_mulux() {
  return extended(*this, [this](const DoubleOperand& pair) {
    // Zero extension makes 0xFFFFFFFF times 2 equal 0x1FFFFFFFE: the high word is 1 and S stays
    // clear.
    const u64 p = u64(pair.low()) * m_op1;
    pair.store(u32(p), u32(p >> 32));
    m_s = p >> 63;
    m_z = p == 0;
  });
}

u32 Core::op_divx() {
  return extended(*this, [this](const DoubleOperand& pair) {
    const i64 dividend = i64(u64(pair.high()) << 32 | pair.low());
    const i64 divisor = i32(m_op1);
    u32 q = 0, r = 0;
    // A zero divisor and INT64_MIN by -1 are undefined for the host division. Both skip it and
    // store 0 as quotient and remainder.
    if (divisor != 0 && !(divisor == -1 && dividend == INT64_MIN)) {
      q = u32(u64(dividend / divisor));
      r = u32(u64(dividend % divisor));
    }
    // The quotient goes to the low word and the remainder to the high word; Z and S look at the
    // 32-bit quotient only. For -7 by 2 the pair is -3 and -1.
    pair.store(q, r);
    m_s = q >> 31;
    m_z = q == 0;
  });
}

u32 Core::op_divux() {
  return extended(*this, [this](const DoubleOperand& pair) {
    const u64 dividend = u64(pair.high()) << 32 | pair.low();
    u32 q = 0, r = 0;
    if (m_op1 != 0) {
      q = u32(dividend / m_op1);
      r = u32(dividend % m_op1);
    }
    pair.store(q, r);
    m_s = q >> 31;
    m_z = q == 0;
  });
}

// Shifts take a signed 8-bit count: positive shifts left, negative right.
// The operation sets CY (and OV where it has one); Z and S follow the result.
namespace {
template <int S, typename Op>
[[gnu::always_inline]] inline u32 shift(Core& c, Op op) {
  using W = Width<S>;
  // The count is always decoded as a byte, whatever the size of the destination; 0xFF is a shift
  // right by 1.
  c.decode_two_operands<Am::value, Am::address>(0, S);
  const i32 count = i8(c.m_op1);
  const u32 dst = c.dst_read(S) & W::mask;
  const u32 r = op(dst, count) & W::mask;
  c.set_zs(r, W::bits);
  c.dst_store(S, r);
  return c.m_oplen1 + c.m_oplen2 + 2;
}
}  // namespace

template <int S>
u32 Core::op_shl() {
  using W = Width<S>;
  return shift<S>(*this, [this](u32 dst, i32 count) {
    // Counts of 32 and more wrap around, as the shifter only sees five bits.
    const u32 n = u32(count < 0 ? -count : count) & 31;
    u32 r = dst;
    m_cy = 0;
    if (n != 0 && count > 0) {
      r = n >= u32(W::bits) ? 0 : (dst << n) & W::mask;
      // CY is the last bit shifted out: byte 0x81 shifted left by 1 gives 0x02 and CY = 1. At n
      // equal to the width that is bit 0; beyond it only zeros leave.
      m_cy = n > u32(W::bits) ? 0 : (dst >> (W::bits - n)) & 1;
    } else if (n != 0) {
      r = n >= u32(W::bits) ? 0 : dst >> n;
      m_cy = n > u32(W::bits) ? 0 : (dst >> (n - 1)) & 1;
    }
    m_ov = 0;
    return r;
  });
}

template <int S>
u32 Core::op_sha() {
  using W = Width<S>;
  return shift<S>(*this, [this](u32 dst, i32 count) {
    const u32 n = u32(count < 0 ? -count : count);
    u32 r = dst;
    m_cy = 0;
    m_ov = 0;
    if (count > 0) {
      r = n >= u32(W::bits) ? 0 : (dst << n) & W::mask;
      m_cy = n > u32(W::bits) ? 0 : (dst >> (W::bits - n)) & 1;
      if (n <= u32(W::bits)) {
        // The top n bits must all equal the sign bit.
        const u32 top_mask = (W::mask << (W::bits - n)) & W::mask;
        const u32 want = (dst & W::top) ? top_mask : 0;
        m_ov = (dst & top_mask) != want;
      } else {
        m_ov = dst != 0;
      }
    } else if (count < 0 && count != -128) {
      const i32 sv = W::sign(dst);
      // From the full width on, only copies of the sign remain, so the result is 0 or all ones.
      // Testing n first also avoids an undefined host shift.
      r = u32(n >= u32(W::bits) ? (sv < 0 ? -1 : 0) : sv >> n) & W::mask;
      m_cy = n > u32(W::bits) || n > 31 ? 0 : (dst >> (n - 1)) & 1;
    }
    return r;
  });
}

template <int S>
u32 Core::op_rot() {
  using W = Width<S>;
  return shift<S>(*this, [this](u32 dst, i32 count) {
    u32 r = dst;
    if (count == 0) {
      m_cy = 0;
    } else if (count == -128) {
      m_cy = (dst & W::top) != 0;
    } else if (count > 0) {
      // Full turns change nothing, so the count is reduced first: a byte 0x81 rotated by 9 turns
      // by 1 to 0x03. If n is 0 the shift pair is skipped, as it would shift by the full width.
      const u32 n = u32(count) % W::bits;
      if (n) r = ((dst << n) | (dst >> (W::bits - n))) & W::mask;
      m_cy = r & 1;
    } else {
      const u32 n = u32(-count) % W::bits;
      if (n) r = ((dst >> n) | (dst << (W::bits - n))) & W::mask;
      m_cy = (r & W::top) != 0;
    }
    m_ov = 0;
    return r;
  });
}

template <int S>
u32 Core::op_rotc() {
  using W = Width<S>;
  return shift<S>(*this, [this](u32 r, i32 count) {
    if (count == 0) {
      m_cy = 0;
    } else if (count > 0) {
      u32 cy = m_cy ? 1 : 0;
      // CY takes part as an extra bit, so a byte repeats after 9 steps, not 8. One left step on
      // 0x80 with CY set gives 0x01 and CY set again.
      for (i32 i = 0; i < count; ++i) {
        const u32 out = (r & W::top) ? 1 : 0;
        r = ((r << 1) | cy) & W::mask;
        cy = out;
      }
      m_cy = u8(cy);
    } else if (count != -128) {
      u32 cy = m_cy ? 1 : 0;
      for (i32 i = 0; i < -count; ++i) {
        const u32 out = r & 1;
        r = (r >> 1) | (cy ? W::top : 0);
        cy = out;
      }
      m_cy = u8(cy);
    }
    m_ov = 0;
    return r;
  });
}

u32 Core::op_test1() {
  decode_two_operands<Am::value, Am::value>(2, 2);
  // Only the low five bits of the first operand select the bit, so 33 tests bit 1. CY gets the bit
  // and Z its inverse.
  const u32 bit = (m_op2 >> (m_op1 & 31)) & 1;
  m_cy = u8(bit);
  m_z = !bit;
  return m_oplen1 + m_oplen2 + 2;
}

// Kind 0 sets the bit, 1 clears it and 2 inverts it. CY and Z report the bit as it was before the
// change.
template <int Kind>
u32 Core::op_bit_modify() {
  decode_two_operands<Am::value, Am::address>(2, 2);
  const u32 mask = 1u << (m_op1 & 31);
  u32 v = dst_read(2);
  const bool old = v & mask;
  m_cy = old;
  m_z = !old;
  if constexpr (Kind == 0) v |= mask;
  else if constexpr (Kind == 1) v &= ~mask;
  else v ^= mask;
  dst_store(2, v);
  return m_oplen1 + m_oplen2 + 2;
}

// Instantiates the handlers here because their bodies are visible only in this file. The numbers
// are operand sizes, except for op_bit_modify, where they are the Kind.
#define V60_SIZES(name)              \
  template u32 Core::name<0>();      \
  template u32 Core::name<1>();      \
  template u32 Core::name<2>();
V60_SIZES(op_add)
V60_SIZES(op_addc)
V60_SIZES(op_sub)
V60_SIZES(op_subc)
V60_SIZES(op_cmp)
V60_SIZES(op_and)
V60_SIZES(op_or)
V60_SIZES(op_xor)
V60_SIZES(op_mul)
V60_SIZES(op_mulu)
V60_SIZES(op_div)
V60_SIZES(op_divu)
V60_SIZES(op_rem)
V60_SIZES(op_remu)
V60_SIZES(op_shl)
V60_SIZES(op_sha)
V60_SIZES(op_rot)
V60_SIZES(op_rotc)
V60_SIZES(op_bit_modify)
#undef V60_SIZES

}  // namespace vrn::cpu::v60
