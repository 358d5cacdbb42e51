#pragma once
// A V60 on a flat 16 MB test bus, with programs built by the test assembler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpu/v60/v60.h"
#include "v60_asm.h"

namespace vrn::cpu::v60::test {

struct Access {
  char kind;  // 'r' or 'w'
  int width;  // 8 or 16 (32 is never used by the core)
  u32 address;
  u32 value;
  bool operator==(const Access&) const = default;
};

class TestBus : public Bus {
 public:
  TestBus() : m_mem(1u << 24, 0) {}
  u8 read8(u32 a) override;
  u16 read16(u32 a) override;
  u32 read32(u32 a) override;
  void write8(u32 a, u8 v) override;
  void write16(u32 a, u16 v) override;
  void write32(u32 a, u32 v) override;

  u8 peek8(u32 a) const { return m_mem[a & 0xFFFFFF]; }
  u16 peek16(u32 a) const { return u16(peek8(a) | peek8(a + 1) << 8); }
  u32 peek32(u32 a) const { return u32(peek16(a)) | u32(peek16(a + 2)) << 16; }
  void poke8(u32 a, u8 v) { m_mem[a & 0xFFFFFF] = v; }
  void poke16(u32 a, u16 v) { poke8(a, u8(v)), poke8(a + 1, u8(v >> 8)); }
  void poke32(u32 a, u32 v) { poke16(a, u16(v)), poke16(a + 2, u16(v >> 16)); }
  void poke(u32 a, const std::vector<u8>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) poke8(a + u32(i), bytes[i]);
  }

  bool m_logging = false;
  std::vector<Access> m_log;
  std::function<void(u32 address)> m_on_read;  // called before every read

 private:
  std::vector<u8> m_mem;
};

class V60Test : public ::testing::Test {
 protected:
  V60Test();
  // Assembles `source` at `origin` into memory, resets the core there and
  // gives it a stack. Fails the test on an assembly error.
  void load(const std::string& source, u32 origin = 0x1000);
  // Runs until PC reaches the label "done" (or `limit` instructions pass).
  void run_to_done(int limit = 100000);
  // Runs exactly n instructions.
  void steps(int n);
  u32 sym(const std::string& name) const;
  u32& r(int n) { return m_cpu.m_reg[n]; }
  u32 flags() { return m_cpu.read_psw() & 0xF; }  // CY OV S Z as PSW bits 3..0

  TestBus m_mem;
  TestBus m_ports;
  Space m_program{&m_mem, 0xFFFFFF};
  Space m_io{&m_ports, 0xFFFFFF};
  Core m_cpu;
  vrn::tools::v60asm::Result m_asm;
};

// PSW flag bits, for tables.
inline constexpr u32 fz = 1, fs = 2, fov = 4, fcy = 8;

std::vector<u8> assemble_bytes(const std::string& source, u32 origin = 0x1000);

}  // namespace vrn::cpu::v60::test
