// Compiled code against the interpreter, bit for bit: the whole core state
// (less host pointers, scratch words and the executor's bookkeeping),
// memory, the bus accesses and the cycle each one sees. Every IR operation
// on corner values under each rounding mode, random operation sequences,
// every decoder row with random fields, and whole programs run in budgets
// of 1 to N cycles with device stops and stores into running and linked
// code; all of it in each variant of the code generator.
#include <random>

#include "base/file_util.h"
#include "tests/cpu/ppc/jit/jit_fixture.h"

namespace ppc_test {
namespace {

using namespace pa;
// The engine's output is fixed by the C++ standard for a given seed, so a failing trial comes up
// again on the next run with the same build. An extra draw anywhere shifts every value after it,
// and with that the trial numbers at which failures appear.
struct Rng {
  std::mt19937 engine;
  explicit Rng(u32 seed) : engine(seed) {}
  u32 operator()() { return u32(engine()); }
};

constexpr u32 block_pc = 0x4000;
constexpr u32 data_base = 0x10000;  // a page of random bytes
constexpr u32 ram_bytes = 256u << 10;

// Values on both sides of the points where integer operations change behaviour: shift counts
// around 31, 32 and 64, the signed limits, carries out of all-ones, and bytes and halfwords whose
// top bit decides a sign extension.
constexpr u32 gpr_corners[] = {0,          1,          2,          3,          31,
                               32,         33,         63,         64,         0x7FFFFFFF,
                               0x80000000, 0x80000001, 0xFFFFFFFF, 0xFFFFFFFE, 0x0000FFFF,
                               0xFFFF0000, 0x00008000, 0xFFFF8000, 0x00007FFF, 0x55555555,
                               0xAAAAAAAA, 0x000000FF, 0xFFFFFF80, 0x0000007F};

// Kept as bit patterns because a NaN with a chosen payload has no portable literal; random_state
// turns them into doubles with from_bits.
constexpr u64 fpr_corners[] = {
    0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000,
    0x4000000000000000, 0x3FE0000000000000, 0xBFE0000000000000, 0x3FF8000000000000,
    0x4004000000000000, 0xC004000000000000, 0x3FB999999999999A, 0x7FF0000000000000,
    0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000000, 0x7FF8000000123456,
    0x7FF0000000000001, 0x7FF4000000000000, 0xFFF0000000ABCDEF, 0x0000000000000001,
    0x000FFFFFFFFFFFFF, 0x8000000000000001, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
    0xFFEFFFFFFFFFFFFF, 0x41DFFFFFFFC00000, 0x41E0000000000000, 0xC1E0000000000000,
    0xC1E0000000200000, 0x41DFFFFFFFE00000, 0xC1E0000000100000, 0x41F0000000000000,
    0x4202A05F20000000, 0x3FF0000000000001, 0x3FF0000010000000, 0x3FF0000018000000,
    0x3FEFFFFFFFFFFFFF, 0x47EFFFFFE0000000, 0x3810000000000000, 0x36A0000000000000,
    0x3690000000000000, 0x3800000000000000, 0x3E80000000000000, 0x0000000000000000,
    0x01A56E1FC2F8F359, 0xFE3E3C1B2B76AB36, 0x4330000000000000, 0xC330000000000001,
    0x4330000000000001, 0x3FE0000000000001, 0xBFDFFFFFFFFFFFFF};

// Half of the draws are corners, a quarter lie in -300 to 300, and a quarter cover the whole
// 32-bit range. The small values make equal operands and short carries far likelier than uniform
// words would.
u32 pick_gpr(Rng& rng) {
  const u32 r = rng() % 4;
  if (r < 2) return gpr_corners[rng() % std::size(gpr_corners)];
  if (r == 2) return u32(i32(rng() % 601) - 300);
  return rng();
}

u64 pick_fpr(Rng& rng) {
  const u32 r = rng() % 5;
  if (r < 2) return fpr_corners[rng() % std::size(fpr_corners)];
  if (r == 2) return bits(double(i32(rng() % 2001) - 1000) / double(1 + rng() % 10));
  if (r == 3) {
    // A single-precision value, widened.
    const u32 s = (rng() & 0xBFFFFFFF) | (rng() % 2 ? 0x3F000000 : 0);
    // Clearing bit 30 keeps the exponent field at 127 or below, so the magnitude stays under 2 and
    // neither infinities nor NaNs arise here. With 0x3F000000 set as well, the field is 126 or 127
    // and the magnitude lies in 0.5 to 2; without it, denormals and very small numbers are
    // possible too.
    return bits(double(std::bit_cast<float>(s)));
  }
  return u64(rng()) << 32 | rng();
}

// Addresses a memory operation may reach: aligned and unaligned RAM, the
// end of a page, unmapped space, ROM, the device page, the top of memory.
u32 pick_address(Rng& rng) {
  // Case 2 gives 0x10FF8 to 0x10FFF, so a word access at 0x10FFE takes two bytes from the data
  // page and two from the page after it. Case 6 does the same at the end of RAM, and case 7 lets
  // the address wrap past 0xFFFFFFFF.
  switch (rng() % 9) {
    case 0: return data_base + (rng() % 1024) * 4;
    case 1: return data_base + rng() % 4096;
    case 2: return data_base + 4096 - 1 - rng() % 8;
    case 3: return 0x80000000 + rng() % 64;
    case 4: return FlatBus::rom_base + rng() % 256;
    case 5: return FlatBus::device_base + rng() % 64;
    case 6: return ram_bytes - 1 - rng() % 6;
    case 7: return 0xFFFFFFFF - rng() % 8;
    default: return data_base + (rng() % 512) * 8;
  }
}

// Initial state, the same for both cores.
void random_state(Rng& rng, CoreState& s, u32 rn) {
  // The array is longer than the 32 guest registers: LR, CTR and the constant zero are slots in it
  // too, so the loop fills those as well. The caller passes the same rn here as to make_block,
  // since a block is built for one rounding mode and the state has to agree with it.
  for (u32 i = 0; i < 40; ++i) s.gpr[i] = pick_gpr(rng);
  // This has to follow the loop. Operations name this slot when they have no base or index
  // register, and a random value there would shift their addresses.
  s.gpr[reg_zero] = 0;
  for (u32 i = 0; i < 8; ++i) s.cr[i] = u8(rng() & 15);
  s.xer_so = u8(rng() & 1);
  s.xer_ov = u8(rng() & 1);
  s.xer_ca = u8(rng() & 1);
  s.xer_count = u8(rng() & 0x7F);
  for (double& f : s.fpr) f = from_bits(pick_fpr(rng));
  // RN, some FPRF, exception and enable bits.
  s.fpscr = (rng() & 0xFFFFFFFC & ~0x60000000u) | rn;
  s.tb_offset = u64(rng()) << 16;
}

// The pools are small on purpose of the tests' coverage: with nine integer and six floating-point
// slots, operations in a sequence often read what an earlier one wrote, or use one register as
// both source and destination. The zero and scratch slots are left out, because random_op hands
// those out under its own conditions.
struct OpPools {
  u32 gpr(Rng& rng) const {
    static constexpr u8 slots[] = {3, 4, 5, 6, 7, 0, 31, reg_lr, reg_ctr};
    return slots[rng() % std::size(slots)];
  }
  u32 fpr(Rng& rng) const {
    static constexpr u8 slots[] = {1, 2, 3, 4, 0, 31};
    return slots[rng() % std::size(slots)];
  }
};

// The shift counts stay below 32, as a shift by the full width is undefined in C++. Two draws in
// five reach the default, where start and end are independent and the end may come before the
// start.
u32 random_mask(Rng& rng) {
  switch (rng() % 5) {
    case 0: return 0xFFFFFFFF;
    case 1: return 0xFFFFFFFFu << (rng() % 32);
    case 2: return 0xFFFFFFFFu >> (rng() % 32);
    default: return rotate_mask(rng() % 32, rng() % 32);
  }
}

// These are the shapes a 16-bit instruction field takes once widened. The field 0x8000 becomes
// 0xFFFF8000 in case 1, 0x00008000 in case 2 and 0x80000000 in the default.
u32 random_imm(Rng& rng) {
  switch (rng() % 4) {
    case 0: return gpr_corners[rng() % std::size(gpr_corners)];
    case 1: return u32(i32(i16(rng())));
    case 2: return rng() & 0xFFFF;
    default: return (rng() & 0xFFFF) << 16;
  }
}

// Relies on the enum keeping the memory operations contiguous from lbz to stmw. An operation
// inserted between them is treated as memory by both random_op and aim.
bool is_memory(IrOp op) { return u8(op) >= u8(IrOp::lbz) && u8(op) <= u8(IrOp::stmw); }

// One operation with random operands of the right kinds. `temp_written`:
// the IR's scratch word may be read (only after it was written).
IrInst random_op(IrOp op, Rng& rng, bool& temp_written) {
  const OpPools pool;
  auto src = [&] {
    const u32 r = rng() % 12;
    if (r == 0) return u32(reg_zero);
    if (r == 1 && temp_written) return u32(reg_temp);
    return pool.gpr(rng);
  };
  // The zero slot is not offered as a destination, since later operations count on reading 0 from
  // it. Choosing the scratch word sets temp_written, which from then on lets src return it.
  auto dst = [&] {
    if (rng() % 10 == 0) {
      temp_written = true;
      return u32(reg_temp);
    }
    return pool.gpr(rng);
  };
  auto f = [&] { return pool.fpr(rng); };
  const u8 n = u8(op);
  // Operations whose fields have special meanings or limits are listed here; the rest fall through
  // to the enum range checks below the switch. One that matches neither ends up as a
  // three-register integer form, so a new operation with other operands needs its own case.
  switch (op) {
    case IrOp::li: return {op, u8(dst()), 0, 0, random_imm(rng)};
    case IrOp::mov:
    case IrOp::neg:
    case IrOp::extsb:
    case IrOp::extsh:
    case IrOp::cntlzw: {
      // The source is drawn before dst() runs. In the other order dst() could pick the scratch
      // word and set temp_written, and src() could then read that word in the very operation that
      // first writes it. The cases below that use both keep the same order.
      const u32 b = src();
      return {op, u8(dst()), u8(b), 0, 0};
    }
    case IrOp::addi:
    case IrOp::addic:
    case IrOp::subfic:
    case IrOp::mulli:
    case IrOp::andi:
    case IrOp::ori:
    case IrOp::xori: {
      const u32 b = src();
      return {op, u8(dst()), u8(b), 0, random_imm(rng)};
    }
    case IrOp::srawi: {
      const u32 b = src();
      return {op, u8(dst()), u8(b), u8(rng() % 32), 0};
    }
    case IrOp::rlwinm:
    case IrOp::rlwimi: {
      const u32 b = src();
      return {op, u8(dst()), u8(b), u8(rng() % 32), random_mask(rng)};
    }
    case IrOp::rlwnm: {
      const u32 b = src(), c = src();
      return {op, u8(dst()), u8(b), u8(c), random_mask(rng)};
    }
    case IrOp::set_cr0: return {op, 0, u8(src()), 0, 0};
    case IrOp::cmp:
    case IrOp::cmpl: return {op, u8(rng() % 8), u8(src()), u8(src()), 0};
    case IrOp::cmpi:
    case IrOp::cmpli: return {op, u8(rng() % 8), u8(src()), 0, random_imm(rng)};
    case IrOp::cr_logic: return {op, u8(rng() % 32), u8(rng() % 32), u8(rng() % 32), rng() % 16};
    case IrOp::mcrf: return {op, u8(rng() % 8), u8(rng() % 8), 0, 0};
    case IrOp::mfcr:
    case IrOp::mfxer: return {op, u8(dst()), 0, 0, 0};
    case IrOp::mtcrf: {
      u32 mask = 0;
      // Whole condition fields are taken or left, four bits at a time: choosing only i = 0 and i =
      // 7 gives 0xF000000F.
      for (u32 i = 0; i < 8; ++i) mask |= rng() % 2 ? 0xFu << (4 * i) : 0;
      return {op, 0, u8(src()), 0, mask};
    }
    case IrOp::mtxer: return {op, 0, u8(src()), 0, 0};
    case IrOp::mftb: return {op, u8(dst()), u8(rng() % 2), 0, 0};
    case IrOp::lmw:
    // The first register is 20 to 31, so between 12 registers and one are transferred. The offset
    // is a multiple of 4 up to 60.
    case IrOp::stmw: return {op, u8(20 + rng() % 12), u8(pool.gpr(rng)), reg_zero, rng() % 16 * 4};
    case IrOp::set_fprf: return {op, u8(f()), 0, 0, 0};
    case IrOp::set_cr1: return {op, 0, 0, 0, 0};
    case IrOp::fcmp: return {op, u8(rng() % 8), u8(f()), u8(f()), 0};
    default: break;
  }
  if (is_memory(op)) {
    const bool fp = op == IrOp::lfs || op == IrOp::lfd || op == IrOp::stfs || op == IrOp::stfd ||
                    op == IrOp::stfiwx;
    // Base and index are both absent in about one case in eight. The address is then the
    // displacement alone: 0 to 31 at the bottom of memory, or -32 to -1, which wraps to the top.
    const u32 b = rng() % 4 ? pool.gpr(rng) : reg_zero;
    const u32 c = rng() % 2 ? pool.gpr(rng) : reg_zero;
    // The first comparison depends on the integer loads coming before the stores in the enum, with
    // lwbrx as the last of them. A load's first operand is a destination, a store's is a source.
    const bool load = op <= IrOp::lwbrx || op == IrOp::lfs || op == IrOp::lfd;
    const u32 a = fp ? f() : load ? dst() : src();
    return {op, u8(a), u8(b), u8(c), rng() % 3 ? 0u : u32(i32(rng() % 64) - 32)};
  }
  if (n >= u8(IrOp::fmr) && n <= u8(IrOp::fctiwz)) {
    // Unary, binary and four-operand forms; F[imm] for the fused and
    // select forms.
    return {op, u8(f()), u8(f()), u8(f()), f()};
  }
  // Three-register integer forms.
  const u32 b = src(), c = src();
  return {op, u8(dst()), u8(b), u8(c), 0};
}

// Gives a memory operation's address registers interesting values: the
// base an address, the index a small offset (or the address itself).
void aim(const IrInst& op, CoreState& s, Rng& rng) {
  if (!is_memory(op.op)) return;
  const u32 address = pick_address(rng);
  // The base is computed backwards from the wanted address, modulo 2^32, so base + index +
  // displacement gives it exactly. If base and index are the same register it is added twice and
  // has to hold half: for 0x10001 with no displacement it gets 0x8000, and the access goes to
  // 0x10000, one below an odd target.
  if (op.b != reg_zero && op.c != reg_zero) {
    const u32 offset = rng() % 16;
    s.gpr[op.c] = offset;
    s.gpr[op.b] = address - offset - op.imm;
    if (op.b == op.c) s.gpr[op.b] = (address - op.imm) / 2;
  } else if (op.b != reg_zero) {
    s.gpr[op.b] = address - op.imm;
  } else if (op.c != reg_zero) {
    s.gpr[op.c] = address - op.imm;
  }
}

class PpcJitDiff : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    // The switches are set before the machines are built, because the code generator takes its
    // settings, such as the size of its code memory, when it is created. TearDown goes the other
    // way round.
    m_scope = std::make_unique<SwitchScope>(GetParam());
    m_x = std::make_unique<Executors>(ram_bytes);
    // Without a code generator the second core would interpret too, and the tests would pass by
    // comparing the interpreter with itself.
    ASSERT_NE(jit_of(m_x->jit->core), nullptr);
    m_x->both([](FlatMachine& m) {
      m.bus.record = true;
      // The value read depends on the cycle as well as the address, so an access made at the wrong
      // cycle also shows up in the loaded register and whatever is computed from it.
      m.bus.device_read = [](const BusAccess& a) {
        return u64(a.address) * 0x9E3779B97F4A7C15 ^ a.cycle;
      };
      // The multiplier is odd, so the 1024 words all differ and a load from the wrong ROM address
      // is noticed. The word at offset 4 is 0x04040404.
      for (u32 i = 0; i < 4096; i += 4) m.bus.put32(FlatBus::rom_base + i, i * 0x01010101);
    });
  }
  void TearDown() override {
    m_x.reset();
    m_scope.reset();
  }

  // Runs a hand-built block on both cores from the same state, as the
  // run loop would start it, and returns the differences.
  std::vector<std::string> run_block(Block& block, const CoreState& start, const u8* data,
                                     bool stop_on_device) {
    u32 used[2] = {};
    Core* cores[2] = {&m_x->interp->core, &m_x->jit->core};
    for (int k = 0; k < 2; ++k) {
      FlatMachine& m = k ? *m_x->jit : *m_x->interp;
      m.bus.accesses.clear();
      m.bus.stop_on_device = stop_on_device;
      std::memcpy(m.bus.ram.data() + data_base, data, 4096);
      CoreState& s = m.core.m_state;
      // The page tables and the core pointer belong to one machine and are put back after the
      // copy. Taking them from start would cut the state off from its own memory.
      const CoreState keep = s;
      s = start;
      s.read_pages = keep.read_pages;
      s.write_pages = keep.write_pages;
      s.core = keep.core;
      s.block_start_cycle = 1000;
      s.block_pc = block.pc;
      if (k == 0) {
        used[0] = cores[0]->interpret(block, 1000);
      } else {
        // The block is compiled, entered directly and released within one call. Its record is
        // keyed by PC and context and the tests reuse block_pc, and the Block itself is the
        // caller's local, so nothing may stay registered for it. A failed compilation is returned
        // as a difference, which fails the test instead of leaving it with nothing to compare.
        JitX64* jit = jit_of(*cores[1]);
        if (!jit->compile(block)) return {"the block did not compile"};
        s.native_budget = 1000;
        used[1] = block.native(&s);
        jit->release(block);
      }
    }
    auto out = vrn::tools::ppc::core_differences(*cores[0], *cores[1]);
    if (used[0] != used[1])
      out.push_back("cycles used: " + std::to_string(used[0]) + ", " + std::to_string(used[1]));
    for (auto& line : vrn::tools::ppc::bus_differences(m_x->interp->bus, m_x->jit->bus))
      out.push_back(std::move(line));
    return out;
  }

  std::string describe(const Block& block) const {
    std::string out;
    for (const IrInst& i : block.ir) {
      // The longest line, with three-digit fields, takes 40 characters and the terminator, so 64
      // bytes are enough.
      char t[64];
      std::snprintf(t, sizeof t, "\n  op %u a %u b %u c %u imm %08x", u8(i.op), i.a, i.b, i.c,
                    i.imm);
      out += t;
    }
    return out;
  }

  // Declared before the machines, so that even without TearDown the machines are destroyed first.
  std::unique_ptr<SwitchScope> m_scope;
  std::unique_ptr<Executors> m_x;
};

TEST_P(PpcJitDiff, EachOperationOnCornerValuesUnderEachRoundingMode) {
  Rng rng(39);
  u8 data[4096];
  // The bound is the enum's last value this test reaches; an operation added after set_cr1 is not
  // covered until the bound moves. Each operation gets 4 x 24 = 96 trials.
  for (u32 op = 0; op <= u8(IrOp::set_cr1); ++op) {
    for (u32 rn = 0; rn < 4; ++rn) {
      for (int trial = 0; trial < 24; ++trial) {
        bool temp = false;
        const IrInst inst = random_op(IrOp(op), rng, temp);
        Block block = make_block({{inst}}, block_pc, rn);
        CoreState start;
        random_state(rng, start, rn);
        aim(inst, start, rng);
        for (u8& b : data) b = u8(rng());
        const auto diffs = run_block(block, start, data, rng() % 4 == 0);
        ASSERT_TRUE(diffs.empty()) << "RN " << rn << describe(block) << joined(diffs);
      }
    }
  }
}

TEST_P(PpcJitDiff, RandomOperationSequences) {
  // Many registers at once (the cache evicts), values carried from one
  // operation to the next, FPRF pending across operations, device stops
  // in the middle of a block.
  Rng rng(3900);
  u8 data[4096];
  for (int trial = 0; trial < 1500; ++trial) {
    const u32 rn = rng() % 4;
    std::vector<std::vector<IrInst>> instructions;
    // Shared by the whole block: once one operation has written the scratch word, any later one
    // may read it, also across guest instructions.
    bool temp = false;
    const u32 count = 1 + rng() % 24;
    for (u32 k = 0; k < count; ++k) {
      std::vector<IrInst> ops;
      const u32 n = 1 + rng() % 2;
      // 100 is a literal and does not follow the enum, so the values 0 to 99 must all be
      // operations that random_op can build.
      for (u32 j = 0; j < n; ++j) ops.push_back(random_op(IrOp(rng() % 100), rng, temp));
      instructions.push_back(ops);
    }
    Block block = make_block(instructions, block_pc, rn);
    CoreState start;
    random_state(rng, start, rn);
    // Registers are aimed in block order, so where two operations share a base the later one wins,
    // and an earlier operation may change the base at run time. Only part of the accesses hit
    // their chosen address; the others go wherever the registers lead, equally on both cores.
    for (const IrInst& i : block.ir) aim(i, start, rng);
    for (u8& b : data) b = u8(rng());
    const bool stop = rng() % 3 == 0;
    const auto diffs = run_block(block, start, data, stop);
    ASSERT_TRUE(diffs.empty()) << "trial " << trial << " RN " << rn << describe(block)
                               << joined(diffs);
  }
}

// The instruction words of the decoder's table rows.
std::vector<u32> decoder_rows() {
  std::vector<u32> out;
  // A file that cannot be read gives an empty list, which the caller asserts against, so a missing
  // image fails the test instead of passing with no rows.
  const auto image = read_file(std::string(PPC_PROGRAM_DIR) + "/decoder_rows.bin");
  if (!image) return out;
  for (size_t i = 0; i + 4 <= image->size(); i += 4)
    out.push_back(load_guest<u32>(image->data() + i));
  return out;
}

// The word with its operand fields replaced by random bits: the primary
// opcode and the extended opcode stay.
u32 randomised(u32 word, Rng& rng) {
  const u32 primary = word >> 26;
  u32 keep = 0xFC000000;
  // The mask 0x7FE covers a ten-bit extended opcode and 0x3E a five-bit one. Primary 63 has both
  // kinds, told apart by bit 0x10 of the opcode: fmadd (29) has it set, so its third source field
  // is randomised, while fctiw (14) has it clear and keeps all ten bits.
  if (primary == 19 || primary == 31) keep |= 0x7FE;
  else if (primary == 59) keep |= 0x3E;
  else if (primary == 63) keep |= (word >> 1) & 0x10 ? 0x3E : 0x7FE;
  return (word & keep) | (rng() & ~keep);
}

TEST_P(PpcJitDiff, EveryDecoderRowWithRandomFields) {
  const std::vector<u32> rows = decoder_rows();
  ASSERT_FALSE(rows.empty()) << "the assembled rows are missing";
  Rng rng(390);
  // Every exception vector skips the instruction that raised it.
  std::vector<u32> vector_code = {mfspr(31, 26), addi(31, 31, 4), mtspr(26, 31), rfi()};
  for (size_t row = 0; row < rows.size(); ++row) {
    for (int variation = 0; variation < 4; ++variation) {
      std::vector<u32> code;
      for (int k = 0; k < 3; ++k) code.push_back(randomised(rows[rng() % rows.size()], rng));
      // The row under test lands at any of the four positions among three random neighbours, so it
      // is tried as the first, a middle and the last instruction before the branch back.
      code.insert(code.begin() + i64(rng() % 4), randomised(rows[row], rng));
      code.push_back(b(-16));
      CoreState start;
      random_state(rng, start, rng() % 4);
      for (u32 i = 0; i < 32; ++i) {
        if (rng() % 3 == 0) start.gpr[i] = pick_address(rng);
      }
      u8 data[4096];
      for (u8& byte : data) byte = u8(rng());
      m_x->both([&](FlatMachine& m) {
        Core& core = m.core;
        core.reset();
        std::fill(m.bus.ram.begin(), m.bus.ram.end(), 0);
        // The handlers sit at 0x100 to 0x1F00 and take 16 bytes each, ending well below block_pc
        // at 0x4000. They overwrite r31, which is harmless to the comparison as both cores run
        // them.
        for (u32 v = 0x100; v < 0x2000; v += 0x100) m.bus.put(v, vector_code);
        std::memcpy(m.bus.ram.data() + data_base, data, sizeof data);
        m.bus.put(block_pc, code);
        // RAM was rewritten behind the core's back, so blocks cached from the previous variation
        // have to go before the new code runs.
        core.invalidate_range(0, ram_bytes);
        CoreState& s = core.m_state;
        const CoreState keep = s;
        s = start;
        s.read_pages = keep.read_pages;
        s.write_pages = keep.write_pages;
        s.core = keep.core;
        s.tb_div = keep.tb_div;
        s.pvr = keep.pvr;
        s.hid0 = keep.hid0;
        s.hid1 = keep.hid1;
        s.msr = 0;
        s.pc = block_pc;
        m.bus.accesses.clear();
        m.bus.stop_on_device = variation == 3;
      });
      // The loop is five instructions long and the budgets are 1 to 8, so slices begin and end at
      // changing points inside it.
      for (int slice = 0; slice < 12; ++slice) {
        m_x->run(1 + rng() % 8);
        const auto diffs = m_x->differences();
        ASSERT_TRUE(diffs.empty()) << "row " << row << " words " << std::hex << code[0] << " "
                                   << code[1] << " " << code[2] << " " << code[3] << joined(diffs);
      }
    }
  }
}

struct Program {
  const char* name;
  std::vector<u32> code;
  u32 device_stop;  // 1: every device access asks the core to stop
};

TEST_P(PpcJitDiff, ProgramsInBudgetsOfOneToN) {
  // Each offset is computed before its branch is appended, so it spans the instructions already
  // there. A body of four gets bdnz(-16) and then b(-20); both return to the first instruction,
  // and the program runs on whether or not CTR has reached zero.
  auto closed = [](std::vector<u32> body) {
    body.push_back(bdnz(-4 * i32(body.size())));
    body.push_back(b(-4 * i32(body.size())));
    return body;
  };
  // In the two self-modifying programs r14 holds code_base and r15 the word for addi(5, 5, 7). The
  // first stores it at offset 12, over an instruction two places ahead in the same block; the
  // second stores it at 0x20, the target of its own branch.
  const Program programs[] = {
      {"alu", closed({addi(3, 3, 1), add(4, 4, 3), xor_(5, 5, 4), rlwinm(6, 5, 3, 0, 28),
                      subf(7, 6, 4), and_(8, 7, 3), or_(9, 8, 5), cmpw(0, 9, 3), slw(10, 3, 11),
                      mullw(12, 3, 4), addis(13, 13, 1), divw(14, 4, 11)}),
       0},
      {"load/store", closed({lwzx(5, 3, 4), addi(5, 5, 1), stwx(5, 3, 4), lwz(6, 4, 3),
                             stw(6, 8, 3), lhz(7, 12, 3), sth(7, 14, 3), lwz(9, 1, 3),
                             addi(4, 4, 16), andi_(4, 4, 0xFF0)}),
       0},
      {"fp", closed({fmadd(1, 2, 3, 1), fadds(4, 4, 5), fctiw(6, 1), fmul(7, 2, 7), fadd(8, 8, 5),
                     lfd(9, 0x100, 3), fmadd(10, 9, 9, 10), stfd(10, 0x200, 3)}),
       0},
      {"call/return", {bl(12), addi(4, 4, 1), b(-8), addi(3, 3, 1), blr()}, 0},
      {"device reads", closed({lwz(5, 0xF000, 0), addi(4, 4, 1), stw(4, 0xF008, 0), add(6, 6, 5)}),
       1},
      {"stores into the running block",
       {addi(3, 3, 1), stw(15, 12, 14), addi(4, 4, 1), addi(5, 5, 1), b(-16)}, 0},
      {"stores into the next block",
       {addi(3, 3, 1), stw(15, 0x20, 14), b(0x18), 0, 0, 0, 0, 0, addi(5, 5, 1), b(-0x24)}, 0},
      {"rounding modes", closed({mtfsfi(7, 1), fadd(1, 1, 2), mtfsfi(7, 3), fadd(3, 3, 2),
                                 mtfsfi(7, 2), fmadd(4, 1, 2, 4), mtfsfi(7, 0)}),
       0},
  };
  for (const Program& prog : programs) {
    Executors& x = *m_x;
    x.both([&](FlatMachine& m) {
      Core& core = m.core;
      core.reset();
      std::fill(m.bus.ram.begin(), m.bus.ram.end(), 0);
      m.bus.put(code_base, prog.code);
      core.invalidate_range(0, ram_bytes);
      CoreState& s = core.m_state;
      s.msr = 0;
      s.pc = code_base;
      s.gpr[3] = data_base;
      s.gpr[11] = 3;
      s.gpr[14] = code_base;
      s.gpr[15] = addi(5, 5, 7);
      s.fpr[2] = 0.5;
      s.fpr[3] = 1.0 / 3.0;
      s.fpr[5] = 0.1;
      m.bus.accesses.clear();
      m.bus.stop_on_device = prog.device_stop;
    });
    i64 budget = 1;
    for (int slice = 0; slice < 60; ++slice) {
      x.run(budget);
      const auto diffs = x.differences();
      ASSERT_TRUE(diffs.empty()) << prog.name << " slice " << slice << " of " << budget
                                 << joined(diffs);
      // Budgets run 1 to 37 and then start again: 60 slices ask for 703 + 276 = 979 cycles, which
      // is where the bound of 900 instructions below comes from.
      budget = budget % 37 + 1;
    }
    // Every device access ends the run there.
    EXPECT_GT(x.jit->core.instructions(), prog.device_stop ? 100u : 900u) << prog.name;
  }
}

TEST_P(PpcJitDiff, AssembledProgramsWithInterruptsAndDeviceStops) {
  // The system program: interrupts, the decrementer, system calls, traps,
  // self-modifying code, string moves and rounding-mode changes.
  const auto image = read_file(std::string(PPC_PROGRAM_DIR) + "/system.bin");
  ASSERT_TRUE(image);
  for (const i64 slice : {1, 3, 7, 64, 1000}) {
    Executors& x = *m_x;
    bool done[2] = {};
    int k = 0;
    x.both([&](FlatMachine& m) {
      m.core.reset();
      std::fill(m.bus.ram.begin(), m.bus.ram.end(), 0);
      std::copy(image->begin(), image->end(), m.bus.ram.begin());
      m.core.invalidate_range(0, ram_bytes);
      m.bus.accesses.clear();
      m.bus.stop_on_device = false;
      // Each machine gets its own flag, in the order both() visits them. The hook keeps a pointer
      // to this local array, so it is removed at the end of the iteration, before the array goes
      // away.
      bool* flag = &done[k++];
      m.bus.device_hook = [&m, flag](const BusAccess& a) {
        if (!a.write) return;
        if (a.address == FlatBus::device_base + 8) m.core.set_irq(false);
        if (a.address == FlatBus::device_base) {
          *flag = true;
          m.core.stop();
        }
      };
      m.core.m_state.pc = 0;
      m.core.m_state.msr = 0;
      // The line is raised before the first instruction, but MSR is 0, so the interrupt stays
      // pending until the program enables it. The program lowers the line itself by writing to
      // device_base + 8.
      m.core.set_irq(true);
    });
    // The limit ends a program that never reports completion. Watching one flag is enough, as the
    // check after the loop requires both.
    for (int n = 0; n < 20000 && !done[0]; ++n) {
      x.run(slice);
      const auto diffs = x.differences();
      ASSERT_TRUE(diffs.empty()) << "slices of " << slice << ", slice " << n << joined(diffs);
    }
    EXPECT_TRUE(done[0] && done[1]) << x.jit->core.fault();
    EXPECT_EQ(x.jit->core.m_state.gpr[24], 43u);
    x.both([](FlatMachine& m) {
      m.bus.device_hook = nullptr;
      m.core.set_irq(false);
    });
  }
}

// The variant's name becomes part of the test name, so it has to be unique and made of characters
// GoogleTest accepts there: letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, PpcJitDiff, ::testing::ValuesIn(jit_variants),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ppc_test
