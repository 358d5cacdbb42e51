// i960 throughput: an ALU loop fetched from the direct window, a load/store
// loop through the bus, and a polling loop with the fast-forward on and off.
// Rated against the Model 2 boards' 25 MHz clock.
#include <cstring>
#include <vector>

#include "cpu/i960/core.h"
#include "cpu_bench.h"

namespace {

using vrn::u32;
using vrn::u8;

constexpr double clock_hz = 25e6;
constexpr u32 ram_size = 0x100000;
constexpr u32 origin = 0x1000;

class FlatBus : public vrn::cpu::Bus {
 public:
  std::vector<u8> ram = std::vector<u8>(ram_size, 0);

  u8 read8(u32 a) override { return a < ram_size ? ram[a] : 0; }
  vrn::u16 read16(u32 a) override {
    return a + 1 < ram_size ? vrn::u16(ram[a] | ram[a + 1] << 8) : 0;
  }
  u32 read32(u32 a) override {
    if (a > ram_size - 4) return 0;
    u32 v;
    std::memcpy(&v, ram.data() + a, 4);
    return v;
  }
  void write8(u32 a, u8 v) override {
    if (a < ram_size) ram[a] = v;
  }
  void write16(u32 a, vrn::u16 v) override {
    if (a + 1 < ram_size) std::memcpy(ram.data() + a, &v, 2);
  }
  void write32(u32 a, u32 v) override {
    if (a <= ram_size - 4) std::memcpy(ram.data() + a, &v, 4);
  }
  bool is_plain_memory(u32 a) override { return a < ram_size; }
};

// Instruction words, built from the REG, COBR, CTRL and MEM formats.
constexpr u32 reg(u32 op, u32 sub, u32 src1, u32 src2, u32 dst, bool lit1 = false,
                  bool lit2 = false) {
  return op << 24 | dst << 19 | src2 << 14 | (lit2 ? 0x1000u : 0) | (lit1 ? 0x800u : 0) |
         sub << 7 | src1;
}
constexpr u32 branch_back(u32 op, u32 bytes) { return op << 24 | ((0u - bytes) & 0xFFFFFF); }
constexpr u32 cobr_back(u32 op, u32 lit1, u32 src2, u32 bytes) {
  return op << 24 | lit1 << 19 | src2 << 14 | 0x2000 | ((0u - bytes) & 0x1FFF);
}
constexpr u32 mema(u32 op, u32 reg_, u32 abase, u32 offset) {
  return op << 24 | reg_ << 19 | abase << 14 | 0x2000 | offset;
}
constexpr u32 memb_absolute(u32 op, u32 reg_) { return op << 24 | reg_ << 19 | 12u << 10; }

struct Bench {
  FlatBus bus;
  vrn::cpu::i960::Core core{bus};

  explicit Bench(const std::vector<u32>& program) {
    for (size_t i = 0; i < program.size(); ++i)
      std::memcpy(bus.ram.data() + origin + 4 * i, &program[i], 4);
    bus.write32(4, 0x200);          // PRCB
    bus.write32(12, origin);        // first instruction
    bus.write32(0x200 + 24, 0x80000);  // interrupt stack
    core.m_windows[0] = {0, ram_size - 3, bus.ram.data()};
    core.reset();
  }

  void measure(const char* name, const vrn::bench::Options& options) {
    const double start = vrn::bench::now_seconds();
    double cycles = 0, seconds = 0;
    const vrn::u64 first = core.m_instruction_count;
    do {
      for (int i = 0; i < 16; ++i) cycles += core.run(1000000);
      seconds = vrn::bench::now_seconds() - start;
    } while (seconds < options.seconds);
    vrn::bench::report(name, double(core.m_instruction_count - first), cycles, seconds, clock_hz);
  }
};

}  // namespace

VRN_CPU_BENCH(i960) {
  // r3..r15 and g0..g7 as ALU operands. 24 one-cycle ALU instructions and
  // the closing branch: too long a body for the polling-loop detector.
  {
    std::vector<u32> program;
    const u32 ops[][2] = {{0x59, 0}, {0x58, 6}, {0x58, 1}, {0x58, 7}, {0x59, 2}, {0x59, 12},
                          {0x59, 8}, {0x58, 9}};
    for (u32 i = 0; i < 24; ++i) {
      const auto& op = ops[i % 8];
      program.push_back(reg(op[0], op[1], 3 + i % 11, 16 + i % 7, 4 + (i * 5) % 11));
    }
    program.push_back(branch_back(0x08, 4 * 24));
    Bench b(program);
    for (u32 n = 0; n < 32; ++n) b.core.set_reg(n, 0x01000193u * (n + 1));
    b.measure("alu loop", options);
  }
  // Loads and stores through the bus, pointer in g0: ld, addo, st on four
  // words, then the branch.
  {
    std::vector<u32> program;
    for (u32 i = 0; i < 4; ++i) {
      program.push_back(mema(0x90, 4 + i, 16, 4 * i));               // ld 4i(g0), r(4+i)
      program.push_back(reg(0x59, 0, 1, 4 + i, 4 + i, true));        // addo 1, r, r
      program.push_back(mema(0x92, 4 + i, 16, 0x40 + 4 * i));        // st r, 0x40+4i(g0)
    }
    program.push_back(branch_back(0x08, 4 * 12));
    Bench b(program);
    b.core.set_reg(16, 0x40000);
    b.measure("load/store loop", options);
  }
  // The classic wait for a flag set by an interrupt: a load of plain memory
  // and a compare-and-branch back.
  for (bool fast_forward : {false, true}) {
    const std::vector<u32> program = {memb_absolute(0x90, 4), 0x20000,
                                      cobr_back(0x32, 0, 4, 8)};  // cmpobe 0, r4, loop
    Bench b(program);
    b.core.m_fast_forward = fast_forward;
    b.measure(fast_forward ? "polling loop, fast-forward on" : "polling loop, fast-forward off",
              options);
  }
}
