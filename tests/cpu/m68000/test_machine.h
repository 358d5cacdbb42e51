/*
 * Runs a Core on a flat big-endian byte array that is reached in two ways. The Bus overrides count
 * accesses, and the reads also call on_read; the peek and poke helpers do neither, so a test can
 * look at memory without disturbing what it measures. Machine copies a program image to address 0,
 * pokes the start SR and the seed over it and resets the core last, since reset takes its stack
 * and PC from that RAM. The programs leave counters at the shared addresses, which the tests read
 * back.
 */
#pragma once
// A 68000 on 1 MB of RAM (mirrored across the address space) loaded with
// one of the assembled test programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "cpu/m68000/m68000.h"

namespace vrn::cpu::m68000::testing {

// Addresses the programs share (programs/vectors.inc).
inline constexpr u32 level_count = 0x6000;  // + 4 n
inline constexpr u32 last_level = 0x6040;
inline constexpr u32 illegal_count = 0x6060;
inline constexpr u32 privilege_count = 0x6064;
inline constexpr u32 trace_count = 0x6068;
inline constexpr u32 start_sr = 0x6100;
inline constexpr u32 seed = 0x6104;
inline constexpr u32 step_count = 0x6200;

class TestRam : public Bus {
 public:
  std::vector<u8> mem = std::vector<u8>(1u << 20, 0);
  // Called on every read, with the address, before the value is returned.
  std::function<void(u32)> on_read;
  // Counts bus calls, not bytes: a read32 adds one.
  long accesses = 0;

  u8 read8(u32 a) override {
    ++accesses;
    if (on_read) on_read(a);
    return mem[a & mask];
  }
  u16 read16(u32 a) override {
    ++accesses;
    if (on_read) on_read(a);
    // Each byte is masked by itself, so a word at 0xFFFFF takes its low byte from address 0.
    return u16(mem[a & mask] << 8 | mem[(a + 1) & mask]);
  }
  u32 read32(u32 a) override {
    ++accesses;
    if (on_read) on_read(a);
    return peek32(a);
  }
  void write8(u32 a, u8 v) override {
    ++accesses;
    mem[a & mask] = v;
  }
  void write16(u32 a, u16 v) override {
    ++accesses;
    mem[a & mask] = u8(v >> 8);
    mem[(a + 1) & mask] = u8(v);
  }
  void write32(u32 a, u32 v) override {
    ++accesses;
    poke32(a, v);
  }
  u32 peek32(u32 a) const {
    return u32(mem[a & mask]) << 24 | u32(mem[(a + 1) & mask]) << 16 |
           u32(mem[(a + 2) & mask]) << 8 | mem[(a + 3) & mask];
  }
  void poke16(u32 a, u16 v) {
    mem[a & mask] = u8(v >> 8);
    mem[(a + 1) & mask] = u8(v);
  }
  void poke32(u32 a, u32 v) {
    poke16(a, u16(v >> 16));
    poke16(a + 2, u16(v));
  }

 private:
  static constexpr u32 mask = (1u << 20) - 1;
};

inline std::vector<u8> load_program(const std::string& name) {
  std::string path = std::string(M68000_PROGRAM_DIR) + "/" + name + ".bin";
  return vrn::read_file(path).value_or(std::vector<u8>{});
}

struct Machine {
  TestRam ram;
  Core core{&ram};
  // Loads the program, sets the SR it starts with and resets.
  explicit Machine(const std::string& program, u16 sr = 0x2000, u32 seed_value = 1) {
    std::vector<u8> image = load_program(program);
    // A file that cannot be read arrives as an empty image; the failure is recorded and the reset
    // still happens, on RAM that is zero apart from the two pokes below.
    EXPECT_FALSE(image.empty()) << "missing test program " << program;
    std::copy(image.begin(), image.end(), ram.mem.begin());
    ram.poke16(start_sr, sr);
    ram.poke32(seed, seed_value);
    core.reset();
  }
  u32 counter(u32 address) const { return ram.peek32(address); }
  // Level 5 is counted at 0x6000 + 20 = 0x6014.
  u32 level_taken(int level) const { return ram.peek32(level_count + 4 * u32(level)); }
};

}  // namespace vrn::cpu::m68000::testing
