#pragma once

// A bus for tests that need only program memory: external memory reads as
// zero and the FIFOs are always empty and never full.

#include <bit>
#include <vector>

#include "cpu/mb86235/mb86235.h"

namespace vrn::cpu::mb86235::test {

class PlainBus : public Bus {
 public:
  std::vector<u64> program = std::vector<u64>(4096, 0);
  u64 read_program(u32 a) override { return program[a & 0xFFF]; }
  void write_program(u32 a, u64 w) override { program[a & 0xFFF] = w; }
  u32 read_external(u32) override { return 0; }
  void write_external(u32, u32) override {}
  bool in_fifo_empty() override { return true; }
  bool out_fifo_full() override { return false; }
  bool in_fifo_full() override { return false; }
  bool out_fifo_empty() override { return true; }
  u32 in_fifo_pop() override { return 0; }
  void out_fifo_push(u32) override {}
  void in_fifo_clear() override {}
  void out_fifo_clear() override {}
};

u32 f(float v) { return std::bit_cast<u32>(v); }

}  // namespace vrn::cpu::mb86235::test
