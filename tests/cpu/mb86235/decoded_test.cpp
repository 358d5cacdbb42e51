// The decoded-instruction cache: words the owner rewrites take effect, and
// every decoded form does what the general form of its group does.
#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <random>
#include <vector>

#include "app/log.h"
#include "cpu/mb86235/mb86235.h"
#include "state/archive.h"
#include "tests/tools/mb86235_asm/mb86235_asm.h"

namespace vrn::cpu::mb86235 {

// Points every cache entry at the general handlers of its word's group.
struct TestAccess {
  // Each word is decoded as usual, which fills in the entry's other fields, and only then are its
  // two handlers replaced. Call it after the program is complete, with at least 4096 words, and
  // before the core runs.
  static void use_general_forms(Core& core, const std::vector<u64>& program) {
    // Indexed by the top three bits of the word. Groups 2 and 6 share the control handler.
    static constexpr Core::Handler k_general[8] = {
        &Core::exec_group0, &Core::exec_group1, &Core::exec_control, &Core::exec_group3,
        &Core::exec_group4, &Core::exec_group5, &Core::exec_control, &Core::exec_group7};
    for (u32 a = 0; a < 4096; ++a) {
      Core::Decoded& d = core.m_decoded[a];
      core.decode(d, program[a]);
      const u32 group = u32(program[a] >> 61);
      d.exec = k_general[group];
      // Groups 0 to 3 carry an arithmetic pair, the higher groups a single operation.
      d.arith = group < 4 ? &Core::arith_pair_any : &Core::arith_one_any;
    }
  }
};

namespace {

using namespace mb86235_asm;

// Program and external memory wrap at 4096 words, so random addresses stay inside the vectors. The
// FIFOs are plain queues that a test can fill and drain between runs.
class FifoBus : public Bus {
 public:
  std::vector<u64> program = std::vector<u64>(4096, 0);
  std::vector<u32> external = std::vector<u32>(1 << 12, 0);
  std::deque<u32> in_fifo, out_fifo;
  u64 read_program(u32 a) override { return program[a & 0xFFF]; }
  void write_program(u32 a, u64 w) override { program[a & 0xFFF] = w; }
  u32 read_external(u32 a) override { return external[a & 0xFFF]; }
  void write_external(u32 a, u32 v) override { external[a & 0xFFF] = v; }
  bool in_fifo_empty() override { return in_fifo.empty(); }
  // A depth of 4 is small enough for random programs to reach the full state, not just the empty
  // one.
  bool out_fifo_full() override { return out_fifo.size() >= 4; }
  bool in_fifo_full() override { return in_fifo.size() >= 16; }
  bool out_fifo_empty() override { return out_fifo.empty(); }
  u32 in_fifo_pop() override {
    // front() and pop_front() need a non-empty queue, so the core has to ask in_fifo_empty()
    // first.
    const u32 v = in_fifo.front();
    in_fifo.pop_front();
    return v;
  }
  void out_fifo_push(u32 v) override { out_fifo.push_back(v); }
  void in_fifo_clear() override { in_fifo.clear(); }
  void out_fifo_clear() override { out_fifo.clear(); }
};

u32 f(float v) { return std::bit_cast<u32>(v); }

TEST(Mb86235Decoded, a_rewritten_program_word_runs_as_written) {
  // Each case runs `before` at address 0, rewrites the word behind the
  // core's back and runs `after` from address 0 on the same registers.
  struct Case {
    const char* what;
    u64 before, after;
    // Reads the register that the case is about. A lambda without captures converts to this plain
    // function pointer.
    u32 (*result)(const Core&);
    u32 expected;
  };
  // Moves a register onto itself, so the transfer half of the word changes nothing and only the
  // arithmetic half shows.
  const u64 keep = transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0);
  // The expected values differ from what the old word would give. The subtraction yields 10 - 3 =
  // 7 where the addition would yield 13, and the product is 11 * 4 = 44 instead of 4 * 4 = 16. The
  // destination case adds both registers, so a write of 5 to the old one would be seen too.
  const Case cases[] = {
      {"immediate value", load_imm(1, treg::aa0 + 2), load_imm(2, treg::aa0 + 2),
       [](const Core& c) { return c.m_aa[2]; }, 2},
      {"immediate destination", load_imm(5, treg::aa0 + 2), load_imm(6, treg::ab0 + 1),
       [](const Core& c) { return c.m_ab[1] + c.m_aa[2]; }, 6},
      {"ALU operation", keep | one_alu(alu::add, 0, 1, 16 + 2),
       keep | one_alu(alu::sub, 0, 1, 16 + 2), [](const Core& c) { return c.m_aa[2]; }, 7},
      {"multiplier operands", keep | one_mul(false, 0, 8, 16 + 2),
       keep | one_mul(false, 1, 8, 16 + 2), [](const Core& c) { return c.m_aa[2]; }, 44},
      {"transfer source", transfer2(treg::aa0, treg::aa0 + 2, 0, 0, 0) | no_arith_one,
       transfer2(treg::aa0 + 1, treg::aa0 + 2, 0, 0, 0) | no_arith_one,
       [](const Core& c) { return c.m_aa[2]; }, 10},
      {"branch target", control(ctl::branch, 0, to(5)), control(ctl::branch, 0, to(9)),
       [](const Core& c) { return c.m_branch_target; }, 9},
      {"to a word with a general form", load_imm(7, treg::aa0 + 2), load_imm(0x15, treg::pwp),
       [](const Core& c) { return c.m_pwp + c.m_aa[2]; }, 0x15},
  };
  for (const auto& c : cases) {
    FifoBus bus;
    Core core(bus);
    core.m_ma[0] = 4;
    core.m_ma[1] = 11;
    core.m_mb[0] = 4;
    // The first run makes the core decode this word, so the second one starts with an entry that
    // no longer matches memory.
    bus.program[0] = c.before;
    core.m_remaining = 1;
    core.run();
    // Set after the first run, which may have written AA2; otherwise an old result could pass for
    // a new one.
    core.m_aa[0] = 3;
    core.m_aa[1] = 10;
    core.m_aa[2] = 0;
    // Written straight into the vector, not through write_program, so the core gets no notice of
    // the change.
    bus.program[0] = c.after;
    core.m_pc = 0;
    // The first word may have been a branch that has not gone yet. Dropping it keeps it from
    // diverting the second run.
    core.m_branch_pending = 0;
    core.m_remaining = 1;
    core.run();
    ASSERT_FALSE(core.m_faulted) << c.what << ": " << core.m_fault_text;
    EXPECT_EQ(c.result(core), c.expected) << c.what;
  }
}

// Random words, biased towards the encodings with decoded forms, run step by
// step on two cores: one with the decoded forms, one through the general
// handlers only. Registers, RAMs, flags, faults and the bus must agree
// after every step.
class Mb86235Random {
 public:
  explicit Mb86235Random(u64 seed) : m_rng(seed) {}
  // Gives a value from 0 to n - 1; n must not be 0.
  u32 below(u32 n) { return u32(m_rng() % n); }
  u64 word() {
    // Starts from 64 random bits and then overwrites selected fields, so a field not set below
    // stays fully random.
    u64 w = m_rng();
    // The repeats in the table are weights: group 5 comes up 4 times in 16, group 2 once, and
    // group 3 not at all.
    static constexpr u32 k_groups[16] = {0, 0, 1, 1, 1, 2, 4, 4, 5, 5, 5, 5, 6, 6, 7, 7};
    const u32 group = k_groups[below(16)];
    w = (w & ~(u64(7) << 61)) | (u64(group) << 61);
    // Address modes: rarely the undefined one.
    auto mode = [&] {
      // Mode 12 is kept in one of 64 draws and otherwise becomes 13, so it appears about once in
      // 1024. A fault ends the whole program's run, so frequent ones would leave little to
      // compare.
      const u32 m = below(16);
      return m == 12 && below(64) ? 13 : m;
    };
    auto set = [&](int lo, int n, u32 v) {
      // Clears the n bits from lo and puts in the low n bits of v; higher bits of v are dropped. A
      // code of 0x31 in a five-bit field is therefore stored as 0x11.
      const u64 mask = ((u64(1) << n) - 1) << lo;
      w = (w & ~mask) | ((u64(v) << lo) & mask);
    };
    // Register codes: mostly the files and address registers, some memory,
    // the immediate, the FIFOs and the special registers; now and then one
    // that faults.
    auto code = [&](bool seven_bits, bool is_dst) {
      static constexpr u32 k_codes[] = {0x00, 0x03, 0x07, 0x08, 0x0A, 0x0F, 0x10,
                                        0x13, 0x14, 0x16, 0x18, 0x1B, 0x20, 0x25,
                                        0x28, 0x2E, 0x30, 0x34, 0x11, 0x12, 0x15};
      if (below(256) == 0) return below(seven_bits ? 0x80 : 0x20);
      // A third of the seven-bit codes come from the upper half, 0x40 and above, with bits 3 and 4
      // cleared.
      if (seven_bits && below(3) == 0) return 0x40 | (below(0x40) & ~0x18u);
      if (below(8) == 0) return is_dst ? 0x32u : 0x31u;
      if (!is_dst && seven_bits && below(8) == 0) return 0x58u;
      return k_codes[below(sizeof k_codes / sizeof k_codes[0])];
    };
    // Operand codes of the units: registers, the PR queue, the constants.
    auto operand = [&] {
      // Of 64 draws, 52 give a code from 0 to 15, four give 24 to 26 and most of the other eight
      // give 16 to 19. One draw in 256 takes any of the 32 codes.
      const u32 r = below(64);
      if (r == 0 && below(4) == 0) return below(32);
      if (r < 8) return 16 + below(4);
      if (r < 12) return 24 + below(3);
      return below(16);
    };
    switch (group) {
      case 0:
        set(0, 4, mode());
        set(25, 2, below(256) ? below(3) : 3);
        set(20, 5, code(false, false));
        break;
      case 1:
        set(0, 4, mode());
        // Clears the bit in two of three words and leaves it random in the third, so it is set in
        // about one word of six.
        if (below(3)) set(26, 1, 0);
        set(19, 7, code(true, false));
        set(12, 7, code(true, true));
        break;
      case 2:
      case 6: {
        static constexpr u32 k_ops[] = {16, 16, 17, 17, 18, 18, 0,  1,  2, 3,
                                        4,  5,  8,  19, 20, 21, 24, 25, 26};
        set(22, 5, below(256) ? k_ops[below(sizeof k_ops / sizeof k_ops[0])] : below(32));
        static constexpr u32 k_conditions[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                               12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 23, 24};
        set(16, 6,
            below(256) ? k_conditions[below(sizeof k_conditions / sizeof k_conditions[0])]
                       : below(64));
        set(13, 3, below(4) ? 0 : below(8));
        set(6, 6, code(false, false));
        // Short repeats and loops, so their counts run out.
        const u32 operation = u32(w >> 22) & 31;
        // Counts from 0 to 5 end within the steps a program gets. One word in four keeps its
        // random count, so long ones occur as well.
        if ((operation == 1 || operation == 2) && below(4)) set(0, 16, below(6));
        // Gives 0xFFF down to 0xFFC, which are -1 to -4 as signed 12-bit numbers.
        if (operation == 19 && below(2)) set(0, 12, 0x1000 - 1 - below(4));
        break;
      }
      case 4:
        set(38, 2, below(256) ? below(3) : 3);
        set(18, 2, below(3));
        set(20, 4, mode());
        set(0, 4, mode());
        set(33, 5, code(false, false));
        set(28, 5, code(false, true));
        set(13, 5, below(64) ? below(16) : below(32));
        set(8, 5, below(64) ? below(16) : below(32));
        break;
      case 5:
        set(0, 4, mode());
        if (below(3)) set(38, 1, 0);
        set(31, 7, code(true, false));
        set(24, 7, code(true, true));
        break;
      default:
        set(0, 4, mode());
        if (!(w & (u64(1) << 25))) set(19, 6, code(false, true));
        break;
    }
    set(47, 5, operand());
    // Only groups 0 to 3 get a second operand here. In groups 4 and 5 these bits belong to the
    // transfer codes set above and would be overwritten.
    if (group < 4) set(32, 5, operand());
    return w;
  }

 private:
  std::mt19937_64 m_rng;
};

TEST(Mb86235Decoded, decoded_forms_do_what_the_general_forms_do) {
  // Faults are expected: keep their reports off the console.
  const int level = log::level();
  // One above the error level, so that error reports are dropped too. The old level is put back at
  // the end.
  log::set_level(log::error + 1);
  Mb86235Random rng(0x86235);
  std::vector<u8> a, b;
  for (int program = 0; program < 120; ++program) {
    // Each core has a bus of its own, so that memory and FIFO contents can be compared and one
    // core can't disturb the other.
    FifoBus fast_bus, general_bus;
    for (u32 a = 0; a < 64; ++a) fast_bus.program[a] = rng.word();
    // Branch targets land anywhere: keep the rest of memory no-ops that
    // fall through to the start.
    for (u32 a = 64; a < 4096; ++a) fast_bus.program[a] = control(ctl::nop, 0, 0);
    fast_bus.program[4095] = control(ctl::branch, 0, to(0));
    fast_bus.program[4094] = control(ctl::nop, 0, 0);
    for (u32& v : fast_bus.external) v = rng.below(0x100) * 0x01010101u;
    // The copies are made before the general core is prepared, because its entries are decoded
    // from this program.
    general_bus.program = fast_bus.program;
    general_bus.external = fast_bus.external;
    Core fast(fast_bus), general(general_bus);
    TestAccess::use_general_forms(general, general_bus.program);
    // Status bits 28-30 are conditions too; the flags start mixed.
    const u32 status = (rng.below(8) << 28) | (rng.below(1u << 12) & 0xF1F) | (rng.below(32) << 16);
    for (Core* c : {&fast, &general}) {
      c->set_status(status);
      for (u32 i = 0; i < 8; ++i) {
        c->m_ar[i] = (i * 0x123) & 0x3FFF;
        c->m_aa[i] = f(float(i) - 2.5f);
        c->m_ab[i] = i * 7;
        c->m_ma[i] = f(float(i) * 0.75f);
        c->m_mb[i] = 0x80000000u >> i;
      }
      c->m_ar[7] = 0x500;  // above the internal RAM: external memory
      c->m_eb = 0x4000;
      // Multiplying by an odd number gives 1024 different words, so a read from a wrong address
      // shows up in the result.
      for (u32 i = 0; i < 1024; ++i) c->m_ram_a[i] = c->m_ram_b[i] = i * 0x9E3779B9u;
    }
    for (int step = 0; step < 160; ++step) {
      if (rng.below(3) == 0) {
        // Drawn once and pushed to both queues; a draw for each would feed the cores different
        // input.
        const u32 v = rng.below(1u << 31);
        fast_bus.in_fifo.push_back(v);
        general_bus.in_fifo.push_back(v);
      }
      // Looking at one queue is enough, since the previous step asserted that both are equal.
      if (rng.below(4) == 0 && !fast_bus.out_fifo.empty()) {
        fast_bus.out_fifo.pop_front();
        general_bus.out_fifo.pop_front();
      }
      // Budgets of 1 to 3 make the cores stop and resume at varying points, including between a
      // branch and the instruction after it.
      const int budget = 1 + int(rng.below(3));
      fast.m_remaining = general.m_remaining = budget;
      fast.run();
      general.run();
      a.clear();
      b.clear();
      // The saved image serves as the comparison of the whole saved state, and the buffers are
      // emptied first so that they hold this step only. The text of a fault, the remaining budget
      // and the bus contents are compared separately below.
      Archive save_a(a), save_b(b);
      fast.serialize(save_a);
      general.serialize(save_b);
      const u32 pc = general.m_ppc & 0xFFF;
      ASSERT_EQ(a, b) << "program " << program << " step " << step << " pc " << pc << " word "
                      << std::hex << general_bus.program[pc] << "\n"
                      << fast.state_text() << "\n"
                      << general.state_text();
      ASSERT_EQ(fast.m_fault_text, general.m_fault_text) << program;
      ASSERT_EQ(fast.m_remaining, general.m_remaining) << program << " " << step;
      ASSERT_EQ(fast_bus.external, general_bus.external) << program << " " << step;
      ASSERT_EQ(fast_bus.in_fifo, general_bus.in_fifo) << program << " " << step;
      ASSERT_EQ(fast_bus.out_fifo, general_bus.out_fifo) << program << " " << step;
      // Both cores have agreed on the fault by now, so the remaining steps are skipped and the
      // next program starts.
      if (general.m_faulted) break;
    }
  }
  log::set_level(level);
}

}  // namespace
}  // namespace vrn::cpu::mb86235
