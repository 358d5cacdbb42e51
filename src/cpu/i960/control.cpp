// CTRL format (branches, calls, returns, conditional faults) and COBR format
// (condition tests, bit tests and compare-and-branch).
#include "cpu/i960/core.h"

namespace vrn::cpu::i960 {
namespace {

// Branch targets are relative to the branching instruction.
inline u32 ctrl_target(u32 address, u32 word) { return address + u32(i32(word << 8) >> 8); }
inline u32 cobr_target(u32 address, u32 word) { return address + u32(i32(word << 19) >> 19); }

// The condition mask of the conditional forms is the low three opcode bits;
// the "no" forms (mask 0) test for all condition bits clear.
inline bool condition_holds(u32 ac, u32 opcode) {
  const u32 mask = opcode & 7;
  return mask == 0 ? (ac & 7) == 0 : (ac & mask) != 0;
}

}  // namespace

void Core::install_control(OpEntry* t) {
  t[0x08] = {&Core::thunk<&Core::op_b>, 1};
  t[0x09] = {&Core::thunk<&Core::op_call>, 0};  // the frame push charges its 9 cycles
  t[0x0A] = {&Core::thunk<&Core::op_ret>, 7};
  t[0x0B] = {&Core::thunk<&Core::op_bal>, 5};
  t[0x10] = {&Core::thunk<&Core::op_bno>, 1};
  for (u32 op = 0x11; op <= 0x17; ++op) t[op] = {&Core::thunk<&Core::op_bcc>, 1};
  t[0x18] = {&Core::thunk<&Core::op_faultno>, 1};
  for (u32 op = 0x19; op <= 0x1F; ++op) t[op] = {&Core::thunk<&Core::op_faultcc>, 1};
  t[0x20] = {&Core::thunk<&Core::op_testno>, 1, true};
  for (u32 op = 0x21; op <= 0x27; ++op) t[op] = {&Core::thunk<&Core::op_testcc>, 1, true};
  t[0x30] = {&Core::thunk<&Core::op_bbc>, 4};
  for (u32 op = 0x31; op <= 0x36; ++op) t[op] = {&Core::thunk<&Core::op_cmpob>, 4};
  t[0x37] = {&Core::thunk<&Core::op_bbs>, 4};
  for (u32 op = 0x39; op <= 0x3E; ++op) t[op] = {&Core::thunk<&Core::op_cmpib>, 4};
}

void Core::op_b(u32 word) { m_ip = ctrl_target(m_pip, word); }

void Core::op_call(u32 word) { push_frame(ctrl_target(m_pip, word), 0, m_r[reg_sp]); }

void Core::op_ret(u32 word) {
  const u32 return_type = m_r[reg_pfp] & 7;
  if (return_type == 0) {
    pop_frame();
  } else if (return_type == 7) {
    // Interrupt frame: the record below the frame holds the interrupted
    // PC and AC.
    const u32 fp = m_r[reg_fp];
    const u32 saved_pc = m_bus->read32(fp - 16);
    const u32 saved_ac = m_bus->read32(fp - 12);
    pop_frame();
    m_ac = saved_ac;
    m_pc = saved_pc;
    check_pending_interrupts();
  } else {
    fail("I960: %x: Unsupported return mode %d\n", m_pip, i32(return_type));
  }
}

void Core::op_bal(u32 word) {
  m_r[reg_g14] = m_ip;
  m_ip = ctrl_target(m_pip, word);
}

void Core::op_bno(u32 word) {
  if ((m_ac & 7) == 0) m_ip = ctrl_target(m_pip, word);
}

void Core::op_bcc(u32 word) {
  if (m_ac & (word >> 24) & 7) m_ip = ctrl_target(m_pip, word) & ~3u;
}

void Core::op_faultno(u32 word) {
  if ((m_ac & 7) == 0) fail("Taking the fault on a FAULT insn not yet supported\n");
}

void Core::op_faultcc(u32 word) {
  if (m_ac & (word >> 24) & 7) fail("Taking the fault on a FAULT insn not yet supported\n");
}

void Core::op_testno(u32 word) { m_r[(word >> 19) & 31] = (m_ac & 7) == 0 ? 1 : 0; }

void Core::op_testcc(u32 word) {
  m_r[(word >> 19) & 31] = condition_holds(m_ac, word >> 24) ? 1 : 0;
}

namespace {
// COBR src1 is a literal when bit 13 is set; src2 is always a register.
inline u32 cobr_src1(const u32* r, u32 word) {
  return (word & 0x2000) ? ((word >> 19) & 31) : r[(word >> 19) & 31];
}
}  // namespace

void Core::op_bbc(u32 word) {
  const u32 bit = cobr_src1(m_r, word) & 31;
  if (!(m_r[(word >> 14) & 31] & (1u << bit))) {
    m_ip = cobr_target(m_pip, word);
    set_condition(2);
  } else {
    set_condition(0);
  }
}

void Core::op_bbs(u32 word) {
  const u32 bit = cobr_src1(m_r, word) & 31;
  if (m_r[(word >> 14) & 31] & (1u << bit)) {
    m_ip = cobr_target(m_pip, word);
    set_condition(2);
  } else {
    set_condition(0);
  }
}

void Core::op_cmpob(u32 word) {
  compare_unsigned(cobr_src1(m_r, word), m_r[(word >> 14) & 31]);
  if (m_ac & (word >> 24) & 7) m_ip = cobr_target(m_pip, word) & ~3u;
}

void Core::op_cmpib(u32 word) {
  compare_signed(i32(cobr_src1(m_r, word)), i32(m_r[(word >> 14) & 31]));
  if (m_ac & (word >> 24) & 7) m_ip = cobr_target(m_pip, word) & ~3u;
}

}  // namespace vrn::cpu::i960
