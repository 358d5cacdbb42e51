/*
 * Runs short hand-assembled programs on an MB86233 core and compares its registers, flags, cycle
 * counts and memory with worked values. A bus of plain arrays supplies program, data and external
 * words, and also holds a pointer back to the core so that an empty input FIFO can stall it. Tests
 * put words at the start of program memory, set registers directly, give the core a cycle budget
 * in m_remaining and call run(), which returns once the budget is used up. Where a table of cases
 * needs reset registers for each row, a new Core is built on the fixture's bus, and bus.core has
 * to be pointed at it before it runs. The last tests cover the saved state and random programs.
 */
#include "cpu/mb86233/mb86233.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <random>
#include <vector>

#include "state/archive.h"
#include "tests/tools/mb86233_asm/mb86233_asm.h"

namespace vrn::cpu::mb86233 {
namespace {

using namespace mb86233_asm;

// Flat memories; port 1 is an input FIFO whose empty read stalls the core,
// port 2 an output that records what is written.
class FlatBus : public Bus {
 public:
  // 0x10000 words match the 0xFFFF mask in the accessors below, so whatever address the core forms
  // lands inside the array. Program fetches and program data reads share this one array.
  std::vector<u32> program = std::vector<u32>(0x10000, 0);
  std::vector<u32> data = std::vector<u32>(0x10000, 0);
  std::vector<u32> external = std::vector<u32>(0x10000, 0);
  std::deque<u32> in_fifo;
  std::vector<u32> out_port;
  // Must point at the core that is running: read_port sets m_stall through it when the FIFO is
  // empty. A test that builds its own Core has to repoint it, or the stall would be raised on
  // another core.
  Core* core = nullptr;

  u32 read_program(u32 a) override { return program[a & 0xFFFF]; }
  u32 read_program_data(u32 a) override { return program[a & 0xFFFF]; }
  u32 read_data(u32 a) override { return data[a & 0xFFFF]; }
  void write_data(u32 a, u32 v) override { data[a & 0xFFFF] = v; }
  u32 read_external(u32 a) override { return external[a & 0xFFFF]; }
  void write_external(u32 a, u32 v) override { external[a & 0xFFFF] = v; }
  u32 read_port(u32 port) override {
    // Ports other than 1 answer with a value that carries their number, so port 5 reads as 0x1005
    // and a test can tell which port was selected.
    if (port != 1) return 0x1000 + port;
    if (in_fifo.empty()) {
      // The stall flag tells the core that this read did not succeed. The 0 returned with it is
      // only a placeholder and must not reach a register.
      core->m_stall = true;
      return 0;
    }
    const u32 v = in_fifo.front();
    in_fifo.pop_front();
    return v;
  }
  void write_port(u32 port, u32 v) override { out_port.push_back(v); }
};

class Mb86233 : public ::testing::Test {
 protected:
  // The core takes the bus by reference while the bus needs the core's address, so the second link
  // is made in the constructor body.
  Mb86233() : core(bus) { bus.core = &core; }
  void load(const std::vector<u32>& words) {
    // Copies to address 0 and leaves the words behind the program as they were, which is zero in a
    // new fixture. The program must fit in 0x10000 words.
    std::copy(words.begin(), words.end(), bus.program.begin());
  }
  void load(const Program& p) { load(p.words()); }
  // Runs a budget and returns the cycles used as the owner counts them.
  int run(int budget) {
    // The budget may be overrun, because an instruction that starts is finished: a two-cycle
    // operation on a budget of 1 leaves m_remaining at -1 and gives 2 cycles used.
    core.m_remaining = budget;
    core.run();
    const int used = budget - core.m_remaining;
    return used > 0 ? used : 0;
  }
  // Runs until PC reaches `stop` (a branch-to-self), at most `limit` cycles.
  void run_to(u16 stop, int limit = 100000) {
    // A budget of 1 executes one instruction, even one that costs two cycles, so PC is looked at
    // after each instruction and the stop address can't be stepped over.
    for (int i = 0; i < limit && core.m_pc != stop; ++i) run(1);
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_EQ(core.m_pc, stop);
  }
  // Declared before the core so that it is constructed first and destroyed last, since the core is
  // built on a reference to it.
  FlatBus bus;
  Core core;
};

// Gives the bit pattern of a float, since registers and memories hold raw 32-bit words. Comparing
// patterns also tells -0.0 from 0.0, which a float comparison would not.
u32 f(float v) { return std::bit_cast<u32>(v); }

TEST_F(Mb86233, reset_values) {
  // The reset status already has bit 0x2 set, which the ALU tests see for a zero result, and bit
  // 0x40000000, which loop_counters finds set once loop 0 has run out. Tests that check flags
  // therefore clear m_st first.
  EXPECT_EQ(core.m_st, 0xF8000003u);
  EXPECT_EQ(core.m_modulo_mask, 7);
  EXPECT_EQ(core.m_mode, 1);
  EXPECT_EQ(core.m_r, 1);
  EXPECT_EQ(core.m_reg34, 1);
  EXPECT_EQ(core.m_loop[0], 1);
  EXPECT_EQ(core.m_loop[1], 1);
}

TEST_F(Mb86233, no_budget_or_halted_runs_nothing) {
  load({ldi(Target::a, 5)});
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(run(-3), 0);
  // Halting must leave both the budget and PC untouched. Clearing the flag is enough to resume,
  // and the same word at address 0 then runs.
  core.m_halted = true;
  core.m_remaining = 10;
  core.run();
  EXPECT_EQ(core.m_remaining, 10);
  EXPECT_EQ(core.m_pc, 0);
  core.m_halted = false;
  EXPECT_EQ(run(1), 1);
  EXPECT_EQ(core.m_a, 5u);
}

TEST_F(Mb86233, repeat_counts) {
  struct Case {
    u32 count;
    u32 runs;
  } cases[] = {{0, 256}, {1, 1}, {2, 2}, {200, 200}};
  // A is 1 and D starts at 0, so the repeated add leaves the number of executions in D. A count of
  // 0 stands for 256, not for none.
  for (const auto& c : cases) {
    Core fresh(bus);
    bus.core = &fresh;
    std::fill(bus.program.begin(), bus.program.end(), 0);
    // The five words include a branch to itself at address 4, which uses up the rest of the 1000
    // cycles without changing D. The temporary vector lives until the end of this statement, so
    // its iterator stays valid for the copy.
    std::copy_n(std::vector<u32>{ldi(Target::a, 1), ldi(Target::d, 0), repeat(c.count),
                                 alu(Alu::add), branch(Cond::always, Branch::jump, 4)}
                    .begin(),
                5, bus.program.begin());
    fresh.m_remaining = 1000;
    fresh.run();
    EXPECT_EQ(fresh.m_d, c.runs) << c.count;
    // The repeat register ends at 1, its reset value, so the next instruction runs once.
    EXPECT_EQ(fresh.m_r, 1) << c.count;
  }
}

TEST_F(Mb86233, stalled_read_rewinds_and_keeps_repeat) {
  // D <- port 1 (the input FIFO), three times.
  load({repeat(3), ldmov_reg(Alu::none, 6, reg::d, reg::port0 + 1)});
  EXPECT_EQ(run(1), 1);  // the repeat
  EXPECT_EQ(run(1), 1);  // stalls: the cycle still counts
  // The stalled instruction has to be fetched again, so PC stays on it and the repeat count is
  // still 3. The stall flag itself is cleared before run() returns.
  EXPECT_EQ(core.m_pc, 1);
  EXPECT_EQ(core.m_ppc, 1);
  EXPECT_EQ(core.m_r, 3);
  EXPECT_FALSE(core.m_stall);
  bus.in_fifo = {7, 8, 9};
  // The three reads take 7, 8 and 9 in turn, one cycle each. D keeps the last one and PC moves on
  // only after the third.
  EXPECT_EQ(run(3), 3);
  EXPECT_EQ(core.m_d, 9u);
  EXPECT_EQ(core.m_pc, 2);
}

TEST_F(Mb86233, float_operands_and_results_are_clamped) {
  struct Case {
    const char* what;
    Alu op;
    u32 a, d, expected_d;
  } cases[] = {
      {"infinity reads as the largest float", Alu::fadd_ad, 0x7F800000, f(0.0f), 0x7F7FFFFF},
      {"negative NaN reads as the most negative", Alu::fadd_ad, 0xFFC00000, f(0.0f), 0xFF7FFFFF},
      {"overflow stores the largest float", Alu::fadd_ad, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF},
      {"NaN result stores zero", Alu::fdiv, f(0.0f), f(0.0f), 0},
      {"divide by zero stores the largest float", Alu::fdiv, f(0.0f), f(2.0f), 0x7F7FFFFF},
      {"negate flips the sign", Alu::fneg, 0, f(1.5f), f(-1.5f)},
      {"negate leaves zero alone", Alu::fneg, 0, 0, 0},
      {"absolute value", Alu::fabs, 0, f(-2.5f), f(2.5f)},
  };
  // Operands are clamped before the operation and results after it. For example, 0x7F7FFFFF added
  // to itself overflows to infinity and is stored as 0x7F7FFFFF again, while 0 / 0 gives a NaN and
  // is stored as 0.
  for (const auto& c : cases) {
    Core x(bus);
    bus.core = &x;
    bus.program[0] = ldmov(c.op, 3, direct(0), direct(0));
    x.m_a = c.a;
    x.m_d = c.d;
    // Two cycles, the cost of a float add or divide in this instruction form.
    x.m_remaining = 2;
    x.run();
    EXPECT_EQ(x.m_d, c.expected_d) << c.what;
  }
}

// Register values before and after one instruction. The inputs come first in the order A, B, D, P,
// so a new row must keep that order. In the masked status 0x2 marks a zero result and 0x8 a
// negative one.
struct AluCase {
  const char* what;
  Alu op;
  u32 a, b, d, p;
  u32 expected_d, expected_p, expected_status;  // status: ST & 0x8AA
  int cycles;
};

TEST_F(Mb86233, alu_operations) {
  const AluCase cases[] = {
      {"and", Alu::and_, 0xF0F0, 0, 0xFF00, 0, 0xF000, 0, 0, 1},
      {"or", Alu::or_, 0x000F, 0, 0xF000, 0, 0xF00F, 0, 0, 1},
      {"xor to zero", Alu::xor_, 0x1234, 0, 0x1234, 0, 0, 0, 0x2, 1},
      {"not is negative", Alu::not_, 0, 0, 0x1, 0, 0xFFFFFFFE, 0, 0x8, 1},
      {"compare keeps D", Alu::fcmp, f(2.0f), 0, f(1.0f), 0, f(1.0f), 0, 0x8, 2},
      {"compare equal is zero", Alu::fcmp, f(3.0f), 0, f(3.0f), 0, f(3.0f), 0, 0x2, 2},
      {"A + D", Alu::fadd_ad, f(1.5f), 0, f(2.0f), 0, f(3.5f), 0, 0, 2},
      {"D - A", Alu::fsub_da, f(1.5f), 0, f(1.0f), 0, f(-0.5f), 0, 0x8, 2},
      {"B x A into P leaves the status", Alu::fmul_p, f(3.0f), f(2.0f), 7, 0, 7, f(6.0f), 0, 2},
      {"P + D, B x A", Alu::fmac, f(3.0f), f(2.0f), f(1.0f), f(4.0f), f(5.0f), f(6.0f), 0, 2},
      {"D - P, B x A", Alu::fmsub, f(3.0f), f(2.0f), f(1.0f), f(4.0f), f(-3.0f), f(6.0f), 0x8, 2},
      {"P + D", Alu::fadd_pd, 0, 0, f(1.0f), f(-1.0f), f(0.0f), f(-1.0f), 0x2, 2},
      {"D <- P raw, B x A", Alu::fmov_pd, f(2.0f), f(2.0f), 0, 0x80000000, 0x80000000, f(4.0f), 0x2, 2},
      {"minus zero sum is zero", Alu::fadd_ad, f(-0.0f), 0, f(-0.0f), 0, f(-0.0f), 0, 0x2, 2},
      {"integer to float", Alu::itof, 0, 0, u32(-3), 0, f(-3.0f), 0, 0x8, 1},
      {"divide", Alu::fdiv, f(4.0f), 0, f(1.0f), 0, f(0.25f), 0, 0, 2},
      {"A + B", Alu::fadd_ab, f(1.0f), f(2.0f), 0, 0, f(3.0f), 0, 0, 2},
      {"B - A", Alu::fsub_ba, f(1.0f), f(2.0f), 0, 0, f(1.0f), 0, 0, 2},
      {"add", Alu::add, 5, 0, 7, 0, 12, 0, 0, 1},
      {"subtract to negative", Alu::sub, 8, 0, 7, 0, 0xFFFFFFFF, 0, 0x8, 1},
  };
  // The multiply-add rows show that the sum uses the old P: with A=3, B=2, D=1 and P=4, D becomes
  // 4 + 1 = 5 while P takes 3 * 2 = 6. Swapping the two steps would give D = 7.
  for (const auto& c : cases) {
    bus.program[0] = ldmov(c.op, 3, direct(0), direct(0));
    Core y(bus);
    bus.core = &y;
    y.m_a = c.a;
    y.m_b = c.b;
    y.m_d = c.d;
    y.m_p = c.p;
    // Starting from a cleared status makes a set bit the work of this operation and not a leftover
    // of reset.
    y.m_st = 0;
    y.m_remaining = 1;
    y.run();
    EXPECT_EQ(y.m_d, c.expected_d) << c.what;
    EXPECT_EQ(y.m_p, c.expected_p) << c.what;
    EXPECT_EQ(y.m_st & 0x8AA, c.expected_status) << c.what;
    // With a budget of 1, a two-cycle operation ends at -1, and 1 - (-1) = 2. The float arithmetic
    // costs two cycles, while the integer operations and the integer-to-float conversion cost one.
    EXPECT_EQ(1 - y.m_remaining, c.cycles) << c.what;
  }
}

TEST_F(Mb86233, shifts_use_five_bits_of_the_count) {
  struct Case {
    Alu op;
    u32 d, count, expected;
  } cases[] = {
      {Alu::shr, 0x80000000, 4, 0x08000000}, {Alu::sar, 0x80000000, 4, 0xF8000000},
      {Alu::shl, 1, 33, 2},                  {Alu::shl, 3, 31, 0x80000000},
      {Alu::shr, 0xFFFFFFFF, 32, 0xFFFFFFFF},
  };
  // Only the low five bits of the count matter: 33 shifts by 1, so 1 becomes 2, and 32 shifts by 0
  // and leaves D whole. The arithmetic right shift copies the sign bit down, turning 0x80000000
  // into 0xF8000000.
  for (const auto& c : cases) {
    Core x(bus);
    bus.core = &x;
    bus.program[0] = alu(c.op);
    x.m_d = c.d;
    x.m_shift = u8(c.count);
    x.m_remaining = 1;
    x.run();
    EXPECT_EQ(x.m_d, c.expected) << c.d << " by " << c.count;
  }
}

TEST_F(Mb86233, float_to_integer_rounding_modes) {
  struct Case {
    u16 mode;
    float v;
    u32 expected;
  } cases[] = {
      {0, 2.5f, 3},  {0, -2.5f, u32(-3)}, {2, 2.5f, 3},   {2, -2.5f, u32(-2)}, {4, 2.5f, 2},
      {4, -2.5f, u32(-3)}, {6, 2.9f, 2},  {6, -2.9f, u32(-2)}, {6, 3e9f, 0x80000000},
      {6, -3e9f, 0x80000000},
  };
  // Plus and minus 2.5 separate the modes: 0 gives 3 and -3, 2 gives 3 and -2, 4 gives 2 and -3,
  // and 6 cuts the fraction off. A value that does not fit a signed 32-bit integer, such as 3e9 or
  // -3e9, becomes 0x80000000.
  for (const auto& c : cases) {
    Core x(bus);
    bus.core = &x;
    bus.program[0] = alu(Alu::ftoi);
    // The mode register resets to 1, which is not among the modes tested here, so each case sets
    // its own.
    x.m_mode = c.mode;
    x.m_d = f(c.v);
    x.m_remaining = 1;
    x.run();
    EXPECT_EQ(x.m_d, c.expected) << "mode " << c.mode << " value " << c.v;
  }
}

TEST_F(Mb86233, clear_family_has_no_second_commit) {
  // The float add delivers its result in a second commit, which this instruction form lacks: D
  // stays 2.0, the status stays 0 and only one cycle is used. The integer add commits in the first
  // cycle and does reach D.
  load({alu(Alu::fadd_ad, AluSub::commit), alu(Alu::add, AluSub::clear, 0x04 | 0x08 | 0x10)});
  core.m_a = f(1.0f);
  core.m_b = 9;
  core.m_d = f(2.0f);
  core.m_st = 0;
  EXPECT_EQ(run(1), 1);
  EXPECT_EQ(core.m_d, f(2.0f));
  EXPECT_EQ(core.m_st, 0u);
  // Clear A, B, D, then the single-cycle commit of D + A (old values) wins.
  core.m_a = 5;
  core.m_d = 6;
  EXPECT_EQ(run(1), 1);
  EXPECT_EQ(core.m_a, 0u);
  EXPECT_EQ(core.m_b, 0u);
  EXPECT_EQ(core.m_d, 11u);
}

TEST_F(Mb86233, register_views) {
  core.m_a = 0x3F800000;  // 1.0
  // A mantissa write takes bit 23 as the sign and the 23 bits below as the fraction, and keeps the
  // exponent: 0x800001 on 1.0 gives 0xBF800001.
  core.write_reg(reg::a_man, 0x800001);
  EXPECT_EQ(core.m_a, 0xBF800001u) << "negative, fraction 1, old exponent";
  EXPECT_EQ(core.read_reg(reg::a_exp), 0x7Fu);
  // Only the low eight bits of an exponent write count, so 0x180 stores 0x80 and leaves sign and
  // fraction alone.
  core.write_reg(reg::a_exp, 0x180);
  EXPECT_EQ(core.m_a, 0xC0000001u);
  // The mantissa of a negative number reads with its upper bits filled with ones, here 0xFF800001.
  // The positive B below reads as its bare fraction.
  EXPECT_EQ(core.read_reg(reg::a_man), 0xFFFFFFFFu & (0xC0000001u | 0x7F800000u));
  core.m_b = 0x40400000;
  EXPECT_EQ(core.read_reg(0x15), 0x00400000u);
  core.write_reg(reg::mask, 0x0B);
  EXPECT_EQ(core.m_mask_size, 3);
  // The mask size is the low three bits of the written value, here 3, and the modulo mask follows
  // from it as (8 << 3) - 1 = 63. Size 0 gives the reset mask of 7.
  EXPECT_EQ(core.m_modulo_mask, 63);
  EXPECT_EQ(core.read_reg(reg::port0 + 5), 0x1005u);
  core.write_reg(reg::port0 + 2, 42);
  EXPECT_EQ(bus.out_port, std::vector<u32>{42});
}

TEST_F(Mb86233, unknown_register_codes_warn_and_do_nothing) {
  ::testing::internal::CaptureStderr();
  // I0 can be loaded by an instruction, yet reading it through this path gives 0 and a warning.
  EXPECT_EQ(core.read_reg(reg::i0), 0u);
  core.write_reg(0x30, 5);
  core.write_reg(0x0F, 5);  // ignored without a word
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unimplemented read_reg(05) (0)"), std::string::npos) << err;
  EXPECT_NE(err.find("unimplemented write_reg(30, 00000005) (0)"), std::string::npos) << err;
  EXPECT_EQ(err.find("write_reg(0f"), std::string::npos) << err;
}

TEST_F(Mb86233, addressing_forms_and_post_modify) {
  struct Case {
    const char* what;
    u32 field;
    u16 x, base, inc, mask_reg;
    u16 expected_address, expected_x;
  } cases[] = {
      {"direct", direct(0x45), 3, 0x100, 1, 0, 0x45, 3},
      {"indexed", indexed(0x05), 3, 0x100, 1, 0, 0x108, 3},
      {"indexed, X += I", indexed_inc(0x05), 3, 0x100, 4, 0, 0x108, 7},
      {"indexed, negative I wraps", indexed_inc(0), 3, 0x100, 0xFFFF, 0, 0x103, 2},
      {"X + base, step -2", xrel_step(0, -2), 0x20, 0x100, 1, 0, 0x120, 0x1E},
      {"X, step 15", xrel_step(1, 15), 0x20, 0x100, 1, 0, 0x20, 0x2F},
      {"masked X + base", xrel(2), 0x2B, 0x100, 1, 1, 0x10B, 0x2B},
      {"masked X", xrel(3), 0x2B, 0x100, 1, 2, 0x0B, 0x2B},
  };
  // Each data word holds its own address, so the value loaded into D is the address the core
  // formed. The largest one used is 0x120, well within the filled range.
  for (size_t i = 0; i < 0x400; ++i) bus.data[i] = u32(i);
  // The address is formed from X before X is changed: with X=3, base 0x100, offset 5 and I=4 the
  // read is at 0x108 and X then becomes 7. X is 16 bits wide, so adding 0xFFFF takes 3 to 2. In
  // the masked rows size 1 keeps four bits of X, 0x2B & 15 = 0x0B.
  for (const auto& c : cases) {
    Core x(bus);
    bus.core = &x;
    // D <- data at the field, resolved on side 1.
    bus.program[0] = ldmov_reg(Alu::none, 3, reg::d, c.field);
    x.m_x[1] = c.x;
    x.m_base[1] = c.base;
    x.m_i[1] = c.inc;
    // Goes through write_reg rather than the field so that the modulo mask is worked out along
    // with the size.
    x.write_reg(reg::mask, c.mask_reg);
    x.m_remaining = 1;
    x.run();
    EXPECT_EQ(x.m_d, c.expected_address) << c.what;
    EXPECT_EQ(x.m_x[1], c.expected_x) << c.what;
  }
}

TEST_F(Mb86233, lab_loads_after_the_alu_reads_old_values) {
  bus.data[0x10] = f(5.0f);
  bus.external[0x20] = f(7.0f);
  // The second load names direct address 0x11 on side 1 but reads 0x211, because this form offsets
  // that side by 0x200.
  bus.data[0x211] = 11;
  load({lab(Alu::fadd_ab, 0, direct(0x10), direct(0x20)), lab(Alu::none, 3, direct(0x10), direct(0x11))});
  core.m_a = f(1.0f);
  core.m_b = f(2.0f);
  // The float add with its two loads takes both cycles. D gets 1 + 2 = 3 from the old A and B,
  // although the same instruction replaces them with 5 and 7.
  run(2);
  EXPECT_EQ(core.m_a, f(5.0f));
  EXPECT_EQ(core.m_b, f(7.0f));
  EXPECT_EQ(core.m_d, f(3.0f));
  run(1);
  EXPECT_EQ(core.m_b, 11u);
}

TEST_F(Mb86233, calls_returns_and_the_four_entry_stack) {
  // Each call calls the next: five pushes into four entries.
  load({branch(Cond::always, Branch::call, 1), branch(Cond::always, Branch::call, 2),
        branch(Cond::always, Branch::call, 3), branch(Cond::always, Branch::call, 4),
        branch(Cond::always, Branch::call, 5), branch(Cond::always, Branch::ret, 0)});
  run(1);
  EXPECT_EQ(core.m_pc, 1);
  EXPECT_EQ(core.m_pc_stack[0], 1);
  run(4);
  EXPECT_EQ(core.m_pc, 5);
  // Entry 0 is the newest return address and a push moves the others up. After pushing 1 to 5 the
  // entries are 5, 4, 3, 2, and the 1 has dropped out.
  EXPECT_EQ(core.m_pc_stack[0], 5);
  EXPECT_EQ(core.m_pc_stack[3], 2) << "the oldest return address is lost";
  run(1);
  EXPECT_EQ(core.m_pc, 5);
  EXPECT_EQ(core.m_pc_stack[0], 4);
  EXPECT_EQ(core.m_pc_stack[2], 2);
  // A return moves the entries down by one without clearing the top, leaving 4, 3, 2, 2.
  EXPECT_EQ(core.m_pc_stack[3], 2) << "entry 3 keeps its value";
}

TEST_F(Mb86233, indirect_jump_and_conditional_register_load) {
  bus.data[0x30] = 0x1234;
  bus.data[0x31] = 77;
  load({branch(Cond::always, Branch::jump_indirect, direct(0x30))});
  run(1);
  EXPECT_EQ(core.m_pc, 0x1234);
  // The register code sits above bit 9 and the address field below it. Status bit 0x2 is what
  // makes the zero condition true.
  bus.program[0x1234] = branch(Cond::zero, Branch::load, (reg::x1 << 9) | direct(0x31));
  core.m_st = 0x2;
  run(1);
  EXPECT_EQ(core.m_x[1], 77);
  // Runs the same word again with the flag clear; X1 is zeroed first so that a load would show. PC
  // then stands at 0x1235, where the next word is placed.
  core.m_pc = 0x1234;
  core.m_st = 0;
  core.m_x[1] = 0;
  run(1);
  EXPECT_EQ(core.m_x[1], 0) << "condition false: no load";
  // An inverted unimplemented condition is true.
  bus.program[0x1235] = branch(Cond(5), Branch::jump, 0x40, true);
  run(1);
  EXPECT_EQ(core.m_pc, 0x40);
}

TEST_F(Mb86233, loop_counters) {
  struct Case {
    int count;
    u32 body_runs;
  } cases[] = {{1, 1}, {3, 3}, {0, 256}, {255, 255}};
  // The branch tests the counter after the body, so the body runs at least once. A counter of 0
  // wraps and gives 256 passes, like a repeat count of 0.
  for (const auto& c : cases) {
    Core x(bus);
    bus.core = &x;
    Program p;
    p.emit(ldr(reg::loop0, c.count));
    p.emit(ldi(Target::a, 1));
    p.emit(ldi(Target::d, 0));
    p.label("body");
    p.emit(alu(Alu::add));
    p.branch(Cond::loop0_running, Branch::jump, "body");
    p.label("end");
    p.branch(Cond::always, Branch::jump, "end");
    const auto words = p.words();
    std::copy(words.begin(), words.end(), bus.program.begin());
    // The longest case needs about 2 * 256 cycles plus the setup; the rest is spent in the branch
    // to itself at "end".
    x.m_remaining = 2000;
    x.run();
    EXPECT_EQ(x.m_d, c.body_runs) << c.count;
    // The counter stops at 1 instead of 0, and the status bit for the finished loop is set.
    EXPECT_EQ(x.m_loop[0], 1) << c.count;
    EXPECT_TRUE(x.m_st & 0x40000000) << c.count;
  }
}

// A 3x3 matrix times vectors, read through both addressing sides with
// post-increments, accumulated with the multiply-add pipeline, written to
// external memory; the result is compared with the same float arithmetic on
// the host.
TEST_F(Mb86233, matrix_transform_program) {
  const float m[9] = {0.5f, -1.25f, 2.0f, 3.0f, 0.125f, -0.75f, 1.5f, 2.25f, -3.5f};
  const float v[3] = {1.75f, -2.5f, 0.3f};
  for (int i = 0; i < 9; ++i) bus.data[i] = f(m[i]);
  // The vector sits at 0x200 because the side 1 reads of the dot routine add that offset to X1.
  for (int i = 0; i < 3; ++i) bus.data[0x200 + i] = f(v[i]);

  Program p;
  p.emit(ldr(reg::i0, 1));
  p.emit(ldr(reg::i1, 1));
  // X0 is set once and runs on through the nine matrix elements, whereas X1 goes back to 0 for
  // every row to read the vector again.
  p.emit(ldr(reg::x0, 0));
  for (int row = 0; row < 3; ++row) {
    p.emit(ldr(reg::x1, 0));
    p.branch(Cond::always, Branch::call, "dot");
    p.emit(ldmov_reg(Alu::none, 1, reg::d, direct(0x40 + row)));  // external <- D
  }
  p.label("end");
  p.branch(Cond::always, Branch::jump, "end");
  p.label("dot");
  // A <- m[row][k] (side 0), B <- v[k] (side 1, second RAM), X0++ and X1++.
  p.emit(lab(Alu::none, 3, indexed_inc(0), indexed_inc(0)));
  p.emit(lab(Alu::fmul_p, 3, indexed_inc(0), indexed_inc(0)));   // P = m0 v0
  p.emit(lab(Alu::fmov_pd, 3, indexed_inc(0), indexed_inc(0)));  // D = P, P = m1 v1
  // No more operands are needed, so the move part is pointed at 0x7F, away from the matrix, the
  // vector and the results.
  p.emit(ldmov(Alu::fmac, 0, direct(0x7F), direct(0x7F)));       // D += P, P = m2 v2
  p.emit(ldmov(Alu::fadd_pd, 0, direct(0x7F), direct(0x7F)));    // D += P
  p.emit(branch(Cond::always, Branch::ret, 0));
  load(p);
  // Three setup words and three words for each of three rows put "end" at address 12. This must
  // change along with the number of emitted words.
  run_to(u16(3 + 3 * 3));
  for (int row = 0; row < 3; ++row) {
    const float* r = m + 3 * row;
    // The sum is grouped as the core does it, first products 0 and 1, then product 2. Float
    // addition is not associative, so another grouping could differ in the last bit.
    const float expected = r[2] * v[2] + (r[1] * v[1] + r[0] * v[0]);
    EXPECT_EQ(bus.external[0x40 + row], f(expected)) << row;
  }
  EXPECT_EQ(core.m_x[0], 9);
}

TEST_F(Mb86233, state_round_trip_and_text) {
  // The fields get distinct values so that two of them swapped on saving or loading would be
  // noticed. The cycle total is larger than 32 bits can hold.
  core.m_st = 0x12345678;
  core.m_a = 1;
  core.m_b = 2;
  core.m_d = 3;
  core.m_p = 4;
  core.m_alu_r1 = 5;
  core.m_pc = 0x10;
  core.m_ppc = 0x0F;
  core.m_sp = 0x99;
  core.m_x[0] = 0x11;
  core.m_x[1] = 0x22;
  core.m_i[0] = 0x33;
  core.m_i[1] = 0x44;
  core.m_pc_stack[2] = 0x77;
  core.m_r = 0x05;
  core.m_loop[1] = 9;
  core.m_cond[2] = 1;
  core.m_stall = true;
  core.m_halted = true;
  core.m_total_cycles = 123456789012ull;
  core.m_remaining = 55;
  std::vector<u8> image;
  Archive save(image);
  core.serialize(save);
  // The size is pinned at 88 bytes, so adding or removing a saved field fails here; the byte
  // offset used further down depends on the same layout.
  EXPECT_EQ(image.size(), 36u + 20 + 8 + 4 + 12 + 8);

  FlatBus other;
  Core restored(other);
  Archive load{std::span<const u8>(image)};
  restored.serialize(load);
  ASSERT_FALSE(load.failed());
  EXPECT_EQ(restored.state_text(), core.state_text());
  EXPECT_EQ(restored.state_text(),
            "PC=0010 PPC=000f ST=12345678 SP=0099 A=00000001 B=00000002 D=00000003 "
            "P=00000004 R=05 X0=0011 X1=0022 I0=0033 I1=0044");
  EXPECT_TRUE(restored.m_stall);
  EXPECT_TRUE(restored.m_halted);
  EXPECT_EQ(restored.m_total_cycles, 123456789012ull);
  EXPECT_EQ(restored.m_pc_stack[2], 0x77);
  EXPECT_EQ(restored.m_remaining, 0) << "remaining is not part of the state";
  // Saving the restored core again covers the fields that state_text does not print.
  std::vector<u8> again;
  Archive save2(again);
  restored.serialize(save2);
  EXPECT_EQ(again, image);

  // A mask size past three bits, or a short image, is refused.
  auto bad = image;
  // This is byte 73, the sixth of the 12-byte group, and it holds the mask size. 9 needs four
  // bits.
  bad[36 + 20 + 8 + 4 + 5] = 9;
  Archive load_bad{std::span<const u8>(bad)};
  Core c2(other);
  c2.serialize(load_bad);
  EXPECT_TRUE(load_bad.failed());
  Archive load_short{std::span<const u8>(image.data(), image.size() - 1)};
  Core c3(other);
  c3.serialize(load_short);
  EXPECT_TRUE(load_short.failed());
}

// Guest programs are outside input: any word, any register value, any
// address must run without touching anything outside the bus.
TEST_F(Mb86233, random_programs_stay_in_bounds) {
  // The fixed seed gives the same programs in every run, so a failure can be repeated.
  std::mt19937 rng(86233);
  for (int round = 0; round < 200; ++round) {
    for (auto& w : bus.program) w = rng();
    Core x(bus);
    bus.core = &x;
    bus.in_fifo.clear();
    // The FIFO holds just 64 words, so a program that keeps reading it also meets the stall.
    for (int i = 0; i < 64; ++i) bus.in_fifo.push_back(rng());
    x.m_shift = u8(rng());
    x.m_mode = u16(rng());
    ::testing::internal::CaptureStderr();  // unknown encodings warn
    for (int slice = 0; slice < 20; ++slice) {
      x.m_remaining = 500;
      x.run();
      // An instruction starts only while budget is left and costs at most two cycles, so a slice
      // can end one cycle over, at -1, and no lower.
      EXPECT_GE(x.m_remaining, -1);
    }
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace vrn::cpu::mb86233
