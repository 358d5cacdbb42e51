#pragma once
// The memory interfaces through which every emulated processor reaches memory
// and devices. The board that owns a core implements its bus; the core never
// sees the board's memory map.
#include <cstring>
#include <span>

#include "base/types.h"

namespace vrn::cpu {

// A direct memory window: host memory a core reads without calling its bus
// (program ROM, work RAM). `size` counts the addresses at which a whole
// access may start, so the owner gives the length minus the access width
// less one (length - 3 for 32-bit fetches); a window of size 0 or without
// bytes holds nothing.
struct DirectWindow {
  u32 base = 0;
  u32 size = 0;
  const u8* bytes = nullptr;

  bool holds(u32 address) const { return bytes && address - base < size; }
  // Little-endian, like the buses; only for addresses the window holds.
  u32 read32(u32 address) const {
    u32 v;
    std::memcpy(&v, bytes + (address - base), 4);
    return v;
  }
  u16 read16(u32 address) const {
    u16 v;
    std::memcpy(&v, bytes + (address - base), 2);
    return v;
  }
  u8 read8(u32 address) const { return bytes[address - base]; }
};

// Access flags returned by the with-flags operations.
// Bit 0: the access hit plain memory, so the next word of a multi-word
// transfer lies at the next address. Clear: a port (FIFO, register), and every
// word of the transfer uses the same address. Bits 1-15 belong to the board;
// cores pass them through untested.
inline constexpr u16 access_plain_memory = 0x0001;

struct Read8WithFlags {
  u8 value;
  u16 flags;
};

struct Read32WithFlags {
  u32 value;
  u16 flags;
};

// Bus of the i960, the V60 and the 68000.
class Bus {
 public:
  virtual ~Bus() = default;
  virtual u8 read8(u32 address) = 0;
  virtual u16 read16(u32 address) = 0;
  virtual u32 read32(u32 address) = 0;
  virtual void write8(u32 address, u8 value) = 0;
  virtual void write16(u32 address, u16 value) = 0;
  virtual void write32(u32 address, u32 value) = 0;
  virtual Read8WithFlags read8_with_flags(u32 address) { return {read8(address), 0}; }
  virtual Read32WithFlags read32_with_flags(u32 address) { return {read32(address), 0}; }
  virtual u16 write8_with_flags(u32 address, u8 value) {
    write8(address, value);
    return 0;
  }
  virtual u16 write32_with_flags(u32 address, u32 value) {
    write32(address, value);
    return 0;
  }
  // An instruction-stream word.
  virtual u32 fetch32(u32 address) { return read32(address); }
  // True when reading `address` has no side effects and keeps returning the
  // same value while the processor only spins.
  virtual bool is_plain_memory(u32 address) { return false; }
};

// An instruction word through the first window that holds the address, else
// through the bus's slow path.
inline u32 fetch32(std::span<const DirectWindow> windows, Bus& bus, u32 address) {
  for (const DirectWindow& w : windows)
    if (w.holds(address)) return w.read32(address);
  return bus.fetch32(address);
}

namespace mb86233 {
class Bus {
 public:
  virtual ~Bus() = default;
  virtual u32 read_program(u32 address) = 0;
  virtual u32 read_program_data(u32 address) = 0;
  virtual u32 read_data(u32 address) = 0;
  virtual void write_data(u32 address, u32 value) = 0;
  virtual u32 read_external(u32 address) = 0;
  virtual void write_external(u32 address, u32 value) = 0;
  virtual u32 read_port(u32 port) = 0;
  virtual void write_port(u32 port, u32 value) = 0;
};
}  // namespace mb86233

namespace mb86235 {
class Bus {
 public:
  virtual ~Bus() = default;
  virtual u64 read_program(u32 address) = 0;
  virtual void write_program(u32 address, u64 word) = 0;
  virtual u32 read_external(u32 address) = 0;
  virtual void write_external(u32 address, u32 value) = 0;
  virtual bool in_fifo_empty() = 0;
  virtual bool out_fifo_full() = 0;
  virtual bool in_fifo_full() = 0;
  virtual bool out_fifo_empty() = 0;
  virtual u32 in_fifo_pop() = 0;
  virtual void out_fifo_push(u32 value) = 0;
  virtual void in_fifo_clear() = 0;
  virtual void out_fifo_clear() = 0;
  // The core read the empty input FIFO: the instruction waits for a word
  // and runs again once one came. The owner may hold the core till then.
  virtual void in_fifo_waiting() {}
};
}  // namespace mb86235

namespace sharc {
class Bus {
 public:
  virtual ~Bus() = default;
  // A 48-bit program-memory word in the low bits of the result.
  virtual u64 read_pm48(u32 address) = 0;
  virtual void write_pm48(u32 address, u64 word) = 0;
  virtual u32 read_pm32(u32 address) = 0;
  virtual void write_pm32(u32 address, u32 value) = 0;
  virtual u32 read_dm(u32 address) = 0;
  virtual void write_dm(u32 address, u32 value) = 0;
  // Never called by the core.
  virtual void notify() = 0;
};
}  // namespace sharc

namespace z80 {
class Bus {
 public:
  virtual ~Bus() = default;
  virtual u8 read8(u16 address) = 0;
  virtual void write8(u16 address, u8 value) = 0;
  // The full 16-bit port address the Z80 drives: A in the high byte for the
  // immediate forms, BC for the register forms.
  virtual u8 port_in(u16 port) = 0;
  virtual void port_out(u16 port, u8 value) = 0;
  // The byte the interrupting device puts on the data bus.
  virtual u8 irq_acknowledge() { return 0xFF; }
  // Called when the Z80 executes RETI.
  virtual void reti() {}
};
}  // namespace z80

namespace ppc {
// Bus of the Model 3's PowerPC: everything its page map does not cover
// (devices, unmapped space). Values are whole guest values in the guest's
// numeric order; the bus decides what unmapped addresses do.
class PpcBus {
 public:
  virtual ~PpcBus() = default;
  virtual u8 read8(u32 address) = 0;
  virtual u16 read16(u32 address) = 0;
  virtual u32 read32(u32 address) = 0;
  virtual u64 read64(u32 address) = 0;
  virtual void write8(u32 address, u8 value) = 0;
  virtual void write16(u32 address, u16 value) = 0;
  virtual void write32(u32 address, u32 value) = 0;
  virtual void write64(u32 address, u64 value) = 0;
};
}  // namespace ppc

}  // namespace vrn::cpu
