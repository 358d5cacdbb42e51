// The instruction types: "lab" and "ld/mov" transfers with the ALU, the mode
// register, immediate loads, ALU with clear or repeat, register immediates
// and branches.
#include "app/log.h"
#include "cpu/mb86233/alu.h"
#include "cpu/mb86233/mb86233.h"

namespace vrn::cpu::mb86233 {
namespace {

// Drops the top byte and extends bit 23, so a whole opcode can be passed: 0x800001 in the low bits
// becomes 0xFF800001.
constexpr u32 sext24(u32 v) { return u32(i32(v << 8) >> 8); }

}  // namespace

// Forms a 16-bit address from a nine-bit field, whose bits 7-8 pick direct, displaced or indexed
// addressing. In the indexed form, bits 5-6 choose whether the base is added and whether the index
// wraps: x=0x13, mask 7 and base 0x100 give 0x103 for case 2. It changes no register; post_modify
// does the stepping.
[[gnu::always_inline]] inline u16 Core::address(u32 f, int side) const {
  const u16 x = m_x[side], base = m_base[side];
  switch ((f >> 7) & 3) {
    case 0: return u16(f & 0x7F);
    case 1:
    case 2: return u16((f & 0x7F) + x + base);
    default:
      switch ((f >> 5) & 3) {
        case 0: return u16(x + base);
        case 1: return x;
        case 2: return u16((x & m_modulo_mask) + base);
        default: return u16(x & m_modulo_mask);
      }
  }
}

// Steps the index only for fields with bit 8 set. It must run after the access has succeeded, or a
// rerun after a stall would step twice. The index itself is not wrapped, since address applies the
// modulo mask.
[[gnu::always_inline]] inline void Core::post_modify(u32 f, int side) {
  if (!(f & 0x100)) return;
  // A field ending in 0x1F steps by -1 and one ending in 0x0F by +15.
  if (f & 0x80) {
    // Five-bit signed step from the field itself.
    const u16 step = u16(i16(i8(u8(f << 3)) >> 3));
    m_x[side] = u16(m_x[side] + step);
  } else {
    m_x[side] = u16(m_x[side] + m_i[side]);
  }
}

// Returns false only when a read stalled and the instruction has to run again. The top six opcode
// bits select the handler.
[[gnu::always_inline]] inline bool Core::execute(u32 op, bool& skip_repeat) {
  const u32 type = op >> 26;
  switch (type) {
    case 0x00: return exec_lab(op);
    case 0x07: return exec_ldmov(op);
    case 0x0D:
      if (((op >> 17) & 7) == 5) {
        m_mode = u16(op);
      } else if (log::level() <= log::warn) {
        log::write_once(log::warn, "unimplemented opcode 0d/%x (%x)", (op >> 17) & 7, m_ppc);
      }
      return true;
    case 0x0E:
      switch ((op >> 24) & 3) {
        // P keeps its top byte, while the other three registers take the sign-extended value.
        case 0: m_p = (m_p & 0xFF000000) | (op & 0x00FFFFFF); break;
        case 1: m_a = sext24(op); break;
        case 2: m_b = sext24(op); break;
        default: m_d = sext24(op); break;
      }
      return true;
    case 0x0F: return exec_alu_clear_repeat(op, skip_repeat);
    // The two types differ only in bit 30, which exec_branch uses to invert the condition.
    case 0x2F:
    case 0x3F: return exec_branch(op);
    default:
      // The low four type bits and the two bits below them form the register code, so these types
      // reach all 64 codes. A top byte of 0x5F names code 0x1F.
      if (type >= 0x10 && type <= 0x1F) {
        write_reg((op >> 24) & 0x3F, sext24(op));
        return true;
      }
      if (log::level() <= log::warn)
        log::write_once(log::warn, "unimplemented opcode type %02x (%x)", type, m_ppc);
      return true;
  }
}

bool Core::exec_lab(u32 op) {
  const u32 f1 = op & 0x1FF, f2 = (op >> 9) & 0x1FF, sub = (op >> 18) & 7;
  // Must come before A and B are loaded, so the operation sees their old values while the new ones
  // are fetched.
  alu_pre((op >> 21) & 31);
  u32 first = 0, second = 0;
  switch (sub) {
    case 0:
    case 1:
      first = m_bus.read_data(address(f1, 0));
      if (stalled()) return false;
      second = m_bus.read_external(address(f2, 1));
      break;
    case 3:
      first = m_bus.read_data(address(f1, 0));
      if (stalled()) return false;
      second = m_bus.read_data(u16(address(f2, 1) + 0x200));
      break;
    case 4:
      first = m_bus.read_data(u16(address(f1, 0) + 0x200));
      if (stalled()) return false;
      second = m_bus.read_data(address(f2, 1));
      break;
    default:
      if (log::level() <= log::warn) log::write_once(log::warn, "unhandled lab subop %x (%x)", sub, m_ppc);
      commit_single();
      commit_multi();
      return true;
  }
  // Nothing but the latches has changed up to here, so returning on a stall is harmless; the index
  // steps and register loads wait until both reads have succeeded.
  if (stalled()) return false;
  post_modify(f1, 0);
  post_modify(f2, 1);
  m_a = first;
  m_b = second;
  commit_single();
  commit_multi();
  return true;
}

bool Core::exec_ldmov(u32 op) {
  const u32 f1 = op & 0x1FF, f2 = (op >> 9) & 0x1FF, sub = (op >> 18) & 7;
  alu_pre((op >> 21) & 31);
  if (sub <= 5) {
    u32 value;
    switch (sub) {
      case 0:
      case 1:
      case 3: value = m_bus.read_data(address(f1, 0)); break;
      case 2: value = m_bus.read_external(address(f1, 0)); break;
      case 4: value = m_bus.read_data(u16(address(f1, 0) + 0x200)); break;
      default: value = m_bus.read_program_data(address(f1, 0)); break;
    }
    if (stalled()) return false;
    post_modify(f1, 0);
    // The first commit point falls between the read and the write, the second after the write. The
    // value was already read, so the commit cannot change what is stored.
    commit_single();
    switch (sub) {
      case 0:
      case 1: m_bus.write_external(address(f2, 1), value); break;
      case 3: m_bus.write_data(u16(address(f2, 1) + 0x200), value); break;
      default: m_bus.write_data(address(f2, 1), value); break;
    }
    post_modify(f2, 1);
    commit_multi();
    return true;
  }
  if (sub == 6) {
    commit_single();
    if (log::level() <= log::warn)
      log::write_once(log::warn, "unhandled ld/mov subop %x (%x)", sub, m_ppc);
    commit_multi();
    return true;
  }
  // Sub-op 7: field 2 holds a register code in bits 9-14 and a selector in
  // bits 15-17; field 1 is the memory side.
  const u32 reg = (op >> 9) & 0x3F, sel = (op >> 15) & 7;
  u32 value = 0;
  switch (sel) {
    case 0:
    case 1:
    // Selector 6 copies register to register, with the source code in bits 0-5 and the destination
    // in bits 9-14. Storing D with selector 0 or 1 writes its value from before the ALU result, as
    // the read precedes both commits.
    case 6: value = read_reg(sel == 6 ? (op & 0x3F) : reg); break;
    case 2: value = m_bus.read_data(u16(address(f1, 1) + 0x200)); break;
    case 3: value = m_bus.read_data(address(f1, 1)); break;
    case 4: value = m_bus.read_external(address(f1, 1)); break;
    case 5: value = m_bus.read_program_data(address(f1, 0)); break;
    default:
      commit_single();
      if (log::level() <= log::warn)
        log::write_once(log::warn, "unhandled ld/mov subop 7/%x (%x)", sel, m_ppc);
      commit_multi();
      return true;
  }
  if (stalled()) return false;
  // Program data is addressed through index 0, the other memory sources through index 1.
  if (sel >= 2 && sel <= 5) post_modify(f1, sel == 5 ? 0 : 1);
  commit_single();
  switch (sel) {
    case 0: m_bus.write_data(address(f1, 1), value); post_modify(f1, 1); break;
    case 1: m_bus.write_external(address(f1, 1), value); post_modify(f1, 1); break;
    // When the destination is D, this write replaces a result from the first commit point, but a
    // result from the second replaces the write.
    default: write_reg(reg, value); break;
  }
  commit_multi();
  return true;
}

bool Core::exec_alu_clear_repeat(u32 op, bool& skip_repeat) {
  const u32 sub = (op >> 17) & 7;
  alu_pre((op >> 20) & 31);
  switch (sub) {
    case 0:
      // The clears follow the pre-step, so the ALU still used the old values, and they precede the
      // commit, so a single-cycle result in D survives the clearing of D.
      if (op & 0x04) m_a = 0;
      if (op & 0x08) m_b = 0;
      if (op & 0x10) m_d = 0;
      break;
    case 1:
    case 3: break;
    case 2: {
      const u32 count = (op & 0x8000) ? read_reg(op & 0x3F) : op;
      if (stalled()) return false;
      // The count is the total number of runs of the next instruction: 3 runs it three times, 1
      // once, and 0 wraps through 255 for 256 runs.
      m_r = u8(count);
      // Keeps run from counting this instruction against the counter it has just loaded.
      skip_repeat = true;
      m_commit = Commit::none;
      return true;
    }
    default:
      if (log::level() <= log::warn)
        log::write_once(log::warn, "unimplemented opcode 0f/%x (%x)", sub, m_ppc);
      break;
  }
  // This family has only the single-cycle commit point: an operation that
  // commits at the second one leaves no result and costs nothing extra.
  commit_single();
  m_commit = Commit::none;
  return true;
}

bool Core::condition(u32 code) const {
  switch (code) {
    case 0: return m_st & 0x2;
    case 1: return !(m_st & 0x8);
    case 2: return m_st & 0xA;
    case 10: case 11: case 12: return m_cond[code - 10] != 0;
    case 16: return !(m_st & 0x40000000);
    case 17: return !(m_st & 0x80000000);
    case 18: return m_cond[3] != 0;
    case 22: return true;
    // An unknown code reads as false, so a branch with bit 30 set is still taken.
    default:
      if (log::level() <= log::warn)
        log::write_once(log::warn, "unimplemented condition %x (%x)", code, m_ppc);
      return false;
  }
}

// Keeps four return addresses, so a fifth nested call drops the oldest. The PC already points past
// the branch when this runs.
void Core::push_pc() {
  m_pc_stack[3] = m_pc_stack[2];
  m_pc_stack[2] = m_pc_stack[1];
  m_pc_stack[1] = m_pc_stack[0];
  m_pc_stack[0] = m_pc;
}

bool Core::exec_branch(u32 op) {
  const u32 code = (op >> 20) & 31, sub = (op >> 17) & 7;
  // Decided before the loop counter moves. A counter of 3 with condition 16 at the end of a loop
  // jumps twice and falls through the third time, giving three passes.
  const bool taken = condition(code) != bool(op & 0x40000000);
  if (taken) {
    auto indirect = [&]() -> u32 {
      if (op & 0x4000) return read_reg(op & 0x3F);
      const u32 v = m_bus.read_data(address(op & 0x1FF, 0));
      if (!m_stall) post_modify(op & 0x1FF, 0);
      return v;
    };
    switch (sub) {
      case 0: m_pc = u16(op); break;
      case 1: {
        const u32 v = indirect();
        if (stalled()) return false;
        m_pc = u16(v);
        break;
      }
      case 2:
        push_pc();
        m_pc = u16(op);
        break;
      case 3: {
        const u32 v = indirect();
        // The stall test comes before the push, or the rerun would push the return address a
        // second time.
        if (stalled()) return false;
        push_pc();
        m_pc = u16(v);
        break;
      }
      case 5:
        m_pc = m_pc_stack[0];
        m_pc_stack[0] = m_pc_stack[1];
        m_pc_stack[1] = m_pc_stack[2];
        m_pc_stack[2] = m_pc_stack[3];
        break;
      // Not a jump but a conditional load of a register from data memory.
      case 6: {
        const u32 v = m_bus.read_data(address(op & 0x1FF, 0));
        if (stalled()) return false;
        post_modify(op & 0x1FF, 0);
        write_reg((op >> 9) & 0x3F, v);
        break;
      }
      default:
        if (log::level() <= log::warn)
          log::write_once(log::warn, "unimplemented branch subtype %x (%x)", sub, m_ppc);
        break;
    }
  }
  // Jumps on conditions 16 and 17 count their loop counter down, taken or
  // not, and mark it exhausted when it reaches 1.
  if ((sub & 6) == 0 && (code == 16 || code == 17)) {
    const int n = int(code - 16);
    if (m_loop[n] != 1) {
      m_loop[n] = u8(m_loop[n] - 1);
      if (m_loop[n] == 1) m_st |= n ? 0x80000000u : 0x40000000u;
    }
  }
  return true;
}

void Core::run() {
  while (m_remaining > 0 && !m_halted) {
    m_ppc = m_pc;
    if (m_trace) m_trace(m_trace_user, m_pc);
    const u32 op = m_bus.read_program(m_pc);
    // Advancing first lets a taken branch overwrite the PC and a call push the address of the next
    // instruction.
    m_pc = u16(m_pc + 1);
    bool skip_repeat = false;
    // A stalled read abandons the instruction: it runs again from the start
    // next time, and the repeat counter stays as it was.
    if (execute(op, skip_repeat) && !skip_repeat && m_r != 1) {
      // The counter ends at 1, its resting value, and the PC goes back to the same instruction for
      // each further run.
      m_r = u8(m_r - 1);
      m_pc = m_ppc;
    }
    // Each pass costs a cycle, stalled ones included. Together with the extra cycle in
    // commit_multi this can leave the budget below zero.
    --m_remaining;
  }
}

}  // namespace vrn::cpu::mb86233
