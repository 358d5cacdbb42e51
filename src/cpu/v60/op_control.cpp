// Branches, calls and returns, port access, privileged and PSW
// instructions, exception entries and the task instructions.
#include "app/log.h"
#include "cpu/v60/v60.h"

namespace vrn::cpu::v60 {

namespace {
using Am = Core::Am;

constexpr u32 vector_address(u32 sbr, u32 vector) { return (sbr & 0xFFFFF000u) + vector * 4; }
}  // namespace

// Displacements count from the opcode's own address, since PC has not moved when one is added. A
// result of 0 means PC already holds the next address; otherwise it is the length to step over.
template <bool Wide>
u32 Core::op_branch() {
  if constexpr (!Wide) {
    // The halfword holds the opcode in its low byte and the displacement in its high byte, so 0xFE
    // there becomes -2.
    const u16 word = fetch16(pc());  // opcode and displacement
    if (condition(word & 0xF)) {
      pc() += u32(i32(i8(word >> 8)));
      return 0;
    }
  } else if (condition(fetch8(pc()) & 0xF)) {
    pc() += u32(i32(i16(fetch16(pc() + 1))));
    return 0;
  }
  return Wide ? 3 : 2;
}

template u32 Core::op_branch<false>();
template u32 Core::op_branch<true>();

u32 Core::op_bsr() {
  // The return address is the byte after this three-byte instruction, so it has to be pushed
  // before PC changes. op_rsr pops it.
  push(pc() + 3);
  pc() += u32(i32(i16(fetch16(pc() + 1))));
  return 0;
}

u32 Core::op_call() {
  decode_two_operands<Am::address, Am::address>(0, 2);
  // Pushing AP first leaves the return address at SP and the old AP at SP + 4, where op_ret reads
  // them.
  push(m_reg[reg_ap]);
  push(pc() + m_oplen1 + m_oplen2 + 2);
  m_reg[reg_ap] = m_op2;
  pc() = m_op1;
  return 0;
}

// DBcc and TB share one operand layout: counter register and condition in
// the byte after the opcode, then a 16-bit displacement.
u32 Core::op_dbcc() {
  // Condition codes of the eight forms of C6 and of C7, by bits 5-7.
  static constexpr u8 k_c6[8] = {0, 2, 4, 6, 8, 10, 12, 14};
  // The 0xFF slot is selector 5 of C7, which the TB path below handles before the table is read.
  static constexpr u8 k_c7[8] = {1, 3, 5, 7, 9, 0xFF, 13, 15};
  const u32 word = fetch32(pc());  // opcode, register byte, displacement
  const bool second = word & 1;
  // A register byte of 0xA3 gives register 3 and selector 5.
  const u32 n = (word >> 8) & 0x1F;
  const u32 sel = (word >> 13) & 7;
  const u32 disp = u32(i32(i16(word >> 16)));
  if (second && sel == 5) {  // TB: test the counter without touching it
    if (m_reg[n] == 0) {
      pc() += disp;
      return 0;
    }
    return 4;
  }
  // The counter drops even if the condition then fails. A counter of 1 ends the loop, while 0
  // wraps to 0xFFFFFFFF and counts as nonzero.
  m_reg[n] -= 1;
  if (m_reg[n] != 0 && condition(second ? k_c7[sel] : k_c6[sel])) {
    pc() += disp;
    return 0;
  }
  return 4;
}

template <int S>
u32 Core::op_in() {
  decode_first_operand<Am::address>(S);
  const u32 port = m_op1;
  const u32 v = S == 0 ? m_io->read8(port) : S == 1 ? m_io->read16(port) : m_io->read32(port);
  // A port that cannot answer yet asks for the instruction to run again.
  if (m_io_stall) {
    // The request is cleared here so that the retry starts fresh. Nothing has been written to the
    // destination yet, and returning 0 keeps PC on this instruction.
    m_io_stall = 0;
    return 0;
  }
  m_write = v;
  write_second_operand(S);
  return m_oplen1 + m_oplen2 + 2;
}

template <int S>
u32 Core::op_out() {
  decode_two_operands<Am::value, Am::address>(S, 2);
  if constexpr (S == 0) m_io->write8(m_op2, u8(m_op1));
  else if constexpr (S == 1) m_io->write16(m_op2, u16(m_op1));
  else m_io->write32(m_op2, m_op1);
  return m_oplen1 + m_oplen2 + 2;
}

template u32 Core::op_in<0>();
template u32 Core::op_in<1>();
template u32 Core::op_in<2>();
template u32 Core::op_out<0>();
template u32 Core::op_out<1>();
template u32 Core::op_out<2>();

u32 Core::op_ldpr() {
  decode_two_operands<Am::address, Am::value>(2, 2);
  if (m_op2 > 28) fail("Invalid operand on LDPR PC=%x\n", pc());
  // With m_flag1 set, m_op1 is a register number and the value comes from that register; otherwise
  // m_op1 itself is stored.
  m_reg[reg_privileged + m_op2] = m_flag1 ? m_reg[m_op1 & 0x1F] : m_op1;
  return m_oplen1 + m_oplen2 + 2;
}

u32 Core::op_stpr() {
  decode_first_operand<Am::value>(2);
  if (m_op1 > 28) fail("Invalid operand on STPR PC=%x\n", pc());
  m_write = m_reg[reg_privileged + m_op1];
  write_second_operand(2);
  return m_oplen1 + m_oplen2 + 2;
}

u32 Core::op_updpsww() {
  decode_two_operands<Am::value, Am::value>(2, 2);
  // Trimming the mask to 24 bits makes ~mask keep the top PSW byte. In the low bits, value 0xF
  // under mask 0x3 turns a PSW of 0x4 into 0x7.
  const u32 value = m_op1 & 0xFFFFFF, mask = m_op2 & 0xFFFFFF;
  write_psw((value & mask) | (read_psw() & ~mask));
  return m_oplen1 + m_oplen2 + 2;
}

u32 Core::op_updpswh() {
  decode_two_operands<Am::value, Am::value>(2, 2);
  const u32 value = m_op1 & 0xFFFF, mask = m_op2 & 0xFFFF;
  write_psw((value & mask) | (read_psw() & ~mask));
  return m_oplen1 + m_oplen2 + 2;
}

// Access checks always pass: there is no memory protection to consult.
u32 Core::op_chka() {
  decode_two_operands<Am::value, Am::value>(0, 0);
  m_cy = 0;
  m_s = 0;
  m_z = 1;
  return m_oplen1 + m_oplen2 + 2;
}

u32 Core::op_nop() { return 1; }

u32 Core::op_clrtlba() {
  if (log::level() <= log::debug) log::write(log::debug, "Skipping CLRTLBA opcode! PC=%x", pc());
  return 1;
}

u32 Core::op_brk() {
  if (log::level() <= log::debug) log::write(log::debug, "Skipping BRK opcode! PC=%x", pc());
  return 1;
}

u32 Core::op_trapfl() {
  const u32 psw = read_psw();
  // The shift lines up PSW bits 8-12 with control word bits 4-8, so PSW 0x100 is matched by
  // control word bit 0x10.
  if ((psw >> 4) & m_reg[reg_tkcw] & 0x1F0) fail("Hit TRAPFL! PC=%x\n", pc());
  return 1;
}

u32 Core::op_chlvl() {
  decode_two_operands<Am::value, Am::value>(0, 0);
  const u32 level = m_op1;
  if (level > 3) fail("Illegal data field on opCHLVL, PC=%x\n", pc());
  const u32 old = read_psw();
  // The level replaces bits 24-25. The second mask clears bits 16-18, 27 and 29 but lets the level
  // through, and bit 31 is set last.
  const u32 new_psw = (((old & 0xFCFFFFFFu) | level << 24) & 0xD7F8FFFFu) | 0x80000000u;
  // The top byte of the code word equals the vector number passed below, so the two must change
  // together: level 2 gives 0x1A000008 and vector 26.
  const u32 words[4] = {m_op2, 0x18000008u + level * 0x1000000u, old,
                        pc() + m_oplen1 + m_oplen2 + 2};
  exception_entry(new_psw, words, 4, 24 + level);
  return 0;
}

u32 Core::op_trap() {
  const u32 length = spec_operand(Am::value, 0) + 1;
  // The high nibble is the condition and the low nibble the trap number. A byte of 0xA3 tests
  // condition 10 and, if it holds, enters vector 51 with code 0x33000004.
  const u32 v = m_op1 & 0xFF;
  if (!condition((v >> 4) & 0xF)) return length;
  const u32 n = v & 0xF;
  const u32 old = read_psw();
  const u32 words[3] = {(n << 24) | 0x30000004u, old, pc() + length};
  // Unlike op_chlvl, this mask also clears bits 24-25, so the new level is 0.
  exception_entry((old & 0xD4F8FFFFu) | 0x80000000u, words, 3, 48 + n);
  return 0;
}

u32 Core::op_brkv() {
  const u32 old = read_psw();
  // The frame carries both the address of this instruction and that of the next one.
  const u32 words[4] = {pc(), 0x15010004u, old, pc() + 1};
  exception_entry((old & 0xD4F8FFFFu) | 0x80000000u, words, 4, 21);
  return 0;
}

// RETIU and RETIS: the restored PSW may switch stacks, and the SP saved for
// the old stack is the one already past the popped frame.
u32 Core::op_retis() {
  // The operand is decoded first because its specifier is found through PC, which the next line
  // replaces. It gives the extra bytes to drop above the eight-byte PC and PSW frame.
  spec_operand(Am::value, 1);
  pc() = m_program->read32(sp());
  const u32 psw = m_program->read32(sp() + 4);
  sp() += 8 + m_op1;
  write_psw(psw);
  return 0;
}

u32 Core::op_ldtask() {
  decode_two_operands<Am::address, Am::value>(2, 2);
  const u32 mask = m_op1;
  // Any stack switch has to happen before the level stack pointers are loaded, or saving the
  // outgoing SP could overwrite a new one.
  write_psw(read_psw() & 0xEFFFFFFFu);
  u32 a = m_op2;
  m_reg[reg_tr] = a;
  m_reg[reg_tkcw] = m_program->read32(a);
  a += 4;
  for (u32 i = 0; i < 4; ++i) {
    // Level stack pointers without their bit take no room in the block. With 0x500 in these bits,
    // level 0 is at +4, level 2 at +8 and the general registers start at +12.
    if (m_reg[reg_sycw] & (0x100u << i)) {
      m_reg[reg_l0sp + i] = m_program->read32(a);
      a += 4;
    }
  }
  const u32 psw = m_reg[reg_psw];
  // The loop may have replaced the stack pointer of the current level, so the live SP is loaded
  // again from its slot.
  sp() = (psw & psw_interrupt_stack) ? m_reg[reg_isp] : m_reg[level_sp_index(psw)];
  for (u32 i = 0; i <= 30; ++i) {
    if (mask & (1u << i)) {
      m_reg[i] = m_program->read32(a);
      a += 4;
    }
  }
  return m_oplen1 + m_oplen2 + 2;
}

u32 Core::op_sttask() {
  const u32 length = spec_operand(Am::value, 2);
  const u32 mask = m_op1;
  u32 a = m_reg[reg_tr];
  // Moving to the interrupt stack first puts the task's SP in its level slot, so the loop below
  // stores the current value.
  write_psw(read_psw() | psw_interrupt_stack);
  m_reg[reg_isp] = sp();
  // The block must keep the layout op_ldtask reads: control word, enabled level stack pointers,
  // then masked registers in ascending order, without gaps.
  m_program->write32(a, m_reg[reg_tkcw]);
  a += 4;
  for (u32 i = 0; i < 4; ++i) {
    if (m_reg[reg_sycw] & (0x100u << i)) {
      m_program->write32(a, m_reg[reg_l0sp + i]);
      a += 4;
    }
  }
  for (u32 i = 0; i <= 30; ++i) {
    if (mask & (1u << i)) {
      m_program->write32(a, m_reg[i]);
      a += 4;
    }
  }
  return length + 1;
}

// The operand is decoded for its length; its value is not used.
u32 Core::op_clrtlb() { return spec_operand(Am::value, 2) + 1; }

}  // namespace vrn::cpu::v60
