// Interrupt lines, the latch, interrupts posted in the interrupt table,
// delivery on return and on lowered priority, and the IAC messages.
#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

constexpr u32 map_word = 0x600;      // interrupt map the programs load
constexpr u32 iac_message = 0x640;   // IAC message block
constexpr u32 record_base = 0x10000; // where handlers copy what they see

// Line 1 raises vector 0x52 (level 10), line 3 vector 0xFF (level 31); lines
// 0 and 2 stay in IAC mode.
constexpr u32 interrupt_map_value = 0xFF005200;

u32 handler_slot(u32 vector) { return interrupt_table + 4 + 4 * vector; }

// main: loads the interrupt map, stops, then counts in g1 and stops again.
// Handler for 0xFF notes its entry in g2, stops (so that a test can act
// mid-handler) and returns; the handler for 0x52 notes itself in g3.
const char* interrupt_program =
    " synmov g8, g9\n"
    " st g0, 0xF00000\n"
    " addo 1, g1, g1\n"
    " b __stop\n"
    "h_ff: addo 1, g2, g2\n"
    " st g0, 0xF00000\n"
    " ret\n"
    "h_52: addo 1, g3, g3\n"
    " ret\n";

struct InterruptMachine : TestMachine {
  explicit InterruptMachine(u32 pc = 0x001F2002) {
    load(interrupt_program);
    bus.poke32(map_word, interrupt_map_value);
    bus.poke32(handler_slot(0xFF), symbol("h_ff"));
    bus.poke32(handler_slot(0x52), symbol("h_52"));
    core.set_reg(g(8), 0xFF000004);
    core.set_reg(g(9), map_word);
    run();  // up to the first stop: the map is loaded
    EXPECT_EQ(core.interrupt_map(), interrupt_map_value);
    core.set_pc(pc);
  }
  u32 pending_priorities() const { return bus.peek32(interrupt_table); }
  u32 pending_vectors(u32 vector) const {
    return bus.peek32(interrupt_table + 4 + 4 * (vector >> 5));
  }
};

TEST(I960Interrupts, a_line_in_iac_mode_only_records_its_state) {
  InterruptMachine m;
  m.core.set_irq_line(0, 1);
  m.core.set_irq_line(2, 1);
  m.core.set_irq_line(7, 1);  // no such line
  m.run();
  EXPECT_EQ(m.core.reg(g(1)), 1u);
  EXPECT_EQ(m.core.reg(g(2)), 0u);
  EXPECT_EQ(m.pending_priorities(), 0u);
}

TEST(I960Interrupts, level_31_is_latched_and_taken_at_the_next_run) {
  InterruptMachine m;
  const u32 fp = m.core.reg(Core::reg_fp);
  const u32 sp = m.core.reg(Core::reg_sp);
  m.core.set_ac(0x1234);
  m.core.set_irq_line(3, 1);
  EXPECT_EQ(m.core.reg(g(2)), 0u);  // nothing happens until a run starts
  m.run();
  EXPECT_EQ(m.core.reg(g(2)), 1u);
  // Interrupted state: the frame goes on the current stack.
  const u32 handler_fp = ((((sp + 63) & ~63u) + 64) + 63) & ~63u;
  EXPECT_EQ(m.core.reg(Core::reg_fp), handler_fp);
  EXPECT_EQ(m.core.reg(Core::reg_pfp), (fp & ~7u) | 7);
  // The interrupt record: saved PC, saved AC, vector number minus 8.
  EXPECT_EQ(m.bus.peek32(handler_fp - 16), 0x001F2002u);
  EXPECT_EQ(m.bus.peek32(handler_fp - 12), 0x1234u);
  EXPECT_EQ(m.bus.peek32(handler_fp - 8), 0xFFu - 8);
  EXPECT_EQ((m.core.pc() >> 16) & 31, 31u);
  m.core.set_ac(0);
  m.run();  // return from the handler, then main runs on
  EXPECT_EQ(m.core.reg(g(1)), 1u);
  EXPECT_EQ(m.core.pc(), 0x001F2002u);
  EXPECT_EQ(m.core.ac(), 0x1234u);
}

TEST(I960Interrupts, outside_the_interrupted_state_the_interrupt_stack_is_used) {
  InterruptMachine m(0x00000002);  // priority 0, supervisor, not interrupted
  m.core.set_reg(Core::reg_sp, 0x20000);
  m.core.set_irq_line(3, 1);
  m.run();
  const u32 expected_fp = ((((interrupt_stack + 63) & ~63u) + 64) + 63) & ~63u;
  EXPECT_EQ(m.core.reg(Core::reg_fp), expected_fp);
  EXPECT_EQ(m.core.pc(), 0x001F2002u);  // priority 31, interrupted, supervisor
}

TEST(I960Interrupts, an_interrupt_at_or_below_the_priority_is_posted) {
  InterruptMachine m;  // priority 31
  m.core.set_irq_line(1, 1);
  EXPECT_EQ(m.pending_priorities(), 1u << 10);
  EXPECT_EQ(m.pending_vectors(0x52), 1u << (0x52 & 31));
  m.core.set_irq_line(1, 0);  // releasing changes nothing
  m.core.set_irq_line(1, 0);
  EXPECT_EQ(m.pending_priorities(), 1u << 10);
  m.run();
  EXPECT_EQ(m.core.reg(g(3)), 0u);  // not taken: priority still 31
}

TEST(I960Interrupts, a_second_interrupt_while_the_latch_is_full_is_posted) {
  InterruptMachine m(0x00002002);  // priority 0
  m.core.set_irq_line(3, 1);       // latched
  m.core.set_irq_line(1, 1);       // level 10 > 0, but the latch is taken
  EXPECT_EQ(m.pending_priorities(), 1u << 10);
  EXPECT_EQ(m.pending_vectors(0x52), 1u << (0x52 & 31));
}

// The posted interrupt waits until the handler returns to priority 0, then
// it is taken and its pending bits are cleared.
TEST(I960Interrupts, posted_interrupt_is_taken_when_the_handler_returns) {
  InterruptMachine m(0x00002002);
  m.core.set_irq_line(3, 1);
  m.run();  // into h_ff, which stops
  EXPECT_EQ(m.core.reg(g(2)), 1u);
  m.core.set_irq_line(1, 1);  // level 10 below the handler's 31: posted
  EXPECT_EQ(m.pending_priorities(), 1u << 10);
  m.run();
  EXPECT_EQ(m.core.reg(g(3)), 1u);
  EXPECT_EQ(m.core.reg(g(1)), 1u);
  EXPECT_EQ(m.pending_priorities(), 0u);
  EXPECT_EQ(m.pending_vectors(0x52), 0u);
  EXPECT_EQ(m.core.pc(), 0x00002002u);
}

TEST(I960Interrupts, lowering_the_priority_with_modpc_delivers_posted_ones) {
  TestMachine m;
  m.load(" modpc 0, g4, g5\n addo 1, g1, g1\n b __stop\nh: addo 1, g3, g3\n ret\n");
  m.bus.poke32(handler_slot(0x52), m.symbol("h"));
  // Vector 0x52 posted by hand: level 10, bit 2 of its level's group.
  m.bus.poke32(interrupt_table, 1u << 10);
  m.bus.poke32(interrupt_table + 4 + 8, 1u << (2 * 8 + 2));
  m.core.set_reg(g(4), 0x001F0000);
  m.core.set_reg(g(5), 0x00000000);
  m.run();
  EXPECT_EQ(m.core.reg(g(3)), 1u);
  EXPECT_EQ(m.core.reg(g(1)), 1u);
  EXPECT_EQ(m.bus.peek32(interrupt_table), 0u);
}

TEST(I960Interrupts, iac_messages) {
  struct Case {
    u32 words[4];
    const char* fault;  // nullptr: no fault
  };
  const Case cases[] = {
      {{0x40000000, 0, 0, 0}, nullptr},
      {{0x89000000, 0, 0, 0}, nullptr},
      {{0x8F000000, 0, 0, 0}, nullptr},
      {{0x91000000, 0, 0, 0}, nullptr},
      {{0x92000000, 0, 0, 0}, nullptr},
      {{0x50000000, 1, 2, 3}, "I960: 1000: IAC 50000000 00000001 00000002 00000003\n"},
      {{0x3F000000, 1, 2, 3}, "I960: 1000: IAC 3f000000 00000001 00000002 00000003\n"},
      {{0x94000000, 0, 0, 0}, "I960: 1000: IAC 94000000 00000000 00000000 00000000\n"},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(" synmovq g10, g11\n mov 1, g1\n");
    for (u32 i = 0; i < 4; ++i) m.bus.poke32(iac_message + 4 * i, c.words[i]);
    m.core.set_reg(g(10), 0xFF000010);
    m.core.set_reg(g(11), iac_message);
    m.run();
    EXPECT_EQ(bool(m.core.m_faulted), c.fault != nullptr) << std::hex << c.words[0];
    if (c.fault) {
      EXPECT_EQ(m.core.m_fault_text, c.fault);
    } else {
      EXPECT_EQ(m.core.reg(g(1)), 1u) << std::hex << c.words[0];
      EXPECT_EQ(m.core.ac() & 7, 2u);
    }
  }
}

TEST(I960Interrupts, iac_system_base_messages) {
  // 0x80 stores SAT and PRCB; 0x93 reinitialises them and jumps.
  TestMachine m;
  m.load(" synmovq g10, g11\n synmovq g10, g12\n b __stop\nrestart: mov 5, g1\n b __stop\n");
  const u32 words80[4] = {0x80000000, record_base, 0, 0};
  const u32 words93[4] = {0x93000000, 0x1100, 0x1200, m.symbol("restart")};
  for (u32 i = 0; i < 4; ++i) {
    m.bus.poke32(iac_message + 4 * i, words80[i]);
    m.bus.poke32(iac_message + 16 + 4 * i, words93[i]);
  }
  m.core.set_reg(g(10), 0xFF000010);
  m.core.set_reg(g(11), iac_message);
  m.core.set_reg(g(12), iac_message + 16);
  m.run();
  EXPECT_EQ(m.bus.peek32(record_base), sat_address);
  EXPECT_EQ(m.bus.peek32(record_base + 4), prcb_address);
  EXPECT_EQ(m.core.sat(), 0x1100u);
  EXPECT_EQ(m.core.prcb(), 0x1200u);
  EXPECT_EQ(m.core.reg(g(1)), 5u);
}

TEST(I960Interrupts, test_pending_iac_clears_a_level_without_vectors) {
  TestMachine m;
  m.load(" synmovq g10, g11\n");
  m.core.set_pc(0x00002002);
  m.bus.poke32(interrupt_table, (1u << 12) | (1u << 3));
  m.bus.poke32(iac_message, 0x41000000);
  m.core.set_reg(g(10), 0xFF000010);
  m.core.set_reg(g(11), iac_message);
  m.run();
  EXPECT_FALSE(m.core.m_faulted) << m.core.m_fault_text;
  // Only the highest level is looked at per delivery point.
  EXPECT_EQ(m.bus.peek32(interrupt_table), 1u << 3);
}

TEST(I960Interrupts, synmov_copies_a_word_and_sets_equal) {
  TestMachine m;
  m.load(" synmov g0, g1\n");
  m.bus.poke32(0x2000, 0xABCD);
  m.core.set_reg(g(0), 0x2100);
  m.core.set_reg(g(1), 0x2000);
  m.run();
  EXPECT_EQ(m.bus.peek32(0x2100), 0xABCDu);
  EXPECT_EQ(m.core.ac() & 7, 2u);
}

}  // namespace
}  // namespace vrn::cpu::i960::test
