// Program flow: jumps, calls and returns with their delay slots, hardware
// loops, circular buffers, register codes, the stacks, deferred MODE1 writes
// and interrupts.
#include <string>

#include "sharc_fixture.h"

namespace sharc_test {
namespace {

// Runs short assembled programs on a fresh core and checks either the order of executed addresses
// or the registers, flags and stacks left behind. Programs start at P, and a step count passed to
// run decides how far they get, unless they reach an idle instruction first. Traces record from
// the trace_pcs call onwards, so it comes before the steps of interest. Interrupt tests set
// m_pending by hand between two runs, because a request is looked at when a run starts. MODE1
// writes take effect one instruction late, which is why many programs place another instruction
// after one.
constexpr u32 P = reset_start;  // first instruction executed after a reset
constexpr u32 S = 0x20100;      // a subroutine
u64 set(u32 reg, u32 value) { return sa::load_immediate(sa::R(reg), value); }

// The length of pcs is also the number of instructions to run, so each listed address is one step.
// Listed addresses may have no code loaded, such as S and S + 1 in the first case; there the core
// simply steps on.
struct FlowCase {
  const char* name;
  std::vector<std::pair<u32, std::vector<u64>>> code;  // address, words
  std::vector<u32> pcs;                                // executed in this order
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// FlowCase. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

class FlowOrder : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowOrder, ExecutesInOrder) {
  const FlowCase& c = GetParam();
  auto s = std::make_unique<Sharc>();
  for (const auto& [address, words] : c.code) s->load(address, words);
  // Tracing has to be on before run, or the first addresses would be missing from the comparison.
  s->trace_pcs();
  s->run(i32(c.pcs.size()));
  EXPECT_EQ(s->trace, c.pcs);
}

// A branch with this flag runs the two instructions after it before control moves: P, P + 1, P +
// 2, then the target.
const sa::Flow db{.delayed = true};

// Failing conditions use eq, which is false because no compute has set the zero flag. Relative and
// short branches count from their own address, so -1 at P + 1 leads to P. A plain call returns to
// P + 1, a delayed one to P + 3, behind its slots. The indirect jump adds I8 and M9, giving S + 3.
// For loops the second argument is the body length, starting right after the loop instruction.
const FlowCase flow_cases[] = {
    {"jump", {{P, {sa::jump(S)}}}, {P, S, S + 1}},
    {"delayed jump runs two slots first", {{P, {sa::jump(S, sa::forever, db)}}},
     {P, P + 1, P + 2, S, S + 1}},
    {"jump whose condition fails falls through", {{P, {sa::jump(S, sa::eq)}}},
     {P, P + 1, P + 2}},
    {"call and return", {{P, {sa::call(S)}}, {S, {sa::nop(), sa::rts()}}},
     {P, S, S + 1, P + 1, P + 2}},
    {"delayed call returns after its delay slots",
     {{P, {sa::call(S, sa::forever, db)}}, {S, {sa::rts(sa::forever, 0, db)}}},
     {P, P + 1, P + 2, S, S + 1, S + 2, P + 3}},
    {"relative call", {{P, {sa::call_relative(0x20)}}, {P + 0x20, {sa::rts()}}},
     {P, P + 0x20, P + 1}},
    {"delayed relative call", {{P, {sa::call_relative(0x20, sa::forever, db)}}, {P + 0x20, {sa::rts()}}},
     {P, P + 1, P + 2, P + 0x20, P + 3}},
    {"relative jump backwards", {{P, {sa::nop(), sa::jump_relative(-1)}}}, {P, P + 1, P, P + 1}},
    {"short jump with compute", {{P, {sa::jump_short(5)}}}, {P, P + 5}},
    {"short call with compute", {{P, {sa::call_short(8)}}, {P + 8, {sa::rts()}}},
     {P, P + 8, P + 1}},
    {"indirect jump", {{P, {sa::load_immediate(sa::I(8), S), sa::load_immediate(sa::M(9), 3),
                             sa::jump_indirect(8, 9)}}},
     {P, P + 1, P + 2, S + 3}},
    {"return whose condition fails", {{P, {sa::rts(sa::eq), sa::nop()}}}, {P, P + 1, P + 2}},
    {"jump else transfer takes the jump", {{P, {sa::jump_short_else_dm(4, sa::forever, true, 0, 0, 0)}}},
     {P, P + 4}},
    {"a loop body of one instruction", {{P, {sa::loop_count(3, 1), sa::nop(), sa::nop()}}},
     {P, P + 1, P + 1, P + 1, P + 2}},
    {"a loop body of two instructions", {{P, {sa::loop_count(2, 2), sa::nop(), sa::nop(), sa::nop()}}},
     {P, P + 1, P + 2, P + 1, P + 2, P + 3}},
};
INSTANTIATE_TEST_SUITE_P(Sharc, FlowOrder, ::testing::ValuesIn(flow_cases));

TEST(SharcFlow, CallPushesTheReturnAddress) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::call(S, sa::forever, db)});
  // One step runs the call but neither delay slot, so the return address is already pushed before
  // the slots execute.
  s->run(1);
  EXPECT_EQ(s->core.pcstk(), P + 3);
  EXPECT_EQ(s->core.pcstkp(), 1u);
  EXPECT_EQ(s->core.stky() & cpu::sharc::stky_pc_empty, 0u);
}

TEST(SharcFlow, ConditionsFollowTheFlags) {
  struct Case {
    u32 astat;
    u32 mode1;
    u32 cond;
    bool taken;
  };
  // For integer flags, lt is AN (4) exclusive-or AV (2): either alone means less, 4 | 2 does not.
  // With MODE1 bit 13 set, AV no longer counts, so 4 | 2 is less again. With the float flag 0x400,
  // a negative zero result (4 | 1) is not less than zero, while le accepts a negative one.
  const Case cases[] = {
      {1, 0, sa::eq, true},       {0, 0, sa::eq, false},        {0, 0, sa::ne, true},
      {4, 0, sa::lt, true},       {4 | 2, 0, sa::lt, false},    {4 | 2, 1u << 13, sa::lt, true},
      {2, 0, sa::lt, true},       {0x400 | 4 | 1, 0, sa::lt, false},
      {1, 0, sa::le, true},       {0x400 | 4, 0, sa::le, true}, {2, 0, sa::le, true},
      {0, 0, sa::gt, true},       {4, 0, sa::ge, false},        {8, 0, sa::ac, true},
      {0x40, 0, sa::ms, true},    {0x800, 0, sa::sv, true},     {0x1000, 0, sa::not_sz, false},
      {1u << 18, 0, sa::tf, true}, {0, 0, sa::never, false},    {0, 0, sa::always, true},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<Sharc>();
    // MODE1 is loaded before ASTAT so that its deferred write has taken effect when the
    // conditional compute runs. Swapped, the compute would still see the old MODE1 and the bit 13
    // case would fail.
    s->program({sa::load_immediate(sa::mode1, c.mode1), sa::load_immediate(sa::astat, c.astat),
                sa::compute(sa::alu(sa::inc, 0, 0, 0), c.cond)});
    s->run(3);
    EXPECT_EQ(s->core.r(0), c.taken ? 1u : 0u)
        << "cond " << c.cond << " astat " << std::hex << c.astat;
  }
}

TEST(SharcFlow, FlagInputsAreConditions) {
  auto s = std::make_unique<Sharc>();
  // Set from outside the program, as an input pin would be; flag 1 keeps its reset state of 0, so
  // its inverted condition holds.
  s->core.m_flag[2] = 1;
  s->program({sa::compute(sa::alu(sa::inc, 0, 0, 0), sa::flag2_in),
              sa::compute(sa::alu(sa::inc, 1, 1, 1), sa::flag1_in),
              sa::compute(sa::alu(sa::inc, 2, 2, 2), sa::not_flag1_in)});
  s->run(3);
  EXPECT_EQ(s->core.r(0), 1u);
  EXPECT_EQ(s->core.r(1), 0u);
  EXPECT_EQ(s->core.r(2), 1u);
}

// ---- loops ----------------------------------------------------------------

TEST(SharcLoop, CounterLoopsRunTheirCountForEveryBodyLength) {
  // Bodies of one to four instructions are each tried, because the end test looks back a different
  // distance in short and long loops.
  for (int body = 1; body <= 4; ++body) {
    auto s = std::make_unique<Sharc>();
    std::vector<u64> prog = {sa::loop_count(5, body)};
    for (int k = 0; k < body; ++k) prog.push_back(sa::compute(sa::alu(sa::inc, 0, 0, 0)));
    prog.push_back(sa::compute(sa::alu(sa::inc, 1, 1, 1)));
    prog.push_back(sa::idle());
    s->program(prog);
    // The limit is far above need: the longest case takes 23 instructions (1 + 5 * 4 + 2) before
    // the core idles.
    s->run(1000);
    EXPECT_EQ(s->core.r(0), u32(5 * body)) << "body " << body;
    EXPECT_EQ(s->core.r(1), 1u) << "body " << body;
    EXPECT_EQ(s->core.loop_depth(), 0u);
    // A loop takes an entry on the PC stack as well as on the loop stack, so leaving it must empty
    // both.
    EXPECT_NE(s->core.stky() & cpu::sharc::stky_loop_empty, 0u);
    EXPECT_NE(s->core.stky() & cpu::sharc::stky_pc_empty, 0u);
  }
}

TEST(SharcLoop, CountFromARegister) {
  auto s = std::make_unique<Sharc>();
  s->program({set(3, 7), sa::loop_ureg(sa::R(3), 1), sa::compute(sa::alu(sa::inc, 0, 0, 0)),
              sa::idle()});
  s->run(100);
  EXPECT_EQ(s->core.r(0), 7u);
}

TEST(SharcLoop, NestedLoopsMultiply) {
  auto s = std::make_unique<Sharc>();
  // The outer body of three holds the inner loop instruction, the inner body and the R1 increment.
  // The inner loop is therefore set up anew on each pass: 3 * 4 = 12 increments of R0 and 3 of R1.
  s->program({sa::loop_count(3, 3), sa::loop_count(4, 1),
              sa::compute(sa::alu(sa::inc, 0, 0, 0)), sa::compute(sa::alu(sa::inc, 1, 1, 1)),
              sa::idle()});
  s->run(1000);
  EXPECT_EQ(s->core.r(0), 12u);
  EXPECT_EQ(s->core.r(1), 3u);
  EXPECT_EQ(s->core.loop_depth(), 0u);
}

TEST(SharcLoop, ImmediateCountOfZeroLoadsZero) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::loop_count(0, 1), sa::nop()});
  // Stops right after the loop instruction, so this checks what it loads and pushes, not how many
  // passes follow.
  s->run(1);
  EXPECT_EQ(s->core.curlcntr(), 0u);
  EXPECT_EQ(s->core.loop_depth(), 1u);
}

TEST(SharcLoop, UntilLoopEndsOnItsCondition) {
  // R0 counts down from 6; the end test at the last body instruction sees
  // the flags of the decrement before it. I0 counts the passes.
  auto s = std::make_unique<Sharc>();
  // The passes are counted in I0 because an index modify leaves the ALU flags alone. A compute in
  // its place would overwrite the zero flag that the end test needs.
  s->program({set(0, 6), sa::loop_until(sa::eq, 2), sa::compute(sa::alu(sa::dec, 0, 0, 0)),
              sa::modify_immediate(0, 1), sa::idle()});
  s->run(1000);
  EXPECT_EQ(s->core.r(0), 0u);
  EXPECT_EQ(s->core.read_ureg(sa::I(0)), 6u);
  EXPECT_EQ(s->core.loop_depth(), 0u);
}

TEST(SharcLoop, LongUntilLoopTestsFlagsFromTwoInstructionsBack) {
  // In a four-instruction body the end test sees the flags as they stood at
  // the start of the instruction two before the last: those of the
  // decrement, not of the pass that follows it (which never gives zero).
  auto s = std::make_unique<Sharc>();
  // R5 is 1, so the pass clears the zero flag on each round. If the end test saw those flags, R0
  // would run on past 0 instead of stopping after three passes.
  s->program({set(0, 3), set(5, 1), sa::loop_until(sa::eq, 4),
              sa::compute(sa::alu(sa::dec, 0, 0, 0)), sa::compute(sa::alu(sa::pass, 6, 5, 5)),
              sa::modify_immediate(0, 1), sa::nop(), sa::idle()});
  s->run(1000);
  EXPECT_EQ(s->core.r(0), 0u);
  EXPECT_EQ(s->core.read_ureg(sa::I(0)), 3u);
  EXPECT_EQ(s->core.loop_depth(), 0u);
}

TEST(SharcLoop, JumpWithLoopAbortLeavesTheLoop) {
  auto s = std::make_unique<Sharc>();
  // The jump is the last instruction of the two-instruction body and targets the idle at P + 4.
  // The abort drops the loop's entries from both stacks; without it they would stay behind after
  // the jump.
  s->program({sa::loop_count(10, 2), sa::compute(sa::alu(sa::inc, 0, 0, 0)),
              sa::jump(P + 4, sa::forever, {.abort_loop = true}), sa::nop(), sa::idle()});
  s->run(100);
  EXPECT_EQ(s->core.r(0), 1u);
  EXPECT_EQ(s->core.loop_depth(), 0u);
  EXPECT_EQ(s->core.pcstkp(), 0u);
}

// ---- addressing -----------------------------------------------------------

TEST(SharcAddressing, CircularBuffersWrap) {
  struct Case {
    const char* name;
    u32 base, length, index, modifier, expected;
  };
  // One correction by the length is applied. For example, 0x107 + 3 = 0x10A is at or past 0x108,
  // so 8 is subtracted, giving 0x102; 0x101 - 2 = 0xFF is below 0x100, so 8 is added, giving
  // 0x107.
  const Case cases[] = {
      {"landing on base plus length wraps to base", 0x100, 8, 0x104, 4, 0x100},
      {"past the end wraps by the length", 0x100, 8, 0x107, 3, 0x102},
      {"below the base wraps upwards", 0x100, 8, 0x101, 0xFFFFFFFE, 0x107},
      {"inside the buffer no wrap", 0x100, 8, 0x101, 2, 0x103},
      {"length zero never wraps", 0x100, 0, 0x104, 4, 0x108},
  };
  for (const Case& c : cases) {
    // One register from each address generator: I0 to I7 and I8 to I15.
    for (u32 reg : {2u, 11u}) {
      auto s = std::make_unique<Sharc>();
      // B must be loaded before I, because writing a base register also copies the value into the
      // index register of the same number.
      s->program({sa::load_immediate(sa::B(reg), c.base), sa::load_immediate(sa::L(reg), c.length),
                  sa::load_immediate(sa::I(reg), c.index), sa::load_immediate(sa::M(reg), c.modifier),
                  sa::modify(reg, reg)});
      s->run(5);
      EXPECT_EQ(s->core.read_ureg(sa::I(reg)), c.expected) << c.name << " I" << reg;
    }
  }
}

TEST(SharcAddressing, PostModifiedTransfersWalkACircularBuffer) {
  auto s = std::make_unique<Sharc>();
  for (u32 k = 0; k < 3; ++k) s->core.write_dm(0x20200 + k, 10 + k);
  // Four reads through a three-word buffer come back to its start.
  s->program({sa::load_immediate(sa::B(1), 0x20200), sa::load_immediate(sa::L(1), 3),
              sa::load_immediate(sa::M(1), 1),
              sa::ureg_transfer(true, false, false, sa::R(0), 1, 1),
              sa::ureg_transfer(true, false, false, sa::R(1), 1, 1),
              sa::ureg_transfer(true, false, false, sa::R(2), 1, 1),
              sa::ureg_transfer(true, false, false, sa::R(3), 1, 1)});
  // I1 has no load of its own; the write to B1 set it to 0x20200. After 0x20202 the index wraps,
  // so the fourth read returns 10 again.
  s->run(7);
  EXPECT_EQ(s->core.r(0), 10u);
  EXPECT_EQ(s->core.r(1), 11u);
  EXPECT_EQ(s->core.r(2), 12u);
  EXPECT_EQ(s->core.r(3), 10u);
}

TEST(SharcAddressing, PreModifyLeavesTheIndex) {
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(0x20305, 99);
  s->program({sa::load_immediate(sa::I(3), 0x20300), sa::load_immediate(sa::M(4), 5),
              sa::ureg_transfer(false, false, false, sa::R(7), 3, 4),
              sa::dreg_modify(false, false, false, 8, 3, 5),
              sa::dreg_modify(false, true, true, 8, 3, -2)});
  s->run(5);
  EXPECT_EQ(s->core.r(7), 99u);
  // The second transfer also forms 0x20300 + 5 without storing the sum, which is why it finds the
  // same 99.
  EXPECT_EQ(s->core.r(8), 99u);
  EXPECT_EQ(s->core.read_dm(0x20300), 99u);
  // The last transfer modifies afterwards: R8 is stored at 0x20300 first, then I3 becomes 0x20300
  // - 2.
  EXPECT_EQ(s->core.read_ureg(sa::I(3)), 0x202FEu);
}

TEST(SharcAddressing, TransferReadsItsSourceBeforeTheCompute) {
  // R0 is stored as it was; the compute's result lands in R0 afterwards, and
  // a load into R1 wins over the compute writing R1.
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(0x20401, 55);
  // I0 steps from 0x20400 to 0x20401 after the store, so the load that follows reads the prepared
  // 55.
  s->program({set(0, 5), sa::load_immediate(sa::I(0), 0x20400), sa::load_immediate(sa::M(0), 1),
              sa::ureg_transfer(true, false, true, sa::R(0), 0, 0, sa::alu(sa::inc, 0, 0, 0)),
              sa::ureg_transfer(true, false, false, sa::R(1), 0, 0, sa::alu(sa::inc, 1, 0, 0))});
  s->run(5);
  EXPECT_EQ(s->core.read_dm(0x20400), 5u);
  EXPECT_EQ(s->core.r(0), 6u);
  // The compute in the same instruction gives 6 + 1 = 7 for R1, and the loaded value must replace
  // it.
  EXPECT_EQ(s->core.r(1), 55u);
}

TEST(SharcAddressing, DualMoveUsesBothBuses) {
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(0x20500, 7);
  s->core.write_pm32(0x21000, 0xCAFEBABE);
  // I1 with M2 addresses data memory while I9 with M10 addresses program memory. Both indexes step
  // by one afterwards, which shows that each side uses its own pair.
  s->program({sa::load_immediate(sa::I(1), 0x20500), sa::load_immediate(sa::M(2), 1),
              sa::load_immediate(sa::I(9), 0x21000), sa::load_immediate(sa::M(10), 1),
              sa::dual_move(false, 4, 1, 2, false, 12, 9, 10)});
  s->run(5);
  EXPECT_EQ(s->core.r(4), 7u);
  EXPECT_EQ(s->core.r(12), 0xCAFEBABEu);
  EXPECT_EQ(s->core.read_ureg(sa::I(1)), 0x20501u);
  EXPECT_EQ(s->core.read_ureg(sa::I(9)), 0x21001u);
}

TEST(SharcRegisters, CodesReadBackAsTheChipDefines) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::load_immediate(sa::M(8), 0x00800000), sa::load_immediate(sa::M(0), 0x00800000),
              sa::load_immediate(sa::I(5), 0x1234), sa::load_immediate(sa::B(5), 0x5000),
              sa::load_immediate(sa::pcstk, 0x777), sa::load_immediate(sa::stky, 0),
              sa::load_immediate(sa::px2, 0xAABBCCDD), sa::load_immediate(sa::px1, 0x12345),
              sa::load_immediate(0xE5, 5)});
  s->run(9);
  // M8 belongs to the second address generator, whose registers are 24 bits wide: bit 23 is spread
  // upwards on reading. M0 keeps the same value unchanged.
  EXPECT_EQ(s->core.read_ureg(sa::M(8)), 0xFF800000u);
  EXPECT_EQ(s->core.read_ureg(sa::M(0)), 0x00800000u);
  // The earlier 0x1234 is gone because the later write to B5 also loaded I5.
  EXPECT_EQ(s->core.read_ureg(sa::I(5)), 0x5000u);
  EXPECT_EQ(s->core.pcstk(), 0xFFFFFFu) << "PCSTK is not written while the stack is empty";
  EXPECT_NE(s->core.stky() & cpu::sharc::stky_pc_empty, 0u) << "stack bits keep their state";
  // PX2 supplies the upper 32 bits and PX1 the lower 16, so 0x12345 is cut to 0x2345. Read as a
  // register, PX gives its low 32 bits.
  EXPECT_EQ(s->core.px(), 0xAABBCCDD2345ull);
  EXPECT_EQ(s->core.read_ureg(sa::px), 0xCCDD2345u);
  // A code with no register behind it swallows the write and reads 0.
  EXPECT_EQ(s->core.read_ureg(0xE5), 0u);
}

TEST(SharcRegisters, PxMovesFortyEightBitsThroughProgramMemory) {
  auto s = std::make_unique<Sharc>();
  s->core.write_pm48(0x22000, 0x123456789ABCull);
  s->program({sa::load_pm(sa::px, 0x22000), sa::store_pm(sa::px, 0x22001),
              sa::load_pm(sa::R(0), 0x22000)});
  s->run(3);
  EXPECT_EQ(s->core.px(), 0x123456789ABCull);
  EXPECT_EQ(s->core.read_pm48(0x22001), 0x123456789ABCull);
  // A data register receives the upper 32 bits of the 48-bit word, so the low 9ABC is dropped.
  EXPECT_EQ(s->core.r(0), 0x12345678u);
}

TEST(SharcRegisters, MoveBetweenRegisterFiles) {
  auto s = std::make_unique<Sharc>();
  s->program({set(3, 0x20600), sa::move(sa::I(4), sa::R(3)), sa::move(sa::R(5), sa::I(4)),
              sa::move(sa::R(6), sa::R(3), 0, sa::eq)});
  // The last move is conditional on eq, which is false here, so R6 keeps its reset value.
  s->run(4);
  EXPECT_EQ(s->core.read_ureg(sa::I(4)), 0x20600u);
  EXPECT_EQ(s->core.r(5), 0x20600u);
  EXPECT_EQ(s->core.r(6), 0u);
}

TEST(SharcRegisters, SystemBitOperations) {
  struct Case {
    u32 op, initial, data, expected_value;
    int tf;  // expected bit-test flag, -1 when not a test
  };
  // The first three operations change the register: 0x13 toggled by 0x11 gives 0x02. Test and
  // compare leave it alone and report through the flag; compare wants the whole value equal, so
  // 0x12 against 0x13 gives 0.
  const Case cases[] = {
      {sa::bit_set, 0x10, 0x03, 0x13, -1},      {sa::bit_clear, 0x13, 0x01, 0x12, -1},
      {sa::bit_toggle, 0x13, 0x11, 0x02, -1},   {sa::bit_test, 0x13, 0x03, 0x13, 1},
      {sa::bit_test, 0x13, 0x0C, 0x13, 0},      {sa::bit_compare, 0x13, 0x13, 0x13, 1},
      {sa::bit_compare, 0x13, 0x12, 0x13, 0},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<Sharc>();
    s->program({sa::load_immediate(sa::ustat1, c.initial),
                sa::system_bit(c.op, sa::ustat1, c.data)});
    s->run(2);
    EXPECT_EQ(s->core.read_ureg(sa::ustat1), c.expected_value) << c.op;
    if (c.tf >= 0) {
      // The bit-test flag is bit 18 of ASTAT, the same bit that the tf condition reads.
      EXPECT_EQ((s->core.astat() >> 18) & 1, u32(c.tf)) << c.op;
    }
  }
}

TEST(SharcRegisters, BitTestOfAstatKeepsTheResult) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::load_immediate(sa::astat, 0x8), sa::system_bit(sa::bit_test, sa::astat, 0x8)});
  s->run(2);
  // ASTAT is both the operand and the place of the result. Writing the old operand back after the
  // test would lose the new flag.
  EXPECT_EQ(s->core.astat(), 0x8u | cpu::sharc::astat_btf);
}

TEST(SharcRegisters, IndexModifyByImmediate) {
  auto s = std::make_unique<Sharc>();
  // 0xFFFFFFF0 acts as -16, so 0x100 becomes 0xF0.
  s->program({sa::load_immediate(sa::I(12), 0x100), sa::modify_immediate(12, 0xFFFFFFF0),
              sa::load_immediate(sa::I(2), 0x100), sa::modify_immediate(2, 0x10)});
  s->run(4);
  EXPECT_EQ(s->core.read_ureg(sa::I(12)), 0xF0u);
  EXPECT_EQ(s->core.read_ureg(sa::I(2)), 0x110u);
}

// ---- deferred MODE1 ---------------------------------------------------------

TEST(SharcMode1, RegisterBankSwapFollowsOneInstructionLater) {
  auto s = std::make_unique<Sharc>();
  // Bit 10 swaps the bank holding R0 but not the one holding R9 and R10, so the copies can still
  // be read after the swap. The alternate R0 is 0 from reset.
  s->program({set(0, 1), sa::load_immediate(sa::mode1, 1u << 10), sa::move(sa::R(9), sa::R(0)),
              sa::move(sa::R(10), sa::R(0))});
  s->run(4);
  EXPECT_EQ(s->core.r(9), 1u) << "the instruction after the write still sees the old bank";
  EXPECT_EQ(s->core.r(10), 0u) << "the next one sees the alternate bank";
}

TEST(SharcMode1, SecondWriteCommitsTheFirstBeforeDeferring) {
  auto s = std::make_unique<Sharc>();
  // The second write first puts bit 10 into effect, then waits its own turn. The first move
  // therefore sees the alternate R0 (0), and only the second sees the original bank again (1).
  s->program({set(0, 1), sa::load_immediate(sa::mode1, 1u << 10), sa::load_immediate(sa::mode1, 0),
              sa::move(sa::R(9), sa::R(0)), sa::move(sa::R(10), sa::R(0))});
  s->run(5);
  EXPECT_EQ(s->core.r(9), 0u);
  EXPECT_EQ(s->core.r(10), 1u);
  EXPECT_EQ(s->core.mode1(), 0u);
}

TEST(SharcMode1, DagBanksSwapByTheirBits) {
  struct Case {
    u32 bit;
    u32 reg;
  };
  // Each bit swaps four index registers: bit 3 covers I4 to I7, bit 4 I0 to I3, bit 5 I12 to I15
  // and bit 6 I8 to I11. The register listed is one of its group.
  const Case cases[] = {{3, 5}, {4, 1}, {5, 13}, {6, 9}};
  for (const Case& c : cases) {
    auto s = std::make_unique<Sharc>();
    // The index is loaded into the primary bank before the swap, so reading 0 afterwards means the
    // alternate bank is showing.
    s->program({sa::load_immediate(sa::I(c.reg), 0x42), sa::load_immediate(sa::mode1, 1u << c.bit),
                sa::nop(), sa::nop()});
    s->run(4);
    EXPECT_EQ(s->core.read_ureg(sa::I(c.reg)), 0u) << "bit " << c.bit;
    auto t = std::make_unique<Sharc>();
    // Flipping bit 2 of the number picks the other half of the same generator, for example I1 for
    // I5, which must keep its value.
    t->program({sa::load_immediate(sa::I(c.reg ^ 4), 0x42), sa::load_immediate(sa::mode1, 1u << c.bit),
                sa::nop(), sa::nop()});
    t->run(4);
    EXPECT_EQ(t->core.read_ureg(sa::I(c.reg ^ 4)), 0x42u) << "bit " << c.bit << " other half";
  }
}

// ---- stacks ---------------------------------------------------------------

TEST(SharcStacks, StatusStackHoldsFiveAndOverwritesItsTop) {
  auto s = std::make_unique<Sharc>();
  std::vector<u64> prog;
  // The sixth push finds five entries and replaces the top one, leaving 1, 2, 3, 4, 6.
  for (u32 k = 1; k <= 6; ++k) {
    prog.push_back(sa::load_immediate(sa::astat, k));
    prog.push_back(sa::stacks(sa::push_status));
  }
  // Clears ASTAT so that the 6 read at the end can have come from the pop alone.
  prog.push_back(sa::load_immediate(sa::astat, 0));
  prog.push_back(sa::stacks(sa::pop_status));
  s->program(prog);
  s->run(i32(prog.size()));
  EXPECT_EQ(s->core.astat(), 6u);
  EXPECT_EQ(s->core.status_depth(), 4u);
}

TEST(SharcStacks, PopsOfEmptyStacksChangeNothingHarmful) {
  auto s = std::make_unique<Sharc>();
  // All three pops sit in one instruction and each meets an empty stack. ASTAT must keep its 9
  // rather than take a value from an unused entry.
  s->program({sa::load_immediate(sa::astat, 9), sa::stacks(sa::pop_status | sa::pop_pc | sa::pop_loop)});
  s->run(2);
  EXPECT_EQ(s->core.astat(), 9u);
  EXPECT_EQ(s->core.status_depth(), 0u);
  EXPECT_EQ(s->core.pcstkp(), 0u);
  EXPECT_EQ(s->core.pcstk(), 0xFFFFFFu);
  EXPECT_EQ(s->core.loop_depth(), 0u);
}

TEST(SharcStacks, PcStackOverflowReportsFullAndStaysInBounds) {
  auto s = std::make_unique<Sharc>();
  // Forty pushes exceed the 31 that the pointer may reach, so the later ones arrive at a full
  // stack.
  std::vector<u64> prog(40, sa::stacks(sa::push_pc));
  s->program(prog);
  s->run(40);
  EXPECT_NE(s->core.stky() & cpu::sharc::stky_pc_full, 0u);
  EXPECT_LE(s->core.pcstkp(), 31u);
  std::vector<u64> pops(40, sa::stacks(sa::pop_pc));
  // Placed directly behind the pushes, where execution continues. The surplus pops run against an
  // empty stack and must leave the pointer at 0.
  s->load(P + 40, pops);
  s->run(40);
  EXPECT_EQ(s->core.pcstkp(), 0u);
  EXPECT_NE(s->core.stky() & cpu::sharc::stky_pc_empty, 0u);
  // The full bit follows the present depth and does not stay set once entries are popped.
  EXPECT_EQ(s->core.stky() & cpu::sharc::stky_pc_full, 0u);
}

TEST(SharcStacks, LoopStackOverflowStaysInBounds) {
  auto s = std::make_unique<Sharc>();
  std::vector<u64> prog(12, sa::stacks(sa::push_loop));
  // As many pops as pushes bring the depth to 0 however many of the pushes were kept.
  prog.insert(prog.end(), 12, sa::stacks(sa::pop_loop));
  s->program(prog);
  s->run(24);
  EXPECT_EQ(s->core.loop_depth(), 0u);
  EXPECT_NE(s->core.stky() & cpu::sharc::stky_loop_empty, 0u);
}

// ---- interrupts -----------------------------------------------------------

constexpr u32 dma7_irq = 17;
// Four words per vector: 0x20000 + 4 * 17 = 0x20044.
constexpr u32 vector17 = 0x20000 + 4 * dma7_irq;

TEST(SharcInterrupt, TakenAtTheSliceStartAndReturned) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::load_immediate(sa::mode1, 1u << 12), sa::load_immediate(sa::imask, 1u << dma7_irq),
              sa::nop(), sa::nop(), sa::nop()});
  s->load(vector17, {sa::compute(sa::alu(sa::inc, 0, 0, 0)), sa::rti()});
  s->trace_pcs();
  // Stops with P + 3 as the next instruction, which becomes the return address of the interrupt.
  s->run(3);
  // Stands in for a finished DMA transfer. It falls between two runs because requests are examined
  // when a run begins.
  s->core.m_pending = 1u << dma7_irq;
  s->run(4);
  const std::vector<u32> expected = {P, P + 1, P + 2, vector17, vector17 + 1, P + 3, P + 4};
  EXPECT_EQ(s->trace, expected);
  EXPECT_EQ(s->core.r(0), 1u);
  // The return must end the service state, and taking the interrupt must have cleared its latch
  // bit.
  EXPECT_FALSE(s->core.in_service());
  EXPECT_EQ(s->core.irptl() & (1u << dma7_irq), 0u);
}

TEST(SharcInterrupt, NotTakenInsideTheDelaySlotsOfABranch) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::load_immediate(sa::mode1, 1u << 12), sa::load_immediate(sa::imask, 1u << dma7_irq),
              sa::jump(S, sa::forever, db), sa::nop(), sa::nop()});
  s->load(vector17, {sa::nop(), sa::rti()});
  s->run(3);  // up to and including the delayed jump
  s->core.m_pending = 1u << dma7_irq;
  s->trace_pcs();
  // Three runs of one step give the interrupt a chance before each instruction. A single run(3)
  // would look just once, before the first slot, and would not show when the request is finally
  // taken.
  for (int k = 0; k < 3; ++k) s->run(1);
  const std::vector<u32> expected = {P + 3, P + 4, vector17};
  EXPECT_EQ(s->trace, expected);
  EXPECT_EQ(s->core.pcstk(), S) << "the interrupt returns to the branch target";
}

TEST(SharcInterrupt, DisabledOrMaskedInterruptsWait) {
  struct Case {
    u32 mode1, imask;
  };
  // The first case has the mask bit but not the global enable (MODE1 bit 12); the second has the
  // enable but a mask without bit 17. Either one missing is enough to hold the interrupt back.
  for (const Case c : {Case{0, 1u << dma7_irq}, Case{1u << 12, 3}}) {
    auto s = std::make_unique<Sharc>();
    s->program({sa::load_immediate(sa::mode1, c.mode1), sa::load_immediate(sa::imask, c.imask),
                sa::nop(), sa::nop()});
    s->run(2);
    s->core.m_pending = 1u << dma7_irq;
    s->trace_pcs();
    s->run(2);
    const std::vector<u32> expected = {P + 2, P + 3};
    EXPECT_EQ(s->trace, expected);
    // A request that cannot be taken is kept, not dropped.
    EXPECT_EQ(s->core.m_pending, 1u << dma7_irq);
  }
}

TEST(SharcInterrupt, ClearInterruptDependsOnTheForm) {
  struct Case {
    const char* name;
    u64 instruction;
    bool still_in_service;
  };
  const sa::Flow ci{.clear_irq = true};
  // Direct and relative jumps clear the interrupt only when taken, whereas the indirect and short
  // forms clear it whatever their condition says. The never condition provides the case that is
  // not taken.
  const Case cases[] = {
      {"direct jump whose condition fails keeps it", sa::jump(0x20300, sa::never, ci), true},
      {"relative jump whose condition fails keeps it", sa::jump_relative(8, sa::never, ci), true},
      {"direct jump clears it", sa::jump(0x20300, sa::forever, ci), false},
      {"indirect jump clears it even when not taken", sa::jump_indirect(8, 8, 0, sa::never, ci),
       false},
      {"short jump clears it even when not taken", sa::jump_short(4, 0, sa::never, ci), false},
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<Sharc>();
    s->program({sa::load_immediate(sa::mode1, 1u << 12), sa::load_immediate(sa::imask, 1u << dma7_irq)});
    // The handler is this one instruction with no return, so nothing but its clear option can end
    // the service state.
    s->load(vector17, {c.instruction});
    s->run(2);
    s->core.m_pending = 1u << dma7_irq;
    // One step both enters the interrupt and executes the jump at its vector.
    s->run(1);
    EXPECT_EQ(s->core.in_service(), c.still_in_service) << c.name;
  }
}

}  // namespace
}  // namespace sharc_test
