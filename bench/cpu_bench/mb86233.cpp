// MB86233: a multiply-accumulate loop over both data RAMs and an integer
// loop of register immediates and branches, rated against the Model 2
// board's 16.7 M instructions a second.
#include <vector>

#include "cpu/mb86233/mb86233.h"
#include "cpu_bench.h"
#include "tests/tools/mb86233_asm/mb86233_asm.h"

namespace {

using namespace mb86233_asm;
using vrn::u32;

// Program and data memory hold 0x10000 words each, and the masks wrap higher addresses: 0x10005
// reads word 5. External accesses share the data array, while ports read 0 and drop writes.
class BenchBus : public vrn::cpu::mb86233::Bus {
 public:
  std::vector<u32> program = std::vector<u32>(0x10000, 0);
  // 0x3F800000 is 1.0f, so the multiply-accumulate loop starts on ordinary floats instead of
  // zeros.
  std::vector<u32> data = std::vector<u32>(0x10000, 0x3F800000);
  u32 read_program(u32 a) override { return program[a & 0xFFFF]; }
  u32 read_program_data(u32 a) override { return program[a & 0xFFFF]; }
  u32 read_data(u32 a) override { return data[a & 0xFFFF]; }
  void write_data(u32 a, u32 v) override { data[a & 0xFFFF] = v; }
  u32 read_external(u32 a) override { return data[a & 0xFFFF]; }
  void write_external(u32 a, u32 v) override { data[a & 0xFFFF] = v; }
  u32 read_port(u32) override { return 0; }
  void write_port(u32, u32) override {}
};

void run_loop(const char* name, const Program& p, const vrn::bench::Options& options) {
  BenchBus bus;
  const auto words = p.words();
  // The copy has no bound of its own: the program must fit in 0x10000 words.
  std::copy(words.begin(), words.end(), bus.program.begin());
  vrn::cpu::mb86233::Core core(bus);
  double cycles = 0;
  const double start = vrn::bench::now_seconds();
  double elapsed = 0;
  while (elapsed < options.seconds) {
    for (int i = 0; i < 100; ++i) {
      core.m_remaining = 10000;
      core.run();
      // Counts what the slice used, not what it was given: a run that ended with m_remaining at -2
      // would add 10002.
      cycles += 10000 - core.m_remaining;
    }
    elapsed = vrn::bench::now_seconds() - start;
  }
  // The rating is in instructions, so one count serves as both arguments, and 16.7 million a
  // second prints as 1.0 x.
  vrn::bench::report(name, cycles, cycles, elapsed, 16.7e6);
}

}  // namespace

VRN_CPU_BENCH(mb86233) {
  Program mac;
  mac.emit(ldr(reg::i0, 1));
  mac.emit(ldr(reg::i1, 1));
  mac.label("loop");
  mac.emit(lab(Alu::fmac, 3, indexed_inc(0), indexed_inc(0)));
  mac.emit(lab(Alu::fmac, 3, indexed_inc(0), indexed_inc(0)));
  mac.emit(ldmov(Alu::fadd_ab, 3, indexed_inc(0), indexed_inc(0)));
  mac.emit(alu(Alu::fadd_pd));
  mac.branch(Cond::always, Branch::jump, "loop");
  run_loop("mac", mac, options);

  Program integer;
  integer.emit(ldi(Target::a, 3));
  integer.label("loop");
  // Sits inside the outer loop so that the counter is loaded again each time the inner loop runs
  // out; the ldi above runs once.
  integer.emit(ldr(reg::loop0, 16));
  integer.label("inner");
  integer.emit(alu(Alu::add));
  integer.emit(alu(Alu::xor_));
  integer.branch(Cond::loop0_running, Branch::jump, "inner");
  integer.branch(Cond::always, Branch::jump, "loop");
  run_loop("integer", integer, options);
}
