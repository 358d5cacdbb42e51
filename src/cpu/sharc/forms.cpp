// The opcode rows: compute-and-transfer forms, jumps, calls, returns,
// hardware loops and the direct and immediate forms. The dispatch table is
// indexed by opcode bits 47-39; each entry takes the first row whose mask
// matches, and the row's decoder fills the cache entry: the handler, and
// for the rows a DSP loop spends its time in, the register, index and
// condition numbers unpacked once, with a handler whose transfer directions
// are fixed for the word.
#include "cpu/sharc/sharc.h"

namespace vrn::cpu::sharc {

namespace {

inline u32 bits(u64 op, u32 low, u32 width) { return u32(op >> low) & ((1u << width) - 1); }
inline bool bit(u64 op, u32 n) { return (op >> n) & 1; }
inline u32 sext(u32 value, u32 width) {
  const u32 shift = 32 - width;
  return u32(i32(value << shift) >> shift);
}

constexpr u32 compute_mask = 0x7FFFFF;

struct RowMatch {
  u16 mask;
  u16 bits;
};

// Applied to opcode bits 47-32 (bits 38-32 zero); the first match wins.
constexpr RowMatch row_matches[43] = {
    {0xE000, 0x2000}, {0xFF00, 0x0100}, {0xF000, 0x4000}, {0xF000, 0x5000},
    {0xF180, 0x6000}, {0xF180, 0x6080}, {0xF180, 0x6100}, {0xF180, 0x6180},
    {0xF000, 0x7000}, {0xE000, 0x8000}, {0xFF00, 0x0200}, {0xFF00, 0x0400},
    {0xFF80, 0x0600}, {0xFF80, 0x0680}, {0xFF80, 0x0700}, {0xFF80, 0x0780},
    {0xFF80, 0x0800}, {0xFF80, 0x0880}, {0xFF80, 0x0900}, {0xFF80, 0x0980},
    {0xE000, 0xC000}, {0xE000, 0xE000}, {0xFF00, 0x0A00}, {0xFF00, 0x0B00},
    {0xFF00, 0x0C00}, {0xFF00, 0x0D00}, {0xFF00, 0x0E00}, {0xFF00, 0x1000},
    {0xFF00, 0x1100}, {0xFF00, 0x1200}, {0xFF00, 0x1300}, {0xF100, 0xA000},
    {0xF100, 0xA100}, {0xF100, 0xB000}, {0xF100, 0xB100}, {0xF000, 0x9000},
    {0xFF00, 0x0F00}, {0xFF00, 0x1400}, {0xFF80, 0x1600}, {0xFF80, 0x1680},
    {0xFF00, 0x1700}, {0xFF80, 0x0000}, {0xFF80, 0x0080},
};

using Decoded = Core::Decoded;

}  // namespace

struct Rows {
  // The compute field, through the operation's handler the decoder chose
  // (an empty field has an empty handler).
  static void run_compute(Core& c, const Decoded& d) { d.compute(c, d); }

  static void nothing(Core&, const Decoded&) {}

  // The all-zero word does nothing, but the run loop checks after it whether
  // it is a one-instruction wait loop it can skip.
  static void zero_word(Core& c, const Decoded&) { c.m_step_work = 1; }

  // The 32-bit access of a data-register transfer: a store of `value`
  // (read before the compute ran) or a load into the register.
  template <bool pm, bool write>
  static void move_dreg(Core& c, u32 address, u32 dreg, u32 value) {
    if (write) {
      if (pm) {
        c.write_pm32(address, value);
      } else {
        c.write_dm(address, value);
      }
    } else {
      c.m_r[dreg] = pm ? c.read_pm32(address) : c.read_dm(address);
    }
  }

  // Row 0: compute with a DM and a PM data-register transfer. arg: the DM
  // and PM data registers, DM I and M, PM I and M. A word without a compute
  // has a form that skips it.
  template <bool dm_write, bool pm_write, bool computes>
  static void compute_dm_pm(Core& c, const Decoded& d) {
    // Stores read their registers before the compute writes them.
    const u32 dm_value = dm_write ? c.m_r[d.arg[0]] : 0;
    const u32 pm_value = pm_write ? c.m_r[d.arg[1]] : 0;
    if (computes) run_compute(c, d);
    // Each index moves on before its access: nothing an access reaches
    // reads the DAG registers, and the new index need not be kept across
    // the call to the bus an access may make.
    const u32 pm_address = c.step_index(d.arg[4], d.arg[5]);
    if (pm_write) {
      c.write_pm32(pm_address, pm_value);
    } else {
      c.m_r[d.arg[1]] = c.read_pm32(pm_address);
    }
    const u32 dm_address = c.step_index(d.arg[2], d.arg[3]);
    if (dm_write) {
      c.write_dm(dm_address, dm_value);
    } else {
      c.m_r[d.arg[0]] = c.read_dm(dm_address);
    }
  }
  static void unpack_dm_pm(u64 op, Decoded& d) {
    auto& a = d.arg;
    a[0] = u8(bits(op, 33, 4));
    a[1] = u8(bits(op, 23, 4));
    a[2] = u8(bits(op, 41, 3));
    a[3] = u8(bits(op, 38, 3));
    a[4] = u8(8 + bits(op, 30, 3));
    a[5] = u8(8 + bits(op, 27, 3));
    // By compute, DM direction, PM direction.
    static constexpr Core::Row forms[2][2][2] = {
        {{compute_dm_pm<false, false, false>, compute_dm_pm<false, true, false>},
         {compute_dm_pm<true, false, false>, compute_dm_pm<true, true, false>}},
        {{compute_dm_pm<false, false, true>, compute_dm_pm<false, true, true>},
         {compute_dm_pm<true, false, true>, compute_dm_pm<true, true, true>}}};
    d.handler = forms[(op & compute_mask) != 0][bit(op, 44)][bit(op, 37)];
  }

  // Row 1. arg: the condition. A compute that always runs is its
  // operation's handler alone.
  static void conditional_compute(Core& c, const Decoded& d) {
    if (c.condition_holds(d.arg[0])) run_compute(c, d);
  }
  static void unpack_conditional(u64 op, Decoded& d) {
    d.arg[0] = u8(bits(op, 33, 5));
    d.handler = d.arg[0] >= 30 ? d.compute : conditional_compute;
  }

  // Rows 2 and 3: compute with a universal-register transfer. arg: the
  // condition, the register code, I and M (DAG2's for PM). A data register,
  // the common case, has forms of its own.
  template <bool post, bool pm, bool write, bool computes, bool dreg>
  static void compute_ureg(Core& c, const Decoded& d) {
    const auto& a = d.arg;
    if (!c.condition_holds(a[0])) return;
    const u32 code = a[1];
    const u32 value = !write ? 0 : dreg ? c.m_r[code] : c.read_ureg(code);
    if (computes) run_compute(c, d);
    if (dreg) {
      // A data register cannot be the index: the index moves on before the
      // access, as in the dual-move forms.
      const u32 address =
          post ? c.step_index(a[2], a[3]) : c.m_dags.i[a[2]] + c.m_dags.m[a[3]];
      move_dreg<pm, write>(c, address, code, value);
      return;
    }
    // A load into I itself is post-modified after the load.
    const u32 address = post ? c.m_dags.i[a[2]] : c.m_dags.i[a[2]] + c.m_dags.m[a[3]];
    if (write) {
      if (pm) {
        c.ureg_to_memory(code, value, true, address);
      } else {
        c.write_dm(address, value);
      }
    } else if (pm) {
      c.memory_to_ureg(code, true, address);
    } else {
      c.write_ureg(code, c.read_dm(address));
    }
    if (post) c.modify_index(a[2], c.m_dags.m[a[3]]);
  }
  template <bool post, bool dreg>
  static constexpr Core::Row ureg_form(bool computes, bool pm, bool write) {
    // By compute, bus, direction.
    constexpr Core::Row forms[2][2][2] = {
        {{compute_ureg<post, false, false, false, dreg>, compute_ureg<post, false, true, false, dreg>},
         {compute_ureg<post, true, false, false, dreg>, compute_ureg<post, true, true, false, dreg>}},
        {{compute_ureg<post, false, false, true, dreg>, compute_ureg<post, false, true, true, dreg>},
         {compute_ureg<post, true, false, true, dreg>, compute_ureg<post, true, true, true, dreg>}}};
    return forms[computes][pm][write];
  }
  template <bool post>
  static void unpack_ureg(u64 op, Decoded& d) {
    auto& a = d.arg;
    const bool pm = bit(op, 32);
    a[0] = u8(bits(op, 33, 5));
    a[1] = u8(bits(op, 23, 8));
    a[2] = u8(bits(op, 41, 3) + (pm ? 8 : 0));
    a[3] = u8(bits(op, 38, 3) + (pm ? 8 : 0));
    const bool computes = (op & compute_mask) != 0;
    d.handler = a[1] < 16 ? ureg_form<post, true>(computes, pm, bit(op, 31))
                          : ureg_form<post, false>(computes, pm, bit(op, 31));
  }

  // Rows 4-7: compute with a data-register transfer, 6-bit immediate
  // modify. arg: the condition, the data register, I, post-modify, and the
  // offset as a signed byte.
  template <bool pm, bool write>
  static void compute_dreg_imm(Core& c, const Decoded& d) {
    const auto& a = d.arg;
    if (!c.condition_holds(a[0])) return;
    const u32 dreg = a[1];
    const u32 in = a[2];
    const u32 offset = u32(i32(i8(a[4])));
    const bool post = a[3];
    const u32 value = c.m_r[dreg];
    run_compute(c, d);
    const u32 address = post ? c.m_dags.i[in] : c.m_dags.i[in] + offset;
    move_dreg<pm, write>(c, address, dreg, value);
    if (post) c.modify_index(in, offset);
  }
  template <bool pm, bool write>
  static void unpack_dreg_imm(u64 op, Decoded& d) {
    auto& a = d.arg;
    a[0] = u8(bits(op, 33, 5));
    a[1] = u8(bits(op, 23, 4));
    a[2] = u8(bits(op, 41, 3) + (pm ? 8 : 0));
    a[3] = u8(bit(op, 38));
    a[4] = u8(sext(bits(op, 27, 6), 6));
    d.handler = compute_dreg_imm<pm, write>;
  }

  // Row 8: compute with a register-to-register move. arg: the condition,
  // the source and destination register codes.
  static void compute_move(Core& c, const Decoded& d) {
    if (!c.condition_holds(d.arg[0])) return;
    const u32 value = c.read_ureg(d.arg[1]);
    run_compute(c, d);
    c.write_ureg(d.arg[2], value);
  }
  static void unpack_move(u64 op, Decoded& d) {
    d.arg[0] = u8(bits(op, 31, 5));
    d.arg[1] = u8(bits(op, 36, 8));
    d.arg[2] = u8(bits(op, 23, 8));
    d.handler = compute_move;
  }

  static u32 shift_data(u64 op) { return bits(op, 8, 8) | (bits(op, 27, 4) << 8); }

  // Row 9: immediate shift with a DM or PM transfer, post-modify.
  static void shift_transfer(Core& c, const Decoded& d) {
    const u64 op = d.op;
    if (!c.condition_holds(bits(op, 33, 5))) return;
    const u32 dreg = bits(op, 23, 4);
    const bool pm = bit(op, 32);
    const bool write = bit(op, 31);
    const u32 in = bits(op, 41, 3) + (pm ? 8 : 0);
    const u32 mn = bits(op, 38, 3) + (pm ? 8 : 0);
    const u32 value = c.m_r[dreg];
    c.shift_op(bits(op, 16, 6), shift_data(op), bits(op, 4, 4), bits(op, 0, 4));
    const u32 address = c.ireg(in);
    if (write) {
      c.ureg_to_memory(dreg, value, pm, address);
    } else {
      c.memory_to_ureg(dreg, pm, address);
    }
    c.modify_index(in, c.mreg(mn));
  }

  // Row 10.
  static void shift_immediate(Core& c, const Decoded& d) {
    const u64 op = d.op;
    if (!c.condition_holds(bits(op, 33, 5))) return;
    c.shift_op(bits(op, 16, 6), shift_data(op), bits(op, 4, 4), bits(op, 0, 4));
  }

  // Row 11: compute with an index modify. arg: the condition, I and M.
  static void compute_modify(Core& c, const Decoded& d) {
    if (!c.condition_holds(d.arg[0])) return;
    run_compute(c, d);
    c.modify_index(d.arg[1], c.m_dags.m[d.arg[2]]);
  }
  static void unpack_modify(u64 op, Decoded& d) {
    const u32 dag = bit(op, 38) ? 8 : 0;
    d.arg[0] = u8(bits(op, 33, 5));
    d.arg[1] = u8(dag + bits(op, 30, 3));
    d.arg[2] = u8(dag + bits(op, 27, 3));
    d.handler = compute_modify;
  }

  // Rows 12 and 14: direct and relative jumps.
  template <bool relative>
  static void jump_direct(Core& c, const Decoded& d) {
    const u64 op = d.op;
    if (!c.condition_holds(bits(op, 33, 5))) return;
    if (bit(op, 24)) c.clear_interrupt_in_service();
    if (bit(op, 38)) c.abort_loop();
    const u32 field = bits(op, 0, 24);
    const u32 target = relative ? c.m_pc + sext(field, 24) : field;
    c.jump(target, bit(op, 26));
  }

  // Rows 13 and 15: direct and relative calls.
  template <bool relative>
  static void call_direct(Core& c, const Decoded& d) {
    const u64 op = d.op;
    if (!c.condition_holds(bits(op, 33, 5))) return;
    const u32 field = bits(op, 0, 24);
    const u32 target = relative ? c.m_pc + sext(field, 24) : field;
    if (relative) {
      c.call(target, bit(op, 26), c.m_pc + 1, c.m_pc + 3);
    } else {
      c.call(target, bit(op, 26), c.m_daddr, c.m_nfaddr);
    }
  }

  static u32 indirect_target(Core& c, u64 op) {
    return c.ireg(8 + bits(op, 30, 3)) + c.mreg(8 + bits(op, 27, 3));
  }
  static u32 short_target(Core& c, u64 op) { return c.m_pc + sext(bits(op, 27, 6), 6); }

  // The compute of a branch word runs when the condition holds, or, with the
  // else bit (25) set, when it fails.
  static void compute_beside(Core& c, const Decoded& d, bool cond) {
    if (bit(d.op, 25) != cond) run_compute(c, d);
  }

  // Rows 16 and 18: jumps with a compute.
  template <bool relative>
  static void jump_compute(Core& c, const Decoded& d) {
    const u64 op = d.op;
    if (bit(op, 24)) c.clear_interrupt_in_service();
    const bool cond = c.condition_holds(bits(op, 33, 5));
    const u32 target = relative ? short_target(c, op) : indirect_target(c, op);
    compute_beside(c, d, cond);
    if (!cond) return;
    if (bit(op, 38)) c.abort_loop();
    c.jump(target, bit(op, 26));
  }

  // Rows 17 and 19: calls with a compute.
  template <bool relative>
  static void call_compute(Core& c, const Decoded& d) {
    const u64 op = d.op;
    const bool cond = c.condition_holds(bits(op, 33, 5));
    const u32 target = relative ? short_target(c, op) : indirect_target(c, op);
    compute_beside(c, d, cond);
    if (!cond) return;
    if (relative) {
      c.call(target, bit(op, 26), c.m_pc + 1, c.m_pc + 3);
    } else {
      c.call(target, bit(op, 26), c.m_daddr, c.m_nfaddr);
    }
  }

  // Rows 20 and 21: a jump, or else a compute with a DM transfer.
  template <bool relative>
  static void jump_else_dm(Core& c, const Decoded& d) {
    const u64 op = d.op;
    if (c.condition_holds(bits(op, 33, 5))) {
      c.jump(relative ? short_target(c, op) : indirect_target(c, op), false);
      return;
    }
    const u32 dreg = bits(op, 23, 4);
    const u32 value = c.m_r[dreg];
    run_compute(c, d);
    const u32 in = bits(op, 41, 3);
    const u32 address = c.ireg(in);
    if (bit(op, 44)) {
      c.write_dm(address, value);
    } else {
      c.m_r[dreg] = c.read_dm(address);
    }
    c.modify_index(in, c.mreg(bits(op, 38, 3)));
  }

  static void return_common(Core& c, const Decoded& d) {
    const u64 op = d.op;
    const bool cond = c.condition_holds(bits(op, 33, 5));
    compute_beside(c, d, cond);
    if (!cond) return;
    c.jump(c.pc_stack_pop(), bit(op, 26));
  }

  // Row 22.
  static void return_subroutine(Core& c, const Decoded& d) { return_common(c, d); }

  // Row 23.
  static void return_interrupt(Core& c, const Decoded& d) {
    c.m_irptl &= ~(1u << (c.m_irq_number & 31));
    return_common(c, d);
    if (c.m_irq_number >= 6 && c.m_irq_number <= 8) c.status_stack_pop();
    c.m_in_service = 0;
    c.check_interrupts();
  }

  static void start_loop(Core& c, u32 offset_field, u32 code, u32 type) {
    c.pc_stack_push();
    c.m_pcstk = c.m_pc + 1;
    c.loop_stack_push();
    c.m_laddr.address = c.m_pc + sext(offset_field, 24);
    c.m_laddr.code = code;
    c.m_laddr.type = type;
  }

  static u32 counter_loop_type(u32 offset_field) {
    const i32 offset = i32(sext(offset_field, 24));
    if (offset == 1 || offset == -1) return 1;
    if (offset == 2 || offset == -2) return 2;
    return 3;
  }

  // Row 24.
  static void loop_immediate(Core& c, const Decoded& d) {
    c.m_lcntr = bits(d.op, 24, 16);
    const u32 offset = bits(d.op, 0, 24);
    start_loop(c, offset, 15, counter_loop_type(offset));
  }

  // Row 25.
  static void loop_register(Core& c, const Decoded& d) {
    c.m_lcntr = c.read_ureg(bits(d.op, 32, 8));
    const u32 offset = bits(d.op, 0, 24);
    start_loop(c, offset, 15, counter_loop_type(offset));
  }

  // Row 26.
  static void loop_until(Core& c, const Decoded& d) {
    start_loop(c, bits(d.op, 0, 24), bits(d.op, 33, 5), 0);
  }

  // Rows 27-30: register transfers at a direct address.
  static void dm_to_ureg(Core& c, const Decoded& d) {
    c.memory_to_ureg(bits(d.op, 32, 8), false, u32(d.op));
  }
  static void ureg_to_dm(Core& c, const Decoded& d) {
    const u32 code = bits(d.op, 32, 8);
    c.ureg_to_memory(code, c.read_ureg(code), false, u32(d.op));
  }
  static void pm_to_ureg(Core& c, const Decoded& d) {
    c.memory_to_ureg(bits(d.op, 32, 8), true, u32(d.op));
  }
  static void ureg_to_pm(Core& c, const Decoded& d) {
    const u32 code = bits(d.op, 32, 8);
    c.ureg_to_memory(code, c.read_ureg(code), true, u32(d.op));
  }

  // Rows 31-34: register transfers at an I register plus an offset.
  static void dm_index_to_ureg(Core& c, const Decoded& d) {
    const u64 op = d.op;
    c.memory_to_ureg(bits(op, 32, 8), false, c.ireg(bits(op, 41, 3)) + u32(op));
  }
  static void ureg_to_dm_index(Core& c, const Decoded& d) {
    const u64 op = d.op;
    const u32 code = bits(op, 32, 8);
    c.ureg_to_memory(code, c.read_ureg(code), false, c.ireg(bits(op, 41, 3)) + u32(op));
  }
  static void pm_index_to_ureg(Core& c, const Decoded& d) {
    const u64 op = d.op;
    c.memory_to_ureg(bits(op, 32, 8), true, c.ireg(8 + bits(op, 41, 3)) + bits(op, 0, 24));
  }
  static void ureg_to_pm_index(Core& c, const Decoded& d) {
    const u64 op = d.op;
    const u32 code = bits(op, 32, 8);
    c.ureg_to_memory(code, c.read_ureg(code), true, c.ireg(8 + bits(op, 41, 3)) + u32(op));
  }

  // Row 35: immediate data to DM or PM, post-modify.
  static void immediate_to_memory(Core& c, const Decoded& d) {
    const u64 op = d.op;
    const bool pm = bit(op, 37);
    const u32 in = bits(op, 41, 3) + (pm ? 8 : 0);
    const u32 mn = bits(op, 38, 3) + (pm ? 8 : 0);
    if (pm) {
      c.write_pm32(c.ireg(in), u32(op));
    } else {
      c.write_dm(c.ireg(in), u32(op));
    }
    c.modify_index(in, c.mreg(mn));
  }

  // Row 36.
  static void immediate_to_ureg(Core& c, const Decoded& d) {
    c.write_ureg(bits(d.op, 32, 8), u32(d.op));
  }

  // Row 37: bit operations on a system register.
  static void system_bit_op(Core& c, const Decoded& d) {
    const u64 op = d.op;
    const u32 code = 0x70 + bits(op, 32, 4);
    const u32 data = u32(op);
    u32 value = c.read_ureg(code);
    int test = -1;
    switch (bits(op, 37, 3)) {
      case 0: value |= data; break;
      case 1: value &= ~data; break;
      case 2: value ^= data; break;
      case 4: test = (value & data) == data; break;
      case 5: test = value == data; break;
      default: break;
    }
    c.write_ureg(code, value);
    // The test result lands after the write-back, so testing ASTAT itself
    // keeps it.
    if (test >= 0) c.m_astat = test ? (c.m_astat | astat_btf) : (c.m_astat & ~astat_btf);
  }

  // Row 38.
  static void modify_immediate(Core& c, const Decoded& d) {
    const u32 in = (bit(d.op, 38) ? 8 : 0) + bits(d.op, 32, 3);
    c.modify_index(in, u32(d.op));
  }

  // Row 40: pushes and pops of the loop, status and PC stacks.
  static void stacks(Core& c, const Decoded& d) {
    const u64 op = d.op;
    if (bit(op, 39)) c.loop_stack_push();
    if (bit(op, 38)) c.loop_stack_pop();
    if (bit(op, 37)) c.status_stack_push();
    if (bit(op, 36)) c.status_stack_pop();
    if (bit(op, 35)) c.pc_stack_push();
    if (bit(op, 34)) c.pc_stack_pop();
  }

  // Row 42: the chip waits in low power for an interrupt.
  static void idle(Core& c, const Decoded&) {
    c.m_daddr = c.m_pc;
    c.m_faddr = c.m_pc + 1;
    c.m_nfaddr = c.m_pc + 2;
    c.m_idle = 1;
    c.m_step_work = 1;
  }

  // The decoder of a row that reads its fields from the word as it runs.
  template <Core::Row Handler>
  static void plain(u64, Decoded& d) {
    d.handler = Handler;
  }
};

// The decoder of each row, in row order.
const Core::RowDecoder Core::s_rows[43] = {
    Rows::unpack_dm_pm,
    Rows::unpack_conditional,
    Rows::unpack_ureg<false>,
    Rows::unpack_ureg<true>,
    Rows::unpack_dreg_imm<false, false>,
    Rows::unpack_dreg_imm<false, true>,
    Rows::unpack_dreg_imm<true, false>,
    Rows::unpack_dreg_imm<true, true>,
    Rows::unpack_move,
    Rows::plain<Rows::shift_transfer>,
    Rows::plain<Rows::shift_immediate>,
    Rows::unpack_modify,
    Rows::plain<Rows::jump_direct<false>>,
    Rows::plain<Rows::call_direct<false>>,
    Rows::plain<Rows::jump_direct<true>>,
    Rows::plain<Rows::call_direct<true>>,
    Rows::plain<Rows::jump_compute<false>>,
    Rows::plain<Rows::call_compute<false>>,
    Rows::plain<Rows::jump_compute<true>>,
    Rows::plain<Rows::call_compute<true>>,
    Rows::plain<Rows::jump_else_dm<false>>,
    Rows::plain<Rows::jump_else_dm<true>>,
    Rows::plain<Rows::return_subroutine>,
    Rows::plain<Rows::return_interrupt>,
    Rows::plain<Rows::loop_immediate>,
    Rows::plain<Rows::loop_register>,
    Rows::plain<Rows::loop_until>,
    Rows::plain<Rows::dm_to_ureg>,
    Rows::plain<Rows::ureg_to_dm>,
    Rows::plain<Rows::pm_to_ureg>,
    Rows::plain<Rows::ureg_to_pm>,
    Rows::plain<Rows::dm_index_to_ureg>,
    Rows::plain<Rows::ureg_to_dm_index>,
    Rows::plain<Rows::pm_index_to_ureg>,
    Rows::plain<Rows::ureg_to_pm_index>,
    Rows::plain<Rows::immediate_to_memory>,
    Rows::plain<Rows::immediate_to_ureg>,
    Rows::plain<Rows::system_bit_op>,
    Rows::plain<Rows::modify_immediate>,
    Rows::plain<Rows::nothing>,
    Rows::plain<Rows::stacks>,
    Rows::plain<Rows::nothing>,
    Rows::plain<Rows::idle>,
};

void Core::build_dispatch() {
  for (u32 index = 0; index < 512; ++index) {
    const u16 value = u16(index << 7);
    m_dispatch[index] = Rows::plain<Rows::nothing>;
    for (u32 row = 0; row < 43; ++row) {
      if ((value & row_matches[row].mask) == row_matches[row].bits) {
        m_dispatch[index] = s_rows[row];
        break;
      }
    }
  }
}

void Core::decode(u64 op, Decoded& d) const {
  d.op = op;
  for (auto& a : d.arg) a = 0;
  decode_compute(u32(op) & compute_mask, d);
  m_dispatch[u32(op >> 39)](op, d);
  if (op == 0) d.handler = Rows::zero_word;
}

// ---- helpers shared by the rows ------------------------------------------

void Core::jump(u32 target, bool delayed) {
  if (delayed) {
    m_delay_addr[0] = m_pc;
    m_delay_addr[1] = m_daddr;
    m_nfaddr = target;
  } else {
    m_pc = m_daddr = target;
    m_faddr = target + 1;
    m_nfaddr = target + 2;
  }
}

void Core::call(u32 target, bool delayed, u32 return_plain, u32 return_delayed) {
  pc_stack_push();
  m_pcstk = delayed ? return_delayed : return_plain;
  jump(target, delayed);
}

void Core::clear_interrupt_in_service() {
  if (m_irq_number >= 6 && m_irq_number <= 8) status_stack_pop();
  m_in_service = 0;
  m_irptl &= ~(1u << (m_irq_number & 31));
}

void Core::abort_loop() {
  pc_stack_pop();
  loop_stack_pop();
}

void Core::ureg_to_memory(u32 code, u32 value, bool pm, u32 address) {
  if (!pm) {
    write_dm(address, value);
  } else if (code == ureg_px) {
    write_pm48(address, m_px);
  } else {
    write_pm32(address, value);
  }
}

void Core::memory_to_ureg(u32 code, bool pm, u32 address) {
  if (!pm) {
    write_ureg(code, read_dm(address));
  } else if (code == ureg_px) {
    m_px = read_pm48(address);
  } else {
    write_ureg(code, read_pm32(address));
  }
}

}  // namespace vrn::cpu::sharc
