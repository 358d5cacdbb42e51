// SHARC throughput: a float compute loop, a memory loop (data and
// coefficient reads through circular buffers, results written back) and an
// idle wait loop, each run in board-sized slices. The chip
// executes one instruction per cycle at 32 MHz.
#include <cstdio>
#include <memory>
#include <vector>

#include "cpu/sharc/sharc.h"
#include "cpu_bench.h"

namespace {

using vrn::u32;
using vrn::u64;

class BenchBus : public vrn::cpu::sharc::Bus {
 public:
  u64 read_pm48(u32) override { return 0; }
  void write_pm48(u32, u64) override {}
  u32 read_pm32(u32) override { return 0; }
  void write_pm32(u32, u32) override {}
  u32 read_dm(u32 address) override { return m_ram[address & 0xFFF]; }
  void write_dm(u32 address, u32 value) override { m_ram[address & 0xFFF] = value; }
  void notify() override {}

 private:
  u32 m_ram[0x1000] = {};
};

// Hand-encoded words (the tests build these with their encoder).
constexpr u64 load_imm(u32 ureg, u32 value) { return (u64(0x0F) << 40) | (u64(ureg) << 32) | value; }
constexpr u64 compute(u32 field) { return (u64(0x01) << 40) | (u64(31) << 33) | field; }
constexpr u64 loop_count(u32 count, u32 offset) {
  return (u64(0x0C) << 40) | (u64(count) << 24) | (offset & 0xFFFFFF);
}
constexpr u64 jump(u32 address) { return (u64(0x00C) << 39) | (u64(31) << 33) | address; }
constexpr u64 loop_forever(u32 offset) { return (u64(0x0E) << 40) | (u64(31) << 33) | offset; }
// Multifunction float multiply and add: R(rm) = R1 * R5, R(ra) = R9 + R13.
constexpr u32 mul_add(u32 rm, u32 ra) {
  return (1u << 22) | (0x18u << 16) | (rm << 12) | (ra << 8) | (1u << 6) | (1u << 4) | (1u << 2) | 1u;
}
constexpr u32 alu(u32 op, u32 rn, u32 rx, u32 ry) { return (op << 12) | (rn << 8) | (rx << 4) | ry; }
// Dual move, the usual filter step: R4 <- DM(I0, M0) and a coefficient
// R12 <- PM(I8, M8), with a compute.
constexpr u64 dual_move(u32 field) {
  return (u64(0x1) << 45) | (u64(0) << 44) | (u64(0) << 41) | (u64(0) << 38) | (u64(0) << 37) |
         (u64(4) << 33) | (u64(0) << 30) | (u64(0) << 27) | (u64(12) << 23) | field;
}
// R(dreg) -> DM(I1 += M1), post-modified.
constexpr u64 store_post(u32 dreg) {
  return (u64(0x5) << 44) | (u64(1) << 41) | (u64(1) << 38) | (u64(31) << 33) | (u64(1) << 31) |
         (u64(dreg) << 23);
}

void run_loop(const char* name, const std::vector<u64>& program, const vrn::bench::Options& options) {
  auto bus = std::make_unique<BenchBus>();
  auto core = std::make_unique<vrn::cpu::sharc::Core>(*bus);
  core->reset();
  for (size_t k = 0; k < program.size(); ++k) core->write_pm48(0x20005 + u32(k), program[k]);
  // Slices as the board gives them: about 32/25 of an i960 slice.
  constexpr int slice = 1280;
  const u64 start_count = core->total_instructions();
  const double start = vrn::bench::now_seconds();
  double elapsed = 0;
  do {
    for (int k = 0; k < 2000; ++k) core->run(slice);
    elapsed = vrn::bench::now_seconds() - start;
  } while (elapsed < options.seconds);
  const double instructions = double(core->total_instructions() - start_count);
  vrn::bench::report(name, instructions, instructions, elapsed, 32e6);
  // The count lets a callgrind run turn host instructions into a cost per
  // emulated instruction.
  std::printf("%s: %.0f instructions executed\n", name, instructions);
}

}  // namespace

VRN_CPU_BENCH(sharc) {
  constexpr u32 r1 = 0x01, r5 = 0x05, r9 = 0x09, r13 = 0x0D;
  constexpr u32 m0 = 0x20, m8 = 0x28, m1 = 0x21, l0 = 0x30, l8 = 0x38, b0 = 0x40, b8 = 0x48;
  constexpr u32 b1 = 0x41, l1 = 0x31;
  const u32 one = 0x3F800000, half = 0x3F000000;

  run_loop("compute",
           {load_imm(r1, one), load_imm(r5, half), load_imm(r9, one), load_imm(r13, half),
            loop_count(60000, 4), compute(mul_add(2, 3)), compute(mul_add(6, 7)),
            compute(alu(0x01, 10, 10, 11)), compute(alu(0x81, 8, 9, 13)), jump(0x20009)},
           options);

  run_loop("memory",
           {load_imm(b0, 0x20400), load_imm(l0, 64), load_imm(m0, 1), load_imm(b8, 0x24000),
            load_imm(l8, 32), load_imm(m8, 1), load_imm(b1, 0x100), load_imm(l1, 256),
            load_imm(m1, 1), loop_count(60000, 3), dual_move(alu(0x01, 5, 4, 12)),
            dual_move(alu(0x29, 6, 4, 0)), store_post(5), jump(0x2000E)},
           options);

  run_loop("idle", {loop_forever(1), 0}, options);
}
