// MEM format: addressing modes, loads and stores, and the multi-word
// transfers with their stall-and-resume on a FIFO that runs dry.
#include <vector>

#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

TEST(I960Memory, effective_address_forms) {
  struct Case {
    const char* code;
    u32 expected;
  };
  const Case cases[] = {
      {"lda 0x123, g2", 0x123},                      // MEMA offset
      {"lda 0x123(g0), g2", 0x2123},                 // MEMA offset + abase
      {"lda (g0), g2", 0x2000},                      // MEMB 4
      {"lda (g0)[g1*4], g2", 0x200C},                // MEMB 7
      {"lda (g0)[g1*16], g2", 0x2030},               // MEMB 7, the largest scale
      {"lda 0x12345, g2", 0x12345},                  // MEMB 12
      {"lda 0x12345(g0), g2", 0x14345},              // MEMB 13
      {"lda 0x10000[g1*8], g2", 0x10018},            // MEMB 14
      {"lda 0x10000(g0)[g1*2], g2", 0x12006},        // MEMB 15
      {"lda 0xFFFFFFF0(g0), g2", 0x1FF0},            // wraps in 32 bits
  };
  for (const auto& c : cases) {
    TestMachine m;
    // The mov after the lda runs only if IP stepped past any displacement.
    m.load(std::string(c.code) + "\n mov 1, g9\n");
    m.core.set_reg(g(0), 0x2000);
    m.core.set_reg(g(1), 3);
    m.run();
    EXPECT_FALSE(m.core.m_faulted) << c.code << ": " << m.core.m_fault_text;
    EXPECT_EQ(m.core.reg(g(2)), c.expected) << c.code;
    EXPECT_EQ(m.core.reg(g(9)), 1u) << c.code;
  }
}

TEST(I960Memory, ip_relative_form_counts_from_the_instruction_plus_8) {
  TestMachine m;
  m.load(" mov 0, g0\n lda here(ip), g2\n ld here(ip), g3\n b __stop\nhere: .word 0xCAFEF00D\n");
  m.run();
  EXPECT_EQ(m.core.reg(g(2)), m.symbol("here"));
  EXPECT_EQ(m.core.reg(g(3)), 0xCAFEF00Du);
}

TEST(I960Memory, reserved_memb_mode_faults_before_any_access) {
  TestMachine m;
  // ld with MEMB mode 6, destination g2.
  m.load(" .word 0x90901800\n");
  m.bus.log_accesses = true;
  m.run();
  EXPECT_TRUE(m.core.m_faulted);
  EXPECT_EQ(m.core.m_fault_text, "I960: 1000: unhandled MEMB mode 6\n");
  EXPECT_TRUE(m.bus.accesses.empty());
}

TEST(I960Memory, load_widths_and_extension) {
  struct Case {
    const char* code;
    u32 expected;
  };
  const Case cases[] = {
      {"ldob 0x801, g2", 0xFE},        {"ldib 0x801, g2", 0xFFFFFFFE},
      {"ldob 0x802, g2", 0x7F},        {"ldib 0x802, g2", 0x7F},
      {"ldos 0x802, g2", 0x807F},      {"ldis 0x802, g2", 0xFFFF807F},
      {"ldos 0x801, g2", 0x7FFE},      {"ldis 0x800, g2", 0xFFFFFE01},
      {"ld 0x800, g2", 0x807FFE01},   {"ld 0x801, g2", 0x12807FFE},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    const u8 bytes[] = {0x01, 0xFE, 0x7F, 0x80, 0x12, 0x34};
    for (u32 i = 0; i < 6; ++i) m.bus.ram[0x800 + i] = bytes[i];
    m.run();
    EXPECT_EQ(m.core.reg(g(2)), c.expected) << c.code;
  }
}

// The bus sees whole words only at aligned addresses; anything else is split
// into byte accesses, least significant first.
TEST(I960Memory, unaligned_accesses_become_byte_accesses) {
  struct Case {
    const char* code;
    std::vector<std::string> accesses;
  };
  const Case cases[] = {
      {"ld 0x804, g2", {"r32 00000804"}},
      {"ld 0x805, g2", {"r8 00000805", "r8 00000806", "r8 00000807", "r8 00000808"}},
      {"ldos 0x806, g2", {"r16 00000806"}},
      {"ldos 0x807, g2", {"r8 00000807", "r8 00000808"}},
      {"st g0, 0x806", {"w8 00000806", "w8 00000807", "w8 00000808", "w8 00000809"}},
      {"stos g0, 0x809", {"w8 00000809", "w8 0000080a"}},
      {"stob g0, 0x809", {"w8 00000809"}},
      {"stib g0, 0x809", {"w8 00000809"}},
      {"stis g0, 0x80a", {"w16 0000080a"}},
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(std::string(c.code) + "\n b __halt\n");
    m.bus.log_accesses = true;
    m.core.set_reg(g(0), 0x11223344);
    m.run(20);
    EXPECT_EQ(m.bus.accesses, c.accesses) << c.code;
  }
}

TEST(I960Memory, stores_write_little_endian) {
  TestMachine m;
  m.load(" st g0, 0x901\n stos g0, 0x910\n stob g0, 0x920\n");
  m.core.set_reg(g(0), 0x11223344);
  m.run();
  EXPECT_EQ(m.bus.peek32(0x900), 0x22334400u);
  EXPECT_EQ(m.bus.ram[0x904], 0x11);
  EXPECT_EQ(m.bus.peek32(0x910), 0x3344u);
  EXPECT_EQ(m.bus.peek32(0x920), 0x44u);
}

TEST(I960Memory, multi_word_transfers_follow_the_flags) {
  struct Case {
    const char* code;
    u32 first;
    u32 count;
    u32 address;
    bool fifo;
  };
  const Case cases[] = {
      {"ldl 0x3000, g3", g(2), 2, 0x3000, false},  // register aligned down
      {"ldt 0x3000, g5", g(4), 3, 0x3000, false},
      {"ldq 0x3000, r7", r(4), 4, 0x3000, false},
      {"ldq 0xE00000, g8", g(8), 4, fifo_port, true},  // a port: same address
      {"ldl 0x3002, g2", g(2), 2, 0x3002, false},     // unaligned words
  };
  for (const auto& c : cases) {
    TestMachine m;
    m.load(c.code);
    for (u32 i = 0; i < 8; ++i) m.bus.poke32(0x3000 + 4 * i, 0x100 + i);
    for (u32 i = 0; i < 4; ++i) m.bus.fifo.push_back(0xF0 + i);
    m.bus.log_accesses = true;
    m.run();
    for (u32 i = 0; i < c.count; ++i) {
      const u32 expected = c.fifo ? 0xF0 + i : m.bus.peek32(c.address + 4 * i);
      EXPECT_EQ(m.core.reg(c.first + i), expected) << c.code << " word " << i;
    }
    if (c.fifo) {
      EXPECT_EQ(m.bus.accesses.size(), 5u);  // four reads and the stop write
      for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m.bus.accesses[i], "r32 00e00000");
    }
  }

  TestMachine m;
  m.load("stq g4, 0x3004\n stt g8, 0x3020\n");
  for (u32 i = 0; i < 8; ++i) m.core.set_reg(g(4 + i), 0xA0 + i);
  m.run();
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(m.bus.peek32(0x3004 + 4 * i), 0xA0 + i);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m.bus.peek32(0x3020 + 4 * i), 0xA4 + i);
}

TEST(I960Memory, a_load_that_stalls_runs_again_after_the_wake) {
  TestMachine m;
  m.load(" ld 0xE00000, g4\n");
  m.core.set_reg(g(4), 0x55);
  m.run();
  EXPECT_EQ(m.core.m_waiting, 1);
  EXPECT_EQ(m.core.reg(g(4)), 0x55u);  // the retried load left it alone
  EXPECT_EQ(m.core.m_ip, program_origin);
  EXPECT_EQ(m.core.run(50), 50);  // stalled: the slice is used, nothing runs
  m.bus.fifo.push_back(0x1234);
  m.core.m_waiting = 0;
  m.run();
  EXPECT_EQ(m.core.reg(g(4)), 0x1234u);
  EXPECT_EQ(m.core.m_stop, 1);
}

// ldq stalls at word 2: words 0 and 1 are in, and after the wake only words
// 2 and 3 move, one cycle each, before the next instruction.
TEST(I960Memory, multi_word_load_resumes_at_the_stalled_word) {
  TestMachine m;
  m.load(" ldq 0xE00000, g4\n");
  m.bus.fifo = {0x10, 0x11};
  m.run();
  EXPECT_EQ(m.core.m_waiting, 1);
  EXPECT_TRUE(m.core.resume_in_progress());
  EXPECT_EQ(m.core.reg(g(4)), 0x10u);
  EXPECT_EQ(m.core.reg(g(5)), 0x11u);
  EXPECT_EQ(m.core.reg(g(6)), 0u);

  m.bus.fifo = {0x12, 0x13};
  m.core.m_waiting = 0;
  m.bus.log_accesses = true;
  const i32 used = m.run();
  EXPECT_FALSE(m.core.resume_in_progress());
  EXPECT_EQ(m.core.reg(g(6)), 0x12u);
  EXPECT_EQ(m.core.reg(g(7)), 0x13u);
  // Two resumed words at 1 cycle, then the 2-cycle stop store.
  EXPECT_EQ(used, 2 + 2);
  const std::vector<std::string> expected = {"r32 00e00000", "r32 00e00000", "w32 00f00000"};
  EXPECT_EQ(m.bus.accesses, expected);
}

TEST(I960Memory, multi_word_store_resumes_after_a_retry) {
  // A store retry is rare on the boards, but the resume path is the same.
  struct RetryBus : TestBus {
    int refuse = 1;
    u16 write32_with_flags(u32 a, u32 v) override {
      if (a == 0x3008 && refuse > 0) {
        --refuse;
        core->m_retry = 1;
        core->m_ip = core->m_pip;
        return access_plain_memory;
      }
      return TestBus::write32_with_flags(a, v);
    }
  };
  RetryBus bus;
  Core core(bus);
  bus.core = &core;
  const auto program =
      tools::i960_asm::assemble(" stq g4, 0x3000\n st g0, 0xF00000\n", program_origin);
  ASSERT_TRUE(program.ok) << program.error;
  std::memcpy(bus.ram.data() + program_origin, program.bytes.data(), program.bytes.size());
  bus.poke32(12, program_origin);
  bus.poke32(prcb_address + 24, interrupt_stack);
  bus.poke32(4, prcb_address);
  core.reset();
  for (u32 i = 0; i < 4; ++i) core.set_reg(g(4 + i), 0xB0 + i);
  core.run(1000);
  EXPECT_FALSE(core.m_faulted) << core.m_fault_text;
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(bus.peek32(0x3000 + 4 * i), 0xB0 + i);
  EXPECT_EQ(core.m_stop, 1);
}

}  // namespace
}  // namespace vrn::cpu::i960::test

namespace vrn::cpu::i960::test {
namespace {

// A bus that keeps the default with-flags operations reports flags 0: every
// word of a multi-word load comes from the same address.
TEST(I960Memory, default_bus_flags_make_every_word_use_one_address) {
  struct PlainBus : Bus {
    std::vector<u8> ram = std::vector<u8>(0x10000, 0);
    u8 read8(u32 a) override { return a < ram.size() ? ram[a] : 0; }
    u16 read16(u32 a) override { return u16(read8(a) | read8(a + 1) << 8); }
    u32 read32(u32 a) override { return u32(read16(a)) | u32(read16(a + 2)) << 16; }
    void write8(u32 a, u8 v) override {
      if (a < ram.size()) ram[a] = v;
    }
    void write16(u32 a, u16 v) override {
      write8(a, u8(v));
      write8(a + 1, u8(v >> 8));
    }
    void write32(u32 a, u32 v) override {
      write16(a, u16(v));
      write16(a + 2, u16(v >> 16));
    }
  } bus;
  const auto program = tools::i960_asm::assemble(" ldq 0x3000, g4\n stl g4, 0x3100\n", 0x1000);
  ASSERT_TRUE(program.ok) << program.error;
  std::memcpy(bus.ram.data() + 0x1000, program.bytes.data(), program.bytes.size());
  bus.write32(4, 0x200);
  bus.write32(12, 0x1000);
  bus.write32(0x200 + 24, 0x8000);
  for (u32 i = 0; i < 4; ++i) bus.write32(0x3000 + 4 * i, 0x70 + i);
  Core core(bus);
  core.reset();
  core.run(7 + 3);  // ldq, then stl
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(core.reg(g(4 + i)), 0x70u);
  EXPECT_EQ(bus.read32(0x3100), 0x70u);  // the second word of the store landed
  EXPECT_EQ(bus.read32(0x3104), 0u);     // on the first one's address
}

}  // namespace
}  // namespace vrn::cpu::i960::test
