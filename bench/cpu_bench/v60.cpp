// V60 throughput: an ALU loop and a memory loop, run from a direct fetch
// window the way the Model 1 board runs its ROM.
#include <vector>

#include "cpu/v60/v60.h"
#include "cpu_bench.h"

namespace {

using vrn::u16;
using vrn::u32;
using vrn::u8;

class BenchBus final : public vrn::cpu::Bus {
 public:
  BenchBus() : m_mem(1u << 20, 0) {}
  u8 read8(u32 a) override { return m_mem[a & mask]; }
  u16 read16(u32 a) override {
    a &= mask & ~1u;
    return u16(m_mem[a] | m_mem[a + 1] << 8);
  }
  u32 read32(u32 a) override { return read16(a) | u32(read16(a + 2)) << 16; }
  void write8(u32 a, u8 v) override { m_mem[a & mask] = v; }
  void write16(u32 a, u16 v) override {
    a &= mask & ~1u;
    m_mem[a] = u8(v);
    m_mem[a + 1] = u8(v >> 8);
  }
  void write32(u32 a, u32 v) override {
    write16(a, u16(v));
    write16(a + 2, u16(v >> 16));
  }
  static constexpr u32 mask = (1u << 20) - 1;
  std::vector<u8> m_mem;
};

// outer: movw ##0x10000, r1 / movw ##0x20000, r6 / movw ##4096, r0
// inner: <body> / dbr r0, inner / br outer
std::vector<u8> program(const std::vector<u8>& body) {
  std::vector<u8> code = {0x2D, 0x21, 0xF4, 0x00, 0x00, 0x01, 0x00,   //
                          0x2D, 0x26, 0xF4, 0x00, 0x00, 0x02, 0x00,   //
                          0x2D, 0x20, 0xF4, 0x00, 0x10, 0x00, 0x00};
  code.insert(code.end(), body.begin(), body.end());
  const int back = -int(body.size());
  code.insert(code.end(), {0xC6, 0xA0, u8(back), u8(back >> 8)});
  const int outer = -int(code.size());
  code.insert(code.end(), {0x6A, u8(outer)});
  return code;
}

void run_loop(const char* name, const std::vector<u8>& body, const vrn::bench::Options& options) {
  BenchBus bus;
  vrn::cpu::v60::Space space{&bus, 0xFFFFFF};
  vrn::cpu::v60::Core cpu;
  cpu.m_program = &space;
  cpu.m_io = &space;
  const std::vector<u8> code = program(body);
  std::copy(code.begin(), code.end(), bus.m_mem.begin());
  cpu.m_regions[0] = {0, u32(bus.m_mem.size() - 7), bus.m_mem.data()};
  cpu.m_reset_pc = 0;
  cpu.reset();
  cpu.sp() = 0x80000;
  cpu.m_reg[5] = 0x30000;
  const double start = vrn::bench::now_seconds();
  double elapsed = 0;
  long long cycles = 0;
  do {
    cycles += cpu.run(1 << 20);
    elapsed = vrn::bench::now_seconds() - start;
  } while (elapsed < options.seconds);
  vrn::bench::report(name, double(cpu.m_instructions), double(cycles), elapsed, 16e6);
}

}  // namespace

VRN_CPU_BENCH(v60) {
  // addw r1, r2 / xorw r2, r3 / shlw #1, r3 / subw #3, r4
  run_loop("alu", {0x84, 0x41, 0x62, 0xB4, 0x42, 0x63, 0xAD, 0x23, 0xE1, 0xAC, 0x24, 0xE3},
           options);
  // movw [r1+], r2 / addw r2, 4[r5] / movw r2, [r6+]
  run_loop("memory", {0x2D, 0x62, 0x81, 0x84, 0x02, 0x05, 0x04, 0x2D, 0x42, 0x86}, options);
}
