// The decoded-instruction cache: for each program word, the handler of its
// format, the handler of its arithmetic part and the registers its operand
// fields name. Arithmetic handlers are instantiated once per ALU operation and
// multiplier mode, so the step runs one operation without selecting it again.
#include <array>
#include <bit>
#include <utility>

#include "cpu/mb86235/alu.h"
#include "cpu/mb86235/mb86235.h"

namespace vrn::cpu::mb86235 {
namespace {

constexpr std::array<u32, 8> k_float_constant_bits = [] {
  std::array<u32, 8> bits{};
  for (int i = 0; i < 8; ++i) bits[i] = std::bit_cast<u32>(arith::k_float_constants[i]);
  return bits;
}();
constexpr u32 k_int_constants[3] = {0, 1, 0xFFFFFFFF};

// Where an operand code's value is read from: a register or a constant. Null
// where the read itself has an effect (the PR queue moves) or is a fault;
// those words run through the general operand decoder instead.
const u32* operand_source(u32 code, const u32* low, const u32* high, bool float_context) {
  if (code < 8) return low + code;
  if (code < 16) return high + (code - 8);
  if (code < 24) return nullptr;
  if (float_context) return &k_float_constant_bits[code & 7];
  return (code & 7) < 3 ? &k_int_constants[code & 7] : nullptr;
}

}  // namespace

template <u32 O, bool MulFloat>
void Core::arith_pair(Core& c, const Decoded& d) {
  if (c.m_stall) return;
  // All four operands are read before either unit writes.
  const u32 x = *d.x;
  const u32 y = alu_reads_second(O) ? *d.y : 0;
  const u32 m1 = *d.mx, m2 = *d.my;
  c.alu_op(O, x, y, d.s, d.d);
  c.mul_op(MulFloat, m1, m2, d.md);
}

template <u32 O>
void Core::arith_alu(Core& c, const Decoded& d) {
  if (c.m_stall) return;
  const u32 x = *d.x;
  const u32 y = alu_reads_second(O) ? *d.y : 0;
  c.alu_op(O, x, y, d.s, d.d);
}

template <bool MulFloat>
void Core::arith_mul(Core& c, const Decoded& d) {
  if (c.m_stall) return;
  const u32 x = *d.x, y = *d.y;
  c.mul_op(MulFloat, x, y, d.d);
}

void Core::arith_pair_any(Core& c, const Decoded& d) { c.do_alu_and_mul(d.op); }
void Core::arith_one_any(Core& c, const Decoded& d) { c.do_alu_or_mul(d.op); }

void Core::decode(Decoded& d, u64 op) {
  static constexpr Handler k_exec[8] = {&exec_group0, &exec_group1, &exec_control, &exec_group3,
                                        &exec_group4, &exec_group5, &exec_control, &exec_group7};
  // Pair handlers by ALU operation * 2 + multiplier float mode.
  static constexpr auto k_pair = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<Handler, 64>{&arith_pair<u32(I >> 1), (I & 1) != 0>...};
  }(std::make_index_sequence<64>{});
  static constexpr auto k_alu = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<Handler, 32>{&arith_alu<u32(I)>...};
  }(std::make_index_sequence<32>{});
  static constexpr Handler k_mul[2] = {&arith_mul<false>, &arith_mul<true>};

  const u32 group = u32(op >> 61);
  const u32 o = u32(op >> 56) & 31, f1 = u32(op >> 52) & 15, f2 = u32(op >> 47) & 31,
            dest = u32(op >> 42) & 31;
  const bool alu_float = o < 16;
  d = {};
  d.op = op;
  d.exec = k_exec[group];
  d.s = f2;
  d.d = result_register(dest);
  if (group < 4) {
    // Groups 0-3: the ALU and the multiplier side by side.
    const bool mul_float = (op >> 41) & 1;
    d.x = operand_source(f1, m_aa, m_ab, alu_float);
    d.y = alu_reads_second(o) ? operand_source(f2, m_aa, m_ab, alu_float) : d.x;
    d.mx = operand_source(u32(op >> 37) & 15, m_ma, m_mb, mul_float);
    d.my = operand_source(u32(op >> 32) & 31, m_ma, m_mb, mul_float);
    d.md = result_register(u32(op >> 27) & 31);
    d.arith = d.y && d.my ? k_pair[o * 2 + mul_float] : &arith_pair_any;
  } else if ((op >> 41) & 1) {
    // Groups 4-7, the ALU alone.
    d.x = operand_source(f1, m_aa, m_ab, alu_float);
    d.y = alu_reads_second(o) ? operand_source(f2, m_aa, m_ab, alu_float) : d.x;
    d.arith = d.y ? k_alu[o] : &arith_one_any;
  } else {
    // Groups 4-7, the multiplier alone: any operation code but 0 is float.
    const bool mul_float = o != 0;
    d.x = operand_source(f1, m_ma, m_mb, mul_float);
    d.y = operand_source(f2, m_ma, m_mb, mul_float);
    d.arith = d.y ? k_mul[mul_float] : &arith_one_any;
  }
}

}  // namespace vrn::cpu::mb86235
