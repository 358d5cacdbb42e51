// Moves and conversions, one-specifier instructions, branches, calls and
// frames, ports, privileged instructions, exception entries and tasks.
#include "v60_fixture.h"

namespace vrn::cpu::v60::test {
namespace {

// Checks instructions whose effect reaches beyond one result: PC, the stack, ports, privileged
// registers and PSW. Simple forms go through a table runner that executes one step per row, while
// the others are short assembled programs, stepped or run to their done label. Tests that use the
// stack place SP first, because they compare frames at absolute addresses. Two larger programs at
// the end, a sort and a string search, exercise calls, branches and string instructions together.
struct RegCase {
  const char* source;  // operates on r1 and r2
  u32 r1, r2;
  u32 flags_in;
  u32 r2_out;
  u32 flags_out;
};

class V60Control : public V60Test {
 protected:
  // Only r2 and the flags are compared, so an instruction that changes r1 or memory needs a test
  // of its own, as the exchanges have.
  void run_table(const RegCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const RegCase& c = cases[i];
      load(c.source);
      r(1) = c.r1;
      r(2) = c.r2;
      m_cpu.write_psw((m_cpu.read_psw() & ~0xFu) | c.flags_in);
      steps(1);
      ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
      EXPECT_EQ(r(2), c.r2_out) << c.source << std::hex << " r1=" << c.r1 << " r2=" << c.r2;
      EXPECT_EQ(flags(), c.flags_out) << c.source << std::hex << " r1=" << c.r1 << " r2=" << c.r2;
    }
  }
  // Call this after load and before stepping; bits above the flag nibble keep their values, so the
  // active stack doesn't change.
  void set_flags(u32 f) { m_cpu.write_psw((m_cpu.read_psw() & ~0xFu) | f); }
};

// Plain moves leave the flags alone. The narrowing movt forms set OV when the dropped bits aren't
// copies of the new sign bit: halfword 0x0080 is 128 and overflows a signed byte, while 0xFF80 is
// -128 and clears OV. setf takes a condition number in r1 and writes 1 or 0: number 4 follows Z,
// 10 gives 1 with no flags set and 11 gives 0 with all four set.
TEST_F(V60Control, moves_and_conversions) {
  const RegCase cases[] = {
      {"movb r1, r2", 0x1234, 0xFFFFFFFF, fz, 0xFFFFFF34, fz},
      {"movh r1, r2", 0x12345678, 0, 0, 0x5678, 0},
      {"movsbh r1, r2", 0x80, 0xAAAAAAAA, 0, 0xAAAAFF80, 0},
      {"movsbw r1, r2", 0x80, 0, 0, 0xFFFFFF80, 0},
      {"movshw r1, r2", 0x8001, 0, 0, 0xFFFF8001, 0},
      {"movzbh r1, r2", 0x80, 0xAAAAAAAA, 0, 0xAAAA0080, 0},
      {"movzbw r1, r2", 0x1FF, 0xAAAAAAAA, 0, 0xFF, 0},
      {"movzhw r1, r2", 0x18000, 0, 0, 0x8000, 0},
      {"movthb r1, r2", 0x0080, 0, 0, 0x80, fov},
      {"movthb r1, r2", 0xFF80, 0, fov, 0x80, 0},
      {"movthb r1, r2", 0x0100, 0, 0, 0x00, fov},
      {"movtwb r1, r2", 0xFFFFFF80, 0, 0, 0x80, 0},
      {"movtwb r1, r2", 0x100, 0, 0, 0x00, fov},
      {"movtwh r1, r2", 0x8000, 0, 0, 0x8000, fov},
      {"movtwh r1, r2", 0xFFFF8000, 0, 0, 0x8000, 0},
      {"movtwh r1, r2", 0x7FFF, 0, fov, 0x7FFF, 0},
      {"rvbit r1, r2", 0x01, 0x100, 0, 0x180, 0},
      {"rvbyt r1, r2", 0x11223344, 0, 0, 0x44332211, 0},
      {"negb r1, r2", 0x80, 0, 0, 0x80, fcy | fov | fs},
      {"negw r1, r2", 0, 5, 0, 0, fz},
      {"negh r1, r2", 1, 0, 0, 0xFFFF, fcy | fs},
      {"notb r1, r2", 0x0F, 0, fov | fcy, 0xF0, fcy | fs},
      {"notw r1, r2", 0xFFFFFFFF, 5, 0, 0, fz},
      {"setf r1, r2", 4, 0xFF, fz, 1, fz},
      {"setf r1, r2", 4, 0xFF, 0, 0, 0},
      {"setf r1, r2", 11, 0xFF, 0xF, 0, 0xF},
      {"setf r1, r2", 10, 0xFF, 0, 1, 0},
  };
  run_table(cases, std::size(cases));
}

// tasi sets flags from the old byte minus 0xFF and then stores 0xFF. An old 0x7F gives 127 - (-1)
// = 128, hence CY, OV and S, while Z means the byte was 0xFF already. Only the low byte is
// written, so 0x100 becomes 0x1FF.
TEST_F(V60Control, increment_decrement_test_and_test_and_set) {
  const RegCase cases[] = {
      {"incb r2", 0, 0xFF, 0, 0x00, fcy | fz},
      {"incb r2", 0, 0x7F, 0, 0x80, fov | fs},
      {"incw r2", 0, 5, fz, 6, 0},
      {"inch r2", 0, 0x1FFFF, 0, 0x10000, fcy | fz},
      {"decb r2", 0, 0x00, 0, 0xFF, fcy | fs},
      {"decb r2", 0, 0x80, 0, 0x7F, fov},
      {"decw r2", 0, 1, 0, 0, fz},
      {"testw r2", 0, 0, fcy | fov, 0, fz},
      {"testb r2", 0, 0x180, 0, 0x180, fs},
      {"testh r2", 0, 0x10000, fs, 0x10000, fz},
      {"tasi r2", 0, 0x7F, 0, 0xFF, fcy | fov | fs},
      {"tasi r2", 0, 0xFF, 0, 0xFF, fz},
      {"tasi r2", 0, 0x100, 0, 0x1FF, fcy},
  };
  run_table(cases, std::size(cases));
}

TEST_F(V60Control, exchange_and_double_word_move) {
  load("xchw r1, r2\nxchb r3, [r4]\nmovd r1, r6\nmovd r6, [r4]\n");
  r(1) = 0x11111111;
  r(2) = 0x22222222;
  r(3) = 0x333333AA;
  r(4) = 0x2000;
  m_mem.poke32(0x2000, 0x12345678);
  // The first two steps are the exchanges. xchb swaps just the low bytes, so 0xAA and 0x78 change
  // places and the upper 24 bits stay on both sides.
  steps(2);
  EXPECT_EQ(r(1), 0x22222222u);
  EXPECT_EQ(r(2), 0x11111111u);
  EXPECT_EQ(r(3), 0x33333378u);
  EXPECT_EQ(m_mem.peek32(0x2000), 0x123456AAu);
  // movd moves a register pair: r1 and r2 go to r6 and r7, and the lower register then lands at
  // the lower address.
  steps(2);
  EXPECT_EQ(r(6), 0x22222222u);
  EXPECT_EQ(r(7), 0x11111111u);
  EXPECT_EQ(m_mem.peek32(0x2000), 0x22222222u);
  EXPECT_EQ(m_mem.peek32(0x2004), 0x11111111u);
}

// The signed conditions rest on S differing from OV: blt is taken with either one alone but not
// with both, and ble adds Z to that. The unsigned bnh is taken on CY or Z.
TEST_F(V60Control, conditional_branches) {
  struct Case {
    const char* branch;
    u32 flags;
    bool taken;
  };
  const Case cases[] = {
      {"bv", fov, true},   {"bv", 0, false},         {"bnv", 0, true},     {"bnv", fov, false},
      {"bl", fcy, true},   {"bl", 0, false},         {"bnl", fcy, false},  {"bnl", 0, true},
      {"be", fz, true},    {"be", 0, false},         {"bne", fz, false},   {"bne", 0, true},
      {"bnh", fcy, true},  {"bnh", fz, true},        {"bnh", 0, false},    {"bh", 0, true},
      {"bh", fcy, false},  {"bh", fz, false},        {"bn", fs, true},     {"bn", 0, false},
      {"bp", fs, false},   {"bp", 0, true},          {"br", 0xF, true},    {"blt", fs, true},
      {"blt", fs | fov, false}, {"blt", fov, true},  {"bge", fs | fov, true}, {"bge", fs, false},
      {"ble", fz, true},   {"ble", fs, true},        {"ble", 0, false},    {"ble", fs | fov, false},
      {"bgt", 0, true},    {"bgt", fz, false},       {"bgt", fs | fov, true}, {"bgt", fov, false},
      {"be16", fz, true},  {"bne16", fz, false},     {"br16", 0, true},    {"bgt16", fov, false},
  };
  for (const auto& c : cases) {
    // Both paths write r0, 1 for falling through and 2 for the target, so a value left by the
    // previous row can't pass for a result. The gap keeps the target well away from the
    // fall-through code.
    load(std::string("  ") + c.branch +
         " yes\n  movw #1, r0\n  br done\n  .space 40\nyes: movw #2, r0\ndone: nop\n");
    set_flags(c.flags);
    run_to_done();
    EXPECT_EQ(r(0), c.taken ? 2u : 1u) << c.branch << " flags " << c.flags;
  }
}

// The counter drops by one whether or not the branch is taken, and the branch needs both the
// condition and a non-zero new value. Starting from 0 wraps to 0xFFFFFFFF, which counts as
// non-zero, so dbe with Z is taken. tb looks at the register alone: it neither decrements it nor
// reads Z.
TEST_F(V60Control, decrement_and_branch_and_test_branch) {
  struct Case {
    const char* insn;
    u32 counter;
    u32 flags;
    bool taken;
    u32 counter_after;
  };
  const Case cases[] = {
      {"dbr", 3, 0, true, 2},        {"dbr", 1, 0, false, 0},  // a counter of 1 never branches
      {"dbne", 5, 0, true, 4},       {"dbne", 5, fz, false, 4},
      {"dbe", 0, fz, true, 0xFFFFFFFF},
      {"dbgt", 2, 0, true, 1},       {"dblt", 2, fs, true, 1},
      {"dbnv", 2, fov, false, 1},    {"dbh", 9, 0, true, 8},
      {"tb", 0, 0, true, 0},         {"tb", 1, fz, false, 1},
  };
  for (const auto& c : cases) {
    load(std::string("  ") + c.insn + " r5, yes\n  movw #1, r0\n  br done\nyes: movw #2, r0\ndone: nop\n");
    r(5) = c.counter;
    set_flags(c.flags);
    run_to_done();
    EXPECT_EQ(r(0), c.taken ? 2u : 1u) << c.insn << " " << c.counter;
    EXPECT_EQ(r(5), c.counter_after) << c.insn << " " << c.counter;
  }
}

// call pushes the old AP at 0x7FFC and the return address at 0x7FF8, then sets AP to its second
// operand's address. ret #4 pops both and drops four more bytes, so SP ends at 0x7FF8 + 8 + 4 =
// 0x8004, above its start because no argument was pushed here.
TEST_F(V60Control, call_and_return_keep_the_argument_pointer) {
  load(R"(
    call /func, /0x6000
    movw #9, r1
    br done
func:
    movw ap, r0
    movw sp, r2
    ret #4
done: nop
)");
  r(29) = 0x1111;
  m_cpu.sp() = 0x8000;
  run_to_done();
  EXPECT_EQ(r(0), 0x6000u);
  EXPECT_EQ(r(2), 0x7FF8u);
  EXPECT_EQ(m_mem.peek32(0x7FFC), 0x1111u);
  // The call is 12 bytes long, so the return address is the movw that follows it.
  EXPECT_EQ(m_mem.peek32(0x7FF8), 0x1000u + 12);
  EXPECT_EQ(r(29), 0x1111u);
  EXPECT_EQ(m_cpu.sp(), 0x8004u);
  EXPECT_EQ(r(1), 9u);
}

// prepare pushes the old FP at 0x7FFC, points FP there and reserves 16 bytes below, which leaves
// SP at 0x7FEC. dispose undoes all of it, so r30 and SP must come back unchanged.
TEST_F(V60Control, subroutines_and_frames) {
  load(R"(
    jsr /sub
    bsr sub2
    prepare #16
    movw fp, r3
    movw sp, r4
    dispose
    br done
sub: movw #1, r0
    rsr
sub2: movw #2, r1
    rsr
done: nop
)");
  m_cpu.sp() = 0x8000;
  r(30) = 0x5555;
  run_to_done();
  EXPECT_EQ(r(0), 1u);
  EXPECT_EQ(r(1), 2u);
  EXPECT_EQ(r(3), 0x7FFCu);
  EXPECT_EQ(r(4), 0x7FECu);
  EXPECT_EQ(r(30), 0x5555u);
  EXPECT_EQ(m_cpu.sp(), 0x8000u);
}

// The pushes leave 1 at 0x7FFC and 2 at 0x7FF8. The first pop reads 2 and moves SP to 0x7FFC
// before it resolves 0[sp], so the 2 overwrites the 1 and the next pop also yields 2. In the list
// mask, bits 1 and 2 name r1 and r2, and bit 31 names the PSW.
TEST_F(V60Control, push_pop_and_register_lists) {
  load(R"(
    push #1
    push #2
    pop 0[sp]          ; SP is already past the popped word
    pop r3
    pushm ##0x80000006
    movw #0, r1
    movw #0, r2
    updpsww ##0, ##0xF
    popm ##0x80000006
    getpsw r5
done: nop
)");
  m_cpu.sp() = 0x8000;
  r(1) = 0x11;
  r(2) = 0x22;
  set_flags(fcy | fz);
  steps(4);
  EXPECT_EQ(r(3), 2u);
  EXPECT_EQ(m_cpu.sp(), 0x8000u);
  steps(1);
  // Read before updpsww clears the flags. pushm stores the PSW highest, then r2, then r1, so the
  // lowest register has the lowest address.
  const u32 psw = m_cpu.read_psw();
  EXPECT_EQ(m_mem.peek32(0x7FFC), psw);
  EXPECT_EQ(m_mem.peek32(0x7FF8), 0x22u);
  EXPECT_EQ(m_mem.peek32(0x7FF4), 0x11u);
  run_to_done();
  EXPECT_EQ(r(1), 0x11u);
  EXPECT_EQ(r(2), 0x22u);
  EXPECT_EQ(m_cpu.sp(), 0x8000u);
  // The program cleared the flags in between, so CY and Z can only have come back through popm.
  EXPECT_EQ(r(5) & 0xF, fcy | fz);
}

TEST_F(V60Control, port_reads_repeat_while_the_port_stalls) {
  load("inb /0x40, r0\ninw /0x41, r1\noutw r1, /0x80\noutb #7, /0x90\ninb r3, r2\n");
  m_ports.poke8(0x40, 0xAB);
  m_ports.poke32(0x41, 0x11223344);
  // Port 3 goes with the operand r3 in the last instruction; the test gives that register no
  // value.
  m_ports.poke8(3, 0x5A);
  int stalls = 1;
  // Stalls the first read only. The core has to drop that read's value, clear the stall and leave
  // PC in place, so the next step repeats the whole instruction.
  m_ports.m_on_read = [&](u32) {
    if (stalls > 0) {
      --stalls;
      m_cpu.m_io_stall = 1;
    }
  };
  steps(1);
  EXPECT_EQ(m_cpu.pc(), 0x1000u);  // the stalled read runs again
  EXPECT_EQ(m_cpu.m_io_stall, 0u);
  EXPECT_EQ(r(0), 0u);
  steps(1);
  EXPECT_EQ(r(0), 0xABu);
  // Logging begins after the byte reads, so the log holds just the halfwords of the one inw.
  m_ports.m_logging = true;
  steps(1);
  EXPECT_EQ(r(1), 0x11223344u);
  // An odd 32-bit port read is made of three halfword reads.
  EXPECT_EQ(m_ports.m_log.size(), 3u);
  steps(3);
  EXPECT_EQ(m_ports.peek32(0x80), 0x11223344u);
  EXPECT_EQ(m_ports.peek8(0x90), 7u);
  EXPECT_EQ(r(2), 0x5Au);  // a register operand names the port by its number
}

// The memory operand of ldpr supplies its address and not the word stored there, so SBR becomes
// 0x2000. updpsww changes the bits its mask selects, here turning the flag nibble into 5, which is
// OV and Z. The level bits and bit 16 stay clear although the next two updates ask for them.
TEST_F(V60Control, privileged_registers_and_psw_updates) {
  load(R"(
    ldpr r1, #7
    ldpr ##0x1234, #8
    ldpr /0x2000, #5
    stpr #7, r2
    updpsww ##0x5, ##0xF
    updpsww ##0x3000000, ##0x3000000
    updpswh ##0x10000, ##0x10000
    chkar r1, r2
done: nop
)");
  r(1) = 0x373;
  set_flags(fcy | fs | fov);
  run_to_done();
  EXPECT_EQ(m_cpu.m_reg[reg_sycw], 0x373u);
  EXPECT_EQ(m_cpu.m_reg[reg_tkcw], 0x1234u);
  EXPECT_EQ(m_cpu.m_reg[reg_sbr], 0x2000u);
  EXPECT_EQ(r(2), 0x373u);
  EXPECT_EQ(m_cpu.read_psw(), 0x10000000u | fov | fz);
}

// Register number 29 is refused by both ldpr and stpr, and chlvl refuses 4 since levels run from 0
// to 3. The text carries the address of the faulting instruction.
TEST_F(V60Control, privileged_faults) {
  struct Case {
    const char* source;
    const char* text;
  };
  const Case cases[] = {
      {"ldpr r1, #29", "Invalid operand on LDPR PC=1000\n"},
      {"stpr #29, r1", "Invalid operand on STPR PC=1000\n"},
      {"chlvl #4, #0", "Illegal data field on opCHLVL, PC=1000\n"},
  };
  for (const auto& c : cases) {
    load(c.source);
    steps(1);
    EXPECT_EQ(m_cpu.m_faulted, 1) << c.source;
    EXPECT_EQ(m_cpu.m_fault_text, c.text);
  }
}

// The first trapfl runs with only the TKCW bit set and passes. The second also finds PSW bit 8 set
// and faults at 0x1001, one byte further on.
TEST_F(V60Control, floating_point_trap_test) {
  load("trapfl\ntrapfl\n");
  m_cpu.m_reg[reg_tkcw] = 0x10;
  steps(1);
  EXPECT_FALSE(m_cpu.m_faulted);
  m_cpu.m_reg[reg_psw] |= 0x100;
  steps(1);
  EXPECT_EQ(m_cpu.m_fault_text, "Hit TRAPFL! PC=1001\n");
}

// The top byte of the code word is the vector: trap 3 uses 48 + 3 = 51, or 0x33, and chlvl to
// level 2 uses 24 + 2 = 26, or 0x1A. The high digit of a trap operand is its condition, so 0x42 is
// taken here because Z is set.
TEST_F(V60Control, exception_entries_push_their_frames) {
  struct Case {
    const char* source;
    u32 old_psw;
    u32 new_psw;
    u32 vector;
    std::vector<u32> frame;  // from the new SP upward
    u32 sp_bank;  // stack the new SP comes from
  };
  const Case cases[] = {
      {"trap ##0xA3", 0x02040000 | fcy, 0x80000000 | fcy, 51,
       {0x1003, 0x02040008, 0x33000004}, reg_l0sp},
      {"chlvl #2, #7", 0x00040000, 0x82000000, 26, {0x1004, 0x00040000, 0x1A000008, 7},
       reg_l0sp + 2},
      {"brkv", 0x01040000, 0x80000000, 21, {0x1001, 0x01040000, 0x15010004, 0x1000}, reg_l0sp},
      {"trap ##0x42", 0x10040001, 0x90000001, 50, {0x1003, 0x10040001, 0x32000004}, reg_isp},
  };
  for (const auto& c : cases) {
    load(c.source);
    // Storing the register first means write_psw sees no change of stack and banks nothing; it
    // then only brings the flag bytes into line.
    m_cpu.m_reg[reg_psw] = c.old_psw;
    m_cpu.write_psw(c.old_psw);
    // The interrupt stack pointer and the four level pointers are neighbours in the register file,
    // so they get 0x9000, 0x9100 and on to 0x9400. The final SP thus tells which stack was chosen.
    for (u32 i = 0; i < 5; ++i) m_cpu.m_reg[reg_isp + i] = 0x9000 + 0x100 * i;
    m_cpu.sp() = m_cpu.m_reg[(c.old_psw & psw_interrupt_stack) ? reg_isp : reg_l0sp + ((c.old_psw >> 24) & 3)];
    m_cpu.m_reg[reg_sbr] = 0x4000;
    m_mem.poke32(0x4000 + c.vector * 4, 0x5000 + c.vector);
    steps(1);
    ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
    EXPECT_EQ(m_cpu.pc(), 0x5000 + c.vector) << c.source;
    EXPECT_EQ(m_cpu.read_psw(), c.new_psw) << c.source;
    // A level 0 trap starts from 0x9100 and pushes three words, which leaves SP at 0x90F4.
    const u32 base = 0x9000 + 0x100 * (c.sp_bank - reg_isp);
    EXPECT_EQ(m_cpu.sp(), base - 4 * c.frame.size()) << c.source;
    for (size_t i = 0; i < c.frame.size(); ++i)
      EXPECT_EQ(m_mem.peek32(m_cpu.sp() + 4 * u32(i)), c.frame[i]) << c.source << " word " << i;
  }
}

// Condition 11 is false whatever the flags are and condition 4 needs Z, so PC just passes two
// three-byte instructions.
TEST_F(V60Control, trap_with_a_false_condition_does_nothing) {
  load("trap ##0xB3\ntrap ##0x43\n");
  set_flags(0);
  steps(2);
  EXPECT_EQ(m_cpu.pc(), 0x1006u);
}

// PC and PSW are popped and four more bytes dropped, giving 0x8FF8 + 8 + 4 = 0x9004. That value
// has to reach ISP before the popped PSW selects level 1 and SP is loaded from its register; in
// the other order the released stack would be lost.
TEST_F(V60Control, return_from_interrupt_banks_the_released_stack) {
  load("retis #4");
  m_cpu.m_reg[reg_psw] = 0x10000000;  // on the interrupt stack
  m_cpu.sp() = 0x8FF8;
  m_mem.poke32(0x8FF8, 0x2222);
  m_mem.poke32(0x8FFC, 0x01040005);
  m_cpu.m_reg[reg_l0sp + 1] = 0x7000;
  steps(1);
  EXPECT_EQ(m_cpu.pc(), 0x2222u);
  EXPECT_EQ(m_cpu.m_reg[reg_isp], 0x9004u);
  EXPECT_EQ(m_cpu.sp(), 0x7000u);
  EXPECT_EQ(m_cpu.read_psw(), 0x01040005u);
}

TEST_F(V60Control, task_store_and_load) {
  load("sttask ##6\nldtask ##6, ##0x3000\n");
  m_cpu.m_reg[reg_tr] = 0x3000;
  m_cpu.m_reg[reg_sycw] = 0x370;  // L0SP and L1SP belong to the task block
  m_cpu.m_reg[reg_tkcw] = 0xE001;
  // This leaves the interrupt stack, which saves SP to ISP and loads a new one, so SP and ISP are
  // set only afterwards.
  m_cpu.write_psw(0);  // level 0 stack
  m_cpu.sp() = 0x7000;
  m_cpu.m_reg[reg_l0sp + 1] = 0x7100;
  m_cpu.m_reg[reg_isp] = 0x9000;
  r(1) = 0x11;
  r(2) = 0x22;
  // The block at TR holds TKCW, the two stack pointers and then the registers in the mask, 6 being
  // r1 and r2. SP was the live level 0 pointer, so it must be banked before it can be stored as
  // 0x7000.
  steps(1);
  EXPECT_EQ(m_mem.peek32(0x3000), 0xE001u);
  EXPECT_EQ(m_mem.peek32(0x3004), 0x7000u);
  EXPECT_EQ(m_mem.peek32(0x3008), 0x7100u);
  EXPECT_EQ(m_mem.peek32(0x300C), 0x11u);
  EXPECT_EQ(m_mem.peek32(0x3010), 0x22u);
  EXPECT_EQ(m_cpu.sp(), 0x9000u);
  EXPECT_TRUE(m_cpu.read_psw() & psw_interrupt_stack);

  // Every word of the block gets a new value, so the checks below can't pass on what the core
  // still held.
  m_mem.poke32(0x3000, 0xE002);
  m_mem.poke32(0x3004, 0x6000);
  m_mem.poke32(0x3008, 0x6100);
  m_mem.poke32(0x300C, 0x33);
  m_mem.poke32(0x3010, 0x44);
  steps(1);
  EXPECT_FALSE(m_cpu.read_psw() & psw_interrupt_stack);
  EXPECT_EQ(m_cpu.m_reg[reg_tkcw], 0xE002u);
  EXPECT_EQ(m_cpu.m_reg[reg_l0sp], 0x6000u);
  EXPECT_EQ(m_cpu.m_reg[reg_l0sp + 1], 0x6100u);
  EXPECT_EQ(m_cpu.sp(), 0x6000u);
  EXPECT_EQ(r(1), 0x33u);
  EXPECT_EQ(r(2), 0x44u);
}

}  // namespace
}  // namespace vrn::cpu::v60::test

namespace vrn::cpu::v60::test {
namespace {

class V60Programs : public V60Test {};

// The count is pushed before the table address, so AP, taken from SP at the call, finds the table
// at 0 and the count at 4; ret #8 drops both. Equal neighbours don't swap, so a sorted pass leaves
// r3 at 0 and ends the loop. The largest and smallest words sit side by side: their difference
// overflows, and ble still orders them because it weighs S against OV.
TEST_F(V60Programs, bubble_sort_through_a_called_routine) {
  load(R"(
        movw #8, r0
        push r0
        push ##table
        call /sort, [sp]
        br done

; sort(table, count): ascending bubble sort of words, arguments at AP
sort:   prepare #0
        movw [ap], r1          ; table
        movw 4[ap], r2         ; count
        subw #1, r2
outer:  movw #0, r3            ; swapped
        movw r2, r4
        movw r1, r5
inner:  cmpw 4[r5], [r5]       ; [r5] - 4[r5]
        ble noswap
        movw [r5], r6
        xchw r6, 4[r5]
        movw r6, [r5]
        movw #1, r3
noswap: addw #4, r5
        dbr r4, inner2
        br check
inner2: br inner
check:  testw r3
        bne outer
        dispose
        ret #8
done:   nop
        .align 4
table:  .word 5, -3, 9, 0, 0x7FFFFFFF, -0x80000000, 2, 2
)");
  m_cpu.sp() = 0x8000;
  run_to_done();
  const i32 expected[8] = {INT32_MIN, -3, 0, 2, 2, 5, 9, INT32_MAX};
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(i32(m_mem.peek32(sym("table") + 4 * i)), expected[i]) << i;
  EXPECT_EQ(m_cpu.sp(), 0x8000u);
}

TEST_F(V60Programs, string_copy_and_search_cooperate) {
  load(R"(
        movcsb /text, #40, /copy, #40    ; copy up to and including the '.'
        movw r28, r0                     ; source address where it stopped
        schcub /copy, #40, #'o'
        movw r27, r1
        skpcdb /copy, #5, #'.'
        movw r27, r2
        cmpcb /text, #10, /copy, #10
done:   nop
text:   .byte 'H', 'e', 'l', 'l', 'o', '.', 'x', 'x', 'x', 'x'
copy:   .space 12
)");
  // movcsb takes its stop character from r26. The '.' at index 5 ends the copy long before the
  // length of 40 would run past either string.
  r(26) = '.';
  run_to_done();
  EXPECT_EQ(r(0), sym("text") + 5);
  EXPECT_EQ(r(1), 4u);
  EXPECT_EQ(r(2), 4u);  // downward from index 5 skipping '.' stops at 'o'
  EXPECT_EQ(m_mem.peek8(sym("copy") + 5), '.');
  EXPECT_EQ(m_mem.peek8(sym("copy") + 6), 0);
  // The strings differ after the '.', where the copy holds zeros.
  EXPECT_EQ(flags() & (fz | fs), fs);
}

}  // namespace
}  // namespace vrn::cpu::v60::test
