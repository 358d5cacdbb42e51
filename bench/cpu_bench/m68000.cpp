// 68000 loops: ALU work in registers, memory traffic through the bus, and
// two cores alternating in 256-clock slices as the sound boards run them.
// Rated against the sound boards' 11.29 MHz clock.
#include <vector>

#include "cpu/m68000/m68000.h"
#include "cpu_bench.h"

namespace {

using vrn::u16;
using vrn::u32;
using vrn::u8;

constexpr double clock_hz = 11'289'600.0;

// 64 KB of RAM behind the virtual bus, as a sound board's work RAM is.
class BenchRam : public vrn::cpu::Bus {
 public:
  BenchRam() : m_mem(1u << 16, 0) {}
  u8 read8(u32 a) override { return m_mem[a & mask]; }
  u16 read16(u32 a) override { return u16(m_mem[a & mask] << 8 | m_mem[(a + 1) & mask]); }
  u32 read32(u32 a) override { return u32(read16(a)) << 16 | read16(a + 2); }
  void write8(u32 a, u8 v) override { m_mem[a & mask] = v; }
  void write16(u32 a, u16 v) override {
    m_mem[a & mask] = u8(v >> 8);
    m_mem[(a + 1) & mask] = u8(v);
  }
  void write32(u32 a, u32 v) override {
    write16(a, u16(v >> 16));
    write16(a + 2, u16(v));
  }
  void load(u32 at, const std::vector<u16>& words) {
    for (u16 w : words) {
      write16(at, w);
      at += 2;
    }
  }

 private:
  static constexpr u32 mask = (1u << 16) - 1;
  std::vector<u8> m_mem;
};

// alu: moveq #0,d0; moveq #1,d1; move.l #$12345678,d2
//  1: add.l d1,d0; eor.l d0,d2; lsl.l #3,d2; addq.l #1,d1; sub.w d0,d3
//     andi.w #$7FFF,d3; swap d2; bra.s 1b
const std::vector<u16> alu_loop = {0x7000, 0x7201, 0x243C, 0x1234, 0x5678, 0xD081, 0xB182,
                                   0xE78A, 0x5281, 0x9640, 0x0243, 0x7FFF, 0x4842, 0x60EE};
// mem: lea $1000.w,a0; lea $2000.w,a1; move.w #255,d7
//  1: move.l (a0)+,d0; add.l d0,(a1)+; move.w d0,-(sp); move.w (sp)+,d1
//     dbra d7,1b; bra.s mem
const std::vector<u16> memory_loop = {0x41F8, 0x1000, 0x43F8, 0x2000, 0x3E3C, 0x00FF, 0x2018,
                                      0xD199, 0x3F00, 0x321F, 0x51CF, 0xFFF6, 0x60E6};

struct Board {
  BenchRam ram;
  vrn::cpu::m68000::Core core{&ram};
  explicit Board(const std::vector<u16>& program) {
    ram.load(0x400, program);
    vrn::cpu::m68000::Registers r;
    r.ssp = 0x8000;
    r.pc = 0x400;
    core.set_registers(r);
  }
};

void run_single(const char* name, const std::vector<u16>& program, double seconds) {
  Board board(program);
  double start = vrn::bench::now_seconds(), elapsed = 0;
  double cycles = 0;
  do {
    for (int i = 0; i < 64; ++i) cycles += board.core.run(4096);
    elapsed = vrn::bench::now_seconds() - start;
  } while (elapsed < seconds);
  vrn::bench::report(name, double(board.core.instructions()), cycles, elapsed, clock_hz);
}

}  // namespace

VRN_CPU_BENCH(m68000) {
  run_single("alu", alu_loop, options.seconds);
  run_single("memory", memory_loop, options.seconds);

  // Two boards' processors alternating 256-clock slices: the real-time
  // multiple is that of the pair, each core's clocks against its own clock.
  Board a(alu_loop);
  Board b(memory_loop);
  double start = vrn::bench::now_seconds(), elapsed = 0;
  double cycles = 0;
  do {
    for (int i = 0; i < 1024; ++i) {
      cycles += a.core.run(256);
      cycles += b.core.run(256);
    }
    elapsed = vrn::bench::now_seconds() - start;
  } while (elapsed < options.seconds);
  vrn::bench::report("slices", double(a.core.instructions() + b.core.instructions()), cycles / 2,
                     elapsed, clock_hz);
}
