// The IR interpreter: the reference semantics of every operation. Built with
// -frounding-math (never -ffast-math) so that the compiler keeps every
// floating-point operation where it stands and rounds it under the mode the
// block sets; guest divisions, shifts and conversions are written so that
// no host operation can trap.
#include <bit>
#include <cfenv>
#include <cmath>

#include "cpu/ppc/core.h"
#include "cpu/ppc/fpu.h"

namespace vrn::cpu::ppc {

namespace {

// Indexed by the block's context, the guest's RN field: 0 nearest, 1 toward zero, 2 toward plus
// infinity, 3 toward minus infinity. The order of the entries is therefore fixed.
constexpr int host_rounding[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

// The block's rounding mode for the duration of the interpretation; every
// way out goes back to round-to-nearest.
struct BlockRounding {
  bool changed;
  // Context 0 is round-to-nearest, which the host is expected to be in already, so the common
  // block pays for no mode switch on entry or exit.
  explicit BlockRounding(u32 context) : changed(context != 0) {
    if (changed) std::fesetround(host_rounding[context & 3]);
  }
  ~BlockRounding() {
    if (changed) std::fesetround(FE_TONEAREST);
  }
};

// Device code reached from a slow path runs under the host's own rounding
// mode, whatever the block's.
struct HostRounding {
  u32 context;
  explicit HostRounding(u32 block_context) : context(block_context) {
    if (context) std::fesetround(FE_TONEAREST);
  }
  // Puts the block's mode back, so the objects must nest: this one lives inside a BlockRounding
  // and has to be gone before the next guest operation rounds.
  ~HostRounding() {
    if (context) std::fesetround(host_rounding[context & 3]);
  }
};

u64 bits_of(double v) { return std::bit_cast<u64>(v); }
double double_of(u64 v) { return std::bit_cast<double>(v); }

// A NaN result of a two-operand operation is the first NaN operand,
// quieted, else the host's default NaN (an invalid operation).
double nan_result(double r, double x, double y) {
  if (is_nan(x)) return quieted(x);
  if (is_nan(y)) return quieted(y);
  return r;
}
// An IEEE operation with a NaN operand gives a NaN, so testing the result alone is enough and the
// operands are looked at only on the rare path.
inline double checked(double r, double x, double y) {
  if (std::isnan(r)) [[unlikely]]
    return nan_result(r, x, y);
  return r;
}
// The narrowing to float rounds under the mode in force, so a guest single result follows the
// block's mode too; registers hold singles widened to double.
inline double to_single(double v) { return double(float(v)); }
// Negation comes after the rounding. Under a directed mode that differs from rounding the negated
// sum, and a NaN keeps its sign.
inline double negated_unless_nan(double v) { return std::isnan(v) ? v : -v; }

// Gives a CR field without its lowest bit: 8 less, 4 greater, 2 equal. The caller ORs in SO, which
// is why xer_so must hold 0 or 1.
u32 compare_signed(u32 x, u32 y) {
  const i32 a = i32(x), b = i32(y);
  return a < b ? 8 : a > b ? 4 : 2;
}
u32 compare_unsigned(u32 x, u32 y) { return x < y ? 8 : x > y ? 4 : 2; }

// CR bits count from the most significant end, four to a field: bit 6 is in s.cr[1], shifted right
// by 3 - 2 = 1, which is that field's "equal" bit.
u32 cr_bit(const CoreState& s, u32 bit) { return (s.cr[bit >> 2] >> (3 - (bit & 3))) & 1; }

// The PowerPC branch condition; decrements CTR unless BO has bit value 4.
bool branch_taken(CoreState& s, u32 bo, u32 bi) {
  bool ctr_ok = true;
  if (!(bo & 4)) {
    // The decrement happens even if the CR condition then fails. CTR 1 becomes 0 and, with BO bit
    // value 2 clear, the branch is not taken; CTR 0 wraps to 0xFFFFFFFF and it is.
    const u32 ctr = --s.gpr[reg_ctr];
    ctr_ok = (ctr != 0) != bool(bo & 2);
  }
  // BO bit value 16 ignores the CR; otherwise bit value 8 is the state wanted. BO 12 branches when
  // the bit is set, BO 4 when it is clear, both leaving CTR alone.
  const bool cr_ok = (bo & 16) || cr_bit(s, bi) == ((bo >> 3) & 1);
  return ctr_ok && cr_ok;
}

// CA lets guest code correct the shift into a division that rounds toward zero: -3 by 1 gives -2
// with CA 1, and adding CA gives -1. A non-negative value clears CA.
u32 shift_right_algebraic(CoreState& s, u32 value, u32 n) {
  const bool negative = i32(value) < 0;
  // Taken apart because a host shift by 32 or more is undefined. A negative value has then lost at
  // least its sign bit, so CA is set without looking at the other bits.
  if (n >= 32) {
    s.xer_ca = negative;
    return negative ? 0xFFFFFFFF : 0;
  }
  const u32 lost = n ? value & ((1u << n) - 1) : 0;
  s.xer_ca = negative && lost != 0;
  return u32(i32(value) >> n);
}

// Both early returns must come before the division: C++ leaves a zero divisor and the overflowing
// 0x80000000 / -1 undefined, and a host may trap on them.
u32 divide_signed(u32 x, u32 y) {
  if (y == 0) return i32(x) < 0 ? 0xFFFFFFFF : 0;
  if (x == 0x80000000 && y == 0xFFFFFFFF) return 0xFFFFFFFF;
  return u32(i32(x) / i32(y));
}

}  // namespace

double fused_multiply_add(double x, double y, double z) {
  // When the result is a NaN though no operand is one, as for infinity times zero plus 1, every
  // test below fails and the host's own NaN is returned.
  const double r = std::fma(x, y, z);
  if (std::isnan(r)) [[unlikely]] {
    if (is_nan(x)) return quieted(x);
    if (is_nan(z)) return quieted(z);
    if (is_nan(y)) return quieted(y);
  }
  return r;
}

// Runs at most `allowance` guest instructions of the block and returns how many were completed.
// State is changed in place, so a cut-short block leaves registers and pc as if execution had
// paused between two instructions.
u32 Core::interpret(Block& block, u32 allowance) {
  CoreState& s = m_state;
  u32 n = block.count;
  u32 end = u32(block.ir.size());
  // Cutting at first_op[n] keeps instructions whole, since one may have several operations. An
  // allowance of 0 runs nothing, leaves pc at the block's start and returns 0.
  if (allowance < n) {
    n = allowance;
    end = block.first_op[n];
  }
  const BlockRounding rounding(block.context);
  const IrInst* ir = block.ir.data();
  u32* const r = s.gpr;
  double* const f = s.fpr;

  // A slow-path access may ask the executor to stop: the block then ends
  // after the accessing instruction, whose remaining operations still run.
  auto stop_check = [&](u32 i) {
    if (s.stop_flags) [[unlikely]] {
      // Instruction 3 asking for a stop gives n = 4 and a final pc of block.pc + 16. The index k +
      // 1 is valid for the last instruction too, thanks to the extra entry in first_op. The limits
      // can only shrink, as i is below the old end.
      const u32 k = block.inst_of_op[i];
      n = k + 1;
      end = block.first_op[k + 1];
    }
  };
  auto slow_read = [&]<typename T>(u32 ea, u32 i, T*) -> T {
    // Records how many instructions of the block precede this one before the access is made, so
    // that code reached from it can tell how far the block has run.
    s.block_cycles = block.inst_of_op[i];
    T v;
    {
      const HostRounding host(block.context);
      if constexpr (sizeof(T) == 1) v = read8(ea);
      else if constexpr (sizeof(T) == 2) v = read16(ea);
      else if constexpr (sizeof(T) == 4) v = read32(ea);
      else v = read64(ea);
    }
    stop_check(i);
    return v;
  };
  // The pointer argument only carries the type T and is never dereferenced; the calls pass null
  // tags.
  auto load = [&]<typename T>(u32 ea, u32 i, T* tag) -> T {
    const u8* page = s.read_pages[ea >> PageMap::page_shift];
    const u32 offset = ea & (PageMap::page_size - 1);
    // An access that would cross the page end goes the slow way even if the page is mapped,
    // because the next guest page need not follow it in host memory. A 4-byte load starting in a
    // page's last three bytes is such a case.
    if (page && offset <= PageMap::page_size - sizeof(T)) [[likely]]
      return load_guest<T>(page + offset);
    return slow_read(ea, i, tag);
  };
  // Same split as in load. The fast path neither records the position nor checks for a stop, as it
  // reaches no other code.
  auto store = [&]<typename T>(u32 ea, T v, u32 i) {
    u8* page = s.write_pages[ea >> PageMap::page_shift];
    const u32 offset = ea & (PageMap::page_size - 1);
    if (page && offset <= PageMap::page_size - sizeof(T)) [[likely]] {
      store_guest<T>(page + offset, v);
      return;
    }
    s.block_cycles = block.inst_of_op[i];
    {
      const HostRounding host(block.context);
      if constexpr (sizeof(T) == 1) write8(ea, v);
      else if constexpr (sizeof(T) == 2) write16(ea, v);
      else if constexpr (sizeof(T) == 4) write32(ea, v);
      else write64(ea, v);
    }
    stop_check(i);
  };
  // Tags naming the width of a load.
  constexpr u8* b8 = nullptr;
  constexpr u16* b16 = nullptr;
  constexpr u32* b32 = nullptr;
  constexpr u64* b64 = nullptr;

  // `end` is read afresh on each pass, which is how stop_check shortens a running block.
  for (u32 i = 0; i < end; ++i) {
    const IrInst& op = ir[i];
    switch (op.op) {
      case IrOp::mov: r[op.a] = r[op.b]; break;
      case IrOp::li: r[op.a] = op.imm; break;
      case IrOp::add: r[op.a] = r[op.b] + r[op.c]; break;
      case IrOp::addi: r[op.a] = r[op.b] + op.imm; break;
      case IrOp::sub: r[op.a] = r[op.b] - r[op.c]; break;
      case IrOp::addc: {
        // The operand is copied first because a and b may name the same register. A wrapped sum is
        // smaller than either operand: 0xFFFFFFFF + 2 gives 1, so CA is 1.
        const u32 x = r[op.b], v = x + r[op.c];
        s.xer_ca = v < x;
        r[op.a] = v;
        break;
      }
      case IrOp::addic: {
        const u32 x = r[op.b], v = x + op.imm;
        s.xer_ca = v < x;
        r[op.a] = v;
        break;
      }
      case IrOp::adde: {
        // Comparing as in addc would miss a carry caused by CA itself, so the sum is formed in 64
        // bits: 0xFFFFFFFF + 0 + 1 gives result 0 and CA 1.
        const u64 sum = u64(r[op.b]) + r[op.c] + s.xer_ca;
        s.xer_ca = u8(sum >> 32);
        r[op.a] = u32(sum);
        break;
      }
      case IrOp::subfc: {
        const u32 x = r[op.b], y = r[op.c];
        // CA is the absence of a borrow: 5 - 3 sets it, 3 - 5 clears it.
        s.xer_ca = y >= x;
        r[op.a] = y - x;
        break;
      }
      case IrOp::subfic: {
        const u32 x = r[op.b];
        s.xer_ca = op.imm >= x;
        r[op.a] = op.imm - x;
        break;
      }
      case IrOp::subfe: {
        // The complement is taken in 32 bits and widened afterwards; the other way round, ones in
        // the upper half would spoil the carry. With R[b] = 5, R[c] = 3 and CA = 1 the sum is
        // 0xFFFFFFFE: -2, CA 0.
        const u64 sum = u64(~r[op.b]) + r[op.c] + s.xer_ca;
        s.xer_ca = u8(sum >> 32);
        r[op.a] = u32(sum);
        break;
      }
      case IrOp::neg: r[op.a] = 0u - r[op.b]; break;
      case IrOp::mullw: r[op.a] = r[op.b] * r[op.c]; break;
      case IrOp::mulli: r[op.a] = r[op.b] * op.imm; break;
      case IrOp::mulhw:
        // Sign extension before the product makes the difference from mulhwu: 0xFFFFFFFF times 1
        // has high word 0xFFFFFFFF here and 0 there.
        r[op.a] = u32(u64(i64(i32(r[op.b])) * i64(i32(r[op.c]))) >> 32);
        break;
      case IrOp::mulhwu: r[op.a] = u32((u64(r[op.b]) * r[op.c]) >> 32); break;
      case IrOp::divw: r[op.a] = divide_signed(r[op.b], r[op.c]); break;
      case IrOp::divwu: r[op.a] = r[op.c] ? r[op.b] / r[op.c] : 0; break;
      case IrOp::and_: r[op.a] = r[op.b] & r[op.c]; break;
      case IrOp::andi: r[op.a] = r[op.b] & op.imm; break;
      case IrOp::andc: r[op.a] = r[op.b] & ~r[op.c]; break;
      case IrOp::or_: r[op.a] = r[op.b] | r[op.c]; break;
      case IrOp::ori: r[op.a] = r[op.b] | op.imm; break;
      case IrOp::orc: r[op.a] = r[op.b] | ~r[op.c]; break;
      case IrOp::xor_: r[op.a] = r[op.b] ^ r[op.c]; break;
      case IrOp::xori: r[op.a] = r[op.b] ^ op.imm; break;
      case IrOp::nand: r[op.a] = ~(r[op.b] & r[op.c]); break;
      case IrOp::nor: r[op.a] = ~(r[op.b] | r[op.c]); break;
      case IrOp::eqv: r[op.a] = ~(r[op.b] ^ r[op.c]); break;
      case IrOp::extsb: r[op.a] = u32(i32(i8(r[op.b]))); break;
      case IrOp::extsh: r[op.a] = u32(i32(i16(r[op.b]))); break;
      case IrOp::cntlzw: r[op.a] = u32(std::countl_zero(r[op.b])); break;
      case IrOp::slw: {
        const u32 n_bits = r[op.c];
        // The guest's count has six significant bits, the host's shift allows 0 to 31. A count of
        // 40 gives 0, while 64 has bit 5 clear and leaves the value unshifted.
        r[op.a] = n_bits & 0x20 ? 0 : r[op.b] << (n_bits & 31);
        break;
      }
      case IrOp::srw: {
        const u32 n_bits = r[op.c];
        r[op.a] = n_bits & 0x20 ? 0 : r[op.b] >> (n_bits & 31);
        break;
      }
      case IrOp::sraw: r[op.a] = shift_right_algebraic(s, r[op.b], r[op.c] & 63); break;
      case IrOp::srawi: r[op.a] = shift_right_algebraic(s, r[op.b], op.c & 31); break;
      // With c = 8 and imm = 0xFF this extracts the top byte: 0x12345678 rotates to 0x34567812 and
      // yields 0x12.
      case IrOp::rlwinm: r[op.a] = std::rotl(r[op.b], op.c & 31) & op.imm; break;
      case IrOp::rlwnm: r[op.a] = std::rotl(r[op.b], r[op.c] & 31) & op.imm; break;
      case IrOp::rlwimi:
        // The old R[a] is an input: inserting 0x12 with c = 8 and imm = 0xFF00 into 0xAABBCCDD
        // gives 0xAABB12DD.
        r[op.a] = (std::rotl(r[op.b], op.c & 31) & op.imm) | (r[op.a] & ~op.imm);
        break;
      case IrOp::set_cr0: s.cr[0] = u8(compare_signed(r[op.b], 0) | s.xer_so); break;
      case IrOp::cmp: s.cr[op.a] = u8(compare_signed(r[op.b], r[op.c]) | s.xer_so); break;
      case IrOp::cmpi: s.cr[op.a] = u8(compare_signed(r[op.b], op.imm) | s.xer_so); break;
      case IrOp::cmpl: s.cr[op.a] = u8(compare_unsigned(r[op.b], r[op.c]) | s.xer_so); break;
      case IrOp::cmpli: s.cr[op.a] = u8(compare_unsigned(r[op.b], op.imm) | s.xer_so); break;
      case IrOp::cr_logic: {
        // k runs from 0 to 3 and picks one bit of the table, so AND is imm 8, OR is 0xE and XOR is
        // 6. Both sources are read before the field is written, so a may equal b or c.
        const u32 k = 2 * cr_bit(s, op.b) + cr_bit(s, op.c);
        const u32 mask = 8u >> (op.a & 3);
        u8& field = s.cr[op.a >> 2];
        field = u8((op.imm >> k) & 1 ? field | mask : field & ~mask);
        break;
      }
      case IrOp::mcrf: s.cr[op.a] = s.cr[op.b]; break;
      case IrOp::mfcr: {
        u32 v = 0;
        // CR[0] ends up in the top four bits. No field may hold more than four bits, or it would
        // spill into its neighbour.
        for (u32 k = 0; k < 8; ++k) v = v << 4 | s.cr[k];
        r[op.a] = v;
        break;
      }
      case IrOp::mtcrf: {
        const u32 v = r[op.b];
        for (u32 k = 0; k < 8; ++k) {
          const u32 shift = 28 - 4 * k;
          if ((op.imm >> shift) & 0xF) s.cr[k] = u8((v >> shift) & 0xF);
        }
        break;
      }
      case IrOp::mfxer:
        r[op.a] = u32(s.xer_so) << 31 | u32(s.xer_ov) << 30 | u32(s.xer_ca) << 29 | s.xer_count;
        break;
      case IrOp::mtxer: {
        const u32 v = r[op.b];
        s.xer_so = (v >> 31) & 1;
        s.xer_ov = (v >> 30) & 1;
        s.xer_ca = (v >> 29) & 1;
        s.xer_count = v & 0x7F;
        break;
      }
      case IrOp::mftb: {
        // The instruction's index is passed along because the block's cycles are not yet accounted
        // for while it runs.
        const u64 tb = time_base(block.inst_of_op[i]);
        r[op.a] = op.b ? u32(tb >> 32) : u32(tb);
        break;
      }

      // Memory.
      case IrOp::lbz: r[op.a] = load(op.imm + r[op.b] + r[op.c], i, b8); break;
      case IrOp::lhz: r[op.a] = load(op.imm + r[op.b] + r[op.c], i, b16); break;
      case IrOp::lha: r[op.a] = u32(i32(i16(load(op.imm + r[op.b] + r[op.c], i, b16)))); break;
      case IrOp::lwz: r[op.a] = load(op.imm + r[op.b] + r[op.c], i, b32); break;
      case IrOp::lhbrx:
        r[op.a] = swap_bytes(load(op.imm + r[op.b] + r[op.c], i, b16));
        break;
      case IrOp::lwbrx:
        r[op.a] = swap_bytes(load(op.imm + r[op.b] + r[op.c], i, b32));
        break;
      case IrOp::stb: store(op.imm + r[op.b] + r[op.c], u8(r[op.a]), i); break;
      case IrOp::sth: store(op.imm + r[op.b] + r[op.c], u16(r[op.a]), i); break;
      case IrOp::stw: store(op.imm + r[op.b] + r[op.c], r[op.a], i); break;
      case IrOp::sthbrx:
        store(op.imm + r[op.b] + r[op.c], swap_bytes(u16(r[op.a])), i);
        break;
      case IrOp::stwbrx: store(op.imm + r[op.b] + r[op.c], swap_bytes(r[op.a]), i); break;
      case IrOp::lfs: f[op.a] = single_to_double(load(op.imm + r[op.b] + r[op.c], i, b32)); break;
      case IrOp::lfd: f[op.a] = double_of(load(op.imm + r[op.b] + r[op.c], i, b64)); break;
      case IrOp::stfs:
        store(op.imm + r[op.b] + r[op.c], double_to_single_bits(bits_of(f[op.a])), i);
        break;
      case IrOp::stfd: store(op.imm + r[op.b] + r[op.c], bits_of(f[op.a]), i); break;
      case IrOp::stfiwx: store(op.imm + r[op.b] + r[op.c], u32(bits_of(f[op.a])), i); break;
      case IrOp::lmw:
      case IrOp::stmw: {
        // Every register moves even when an access asks for a stop (which
        // only shortens the block); the block ends after the instruction.
        const u32 ea = op.imm + r[op.b] + r[op.c];
        // The address was computed before the loop, so lmw may overwrite its own base register.
        // With a = 29, r29 to r31 use ea, ea + 4 and ea + 8.
        for (u32 k = op.a; k < 32; ++k) {
          const u32 address = ea + 4 * (k - op.a);
          if (op.op == IrOp::lmw) r[k] = load(address, i, b32);
          else store(address, r[k], i);
        }
        break;
      }

      // Floating point.
      case IrOp::fmr: f[op.a] = f[op.b]; break;
      // The sign operations work on the bit pattern, so nothing is rounded and a signalling NaN
      // passes through unchanged.
      case IrOp::fneg: f[op.a] = double_of(bits_of(f[op.b]) ^ 0x8000000000000000); break;
      case IrOp::fabs: f[op.a] = double_of(bits_of(f[op.b]) & 0x7FFFFFFFFFFFFFFF); break;
      case IrOp::fnabs: f[op.a] = double_of(bits_of(f[op.b]) | 0x8000000000000000); break;
      case IrOp::fadd: f[op.a] = checked(f[op.b] + f[op.c], f[op.b], f[op.c]); break;
      case IrOp::fsub: f[op.a] = checked(f[op.b] - f[op.c], f[op.b], f[op.c]); break;
      case IrOp::fmul: f[op.a] = checked(f[op.b] * f[op.c], f[op.b], f[op.c]); break;
      case IrOp::fdiv: f[op.a] = checked(f[op.b] / f[op.c], f[op.b], f[op.c]); break;
      case IrOp::fmadd: f[op.a] = fused_multiply_add(f[op.b], f[op.imm], f[op.c]); break;
      case IrOp::fmsub: f[op.a] = fused_multiply_add(f[op.b], f[op.imm], -f[op.c]); break;
      case IrOp::fnmadd:
        f[op.a] = negated_unless_nan(fused_multiply_add(f[op.b], f[op.imm], f[op.c]));
        break;
      case IrOp::fnmsub:
        f[op.a] = negated_unless_nan(fused_multiply_add(f[op.b], f[op.imm], -f[op.c]));
        break;
      case IrOp::fadds: f[op.a] = to_single(checked(f[op.b] + f[op.c], f[op.b], f[op.c])); break;
      case IrOp::fsubs: f[op.a] = to_single(checked(f[op.b] - f[op.c], f[op.b], f[op.c])); break;
      case IrOp::fmuls: f[op.a] = to_single(checked(f[op.b] * f[op.c], f[op.b], f[op.c])); break;
      case IrOp::fdivs: f[op.a] = to_single(checked(f[op.b] / f[op.c], f[op.b], f[op.c])); break;
      case IrOp::fmadds:
        f[op.a] = to_single(fused_multiply_add(f[op.b], f[op.imm], f[op.c]));
        break;
      case IrOp::fmsubs:
        f[op.a] = to_single(fused_multiply_add(f[op.b], f[op.imm], -f[op.c]));
        break;
      case IrOp::fnmadds:
        f[op.a] = to_single(negated_unless_nan(fused_multiply_add(f[op.b], f[op.imm], f[op.c])));
        break;
      case IrOp::fnmsubs:
        f[op.a] = to_single(negated_unless_nan(fused_multiply_add(f[op.b], f[op.imm], -f[op.c])));
        break;
      case IrOp::frsp: f[op.a] = to_single(f[op.b]); break;
      case IrOp::fres: f[op.a] = to_single(checked(1.0 / f[op.b], 1.0, f[op.b])); break;
      // A negative input makes the root a NaN, which the second check hands on. An input of -0.0
      // has root -0.0 and gives minus infinity.
      case IrOp::frsqrte: {
        const double root = checked(std::sqrt(f[op.b]), f[op.b], f[op.b]);
        f[op.a] = checked(1.0 / root, 1.0, root);
        break;
      }
      case IrOp::fsqrt: f[op.a] = checked(std::sqrt(f[op.b]), f[op.b], f[op.b]); break;
      case IrOp::fsqrts:
        f[op.a] = to_single(checked(std::sqrt(f[op.b]), f[op.b], f[op.b]));
        break;
      // A NaN compares false and selects F[c]; -0.0 counts as equal to 0.0 and selects F[imm].
      case IrOp::fsel: f[op.a] = f[op.b] >= 0.0 ? f[op.imm] : f[op.c]; break;
      // nearbyint obeys the current mode: 2.5 becomes 2 under nearest and 3 under upward. trunc,
      // below, ignores the mode. The register then holds a raw bit pattern, not a number to
      // compute with.
      case IrOp::fctiw: f[op.a] = double_of(integer_result_bits(std::nearbyint(f[op.b]))); break;
      case IrOp::fctiwz: f[op.a] = double_of(integer_result_bits(std::trunc(f[op.b]))); break;
      case IrOp::fcmp: {
        const double x = f[op.b], y = f[op.c];
        u32 fpscr = s.fpscr & ~0x1F000u;
        u32 field;
        if (x < y) field = 8;
        else if (x > y) field = 4;
        else if (x == y) field = 2;
        else field = 1;
        // The same four-bit code goes to FPSCR and to the CR field. Its lowest bit means unordered
        // here, so SO is not merged in as it is for integer compares.
        fpscr |= field << 12;
        if (field == 1 && (is_signalling_nan_bits(bits_of(x)) || is_signalling_nan_bits(bits_of(y))))
          fpscr = update_fpscr_summary(fpscr | 0x81000000);
        s.fpscr = fpscr;
        s.cr[op.a] = u8(field);
        break;
      }
      case IrOp::set_fprf:
        // The register is read as it stands now, so this must follow the operation that produced
        // it. For 1.0 the class 0x04 lands as 0x4000.
        s.fpscr = (s.fpscr & ~0x1F000u) | fprf_class(bits_of(f[op.a])) << 12;
        break;
      case IrOp::set_cr1: s.cr[1] = u8(s.fpscr >> 28); break;

      // Control.
      case IrOp::fallback: {
        // The instruction index is split over two bytes, low byte in b.
        const u32 k = u32(op.b) | u32(op.c) << 8;
        s.block_cycles = k;
        u32 ended;
        {
          const HostRounding host(block.context);
          ended = execute_fallback(op.imm, k);
        }
        // pc is not written on this way out: what execute_fallback left there stands. In the other
        // case the block goes on with the next operation.
        if (ended) return k + 1;
        stop_check(i);
        break;
      }
      case IrOp::branch:
        s.pc = op.imm;
        // A branch is its block's last instruction, so reaching it means that all of them have
        // run.
        return block.count;
      case IrOp::branch_cond:
        s.pc = branch_taken(s, op.a, op.b) ? op.imm : block.pc + 4 * block.count;
        return block.count;
      case IrOp::branch_cond_reg: {
        // The target must be read before branch_taken, which may decrement CTR: a branch through
        // CTR goes to the value from before the decrement.
        const u32 target = r[op.c];
        s.pc = branch_taken(s, op.a, op.b) ? target & ~3u : block.pc + 4 * block.count;
        return block.count;
      }
      case IrOp::block_end:
        s.pc = op.imm;
        return block.count;
    }
  }
  // Reached when the operations run out without a branch or block_end, through the allowance, a
  // stop or the end of the list; pc then names the first instruction not run.
  s.pc = block.pc + 4 * n;
  return n;
}

}  // namespace vrn::cpu::ppc
