// Reset, the run loop, cycle charging, faults, fetch windows and the state
// text.
#include <vector>

#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

using tools::i960_asm::reg_word;

TEST(I960Core, reset_reads_the_boot_record) {
  TestMachine m;
  m.load("");
  m.core.set_reg(g(3), 9);
  m.core.set_fp(1, 2.0);
  m.core.m_faulted = 1;
  m.core.m_fault_text = "old";
  m.core.reset();
  EXPECT_EQ(m.core.sat(), sat_address);
  EXPECT_EQ(m.core.prcb(), prcb_address);
  EXPECT_EQ(m.core.m_ip, program_origin);
  EXPECT_EQ(m.core.m_pip, 0u);
  EXPECT_EQ(m.core.pc(), 0x001F2002u);
  EXPECT_EQ(m.core.ac(), 0u);
  EXPECT_EQ(m.core.interrupt_map(), 0xFF000000u);
  EXPECT_EQ(m.core.reg(Core::reg_fp), interrupt_stack);
  EXPECT_EQ(m.core.reg(Core::reg_sp), interrupt_stack + 64);
  EXPECT_EQ(m.core.reg(g(3)), 0u);
  EXPECT_EQ(m.core.fp(1), 0.0);
  EXPECT_EQ(m.core.m_faulted, 0);
  EXPECT_TRUE(m.core.m_fault_text.empty());
  EXPECT_EQ(m.core.m_instruction_count, 0u);
}

TEST(I960Core, state_text_format) {
  TestMachine m;
  m.load("");
  struct Case {
    u32 ac;
    const char* name;
  };
  const Case cases[] = {{0, "no"}, {1, "g"}, {2, "e"}, {3, "ge"},
                        {4, "l"},  {5, "ne"}, {6, "le"}, {0xC0000007, "o"}};
  for (const auto& c : cases) {
    m.core.set_ac(c.ac);
    m.core.set_reg(g(0), 0x10);
    m.core.set_reg(g(3), 0xDEADBEEF);
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "IP=00001000 PIP=00000000 PC=001f2002 AC=%08x (%s) PFP=00000000 SP=00008040 "
                  "RIP=00000000 FP=00008000 g0=00000010 g1=00000000 g2=00000000 g3=deadbeef",
                  c.ac, c.name);
    EXPECT_EQ(m.core.state_text(), expected);
  }
}

TEST(I960Core, a_faulted_or_waiting_core_uses_its_slice_and_does_nothing) {
  for (bool faulted : {true, false}) {
    TestMachine m;
    m.load(" addo 1, g0, g0\n");
    (faulted ? m.core.m_faulted : m.core.m_waiting) = 1;
    EXPECT_EQ(m.core.run(123), 123);
    EXPECT_EQ(m.core.m_instruction_count, 0u);
    EXPECT_EQ(m.core.reg(g(0)), 0u);
  }
}

TEST(I960Core, instruction_cycle_costs) {
  struct Case {
    const char* code;
    i32 cycles;
  };
  const Case cases[] = {
      {"addo 1, g0, g0", 1},     {"setbit 1, g0, g0", 2},   {"nand g0, g0, g0", 2},
      {"mov g0, g1", 2},         {"movt g0, g4", 3},        {"movq g0, g4", 4},
      {"mulo g0, g1, g2", 18},   {"divi g0, g1, g2", 37},   {"emul g0, g1, g2", 37},
      {"spanbit g0, g1", 10},    {"modac g0, g1, g2", 10},  {"synmov g8, g8", 6},
      {"synmovq g8, g8", 12},    {"cmpo g0, g1", 1},        {"cmpinco g0, g1, g2", 2},
      {"addc g0, g1, g2", 2},    {"lda 0x1234, g2", 1},     {"ld 0x2000, g2", 4},
      {"st g0, 0x2000", 2},      {"ldl 0x2000, g2", 5},     {"stl g2, 0x2000", 3},
      {"ldt 0x2000, g4", 6},     {"stt g4, 0x2000", 4},     {"ldq 0x2000, g4", 7},
      {"stq g4, 0x2000", 5},     {"ldob 0x2000, g2", 4},    {"stob g0, 0x2000", 2},
      {"cmpobe 1, g0, __halt", 4}, {"bbs 3, g0, __halt", 4}, {"testno g0", 1},
      {"be __halt", 1},          {"flushreg", 0},           {"cvtri g0, g2", 33},
      {"addr g0, g1, g2", 10},   {"mulrl g0, g2, g4", 36},  {"divrl g0, g2, g4", 77},
      {"sqrtr g0, g2", 104},     {"sinrl g0, g2", 441},     {"cmpr g0, g1", 10},
      {"movre g0, g4", 8},       {"cvtilr g0, g4", 30},     {"atanr g0, g1, g2", 267},
      {"dmovt g0, g2", 7},       {"chkbit 1, g0", 2},       {"remo g0, g1, g2", 37},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    m.core.set_reg(g(1), 3);
    m.core.set_reg(g(8), 0x2000);
    // The instruction, then the 2-cycle store to the stop register.
    EXPECT_EQ(m.run(), c.cycles + 2) << c.code;
    EXPECT_FALSE(m.core.m_faulted) << c.code << ": " << m.core.m_fault_text;
  }
}

TEST(I960Core, calls_and_returns_cost_9_and_7) {
  TestMachine m;
  m.load(" call f\n b __stop\nf: ret\n");
  // call 9, ret 7, b 1, stop store 2.
  EXPECT_EQ(m.run(), 9 + 7 + 1 + 2);
}

TEST(I960Core, unsupported_encodings_fault_and_stop_the_core) {
  struct Case {
    u32 word;
    u32 ac;
    const char* message;
  };
  const Case cases[] = {
      {0x00000000, 0, "I960: 1000: Unhandled 00\n"},
      {0x38000000, 0, "I960: 1000: Unhandled 38\n"},  // cmpibno
      {0x3F000000, 0, "I960: 1000: Unhandled 3f\n"},  // cmpibo
      {0xD0000000, 0, "I960: 1000: Unhandled d0\n"},
      {0x61000000, 0, "I960: 1000: Unhandled 61\n"},
      {0x7A000000, 0, "I960: 1000: Unhandled 7a\n"},
      {reg_word(0x58, 5, 0, 0, 0, false, false, false), 0, "I960: 1000: Unhandled 58.5\n"},
      {reg_word(0x59, 4, 0, 0, 0, false, false, false), 0, "I960: 1000: Unhandled 59.4\n"},
      {reg_word(0x74, 0, 0, 0, 0, false, false, false), 0, "I960: 1000: Unhandled 74.0\n"},
      {reg_word(0x59, 0, 1, 2, 3, false, false, true), 0, "I960: 1000: set_ri on literal?\n"},
      {reg_word(0x67, 0, 1, 2, 3, false, false, true), 0, "I960: 1000: set_ri64 on literal?\n"},
      {reg_word(0x67, 1, 1, 2, 3, false, false, true), 0, "I960: 1000: set_ri2 on literal?\n"},
      {0x18000000, 0, "Taking the fault on a FAULT insn not yet supported\n"},  // faultno
      {0x1A000000, 2, "Taking the fault on a FAULT insn not yet supported\n"},  // faulte
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(" .word " + std::to_string(c.word) + "\n");
    m.core.set_ac(c.ac);
    EXPECT_EQ(m.core.run(500), 500) << c.message;  // a fault ends the slice
    EXPECT_TRUE(m.core.m_faulted) << c.message;
    EXPECT_EQ(m.core.m_fault_text, c.message);
    const u64 count = m.core.m_instruction_count;
    EXPECT_EQ(m.core.run(50), 50);
    EXPECT_EQ(m.core.m_instruction_count, count);
    m.core.reset();
    EXPECT_FALSE(m.core.m_faulted);
  }
}

TEST(I960Core, conditional_faults_pass_when_the_condition_fails) {
  struct Case {
    const char* code;
    u32 ac;
  };
  const Case cases[] = {{"faultno", 2}, {"faultno", 7}, {"faulte", 5}, {"faultl", 3},
                        {"faultg", 0}};
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    m.core.set_ac(c.ac);
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << c.code;
    EXPECT_EQ(m.core.m_stop, 1) << c.code;
  }
}

TEST(I960Core, a_return_of_an_unsupported_type_faults) {
  TestMachine m;
  m.load(" ret\n");
  m.core.set_reg(Core::reg_pfp, 0x7003);
  m.run();
  EXPECT_EQ(m.core.m_fault_text, "I960: 1000: Unsupported return mode 3\n");
}

// Words come from window 0, then window 1, then the bus; a window's size
// counts the addresses at which a whole word can be read.
TEST(I960Core, fetch_windows_and_the_bus) {
  TestMachine m;
  m.load(" addo 1, g0, g0\n addo 1, g0, g0\n addo 1, g0, g0\n addo 1, g0, g0\n", false);
  m.core.m_windows[0] = {program_origin, 8 - 3, m.bus.ram.data() + program_origin};
  m.core.m_windows[1] = {program_origin + 8, 4 - 3, m.bus.ram.data() + program_origin + 8};
  m.bus.log_accesses = true;
  m.run();
  EXPECT_EQ(m.core.reg(g(0)), 4u);
  std::vector<std::string> fetched;
  for (const auto& a : m.bus.accesses)
    if (a.rfind("r32 0000", 0) == 0) fetched.push_back(a);
  // 0x1000-0x100B come from the windows; the fourth addo and the stop
  // store (with its displacement word) come through the bus.
  const std::vector<std::string> expected = {"r32 0000100c", "r32 00001010", "r32 00001014"};
  EXPECT_EQ(fetched, expected);
}

TEST(I960Core, a_store_to_the_stop_register_ends_the_run_after_that_instruction) {
  TestMachine m;
  m.load(" st g0, 0xF00000\n addo 1, g1, g1\n");
  EXPECT_EQ(m.run(), 2);
  EXPECT_EQ(m.core.reg(g(1)), 0u);
  m.run();  // the flag is cleared when the next run starts
  EXPECT_EQ(m.core.reg(g(1)), 1u);
}

TEST(I960Core, a_run_may_overshoot_by_its_last_instruction) {
  TestMachine m;
  m.load(" mulo g0, g0, g0\n");
  EXPECT_EQ(m.core.run(5), 18);
  EXPECT_EQ(m.core.m_remaining, -13);
}

}  // namespace
}  // namespace vrn::cpu::i960::test
