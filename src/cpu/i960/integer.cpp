// REG format: integer arithmetic, logic and bit operations, compares, moves,
// and the system instructions (synchronous moves, modac, modpc, calls,
// flushreg).
#include <bit>
#include <climits>

#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {
namespace {

// Two-operand results as functions of (src1, src2).
u32 f_notbit(u32 a, u32 b) { return b ^ (1u << (a & 31)); }
u32 f_and(u32 a, u32 b) { return b & a; }
u32 f_andnot(u32 a, u32 b) { return b & ~a; }
u32 f_setbit(u32 a, u32 b) { return b | (1u << (a & 31)); }
u32 f_notand(u32 a, u32 b) { return ~b & a; }
u32 f_xor(u32 a, u32 b) { return b ^ a; }
u32 f_or(u32 a, u32 b) { return b | a; }
u32 f_nor(u32 a, u32 b) { return ~(b | a); }
u32 f_xnor(u32 a, u32 b) { return ~(b ^ a); }
u32 f_not(u32 a, u32) { return ~a; }
u32 f_ornot(u32 a, u32 b) { return b | ~a; }
u32 f_clrbit(u32 a, u32 b) { return b & ~(1u << (a & 31)); }
u32 f_notor(u32 a, u32 b) { return ~b | a; }
u32 f_nand(u32 a, u32 b) { return ~(b & a); }
u32 f_add(u32 a, u32 b) { return b + a; }
u32 f_sub(u32 a, u32 b) { return b - a; }
// The whole of src1 is the count, not its low five bits, and C++ leaves a shift by 32 or more
// undefined, so large counts are tested first. A count of 33 gives 0 here, while f_rotate would
// turn by 1.
u32 f_shro(u32 a, u32 b) { return a < 32 ? b >> a : 0; }
u32 f_shri(u32 a, u32 b) { return u32(a < 32 ? i32(b) >> a : i32(b) >> 31); }
u32 f_shlo(u32 a, u32 b) { return a < 32 ? b << a : 0; }
u32 f_rotate(u32 a, u32 b) { return std::rotl(b, int(a & 31)); }
u32 f_mulo(u32 a, u32 b) { return b * a; }
u32 f_muli(u32 a, u32 b) { return u32(i64(i32(b)) * i64(i32(a))); }
// Division by zero has no trap on the host: the quotient is 0 and the
// remainder the dividend, so that quotient * divisor + remainder still gives
// the dividend. The one overflowing quotient, INT_MIN / -1, wraps to
// INT_MIN with remainder 0.
u32 f_divo(u32 a, u32 b) { return a == 0 ? 0 : b / a; }
u32 f_remo(u32 a, u32 b) { return a == 0 ? b : b % a; }
u32 f_divi(u32 a, u32 b) {
  if (a == 0) return 0;
  // INT_MIN / -1 is undefined for signed division in C++, so a divisor of -1 becomes an unsigned
  // negation, which wraps: 0x80000000 stays 0x80000000.
  if (i32(a) == -1) return 0u - b;
  return u32(i32(b) / i32(a));
}
u32 f_remi(u32 a, u32 b) {
  if (a == 0) return b;
  if (i32(a) == -1) return 0;
  return u32(i32(b) % i32(a));
}
// Remainder with the sign of the divisor.
u32 f_modi(u32 a, u32 b) {
  if (a == 0) return b;
  if (i32(a) == -1) return 0;
  i32 r = i32(b) % i32(a);
  // C++ gives r the sign of the dividend, so the divisor is added once when the signs differ. For
  // -7 mod 3, r is -1 and becomes 2; for 7 mod -3, r is 1 and becomes -2. A zero r needs no
  // correction.
  if (r != 0 && ((i32(a) < 0) != (i32(b) < 0))) r += i32(a);
  return u32(r);
}

}  // namespace

// Fills the slots of t that belong to the REG opcodes. reg_index turns opcode and sub into a slot
// number; pairs not listed keep what the table already held.
void Core::install_integer(OpEntry* t) {
  struct Entry {
    u32 opcode, sub;
    Handler fn;
    i32 cycles;
  };
  static const Entry entries[] = {
      {0x58, 0, &Core::thunk<&Core::op_binary<f_notbit>>, 2},
      {0x58, 1, &Core::thunk<&Core::op_binary<f_and>>, 1},
      {0x58, 2, &Core::thunk<&Core::op_binary<f_andnot>>, 1},
      {0x58, 3, &Core::thunk<&Core::op_binary<f_setbit>>, 2},
      {0x58, 4, &Core::thunk<&Core::op_binary<f_notand>>, 1},
      {0x58, 6, &Core::thunk<&Core::op_binary<f_xor>>, 1},
      {0x58, 7, &Core::thunk<&Core::op_binary<f_or>>, 1},
      {0x58, 8, &Core::thunk<&Core::op_binary<f_nor>>, 1},
      {0x58, 9, &Core::thunk<&Core::op_binary<f_xnor>>, 1},
      {0x58, 10, &Core::thunk<&Core::op_binary<f_not>>, 1},
      {0x58, 11, &Core::thunk<&Core::op_binary<f_ornot>>, 1},
      {0x58, 12, &Core::thunk<&Core::op_binary<f_clrbit>>, 2},
      {0x58, 13, &Core::thunk<&Core::op_binary<f_notor>>, 1},
      {0x58, 14, &Core::thunk<&Core::op_binary<f_nand>>, 2},
      {0x58, 15, &Core::thunk<&Core::op_alterbit>, 2},
      {0x59, 0, &Core::thunk<&Core::op_binary<f_add>>, 1},   // addo
      {0x59, 1, &Core::thunk<&Core::op_binary<f_add>>, 1},   // addi
      {0x59, 2, &Core::thunk<&Core::op_binary<f_sub>>, 1},   // subo
      {0x59, 3, &Core::thunk<&Core::op_binary<f_sub>>, 1},   // subi
      {0x59, 8, &Core::thunk<&Core::op_binary<f_shro>>, 1},
      {0x59, 10, &Core::thunk<&Core::op_shrdi>, 1},
      {0x59, 11, &Core::thunk<&Core::op_binary<f_shri>>, 1},
      {0x59, 12, &Core::thunk<&Core::op_binary<f_shlo>>, 1},  // shlo
      {0x59, 13, &Core::thunk<&Core::op_binary<f_rotate>>, 1},
      {0x59, 14, &Core::thunk<&Core::op_binary<f_shlo>>, 1},  // shli
      {0x5A, 0, &Core::thunk<&Core::op_cmpo>, 1},
      {0x5A, 1, &Core::thunk<&Core::op_cmpi>, 1},
      {0x5A, 2, &Core::thunk<&Core::op_concmpo>, 1},
      {0x5A, 3, &Core::thunk<&Core::op_concmpi>, 1},
      {0x5A, 4, &Core::thunk<&Core::op_cmpinco>, 2},
      {0x5A, 5, &Core::thunk<&Core::op_cmpinci>, 2},
      {0x5A, 6, &Core::thunk<&Core::op_cmpdeco>, 2},
      {0x5A, 7, &Core::thunk<&Core::op_cmpdeci>, 2},
      {0x5A, 12, &Core::thunk<&Core::op_scanbyte>, 2},
      {0x5A, 14, &Core::thunk<&Core::op_chkbit>, 2},
      {0x5B, 0, &Core::thunk<&Core::op_addc>, 2},
      {0x5B, 2, &Core::thunk<&Core::op_subc>, 2},
      {0x5C, 12, &Core::thunk<&Core::op_mov>, 2},
      {0x5D, 12, &Core::thunk<&Core::op_movl>, 2},
      {0x5E, 12, &Core::thunk<&Core::op_movt>, 3},
      {0x5F, 12, &Core::thunk<&Core::op_movq>, 4},
      {0x60, 0, &Core::thunk<&Core::op_synmov>, 6},
      {0x60, 2, &Core::thunk<&Core::op_synmovq>, 12},
      {0x64, 0, &Core::thunk<&Core::op_spanbit>, 10},
      {0x64, 1, &Core::thunk<&Core::op_scanbit>, 10},
      {0x64, 4, &Core::thunk<&Core::op_dmovt>, 7},
      {0x64, 5, &Core::thunk<&Core::op_modac>, 10},
      {0x65, 5, &Core::thunk<&Core::op_modpc>, 10},
      {0x66, 0, &Core::thunk<&Core::op_calls>, 0},  // the frame push charges its 9 cycles
      {0x66, 13, &Core::thunk<&Core::op_flushreg>, 0},
      {0x67, 0, &Core::thunk<&Core::op_emul>, 37},
      {0x67, 1, &Core::thunk<&Core::op_ediv>, 37},
      {0x70, 1, &Core::thunk<&Core::op_binary<f_mulo>>, 18},
      {0x70, 8, &Core::thunk<&Core::op_binary<f_remo>>, 37},
      {0x70, 11, &Core::thunk<&Core::op_binary<f_divo>>, 37},
      {0x74, 1, &Core::thunk<&Core::op_binary<f_muli>>, 18},
      {0x74, 8, &Core::thunk<&Core::op_binary<f_remi>>, 37},
      {0x74, 9, &Core::thunk<&Core::op_binary<f_modi>>, 37},
      {0x74, 11, &Core::thunk<&Core::op_binary<f_divi>>, 37},
  };
  for (const auto& e : entries) {
    // Synchronous moves, modpc, calls and flushreg reach memory or IP.
    const bool register_only = e.opcode != 0x60 && e.opcode != 0x65 && e.opcode != 0x66;
    // The flag depends on the opcode alone, so a new handler that touches m_bus or m_ip under
    // another opcode must be added to the exclusions above.
    t[reg_index(e.opcode, e.sub)] = {e.fn, e.cycles, register_only};
  }
}

template <u32 (*F)(u32, u32)>
void Core::op_binary(u32 word) {
  // Both operands are read before set_ri writes, so the destination may be one of the sources.
  set_ri(word, F(src1(word), src2(word)));
}

void Core::set_ri64(u32 word, u64 value) {
  if (word & 0x2000) fail("I960: %x: set_ri64 on literal?\n", m_pip);
  const u32 dst = dst_field(word);
  // Register numbers wrap within the file, so g15 as a pair's low half
  // cannot reach outside it.
  m_r[dst] = u32(value);
  m_r[(dst + 1) & 31] = u32(value >> 32);
}

// Copies condition bit 1 into the chosen bit of src2. Run after chkbit, which leaves its answer in
// that condition bit, it carries one bit from one word to another.
void Core::op_alterbit(u32 word) {
  const u32 bit = 1u << (src1(word) & 31);
  const u32 s2 = src2(word);
  set_ri(word, (m_ac & 2) ? (s2 | bit) : (s2 & ~bit));
}

// Shift right dividing: a negative value rounds toward zero, as a division
// by a power of two would.
void Core::op_shrdi(u32 word) {
  const u32 count = src1(word);
  const i32 value = i32(src2(word));
  u32 result;
  if (count >= 32) {
    // Dividing any 32-bit value by 2^32 or more leaves a fraction between -1 and 1, which rounds
    // to 0 for negative values too.
    result = 0;
  } else if (value >= 0) {
    result = u32(value) >> count;
  } else {
    result = u32(value >> count);
    // An arithmetic shift rounds down, so one is added when a set bit was shifted out. -7 by 1:
    // the shift gives -4, the lost bit is 1, the result is -3. -8 by 1 loses nothing and stays -4.
    if (count && (u32(value) & ((1u << count) - 1))) result += 1;
  }
  set_ri(word, result);
}

void Core::op_cmpo(u32 word) { compare_unsigned(src1(word), src2(word)); }
void Core::op_cmpi(u32 word) { compare_signed(i32(src1(word)), i32(src2(word))); }

// Conditional compares only act when the last compare was not "less".
void Core::op_concmpo(u32 word) {
  // With a compare before it this forms a range check. For x = 5 in 3 to 9, comparing 9 with 5 is
  // not "less", so this runs, and 3 <= 5 gives 2. For x = 12 the first compare is "less" and its
  // condition is kept.
  if (!(m_ac & 4)) set_condition(src1(word) <= src2(word) ? 2 : 1);
}
void Core::op_concmpi(u32 word) {
  if (!(m_ac & 4)) set_condition(i32(src1(word)) <= i32(src2(word)) ? 2 : 1);
}

// The compare sees src2 before the increment. Holding it in s2 and writing last lets the
// destination be either source register, as with a loop counter.
void Core::op_cmpinco(u32 word) {
  const u32 s2 = src2(word);
  compare_unsigned(src1(word), s2);
  set_ri(word, s2 + 1);
}
void Core::op_cmpinci(u32 word) {
  const u32 s2 = src2(word);
  compare_signed(i32(src1(word)), i32(s2));
  set_ri(word, s2 + 1);
}
void Core::op_cmpdeco(u32 word) {
  const u32 s2 = src2(word);
  compare_unsigned(src1(word), s2);
  set_ri(word, s2 - 1);
}
void Core::op_cmpdeci(u32 word) {
  const u32 s2 = src2(word);
  compare_signed(i32(src1(word)), i32(s2));
  set_ri(word, s2 - 1);
}

void Core::op_scanbyte(u32 word) {
  // Equal bytes cancel under xor, so a match shows as a zero byte in x. 0x11223344 against
  // 0xAA22BBCC matches in the 0x22 byte and gives condition 2.
  const u32 x = src1(word) ^ src2(word);
  const bool any_zero =
      !(x & 0xFF) || !(x & 0xFF00) || !(x & 0xFF0000) || !(x & 0xFF000000);
  set_condition(any_zero ? 2 : 0);
}

void Core::op_chkbit(u32 word) {
  set_condition((src2(word) >> (src1(word) & 31)) & 1 ? 2 : 0);
}

// Add and subtract with carry: the carry comes in and goes out through
// condition bit 1, signed overflow goes to bit 0.
void Core::op_addc(u32 word) {
  const u32 s1 = src1(word), s2 = src2(word);
  const u64 sum = u64(s2) + u64(s1) + ((m_ac >> 1) & 1);
  const u32 result = u32(sum);
  // Signed overflow needs operands of equal sign and a result of the other sign. 0x7FFFFFFF + 1
  // gives 0x80000000: overflow 1, carry 0.
  const u32 overflow = ((~(s2 ^ s1) & (s2 ^ result)) >> 31) & 1;
  const u32 carry = u32(sum >> 32) & 1;
  set_ri(word, result);
  m_ac = (m_ac & ~7u) | (carry << 1) | overflow;
}

void Core::op_subc(u32 word) {
  const u32 s1 = src1(word), s2 = src2(word);
  // The difference is src2 + ~src1 + carry, so a set carry means no borrow. 5 - 3 with carry 1
  // gives 2 and carry 1; with carry 0 it gives 1. A multi-word subtraction therefore starts with
  // the carry set.
  const u64 sum = u64(s2) + u64(~s1) + ((m_ac >> 1) & 1);
  const u32 result = u32(sum);
  const u32 overflow = (((s2 ^ s1) & (s2 ^ result)) >> 31) & 1;
  const u32 carry = u32(sum >> 32) & 1;
  set_ri(word, result);
  m_ac = (m_ac & ~7u) | (carry << 1) | overflow;
}

void Core::op_mov(u32 word) { set_ri(word, src1(word)); }

namespace {
// Copies `count` words from register src (or a literal) to the aligned
// destination group. Source numbers wrap within the file.
inline void move_group(u32* r, u32 word, u32 count, u32 align_mask) {
  // Clearing the low bits keeps dst + count within the 32 registers: a field of 31 with mask 3
  // gives 28, so four words end at 31.
  const u32 dst = ((word >> 19) & 31) & ~align_mask;
  const u32 src = word & 31;
  u32 values[4];
  // The whole source is read first because the groups may overlap: movl from 3 to 4 would
  // otherwise overwrite register 4 before copying it. A literal is repeated in every word.
  for (u32 i = 0; i < count; ++i) values[i] = (word & 0x800) ? src : r[(src + i) & 31];
  for (u32 i = 0; i < count; ++i) r[dst + i] = values[i];
}
}  // namespace

void Core::op_movl(u32 word) {
  if (word & 0x2000) fail("I960: %x: set_ri on literal?\n", m_pip);
  move_group(m_r, word, 2, 1);
}
void Core::op_movt(u32 word) {
  if (word & 0x2000) fail("I960: %x: set_ri on literal?\n", m_pip);
  move_group(m_r, word, 3, 3);
}
void Core::op_movq(u32 word) {
  if (word & 0x2000) fail("I960: %x: set_ri on literal?\n", m_pip);
  move_group(m_r, word, 4, 3);
}

// Synchronous moves reach the processor's own registers at 0xFF000000.
void Core::op_synmov(u32 word) {
  const u32 to = src1(word), from = src2(word);
  const u32 value = m_bus->read32(from);
  // The interrupt map is held in the core, so this store does not go to the bus. set_irq_line
  // takes one vector byte per line from it.
  if (to == 0xFF000004) {
    m_interrupt_map = value;
  } else {
    m_bus->write32(to, value);
  }
  set_condition(2);
}

void Core::op_synmovq(u32 word) {
  const u32 to = src1(word), from = src2(word);
  if (to == 0xFF000010) {
    process_iac(from);
  } else {
    u32 values[4];
    for (u32 i = 0; i < 4; ++i) values[i] = m_bus->read32(from + 4 * i);
    for (u32 i = 0; i < 4; ++i) m_bus->write32(to + 4 * i, values[i]);
  }
  set_condition(2);
}

void Core::op_spanbit(u32 word) {
  // Finds the highest clear bit as the highest set bit of the complement. 0xFFFF0000 gives clear =
  // 0x0000FFFF, with 16 leading zeros, and 31 - 16 = 15.
  const u32 clear = ~src1(word);
  if (clear == 0) {
    set_ri(word, 0xFFFFFFFF);
    set_condition(0);
  } else {
    set_ri(word, 31 - u32(std::countl_zero(clear)));
    set_condition(2);
  }
}

void Core::op_scanbit(u32 word) {
  const u32 set = src1(word);
  if (set == 0) {
    set_ri(word, 0xFFFFFFFF);
    set_condition(0);
  } else {
    set_ri(word, 31 - u32(std::countl_zero(set)));
    set_condition(2);
  }
}

void Core::op_dmovt(u32 word) {
  const u32 value = src1(word);
  const u32 low = value & 0xFF;
  set_ri(word, value);
  // Condition 0 means the low byte is an ASCII digit; the full word is moved either way.
  set_condition(low >= 0x30 && low <= 0x39 ? 0 : 2);
}

void Core::op_modac(u32 word) {
  const u32 mask = src1(word), value = src2(word);
  const u32 old = m_ac;
  set_ri(word, old);
  m_ac = (value & mask) | (old & ~mask);
}

void Core::op_modpc(u32 word) {
  const u32 mask = src2(word);
  const u32 dst = dst_field(word);
  const u32 old = m_pc;
  const u32 old_priority = priority();
  // The new bits come from the destination register, which set_ri then overwrites with the old PC,
  // so this must be computed first.
  const u32 updated = (m_r[dst] & mask) | (old & ~mask);
  set_ri(word, old);
  m_pc = updated;
  // A lower priority can let a waiting interrupt through. This comes last because taking one
  // pushes a frame, which saves PC and the local registers as they stand.
  if (priority() < old_priority) check_pending_interrupts();
}

void Core::op_calls(u32 word) {
  const u32 table = m_bus->read32(m_sat + 152);
  // Entries start 48 bytes into the table, four bytes each, so call 2 reads table + 56. Only
  // entries whose low two bits are 0 are carried out.
  const u32 target = m_bus->read32(table + 48 + 4 * src1(word));
  if (target & 3) fail("I960: system calls that jump into supervisor mode aren't yet supported\n");
  push_frame(target, 0, m_r[reg_sp]);
}

// The flush leaves m_depth at 0, so a return straight after it reads its locals from memory.
void Core::op_flushreg(u32) { flush_local_cache(); }

void Core::op_emul(u32 word) { set_ri64(word, u64(src1(word)) * u64(src2(word))); }

void Core::op_ediv(u32 word) {
  if (word & 0x2000) fail("I960: %x: set_ri2 on literal?\n", m_pip);
  u64 dividend;
  if (word & 0x1000) {
    dividend = (word >> 14) & 31;
  } else {
    const u32 s = (word >> 14) & 31;
    dividend = u64(m_r[s]) | u64(m_r[(s + 1) & 31]) << 32;
  }
  const u32 divisor = src1(word);
  // A zero divisor yields quotient 0 and the dividend's low word as the
  // remainder; a quotient wider than 32 bits keeps its low word.
  u32 quotient = 0, remainder = u32(dividend);
  if (divisor != 0) {
    quotient = u32(dividend / divisor);
    remainder = u32(dividend % divisor);
  }
  const u32 dst = dst_field(word);
  // The remainder goes low and the quotient high: 0x100000005 by 16 gives 5 and 0x10000000. All
  // inputs were read above, so the pair may overlap them.
  m_r[dst] = remainder;
  m_r[(dst + 1) & 31] = quotient;
}

}  // namespace vrn::cpu::i960
