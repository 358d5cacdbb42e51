/*
 * Checks the defaults of two bus interfaces and the direct windows that let a fetch skip the bus.
 * ArrayBus is the reference: a fetch through windows laid over its bytes must give the value its
 * own read32 gives, and its slow-read counter tells which route was taken. Both routes read the
 * same m_mem, so a differing value can only come from the route.
 */
#include "cpu/bus.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrn::cpu {
namespace {

// A bus over a plain byte array that keeps every default of the interface.
class ArrayBus : public Bus {
 public:
  // Neighbouring bytes differ by 37 modulo 256, so a read that is one byte off gives another
  // value: bytes 0, 1 and 2 hold 11, 48 and 85.
  explicit ArrayBus(size_t size) : m_mem(size) {
    for (size_t i = 0; i < size; ++i) m_mem[i] = u8(i * 37 + 11);
  }
  u8 read8(u32 a) override { return a < m_mem.size() ? m_mem[a] : 0xFF; }
  u16 read16(u32 a) override { return u16(read8(a) | read8(a + 1) << 8); }
  u32 read32(u32 a) override {
    ++m_slow_reads;
    return u32(read16(a)) | u32(read16(a + 2)) << 16;
  }
  void write8(u32 a, u8 v) override {
    if (a < m_mem.size()) m_mem[a] = v;
  }
  void write16(u32 a, u16 v) override {
    write8(a, u8(v));
    write8(a + 1, u8(v >> 8));
  }
  void write32(u32 a, u32 v) override {
    write16(a, u16(v));
    write16(a + 2, u16(v >> 16));
  }
  std::vector<u8> m_mem;
  int m_slow_reads = 0;
};

TEST(Bus, defaults_report_flags_zero_and_fetch_reads_like_read32) {
  ArrayBus bus(64);
  for (u32 a = 0; a < 60; a += 3) {
    const Read32WithFlags r32 = bus.read32_with_flags(a);
    EXPECT_EQ(r32.value, bus.read32(a));
    EXPECT_EQ(r32.flags, 0);
    const Read8WithFlags r8 = bus.read8_with_flags(a);
    EXPECT_EQ(r8.value, bus.read8(a));
    EXPECT_EQ(r8.flags, 0);
    EXPECT_EQ(bus.fetch32(a), bus.read32(a));
    EXPECT_FALSE(bus.is_plain_memory(a));
  }
  EXPECT_EQ(bus.write8_with_flags(5, 0xAB), 0);
  EXPECT_EQ(bus.read8(5), 0xAB);
  EXPECT_EQ(bus.write32_with_flags(8, 0x11223344), 0);
  EXPECT_EQ(bus.read32(8), 0x11223344u);
}

TEST(Bus, z80_bus_defaults_an_idle_data_bus) {
  struct Z80Bus : z80::Bus {
    u8 read8(u16) override { return 0; }
    void write8(u16, u8) override {}
    u8 port_in(u16) override { return 0; }
    void port_out(u16, u8) override {}
  } bus;
  EXPECT_EQ(bus.irq_acknowledge(), 0xFF);
  bus.reti();
}

TEST(DirectWindow, fast_path_reads_what_the_slow_path_reads) {
  ArrayBus bus(0x300);
  // Two windows as a board gives them: "ROM" at 0 and "RAM" at 0x200, each
  // sized for 32-bit accesses (length minus 3).
  const DirectWindow windows[] = {
      {0x000, 0x100 - 3, bus.m_mem.data()},
      {0x200, 0x100 - 3, bus.m_mem.data() + 0x200},
  };
  for (u32 a = 0; a < 0x300 - 3; ++a) {
    bus.m_slow_reads = 0;
    const u32 fast = fetch32(windows, bus, a);
    // The length 0x100 - 3 makes base + 0xFC the last start, whose four bytes end at base + 0xFF.
    // A fetch at 0xFD would also need byte 0x100, so it has to go to the bus.
    const bool inside = a <= 0x100 - 4 || (a >= 0x200 && a <= 0x300 - 4);
    EXPECT_EQ(fast, bus.read32(a)) << std::hex << a;
    // One read32 above for the comparison, one more when the fetch went slow.
    EXPECT_EQ(bus.m_slow_reads, inside ? 1 : 2) << std::hex << a;
  }
  for (u32 a : {0x10u, 0x2F0u}) {
    const DirectWindow& w = windows[a < 0x200 ? 0 : 1];
    EXPECT_EQ(w.read16(a), bus.read16(a));
    EXPECT_EQ(w.read8(a), bus.read8(a));
  }
}

TEST(DirectWindow, empty_windows_and_wrapping_addresses_hold_nothing) {
  u8 bytes[8] = {};
  const struct {
    const char* what;
    DirectWindow w;
    u32 address;
  } cases[] = {
      {"size 0", {0, 0, bytes}, 0},
      {"no bytes", {0, 8, nullptr}, 0},
      {"below the base wraps, not holds", {0x100, 5, bytes}, 0xFF},
      {"last start address + 1", {0x100, 5, bytes}, 0x105},
      {"far above", {0x100, 5, bytes}, 0xFFFFFFFF},
  };
  // Size 5 covers the starts 0x100 to 0x104 over 8 bytes. Taken as an unsigned distance from the
  // base, 0x105 is 5 and 0xFF is 0xFFFFFFFF, neither below 5, while 0x104 is 4 and is held.
  for (const auto& c : cases) EXPECT_FALSE(c.w.holds(c.address)) << c.what;
  EXPECT_TRUE((DirectWindow{0x100, 5, bytes}.holds(0x104)));
}

}  // namespace
}  // namespace vrn::cpu
