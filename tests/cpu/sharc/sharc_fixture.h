#pragma once
// A SHARC on a bus with external data memory, and helpers to load and run
// small programs built with the encoder.
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <memory>
#include <vector>

#include "cpu/sharc/sharc.h"
#include "sharc_asm.h"
#include "state/archive.h"

namespace sharc_test {

using namespace vrn;
namespace sa = sharc_asm;
using vrn::cpu::sharc::Core;

// External memory as the board would give it: data memory only; program
// memory outside the chip reads 0.
class TestBus : public vrn::cpu::sharc::Bus {
 public:
  u64 read_pm48(u32) override { return 0; }
  void write_pm48(u32 address, u64 word) override { pm_writes.push_back({address, word}); }
  u32 read_pm32(u32) override { return 0; }
  void write_pm32(u32 address, u32 value) override { pm_writes.push_back({address, value}); }
  u32 read_dm(u32 address) override {
    auto it = dm.find(address);
    return it == dm.end() ? 0 : it->second;
  }
  void write_dm(u32 address, u32 value) override { dm[address] = value; }
  void notify() override {}

  std::map<u32, u32> dm;
  std::vector<std::pair<u32, u64>> pm_writes;
};

inline u32 f2u(float f) { return std::bit_cast<u32>(f); }

// The reset pipeline executes 0x20005 first.
inline constexpr u32 reset_start = 0x20005;

struct Sharc {
  TestBus bus;
  Core core{bus};
  std::vector<u32> trace;
  Sharc() { core.reset(); }

  void load(u32 address, const std::vector<u64>& words) {
    for (size_t k = 0; k < words.size(); ++k) core.write_pm48(address + u32(k), words[k]);
  }
  // Loads `words` at the reset start, so the first run executes them in order.
  void program(const std::vector<u64>& words) { load(reset_start, words); }
  i32 run(i32 cycles) { return core.run(cycles); }
  void trace_pcs() {
    core.set_trace_hook(
        [](void* user, u32 pc, u64) { static_cast<Sharc*>(user)->trace.push_back(pc); }, this);
  }
  std::vector<u8> save() {
    std::vector<u8> out;
    Archive ar(out);
    core.serialize(ar);
    return out;
  }
  bool restore(const std::vector<u8>& data) {
    Archive ar{std::span<const u8>(data)};
    core.serialize(ar);
    return !ar.failed();
  }
};

}  // namespace sharc_test
