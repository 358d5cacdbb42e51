// MB86235: a multiply-add loop over the internal RAMs and a transfer loop
// through external memory, rated against the 2C-CRX's 20 M instructions a
// second.
#include <cstdio>
#include <vector>

#include "cpu/mb86235/mb86235.h"
#include "cpu_bench.h"
#include "tests/tools/mb86235_asm/mb86235_asm.h"

namespace {

using namespace mb86235_asm;

class BenchBus : public vrn::cpu::mb86235::Bus {
 public:
  std::vector<u64> program = std::vector<u64>(4096, 0);
  std::vector<vrn::u32> external = std::vector<vrn::u32>(1 << 16, 0);
  u64 read_program(vrn::u32 a) override { return program[a & 0xFFF]; }
  void write_program(vrn::u32 a, u64 w) override { program[a & 0xFFF] = w; }
  vrn::u32 read_external(vrn::u32 a) override { return external[a & 0xFFFF]; }
  void write_external(vrn::u32 a, vrn::u32 v) override { external[a & 0xFFFF] = v; }
  bool in_fifo_empty() override { return false; }
  bool out_fifo_full() override { return false; }
  bool in_fifo_full() override { return false; }
  bool out_fifo_empty() override { return true; }
  vrn::u32 in_fifo_pop() override { return 0x3F800000; }
  void out_fifo_push(vrn::u32) override {}
  void in_fifo_clear() override {}
  void out_fifo_clear() override {}
};

using Slice = void (*)(vrn::cpu::mb86235::Core&);

// Each loop runs through its own function so that a profiler counts the two
// loops apart.
[[gnu::noinline]] void run_mac(vrn::cpu::mb86235::Core& core) { core.run(); }
[[gnu::noinline]] void run_transfer(vrn::cpu::mb86235::Core& core) { core.run(); }

void run_loop(const char* name, Slice slice, const std::vector<u64>& words,
              const vrn::bench::Options& options) {
  BenchBus bus;
  for (size_t i = 0; i < words.size(); ++i) bus.program[i] = words[i];
  vrn::cpu::mb86235::Core core(bus);
  double instructions = 0;
  const double start = vrn::bench::now_seconds();
  double elapsed = 0;
  while (elapsed < options.seconds) {
    for (int i = 0; i < 100; ++i) {
      const vrn::u64 before = core.m_instructions;
      core.m_remaining = 10000;
      slice(core);
      instructions += double(core.m_instructions - before);
    }
    elapsed = vrn::bench::now_seconds() - start;
  }
  vrn::bench::report(name, instructions, instructions, elapsed, 20e6);
  // The count lets a profiler's totals be turned into host instructions per
  // emulated one.
  std::printf("%s: %.0f instructions executed\n", name, instructions);
}

}  // namespace

VRN_CPU_BENCH(mb86235) {
  // Multiply-add: load operands with post-increments, multiply and add.
  run_loop("mac", run_mac,
           {transfer2(mem(false, 0), treg::ma0, mode::post_inc, 0, 0) | one_mul(true, 0, 8, 1),
            transfer2(mem(true, 1), treg::mb0, mode::post_inc, 0, 0) | one_alu(alu::fadd, 0, 1, 16),
            double_transfer1(2, mode::post_inc, 2, 0, 3, 0, treg::aa0 + 2, 3) |
                alu_mul(alu::fadd, 0, 2, 16, true, 0, 8, 2),
            control(ctl::branch, 0, to(0)), transfer2(treg::in_fifo, treg::aa0 + 5, 0, 0, 0) | no_arith_one},
           options);
  // Transfers through external memory and the FIFOs.
  run_loop("transfer", run_transfer,
           {transfer1_external(false, treg::aa0, 1) | no_arith_pair,
            transfer1_external(true, treg::ab0, 1) | no_arith_pair,
            transfer2(treg::in_fifo, treg::out_fifo, 0, 0, 0) | no_arith_one,
            control(ctl::branch, 0, to(0)), load_imm(0, treg::eo)},
           options);
}
