// The run loop with its delay slot, repeat mode and FIFO stalls; the
// transfer registers; the transfer formats in their general form (every
// encoding, in the order the chip performs each step) and the control group.
#include <cstdio>

#include "cpu/mb86235/address.h"
#include "cpu/mb86235/alu.h"
#include "cpu/mb86235/mb86235.h"

namespace vrn::cpu::mb86235 {

// Reading has side effects for one code only: 0x31 takes a word from the input FIFO and can stall
// the step. Code 0x30 looks at the PR entry without moving m_prp, unlike an operand fetch by the
// ALU.
u32 Core::get_transfer_reg(u32 code) {
  code &= 0xFF;
  if (code < 0x08) return m_ma[code];
  if (code < 0x10) return m_aa[code - 0x08];
  if (code >= 0x18 && code < 0x20) return m_ar[code - 0x18];
  if (code >= 0x20 && code < 0x28) return m_mb[code - 0x20];
  if (code >= 0x28 && code < 0x30) return m_ab[code - 0x28];
  switch (code) {
    case 0x10: return m_eb;
    // EB can be accessed whole or as two parts split at bit 14: 0x11 is the upper part, 0x12 the
    // lower 14 bits. Writing one part keeps the other.
    case 0x11: return m_eb >> 14;
    case 0x12: return m_eb & 0x3FFF;
    case 0x13: return m_eo;
    case 0x14: return m_sp;
    case 0x15: return status();
    case 0x16: return m_mod;
    case 0x17: return m_lpc;
    case 0x30: return m_pr[m_prp];
    case 0x31: return pop_input();
    case 0x34: return m_reg34;
    case 0x35: return m_reg35;
    case 0x36: return m_prp;
    case 0x37: return m_pwp;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "illegal get_transfer_reg %02x", code);
      fail(text);
      return 0;
    }
  }
}

void Core::set_transfer_reg(u32 code, u32 value) {
  code &= 0xFF;
  char text[64];
  if (code < 0x08) { m_ma[code] = value; return; }
  if (code < 0x10) { m_aa[code - 0x08] = value; return; }
  // Address registers hold 14 bits, the same width the post-modify steps keep.
  if (code >= 0x18 && code < 0x20) { m_ar[code - 0x18] = value & 0x3FFF; return; }
  if (code >= 0x20 && code < 0x28) { m_mb[code - 0x20] = value; return; }
  if (code >= 0x28 && code < 0x30) { m_ab[code - 0x28] = value; return; }
  switch (code) {
    case 0x10: m_eb = value; break;
    case 0x11: m_eb = (m_eb & 0x3FFF) | (value << 14); break;
    case 0x12: m_eb = (m_eb & ~0x3FFFu) | (value & 0x3FFF); break;
    case 0x13: m_eo = value; break;
    case 0x14: m_sp = value; break;
    case 0x15: set_status(value); break;
    case 0x16: m_mod = value; break;
    case 0x17: m_lpc = value; break;
    case 0x30:
      m_pr[m_pwp] = value;
      // The write pointer stays put on a stall, so the retried step fills the same slot again
      // instead of leaving a stale entry behind.
      if (!m_stall) m_pwp = m_pwp == 23 ? 0 : m_pwp + 1;
      break;
    case 0x31:
      std::snprintf(text, sizeof text, "illegal set_transfer_reg %02x", code);
      fail(text);
      break;
    case 0x32:
    case 0x33: push_output(value); break;
    case 0x34: m_reg34 = value; break;
    case 0x35: m_reg35 = value; break;
    case 0x36:
    case 0x37:
      // Both pointers index the 24 entries of the PR queue directly, so a larger value is refused
      // and the old pointer kept.
      if (value < 24) {
        (code == 0x36 ? m_prp : m_pwp) = value;
      } else {
        std::snprintf(text, sizeof text, "attempting to set %s with a %02x",
                      code == 0x36 ? "prp" : "pwp", value);
        fail(text);
      }
      break;
    default:
      std::snprintf(text, sizeof text, "illegal set_transfer_reg dst %02x", code);
      fail(text);
      break;
  }
}

// Moves two values, one on each RAM side, alongside the arithmetic. Sources are read before the
// arithmetic and destinations written after it, so the ALU sees the old registers, and a transfer
// wins over an ALU result in the same register.
[[gnu::always_inline]] inline void Core::do_double_transfer1(const Decoded& d) {
  const u64 op = d.op;
  const u32 type = bits(op, 25, 2), mode = bits(op, 0, 4);
  const u32 r1 = bits(op, 20, 5), r2 = 0x20 | bits(op, 10, 4);
  // These are lambdas because working out an address can also modify its registers; each must be
  // called once, at the point of access.
  auto ea_a = [&] { return effective_address(mode, bits(op, 17, 3), bits(op, 14, 3), 0, false); };
  auto ea_b = [&] { return effective_address(mode, bits(op, 7, 3), bits(op, 4, 3), 0, true); };
  u32 w1, w2;
  switch (type) {
    case 2:
      // Both sides share the mode field, and side A is addressed first. If both use AR0 = 0x10
      // with mode 1, A reads at 0x10 and B at 0x11.
      w1 = read_ram_a(ea_a());
      w2 = read_ram_b(ea_b());
      arith(d);
      set_reg(r1, w1);
      set_reg(r2, w2);
      break;
    case 0:
    case 1:
      w1 = get_reg(r1);
      w2 = get_reg(r2);
      arith(d);
      if (m_stall) break;  // retried: nothing is written twice
      if (type == 1) {
        write_ram_a(ea_a(), w1);
        write_ram_b(ea_b(), w2);
      } else {
        set_reg(r1, w1);
        set_reg(r2, w2);
      }
      break;
    default: fail("unimplemented double transfer type 1", op); break;
  }
}

// One transfer beside the arithmetic. Bit 26 selects external memory, with bit 25 set for a read;
// otherwise the move is between registers and internal RAM.
[[gnu::always_inline]] inline void Core::do_alu2_trans1_1(const Decoded& d) {
  const u64 op = d.op;
  const u32 mode = bits(op, 0, 4), b = bits(op, 4, 3), disp = bits(op, 7, 5);
  const u32 dst = bits(op, 12, 7);
  // In a 7-bit transfer code, 0x40 marks memory, 0x20 picks RAM B and the low three bits name the
  // base AR. So source 0x40 and destination 0x61 with mode 1 copy RAM A at AR0 to RAM B at AR1 and
  // step both registers.
  const bool dst_memory = dst & 0x40, dst_ram_b = dst & 0x20;
  auto write_dst = [&](u32 w, bool masked) {
    if (m_stall) return;  // retried once the input FIFO has data
    if (!dst_memory) {
      set_reg(dst, w);
      return;
    }
    if (dst == 0x58) {
      fail("illegal do_alu2_trans1_1 dr == 0x58", op);
      return;
    }
    u32 ea = effective_address(mode, dst & 7, b, disp, dst_ram_b);
    // External transfers limit the internal address to 1024 words.
    if (masked) ea &= 0x3FF;
    if (dst_ram_b) write_ram_b(ea, w);
    else write_ram_a(ea, w);
  };
  if (op & (u64(1) << 26)) {
    const u32 address = (m_eo + m_eb) & 0xFFFFFF;
    if (op & (u64(1) << 25)) {
      const u32 w = m_bus.read_external(address);
      arith(d);
      write_dst(w, true);
    } else {
      u32 w;
      // For an external write the destination field names the source instead, since the other side
      // of the move is the bus.
      if (!dst_memory) {
        w = get_reg(dst);
      } else {
        const u32 ea = effective_address(mode, dst & 7, b, disp, dst_ram_b) & 0x3FF;
        w = dst_ram_b ? read_ram_b(ea) : m_ram_a[ea];
      }
      arith(d);
      if (!m_stall) m_bus.write_external(address, w);
    }
    // EO moves by a signed 6-bit step, -32 to 31: a field of 0x3F steps back by one. It moves
    // after the access and not on a stall, so the retry uses the same external address.
    if (!m_stall) m_eo += sext(bits(op, 19, 6), 6);
    return;
  }
  const u32 src = bits(op, 19, 7);
  u32 w;
  if (!(src & 0x40)) {
    w = get_reg(src);
  } else if (src == 0x58) {
    // Source 0x58 stands for an immediate in bits 0 to 11, the bits that hold the mode, index and
    // displacement of a memory source.
    w = bits(op, 0, 12);
  } else {
    const bool side_b = src & 0x20;
    const u32 ea = effective_address(mode, src & 7, b, disp, side_b);
    w = side_b ? read_ram_b(ea) : read_ram_a(ea);
  }
  // The source has been read by now, so the arithmetic may overwrite its register without changing
  // the value moved.
  arith(d);
  write_dst(w, false);
}

// Two independent transfers, each with its own type and address mode. Both values are collected
// first, then the arithmetic runs, then both are stored.
[[gnu::always_inline]] inline void Core::do_double_transfer2(const Decoded& d) {
  const u64 op = d.op;
  struct Path {
    u32 type, src, dst;
    bool side_b;
    u32 mode, a, b, d;
    u32 value;
  };
  Path paths[2] = {
      {bits(op, 38, 2), bits(op, 33, 5), bits(op, 28, 5), false, bits(op, 20, 4), bits(op, 30, 3),
       bits(op, 27, 3), bits(op, 24, 3), 0},
      {bits(op, 18, 2), 0x20 | bits(op, 13, 5), 0x20 | bits(op, 8, 5), true, bits(op, 0, 4),
       bits(op, 10, 3), bits(op, 7, 3), bits(op, 4, 3), 0},
  };
  auto address = [&](Path& p) { return effective_address(p.mode, p.a, p.b, p.d, p.side_b); };
  for (Path& p : paths) {
    switch (p.type) {
      case 0:
      case 1: p.value = get_reg(p.src); break;
      case 2: {
        const u32 ea = address(p);
        p.value = p.side_b ? read_ram_b(ea) : read_ram_a(ea);
        break;
      }
      // Leaves before the arithmetic and before either store, so the instruction writes no result.
      default: fail("unimplemented double transfer type 2", op); return;
    }
  }
  arith(d);
  // A source may be the input FIFO. If it was empty, nothing is stored and the whole instruction
  // runs again.
  if (m_stall) return;
  // The first path is finished before the second starts. If it loads an AR that the second uses
  // for its store, that store goes to the new address.
  for (Path& p : paths) {
    if (p.type == 1) {
      const u32 ea = address(p);
      if (p.side_b) write_ram_b(ea, p.value);
      else write_ram_a(ea, p.value);
    } else {
      set_reg(p.dst, p.value);
    }
  }
}

// The same scheme as do_alu2_trans1_1, but with one arithmetic operation, which leaves room for a
// 14-bit displacement and a 24-bit immediate.
[[gnu::always_inline]] inline void Core::do_alu1_trans1_2(const Decoded& d) {
  const u64 op = d.op;
  const u32 mode = bits(op, 0, 4), b = bits(op, 4, 3), disp = bits(op, 7, 14);
  const u32 imm = bits(op, 0, 24);
  const u32 dst = bits(op, 24, 7);
  const bool dst_memory = dst & 0x40, dst_ram_b = dst & 0x20;
  auto dst_ea = [&] { return effective_address(mode, dst & 7, b, disp, dst_ram_b); };
  if (op & (u64(1) << 38)) {
    const u32 address = (m_eo + m_eb) & 0xFFFFFF;
    if (op & (u64(1) << 37)) {
      const u32 w = m_bus.read_external(address);
      arith(d);
      if (!m_stall) {
        if (!dst_memory) {
          set_reg(dst, w);
        } else {
          const u32 ea = dst_ea() & 0x3FF;
          if (dst_ram_b) write_ram_b(ea, w);
          else m_ram_a[ea] = w;
        }
      }
    } else {
      u32 w;
      // Code 0x58 writes the 24-bit immediate to external memory; it must be tested before the
      // memory case, because its 0x40 bit is set too.
      if (dst == 0x58) {
        w = imm;
      } else if (!dst_memory) {
        w = get_reg(dst);
      } else {
        const u32 ea = dst_ea() & 0x3FF;
        w = dst_ram_b ? read_ram_b(ea) : m_ram_a[ea];
      }
      arith(d);
      if (!m_stall) m_bus.write_external(address, w);
    }
    // As with the shorter format, a stalled step must leave EO alone, or the retry would address
    // the wrong word.
    if (!m_stall) m_eo += sext(bits(op, 31, 6), 6);
    return;
  }
  const u32 src = bits(op, 31, 7);
  u32 w;
  if (!(src & 0x40)) {
    w = get_reg(src);
  } else if (src == 0x58) {
    w = imm;
  } else {
    const bool side_b = src & 0x20;
    const u32 ea = effective_address(mode, src & 7, b, disp, side_b);
    w = side_b ? read_ram_b(ea) : read_ram_a(ea);
  }
  arith(d);
  // The retry repeats the source read, so the destination must stay untouched until a step gets
  // its data.
  if (m_stall) return;
  if (!dst_memory) {
    set_reg(dst, w);
  } else if (dst == 0x58) {
    fail("illegal do_alu1_trans1_2 dr == 0x58", op);
  } else {
    const u32 ea = dst_ea();
    if (dst_ram_b) write_ram_b(ea, w);
    else write_ram_a(ea, w);
  }
}

// Loads a full 32-bit constant from bits 27 to 58, which leaves no room for an arithmetic
// operation, so none runs. Bits 19 to 25 have the layout of a transfer code: bit 25 means memory
// and bit 24 RAM B.
[[gnu::always_inline]] inline void Core::do_immediate(const Decoded& d) {
  const u64 op = d.op;
  const u32 value = u32(op >> 27);
  if (op & (u64(1) << 25)) {
    const bool side_b = op & (u64(1) << 24);
    const u32 ea = effective_address(bits(op, 0, 4), bits(op, 19, 3), bits(op, 4, 3), bits(op, 7, 12), side_b);
    if (side_b) write_ram_b(ea, value);
    else write_ram_a(ea, value);
  } else {
    set_reg(bits(op, 19, 7), value);
  }
}

// Returns the raw state of the condition; the caller compares it with the state its operation
// wants. Condition 24 is never true, so operation 17 with it always branches and operation 16
// never does.
bool Core::decode_branch_jump(u32 condition, u64 op) {
  if (condition < 19) {
    const int bit = k_condition_bits[condition];
    if (bit < 0) return false;
    if (bit >= 28) return (m_st >> bit) & 1;
    return (status() >> bit) & 1;
  }
  switch (condition) {
    case 20: return m_bus.in_fifo_full();
    case 21: return m_bus.in_fifo_empty();
    case 22: return m_bus.out_fifo_full();
    case 23: return m_bus.out_fifo_empty();
    case 24: return false;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "illegal decode_branch_jump mode %02x", condition);
      fail(text, op);
      return false;
    }
  }
}

// Bits 13 to 15 of v choose where the target comes from, and bit 12 makes it relative. Register
// sources use bits 6 to 8 as the index, with bit 11 choosing between the two files of a unit.
u32 Core::branch_target(u32 v) {
  const u32 n = (v >> 6) & 7;
  u32 value;
  switch ((v >> 13) & 7) {
    case 0: value = v; break;
    case 1: value = m_ar[n]; break;
    case 2: value = (v & 0x800) ? m_ab[n] : m_aa[n]; break;
    case 3: value = (v & 0x800) ? m_mb[n] : m_ma[n]; break;
    case 4: value = m_ram_a[v & 0x3FF]; break;
    case 5: value = m_ram_b[v & 0x3FF]; break;
    case 6: value = read_ram_a(m_ar[n]); break;
    default: value = read_ram_b(m_ar[n]); break;
  }
  value &= 0xFFFF;
  if (!(v & 0x1000)) return value & 0xFFF;
  // A relative target costs one extra cycle. m_pc is normally already past the branch, so a branch
  // at 0x100 with offset 5 goes to 0x106. The sum wraps at 4096 words, which lets 0xFFF act as -1.
  --m_remaining;
  return (m_pc + value) & 0xFFF;
}

void Core::call(u32 target, u64 op) {
  branch_to(target);
  if (m_pcp < 4) {
    // m_pc points at the delay slot, which runs before the target, so the return address is the
    // word after it: a call at 0x100 saves 0x102.
    m_pc_stack[m_pcp++] = (m_pc + 1) & 0xFFF;
  } else {
    fail("PC stack overflow", op);
  }
}

// The control operation runs first and the arithmetic after it, so conditions are judged on the
// flags left by earlier instructions. Extra cycles are taken here on top of the one each step
// costs.
void Core::do_control(const Decoded& d) {
  const u64 op = d.op;
  const u32 operation = bits(op, 22, 5), condition = bits(op, 16, 6), v = bits(op, 0, 16);
  const u32 ar_value = m_ar[(v >> 13) & 7];
  bool pop = false;
  switch (operation) {
    case 0: break;
    case 1:
      // Condition 0x3F takes the count from an address register instead of from v. Bit 14 of ST
      // then keeps repeat mode on until step_general has counted down.
      m_rpc = condition == 0x3F ? ar_value : v;
      m_st |= 0x4000;
      break;
    case 2:
      m_lpc = condition == 0x3F ? ar_value : v;
      m_st |= 0x8000;
      break;
    case 3:
      if (op & (u64(1) << 16)) m_bus.in_fifo_clear();
      if (op & (u64(1) << 17)) {
        m_bus.out_fifo_clear();
        // A held output word belongs to the FIFO being cleared; left pending, it would be pushed
        // into the emptied FIFO by the next step.
        m_pending_out = 0;
      }
      break;
    case 4:
      // The stack lives in RAM B and grows downward, with SP decremented before the write and
      // wrapping from 0 to 0x3FF.
      m_sp = (m_sp - 1) & 0x3FF;
      m_ram_b[m_sp] = get_reg(bits(op, 6, 6));
      break;
    // Only noted here: the register is loaded after the arithmetic below, which therefore still
    // sees its old value.
    case 5: pop = true; break;
    case 8: case 9: case 10: case 11: case 12: case 13: {
      static constexpr u32 k_clear[6] = {0xFFFF, 0x7000, 0x0E00, 0x0080, 0x0010, 0x0007};
      // Clears one field and ORs in v, which carries the new bits already in place. Operation 9
      // with v = 0x3000 turns 0x5000 into 0x3000, and circular addressing on side A then masks its
      // index with 511 >> 4, or 31.
      m_mod = (m_mod & ~k_clear[operation - 8]) | v;
      break;
    }
    case 16:
    case 17:
      if (decode_branch_jump(condition, op) == (operation == 16)) branch_to(branch_target(v));
      // The cycle is charged whether or not the branch is taken: two in all, or three for a taken
      // relative one.
      --m_remaining;
      break;
    case 18:
      branch_to(branch_target(v));
      --m_remaining;
      break;
    case 19:
      if (loop_mode()) branch_to(m_pc + (v & 0xFFF));
      // Loop mode ends one pass early so that the last pass falls through. With LPC = 3 the first
      // two arrivals branch back, the second also clears the bit, and the third goes on: the body
      // has run three times.
      if (m_lpc == 2) m_st &= ~0x8000u;
      --m_lpc;
      break;
    case 20:
    case 21: {
      // Tests one bit of an address register; operation 21 branches when it is set, operation 20
      // when it is clear.
      const u32 bit = (ar_value >> bits(op, 16, 4)) & 1;
      if (bit == (operation == 21 ? 1u : 0u)) branch_to(m_pc + (v & 0xFFF));
      m_remaining -= 2;
      break;
    }
    case 24:
    case 25:
      if (decode_branch_jump(condition, op) == (operation == 24)) call(branch_target(v), op);
      --m_remaining;
      break;
    case 26: call(branch_target(v), op); break;
    case 27:
      if (m_pcp == 0) {
        fail("PC stack underflow", op);
        branch_to(0);
      } else {
        // The saved address already lies past the delay slot of the call, so it is used unchanged.
        branch_to(m_pc_stack[--m_pcp]);
      }
      break;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "unimplemented control op %d", int(operation));
      fail(text, op);
      break;
    }
  }
  arith(d);  // group 2: the ALU and multiplier pair; group 6: one operation
  if (pop) {
    // SP is masked because a transfer to it stores the value unmasked, while RAM B is indexed with
    // 10 bits.
    set_reg(bits(op, 6, 6), m_ram_b[m_sp & 0x3FF]);
    m_sp = (m_sp + 1) & 0x3FF;
  }
  // The extra cycles above can overdraw the budget; it is brought back to 0 so that the end of the
  // step sees an exhausted budget and not a negative one.
  if (m_remaining < 0) m_remaining = 0;
}

// The general handlers may touch anything: the run loop looks at the whole
// step state after each of them.
bool Core::exec_group0(Core& c, const Decoded& d) { c.do_double_transfer1(d); return true; }
bool Core::exec_group1(Core& c, const Decoded& d) { c.do_alu2_trans1_1(d); return true; }
bool Core::exec_control(Core& c, const Decoded& d) { c.do_control(d); return true; }
bool Core::exec_group3(Core& c, const Decoded& d) {
  c.fail("unimplemented opcode type", d.op);
  return true;
}
bool Core::exec_group4(Core& c, const Decoded& d) { c.do_double_transfer2(d); return true; }
bool Core::exec_group5(Core& c, const Decoded& d) { c.do_alu1_trans1_2(d); return true; }
bool Core::exec_group7(Core& c, const Decoded& d) { c.do_immediate(d); return true; }

void Core::fail_address_mode(u32 mode) {
  char text[64];
  std::snprintf(text, sizeof text, "illegal decode_ea type %02x", mode);
  fail(text);
}

u32 Core::decode_ea(u32 mode, u32 a, u32 b, u32 d, bool side_b) { return effective_address(mode, a, b, d, side_b); }

// One step with everything that can change how the PC moves on: a delay
// slot, a repeat, a retry after a stall, a held output word, the trace hook.
// False when the run ends.
bool Core::step_general() {
  if (m_pending_out) {
    // While the FIFO is still full the word stays held and the run ends with no budget; no new
    // instruction may start, since it could produce a second word with nowhere to hold it.
    if (m_bus.out_fifo_full()) {
      m_remaining = 0;
      return false;
    }
    m_bus.out_fifo_push(m_pending_value);
    m_pending_out = 0;
  }
  // A stalled instruction is fetched again from its own address, because the PC had already moved
  // on. In repeat mode the PC stays on the repeated instruction, so it serves as it is.
  const u32 fetch = m_stall && !repeat_mode() ? m_stall_address : m_pc;
  const u64 op = fetch_word(fetch);
  Decoded& d = m_decoded[fetch & 0xFFF];
  // The decoded form is reused only while the program word matches, so code rewritten in program
  // memory is decoded afresh.
  if (d.op != op) [[unlikely]] decode(d, op);
  m_ppc = fetch;
  if (m_branch_pending) {
    // The instruction just fetched is the delay slot.
    m_pc = m_branch_target;
    // On a retry neither the PC nor the repeat count moves, because the first attempt already
    // moved them.
    m_branch_pending = 0;
  } else if (!m_stall) {
    if (repeat_mode()) {
      // The mode ends one step early, so the last execution advances the PC normally. With RPC = 3
      // the instruction runs at counts 3, 2 and 1, three times in all.
      if (m_rpc == 2) m_st &= ~0x4000u;
      --m_rpc;
    } else {
      m_pc = (fetch + 1) & 0xFFF;
    }
  }
  if (m_trace) m_trace(m_trace_user, fetch, op);
  // Cleared only now, because the fetch and PC logic above needs to know this is a retry; after
  // the call it tells whether this attempt stalled.
  m_stall = 0;
  d.exec(*this, d);
  return end_step();
}

bool Core::end_step() {
  --m_remaining;
  ++m_instructions;
  // With the input FIFO still empty a retry would stall again, so the rest of the budget is
  // dropped and the run ends. If a word has arrived meanwhile, the loop goes on and retries at
  // once.
  if (m_stall && !repeat_mode() && !m_pending_out && m_bus.in_fifo_empty()) {
    m_remaining = 0;
    return false;
  }
  if (m_remaining < 1) {
    m_remaining = 0;
    return false;
  }
  return true;
}

// Flags are deferred while stepping, so they are written out once here, on every way out of the
// loop, before the owner can look at them.
void Core::run() {
  run_steps();
  settle_alu_flags();
}

void Core::run_steps() {
  if (m_remaining <= 0) return;
  Decoded* const cache = m_decoded.get();
  while (!m_halted && !m_faulted) {
    // Each of these states changes how the PC moves or what must happen before the fetch, which
    // the short loop below does not handle. A pending branch is not among them, as that loop deals
    // with it.
    if (m_pending_out | m_stall || repeat_mode() || m_trace) [[unlikely]] {
      if (!step_general()) return;
      continue;
    }
    // Most steps run here: the PC moves on by one or, after a delay slot,
    // to the branch target. A handler returns true where its step may have
    // stalled, held an output word or changed repeat mode; the step then
    // ends as the general one does. A fault has already set the budget to
    // 0, and the owner's callbacks may halt the core during any bus access.
    for (;;) {
      const u32 fetch = m_pc;
      const u64 op = fetch_word(fetch);
      Decoded& d = cache[fetch & 0xFFF];
      if (d.op != op) [[unlikely]] decode(d, op);
      m_ppc = fetch;
      if (m_branch_pending) [[unlikely]] {
        m_pc = m_branch_target;
        m_branch_pending = 0;
      } else {
        m_pc = (fetch + 1) & 0xFFF;
      }
      if (d.exec(*this, d)) [[unlikely]] {
        if (!end_step()) return;
        // Back to the outer loop, which checks for a halt, a fault and the special states before
        // the next step.
        break;
      }
      ++m_instructions;
      // The budget runs out at this step: it ends at 0.
      if (m_remaining <= 1) {
        m_remaining = 0;
        return;
      }
      --m_remaining;
      // The outer condition is not tested between these steps, so a halt raised by a bus callback
      // has to be noticed here.
      if (m_halted) return;
    }
  }
}

}  // namespace vrn::cpu::mb86235
