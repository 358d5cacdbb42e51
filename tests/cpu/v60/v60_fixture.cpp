/*
 * Gives V60 programs a memory to run in and the steps to assemble, load and execute them. The core
 * goes through read8 to write32, which add an optional hook and log to the bytes that tests reach
 * directly with peek and poke. A test calls load first: it fills m_asm, where sym and run_to_done
 * look up labels.
 */
#include "v60_fixture.h"

namespace vrn::cpu::v60::test {

u8 TestBus::read8(u32 a) {
  // Runs before the byte is fetched, so a hook can change what this read returns.
  if (m_on_read) m_on_read(a);
  u8 v = peek8(a);
  if (m_logging) m_log.push_back({'r', 8, a, v});
  return v;
}
u16 TestBus::read16(u32 a) {
  if (m_on_read) m_on_read(a);
  u16 v = peek16(a);
  if (m_logging) m_log.push_back({'r', 16, a, v});
  return v;
}
u32 TestBus::read32(u32 a) {
  if (m_on_read) m_on_read(a);
  u32 v = peek32(a);
  if (m_logging) m_log.push_back({'r', 32, a, v});
  return v;
}
void TestBus::write8(u32 a, u8 v) {
  if (m_logging) m_log.push_back({'w', 8, a, v});
  poke8(a, v);
}
void TestBus::write16(u32 a, u16 v) {
  if (m_logging) m_log.push_back({'w', 16, a, v});
  poke16(a, v);
}
void TestBus::write32(u32 a, u32 v) {
  if (m_logging) m_log.push_back({'w', 32, a, v});
  poke32(a, v);
}

V60Test::V60Test() {
  m_cpu.m_program = &m_program;
  m_cpu.m_io = &m_io;
  m_cpu.m_reset_pc = 0xFFFFFFF0;
  m_cpu.m_reg[reg_pir] = 0x6000;
}

void V60Test::load(const std::string& source, u32 origin) {
  m_asm = vrn::tools::v60asm::assemble(source, origin);
  ASSERT_TRUE(m_asm.ok) << m_asm.error;
  m_mem.poke(origin, m_asm.bytes);
  // Must precede reset, which takes the starting PC from it.
  m_cpu.m_reset_pc = origin;
  m_cpu.reset();
  m_cpu.sp() = 0x8000;
}

u32 V60Test::sym(const std::string& name) const {
  auto it = m_asm.symbols.find(name);
  EXPECT_NE(it, m_asm.symbols.end()) << name;
  // EXPECT_NE does not stop the function, so a missing label returns 0 instead of dereferencing
  // end.
  return it == m_asm.symbols.end() ? 0 : it->second;
}

void V60Test::run_to_done(int limit) {
  const u32 done = sym("done");
  for (int i = 0; i < limit && m_cpu.pc() != done && !m_cpu.m_faulted; ++i) m_cpu.run(8);
  ASSERT_FALSE(m_cpu.m_faulted) << m_cpu.m_fault_text;
  ASSERT_EQ(m_cpu.pc(), done);
}

void V60Test::steps(int n) {
  for (int i = 0; i < n; ++i) m_cpu.run(8);
}

std::vector<u8> assemble_bytes(const std::string& source, u32 origin) {
  auto result = vrn::tools::v60asm::assemble(source, origin);
  EXPECT_TRUE(result.ok) << result.error;
  return result.bytes;
}

}  // namespace vrn::cpu::v60::test
