/*
 * Runs small hand-assembled programs on the processor core and checks registers, flags, FIFOs and
 * faults against expected values. A test places instruction words in the program memory of a
 * simulated bus, sets core registers directly, then grants a cycle budget and inspects the state
 * left behind. Budgets are counted exactly in many tests, so a change in an instruction's cycle
 * cost can fail a test whose arithmetic is still right. Program, registers and FIFOs persist
 * between runs inside one test, which is how stalls and retries are observed. Table-driven tests
 * build a fresh bus and core for each row instead.
 */
#include "cpu/mb86235/mb86235.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <vector>

#include "state/archive.h"
#include "tests/tools/mb86235_asm/mb86235_asm.h"

namespace vrn::cpu::mb86235 {
namespace {

using namespace mb86235_asm;

// Program and external memory, an input FIFO and an output FIFO of
// `out_capacity` words.
class FlatBus : public Bus {
 public:
  // 64-bit instruction words, zero at start. Tests rely on a zero word running without a visible
  // effect, for example as a delay slot.
  std::vector<u64> program = std::vector<u64>(4096, 0);
  std::vector<u32> external = std::vector<u32>(1 << 20, 0);
  std::deque<u32> in_fifo;
  std::deque<u32> out_fifo;
  // Tests lower this to 1 so that a single queued word makes the FIFO full.
  size_t out_capacity = 16;
  int in_clears = 0, out_clears = 0;

  // The mask matches the 4096-word size, so an address past the end wraps: 0x1001 reads word 1.
  u64 read_program(u32 a) override { return program[a & 0xFFF]; }
  void write_program(u32 a, u64 w) override { program[a & 0xFFF] = w; }
  u32 read_external(u32 a) override { return external[a & 0xFFFFF]; }
  void write_external(u32 a, u32 v) override { external[a & 0xFFFFF] = v; }
  bool in_fifo_empty() override { return in_fifo.empty(); }
  // Uses >= rather than ==, so the FIFO still reads as full if the capacity is set below the
  // number of words already queued.
  bool out_fifo_full() override { return out_fifo.size() >= out_capacity; }
  bool in_fifo_full() override { return in_fifo.size() >= 16; }
  bool out_fifo_empty() override { return out_fifo.empty(); }
  // The queue must hold a word: front() and pop_front() on an empty deque are undefined, so the
  // core has to ask in_fifo_empty() first.
  u32 in_fifo_pop() override {
    const u32 v = in_fifo.front();
    in_fifo.pop_front();
    return v;
  }
  void out_fifo_push(u32 v) override { out_fifo.push_back(v); }
  void in_fifo_clear() override { ++in_clears; in_fifo.clear(); }
  void out_fifo_clear() override { ++out_clears; out_fifo.clear(); }
  // Counts the core's reports of reading an empty input FIFO, so a test can tell one report per
  // stall from repeated ones.
  void in_fifo_waiting() override { ++waits; }
  int waits = 0;
};

// Holds one bus and one core wired to it. The bus is declared before the core because members are
// constructed in declaration order and the core's constructor receives the bus.
class Mb86235 : public ::testing::Test {
 protected:
  Mb86235() : core(bus) {}
  // Writes words at consecutive addresses from `at`, wrapping at 4096. It leaves the core alone,
  // so execution goes on from the current PC, and a test may call it several times to fill
  // separate regions.
  void load(const std::vector<u64>& words, u32 at = 0) {
    for (size_t i = 0; i < words.size(); ++i) bus.program[(at + i) & 0xFFF] = words[i];
  }
  // Runs a budget; returns what is left.
  int run(int budget) {
    // The budget replaces whatever was left rather than adding to it. PC, registers and any stall
    // carry over, so successive calls step through one program.
    core.m_remaining = budget;
    core.run();
    return core.m_remaining;
  }
  FlatBus bus;
  Core core;
};

// Gives the bit pattern of a float, since registers hold raw 32-bit words and results are compared
// bit for bit.
u32 f(float v) { return std::bit_cast<u32>(v); }
// Sets AA[n] through an immediate load.
u64 set_reg(u32 code, u32 value) { return load_imm(value, code); }

TEST_F(Mb86235, branch_has_one_delay_slot) {
  load({control(ctl::branch, 0, to(10)), set_reg(treg::aa0, 1), set_reg(treg::aa0 + 1, 2)});
  load({set_reg(treg::aa0 + 2, 3)}, 10);
  // The four cycles are 2 for the branch, 1 for the delay slot at address 1 and 1 for the target
  // at 10. The run therefore stops with PC at 11, and address 2 is never reached.
  run(4);  // a branch costs two cycles
  EXPECT_EQ(core.m_aa[0], 1u) << "the delay slot runs";
  EXPECT_EQ(core.m_aa[1], 0u) << "the instruction after it does not";
  EXPECT_EQ(core.m_aa[2], 3u);
  EXPECT_EQ(core.m_pc, 11u);
}

TEST_F(Mb86235, branch_in_the_delay_slot_takes_effect_after_the_next_instruction) {
  load({control(ctl::branch, 0, to(10)), control(ctl::branch, 0, to(20)), set_reg(treg::aa0, 9)});
  load({set_reg(treg::aa0 + 1, 1), set_reg(treg::aa0 + 2, 2)}, 10);
  load({set_reg(treg::aa0 + 3, 3)}, 20);
  // Two branches at two cycles each plus one instruction at 10 and one at 20 make 6. The second
  // branch is already pending when address 10 executes, so control goes from 10 straight to 20 and
  // the word at 11 is skipped.
  run(6);
  EXPECT_EQ(core.m_aa[0], 0u);
  EXPECT_EQ(core.m_aa[1], 1u) << "the first target's first instruction is the second delay slot";
  EXPECT_EQ(core.m_aa[2], 0u);
  EXPECT_EQ(core.m_aa[3], 3u);
}

TEST_F(Mb86235, empty_input_fifo_stalls_and_the_retry_modifies_once) {
  // RAM B[AR0++] <- input FIFO, then a marker.
  load({transfer2(treg::in_fifo, mem(true, 0), mode::post_inc, 0, 0) | no_arith_one,
        set_reg(treg::aa0, 5)});
  // The unused cycles are given up, not returned: the result is 0 although the first instruction
  // could not finish.
  EXPECT_EQ(run(10), 0) << "a stall ends the run";
  EXPECT_EQ(core.m_pc, 1u) << "PC moves on";
  EXPECT_EQ(core.m_stall, 1);
  EXPECT_EQ(core.m_stall_address, 0u);
  EXPECT_EQ(core.m_ar[0], 0u) << "no post-increment while stalled";
  EXPECT_EQ(core.m_ram_b[0], 0u);
  bus.in_fifo = {77};
  // One cycle retries the instruction at the stall address 0 and the other runs the marker at 1. A
  // retry that resumed from PC instead would lose the transfer.
  run(2);
  EXPECT_EQ(core.m_ram_b[0], 77u);
  EXPECT_EQ(core.m_ar[0], 1u) << "incremented exactly once";
  EXPECT_EQ(core.m_aa[0], 5u);
}

// The owner hears of every read of the empty input FIFO, on the decoded
// transfers and on the general ones, so that it can hold the core.
TEST_F(Mb86235, a_read_of_the_empty_input_fifo_tells_the_bus) {
  // Each destination gets its own bus and core, so the wait count starts at 0 for both.
  for (u32 dst : {treg::ab0, treg::st}) {
    FlatBus b;
    Core c(b);
    b.program[0] = transfer1(treg::in_fifo, dst, 0, 0, 0) | no_arith_pair;
    // Five cycles are granted but a single wait is expected, because the stall ends the run before
    // a second attempt.
    c.m_remaining = 5;
    c.run();
    EXPECT_EQ(b.waits, 1) << std::hex << dst;
    EXPECT_EQ(c.m_stall, 1);
    b.in_fifo = {0x4000};
    c.m_remaining = 1;
    c.run();
    EXPECT_EQ(b.waits, 1) << "no wait once a word is there";
    EXPECT_EQ(c.m_stall, 0);
  }
}

// The word pairs a FIFO read with an ALU add and a multiply. If the arithmetic ran during the
// stall, it would run again on the retry, so the whole word has to wait: AA2 stays 0 at first,
// then becomes 1.0 + 2.0 = 3.0 together with the transfer.
TEST_F(Mb86235, stalled_transfer_skips_both_arithmetic_units) {
  core.m_aa[0] = f(1.0f);
  core.m_aa[1] = f(2.0f);
  load({transfer1(treg::in_fifo, treg::ab0, 0, 0, 0) |
        alu_mul(alu::fadd, 0, 1, 16 + 2, true, 0, 0, 8 + 1)});
  run(5);
  EXPECT_EQ(core.m_aa[2], 0u);
  EXPECT_EQ(core.m_mb[1], 0u);
  bus.in_fifo = {0x1234};
  run(1);
  EXPECT_EQ(core.m_ab[0], 0x1234u);
  EXPECT_EQ(core.m_aa[2], f(3.0f));
}

// Unlike an empty input FIFO, a full output FIFO does not make the instruction repeat. The word is
// parked in the core and later runs must deliver it before fetching anything.
TEST_F(Mb86235, full_output_fifo_holds_the_word_for_a_later_run) {
  bus.out_capacity = 1;
  bus.out_fifo = {1};
  load({transfer2_imm(42, treg::out_fifo) | no_arith_one, set_reg(treg::aa0, 9)});
  EXPECT_EQ(run(1), 0);
  EXPECT_EQ(core.m_pending_out, 1);
  EXPECT_EQ(run(5), 0) << "still full: nothing runs";
  EXPECT_EQ(core.m_aa[0], 0u);
  bus.out_fifo.clear();
  // A budget of 1 both delivers the parked 42 and executes the register load, so the delivery
  // itself takes no cycle from the budget.
  run(1);
  EXPECT_EQ(bus.out_fifo, std::deque<u32>{42}) << "pushed before the next fetch";
  EXPECT_EQ(core.m_aa[0], 9u);
}

// Every row is a one-word program that must fault. The messages print values in hex, so 24 appears
// as 18 and 30 as 1e.
TEST_F(Mb86235, faults_record_the_first_and_stop_until_reset) {
  struct Case {
    const char* what;
    std::vector<u64> program;
    const char* text;
  } cases[] = {
      {"prp out of range", {load_imm(24, treg::prp)}, "attempting to set prp with a 18"},
      {"pwp out of range", {load_imm(30, treg::pwp)}, "attempting to set pwp with a 1e"},
      {"return with an empty stack", {control(ctl::ret, 0, 0)}, "PC stack underflow"},
      {"group 3", {u64(3) << 61}, "unimplemented opcode type"},
      {"reading the output FIFO", {transfer1(treg::out_fifo, treg::aa0, 0, 0, 0)},
       "illegal get_transfer_reg 32"},
      {"decode mode 12", {transfer2(mem(false, 0), treg::aa0, 12, 0, 0) | no_arith_one},
       "illegal decode_ea type 0c"},
  };
  for (const auto& c : cases) {
    FlatBus b;
    Core x(b);
    for (size_t i = 0; i < c.program.size(); ++i) b.program[i] = c.program[i];
    // Address 1 holds a marker load into AA0. If the core went on after the fault, AA0 would
    // become 1.
    b.program[1] = set_reg(treg::aa0, 1);
    ::testing::internal::CaptureStderr();
    x.m_remaining = 10;
    x.run();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(x.m_faulted) << c.what;
    // rfind with position 0 tests for a prefix only, because the PC and opcode follow the message.
    EXPECT_EQ(x.m_fault_text.rfind(c.text, 0), 0u) << c.what << ": " << x.m_fault_text;
    EXPECT_NE(log.find("[ERROR] mb86235: "), std::string::npos) << c.what;
    EXPECT_EQ(x.m_aa[0], 0u) << c.what << ": the run ends at the fault";
    // A fresh budget shows that the fault itself holds the core, not a used-up cycle count.
    x.m_remaining = 10;
    x.run();
    EXPECT_EQ(x.m_aa[0], 0u) << c.what << ": nothing runs after a fault";
    x.reset();
    EXPECT_FALSE(x.m_faulted);
    EXPECT_TRUE(x.m_fault_text.empty());
  }
}

TEST_F(Mb86235, fault_text_names_pc_and_opcode) {
  // The zero word at address 0 passes without a fault, so the bad word sits at 1. The text must
  // name that address, not a PC that has already moved past it.
  load({0, u64(3) << 61});
  ::testing::internal::CaptureStderr();
  run(3);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(core.m_fault_text, "unimplemented opcode type at pc=001 (opcode 6000000000000000)");
}

TEST_F(Mb86235, fifth_nested_call_overflows_the_stack) {
  // Each call's target is the next call; delay slots are the calls too.
  for (u32 i = 0; i < 6; ++i) bus.program[i] = control(ctl::call, 0, to(i + 1));
  ::testing::internal::CaptureStderr();
  run(10);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(core.m_faulted);
  EXPECT_EQ(core.m_fault_text.rfind("PC stack overflow", 0), 0u) << core.m_fault_text;
  // The refused push leaves the stack pointer at 4, its full depth, instead of moving it past the
  // end.
  EXPECT_EQ(core.m_pcp, 4u);
}

TEST_F(Mb86235, call_and_return_come_back_after_the_delay_slot) {
  load({control(ctl::call, 0, to(20)), set_reg(treg::aa0, 1), set_reg(treg::aa0 + 1, 2),
        set_reg(treg::aa0 + 2, 3)});
  load({control(ctl::ret, 0, 0), set_reg(treg::aa0 + 3, 4)}, 20);
  // Six cycles cover six instructions in the order 0, 1, 20, 21, 2, 3. Call and return are thus
  // charged one cycle each here, while the plain branch takes two.
  run(6);
  EXPECT_EQ(core.m_aa[0], 1u);
  EXPECT_EQ(core.m_aa[3], 4u);
  EXPECT_EQ(core.m_aa[1], 2u) << "returns to the instruction after the call's delay slot";
  EXPECT_EQ(core.m_aa[2], 3u);
  EXPECT_EQ(core.m_pcp, 0u);
}

// The register is written in two parts split at bit 14. The low part keeps 14 bits, so 0xFFFF1
// becomes 0x3FF1 and the upper bits 0xABC000 survive; the high part is shifted up by 14 and leaves
// the low part alone.
TEST_F(Mb86235, external_base_register_halves) {
  core.m_eb = 0xABCDEF;
  core.set_transfer_reg(treg::eb_low, 0xFFFF1);
  EXPECT_EQ(core.m_eb, 0xABC000u | 0x3FF1);
  core.set_transfer_reg(treg::eb_high, 0x12);
  EXPECT_EQ(core.m_eb, (0x12u << 14) | 0x3FF1);
  EXPECT_EQ(core.get_transfer_reg(treg::eb_high), 0x12u);
  EXPECT_EQ(core.get_transfer_reg(treg::eb_low), 0x3FF1u);
}

// Checks both the address returned and the register side effects. With AR0 = 0x100 and AR1 = 0x23,
// post-add by 5 returns the old 0x100 and leaves 0x105, while the mask 3 row adds only 0x23 & 3 =
// 3 and still increments the whole AR1.
TEST_F(Mb86235, effective_addresses) {
  struct Case {
    const char* what;
    u32 mode, a, b, d;
    bool side_b;
    u32 mod;
    u32 expected, ar_a_after, ar_b_after;
  } cases[] = {
      {"AR", mode::ar, 0, 1, 0, false, 0, 0x100, 0x100, 0x23},
      {"AR, +d", mode::post_add, 0, 1, 5, false, 0, 0x100, 0x105, 0x23},
      {"AR - 1 wraps to 14 bits", mode::post_dec, 2, 1, 0, false, 0, 0, 0x3FFF, 0x23},
      {"AR + AR, AR[b]++", mode::ar_plus_ar_inc, 0, 1, 0, false, 0, 0x123, 0x100, 0x24},
      {"side A splits AR[b] >> 7", 8, 0, 1, 0, false, 0, 0x100, 0x100, 0x23},
      {"side B splits AR[b] & 0x7F", 8, 0, 1, 0, true, 0, 0x123, 0x100, 0x23},
      {"AR + AR + d", mode::ar_ar_disp, 0, 1, 2, false, 0, 0x125, 0x100, 0x23},
      {"mask 3 with MOD 0", mode::masked_inc, 0, 1, 0, false, 0, 0x103, 0x100, 0x24},
      {"mask 511 on side B", mode::masked_inc, 0, 1, 0, true, 0x0700, 0x123, 0x100, 0x24},
  };
  for (const auto& c : cases) {
    FlatBus b;
    Core x(b);
    // Reloaded for each row because decode_ea changes the registers it uses.
    x.m_ar[0] = 0x100;
    x.m_ar[1] = 0x23;
    x.m_ar[2] = 0;
    x.m_mod = c.mod;
    EXPECT_EQ(x.decode_ea(c.mode, c.a, c.b, c.d, c.side_b), c.expected) << c.what;
    EXPECT_EQ(x.m_ar[c.a], c.ar_a_after) << c.what;
    EXPECT_EQ(x.m_ar[c.b], c.ar_b_after) << c.what;
  }
}

TEST_F(Mb86235, ram_a_routes_high_addresses_to_external_memory) {
  // The low bits 0x123 are there to be ignored: only the page part joins the address, so 0x0456
  // reads external word 0x1C456, while 0x0055 stays in internal RAM.
  core.m_eb = 0x1C000 | 0x123;  // page bits 14 and up
  bus.external[0x1C000 | 0x0456] = 99;
  EXPECT_EQ(core.read_ram_a(0x0456), 99u);
  core.write_ram_a(0x0055, 7);
  EXPECT_EQ(core.m_ram_a[0x55], 7u);
  core.write_ram_a(0x0800, 8);
  EXPECT_EQ(bus.external[0x1C800], 8u);
}

// One ALU operation with its operands, expected result and flags. In the rows, 0x8 goes with a
// zero result, 0x10 with a negative one and 0x100 with a clamp that took effect.
struct AluCase {
  const char* what;
  u32 o, x, y;   // y is the shift count for operations that take one
  u32 result;    // into AA2
  u32 flags;     // ST bits 1-4, 8-11 after
};

TEST_F(Mb86235, alu_operations) {
  // Subtractions and compares work as y - x: the clamped subtract of 9 and 2 gives -7, which is
  // stored as 0 with the zero and limit flags. A compare of 3 and 2 gives -1, hence the negative
  // flag.
  const AluCase cases[] = {
      {"add", alu::fadd, f(1.5f), f(2.0f), f(3.5f), 0},
      {"clamped add stores 0 and sets limit", alu::fadd_clamp, f(-5.0f), f(2.0f), 0, 0x100 | 0x8},
      {"subtract y - x", alu::fsub, f(1.0f), f(0.5f), f(-0.5f), 0x10},
      {"compare equal", alu::fcmp, f(2.0f), f(2.0f), 0, 0x8},
      {"absolute value", alu::fabs, f(-4.0f), 0, f(4.0f), 0},
      {"exponent up", alu::exp_up, f(1.0f), 1, f(2.0f), 0},
      {"exponent down", alu::exp_down, f(-3.0f), 1, f(-1.5f), 0},
      {"reciprocal of zero", alu::recip, 0, 0, 0x7F800000, 0x800},
      {"reciprocal square root", alu::rsqrt, f(4.0f), 0, f(0.5f), 0},
      {"integer to float", alu::itof, u32(-2), 0, f(-2.0f), 0x10},
      {"float to integer truncates", alu::ftoi, f(-2.7f), 0, u32(-2), 0x10},
      {"float to integer out of range", alu::ftoi, f(3e9f), 0, 0x80000000, 0x10},
      {"byte above 255", alu::ftob, f(300.0f), 0, 255, 0x4},
      {"byte of exactly 255 does not overflow", alu::ftob, f(255.0f), 0, 255, 0},
      {"byte of 255.5 truncates without overflow", alu::ftob, f(255.5f), 0, 255, 0},
      {"byte of 256 overflows", alu::ftob, f(256.0f), 0, 255, 0x4},
      {"byte of a negative", alu::ftob, f(-1.0f), 0, 0, 0x2 | 0x8},
      {"integer add", alu::add, 5, 7, 12, 0},
      {"integer clamped subtract", alu::sub_clamp, 9, 2, 0, 0x100 | 0x8},
      {"integer compare", alu::cmp, 3, 2, 0, 0x10},
      {"xor of equals is zero", alu::xor_, 0x55, 0x55, 0, 0x8},
      {"not of all ones", alu::not_, 0xFFFFFFFF, 0, 0, 0x8},
      {"logical right shift", alu::shr, 0x80000000, 4, 0x08000000, 0},
      {"arithmetic right shift", alu::sar, 0x80000000, 4, 0xF8000000, 0x10},
      {"left shift by 33 uses 1", alu::shl, 1, 1, 2, 0},
  };
  for (const auto& c : cases) {
    FlatBus b;
    Core x(b);
    x.m_aa[0] = c.x;
    x.m_aa[1] = c.y;
    // The shift-count operations take the second field as the count.
    const bool count = c.o == alu::exp_up || c.o == alu::exp_down || c.o >= alu::shr;
    // Copying AA7 to itself fills the transfer half of the word without changing anything, so what
    // the test sees comes from the ALU. Later tests use the same filler.
    b.program[0] = transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) |
                   one_alu(c.o, 0, count ? c.y : 1, 16 + 2);
    x.m_remaining = 1;
    x.run();
    // Compares are checked by their flags alone; the 0 in their result column is not tested.
    if (c.o != alu::fcmp && c.o != alu::cmp) {
      EXPECT_EQ(x.m_aa[2], c.result) << c.what;
    }
    // The mask 0xF1E keeps ST bits 1-4 and 8-11, so unrelated status bits cannot fail a row.
    EXPECT_EQ(x.status() & 0xF1E, c.flags) << c.what;
  }
}

// Starts with the limit flag set and adds 1.0 + 1.0 twice. The sum needs no clamping, so only the
// choice of operation decides whether the old flag survives.
TEST_F(Mb86235, limit_flag_rules) {
  core.m_flags[Core::f_limit] = 1;
  core.m_aa[0] = f(1.0f);
  core.m_aa[1] = f(1.0f);
  load({transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::fadd, 0, 1, 16 + 2),
        transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::fadd_clamp, 0, 1, 16 + 2)});
  run(1);
  EXPECT_EQ(core.m_flags[Core::f_limit], 1u) << "plain add leaves limit alone";
  run(1);
  EXPECT_EQ(core.m_flags[Core::f_limit], 0u) << "a clamping add clears it first";
}

// Both words carry the same pr(1) field. The shift takes it as a number and leaves PRP at 5; the
// add treats it as an operand to read, which advances PRP to 6.
TEST_F(Mb86235, shift_count_field_never_reads_the_pr_queue) {
  core.m_aa[0] = 1;
  core.m_prp = 5;
  load({transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::shr, 0, pr(1), 16 + 2),
        transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::add, 0, pr(1), 16 + 2)});
  run(1);
  EXPECT_EQ(core.m_prp, 5u);
  run(1);
  EXPECT_EQ(core.m_prp, 6u) << "an operand read moves it";
}

TEST_F(Mb86235, multiplier_flags) {
  // 1e30 squared is 1e60, far above the largest 32-bit float, so the product is infinite.
  core.m_ma[0] = f(1e30f);
  core.m_ma[1] = f(1e30f);
  core.m_ma[2] = f(2.0f);
  load({transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_mul(true, 0, 1, 3),
        transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_mul(true, 2, 2, 4),
        transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_mul(false, 2, 2, 5)});
  run(1);
  EXPECT_TRUE(core.status() & (1u << 18)) << "infinity";
  run(1);
  EXPECT_EQ(core.m_ma[4], f(4.0f));
  EXPECT_TRUE(core.status() & (1u << 18)) << "infinity stays through finite products";
  core.set_transfer_reg(treg::st, 0);
  EXPECT_FALSE(core.status() & (1u << 18)) << "a status write clears it";
  run(1);
  // An integer multiply works on the raw bits and keeps the low 32: 2.0f is 0x40000000, whose
  // square is 2^60, so the expected word is 0.
  EXPECT_EQ(core.m_ma[5], u32(u64(f(2.0f)) * u64(f(2.0f))));
}

// The transfers read their sources before the arithmetic and write them after it, so they win. The
// ALU's 3.0 for AA0 and the multiplier's 0x77 * 0x77 for MB2 are both overwritten by the old
// values.
TEST_F(Mb86235, group0_type0_writes_back_the_values_from_before_the_arithmetic) {
  core.m_aa[0] = f(1.0f);
  core.m_aa[1] = f(2.0f);
  core.m_mb[2] = 0x77;
  // r1 = AA0, r2 = MB2; the ALU writes AA0 <- AA0 + AA1 at the same time.
  load({double_transfer1(0, 0, 0, 0, 0, 0, treg::aa0, 2) |
        alu_mul(alu::fadd, 0, 1, 16 + 0, false, 8 + 2, 8 + 2, 8 + 2)});
  run(1);
  EXPECT_EQ(core.m_aa[0], f(1.0f));
  EXPECT_EQ(core.m_mb[2], 0x77u);
}

TEST_F(Mb86235, double_transfer_with_one_operation) {
  // Path 1: RAM A[AR1] -> MA4 (its address register field is the top of the
  // destination field); path 2: MB5 -> RAM B[AR1 + ...] with its own fields.
  core.m_ar[1] = 0x10;
  core.m_ram_a[0x10] = 123;
  core.m_mb[5] = 456;
  core.m_aa[0] = 2;
  core.m_aa[1] = 3;
  load({double_transfer2(2, 0, 4, mode::ar, 0, 1, 5, 4, mode::ar_disp, 3) |
        one_alu(alu::add, 0, 1, 16 + 2)});
  run(1);
  EXPECT_EQ(core.m_ma[4], 123u);
  // The displacement 3 is added to AR1 without changing it, so the word lands at 0x13 while path 1
  // reads 0x10 through the same register.
  EXPECT_EQ(core.m_ram_b[0x10 + 3], 456u);
  EXPECT_EQ(core.m_aa[2], 5u);
}

TEST_F(Mb86235, repeat_and_loop_modes) {
  // Repeat: the next instruction runs RPC times.
  load({control(ctl::repeat, 0, 3),
        transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::add, 0, constant(1), 16),
        set_reg(treg::ab0, 1)});
  run(1);
  // ST bit 14 is set while a repeat is in progress; the three runs of the add then clear it, leave
  // AA0 at 3 and let PC move on to 2.
  EXPECT_TRUE(core.status() & 0x4000);
  run(3);
  EXPECT_FALSE(core.status() & 0x4000);
  EXPECT_EQ(core.m_aa[0], 3u);
  EXPECT_EQ(core.m_pc, 2u);
  // Loop: a loop end with LPC 3 branches back twice.
  FlatBus b;
  Core x(b);
  b.program[0] = control(ctl::loop, 0, 3);
  b.program[1] = transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::add, 0, constant(1), 16);
  b.program[2] = control(ctl::loop_end, 0, 0xFFF & u32(-2));  // back to 1 (PC is 3 here)
  b.program[3] = 0;  // delay slot: nothing
  // A branch to itself parks the core so that it can use up the rest of the generous budget
  // without running further code that matters.
  b.program[4] = control(ctl::branch, 0, to(4));
  x.m_remaining = 40;
  x.run();
  // The body runs once on the way in and once for each of the two branches back, giving 3. Bit 15
  // of ST, the loop flag, must be clear afterwards.
  EXPECT_EQ(x.m_aa[0], 3u);
  EXPECT_FALSE(x.status() & 0x8000);
}

TEST_F(Mb86235, transform_program) {
  // out[i] = m[i][0] v0 + m[i][1] v1 + m[i][2] v2, matrix rows in RAM A,
  // the vector in RAM B, the results pushed to the output FIFO.
  const float m[9] = {0.5f, -1.25f, 2.0f, 3.0f, 0.125f, -0.75f, 1.5f, 2.25f, -3.5f};
  const float v[3] = {1.75f, -2.5f, 0.3f};
  for (int i = 0; i < 9; ++i) core.m_ram_a[i] = f(m[i]);
  for (int i = 0; i < 3; ++i) core.m_ram_b[i] = f(v[i]);
  std::vector<u64> p;
  p.push_back(load_imm(0, treg::ar0));  // AR0: matrix pointer
  for (int row = 0; row < 3; ++row) {
    // The vector pointer has advanced to 3 by the end of a row and must restart, while AR0 runs on
    // through the nine matrix elements.
    p.push_back(load_imm(0, treg::ar0 + 1));  // AR1: vector pointer
    // MA0..MA2 <- RAM A[AR0++], MB0..MB2 <- RAM B[AR1++].
    for (u32 k = 0; k < 3; ++k) {
      p.push_back(transfer2(mem(false, 0), treg::ma0 + k, mode::post_inc, 0, 0) | no_arith_one);
      p.push_back(transfer2(mem(true, 1), treg::mb0 + k, mode::post_inc, 0, 0) | no_arith_one);
    }
    // Products into AA0..AA2 (each multiply reads MA k, MB k).
    for (u32 k = 0; k < 3; ++k)
      p.push_back(transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_mul(true, k, 8 + k, 16 + k));
    // AA3 = AA1 + AA0, then AA3 = AA2 + AA3.
    p.push_back(transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::fadd, 0, 1, 16 + 3));
    // The order of the additions is part of the result, since float addition is not associative.
    // The expected value below groups its terms the same way so that the bits can match exactly.
    p.push_back(transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::fadd, 3, 2, 16 + 3));
    p.push_back(transfer2(treg::aa0 + 3, treg::out_fifo, 0, 0, 0) | no_arith_one);
  }
  // p.size() is read before the word is appended, so it equals this word's own address and the
  // branch targets itself.
  p.push_back(control(ctl::branch, 0, to(u32(p.size()))));
  load(p);
  // Each row takes 13 words, so the program has 1 + 3 * 13 + 1 = 41. One cycle per word is enough
  // to reach the last push to the FIFO.
  run(int(p.size()));
  ASSERT_FALSE(core.m_faulted) << core.m_fault_text;
  ASSERT_EQ(bus.out_fifo.size(), 3u);
  for (int row = 0; row < 3; ++row) {
    const float* r = m + 3 * row;
    const float expected = r[2] * v[2] + (r[1] * v[1] + r[0] * v[0]);
    EXPECT_EQ(bus.out_fifo[row], f(expected)) << row;
  }
}

// Fills fields with distinct non-default values, since a field left at its reset value would look
// restored even if it were skipped. PRP 23 and RAM index 1023 sit at the top of their ranges.
TEST_F(Mb86235, state_round_trip_and_text) {
  core.m_ram_a[3] = 1;
  core.m_ram_b[1023] = 2;
  core.m_pc = 0x123;
  core.m_ppc = 0x122;
  core.m_ar[7] = 0x3FFF;
  core.m_prp = 23;
  core.m_pwp = 4;
  core.m_pcp = 2;
  core.m_pc_stack[1] = 0x55;
  core.set_status(0x8000 | (1u << 19) | 0x8);
  core.m_mod = 0x7700;
  core.m_pending_out = 1;
  core.m_pending_value = 0xCAFE;
  core.m_instructions = 1234567;
  std::vector<u8> image;
  Archive save(image);
  core.serialize(save);
  // Pins the layout: the offsets of the damaged bytes below are sums of section sizes and must be
  // reworked if a field is added, removed or moved ahead of them.
  EXPECT_EQ(image.size(), 8604u);
  FlatBus other;
  Core restored(other);
  // Braces are needed here; with parentheses the line would declare a function. Inside this test
  // the name also hides the fixture's load().
  Archive load{std::span<const u8>(image)};
  restored.serialize(load);
  ASSERT_FALSE(load.failed());
  EXPECT_EQ(restored.state_text(), core.state_text());
  EXPECT_EQ(restored.m_instructions, 1234567u);
  EXPECT_EQ(restored.m_pending_value, 0xCAFEu);
  std::vector<u8> again;
  Archive save2(again);
  restored.serialize(save2);
  // Saving the restored core again compares every serialized byte, including fields that the text
  // form does not print.
  EXPECT_EQ(again, image);

  // Each case puts one out-of-range byte into a good image. PRP must stay below 24, PCP may be at
  // most 4 and a flag must be 0 or 1; loading has to report failure through the archive.
  struct Bad {
    const char* what;
    size_t offset;
    u8 value;
  } bad_cases[] = {
      {"PRP 24", 8192 + 12 + 160 + 20, 24},
      {"PWP 200", 8192 + 12 + 160 + 24, 200},
      {"PCP 5", 8192 + 12 + 160 + 28 + 96 + 4 + 56 + 4, 5},
      {"flag word 2", 8192 + 12 + 160 + 28 + 96 + 4, 2},
  };
  for (const auto& c : bad_cases) {
    // A fresh copy per case, so only one byte is wrong at a time.
    auto bad = image;
    bad[c.offset] = c.value;
    Core x(other);
    Archive l{std::span<const u8>(bad)};
    x.serialize(l);
    EXPECT_TRUE(l.failed()) << c.what;
  }
  // One byte short of a full image, which must fail even though nearly all fields can be read.
  Archive short_load{std::span<const u8>(image.data(), image.size() - 1)};
  Core y(other);
  y.serialize(short_load);
  EXPECT_TRUE(short_load.failed());
}

TEST_F(Mb86235, state_text_format) {
  // PC prints as three hex digits, so 0x1ABC must appear as abc. The comparison covers the start
  // of the text only, and a fresh core's ST is not zero there.
  core.m_pc = 0x1ABC;
  core.m_ar[0] = 0x12;
  const std::string text = core.state_text();
  EXPECT_EQ(text.rfind("PC=abc PPC=000 ST=08000000 MOD=0000 SP=000 EB=000000 EO=000000 RPC=0000 "
                       "LPC=0000 PRP=00 PWP=00 PCP=0 AR=0012 0000",
                       0),
            0u)
      << text;
}

}  // namespace
}  // namespace vrn::cpu::mb86235
