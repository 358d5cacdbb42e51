#include "hw/model2/copro_tgp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "state/archive.h"
#include "tests/hw/comm/log_capture.h"
#include "tests/tools/mb86233_asm/mb86233_asm.h"

namespace vrn::hw {
namespace {

using namespace mb86233_asm;

u32 f(float v) { return std::bit_cast<u32>(v); }
float as_float(u32 v) { return std::bit_cast<float>(v); }

std::vector<u8> bytes_of(const std::vector<u32>& words) {
  std::vector<u8> out(words.size() * 4);
  std::memcpy(out.data(), words.data(), out.size());
  return out;
}

// A table whose word i is 0x10000000 + i, so a result names the word read.
std::vector<u8> marked_table(u32 words = CoproTgp::table_words) {
  std::vector<u32> w(words);
  for (u32 i = 0; i < words; ++i) w[i] = 0x10000000 + i;
  return bytes_of(w);
}

class CoproTgpTest : public ::testing::Test {
 protected:
  // Runs the DSP for a budget, as the frame loop does.
  void run(int budget) {
    tgp.m_core.m_remaining = budget;
    tgp.m_core.run();
  }
  void upload(const std::vector<u32>& words) {
    tgp.host_write(0x80000000);
    for (u32 w : words) tgp.upload_word(w);
    tgp.host_write(0);
  }
  CoproTgp tgp;
};

TEST_F(CoproTgpTest, sine_mirrors_and_clips_the_quarter_wave_index) {
  const std::vector<u8> table = marked_table();
  tgp.set_table_rom(table);
  struct Case {
    u32 offset, angle, word;
    bool negative;
  } cases[] = {
      {0x20, 0x0000, 0x0000, false},
      {0x20, 0x1234, 0x1234, false},
      {0x20, 0x4000, 0x3FFF, false},  // the mirrored index 0x4000 is clipped
      {0x20, 0x4001, 0x3FFF, false},
      {0x20, 0x7FFF, 0x0001, false},
      {0x20, 0x8000, 0x0000, true},
      {0x20, 0xC000, 0x3FFF, true},
      {0x21, 0x0000, 0x3FFF, false},  // cosine of 0
      {0x22, 0x0000, 0x0000, true},   // +180 degrees
      {0x23, 0x0001, 0x3FFF, true},   // +270 degrees
  };
  for (const Case& c : cases) {
    tgp.external_write(0x20, c.angle);
    const u32 expected = (0x10000000 + c.word) ^ (c.negative ? 0x80000000u : 0u);
    EXPECT_EQ(tgp.external_read(c.offset), expected) << std::hex << c.offset << " " << c.angle;
  }
}

TEST_F(CoproTgpTest, lookups_past_a_short_or_missing_table_read_zero) {
  EXPECT_EQ(tgp.external_read(0x21), 0u);  // no table at all
  const std::vector<u8> table = marked_table(0x4000);
  tgp.set_table_rom(table);
  tgp.external_write(0x28, f(1.0f));
  tgp.external_write(0x20, 0x0100);
  EXPECT_EQ(tgp.external_read(0x20), 0x10000100u);
  // Word 0x8001: past the 0x4000-word table. The exponent rule still applies
  // to the zero word.
  EXPECT_EQ(tgp.external_read(0x29) & 0x007FFFFF, 0u);
  EXPECT_EQ(tgp.m_counters.table_lookups, 3u);
}

TEST_F(CoproTgpTest, data_rom_reads_are_masked_by_its_size) {
  const std::vector<u8> rom = marked_table(0x10000);
  tgp.set_data_rom(rom);
  tgp.m_bank = 0x810000;
  EXPECT_EQ(tgp.external_read(0x1234), 0x10000000u + (0x11234 & 0xFFFF));
  // A size that is no power of two still never reads past the end.
  const std::vector<u8> odd = marked_table(5);
  tgp.set_data_rom(odd);
  EXPECT_EQ(tgp.external_read(0xFFFF), 0x10000004u);
  tgp.set_data_rom({});
  EXPECT_EQ(tgp.external_read(0x1234), 0u);
  EXPECT_EQ(tgp.m_counters.data_rom_reads, 3u);
  // Writes to the data ROM go nowhere.
  tgp.external_write(0x10, 5);
  EXPECT_EQ(tgp.m_counters.buffer_writes, 0u);
}

TEST_F(CoproTgpTest, external_buffer_reaches_only_its_words) {
  std::vector<u32> buffer(0x100, 0);
  tgp.set_external_buffer(buffer);
  tgp.m_bank = 0x400000;
  tgp.external_write(0x0010, 0xAABBCCDD);
  tgp.external_write(0x8010, 0x11111111);  // offset & 0x7FFF is word 0x10 again
  tgp.external_write(0x0100, 0x22222222);  // past the buffer: dropped
  EXPECT_EQ(buffer[0x10], 0x11111111u);
  EXPECT_EQ(tgp.external_read(0x0010), 0x11111111u);
  EXPECT_EQ(tgp.external_read(0x0100), 0u);
  EXPECT_EQ(tgp.m_counters.buffer_writes, 3u);
  EXPECT_EQ(tgp.m_counters.buffer_reads, 2u);
  // Bank bit 23 wins over bit 22: the data ROM answers, the buffer is not read.
  tgp.m_bank = 0xC00000;
  EXPECT_EQ(tgp.external_read(0x0010), 0u);
  EXPECT_EQ(tgp.m_counters.buffer_reads, 2u);
}

TEST_F(CoproTgpTest, reciprocal_sign_follows_the_port) {
  const std::vector<u8> table = marked_table();
  tgp.set_table_rom(table);
  tgp.external_write(0x29, f(-3.0f));
  const u32 negative = tgp.external_read(0x29);
  const u32 positive = tgp.external_read(0x28);
  EXPECT_NE(negative & 0x80000000u, 0u);
  EXPECT_EQ(positive & 0x80000000u, 0u);
  // The same mantissa word pair, told apart by the port's low bit.
  EXPECT_EQ((negative ^ positive) & 0x7FFFFFFF, 1u);
  // The root clears the sign only on port 0x2A.
  std::vector<u32> w(CoproTgp::table_words, 0x80000000u | f(1.0f));
  const std::vector<u8> signed_table = bytes_of(w);
  tgp.set_table_rom(signed_table);
  tgp.external_write(0x2A, f(4.0f));
  EXPECT_EQ(tgp.external_read(0x2A) & 0x80000000u, 0u);
  EXPECT_NE(tgp.external_read(0x2B) & 0x80000000u, 0u);
}

TEST_F(CoproTgpTest, arctangent_operands_drive_the_comparator_input) {
  struct Case {
    float a, b;
    u8 cond;
  } cases[] = {{1.0f, 2.0f, 1}, {2.0f, 1.0f, 0}, {-3.0f, 3.0f, 1}, {3.0f, -2.0f, 0}};
  for (const Case& c : cases) {
    tgp.external_write(0x24, f(c.a));
    tgp.external_write(0x25, f(c.b));
    EXPECT_EQ(tgp.m_core.m_cond[0], c.cond) << c.a << " " << c.b;
  }
}

TEST_F(CoproTgpTest, data_ram_holes_read_zero_and_ignore_writes) {
  for (u32 address : {0x000u, 0x0FFu, 0x100u, 0x1FFu, 0x200u, 0x3FFu, 0x400u, 0xFFFFu})
    tgp.write_data(address, 0xC0DE0000 | address);
  for (u32 address : {0x000u, 0x0FFu, 0x200u, 0x3FFu})
    EXPECT_EQ(tgp.read_data(address), 0xC0DE0000 | address) << std::hex << address;
  for (u32 address : {0x100u, 0x1FFu, 0x400u, 0xFFFFu})
    EXPECT_EQ(tgp.read_data(address), 0u) << std::hex << address;
}

TEST_F(CoproTgpTest, a_second_negative_control_word_keeps_the_upload_going) {
  tgp.host_write(0x80000000);
  tgp.upload_word(0x11);
  tgp.upload_word(0x22);
  tgp.host_write(0x80000001);
  tgp.upload_word(0x33);
  EXPECT_EQ(tgp.m_upload_count, 3u);
  EXPECT_EQ(tgp.m_program[2], 0x33u);
  EXPECT_TRUE(tgp.m_core.m_halted);
  EXPECT_EQ(tgp.m_control, i32(0x80000001));
  // Words past the program memory are counted and dropped.
  for (u32 i = 3; i < CoproTgp::program_words + 2; ++i) tgp.upload_word(i);
  EXPECT_EQ(tgp.m_upload_count, CoproTgp::program_words + 2);
  EXPECT_EQ(tgp.m_program[CoproTgp::program_words - 1], CoproTgp::program_words - 1);
  tgp.host_write(0);
  EXPECT_FALSE(tgp.m_core.m_halted);
  EXPECT_EQ(tgp.m_core.m_pc, 0);
}

// The echo program: each command word comes back as a result.
std::vector<u32> echo_program() {
  Program p;
  p.label("loop");
  p.emit(ldmov_reg(Alu::none, 6, reg::port0 + 2, reg::port0 + 1));
  p.branch(Cond::always, Branch::jump, "loop");
  return p.words();
}

TEST_F(CoproTgpTest, uploaded_program_boots_echoes_and_waits_on_its_fifos) {
  tgp.reset();
  EXPECT_TRUE(tgp.m_core.m_halted);
  upload(echo_program());
  run(50);
  // Nothing to read: the DSP waits on the input FIFO.
  EXPECT_TRUE(tgp.m_core.m_halted);
  EXPECT_TRUE(tgp.m_in_fifo.m_reader_waiting);
  tgp.m_in_fifo.push(7);
  EXPECT_FALSE(tgp.m_core.m_halted);
  for (u32 i = 8; i < 20; ++i) tgp.m_in_fifo.push(i);
  run(200);
  // Eight results fill the output FIFO, the ninth waits with the DSP.
  EXPECT_EQ(tgp.m_out_fifo.size(), CoproTgp::fifo_capacity);
  EXPECT_EQ(tgp.m_out_fifo.m_overflow.size(), 1u);
  EXPECT_TRUE(tgp.m_core.m_halted);
  for (u32 i = 7; i < 16; ++i) EXPECT_EQ(tgp.m_out_fifo.pop(), i);
  EXPECT_FALSE(tgp.m_core.m_halted);
  run(200);
  for (u32 i = 16; i < 20; ++i) EXPECT_EQ(tgp.m_out_fifo.pop(), i);
  EXPECT_EQ(tgp.m_counters.commands, 15u);  // 13 words and two empty reads
  EXPECT_EQ(tgp.m_counters.results, 13u);
}

// Microcode that pushes results nobody reads, booted again and again by a
// main CPU that also feeds its input FIFO: the DSP that waits for room
// stays held through every boot and every input word, so the overflow keeps
// the one word of the first wait instead of growing with every wake.
TEST_F(CoproTgpTest, a_dsp_that_only_pushes_stays_held_through_boots_and_input_words) {
  Program p;
  p.label("loop");
  p.emit(ldmov_reg(Alu::none, 6, reg::port0 + 2, reg::port0 + 1));  // one word in, one out
  for (int i = 0; i < 12; ++i) p.emit(ldmov_reg(Alu::none, 6, reg::port0 + 2, reg::a));
  p.branch(Cond::always, Branch::jump, "loop");
  tgp.reset();
  upload(p.words());
  constexpr int boots = 1000;
  for (int n = 0; n < boots; ++n) {
    tgp.m_in_fifo.push(u32(n));  // wakes a DSP that waits to read
    run(200);
    tgp.host_write(0x80000000);  // boot again without an upload
    tgp.host_write(0);
    run(200);
  }
  EXPECT_TRUE(tgp.m_core.m_halted);
  EXPECT_EQ(tgp.m_out_fifo.size(), CoproTgp::fifo_capacity);
  EXPECT_EQ(tgp.m_out_fifo.m_overflow_peak, 1u) << "after " << boots << " boots and input words";
  // Reading the results lets the DSP go on.
  for (u32 i = 0; i < CoproTgp::fifo_capacity + 1; ++i) tgp.m_out_fifo.pop();
  EXPECT_FALSE(tgp.m_core.m_halted);
}

TEST_F(CoproTgpTest, reset_with_waiting_fifos_leaves_the_dsp_halted_and_frees_the_host) {
  upload(echo_program());
  bool host_released = false;
  tgp.m_in_fifo.set_writer_wake_callback([&] { host_released = true; });
  for (u32 i = 0; i < 9; ++i) tgp.m_out_fifo.push(i);  // output FIFO full: DSP halted
  for (u32 i = 0; i < 9; ++i) tgp.m_in_fifo.push(i);   // input FIFO full: host waits
  ASSERT_TRUE(tgp.m_core.m_halted);
  ASSERT_TRUE(tgp.m_in_fifo.m_writer_waiting);
  tgp.reset();
  EXPECT_TRUE(host_released);
  EXPECT_TRUE(tgp.m_core.m_halted);
  EXPECT_TRUE(tgp.m_in_fifo.empty());
  EXPECT_TRUE(tgp.m_out_fifo.empty());
  EXPECT_EQ(tgp.m_out_fifo.m_overflow.size(), 0u);
  EXPECT_FALSE(tgp.m_out_fifo.m_writer_waiting);
  // The program survives; the data RAMs and registers do not.
  EXPECT_EQ(tgp.m_program[0], echo_program()[0]);
  EXPECT_EQ(tgp.m_control, 0);
  EXPECT_EQ(tgp.m_counters.results, 0u);
  run(10);
  EXPECT_EQ(tgp.m_core.m_pc, 0);
}

// Random microcode runs words of types the core does not have, over and
// over: one line of each kind for the run, and the count when the log
// closes.
TEST_F(CoproTgpTest, a_looped_unimplemented_opcode_leaves_one_line_and_its_count) {
  test::LogCapture log(log::warn);
  Program p;
  p.label("loop");
  p.emit(0x04000000);  // type 01
  p.emit(0x08000000);  // type 02
  p.branch(Cond::always, Branch::jump, "loop");
  upload(p.words());
  run(30000);
  EXPECT_EQ(log.count("[WARN ] unimplemented opcode type 01 (0)\n"), 1u) << log.text();
  EXPECT_EQ(log.count("[WARN ] unimplemented opcode type"), 1u) << "one kind, one line";
  EXPECT_EQ(log.count("lines like \"unimplemented opcode type %02x (%x)\"\n"), 1u) << log.text();
}

TEST_F(CoproTgpTest, dsp_reaches_the_maths_ports_and_the_bank_register) {
  const std::vector<u8> table = marked_table();
  tgp.set_table_rom(table);
  std::vector<u32> buffer(0x8000, 0);
  tgp.set_external_buffer(buffer);
  Program p;
  // angle <- input; result <- sine port; bank <- input; buffer[5] <- input.
  p.emit(ldmov_reg(Alu::none, 6, reg::d, reg::port0 + 1));
  p.emit(ldmov_reg(Alu::none, 1, reg::d, direct(0x20)));  // external 0x20 <- D
  p.emit(ldmov_reg(Alu::none, 4, reg::d, direct(0x20)));  // D <- external 0x20
  p.emit(ldmov_reg(Alu::none, 6, reg::port0 + 2, reg::d));
  p.emit(ldmov_reg(Alu::none, 6, reg::port0 + 3, reg::port0 + 1));
  p.emit(ldmov_reg(Alu::none, 6, reg::d, reg::port0 + 1));
  p.emit(ldmov_reg(Alu::none, 1, reg::d, direct(0x05)));
  p.label("end");
  p.branch(Cond::always, Branch::jump, "end");
  upload(p.words());
  for (u32 w : {0x0123u, 0x400000u, 0xFEEDu}) tgp.m_in_fifo.push(w);
  run(40);
  EXPECT_EQ(tgp.m_out_fifo.pop(), 0x10000123u);
  EXPECT_EQ(tgp.m_bank, 0x400000u);
  EXPECT_EQ(buffer[5], 0xFEEDu);
}

TEST_F(CoproTgpTest, state_round_trip_and_truncated_load) {
  const std::vector<u8> table = marked_table();
  tgp.set_table_rom(table);
  upload(echo_program());
  tgp.m_in_fifo.push(1);
  tgp.m_in_fifo.push(2);
  run(3);
  tgp.external_write(0x24, f(1.5f));
  tgp.external_write(0x2A, f(9.0f));
  tgp.write_data(0x210, 77);
  std::vector<u8> saved;
  Archive save(saved);
  tgp.serialize(save);

  CoproTgp other;
  Archive load(std::span<const u8>(saved.data(), saved.size()));
  other.serialize(load);
  ASSERT_FALSE(load.failed());
  EXPECT_EQ(load.remaining(), 0u);
  std::vector<u8> again;
  Archive resave(again);
  other.serialize(resave);
  EXPECT_EQ(again, saved);
  EXPECT_EQ(other.read_data(0x210), 77u);
  EXPECT_EQ(other.m_out_fifo.size(), tgp.m_out_fifo.size());

  CoproTgp cut;
  Archive short_load(std::span<const u8>(saved.data(), saved.size() - 1));
  cut.serialize(short_load);
  EXPECT_TRUE(short_load.failed());
}

// The five maths units on the generated table ROM, sampled as the board's
// self-test samples them, plus operands over a wider range of exponents and
// signs, against the maths library.
class CoproTgpMaths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(VRN_TGP_TABLES, std::ios::binary);
    table = std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }
  void SetUp() override {
    ASSERT_EQ(table.size(), 0x40000u) << VRN_TGP_TABLES;
    tgp.set_table_rom(table);
    tgp.m_bank = 0;
  }
  float read(u32 offset) { return as_float(tgp.external_read(offset)); }

  static std::vector<u8> table;
  CoproTgp tgp;
};
std::vector<u8> CoproTgpMaths::table;

constexpr double two_pi = 2.0 * std::numbers::pi;

TEST_F(CoproTgpMaths, sine_and_cosine_within_0_0002) {
  double worst_sin = 0, worst_cos = 0;
  for (u32 k = 0; k < 65536; k += 128) {
    const double angle = k * two_pi / 65536.0;
    tgp.external_write(32, k);
    worst_sin = std::max(worst_sin, std::abs(read(32) - std::sin(angle)));
    worst_cos = std::max(worst_cos, std::abs(read(33) - std::cos(angle)));
  }
  // Every angle, and the two other ports.
  for (u32 k = 0; k < 65536; k += 7) {
    const double angle = k * two_pi / 65536.0;
    tgp.external_write(32, k);
    worst_sin = std::max(worst_sin, std::abs(read(34) + std::sin(angle)));
    worst_cos = std::max(worst_cos, std::abs(read(35) - std::sin(angle + two_pi * 0.75)));
  }
  EXPECT_LE(worst_sin, 0.0002);
  EXPECT_LE(worst_cos, 0.0002);
}

TEST_F(CoproTgpMaths, two_over_x_and_root_within_0_001_relative) {
  std::vector<double> samples;
  for (int i = 1; i <= 400; ++i) samples.push_back(i * 0.05 + 0.05);
  for (double x = 1e-6; x < 1e7; x *= 1.37) samples.push_back(x);
  double worst_recip = 0, worst_root = 0, worst_plain = 0;
  for (double x : samples) {
    const float xf = float(x);
    tgp.external_write(40, f(xf));
    worst_recip = std::max(worst_recip, std::abs(read(41) - 2.0 / xf) / (2.0 / xf));
    // The words the self-test never reads hold the plain 1/x and 1/sqrt(x).
    worst_plain = std::max(worst_plain, std::abs(read(40) - 1.0 / xf) / (1.0 / xf));
    tgp.external_write(40, f(-xf));
    worst_recip = std::max(worst_recip, std::abs(read(41) + 2.0 / xf) / (2.0 / xf));
    tgp.external_write(42, f(xf));
    const double root = 1.5 / std::sqrt(double(xf));
    worst_root = std::max(worst_root, std::abs(read(43) - root) / root);
    worst_plain =
        std::max(worst_plain, std::abs(read(42) - root / 1.5) / (root / 1.5));
  }
  EXPECT_LE(worst_recip, 0.001);
  EXPECT_LE(worst_root, 0.001);
  EXPECT_LE(worst_plain, 0.001);
}

TEST_F(CoproTgpMaths, arctangent_within_0_0003_turns) {
  double worst = 0;
  for (int j = 0; j < 4096; ++j) {
    const double angle = j * two_pi / 4096;
    const double c = std::cos(angle), s = std::sin(angle);
    tgp.external_write(36, f(float(c)));
    tgp.external_write(37, f(float(s)));
    tgp.external_write(39, f(float(std::min(std::abs(c), std::abs(s)) /
                                   std::max(std::abs(c), std::abs(s)))));
    const double t = (tgp.external_read(36) & 0xFFFF) / 65536.0;
    const double d = t - angle / two_pi;
    worst = std::max(worst, std::abs(d - std::round(d)));
  }
  EXPECT_LE(worst, 0.0003);
}

}  // namespace
}  // namespace vrn::hw
