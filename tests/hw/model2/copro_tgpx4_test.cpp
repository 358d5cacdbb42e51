// The 2C-CRX board's TGPx4 glue: the upload into the program memory, the
// boot, the data windows the core sees, its FIFOs of 8, the 20/25 clock,
// the catch-up, and the core's instruction loop as the board drives it.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "model2_fixture.h"
#include "tests/tools/mb86235_asm/mb86235_asm.h"

namespace vrn::hw {
namespace {

using namespace mb86235_asm;
using test::Board2C;
using test::LogCapture;

// Host-side ports. While the top bit of control is set, data writes fill the program memory;
// otherwise they push the input FIFO, and data reads pop the output FIFO.
constexpr vrn::u32 copro_data = 0x884000;
constexpr vrn::u32 copro_cmd = 0x880000;
constexpr vrn::u32 copro_ctl = 0x980000;

// Echo: each input word to the output FIFO, for ever.
std::vector<vrn::u64> echo_program() {
  return {transfer1(treg::in_fifo, treg::out_fifo, 0, 0, 0) | no_arith_pair,
          control(ctl::branch, 0, to(0)), 0};
}

class Tgpx4Glue : public ::testing::Test {
 protected:
  void SetUp() override {
    b.set_program();
    ASSERT_TRUE(b.init());
  }
  Model2C& m() { return b.m(); }
  CoproTgpx4& glue() { return b.m().m_copro; }
  cpu::mb86235::Core& core() { return b.m().m_copro.m_core; }
  // Raises the top bit of control, sends each 64-bit word as two writes, low half first, then
  // drops the bit, which starts the core at 0. An empty list uploads nothing and runs what the
  // memory holds.
  void boot(const std::vector<vrn::u64>& program) {
    m().write32(copro_ctl, 0x80000000);
    for (vrn::u64 w : program) {
      m().write32(copro_data, vrn::u32(w));
      m().write32(copro_data, vrn::u32(w >> 32));
    }
    m().write32(copro_ctl, 0);
  }
  Board2C b;
};

TEST_F(Tgpx4Glue, upload_fills_the_program_low_half_first_and_the_boot_starts_at_0) {
  LogCapture log;
  EXPECT_EQ(m().read32(0x980014), 0xFFFFFFFFu) << "after reset";
  m().write32(copro_ctl, 0xFFFFFFFF);
  EXPECT_EQ(m().read32(0x980014), 0xFFFFFFFFu) << "after the upload starts";
  m().write32(copro_data, 0xAAAA0001);
  EXPECT_EQ(m().read32(0x980014), 0u) << "once a write is in";
  // Were the count cleared here, 0xBBBB0002 would land in the low half of word 0 instead of the
  // high one.
  m().write32(copro_ctl, 0x80000000);  // still uploading: nothing logged, count kept
  m().write32(copro_data, 0xBBBB0002);
  m().write32(copro_ctl, 0);
  EXPECT_EQ(glue().m_program[0], 0xBBBB0002AAAA0001u);
  EXPECT_EQ(glue().m_upload_count, 2u);
  EXPECT_FALSE(core().m_halted);
  EXPECT_EQ(core().m_pc, 0u);
  const std::string text = log.text();
  EXPECT_NE(text.find("copro_tgpx4: booting, 2 host write(s) uploaded (1 program word(s))"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("upload started"), text.rfind("upload started")) << text;
  // Writes past the 4096 words are counted, never stored.
  m().write32(copro_ctl, 0x80000000);
  for (vrn::u32 k = 0; k < 2 * 4096 + 4; ++k) m().write32(copro_data, k);
  EXPECT_EQ(glue().m_upload_count, 2u * 4096 + 4);
  // Word k takes writes 2k and 2k + 1, so the last word, 4095, holds 8190 low and 8191 high.
  EXPECT_EQ(glue().m_program[4095], (vrn::u64(8191) << 32) | 8190);
  // A read past the end gives 0 and does not wrap: word 0 now holds 1 in its high half.
  EXPECT_EQ(glue().read_program(4096), 0u);
}

TEST_F(Tgpx4Glue, ports_and_the_windows_the_core_sees) {
  // The core is not booted, so both words stay queued for inspection. The command port marks its
  // word, 1 becoming 0x00800001; the data port passes it as is.
  m().write32(copro_cmd + 0x10, 1);
  m().write32(copro_data + 0x10, 1);
  ASSERT_EQ(glue().m_in_fifo.size(), 2u);
  EXPECT_EQ(glue().m_in_fifo.m_queue[0], 0x00800001u);
  EXPECT_EQ(glue().m_in_fifo.m_queue[1], 1u);

  // A second board, since the ROM region has to be in place before init. Its 12 bytes make three
  // little-endian words: bytes 8 to 11 are 0x28 to 0x2B, so word 2 reads 0x2B2A2928 and word 3
  // lies past the end.
  Board2C rom_board;
  rom_board.set_program();
  std::vector<vrn::u8> data(12);
  for (vrn::u8 i = 0; i < 12; ++i) data[i] = vrn::u8(0x20 + i);
  rom_board.roms.set_region("copro_data", data);
  ASSERT_TRUE(rom_board.init());
  CoproTgpx4& g = rom_board.m().m_copro;
  std::vector<vrn::u32>& list = rom_board.m().m_display_list;
  list[3] = 0x33;
  struct Read {
    vrn::u32 address, value;
  } reads[] = {{0x400003, 0x33}, {0x7F8003, 0x33}, {0x800002, 0x2B2A2928}, {0x800003, 0},
               {0x3FFFFF, 0},    {0xA00000, 0},    {0x1400003, 0}};
  // 0x7F8003 shows the list repeating every 0x8000 words through its window. The high bits of
  // 0x1400003 must count: cut down to 0x400003 it would read 0x33.
  for (const Read& r : reads) EXPECT_EQ(g.read_external(r.address), r.value) << std::hex << r.address;
  g.write_external(0x408004, 7);
  g.write_external(0x800000, 7);
  EXPECT_EQ(list[4], 7u);
  EXPECT_EQ(g.read_external(0x800000), 0x23222120u);
}

TEST_F(Tgpx4Glue, budgets_of_a_line_carry_the_credit) {
  // 128 cycles from a credit of 0: 2560 / 25 = 102, 10 left.
  EXPECT_EQ(m().copro_budget(128), 102u);
  EXPECT_EQ(m().m_copro_credit, 10u);
  m().m_copro_credit = 0;
  std::vector<vrn::u32> budgets;
  // Each cycle adds 20 to the credit and each instruction takes 25. The remainders run 10, 20, 5,
  // 15, 0, 10, 20, 5, and a line gets 103 when the carry completes another 25; the last single
  // cycle makes 5 + 20 = 25, one instruction.
  for (int k = 0; k < 8; ++k) budgets.push_back(m().copro_budget(128));
  budgets.push_back(m().copro_budget(1));
  EXPECT_EQ(budgets, (std::vector<vrn::u32>{102, 102, 103, 102, 103, 102, 102, 103, 1}));
  EXPECT_EQ(m().m_copro_credit, 0u) << "820 instructions for the line's 1025 cycles";
}

TEST_F(Tgpx4Glue, the_core_runs_four_instructions_for_every_five_cycles) {
  boot({});  // a program of zero words: transfers, never a branch
  for (int f = 0; f < 2; ++f) m().run_frame();
  // Equality is exact because the remainder is carried; rounding down line by line would fall
  // short of the total.
  EXPECT_EQ(core().m_instructions, m().master_cycles() * 20 / 25);
}

TEST_F(Tgpx4Glue, before_the_boot_nothing_runs) {
  for (int f = 0; f < 2; ++f) m().run_frame();
  EXPECT_EQ(core().m_instructions, 0u);
  EXPECT_TRUE(core().m_halted);
  m().write32(copro_data, 5);
  EXPECT_EQ(m().read32(0x980004), 1u) << "no catch-up for a held core";
  EXPECT_EQ(m().m_catch_up_cycles, 0u);
}

TEST_F(Tgpx4Glue, an_empty_output_fifo_read_catches_the_core_up) {
  boot(echo_program());
  m().m_copro_credit = 1000;
  m().write32(copro_data, 41);
  EXPECT_EQ(m().read32(copro_data), 41u) << "the answer comes in the same access";
  const vrn::u64 ran = m().m_catch_up_cycles;
  EXPECT_GT(ran, 0u);
  // Instructions run early are paid for from the same credit, so the next budget does not grant
  // them again.
  EXPECT_EQ(m().m_copro_credit, 1000 - 25 * ran);
  // Waiting on its empty input FIFO the core is held: the catch-up stops.
  EXPECT_TRUE(core().m_halted);
  EXPECT_FALSE(m().copro_runs());
  // Two distinct values make the rewind visible: with no answer to give, the read returns 0, sets
  // m_waiting and puts m_ip back to m_pip, so the load is executed again later.
  m().m_cpu.m_ip = 0x1000;
  m().m_cpu.m_pip = 0x0FFC;
  EXPECT_EQ(m().read32(copro_data), 0u);
  EXPECT_EQ(m().m_catch_up_cycles, ran);
  EXPECT_EQ(m().m_cpu.m_waiting, 1);
  EXPECT_EQ(m().m_cpu.m_ip, 0x0FFCu);
  m().write32(copro_data, 9);  // the push wakes the core, its answer the i960
  EXPECT_FALSE(core().m_halted);
  m().copro_catch_up();
  EXPECT_EQ(m().m_cpu.m_waiting, 0);
  EXPECT_EQ(m().read32(copro_data), 9u);
}

TEST_F(Tgpx4Glue, a_ninth_push_waits_and_arrives_after_the_eight) {
  boot(echo_program());
  // No frame runs between the pushes, so nothing drains the FIFO and the ninth word goes to
  // m_overflow. The reads below run the echo, which makes room for it.
  for (vrn::u32 k = 1; k <= 9; ++k) m().write32(copro_data, k);
  EXPECT_EQ(m().m_cpu.m_waiting, 1);
  EXPECT_EQ(glue().m_in_fifo.m_overflow.size(), 1u);
  for (vrn::u32 k = 1; k <= 9; ++k) EXPECT_EQ(m().read32(copro_data), k);
  EXPECT_EQ(m().m_cpu.m_waiting, 0);
}

TEST_F(Tgpx4Glue, a_repeated_instruction_runs_its_count) {
  // AA0 += 1, five times; then a marker, then a branch to itself.
  boot({control(ctl::repeat, 0, 5),
        transfer2(treg::aa0 + 7, treg::aa0 + 7, 0, 0, 0) | one_alu(alu::add, 0, constant(1), 16),
        load_imm(9, treg::ab0), control(ctl::branch, 0, to(3)), 0});
  // The repeat, five adds and the marker load take 7 steps; the rest of the 20 spin in the branch,
  // so extra repeats would still show in AA0.
  glue().run(20);
  EXPECT_EQ(core().m_aa[0], 5u) << "four runs more than the first";
  EXPECT_EQ(core().m_ab[0], 9u);
}

TEST_F(Tgpx4Glue, a_group_3_word_faults_the_core_and_the_board_runs_on) {
  LogCapture log;
  boot({load_imm(1, treg::ab0), group(3) | 0x1234, load_imm(2, treg::ab0)});
  m().run_frame();
  EXPECT_TRUE(core().m_faulted);
  EXPECT_FALSE(m().copro_runs());
  EXPECT_EQ(core().m_ab[0], 1u);
  EXPECT_NE(core().m_fault_text.find("unimplemented opcode type"), std::string::npos)
      << core().m_fault_text;
  const vrn::u64 ran = core().m_instructions;
  m().run_frame();
  EXPECT_EQ(core().m_instructions, ran) << "a faulted core runs no more";
  EXPECT_FALSE(m().cpu_state().faulted);
  m().reset();
  EXPECT_FALSE(core().m_faulted);
}

TEST_F(Tgpx4Glue, immediate_loads_to_memory) {
  // EB selects the display-list RAM's window for RAM A's external pages.
  boot({load_imm(0x400000, treg::eb), load_imm(0, treg::ar0),
        store_imm(0x11111111, false, mode::ar_disp, 0, 0, 0x005),        // RAM A word 5
        store_imm(0x22222222, false, mode::ar_disp, 0, 0, 0x406),        // external 0x400406
        store_imm(0x33333333, true, mode::ar_disp, 0, 0, 0x407),         // RAM B, 10 bits
        control(ctl::branch, 0, to(5)), 0});
  glue().run(20);
  EXPECT_EQ(core().m_ram_a[5], 0x11111111u);
  EXPECT_EQ(m().m_display_list[0x406], 0x22222222u);
  // For RAM A, 0x406 must not be cut to 10 bits, which would hit word 6; for RAM B it is cut,
  // 0x407 becoming word 7.
  EXPECT_EQ(core().m_ram_a[6], 0u);
  EXPECT_EQ(core().m_ram_b[7], 0x33333333u);
}

TEST_F(Tgpx4Glue, a_full_output_fifo_holds_the_word_and_stops_the_run) {
  // Nine pushes of AA0 + 1.
  std::vector<vrn::u64> program;
  // The transfer reads AA0 before the paired add writes it, so the words are 0 to 8: eight fit and
  // the ninth, 8, finds no room.
  for (int k = 0; k < 9; ++k)
    program.push_back(transfer2(treg::aa0, treg::out_fifo, 0, 0, 0) |
                      one_alu(alu::add, 0, constant(1), 16));
  program.push_back(control(ctl::branch, 0, to(9)));
  program.push_back(0);
  boot(program);
  glue().run(50);
  EXPECT_EQ(glue().m_out_fifo.size(), 8u);
  EXPECT_TRUE(glue().m_out_fifo.m_overflow.empty()) << "the core never pushes past the eight";
  EXPECT_EQ(core().m_pending_out, 1);
  // The blocked push counts as executed: the core holds the word and the pc is already on the
  // branch, so delivery later does not run the push again.
  EXPECT_EQ(core().m_pc, 9u);
  EXPECT_EQ(m().read32(copro_data), 0u);
  glue().run(1);
  EXPECT_EQ(core().m_pending_out, 0);
  EXPECT_EQ(glue().m_out_fifo.m_queue.back(), 8u);
}

TEST_F(Tgpx4Glue, reset_holds_the_core_and_keeps_the_program) {
  boot(echo_program());
  m().write32(copro_data, 1);
  m().write32(copro_ctl, 0x80000000);
  m().reset();
  EXPECT_TRUE(core().m_halted);
  EXPECT_TRUE(glue().m_in_fifo.empty());
  EXPECT_EQ(glue().m_control, 0);
  EXPECT_EQ(glue().m_upload_count, 0u);
  EXPECT_EQ(glue().m_program[0], echo_program()[0]);
  // Control is 0 after the reset with the core still held, so the bit is raised and dropped again
  // to boot.
  m().write32(copro_ctl, 0x80000000);
  m().write32(copro_ctl, 0);  // a boot without an upload runs the old program
  m().write32(copro_data, 77);
  EXPECT_EQ(m().read32(copro_data), 77u);
}

}  // namespace
}  // namespace vrn::hw
