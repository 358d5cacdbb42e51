#pragma once
// A flat-memory board for the PowerPC core: RAM from address 0, ROM at
// 0xFFF00000 (where the reset and exception vectors lie while MSR IP is
// set), and one device page at 0xFFFFF000 (reachable with a displacement
// from r0, as -4096(0)) that records every access and may answer reads,
// raise the interrupt line or stop the run. Every other address is
// unmapped: recorded, reads all ones. The page map is the one the core
// uses, filled the way a machine fills it.
#include <functional>
#include <vector>

#include "cpu/ppc/core.h"

namespace vrn::tools::ppc {

using vrn::cpu::ppc::Core;
using vrn::cpu::ppc::CoreConfig;
using vrn::cpu::ppc::PageMap;

struct BusAccess {
  bool write = false;
  bool device = false;  // the device page; false: unmapped space
  u32 address = 0;
  u32 width = 0;  // bytes
  u64 value = 0;  // written, or returned
  u64 cycle = 0;  // the core's cycle count at the access
};

class FlatBus : public vrn::cpu::ppc::PpcBus {
 public:
  static constexpr u32 rom_base = 0xFFF00000;
  static constexpr u32 device_base = 0xFFFFF000;

  explicit FlatBus(u32 ram_bytes = 8u << 20, u32 rom_bytes = 64u << 10)
      : ram(ram_bytes), rom(rom_bytes) {
    remap();
  }

  // Maps RAM and ROM again (after resizing them, say).
  void remap() {
    pages.clear();
    pages.map(0, u32(ram.size()), ram.data(), true);
    pages.map(rom_base, u32(rom.size()), rom.data(), false);
  }

  // Bytes of guest memory, for loading programs and checking results. They
  // write the host memory directly, as a board's own DMA would: call
  // Core::invalidate_range after changing code the core may have decoded.
  u8* host(u32 address, u32 length) {
    if (address < ram.size() && length <= ram.size() - address) return ram.data() + address;
    if (address >= rom_base && address - rom_base < rom.size() &&
        length <= rom.size() - (address - rom_base))
      return rom.data() + (address - rom_base);
    return nullptr;
  }
  void put32(u32 address, u32 word) {
    if (u8* p = host(address, 4)) cpu::ppc::store_guest<u32>(p, word);
  }
  void put(u32 address, const std::vector<u32>& words) {
    for (size_t i = 0; i < words.size(); ++i) put32(address + 4 * u32(i), words[i]);
  }
  u32 get32(u32 address) {
    const u8* p = host(address, 4);
    return p ? cpu::ppc::load_guest<u32>(p) : 0;
  }
  u64 get64(u32 address) {
    const u8* p = host(address, 8);
    return p ? cpu::ppc::load_guest<u64>(p) : 0;
  }

  u8 read8(u32 a) override { return u8(access(false, a, 1, 0)); }
  u16 read16(u32 a) override { return u16(access(false, a, 2, 0)); }
  u32 read32(u32 a) override { return u32(access(false, a, 4, 0)); }
  u64 read64(u32 a) override { return access(false, a, 8, 0); }
  void write8(u32 a, u8 v) override { access(true, a, 1, v); }
  void write16(u32 a, u16 v) override { access(true, a, 2, v); }
  void write32(u32 a, u32 v) override { access(true, a, 4, v); }
  void write64(u32 a, u64 v) override { access(true, a, 8, v); }

  std::vector<u8> ram;
  std::vector<u8> rom;
  PageMap pages;
  Core* core = nullptr;  // for the cycle count and the device's requests
  std::vector<BusAccess> accesses;
  bool record = true;
  // Device-page behaviour: the value a read returns (all ones when unset),
  // and what the access does to the core.
  std::function<u64(const BusAccess&)> device_read;
  std::function<void(const BusAccess&)> device_hook;
  bool stop_on_device = false;
  bool irq_on_device_write = false;

 private:
  u64 access(bool write, u32 address, u32 width, u64 value) {
    BusAccess a;
    a.write = write;
    a.device = (address & ~u32(PageMap::page_size - 1)) == device_base;
    a.address = address;
    a.width = width;
    a.value = value;
    a.cycle = core ? core->cycles() : 0;
    const u64 ones = width == 8 ? ~u64(0) : (u64(1) << (8 * width)) - 1;
    if (!write) a.value = a.device && device_read ? device_read(a) & ones : ones;
    if (record) accesses.push_back(a);
    if (a.device) {
      if (device_hook) device_hook(a);
      if (core && stop_on_device) core->stop();
      if (core && write && irq_on_device_write) core->set_irq(true);
    }
    return a.value;
  }
};

// A core attached to a flat bus, reset and ready to run.
struct FlatMachine {
  FlatBus bus;
  Core core;

  explicit FlatMachine(const CoreConfig& config = {}, u32 ram_bytes = 8u << 20)
      : bus(ram_bytes) {
    bus.core = &core;
    core.attach(config, bus.pages, bus);
  }
};

}  // namespace vrn::tools::ppc
