/*
 * Checks a Z80 core by exact cycle counts, register values, stack contents and log lines. A test
 * builds its own Machine, puts code into the RAM of its bus, sets registers by reading them all,
 * changing some and writing them back, and then drives the core with run or step. Cycles used
 * beyond a budget stay in the core as its overrun and shorten the next run, so the tests either
 * account for them or use step, which drops them. The tests of bad opcodes also redirect the
 * process-wide log to a file and must restore it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "test_bus.h"

namespace vrn::cpu::z80 {
namespace {

using testing::Machine;

// The low byte is at the lower address. The cast wraps the second address, so a stack pointer of
// 0xFFFF takes its high byte from address 0.
u16 stack_word(const Machine& m, u16 sp) {
  return u16(m.bus->ram[sp] | (m.bus->ram[u16(sp + 1)] << 8));
}

// Exactly one instruction (or interrupt and instruction): the overshoot of a
// one-cycle run is dropped so the next step is not swallowed by it.
void step(Core& cpu) {
  cpu.set_overrun(0);
  // An instruction that has started is finished even if it exceeds the budget, so one cycle is
  // enough for exactly one.
  cpu.run(1);
}

void set_state(Core& cpu, u16 pc, u16 sp, u8 im, bool iff) {
  // Starts from the current registers so that those not passed in, such as IX and IY, keep their
  // power-on values.
  Registers r = cpu.registers();
  r.pc = pc;
  r.sp = sp;
  r.im = im;
  r.iff1 = r.iff2 = iff ? 1 : 0;
  cpu.set_registers(r);
}

// An overrun of 3 is set beforehand to show that a run without budget neither pays it off nor
// fetches from address 0.
TEST(Z80Run, empty_or_negative_budget_returns_zero_and_changes_nothing) {
  for (i32 cycles : {0, -1, -1000}) {
    Machine m;
    m.cpu->set_overrun(3);
    EXPECT_EQ(m.cpu->run(cycles), 0) << cycles;
    EXPECT_EQ(m.cpu->pc(), 0) << cycles;
    EXPECT_EQ(m.cpu->total_cycles(), 0u) << cycles;
    EXPECT_EQ(m.cpu->overrun(), 3) << cycles;
    EXPECT_EQ(m.bus->reads[0], 0u) << cycles;
  }
}

TEST(Z80Run, overshoot_is_carried_into_the_next_run) {
  // NOP (4), then RET NZ not taken (5): Z is set at power-on.
  Machine m;
  m.bus->load({0x00, 0xC0});
  m.cpu->set_overrun(3);
  // The return value is the budget asked for, not the cycles spent. After the NOP 3 of the 7
  // cycles remain, so RET NZ still starts, and its 5 cycles end 2 over.
  EXPECT_EQ(m.cpu->run(10), 10);  // 7 cycles of budget, 9 used
  EXPECT_EQ(m.cpu->overrun(), 2);
  EXPECT_EQ(m.cpu->pc(), 2);
  EXPECT_EQ(m.cpu->total_cycles(), 9u);
  EXPECT_EQ(m.cpu->instruction_count(), 2u);
}

TEST(Z80Run, overrun_larger_than_the_slice_is_paid_off_without_running) {
  Machine m;
  m.cpu->set_overrun(12);
  // The whole slice goes towards the debt: 12 - 10 leaves 2 owed and PC has not moved.
  EXPECT_EQ(m.cpu->run(10), 10);
  EXPECT_EQ(m.cpu->overrun(), 2);
  EXPECT_EQ(m.cpu->pc(), 0);
  EXPECT_EQ(m.cpu->run(10), 10);  // 8 cycles: two NOPs
  EXPECT_EQ(m.cpu->overrun(), 0);
  EXPECT_EQ(m.cpu->pc(), 2);
}

TEST(Z80Run, trace_hook_sees_each_instruction_address_and_opcode) {
  Machine m;
  m.bus->load({0x3E, 0x12, 0xDD, 0x21, 0x00, 0x00, 0x00});
  std::vector<std::pair<u16, u8>> seen;
  // A lambda without captures converts to a plain function pointer, so the vector has to travel
  // through the user argument.
  m.cpu->set_trace_hook(
      [](void* user, u16 address, u8 opcode) {
        static_cast<std::vector<std::pair<u16, u8>>*>(user)->emplace_back(address, opcode);
      },
      &seen);
  m.cpu->run(7 + 14 + 4);
  // A prefixed instruction is reported once, at its prefix: DD 21 with its operand covers
  // addresses 2 to 5, and the next entry is 6.
  std::vector<std::pair<u16, u8>> want{{0, 0x3E}, {2, 0xDD}, {6, 0x00}};
  EXPECT_EQ(seen, want);
}

// The price of an instruction is the sum of its bus cycles plus fixed internal ones. LD A,(nn) has
// one opcode fetch and three reads, two for the address and one for the data: 5 + 3 * 4 = 17. INC
// BC adds 2 to its fetch whatever the fetch costs.
TEST(Z80Run, access_costs_set_the_price_of_each_bus_cycle) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    u8 m1, memory, io;
    u64 cycles;
  };
  const Case cases[] = {
      {"NOP, standard costs", {0x00}, 4, 3, 4, 4},
      {"NOP, slow M1", {0x00}, 6, 3, 4, 6},
      {"LD A,(nn): M1 and three reads", {0x3A, 0x00, 0x80}, 5, 4, 4, 5 + 3 * 4},
      {"IN A,(n): M1, a read and a port cycle", {0xDB, 0x10}, 5, 4, 7, 5 + 4 + 7},
      {"INC BC keeps its two internal cycles", {0x03}, 6, 1, 1, 6 + 2},
      {"a free M1 is charged one cycle", {0x00}, 0, 3, 4, 1},
  };
  for (const Case& c : cases) {
    Machine m;
    for (size_t i = 0; i < c.code.size(); ++i) m.bus->ram[i] = c.code[i];
    m.cpu->set_access_costs(c.m1, c.memory, c.io);
    m.cpu->run(1);
    EXPECT_EQ(m.cpu->total_cycles(), c.cycles) << c.name;
    EXPECT_EQ(m.cpu->pc(), c.code.size()) << c.name;
  }
}

// An accepted interrupt and the NOP at its target pass in a single step, so the expected PC is one
// past the target: 0x0038 becomes 0x0039.
struct AcceptCase {
  const char* name;
  u8 im;
  u8 ack;
  i32 cycles;  // the interrupt plus the NOP at its target
  u16 pc;      // after that NOP
  bool pushed;
  u8 iff1;
};

TEST(Z80Interrupts, acceptance_costs_and_targets_by_mode) {
  // In mode 0 an RST byte pushes and jumps for 13 cycles. The other bytes push nothing and go on
  // at 0x1000, though they still cost cycles; the EI byte also turns interrupts back on, so its
  // row expects IFF1 to be 1.
  const AcceptCase cases[] = {
      {"mode 0 RST 38h", 0, 0xFF, 13 + 4, 0x0039, true, 0},
      {"mode 0 RST 08h", 0, 0xCF, 13 + 4, 0x0009, true, 0},
      {"mode 0 NOP byte", 0, 0x00, 2 + 4, 0x1001, false, 0},
      {"mode 0 EI byte", 0, 0xFB, 6 + 4, 0x1001, false, 1},
      {"mode 0 other byte", 0, 0x3E, 2 + 4, 0x1001, false, 0},
      {"mode 1", 1, 0x12, 13 + 4, 0x0039, true, 0},
      {"mode 2", 2, 0xFE, 19 + 4, 0x3001, true, 0},
  };
  for (const AcceptCase& c : cases) {
    Machine m;
    set_state(*m.cpu, 0x1000, 0x8000, c.im, true);
    Registers r = m.cpu->registers();
    r.i = 0x20;
    m.cpu->set_registers(r);
    m.bus->ram[0x20FE] = 0x00;  // mode 2 table entry: 0x3000
    m.bus->ram[0x20FF] = 0x30;
    m.bus->ack_byte = c.ack;
    m.cpu->set_irq_line(true);
    step(*m.cpu);
    EXPECT_EQ(m.cpu->total_cycles(), u64(c.cycles)) << c.name;
    EXPECT_EQ(m.cpu->pc(), c.pc) << c.name;
    EXPECT_EQ(m.bus->acks, 1) << c.name;
    EXPECT_EQ(m.cpu->registers().iff1, c.iff1) << c.name;
    if (c.pushed) {
      EXPECT_EQ(m.cpu->registers().sp, 0x7FFE) << c.name;
      EXPECT_EQ(stack_word(m, 0x7FFE), 0x1000) << c.name;
      // WZ holds the handler's address, one less than PC after the NOP there.
      EXPECT_EQ(m.cpu->registers().wz, u16(c.pc - 1)) << c.name;
    } else {
      EXPECT_EQ(m.cpu->registers().sp, 0x8000) << c.name;
    }
  }
}

TEST(Z80Interrupts, line_is_ignored_while_interrupts_are_disabled) {
  Machine m;
  set_state(*m.cpu, 0x1000, 0x8000, 1, false);
  m.cpu->set_irq_line(true);
  m.cpu->run(8);
  EXPECT_EQ(m.cpu->pc(), 0x1002);
  EXPECT_EQ(m.bus->acks, 0);
  // The pending bit follows the line even while interrupts are disabled, and goes away when the
  // line drops, so a request withdrawn in time is never served.
  EXPECT_NE(m.cpu->pending() & pending_irq, 0);
  m.cpu->set_irq_line(false);
  EXPECT_EQ(m.cpu->pending() & pending_irq, 0);
}

TEST(Z80Interrupts, ei_holds_the_interrupt_off_for_one_instruction) {
  // EI; NOP; NOP with the line asserted throughout, mode 1.
  Machine m;
  m.bus->load({0xFB, 0x00, 0x00});
  set_state(*m.cpu, 0x0000, 0x8000, 1, false);
  m.cpu->set_irq_line(true);
  step(*m.cpu);  // EI
  EXPECT_TRUE(m.cpu->registers().ei_delay);
  step(*m.cpu);  // the NOP after EI runs first
  EXPECT_EQ(m.bus->acks, 0);
  EXPECT_EQ(m.cpu->pc(), 2);
  step(*m.cpu);  // now the interrupt
  EXPECT_EQ(m.bus->acks, 1);
  // The return address is that of the second NOP, which has not run yet.
  EXPECT_EQ(stack_word(m, 0x7FFE), 0x0002);
  EXPECT_EQ(m.cpu->pc(), 0x0039);
}

// An NMI clears IFF1 but leaves IFF2, from which RETN can later restore the old state.
TEST(Z80Interrupts, nmi_wakes_a_halted_core_and_keeps_iff2) {
  Machine m;
  m.bus->load({0x76}, 0x0100);
  set_state(*m.cpu, 0x0100, 0x8000, 1, true);
  m.cpu->run(4);
  ASSERT_TRUE(m.cpu->halted());
  m.cpu->raise_nmi();
  step(*m.cpu);
  EXPECT_FALSE(m.cpu->halted());
  EXPECT_EQ(m.cpu->pending() & (pending_nmi | pending_halt), 0);
  EXPECT_EQ(stack_word(m, 0x7FFE), 0x0101);  // the address after HALT
  EXPECT_EQ(m.cpu->pc(), 0x0067);            // past the NOP at 0x0066
  EXPECT_EQ(m.cpu->registers().iff1, 0);
  EXPECT_EQ(m.cpu->registers().iff2, 1);
  // Four cycles for HALT, eleven for accepting the NMI and four for the NOP in the handler.
  EXPECT_EQ(m.cpu->total_cycles(), u64(4 + 11 + 4));
}

// The one-instruction delay after EI holds back the maskable interrupt only: address 1 is pushed
// before the NOP there has run.
TEST(Z80Interrupts, nmi_is_taken_even_right_after_ei) {
  Machine m;
  m.bus->load({0xFB, 0x00});
  set_state(*m.cpu, 0x0000, 0x8000, 1, false);
  step(*m.cpu);
  m.cpu->raise_nmi();
  step(*m.cpu);
  EXPECT_EQ(stack_word(m, 0x7FFE), 0x0001);
  EXPECT_EQ(m.cpu->pc(), 0x0067);
}

TEST(Z80Halt, halted_core_spins_in_four_cycle_steps_reading_pc) {
  Machine m;
  m.bus->load({0x76}, 0x0200);
  set_state(*m.cpu, 0x0200, 0x8000, 1, false);
  m.cpu->run(4);
  ASSERT_TRUE(m.cpu->halted());
  u8 r0 = m.cpu->registers().r;
  // The counts are cleared after HALT has executed, so only the idle fetches are seen: 40 cycles /
  // 4 = 10 reads of the address after HALT. R advances with each of them, but the instruction
  // count stays at the single HALT.
  m.bus->reads.fill(0);
  EXPECT_EQ(m.cpu->run(40), 40);
  EXPECT_EQ(m.cpu->overrun(), 0);
  EXPECT_EQ(m.bus->reads[0x0201], 10u);
  EXPECT_EQ(m.cpu->pc(), 0x0201);
  EXPECT_EQ(m.cpu->registers().r, u8(r0 + 10));
  EXPECT_EQ(m.cpu->instruction_count(), 1u);
}

// The assembled program idles in HALT under mode 2; each handler counts.
TEST(Z80Interrupts, assembled_program_serves_mode_2_and_nmi_then_idles) {
  std::ifstream file(Z80_PROGRAM_DIR "/interrupts.bin", std::ios::binary);
  ASSERT_TRUE(file) << "interrupts.bin not assembled";
  std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The handlers' counters are the bytes 0x200 to 0x203, so an image must reach at least that far.
  ASSERT_GE(image.size(), 0x204u);
  Machine m;
  std::copy(image.begin(), image.end(), m.bus->ram.begin());
  m.bus->release_on_ack = true;
  // Lets the program finish its setup and reach HALT before the first request.
  m.cpu->run(200);
  ASSERT_TRUE(m.cpu->halted());

  struct Step {
    const char* what;
    u8 ack;  // vector byte, or 0xFF for an NMI
    u16 counter;
  };
  const Step steps[] = {{"first vector", 0x00, 0x0201},
                        {"second vector", 0x02, 0x0203},
                        {"nmi", 0xFF, 0x0202},
                        {"first vector again", 0x00, 0x0201}};
  u8 expected[4] = {};
  int retis = 0;
  for (const Step& s : steps) {
    // 0xFF is the table's mark for an NMI, so it cannot also be used as a vector here.
    if (s.ack == 0xFF) {
      m.cpu->raise_nmi();
    } else {
      m.bus->ack_byte = s.ack;
      m.cpu->set_irq_line(true);
      // Only the line interrupts add to the RETI count; the NMI handler has to return without one.
      ++retis;
    }
    // Turns the counter's address into an index, 0x0203 into 3. All four bytes are compared after
    // every step, so a handler that touches the wrong counter is caught.
    ++expected[s.counter - 0x200];
    m.cpu->run(300);
    EXPECT_TRUE(m.cpu->halted()) << s.what;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.bus->ram[0x200 + i], expected[i]) << s.what << " " << i;
    EXPECT_EQ(m.bus->retis, retis) << s.what;
    // A stack pointer back at 0x8000 shows that each handler popped everything it pushed.
    EXPECT_EQ(m.cpu->registers().sp, 0x8000) << s.what;
    EXPECT_EQ(m.cpu->registers().iff1, 1) << s.what;
  }
  // Three of the four steps use the interrupt line, and an NMI causes no acknowledge cycle.
  EXPECT_EQ(m.bus->acks, 3);
}

TEST(Z80Reset, reset_clears_control_state_and_keeps_registers_and_mode) {
  Machine m;
  m.bus->load({0x76}, 0x0040);
  Registers r = m.cpu->registers();
  r.pc = 0x0040;
  r.bc = 0x1234;
  r.i = 0x55;
  r.r = 0x99;
  r.im = 2;
  r.iff1 = r.iff2 = 1;
  r.wz = 0x7777;
  m.cpu->set_registers(r);
  // Executes the HALT, so that reset has a halted core to wake as well as the NMI raised next to
  // discard.
  m.cpu->run(4);
  m.cpu->raise_nmi();
  m.cpu->reset();
  Registers after = m.cpu->registers();
  EXPECT_EQ(after.pc, 0);
  EXPECT_EQ(after.wz, 0);
  EXPECT_EQ(after.i, 0);
  EXPECT_EQ(after.r, 0);
  EXPECT_EQ(after.iff1, 0);
  EXPECT_EQ(after.iff2, 0);
  EXPECT_FALSE(after.halted);
  EXPECT_EQ(after.im, 2);
  EXPECT_EQ(after.bc, 0x1234);
  EXPECT_EQ(m.cpu->pending(), 0);
}

// 0x40 is the Z flag alone, which is what other tests rely on when a conditional return is not
// taken at power-on.
TEST(Z80Flags, power_on_flags_read_0x40) {
  Machine m;
  EXPECT_EQ(m.cpu->registers().af & 0xFF, 0x40);
  EXPECT_EQ(m.cpu->registers().ix, 0xFFFF);
  EXPECT_EQ(m.cpu->registers().iy, 0xFFFF);
}

struct FlagProgram {
  const char* name;
  std::vector<u8> code;
  int instructions;
  u8 xy;  // F & 0x28 afterwards
};

// After an instruction that wrote the flags, SCF and CCF take bits 3 and 5 from A alone, here 0.
// After one that did not, such as LD B,n, the old flag bits are merged in and 0x28 survives. SCF
// itself writes flags, so a second one gives 0 again.
TEST(Z80Flags, scf_and_ccf_take_xy_from_a_or_the_old_flags_by_q) {
  // CP 28h with A = 0 leaves X/Y = 0x28 in F and none in A.
  const FlagProgram cases[] = {
      {"SCF after CP", {0x3E, 0x00, 0xFE, 0x28, 0x37}, 3, 0x00},
      {"SCF after LD", {0x3E, 0x00, 0xFE, 0x28, 0x06, 0x00, 0x37}, 4, 0x28},
      {"CCF after CP", {0x3E, 0x00, 0xFE, 0x28, 0x3F}, 3, 0x00},
      {"CCF after LD", {0x3E, 0x00, 0xFE, 0x28, 0x06, 0x00, 0x3F}, 4, 0x28},
      {"SCF after SCF", {0x3E, 0x00, 0xFE, 0x28, 0x06, 0x00, 0x37, 0x37}, 5, 0x00},
      {"SCF after a dead prefix", {0x3E, 0x00, 0xFE, 0x28, 0xDD, 0x37}, 3, 0x00},
  };
  for (const FlagProgram& c : cases) {
    Machine m;
    for (size_t i = 0; i < c.code.size(); ++i) m.bus->ram[i] = c.code[i];
    // A dead prefix and the opcode after it pass in one step, and the prefix does not count as an
    // instruction that left the flags alone: that row still expects 0.
    for (int i = 0; i < c.instructions; ++i) step(*m.cpu);
    EXPECT_EQ(m.cpu->registers().af & 0x28, c.xy) << c.name;
    EXPECT_EQ(m.cpu->pc(), c.code.size()) << c.name;
  }
}

// Covers bits 3 and 5 too, which must survive like the others. POP takes 10 cycles and PUSH 11,
// and the push lands on the address the pop read from.
TEST(Z80Flags, pop_af_then_push_af_gives_back_every_f) {
  for (u8 f : {0x44, 0x00, 0xFF, 0xD7, 0x28, 0x01}) {
    Machine m;
    m.bus->load({0xF1, 0xF5});  // POP AF; PUSH AF
    m.bus->ram[0x8000] = f;
    m.bus->ram[0x8001] = 0x12;
    set_state(*m.cpu, 0, 0x8000, 0, false);
    m.cpu->run(21);
    EXPECT_EQ(m.bus->ram[0x8000], f) << int(f);
    EXPECT_EQ(m.bus->ram[0x8001], 0x12) << int(f);
  }
}

// Only the low seven bits count. Writing 0xFF and advancing by two wraps them from 0x7F to 0x01
// while bit 7 stays set, giving 0x81; 0x7F gives 0x01 with bit 7 clear.
TEST(Z80Registers, ld_a_r_returns_bit_7_as_written_and_the_counted_low_bits) {
  struct Case {
    u8 a;
    u8 want;
  };
  // LD A,n; LD R,A; LD A,R: the LD A,R fetches advance R by two first.
  for (Case c : {Case{0x80, 0x82}, Case{0x7F, 0x01}, Case{0xFF, 0x81}, Case{0x00, 0x02}}) {
    Machine m;
    m.bus->load({0x3E, c.a, 0xED, 0x4F, 0xED, 0x5F});
    m.cpu->run(7 + 9 + 9);
    EXPECT_EQ(m.cpu->registers().af >> 8, c.want) << int(c.a);
    EXPECT_EQ(m.cpu->pc(), 6) << int(c.a);
  }
}

// Each pass is a complete instruction that sets PC back to its own start, so one step moves one
// byte. A pass that repeats costs 21 cycles and the last one 16, and a repeating pass leaves WZ
// one past the instruction's address.
TEST(Z80Block, ldir_repeats_at_its_own_address_until_bc_is_zero) {
  Machine m;
  m.bus->load({0xED, 0xB0}, 0x0100);
  m.bus->load({0xAA, 0xBB}, 0x4000);
  Registers r = m.cpu->registers();
  r.pc = 0x0100;
  r.hl = 0x4000;
  r.de = 0x5000;
  r.bc = 2;
  m.cpu->set_registers(r);
  step(*m.cpu);
  EXPECT_EQ(m.cpu->total_cycles(), 21u);
  EXPECT_EQ(m.cpu->pc(), 0x0100);
  EXPECT_EQ(m.cpu->registers().bc, 1);
  EXPECT_EQ(m.cpu->registers().wz, 0x0101);
  step(*m.cpu);
  EXPECT_EQ(m.cpu->total_cycles(), 21u + 16u);
  EXPECT_EQ(m.cpu->pc(), 0x0102);
  EXPECT_EQ(m.cpu->registers().bc, 0);
  EXPECT_EQ(m.bus->ram[0x5000], 0xAA);
  EXPECT_EQ(m.bus->ram[0x5001], 0xBB);
}

// Dead prefixes: captured through the log file at debug level.
class Z80Prefix : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so tests running at the same time in separate processes
    // do not share a file.
    m_path = std::string(VRN_BINARY_DIR) + "/z80_prefix_test_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
    // Saved before it is changed: the level is global, and TearDown needs the old value for the
    // tests that follow.
    m_level = log::level();
    log::set_level(log::debug);
    ASSERT_TRUE(log::open_file(m_path));
  }
  void TearDown() override {
    log::close_file();
    log::set_level(m_level);
    std::remove(m_path.c_str());
  }
  std::vector<std::string> log_lines() {
    // Closing makes sure every line has reached the file before it is read. Logging to the file
    // then stays off until open_file is called again.
    log::close_file();
    std::ifstream in(m_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find("z80: ") != std::string::npos) lines.push_back(line);
    return lines;
  }
  std::string m_path;
  int m_level = log::info;
};

TEST_F(Z80Prefix, dead_prefixes_log_once_and_the_opcode_runs_unprefixed) {
  struct Case {
    const char* name;
    std::vector<u8> code;
    // A dead prefix costs four cycles on top of the instruction after it: DD and then DD 21 nn nn
    // make 4 + 14 = 18, and DD before LD A,n makes 4 + 7 = 11.
    i32 cycles;
    u16 ix, iy, af_high;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"DD DD 21 loads IX", {0xDD, 0xDD, 0x21, 0x34, 0x12}, 18, 0x1234, 0xFFFF, 0x00,
       {"[debug] z80: ill. opcode $dd $dd ($0000)"}},
      {"FD DD 21 loads IX", {0xFD, 0xDD, 0x21, 0x34, 0x12}, 18, 0x1234, 0xFFFF, 0x00,
       {"[debug] z80: ill. opcode $fd $dd ($0000)"}},
      {"DD 3E loads A", {0xDD, 0x3E, 0x55}, 11, 0xFFFF, 0xFFFF, 0x55,
       {"[debug] z80: ill. opcode $dd $3e ($0000)"}},
      {"FD 21 loads IY quietly", {0xFD, 0x21, 0x78, 0x56}, 14, 0xFFFF, 0x5678, 0x00, {}},
  };
  for (const Case& c : cases) {
    Machine m;
    for (size_t i = 0; i < c.code.size(); ++i) m.bus->ram[i] = c.code[i];
    // Needed for each case because log_lines closes the file, and each case expects to find only
    // its own lines in it.
    ASSERT_TRUE(log::open_file(m_path));
    EXPECT_EQ(m.cpu->run(c.cycles), c.cycles) << c.name;
    EXPECT_EQ(m.cpu->overrun(), 0) << c.name;
    EXPECT_EQ(m.cpu->pc(), c.code.size()) << c.name;
    Registers r = m.cpu->registers();
    EXPECT_EQ(r.ix, c.ix) << c.name;
    EXPECT_EQ(r.iy, c.iy) << c.name;
    EXPECT_EQ(r.af >> 8, c.af_high) << c.name;
    EXPECT_EQ(log_lines(), c.log) << c.name;
  }
}

// A chain of prefixes must not run on as one endless instruction. Every byte costs four cycles and
// advances PC by one, so PC is the total divided by four and the overshoot stays below two
// fetches.
TEST_F(Z80Prefix, memory_full_of_prefixes_cannot_hold_the_run) {
  // At debug level each dead prefix would write a log line, about 250 of them here.
  log::set_level(log::info);
  Machine m;
  m.bus->ram.fill(0xDD);
  EXPECT_EQ(m.cpu->run(1000), 1000);
  EXPECT_LT(m.cpu->overrun(), 8);
  EXPECT_EQ(m.cpu->total_cycles(), u64(1000 + m.cpu->overrun()));
  EXPECT_EQ(m.cpu->pc(), (1000 + m.cpu->overrun()) / 4);
}

// The second byte is consumed with the ED, so three pairs take 24 cycles and PC moves by two each
// time. The logged address is that of the ED byte.
TEST_F(Z80Prefix, undefined_ed_opcodes_log_and_cost_eight_cycles) {
  Machine m;
  m.bus->load({0xED, 0x00, 0xED, 0x77, 0xED, 0xFF});
  m.cpu->run(24);
  EXPECT_EQ(m.cpu->total_cycles(), 24u);
  EXPECT_EQ(m.cpu->pc(), 6);
  std::vector<std::string> want{"[debug] z80: ill. opcode $ed $00 ($0000)",
                                "[debug] z80: ill. opcode $ed $77 ($0002)",
                                "[debug] z80: ill. opcode $ed $ff ($0004)"};
  EXPECT_EQ(log_lines(), want);
}

// A byte that is neither an RST, a NOP nor EI is reported as a warning, so it appears without
// debug output being needed.
TEST_F(Z80Prefix, unexpected_mode_0_byte_warns) {
  Machine m;
  set_state(*m.cpu, 0x1000, 0x8000, 0, true);
  m.bus->ack_byte = 0x3E;
  m.cpu->set_irq_line(true);
  step(*m.cpu);
  std::vector<std::string> want{"[WARN ] z80: unexpected opcode $3e acknowledged in interrupt mode 0"};
  EXPECT_EQ(log_lines(), want);
}

}  // namespace
}  // namespace vrn::cpu::z80
