// The 2B-CRX board's SHARC glue: the data windows the SHARC sees, its FIFOs
// and flag inputs, the upload and boot, the main CPU's paired IOP writes,
// the screen-width constants, the 32/25 clock and the catch-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "model2_fixture.h"
#include "sharc_asm.h"

namespace vrn::hw {
namespace {

namespace sa = sharc_asm;
using test::Board2B;
using test::LogCapture;

constexpr u32 copro_data = 0x884000;
constexpr u32 copro_cmd = 0x880000;
constexpr u32 copro_ctl = 0x980000;
constexpr u32 upload_status = 0x980014;
constexpr u32 iop = 0x8C0000;

u32 bits(float f) { return std::bit_cast<u32>(f); }

// The immediate loads of R13 the screen-width tests are made of.
u64 load_r13(float f) { return sa::load_immediate(sa::R(13), bits(f)); }

// A program as the board boots it: five words before the reset start.
std::vector<u64> at_reset(std::vector<u64> body) {
  std::vector<u64> words(5, sa::nop());
  words.insert(words.end(), body.begin(), body.end());
  return words;
}

// Echo: wait on FLAG0 (input FIFO empty), pop, add one, push, again.
std::vector<u64> echo_program() {
  return at_reset({
      sa::loop_until(sa::not_flag0_in, 1), sa::nop(),
      sa::load_dm(sa::R(0), 0x400000),
      sa::compute(sa::alu(sa::inc, 0, 0, 0)),
      sa::store_dm(sa::R(0), 0xC00000),
      sa::jump(0x20005),
  });
}

class SharcGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    b.set_program();
    ASSERT_TRUE(b.init());
  }
  Model2B& m() { return b.m(); }
  CoproSharc& glue() { return b.m().m_copro; }
  // Uploads `program` through the data port and boots it.
  void boot(const std::vector<u64>& program) {
    m().write32(copro_ctl, 0x80000000);
    for (u16 w : sa::boot_words(program)) m().write32(copro_data, w);
    m().write32(copro_ctl, 0);
  }
  Board2B b;
};

TEST_F(SharcGlue, the_sharc_sees_fifos_display_list_ram_and_data_rom) {
  Board2B rom_board;
  rom_board.set_program();
  std::vector<u8> data(16);
  for (u8 i = 0; i < 16; ++i) data[i] = u8(0x10 + i);
  rom_board.roms.set_region("copro_data", data);
  ASSERT_TRUE(rom_board.init());
  CoproSharc& g = rom_board.m().m_copro;
  std::vector<u32>& list = rom_board.m().m_display_list;
  list[5] = 0xAAAA0005;
  list[0x7FFF] = 0xBBBB7FFF;
  struct Read {
    u32 address;
    u32 value;
  } reads[] = {
      {0x3FFFFF, 0},          {0x1400005, 0xAAAA0005}, {0x1BFFFFF, 0xBBBB7FFF},
      {0x1408005, 0xAAAA0005},  // the 32K words mirror through the window
      {0x1C00001, 0x17161514}, {0x1C00003, 0x1F1E1D1C}, {0x1C00004, 0},
      {0x1E00000, 0},          {0xC00000, 0},           {0xFFFFFFFF, 0},
  };
  for (const Read& r : reads) EXPECT_EQ(g.read_dm(r.address), r.value) << std::hex << r.address;
  g.write_dm(0x1410003, 0x12345678);
  EXPECT_EQ(list[3], 0x12345678u);
  g.write_dm(0x1C00000, 1);  // the ROM ignores stores
  g.write_dm(0x300000, 1);
  EXPECT_EQ(g.read_dm(0x1C00000), 0x13121110u);
  EXPECT_TRUE(g.m_in_fifo.empty());
  EXPECT_TRUE(g.m_out_fifo.empty());
}

TEST_F(SharcGlue, fifo_words_and_flag0) {
  EXPECT_EQ(glue().m_core.m_flag[0], 1u) << "the input FIFO starts empty";
  m().write32(copro_cmd + 0x10, 1);
  m().write32(copro_data + 0x10, 1);  // not in upload mode: pushed as it is
  ASSERT_EQ(glue().m_in_fifo.size(), 2u);
  EXPECT_EQ(glue().m_in_fifo.m_queue[0], 0x00800001u);
  EXPECT_EQ(glue().m_in_fifo.m_queue[1], 1u);
  EXPECT_EQ(glue().m_core.m_flag[0], 0u);
  EXPECT_EQ(glue().read_dm(0x400000), 0x00800001u);
  EXPECT_EQ(glue().m_core.m_flag[0], 0u);
  EXPECT_EQ(glue().read_dm(0xBFFFFF), 1u);
  EXPECT_EQ(glue().m_core.m_flag[0], 1u);
  // The command port keeps bit 31 and the low 20 bits.
  m().write32(copro_cmd + 0xFF0, 0xFFFFFFFF);
  EXPECT_EQ(glue().m_in_fifo.m_queue[0], 0xFF8FFFFFu);
}

TEST_F(SharcGlue, flag1_tells_the_output_fifo_is_full) {
  boot(at_reset({sa::loop_count(16, 1), sa::store_dm(sa::R(0), 0xC00000), sa::idle()}));
  m().copro_run(200);
  EXPECT_EQ(glue().m_out_fifo.size(), 16u);
  EXPECT_EQ(glue().m_core.m_flag[1], 1u);
  EXPECT_EQ(m().read32(copro_data), 0u);
  EXPECT_EQ(glue().m_core.m_flag[1], 0u);
}

TEST_F(SharcGlue, upload_status_and_the_boot) {
  LogCapture log;
  EXPECT_EQ(m().read32(upload_status), 0xFFFFFFFFu) << "after reset";
  m().write32(copro_ctl, 0x80000000);
  EXPECT_EQ(m().read32(upload_status), 0xFFFFFFFFu) << "after the upload starts";
  m().write32(copro_data, 0x1234);
  EXPECT_EQ(m().read32(upload_status), 0u) << "once a word is in";
  m().write32(copro_ctl, 0x80000001);  // still uploading: nothing logged, count kept
  m().write32(copro_data, 0x5678);
  m().write32(copro_data, 0x9ABC);
  EXPECT_EQ(glue().m_upload_count, 3u);
  EXPECT_EQ(m().read32(copro_ctl), 0x80000001u);
  EXPECT_TRUE(glue().m_core.m_halted) << "held since reset";
  m().write32(copro_ctl, 0);
  EXPECT_FALSE(glue().m_core.m_halted);
  EXPECT_EQ(glue().m_core.read_pm48(0x20000), 0x9ABC56781234u) << "three words, lowest first";
  m().write32(copro_ctl, 5);  // a second boot only stores the value
  EXPECT_EQ(m().read32(copro_ctl), 5u);
  const std::string text = log.text();
  EXPECT_EQ(text.find("copro_sharc: microcode upload started"),
            text.rfind("copro_sharc: microcode upload started"))
      << text;
  EXPECT_NE(text.find("copro_sharc: booting, 3 16-bit word(s) uploaded"), std::string::npos) << text;
  EXPECT_EQ(text.find("booting"), text.rfind("booting")) << text;
}

TEST_F(SharcGlue, iop_writes_pair_16_bit_halves_except_the_external_port) {
  ASSERT_TRUE(glue().m_core.syscon() & 0x10) << "16-bit host writes after reset";
  m().write32(iop + 0x40 * 4, 0x1234);
  EXPECT_EQ(glue().m_core.dma_register(6, 1), 0x20000u) << "the first half waits";
  m().write32(iop + 0x40 * 4, 0x5678);
  EXPECT_EQ(glue().m_core.dma_register(6, 1), 0x56781234u);
  // The external port is never paired: one write, one 16-bit word.
  Board2B fresh;
  fresh.set_program();
  ASSERT_TRUE(fresh.init());
  CoproSharc& g = fresh.m().m_copro;
  fresh.m().write32(iop + 4 * 4, 0xABCD);
  EXPECT_EQ(g.m_core.m_host_phase, 0u);
  EXPECT_EQ(g.m_core.read_pm48(0x20000) & 0xFFFF, 0xABCDu);
  // DMAC6 is stored without starting the channel.
  fresh.m().write32(iop + 28 * 4, 0x0001);
  fresh.m().write32(iop + 28 * 4, 0x0000);
  EXPECT_EQ(g.m_core.dma_register(6, 0), 1u);
  EXPECT_EQ(g.m_core.dma_active(), 0u);
  // With SYSCON bit 4 clear every write is whole.
  fresh.m().write32(iop + 0, 0x0000);
  fresh.m().write32(iop + 0, 0x0000);
  ASSERT_FALSE(g.m_core.syscon() & 0x10);
  fresh.m().write32(iop + 0x41 * 4, 0x11223344);
  EXPECT_EQ(g.m_core.dma_register(6, 2), 0x11223344u);
  EXPECT_FALSE(fresh.m().copro_port_write(0x8C1000, 1)) << "past the IOP window";
}

TEST_F(SharcGlue, screen_width_tests_are_found_and_patched) {
  LogCapture log;
  cpu::sharc::Core& core = glue().m_core;
  core.write_pm48(0x20100, load_r13(-248.0f));
  core.write_pm48(0x20104, load_r13(248.0f));
  core.write_pm48(0x20200, load_r13(-520.0f));  // too wide to be the screen
  core.write_pm48(0x20204, load_r13(520.0f));
  core.write_pm48(0x20300, load_r13(-300.0f));  // not four words apart
  core.write_pm48(0x20305, load_r13(300.0f));
  glue().find_screen_width_tests();
  EXPECT_EQ(glue().m_width_tests, std::vector<u32>{0x20100});
  EXPECT_NE(log.text().find("copro_sharc: 1 screen-width test(s) in the program"), std::string::npos);
  m().set_extra_width(62);
  EXPECT_EQ(core.read_pm48(0x20100), load_r13(-310.0f));
  EXPECT_EQ(core.read_pm48(0x20104), load_r13(310.0f));
  EXPECT_EQ(core.read_pm48(0x20204), load_r13(520.0f));
  m().set_extra_width(0);
  EXPECT_EQ(core.read_pm48(0x20100), load_r13(-248.0f));
  EXPECT_EQ(core.read_pm48(0x20104), load_r13(248.0f));
}

TEST_F(SharcGlue, a_patched_width_reaches_the_running_program) {
  // Each command answers with the R13 the program loads: -w, then +w.
  boot(at_reset({
      sa::loop_until(sa::not_flag0_in, 1), sa::nop(),
      sa::load_dm(sa::R(0), 0x400000),
      load_r13(-248.0f),
      sa::store_dm(sa::R(13), 0xC00000),
      sa::nop(), sa::nop(),
      load_r13(248.0f),
      sa::store_dm(sa::R(13), 0xC00000),
      sa::jump(0x20005),
  }));
  m().write32(copro_data, 1);
  EXPECT_EQ(m().read32(copro_data), bits(-248.0f));
  EXPECT_EQ(m().read32(copro_data), bits(248.0f));
  m().set_extra_width(62);
  m().write32(copro_data, 1);
  EXPECT_EQ(m().read32(copro_data), bits(-310.0f));
  EXPECT_EQ(m().read32(copro_data), bits(310.0f));
}

TEST_F(SharcGlue, an_empty_output_fifo_read_catches_the_sharc_up) {
  boot(echo_program());
  m().m_copro_credit = 24;
  m().write32(copro_data, 41);
  EXPECT_EQ(m().read32(copro_data), 42u) << "the answer comes in the same access";
  EXPECT_EQ(m().m_cpu.m_retry, 0);
  EXPECT_GT(m().m_catch_up_cycles, 0u);
  EXPECT_LE(m().m_catch_up_cycles, 64u);
  EXPECT_EQ(m().m_copro_credit, 0u) << "25 per cycle run ahead, never below 0";
  // With nothing to answer the catch-up runs its 4096 cycles and the load
  // waits.
  const u64 before = m().m_catch_up_cycles;
  m().m_cpu.m_ip = 0x1000;
  m().m_cpu.m_pip = 0x0FFC;
  EXPECT_EQ(m().read32(copro_data), 0u);
  EXPECT_EQ(m().m_catch_up_cycles - before, 4096u);
  EXPECT_EQ(m().m_cpu.m_retry, 1);
  EXPECT_EQ(m().m_cpu.m_ip, 0x0FFCu);
  EXPECT_EQ(m().m_cpu.m_waiting, 1);
  m().write32(copro_data, 7);
  m().copro_catch_up();
  EXPECT_EQ(m().m_cpu.m_waiting, 0) << "the SHARC's push wakes the main CPU";
  EXPECT_EQ(m().read32(copro_data), 8u);
}

TEST_F(SharcGlue, a_held_sharc_does_not_catch_up) {
  m().write32(copro_data, 41);
  EXPECT_EQ(m().read32(0x980004), 1u);
  EXPECT_EQ(m().m_catch_up_cycles, 0u);
  EXPECT_EQ(glue().m_core.total_instructions(), 0u);
}

TEST_F(SharcGlue, a_sharc_stalled_on_an_empty_input_fifo_resumes_after_a_push) {
  // Pops without waiting: the empty read gives 0 and stalls the SHARC.
  boot(at_reset({
      sa::load_dm(sa::R(0), 0x400000),
      sa::store_dm(sa::R(0), 0xC00000),
      sa::jump(0x20005),
  }));
  m().copro_run(10);
  EXPECT_TRUE(glue().m_core.m_halted);
  EXPECT_FALSE(m().copro_runs());
  glue().m_out_fifo.clear();
  const u64 ran = glue().m_core.total_instructions();
  m().run_frame();
  EXPECT_EQ(glue().m_core.total_instructions(), ran) << "a stalled SHARC runs no slice";
  m().write32(copro_data, 9);
  EXPECT_FALSE(glue().m_core.m_halted);
  m().copro_run(6);  // two passes of the loop
  const auto& out = glue().m_out_fifo.m_queue;
  EXPECT_NE(std::find(out.begin(), out.end(), 9u), out.end());
}

TEST_F(SharcGlue, pushes_past_sixteen_wait_and_arrive_in_order) {
  boot(at_reset({sa::loop_count(20, 2), sa::store_dm(sa::R(0), 0xC00000),
                 sa::compute(sa::alu(sa::inc, 0, 0, 0)), sa::idle()}));
  m().copro_run(100);
  EXPECT_TRUE(glue().m_core.m_halted) << "the writer stalls past 16 words";
  EXPECT_EQ(glue().m_out_fifo.m_overflow.size(), 4u);
  for (u32 k = 0; k < 20; ++k) EXPECT_EQ(m().read32(copro_data), k);
  EXPECT_FALSE(glue().m_core.m_halted) << "the drained overflow wakes it";
}

// A program that pushes results nobody reads, booted again and again by an
// i960 that also feeds it words: the SHARC that waits for room stays held
// through every boot and every input word, so the overflow keeps what the
// first stalled slice pushed instead of growing with every wake.
TEST_F(SharcGlue, a_sharc_that_only_pushes_stays_held_through_boots_and_input_words) {
  boot(at_reset({sa::load_dm(sa::R(0), 0x400000), sa::store_dm(sa::R(0), 0xC00000),
                 sa::store_dm(sa::R(0), 0xC00000), sa::jump(0x20006)}));
  m().write32(copro_data, 1);
  m().copro_run(200);
  ASSERT_TRUE(glue().m_core.m_halted);
  const u64 first = glue().m_out_fifo.m_overflow.size();
  ASSERT_GT(first, 0u);
  for (int n = 0; n < 200; ++n) {
    m().write32(copro_ctl, 0x80000000);
    m().write32(copro_ctl, 0);
    m().write32(copro_data, u32(n));
    m().run_frame();
  }
  EXPECT_TRUE(glue().m_core.m_halted);
  EXPECT_EQ(glue().m_out_fifo.m_overflow_peak, first) << "after 200 boots and input words";
}

TEST_F(SharcGlue, the_sharc_runs_32_cycles_for_every_25_of_the_board) {
  // A jump to itself uses every cycle it is given.
  boot(at_reset({sa::jump(0x20005)}));
  for (int f = 0; f < 3; ++f) m().run_frame();
  const u64 master = m().master_cycles();
  EXPECT_EQ(glue().m_core.total_instructions(), master * 32 / 25);
  EXPECT_EQ(m().m_copro_credit, master * 32 % 25);
}

TEST_F(SharcGlue, reset_holds_the_sharc_and_empties_both_fifos) {
  boot(echo_program());
  m().write32(copro_data, 1);
  m().copro_run(20);
  m().write32(copro_data, 2);
  m().reset();
  EXPECT_TRUE(glue().m_core.m_halted);
  EXPECT_TRUE(glue().m_in_fifo.empty());
  EXPECT_TRUE(glue().m_out_fifo.empty());
  EXPECT_EQ(glue().m_control, 0);
  EXPECT_EQ(glue().m_upload_count, 0u);
  EXPECT_EQ(glue().m_core.m_flag[0], 1u);
  EXPECT_EQ(glue().m_core.m_flag[1], 0u);
  EXPECT_EQ(m().m_copro_credit, 0u);
  m().run_frame();
  EXPECT_EQ(glue().m_core.total_instructions(), 0u);
}

}  // namespace
}  // namespace vrn::hw
