// CTRL and COBR instructions, calls and returns with the local-register cache.
#include <vector>

#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

// Runs `code`, which sets g5 to 1 on the taken path and 2 on the other.
struct BranchCase {
  const char* code;
  u32 ac;
  std::vector<std::pair<u32, u32>> inputs;
  u32 expected_g5;
  int condition;
};

void run_branch_cases(const std::vector<BranchCase>& cases) {
  for (const auto& c : cases) {
    TestMachine m;
    m.load(std::string(c.code) +
           "\n mov 2, g5\n b __stop\n"
           "taken: mov 1, g5\n");
    for (const auto& [reg, value] : c.inputs) m.core.set_reg(reg, value);
    m.core.set_ac(c.ac);
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << c.code << ": " << m.core.m_fault_text;
    EXPECT_EQ(m.core.reg(g(5)), c.expected_g5) << c.code << " with AC " << c.ac;
    if (c.condition >= 0) {
      EXPECT_EQ(m.core.ac() & 7, u32(c.condition)) << c.code;
    }
  }
}

TEST(I960Control, conditional_branches_test_the_condition_code) {
  run_branch_cases({
      {"bno taken", 0, {}, 1, 0},       {"bno taken", 2, {}, 2, 2},
      {"bg taken", 1, {}, 1, 1},        {"bg taken", 2, {}, 2, 2},
      {"be taken", 2, {}, 1, 2},        {"bge taken", 2, {}, 1, 2},
      {"bge taken", 4, {}, 2, 4},       {"bl taken", 4, {}, 1, 4},
      {"bne taken", 1, {}, 1, 1},       {"bne taken", 2, {}, 2, 2},
      {"ble taken", 2, {}, 1, 2},       {"bo taken", 7, {}, 1, 7},
      {"bo taken", 0, {}, 2, 0},
  });
}

TEST(I960Control, compare_and_branch_and_bit_tests) {
  run_branch_cases({
      {"cmpobe 5, g0, taken", 0, {{g(0), 5}}, 1, 2},
      {"cmpobne 5, g0, taken", 0, {{g(0), 5}}, 2, 2},
      {"cmpobl g1, g0, taken", 0, {{g(1), 1}, {g(0), 0xFFFFFFFF}}, 1, 4},
      {"cmpibl g1, g0, taken", 0, {{g(1), 1}, {g(0), 0xFFFFFFFF}}, 2, 1},
      {"cmpibg g1, g0, taken", 0, {{g(1), 1}, {g(0), 0xFFFFFFFF}}, 1, 1},
      {"cmpobge 3, g0, taken", 0, {{g(0), 3}}, 1, 2},
      {"cmpoble 4, g0, taken", 0, {{g(0), 3}}, 2, 1},
      {"cmpible g1, g0, taken", 0, {{g(1), u32(-4)}, {g(0), 3}}, 1, 4},
      {"bbs 4, g0, taken", 0, {{g(0), 0x10}}, 1, 2},
      {"bbs 4, g0, taken", 7, {{g(0), 0xEF}}, 2, 0},
      {"bbc g1, g0, taken", 0, {{g(1), 36}, {g(0), 0xEF}}, 1, 2},
      {"bbc 4, g0, taken", 7, {{g(0), 0x10}}, 2, 0},
  });
}

TEST(I960Control, test_instructions_write_the_condition_as_0_or_1) {
  struct Case {
    const char* code;
    u32 ac;
    u32 expected;
  };
  const Case cases[] = {
      {"testno g6", 0, 1}, {"testno g6", 4, 0}, {"teste g6", 2, 1}, {"teste g6", 5, 0},
      {"testg g6", 1, 1},  {"testl g6", 1, 0},  {"testne g6", 4, 1}, {"testo g6", 3, 1},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    m.core.set_reg(g(6), 77);
    m.core.set_ac(c.ac);
    m.run();
    EXPECT_EQ(m.core.reg(g(6)), c.expected) << c.code << " with AC " << c.ac;
  }
}

// b and bno add the displacement as it is; the conditional branches and the
// compare-and-branch forms clear the target's low two bits.
TEST(I960Control, which_branches_align_their_target) {
  struct Case {
    u32 word;  // at program_origin
    u32 ac;
    u32 expected_ip;
  };
  const Case cases[] = {
      {0x08000012, 0, program_origin + 0x12},                     // b +0x12
      {0x10000012, 0, program_origin + 0x12},                     // bno +0x12
      {0x12000012, 2, program_origin + 0x10},                     // be +0x12
      {0x32000000 | (1 << 19) | (16 << 14) | 0x2000 | 0x12, 0,  // cmpobe 1, g0, +0x12
       program_origin + 0x10},
      {0x37000000 | (0 << 19) | (16 << 14) | 0x2000 | 0x12, 0,  // bbs 0, g0, +0x12
       program_origin + 0x12},
      {0x08FFFFF0, 0, program_origin - 0x10},                     // b -0x10
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load("");
    m.bus.poke32(program_origin, c.word);
    m.core.set_reg(g(0), 1);
    m.core.set_ac(c.ac);
    m.core.m_stop = 0;
    m.core.run(1);
    EXPECT_EQ(m.core.m_ip, c.expected_ip) << std::hex << c.word;
  }
}

TEST(I960Control, bal_and_balx_leave_the_return_address) {
  TestMachine m;
  m.load(
      " bal sub\n"
      "back1: balx sub2, g3\n"
      "back2: b __stop\n"
      "sub: mov g14, g4\n bx (g14)\n"
      "sub2: mov g3, g5\n bx (g3)\n");
  m.run();
  EXPECT_EQ(m.core.reg(g(4)), m.symbol("back1"));
  // balx with a long displacement returns past the displacement word.
  EXPECT_EQ(m.core.reg(g(5)), m.symbol("back2"));
  EXPECT_FALSE(m.core.m_faulted) << m.core.m_fault_text;
}

TEST(I960Control, call_and_ret_keep_locals_in_the_cache) {
  TestMachine m;
  m.load(
      " mov 7, r4\n"
      " call f\n"
      " mov r4, g1\n"
      " b __stop\n"
      "f: mov 9, r4\n mov sp, g2\n mov fp, g3\n mov pfp, g4\n ret\n");
  m.bus.log_accesses = true;
  const u32 fp0 = m.core.reg(Core::reg_fp);
  m.run();
  EXPECT_EQ(m.core.reg(g(1)), 7u);  // the caller's r4 came back
  const u32 callee_fp = (fp0 + 64 + 63) & ~63u;
  EXPECT_EQ(m.core.reg(g(3)), callee_fp);
  EXPECT_EQ(m.core.reg(g(2)), callee_fp + 64);
  EXPECT_EQ(m.core.reg(g(4)), fp0 & ~7u);  // return type 0
  EXPECT_EQ(m.core.cache_depth(), 0);
  // No frame traffic: the only data write is the stop register.
  for (const auto& a : m.bus.accesses) EXPECT_EQ(a.rfind("w32", 0) == 0, a == "w32 00f00000") << a;
}

// Six nested calls: the fifth and sixth spill their callers' locals to the
// frames in memory, and the matching returns read them back.
TEST(I960Control, nesting_past_the_cache_spills_to_memory) {
  const char* program =
      " mov 0, r4\n call f\n mov r4, g1\n b __stop\n"
      "f: addo 1, g0, g0\n mov g0, r4\n"
      "   cmpobe 6, g0, leaf\n call f\n"
      "leaf: shlo 2, r4, r5\n st r4, 0x10000(r5)\n ret\n";
  for (bool flush : {false, true}) {
    TestMachine m;
    std::string source = program;
    if (flush) source.replace(source.find("leaf: "), 6, "leaf: flushreg\n ");
    m.load(source);
    m.bus.log_accesses = true;
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << m.core.m_fault_text;
    EXPECT_EQ(m.core.reg(g(1)), 0u) << "flush " << flush;
    EXPECT_EQ(m.core.cache_depth(), 0);
    // Each level stored its own r4 after the deeper levels returned.
    for (u32 level = 1; level <= 6; ++level)
      EXPECT_EQ(m.bus.peek32(0x10000 + 4 * level), level) << "flush " << flush;
    u32 frame_writes = 0, frame_reads = 0;
    for (const auto& a : m.bus.accesses) {
      if (a.rfind("w32 0000", 0) == 0) ++frame_writes;
      if (a.rfind("r32 0000", 0) == 0 && a != "r32 00000000") ++frame_reads;
    }
    // Without a flush only depths 4 and 5 spill (2 x 16 words); flushreg at
    // depth 6 writes the four cached sets too, and then every return reads.
    EXPECT_EQ(frame_writes, flush ? 6u * 16 : 2u * 16) << "flush " << flush;
    EXPECT_EQ(frame_reads, flush ? 6u * 16 : 2u * 16) << "flush " << flush;
  }
}

TEST(I960Control, calls_goes_through_the_system_procedure_table) {
  TestMachine m;
  m.load(" calls 2\n mov 5, g1\n b __stop\nproc: mov 3, g0\n ret\n");
  const u32 table = 0x3000;
  m.bus.poke32(sat_address + 152, table);
  m.bus.poke32(table + 48 + 8, m.symbol("proc"));
  m.run();
  EXPECT_EQ(m.core.reg(g(0)), 3u);
  EXPECT_EQ(m.core.reg(g(1)), 5u);

  TestMachine s;
  s.load(" calls 0\n");
  s.bus.poke32(sat_address + 152, table);
  s.bus.poke32(table + 48, 0x5002);  // a supervisor entry
  s.run();
  EXPECT_TRUE(s.core.m_faulted);
  EXPECT_EQ(s.core.m_fault_text,
            "I960: system calls that jump into supervisor mode aren't yet supported\n");
}

TEST(I960Control, call_hook_sees_the_watched_target) {
  struct Seen {
    int calls = 0;
    u32 target = 0, rt = 9, sp = 0;
  } seen;
  TestMachine m;
  m.load(" call f\n call h\n b __stop\nf: ret\nh: ret\n");
  m.core.m_call_hook = {m.symbol("h"),
                        [](void* user, u32 target, u32 rt, u32 sp) {
                          auto* s = static_cast<Seen*>(user);
                          ++s->calls;
                          s->target = target;
                          s->rt = rt;
                          s->sp = sp;
                        },
                        &seen};
  const u32 sp = m.core.reg(Core::reg_sp);
  m.run();
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.target, m.symbol("h"));
  EXPECT_EQ(seen.rt, 0u);
  EXPECT_EQ(seen.sp, sp);
}

}  // namespace
}  // namespace vrn::cpu::i960::test
