#pragma once
// A flat 64 KiB RAM bus that records what the core does on it.
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "cpu/bus.h"
#include "cpu/z80/core.h"

namespace vrn::cpu::z80::testing {

class TestBus : public Bus {
 public:
  std::array<u8, 0x10000> ram{};
  std::array<u32, 0x10000> reads{};  // reads per address
  std::vector<std::pair<u16, u8>> outs;
  u8 in_value = 0xFF;
  u8 ack_byte = 0xFF;
  int acks = 0;
  int retis = 0;
  Core* core = nullptr;
  bool release_on_ack = false;  // a device that drops its request once served

  u8 read8(u16 address) override {
    ++reads[address];
    return ram[address];
  }
  void write8(u16 address, u8 value) override { ram[address] = value; }
  u8 port_in(u16) override { return in_value; }
  void port_out(u16 port, u8 value) override { outs.emplace_back(port, value); }
  u8 irq_acknowledge() override {
    ++acks;
    if (release_on_ack && core) core->set_irq_line(false);
    return ack_byte;
  }
  void reti() override { ++retis; }

  void load(std::initializer_list<u8> bytes, u16 at = 0) {
    for (u8 b : bytes) ram[at++] = b;
  }
};

// A core on its own bus, both on the heap (the bus holds 320 KiB).
struct Machine {
  std::unique_ptr<TestBus> bus = std::make_unique<TestBus>();
  std::unique_ptr<Core> cpu = std::make_unique<Core>(*bus);
  Machine() { bus->core = cpu.get(); }
};

}  // namespace vrn::cpu::z80::testing
