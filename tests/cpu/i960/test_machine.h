#pragma once
// A flat-RAM board for the i960 tests: 1 MiB of RAM from address 0, a FIFO
// port that can run dry, a stop register, and a log of the bus accesses.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cpu/i960/core.h"
#include "i960_asm.h"

namespace vrn::cpu::i960::test {

// Memory map of the test board.
inline constexpr u32 ram_size = 0x100000;
inline constexpr u32 sat_address = 0x100;
inline constexpr u32 prcb_address = 0x200;
inline constexpr u32 interrupt_table = 0x400;
inline constexpr u32 interrupt_stack = 0x8000;
inline constexpr u32 program_origin = 0x1000;
inline constexpr u32 fifo_port = 0x00E00000;   // reads pop the FIFO
inline constexpr u32 stop_port = 0x00F00000;   // any write ends the run
inline constexpr u32 wait_port = 0x00F00010;   // reads cost `wait_cycles`

inline constexpr u32 r(u32 n) { return n; }
inline constexpr u32 g(u32 n) { return 16 + n; }

class TestBus : public Bus {
 public:
  TestBus() : ram(ram_size, 0) {}

  Core* core = nullptr;
  std::vector<u8> ram;
  std::deque<u32> fifo;
  bool plain_fifo = false;    // is_plain_memory answer for the FIFO port
  bool stall_on_empty = true; // an empty FIFO read sets waiting as well
  i32 wait_cycles = 0;
  std::vector<std::string> accesses;  // "r32 00001000" ... when logging
  bool log_accesses = false;

  u8 read8(u32 a) override {
    note("r8", a);
    if (a == fifo_port) return u8(pop());
    return a < ram_size ? ram[a] : 0;
  }
  u16 read16(u32 a) override {
    note("r16", a);
    if (a == fifo_port) return u16(pop());
    return a + 1 < ram_size ? u16(ram[a] | ram[a + 1] << 8) : 0;
  }
  u32 read32(u32 a) override {
    note("r32", a);
    if (a == fifo_port) return pop();
    if (a == wait_port) {
      core->m_remaining -= wait_cycles;
      return 0;
    }
    return peek32(a);
  }
  void write8(u32 a, u8 v) override {
    note("w8", a);
    if (a == stop_port) core->m_stop = 1;
    if (a < ram_size) ram[a] = v;
  }
  void write16(u32 a, u16 v) override {
    note("w16", a);
    if (a + 1 < ram_size) {
      ram[a] = u8(v);
      ram[a + 1] = u8(v >> 8);
    }
  }
  void write32(u32 a, u32 v) override {
    note("w32", a);
    if (a == stop_port) core->m_stop = 1;
    poke32(a, v);
  }
  Read8WithFlags read8_with_flags(u32 a) override {
    const u8 v = read8(a);
    return {v, u16(a < ram_size ? access_plain_memory : 0)};
  }
  u16 write8_with_flags(u32 a, u8 v) override {
    write8(a, v);
    return u16(a < ram_size ? access_plain_memory : 0);
  }
  Read32WithFlags read32_with_flags(u32 a) override {
    const u32 v = read32(a);
    return {v, u16(a < ram_size ? access_plain_memory : 0)};
  }
  u16 write32_with_flags(u32 a, u32 v) override {
    write32(a, v);
    return u16(a < ram_size ? access_plain_memory : 0);
  }
  bool is_plain_memory(u32 a) override {
    if (a == fifo_port) return plain_fifo;
    if (a == wait_port) return true;
    return a < ram_size;
  }

  u32 peek32(u32 a) const {
    if (a > ram_size - 4) return 0;
    return u32(ram[a]) | u32(ram[a + 1]) << 8 | u32(ram[a + 2]) << 16 | u32(ram[a + 3]) << 24;
  }
  void poke32(u32 a, u32 v) {
    if (a > ram_size - 4) return;
    for (int i = 0; i < 4; ++i) ram[a + i] = u8(v >> (8 * i));
  }

 private:
  void note(const char* kind, u32 a) {
    if (!log_accesses) return;
    char text[32];
    std::snprintf(text, sizeof text, "%s %08x", kind, a);
    accesses.push_back(text);
  }
  // An empty FIFO asks the core to repeat the access after a stall, as the
  // boards' coprocessor FIFOs do.
  u32 pop() {
    if (fifo.empty()) {
      core->m_retry = 1;
      core->m_ip = core->m_pip;
      if (stall_on_empty) core->m_waiting = 1;
      return 0;
    }
    const u32 v = fifo.front();
    fifo.pop_front();
    return v;
  }
};

// A core on the test board with a program assembled at program_origin, the
// boot record and PRCB in place and fetch window 0 over the whole RAM.
struct TestMachine {
  TestBus bus;
  Core core{bus};
  tools::i960_asm::Result program;

  TestMachine() { bus.core = &core; }

  // Assembles `source` (with a trailing stop sequence) and resets the core.
  void load(const std::string& source, bool window = true) {
    program = tools::i960_asm::assemble(source + stop_sequence(), program_origin);
    ASSERT_TRUE(program.ok) << program.error;
    std::memcpy(bus.ram.data() + program.origin, program.bytes.data(), program.bytes.size());
    bus.poke32(0, sat_address);
    bus.poke32(4, prcb_address);
    bus.poke32(12, program.origin);
    bus.poke32(prcb_address + 20, interrupt_table);
    bus.poke32(prcb_address + 24, interrupt_stack);
    if (window) core.m_windows[0] = {0, ram_size - 3, bus.ram.data()};
    core.reset();
  }

  static std::string stop_sequence() {
    return "\n__stop: st g0, 0xF00000\n__halt: b __halt\n";
  }

  u32 symbol(const std::string& name) const { return program.symbols.at(name); }

  // Runs until the program writes the stop register (or the budget ends).
  i32 run(i32 budget = 100000) { return core.run(budget); }
};

}  // namespace vrn::cpu::i960::test
