// The decoded-instruction cache: for each program word, the handler of its
// format, the handler of its arithmetic part and the registers its fields
// name. Handlers are instantiated once per ALU operation, multiplier mode,
// path type or operand place, so a step runs its word without selecting the
// form again. Encodings with effects of their own (the FIFOs, the status
// word, the PR queue, faults) keep the general handlers.
#include <array>
#include <bit>
#include <utility>

#include "cpu/mb86235/address.h"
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

// The arithmetic handlers run only when no stall is pending: the general
// handlers test for one first, and the decoded forms cannot stall before
// their arithmetic. The operands that decode resolved never fault.
template <u32 O, bool MulFloat>
bool Core::arith_pair(Core& c, const Decoded& d) {
  // All four operands are read before either unit writes.
  const u32 x = *d.x;
  const u32 y = alu_reads_second(O) ? *d.y : 0;
  const u32 m1 = *d.mx, m2 = *d.my;
  c.alu_op(O, x, y, d.s, d.dest);
  c.mul_op(MulFloat, m1, m2, d.mul_dest);
  return false;
}

template <u32 O>
bool Core::arith_alu(Core& c, const Decoded& d) {
  const u32 x = *d.x;
  const u32 y = alu_reads_second(O) ? *d.y : 0;
  c.alu_op(O, x, y, d.s, d.dest);
  return false;
}

template <bool MulFloat>
bool Core::arith_mul(Core& c, const Decoded& d) {
  const u32 x = *d.x, y = *d.y;
  c.mul_op(MulFloat, x, y, d.dest);
  return false;
}

// The PR queue moves as its operands are read, and bad codes fault.
bool Core::arith_pair_any(Core& c, const Decoded& d) {
  c.do_alu_and_mul(d.op);
  return false;
}
bool Core::arith_one_any(Core& c, const Decoded& d) {
  c.do_alu_or_mul(d.op);
  return false;
}

u32 Core::arith_order(Decoded& d, const u32* written, const u32* written2) {
  if (d.arith == &arith_pair_any || d.arith == &arith_one_any) return k_arith_between;
  u32 order = k_arith_last;
  const u32* const overwritten[2] = {written, written2};
  for (int i = 0; i < 2; ++i) {
    if (!overwritten[i]) continue;
    for (const u32** operand : {&d.x, &d.y, &d.mx, &d.my}) {
      if (*operand == overwritten[i]) {
        *operand = &m_before[i];
        order = k_arith_kept;
      }
    }
    // The transfer's value is the one that stays.
    for (u32** result : {&d.dest, &d.mul_dest}) {
      if (*result == overwritten[i]) {
        *result = &m_lost_result;
        order = k_arith_kept;
      }
    }
  }
  return order;
}

// Groups 1 and 5 between registers, an immediate, the RAMs, the FIFOs and
// external memory at EO + EB; the arithmetic runs between the read and the
// write. Only a read of the input FIFO can stall.
template <Core::Place S, Core::Place D, u32 Mode, u32 Order>
bool Core::exec_move(Core& c, const Decoded& d) {
  constexpr bool external = S == Place::external || D == Place::external;
  const u32 mode = Mode == k_any_mode ? d.mode : Mode;
  const u32 address = (c.m_eo + c.m_eb) & 0xFFFFFF;
  u32 w;
  if constexpr (S == Place::external) {
    w = c.m_bus.read_external(address);
  } else if constexpr (S == Place::reg) {
    w = *d.src;
  } else if constexpr (S == Place::imm) {
    w = d.imm;
  } else if constexpr (S == Place::in_fifo) {
    // Retried once the input FIFO has data.
    if (c.m_bus.in_fifo_empty()) return c.stall_on_input();
    w = c.m_bus.in_fifo_pop();
  } else {
    u32 ea = c.effective_address<false>(mode, d.a, d.b, d.disp, S == Place::ram_b);
    // Next to an external access the RAM operand is always internal.
    if constexpr (external) {
      ea &= 0x3FF;
      w = S == Place::ram_b ? c.m_ram_b[ea] : c.m_ram_a[ea];
    } else {
      w = S == Place::ram_b ? c.read_ram_b(ea) : c.read_ram_a(ea);
    }
  }
  if constexpr (Order == k_arith_between) d.arith(c, d);
  if constexpr (D == Place::external) {
    c.m_bus.write_external(address, w);
  } else if constexpr (D == Place::reg) {
    if constexpr (Order == k_arith_kept) c.m_before[0] = *d.dst;
    *d.dst = w & d.dst_mask;
  } else if constexpr (D == Place::out_fifo) {
    if (c.m_bus.out_fifo_full()) {
      c.hold_output(w);
      if constexpr (Order != k_arith_between) d.arith(c, d);
      return true;
    }
    c.m_bus.out_fifo_push(w);
  } else {
    u32 ea = c.effective_address<false>(mode, d.a_dst, d.b, d.disp, D == Place::ram_b);
    if constexpr (external) {
      ea &= 0x3FF;
      (D == Place::ram_b ? c.m_ram_b : c.m_ram_a)[ea] = w;
    } else if constexpr (D == Place::ram_b) {
      c.write_ram_b(ea, w);
    } else {
      c.write_ram_a(ea, w);
    }
  }
  if constexpr (external) c.m_eo += u32(i32(d.step));
  if constexpr (Order != k_arith_between) return d.arith(c, d);
  return false;
}

// Group 0 with a direct first register: type 0 register to register (each
// writes back its own value), 1 registers to the RAMs, 2 the RAMs to
// registers.
template <u32 Type, u32 Mode, u32 Order>
bool Core::exec_double1(Core& c, const Decoded& d) {
  const u32 mode = Mode == k_any_mode ? d.mode : Mode;
  auto write_registers = [&](u32 w1, u32 w2) {
    if constexpr (Order == k_arith_kept) {
      c.m_before[0] = *d.dst;
      c.m_before[1] = *d.dst2;
    }
    *d.dst = w1 & d.dst_mask;
    *d.dst2 = w2;
  };
  if constexpr (Type == 2) {
    const u32 w1 = c.read_ram_a(c.effective_address<false>(mode, d.a, d.b, 0, false));
    const u32 w2 = c.read_ram_b(c.effective_address<false>(mode, d.a2, d.b2, 0, true));
    if constexpr (Order == k_arith_between) d.arith(c, d);
    write_registers(w1, w2);
  } else {
    const u32 w1 = *d.src, w2 = *d.src2;
    if constexpr (Order == k_arith_between) d.arith(c, d);
    if constexpr (Type == 1) {
      c.write_ram_a(c.effective_address<false>(mode, d.a, d.b, 0, false), w1);
      c.write_ram_b(c.effective_address<false>(mode, d.a2, d.b2, 0, true), w2);
    } else {
      write_registers(w1, w2);
    }
  }
  if constexpr (Order != k_arith_between) return d.arith(c, d);
  return false;
}

// Group 4: both paths read, then the one operation, then both write.
template <u32 Type1, u32 Type2, u32 Order>
bool Core::exec_double2(Core& c, const Decoded& d) {
  auto address1 = [&] { return c.effective_address<false>(d.mode, d.a, d.b, d.disp, false); };
  auto address2 = [&] { return c.effective_address<false>(d.mode2, d.a2, d.b2, d.disp2, true); };
  u32 v1, v2;
  if constexpr (Type1 == 2) v1 = c.read_ram_a(address1());
  else v1 = *d.src;
  if constexpr (Type2 == 2) v2 = c.read_ram_b(address2());
  else v2 = *d.src2;
  if constexpr (Order == k_arith_between) d.arith(c, d);
  if constexpr (Order == k_arith_kept) {
    if constexpr (Type1 != 1) c.m_before[0] = *d.dst;
    if constexpr (Type2 != 1) c.m_before[1] = *d.dst2;
  }
  if constexpr (Type1 == 1) c.write_ram_a(address1(), v1);
  else *d.dst = v1 & d.dst_mask;
  if constexpr (Type2 == 1) c.write_ram_b(address2(), v2);
  else *d.dst2 = v2;
  if constexpr (Order != k_arith_between) return d.arith(c, d);
  return false;
}

// Group 7: the 32-bit immediate to a direct register or to a RAM.
template <Core::Place D>
bool Core::exec_immediate(Core& c, const Decoded& d) {
  if constexpr (D == Place::reg) {
    *d.dst = d.imm & d.dst_mask;
  } else {
    const u32 ea = c.effective_address<false>(d.mode, d.a_dst, d.b, d.disp, D == Place::ram_b);
    if constexpr (D == Place::ram_b) c.write_ram_b(ea, d.imm);
    else c.write_ram_a(ea, d.imm);
  }
  return false;
}

// Groups 2 and 6: a branch or a call on a flag, or always, to an address in
// the word or relative to PC. Operations 16 and 24 go if the condition
// holds, 17 and 25 unless it does, 18 and 26 always; a relative target takes
// a cycle more, and so do all but the plain call.
template <u32 Operation>
bool Core::exec_branch(Core& c, const Decoded& d) {
  constexpr bool is_call = Operation >= 24;
  constexpr u32 kind = Operation & 7;
  bool taken = true;
  if constexpr (kind != 2) {
    c.settle_alu_flags();
    taken = ((*d.condition >> d.condition_shift) & 1) == (kind == 0 ? 1u : 0u);
  }
  if (taken) {
    u32 target = d.target;
    if (d.relative) {
      --c.m_remaining;
      target += c.m_pc;
    }
    if constexpr (is_call) c.call(target, d.op);
    else c.branch_to(target);
  }
  if constexpr (Operation != 26) --c.m_remaining;
  // A fault of the arithmetic ends the run at 0 either way round.
  if (c.m_remaining < 0) c.m_remaining = 0;
  return d.arith(c, d);
}

// Operation 19 closes a hardware loop: back by the offset while loop mode
// lasts; the pass that takes LPC from 2 leaves loop mode.
bool Core::exec_loop_end(Core& c, const Decoded& d) {
  if (c.loop_mode()) c.branch_to(c.m_pc + d.target);
  if (c.m_lpc == 2) c.m_st &= ~0x8000u;
  --c.m_lpc;
  if (c.m_remaining < 0) c.m_remaining = 0;
  return d.arith(c, d);
}

u32* Core::direct_register(u32 code, u32& mask) {
  mask = 0xFFFFFFFF;
  code &= 0xFF;
  if (u32* r = plain_register(code)) return r;
  if (code >= 0x18 && code < 0x20) {
    mask = 0x3FFF;
    return &m_ar[code - 0x18];
  }
  switch (code) {
    case 0x10: return &m_eb;
    case 0x13: return &m_eo;
    case 0x14: return &m_sp;
    case 0x16: return &m_mod;
    case 0x17: return &m_lpc;
    case 0x34: return &m_reg34;
    case 0x35: return &m_reg35;
    default: return nullptr;
  }
}

// Places of a group 1 or 5 transfer; where either operand needs the general
// handler (a FIFO, a special register, the immediate as a destination) the
// general one stays.
// The address modes of the usual loops are compiled into the handlers of
// the transfers through the RAMs: plain, post-increment, post-decrement,
// post-add and displacement. The other modes switch at each step.
template <u32 Mode, u32 Order>
Core::Handler Core::move_table(Place s, Place t) {
  using enum Place;
  constexpr u32 M = Mode, none = k_any_mode;  // `none` where no RAM is addressed
  constexpr u32 L = Order;
  // By source place (rows) and destination place (columns), in the order of
  // Place; null where the general handler runs.
  static constexpr Handler k_move[7][7] = {
      {&exec_move<reg, reg, none, L>, nullptr, &exec_move<reg, ram_a, M, L>,
       &exec_move<reg, ram_b, M, L>, &exec_move<reg, external, none, L>, nullptr,
       &exec_move<reg, out_fifo, none, L>},
      {&exec_move<imm, reg, none, L>, nullptr, &exec_move<imm, ram_a, M, L>,
       &exec_move<imm, ram_b, M, L>, nullptr, nullptr, &exec_move<imm, out_fifo, none, L>},
      {&exec_move<ram_a, reg, M, L>, nullptr, &exec_move<ram_a, ram_a, M, L>,
       &exec_move<ram_a, ram_b, M, L>, &exec_move<ram_a, external, M, L>, nullptr,
       &exec_move<ram_a, out_fifo, M, L>},
      {&exec_move<ram_b, reg, M, L>, nullptr, &exec_move<ram_b, ram_a, M, L>,
       &exec_move<ram_b, ram_b, M, L>, &exec_move<ram_b, external, M, L>, nullptr,
       &exec_move<ram_b, out_fifo, M, L>},
      {&exec_move<external, reg, none, L>, nullptr, &exec_move<external, ram_a, M, L>,
       &exec_move<external, ram_b, M, L>, nullptr, nullptr, nullptr},
      {&exec_move<in_fifo, reg, none, L>, nullptr, &exec_move<in_fifo, ram_a, M, L>,
       &exec_move<in_fifo, ram_b, M, L>, nullptr, nullptr, &exec_move<in_fifo, out_fifo, none, L>},
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  return k_move[u32(s)][u32(t)];
}

template <u32 Order>
Core::Handler Core::move_handler(u32 mode, Place s, Place t) {
  switch (mode) {
    case 0: return move_table<0, Order>(s, t);
    case 1: return move_table<1, Order>(s, t);
    case 2: return move_table<2, Order>(s, t);
    case 3: return move_table<3, Order>(s, t);
    case 10: return move_table<10, Order>(s, t);
    default: return move_table<k_any_mode, Order>(s, t);
  }
}

void Core::decode_move(Decoded& d, u32 src, u32 dst, bool to_external, bool from_external) {
  using enum Place;
  auto place = [&](u32 code, bool is_dst, Place& where, u8& a) {
    if (code == 0x58) {
      where = imm;
      return !is_dst;
    }
    if (code & 0x40) {
      where = code & 0x20 ? ram_b : ram_a;
      a = u8(code & 7);
      return true;
    }
    if (code == 0x31) {
      where = in_fifo;
      return !is_dst;
    }
    if (code == 0x32 || code == 0x33) {
      where = out_fifo;
      return is_dst;
    }
    u32 mask;
    u32* r = direct_register(code, mask);
    where = reg;
    if (is_dst) {
      d.dst = r;
      d.dst_mask = mask;
    } else {
      d.src = r;
    }
    return r != nullptr;
  };
  Place s = external, t = external;
  bool direct;
  if (!to_external) direct = place(src, false, s, d.a) && place(dst, true, t, d.a_dst);
  // The groups differ in what an external access with field 0x58 means.
  else if (from_external) direct = dst != 0x58 && place(dst, true, t, d.a_dst);
  else direct = dst != 0x58 && place(dst, false, s, d.a);
  if (!direct) return;
  static constexpr Handler (*k_by_order[3])(u32, Place, Place) = {
      &move_handler<k_arith_between>, &move_handler<k_arith_last>, &move_handler<k_arith_kept>};
  // Every order has the same places; the operands move to m_before only
  // for a handler that reads them there.
  if (!k_by_order[k_arith_last](d.mode, s, t)) return;
  d.exec = k_by_order[arith_order(d, t == reg ? d.dst : nullptr, nullptr)](d.mode, s, t);
}

void Core::decode(Decoded& d, u64 op) {
  static constexpr Handler k_exec[8] = {&exec_group0, &exec_group1, &exec_control, &exec_group3,
                                        &exec_group4, &exec_group5, &exec_control, &exec_group7};
  // Pair handlers by ALU operation * 2 + multiplier float mode.
  static constexpr auto k_pair = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<Arith, 64>{&arith_pair<u32(I >> 1), (I & 1) != 0>...};
  }(std::make_index_sequence<64>{});
  static constexpr auto k_alu = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<Arith, 32>{&arith_alu<u32(I)>...};
  }(std::make_index_sequence<32>{});
  static constexpr Arith k_mul[2] = {&arith_mul<false>, &arith_mul<true>};

  const u32 group = u32(op >> 61);
  const u32 o = u32(op >> 56) & 31, f1 = u32(op >> 52) & 15, f2 = u32(op >> 47) & 31,
            dest = u32(op >> 42) & 31;
  const bool alu_float = o < 16;
  d = {};
  d.op = op;
  d.exec = k_exec[group];
  d.s = u8(f2);
  d.dest = result_register(dest);
  if (group < 4) {
    // Groups 0-3: the ALU and the multiplier side by side.
    const bool mul_float = (op >> 41) & 1;
    d.x = operand_source(f1, m_aa, m_ab, alu_float);
    d.y = alu_reads_second(o) ? operand_source(f2, m_aa, m_ab, alu_float) : d.x;
    d.mx = operand_source(u32(op >> 37) & 15, m_ma, m_mb, mul_float);
    d.my = operand_source(u32(op >> 32) & 31, m_ma, m_mb, mul_float);
    d.mul_dest = result_register(u32(op >> 27) & 31);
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

  d.mode = u8(bits(op, 0, 4));
  d.b = u8(bits(op, 4, 3));
  switch (group) {
    case 0: {
      // By the arithmetic's place (see arith_order), the address mode (the
      // same ones compiled in as for the single transfers) and the type.
      constexpr u32 B = k_arith_between, L = k_arith_last, K = k_arith_kept, A = k_any_mode;
      static constexpr Handler k_double1[3][6][3] = {
          {
              {&exec_double1<0, 0, B>, &exec_double1<1, 0, B>, &exec_double1<2, 0, B>},
              {&exec_double1<0, 1, B>, &exec_double1<1, 1, B>, &exec_double1<2, 1, B>},
              {&exec_double1<0, 2, B>, &exec_double1<1, 2, B>, &exec_double1<2, 2, B>},
              {&exec_double1<0, 3, B>, &exec_double1<1, 3, B>, &exec_double1<2, 3, B>},
              {&exec_double1<0, 10, B>, &exec_double1<1, 10, B>, &exec_double1<2, 10, B>},
              {&exec_double1<0, A, B>, &exec_double1<1, A, B>, &exec_double1<2, A, B>},
          },
          {
              {&exec_double1<0, 0, L>, &exec_double1<1, 0, L>, &exec_double1<2, 0, L>},
              {&exec_double1<0, 1, L>, &exec_double1<1, 1, L>, &exec_double1<2, 1, L>},
              {&exec_double1<0, 2, L>, &exec_double1<1, 2, L>, &exec_double1<2, 2, L>},
              {&exec_double1<0, 3, L>, &exec_double1<1, 3, L>, &exec_double1<2, 3, L>},
              {&exec_double1<0, 10, L>, &exec_double1<1, 10, L>, &exec_double1<2, 10, L>},
              {&exec_double1<0, A, L>, &exec_double1<1, A, L>, &exec_double1<2, A, L>},
          },
          {
              {&exec_double1<0, 0, K>, &exec_double1<1, 0, K>, &exec_double1<2, 0, K>},
              {&exec_double1<0, 1, K>, &exec_double1<1, 1, K>, &exec_double1<2, 1, K>},
              {&exec_double1<0, 2, K>, &exec_double1<1, 2, K>, &exec_double1<2, 2, K>},
              {&exec_double1<0, 3, K>, &exec_double1<1, 3, K>, &exec_double1<2, 3, K>},
              {&exec_double1<0, 10, K>, &exec_double1<1, 10, K>, &exec_double1<2, 10, K>},
              {&exec_double1<0, A, K>, &exec_double1<1, A, K>, &exec_double1<2, A, K>},
          },
      };
      static constexpr u8 k_mode_row[16] = {0, 1, 2, 3, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5};
      const u32 type = bits(op, 25, 2), r1 = bits(op, 20, 5);
      d.a = u8(bits(op, 17, 3));
      d.b = u8(bits(op, 14, 3));
      d.a2 = u8(bits(op, 7, 3));
      d.b2 = u8(bits(op, 4, 3));
      u32* r = direct_register(r1, d.dst_mask);
      d.src = d.dst = r;
      d.src2 = d.dst2 = plain_register(0x20 | bits(op, 10, 4));
      // Type 1 writes the RAMs only; types 0 and 2 both registers.
      const bool to_ram = type == 1;
      if (r && type < 3) {
        const u32 order = arith_order(d, to_ram ? nullptr : d.dst, to_ram ? nullptr : d.dst2);
        d.exec = k_double1[order][k_mode_row[d.mode]][type];
      }
      break;
    }
    case 1:
      d.disp = u16(bits(op, 7, 5));
      d.imm = bits(op, 0, 12);
      d.step = i8(sext(bits(op, 19, 6), 6));
      decode_move(d, bits(op, 19, 7), bits(op, 12, 7), (op >> 26) & 1, (op >> 25) & 1);
      break;
    case 4: {
      // By the arithmetic's place, as group 0, and the two paths' types.
      constexpr u32 B = k_arith_between, L = k_arith_last, K = k_arith_kept;
      static constexpr Handler k_double2[3][3][3] = {
          {
              {&exec_double2<0, 0, B>, &exec_double2<0, 1, B>, &exec_double2<0, 2, B>},
              {&exec_double2<1, 0, B>, &exec_double2<1, 1, B>, &exec_double2<1, 2, B>},
              {&exec_double2<2, 0, B>, &exec_double2<2, 1, B>, &exec_double2<2, 2, B>},
          },
          {
              {&exec_double2<0, 0, L>, &exec_double2<0, 1, L>, &exec_double2<0, 2, L>},
              {&exec_double2<1, 0, L>, &exec_double2<1, 1, L>, &exec_double2<1, 2, L>},
              {&exec_double2<2, 0, L>, &exec_double2<2, 1, L>, &exec_double2<2, 2, L>},
          },
          {
              {&exec_double2<0, 0, K>, &exec_double2<0, 1, K>, &exec_double2<0, 2, K>},
              {&exec_double2<1, 0, K>, &exec_double2<1, 1, K>, &exec_double2<1, 2, K>},
              {&exec_double2<2, 0, K>, &exec_double2<2, 1, K>, &exec_double2<2, 2, K>},
          },
      };
      const u32 type1 = bits(op, 38, 2), type2 = bits(op, 18, 2);
      d.mode = u8(bits(op, 20, 4));
      d.a = u8(bits(op, 30, 3));
      d.b = u8(bits(op, 27, 3));
      d.disp = u16(bits(op, 24, 3));
      d.mode2 = u8(bits(op, 0, 4));
      d.a2 = u8(bits(op, 10, 3));
      d.b2 = u8(bits(op, 7, 3));
      d.disp2 = u8(bits(op, 4, 3));
      u32 unused;
      d.src = direct_register(bits(op, 33, 5), unused);
      d.dst = direct_register(bits(op, 28, 5), d.dst_mask);
      d.src2 = plain_register(0x20 | bits(op, 13, 5));
      d.dst2 = plain_register(0x20 | bits(op, 8, 5));
      // Each path needs direct registers only where its type uses them.
      auto usable = [](u32 type, const u32* src, const u32* dst) {
        return type < 3 && (type == 2 || src) && (type == 1 || dst);
      };
      // A path of type 1 writes its RAM, the others their register.
      if (usable(type1, d.src, d.dst) && usable(type2, d.src2, d.dst2)) {
        const u32 order =
            arith_order(d, type1 == 1 ? nullptr : d.dst, type2 == 1 ? nullptr : d.dst2);
        d.exec = k_double2[order][type1][type2];
      }
      break;
    }
    case 5:
      d.disp = u16(bits(op, 7, 14));
      d.imm = bits(op, 0, 24);
      d.step = i8(sext(bits(op, 31, 6), 6));
      decode_move(d, bits(op, 31, 7), bits(op, 24, 7), (op >> 38) & 1, (op >> 37) & 1);
      break;
    case 7:
      d.imm = u32(op >> 27);
      if (op & (u64(1) << 25)) {
        d.a_dst = u8(bits(op, 19, 3));
        d.disp = u16(bits(op, 7, 12));
        d.exec = op & (u64(1) << 24) ? &exec_immediate<Place::ram_b>
                                     : &exec_immediate<Place::ram_a>;
      } else if ((d.dst = direct_register(bits(op, 19, 7), d.dst_mask))) {
        d.exec = &exec_immediate<Place::reg>;
      }
      break;
    case 2:
    case 6: {
      // Loop ends, and branches and calls to a target held in the word; the
      // other control operations and conditions keep the general handler.
      static constexpr u32 k_never = 0;
      static constexpr Handler k_branch[11] = {
          &exec_branch<16>, &exec_branch<17>, &exec_branch<18>, nullptr, nullptr, nullptr,
          nullptr,          nullptr,          &exec_branch<24>, &exec_branch<25>, &exec_branch<26>};
      const u32 operation = bits(op, 22, 5), condition = bits(op, 16, 6), v = bits(op, 0, 16);
      if (operation == 19) {
        d.target = u16(v & 0xFFF);
        d.exec = &exec_loop_end;
        break;
      }
      if (operation < 16 || operation > 26 || !k_branch[operation - 16] || (v >> 13) != 0) break;
      d.relative = v & 0x1000;
      d.target = u16(v & 0xFFF);
      if ((operation & 7) != 2) {
        if (condition == 24) {
          d.condition = &k_never;
        } else if (condition < 19 && k_condition_bits[condition] < 0) {
          d.condition = &k_never;
        } else if (condition < 19 && k_condition_bits[condition] >= 28) {
          d.condition = &m_st;
          d.condition_shift = u8(k_condition_bits[condition]);
        } else if (condition < 19) {
          // The other bits are flags: the status word composes them.
          for (u32 i = 0; i < flag_count; ++i) {
            if (k_flag_bits[i] == u32(k_condition_bits[condition])) d.condition = &m_flags[i];
          }
          if (!d.condition) break;
        } else {
          break;  // the FIFO conditions ask the bus; the rest are faults
        }
      }
      d.exec = k_branch[operation - 16];
      break;
    }
    default: break;  // group 3 keeps its general handler
  }
}

}  // namespace vrn::cpu::mb86235
