// The owner's interface: reset, run budgets, interrupt levels, cycle
// charges, the state text and saved states, and instances side by side.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/log.h"
#include "state/archive.h"
#include "test_machine.h"

namespace vrn::cpu::m68000::testing {
namespace {

TEST(M68000Reset, LoadsStackAndPcFromTheFirstTwoLongWords) {
  Machine m("spin");
  Registers r = m.core.registers();
  EXPECT_EQ(r.ssp, 0x10000u);
  EXPECT_EQ(r.pc, m.ram.peek32(4));
  // The SR given to Machine is just a word in RAM until the program's first instruction loads it,
  // so the value seen here is the one reset sets: supervisor mode, mask 7.
  EXPECT_EQ(r.sr, 0x2700);
  EXPECT_FALSE(m.core.stopped());
  EXPECT_EQ(m.core.total_cycles(), 0u);
}

TEST(M68000Reset, ReleasesEveryLevelAndClearsTheTotal) {
  Machine m("spin");
  m.core.run(100);
  m.core.set_irq_line(3, true);
  m.core.reset();
  EXPECT_EQ(m.core.total_cycles(), 0u);
  // With its start SR of 0x2000 the program lowers the mask to 0, so level 3 would be taken within
  // these clocks had reset left it asserted.
  m.core.run(2000);
  EXPECT_EQ(m.level_taken(3), 0u);
}

TEST(M68000Reset, AnOddStartAddressHaltsTheChip) {
  Machine m("spin");
  // Address 4 holds the start PC. Machine has already reset once, so the patched vector needs a
  // second reset to take effect. The halted core then uses up a budget exactly, with no overshoot.
  m.ram.poke32(4, 0x401);
  m.core.reset();
  EXPECT_TRUE(m.core.halted());
  EXPECT_EQ(m.core.run(500), 500);
}

TEST(M68000Run, ANonPositiveBudgetDoesNothing) {
  for (i32 budget : {0, -1, -1000}) {
    Machine m("spin");
    long before = m.ram.accesses;
    std::string text = m.core.state_text();
    EXPECT_EQ(m.core.run(budget), 0) << budget;
    EXPECT_EQ(m.ram.accesses, before) << budget;
    EXPECT_EQ(m.core.state_text(), text) << budget;
  }
}

TEST(M68000Run, OvershootsByAtMostTheLastInstruction) {
  // The spin loop's longest instruction is its first, a 20-clock move to
  // SR from an absolute address.
  for (i32 budget : {1, 3, 7, 50, 256, 1001}) {
    Machine m("spin");
    i32 used = m.core.run(budget);
    EXPECT_GE(used, budget);
    // An instruction starts while at least one clock is left, so a 20-clock one can overrun by 19
    // at most: a budget of 1 may return 20 but not 21.
    EXPECT_LT(used, budget + 20) << budget;
    EXPECT_EQ(m.core.total_cycles(), u64(used));
  }
}

TEST(M68000Run, SlicesAddUpToOneLongRun) {
  Machine sliced("work", 0x2000, 77);
  Machine whole("work", 0x2000, 77);
  i32 used = 0;
  while (used < 100000) used += sliced.core.run(256);
  // Slices overshoot, so the long run is given exactly what they used.
  EXPECT_EQ(whole.core.run(used), used);
  EXPECT_EQ(sliced.core.state_text(), whole.core.state_text());
  EXPECT_EQ(sliced.ram.mem, whole.ram.mem);
  EXPECT_EQ(sliced.core.total_cycles(), whole.core.total_cycles());
}

// ---- interrupt levels -------------------------------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The log groups repeats by their format string, hence the literal %d in the second text expected.
// The file has to be closed before it is read, since closing writes the count of the two lines
// held back.
TEST(M68000Interrupts, OutOfRangeLevelsWarnAndChangeNothing) {
  std::string path = ::testing::TempDir() + "m68000_levels.log";
  ASSERT_TRUE(vrn::log::open_file(path));
  int old_level = vrn::log::level();
  vrn::log::set_level(vrn::log::warn);
  Machine m("spin");
  for (int level : {0, 8, -1}) m.core.set_irq_line(level, true);
  vrn::log::set_level(old_level);
  vrn::log::close_file();
  std::string log = read_file(path);
  std::remove(path.c_str());
  // The first has its line, the other two are counted when the log closes.
  for (const char* text : {"m68000: interrupt level 0 out of range",
                           "log: 2 more lines like \"m68000: interrupt level %d out of range\""})
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  // The mask is 0 after the first instruction, so a bad number turned into some real level would
  // show up in these counters.
  m.core.run(2000);
  for (int level = 1; level <= 7; ++level) EXPECT_EQ(m.level_taken(level), 0u) << level;
}

struct LevelCase {
  const char* name;
  u16 sr;                   // the program's SR: the mask in bits 8-10
  std::vector<int> levels;  // asserted before the run
  int taken;                // the level whose handler runs first, 0 for none
};

class M68000Levels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(M68000Levels, HighestAssertedLevelAboveTheMaskIsTaken) {
  const LevelCase& c = GetParam();
  Machine m("spin", c.sr);
  // Reset leaves the mask at 7. The move takes 20 clocks, so this run ends just after it, with the
  // case's own mask in force.
  m.core.run(20);  // past the move to SR
  for (int level : c.levels) m.core.set_irq_line(level, true);
  m.core.run(200);
  // The handler's level is a word, the upper half of the long word read here: level 5 gives
  // 0x00050000. Without an interrupt it stays 0.
  EXPECT_EQ(m.counter(last_level), u32(c.taken) << 16);
  for (int level = 1; level <= 7; ++level)
    EXPECT_EQ(m.level_taken(level), level == c.taken ? 1u : 0u) << level;
}

// With 0x2300 the mask is 3: level 3 is not above it and waits, level 4 is taken. In highest_wins
// level 2 must still count 0 after the 200 clocks, though its line stays asserted.
INSTANTIATE_TEST_SUITE_P(
    Table, M68000Levels,
    ::testing::Values(LevelCase{"single", 0x2000, {3}, 3},
                      LevelCase{"highest_wins", 0x2000, {2, 5}, 5},
                      LevelCase{"equal_to_mask_waits", 0x2300, {3}, 0},
                      LevelCase{"above_mask", 0x2300, {4}, 4},
                      LevelCase{"mask_7_blocks_6", 0x2700, {6}, 0},
                      LevelCase{"level_7_ignores_mask", 0x2700, {7}, 7},
                      LevelCase{"user_mode_too", 0x0000, {1}, 1}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(M68000Interrupts, ReleasingAllLevelsLeavesNothingToTake) {
  Machine m("spin");
  m.core.run(20);
  m.core.set_irq_line(2, true);
  m.core.set_irq_line(6, true);
  m.core.clear_irq_lines();
  m.core.run(500);
  EXPECT_EQ(m.level_taken(2) + m.level_taken(6), 0u);
  m.core.set_irq_line(4, true);
  m.core.set_irq_line(4, false);
  m.core.run(500);
  EXPECT_EQ(m.level_taken(4), 0u);
}

TEST(M68000Interrupts, AcknowledgeClearsTheLevelUntilTheNextRun) {
  Machine m("spin");
  m.core.run(20);
  m.core.set_irq_line(3, true);
  // The handler's RTE lowers the mask again, yet a held level is not taken
  // a second time within the run that acknowledged it.
  m.core.run(5000);
  EXPECT_EQ(m.level_taken(3), 1u);
  // The line is still up, so a new run call presents it again: a held level gives one interrupt
  // per run, not one per RTE.
  m.core.run(5000);
  EXPECT_EQ(m.level_taken(3), 2u);
  m.core.set_irq_line(3, false);
  m.core.run(5000);
  EXPECT_EQ(m.level_taken(3), 2u);
}

TEST(M68000Interrupts, Level7IsTakenOncePerRisingEdge) {
  Machine m("spin", 0x2700);
  m.core.run(20);
  m.core.set_irq_line(7, true);
  m.core.set_irq_line(7, true);  // already presented: no second edge
  m.core.run(1000);
  EXPECT_EQ(m.level_taken(7), 1u);
  // The fall and rise happen between runs, so the edge must be recorded as the line is set;
  // comparing levels at the start of a run would see 7 both times and miss it.
  m.core.set_irq_line(7, false);
  m.core.set_irq_line(7, true);
  m.core.run(1000);
  EXPECT_EQ(m.level_taken(7), 2u);
}

// The highest asserted level goes 2, 7, 7, which is one rise to 7 and thus one interrupt. Levels 2
// and 3 do not exceed the mask of 7 and are not taken.
TEST(M68000Interrupts, Level7HeldUnderLowerLevelsStillEdges) {
  Machine m("spin", 0x2700);
  m.core.run(20);
  m.core.set_irq_line(2, true);
  m.core.set_irq_line(7, true);
  m.core.set_irq_line(3, true);  // level stays 7: no new edge
  m.core.run(1000);
  EXPECT_EQ(m.level_taken(7), 1u);
  EXPECT_EQ(m.level_taken(2) + m.level_taken(3), 0u);
}

// ---- cycle charges from the bus ---------------------------------------------

TEST(M68000Charge, BusWaitsCountInTheRunAndShortenIt) {
  Machine plain("spin");
  Machine waited("spin");
  int charges = 0;
  bool in_run_seen = true;
  // Acts as a bus with wait states at one address: the callback runs inside core.run, during the
  // read of start_sr by the program's first instruction, and charges the core that is doing the
  // read.
  waited.ram.on_read = [&](u32 a) {
    if (a != start_sr) return;
    in_run_seen = in_run_seen && waited.core.in_run();
    waited.core.charge_cycles(10);
    ++charges;
  };
  i32 base = plain.core.run(1);
  // A budget of 1 runs that one instruction, so the charge shows up whole: 20 clocks become 30.
  EXPECT_EQ(waited.core.run(1), base + 10);
  // Without this count, in_run_seen would also pass if the hook had never charged anything.
  EXPECT_EQ(charges, 1);
  EXPECT_TRUE(in_run_seen);
  EXPECT_FALSE(waited.core.in_run());
  // A charge outside a run (here during reset) costs nothing.
  waited.core.reset();
  EXPECT_EQ(waited.core.total_cycles(), 0u);
  // Over a long budget the charged clocks leave fewer for instructions.
  Machine a("spin");
  Machine b("spin");
  b.ram.on_read = [&](u32) { b.core.charge_cycles(2); };
  i32 ua = a.core.run(10000);
  i32 ub = b.core.run(10000);
  EXPECT_GE(ub, 10000);
  // The last instruction may add its own 20 clocks and 2 for each of up to four reads, so the
  // overshoot stays under 28.
  EXPECT_LT(ub - 10000, 20 + 2 * 4);
  EXPECT_GT(a.core.registers().d[0], b.core.registers().d[0]);
  EXPECT_GE(ua, 10000);
}

// ---- reports and saved states -----------------------------------------------

TEST(M68000StateText, ShowsPcSrStackAndDataRegisters) {
  Machine m("spin");
  Registers r = m.core.registers();
  // Values of one to eight digits make a swapped register or missing zero padding visible in the
  // text.
  r.d = {1, 0x22, 0x333, 0x4444, 0x55555, 0x666666, 0x7777777, 0x88888888};
  m.core.set_registers(r);
  char want[256];
  std::snprintf(want, sizeof want,
                "PC=%06X SR=2700 SP=010000 D=00000001 00000022 00000333 00004444 00055555 "
                "00666666 07777777 88888888",
                m.ram.peek32(4));
  EXPECT_EQ(m.core.state_text(), want);
}

std::vector<u8> save(Core& core) {
  std::vector<u8> bytes;
  Archive ar(bytes);
  core.serialize(ar);
  return bytes;
}

TEST(M68000State, ALoadedStateResumesWhereTheSavedOneWas) {
  Machine original("work", 0x2000, 12345);
  original.core.run(3000);
  // Asserted after the run, so the level is still pending in the saved image and has to be taken
  // after loading.
  original.core.set_irq_line(2, true);
  std::vector<u8> image = save(original.core);
  std::vector<u8> ram = original.ram.mem;

  Machine restored("spin");
  // The image holds the core alone, so RAM is carried over separately and replaces the spin
  // program entirely.
  restored.ram.mem = ram;
  Archive in{std::span<const u8>(image)};
  restored.core.serialize(in);
  ASSERT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(restored.core.state_text(), original.core.state_text());
  EXPECT_EQ(restored.core.total_cycles(), original.core.total_cycles());

  // Both carry on identically, the asserted level included.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(original.core.run(256), restored.core.run(256));
  }
  EXPECT_EQ(restored.core.state_text(), original.core.state_text());
  EXPECT_EQ(restored.ram.mem, original.ram.mem);
  EXPECT_EQ(restored.level_taken(2), original.level_taken(2));
  // Equal counts would also hold if neither core had taken the interrupt, so it must have happened
  // at least once.
  EXPECT_GT(restored.level_taken(2), 0u);
}

struct CorruptCase {
  const char* name;
  std::function<void(std::vector<u8>&)> damage;
};

class M68000BadState : public ::testing::TestWithParam<CorruptCase> {};

// The target runs another program for 50 clocks so that its state differs from the source's. A
// load that copied fields before finding a later one bad would show in the text or the total.
TEST_P(M68000BadState, IsRefusedAndLeavesTheCoreAsItWas) {
  Machine source("work", 0x2000, 99);
  source.core.run(1000);
  std::vector<u8> image = save(source.core);
  GetParam().damage(image);

  Machine target("spin");
  target.core.run(50);
  std::string before = target.core.state_text();
  u64 total = target.core.total_cycles();
  Archive in{std::span<const u8>(image)};
  target.core.serialize(in);
  EXPECT_TRUE(in.failed());
  EXPECT_EQ(target.core.state_text(), before);
  EXPECT_EQ(target.core.total_cycles(), total);
}

// The image: u32 context length, the 84-byte context (SR at 76, run flags at
// 78-82), the asserted levels, the u64 total.
constexpr size_t ctx = 4;
// Numbers are stored low byte first, so b[0] alone carries the length 84, ctx + 68 holds the PC's
// lowest bit, and ctx + 77 is the upper half of SR, where 0x40 is bit 14. The byte at ctx + 84
// starts the asserted levels, whose bit 0 stands for level 0, which does not exist.
INSTANTIATE_TEST_SUITE_P(
    Table, M68000BadState,
    ::testing::Values(
        CorruptCase{"truncated", [](std::vector<u8>& b) { b.pop_back(); }},
        CorruptCase{"empty", [](std::vector<u8>& b) { b.clear(); }},
        CorruptCase{"short_context",
                    [](std::vector<u8>& b) {
                      // One context byte is removed to match, so the image stays consistent at 83
                      // bytes and the length itself is what must be refused.
                      b[0] = u8(Core::context_bytes - 1);
                      b.erase(b.begin() + ctx);
                    }},
        CorruptCase{"long_context",
                    [](std::vector<u8>& b) {
                      b[0] = u8(Core::context_bytes + 1);
                      b.insert(b.begin() + ctx, 0);
                    }},
        CorruptCase{"unused_sr_bits", [](std::vector<u8>& b) { b[ctx + 77] |= 0x40; }},
        CorruptCase{"odd_pc", [](std::vector<u8>& b) { b[ctx + 68] |= 1; }},
        CorruptCase{"stopped_not_boolean", [](std::vector<u8>& b) { b[ctx + 78] = 2; }},
        CorruptCase{"level_above_7", [](std::vector<u8>& b) { b[ctx + 81] = 8; }},
        CorruptCase{"asserted_level_0",
                    [](std::vector<u8>& b) { b[ctx + Core::context_bytes] |= 1; }}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); });

// ---- instances side by side -------------------------------------------------

TEST(M68000Instances, TwoCoresAlternatingKeepTheirOwnState) {
  // Sound boards with a second 68000 alternate the two in 256-clock slices.
  auto drive = [](Machine& m, int slice, int level) {
    if (slice == 100) m.core.set_irq_line(level, true);
    m.core.run(256);
  };
  Machine a("work", 0x2000, 1);
  Machine b("work", 0x2000, 0xDEADBEEF);
  for (int i = 0; i < 200; ++i) {
    std::string text_b = b.core.state_text();
    drive(a, i, 4);
    EXPECT_EQ(b.core.state_text(), text_b);
    std::string text_a = a.core.state_text();
    drive(b, i, 5);
    EXPECT_EQ(a.core.state_text(), text_a);
  }
  // The reference pair runs one after the other instead of alternating, with the same seeds,
  // levels and slices, so any difference at the end comes from the interleaving.
  Machine a_alone("work", 0x2000, 1);
  Machine b_alone("work", 0x2000, 0xDEADBEEF);
  for (int i = 0; i < 200; ++i) drive(a_alone, i, 4);
  for (int i = 0; i < 200; ++i) drive(b_alone, i, 5);
  EXPECT_EQ(a.core.state_text(), a_alone.core.state_text());
  EXPECT_EQ(b.core.state_text(), b_alone.core.state_text());
  EXPECT_EQ(a.ram.mem, a_alone.ram.mem);
  EXPECT_EQ(b.ram.mem, b_alone.ram.mem);
  // The seeds differ to keep the two apart; if both ended alike, mixed-up states would pass the
  // comparisons above.
  EXPECT_NE(a.core.state_text(), b.core.state_text());
  EXPECT_GT(a.level_taken(4), 0u);
  EXPECT_GT(b.level_taken(5), 0u);
}

}  // namespace
}  // namespace vrn::cpu::m68000::testing
