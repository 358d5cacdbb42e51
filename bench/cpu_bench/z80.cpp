// Z80 throughput at the boards' 4 MHz: an ALU loop, a memory loop, and the
// same mix run in 256-cycle slices as the I/O and sound boards run it.
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "cpu/z80/core.h"
#include "cpu_bench.h"

namespace {

using namespace vrn;

class FlatBus final : public cpu::z80::Bus {
 public:
  std::array<u8, 0x10000> ram{};
  u8 read8(u16 address) override { return ram[address]; }
  void write8(u16 address, u8 value) override { ram[address] = value; }
  u8 port_in(u16) override { return 0xFF; }
  void port_out(u16, u8) override {}
};

// Register arithmetic, rotates, compares and a counted loop.
const std::vector<u8> alu_loop = {
    0x06, 0x00,  // loop: LD B,0
    0x80,        // inner: ADD A,B
    0x89,        // ADC A,C
    0x92,        // SUB D
    0xAB,        // XOR E
    0xA4,        // AND H
    0xB5,        // OR L
    0x0C,        // INC C
    0x15,        // DEC D
    0x07,        // RLCA
    0xFE, 0x55,  // CP 55h
    0xCB, 0x11,  // RL C
    0x19,        // ADD HL,DE
    0x10, 0xF0,  // DJNZ inner
    0xC3, 0x00, 0x00,  // JP loop
};

// Loads, stores, stack traffic, an indexed access and a block copy.
const std::vector<u8> memory_loop = {
    0x31, 0x00, 0xF0,        // loop: LD SP,F000h
    0x21, 0x00, 0x40,        // LD HL,4000h
    0x11, 0x00, 0x50,        // LD DE,5000h
    0xDD, 0x21, 0x00, 0x60,  // LD IX,6000h
    0x06, 0x40,              // LD B,64
    0x7E,                    // inner: LD A,(HL)
    0x12,                    // LD (DE),A
    0x23,                    // INC HL
    0x13,                    // INC DE
    0xDD, 0x77, 0x03,        // LD (IX+3),A
    0xDD, 0x23,              // INC IX
    0xE5,                    // PUSH HL
    0xE1,                    // POP HL
    0x10, 0xF3,              // DJNZ inner
    0x01, 0x10, 0x00,        // LD BC,16
    0xED, 0xB0,              // LDIR
    0xC3, 0x00, 0x00,        // JP loop
};

void run_loop(const char* name, const std::vector<u8>& program, i32 slice, double seconds) {
  auto bus = std::make_unique<FlatBus>();
  std::memcpy(bus->ram.data(), program.data(), program.size());
  auto core = std::make_unique<cpu::z80::Core>(*bus);
  core->reset();
  core->run(100000);  // warm up
  u64 instructions0 = core->instruction_count();
  u64 cycles0 = core->total_cycles();
  double start = bench::now_seconds();
  double elapsed = 0;
  do {
    for (int i = 0; i < 4000; ++i) core->run(slice);
    elapsed = bench::now_seconds() - start;
  } while (elapsed < seconds);
  bench::report(name, double(core->instruction_count() - instructions0),
                double(core->total_cycles() - cycles0), elapsed, 4'000'000.0);
}

}  // namespace

VRN_CPU_BENCH(z80) {
  run_loop("alu", alu_loop, 65536, options.seconds);
  run_loop("memory", memory_loop, 65536, options.seconds);
  run_loop("slices256 alu", alu_loop, 256, options.seconds);
  run_loop("slices256 memory", memory_loop, 256, options.seconds);
}
