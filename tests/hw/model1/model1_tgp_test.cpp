// The TGP glue: the core's view of its data and external spaces, the
// function-table lookups by their rules, and a TGP program sweeping every
// lookup on the generated tables against the maths library.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "hw/model1/model1_tgp.h"
#include "state/archive.h"
#include "tests/tools/mb86233_asm/mb86233_asm.h"

namespace vrn::hw {
namespace {

namespace asm86 = mb86233_asm;

// Copies the words in the host's byte order, so a word read back in that order has its original
// value.
std::vector<u8> bytes_of(const std::vector<u32>& words) {
  std::vector<u8> out(words.size() * 4);
  std::memcpy(out.data(), words.data(), out.size());
  return out;
}

// Every entry has exponent field 0x7F and its own index as the mantissa, so
// a result shows which entry was read and what the exponent rule did.
std::vector<u8> marked_tables() {
  std::vector<u32> words(Model1Tgp::table_words);
  // The index fits the 23 mantissa bits, so it never disturbs the exponent: entry 0xA000 holds
  // 0x3F80A000.
  for (u32 i = 0; i < words.size(); ++i) words[i] = 0x3F800000u | i;
  return bytes_of(words);
}

// One optional write of an operand, then one read of a result. Address 0 can stand for "no write"
// because it belongs to a RAM pointer, not to a lookup.
struct LookupCase {
  const char* name;
  u32 write_address;  // 0: none
  u32 value;
  u32 read_address;
  u32 expected;
};

TEST(Model1TgpLookups, FollowTheirRules) {
  const std::vector<u8> tables = marked_tables();
  // A full turn is 0x10000, so 0x5000 lies in the second quarter and mirrors to 0x8000 - 0x5000 =
  // 0x3000. Reciprocals start at entry 0x8000: 1.5 has mantissa 0x400000, half of the range, and
  // reads 0xA000. Operand 2.0 has exponent 0x80, one above 0x7F, so the result's exponent drops by
  // one to 0x7E. For roots, 4.0 (exponent 0x81) reads from 0xC000 and 2.0 (0x80) from 0xE000. The
  // second read address of a pair gives the odd entry.
  const LookupCase cases[] = {
      {"cosine of 0 is entry 0x3FFF, not 0x4000", 0x20, 0, 0x21, 0x3F803FFFu},
      {"sine of 0 is entry 0", 0x20, 0, 0x20, 0x3F800000u},
      {"minus sine flips the sign", 0x22, 0x1000, 0x22, 0x3F801000u ^ 0x80000000u},
      {"a second-quarter angle mirrors the index", 0x20, 0x5000, 0x20, 0x3F803000u},
      {"reciprocal of 2.0: exponent 0x7F becomes 0x7E", 0x28, 0x40000000, 0x28, 0x3F008000u},
      {"reciprocal of -2.0 inverts the sign", 0x28, 0xC0000000, 0x29, 0xBF008001u},
      {"mantissa bits pick the reciprocal pair", 0x29, 0x3FC00000, 0x28, 0x3F80A000u},
      {"rsqrt of 4.0 reads the odd-exponent half", 0x2A, 0x40800000, 0x2A, 0x3F00C000u},
      {"rsqrt of 2.0 reads the even-exponent half", 0x2A, 0x40000000, 0x2B, 0x3F00E001u},
      {"the operand's sign does not reach the root", 0x2A, 0xC0800000, 0x2A, 0x3F00C000u},
      {"an unknown external address reads 0", 0x2C, 5, 0x2C, 0},
  };
  for (const LookupCase& c : cases) {
    // A new core for each case, so no operand is left over from the one before.
    Model1Tgp tgp;
    tgp.set_tables(tables);
    if (c.write_address) tgp.write_external(c.write_address, c.value);
    EXPECT_EQ(tgp.read_external(c.read_address), c.expected) << c.name;
  }
}

TEST(Model1TgpLookups, AngleCorrectsDigitsAndPicksTheQuadrant) {
  std::vector<u32> words(Model1Tgp::table_words, 0);
  struct Case {
    const char* name;
    u32 entry;
    std::array<u32, 4> regs;
    u32 expected;
  };
  // The first three registers count by their sign bits, the fourth is the ratio that picks the
  // entry. Sums keep 16 bits: the high half 0xF000 plus a quarter, 0x4000, gives 0x3000. In the
  // rounding cases 0xEFFF + 0x1002 = 0x10001 leaves 0x0001; the high half becomes 0xEFFE, and with
  // the quarter 0x2FFE.
  const Case cases[] = {
      {"all positive: the low half", 0xF0001000, {0, 0, 0, 5}, 0x1000},
      {"r set: high half plus a quarter", 0xF0001000, {0, 0, 0x80000000, 5}, 0x3000},
      {"e set: high half plus a half turn", 0xF0001000, {0x80000000, 0, 0, 5}, 0x7000},
      {"q and r: low half plus three quarters", 0xF0001000, {0, 0x80000000, 0x80000000, 5}, 0xD000},
      // Sum 0x0001: bit 0 set, the low digit is not 0xE, so the high half
      // loses one.
      {"sum bit 0 rounds the high half down", 0xEFFF1002, {0, 0, 0x80000000, 5}, 0x2FFE},
      // Sum 0x0001 with a low digit of 0xE: the low half loses one instead.
      {"a low digit of 0xE rounds the low half", 0xEFF3100E, {0, 0, 0, 5}, 0x100D},
      {"a ratio of 0x4000 or more reads entry 0x3FFF", 0, {0, 0, 0, 0x4000}, 0x0042},
  };
  words[0x4000 | 0x3FFF] = 0x00000042;
  for (const Case& c : cases) {
    // Ratio 5 reads entry 0x4005. The last case has no entry of its own and reads the one at
    // 0x7FFF set above.
    if (c.entry) words[0x4005] = c.entry;
    const std::vector<u8> tables = bytes_of(words);
    Model1Tgp tgp;
    tgp.set_tables(tables);
    // The operands go to 0x24-0x27 first; reading 0x24 then returns the angle, not the register.
    for (u32 i = 0; i < 4; ++i) tgp.write_external(0x24 + i, c.regs[i]);
    EXPECT_EQ(tgp.read_external(0x24), c.expected) << c.name;
  }
}

TEST(Model1TgpExternal, PointersStepThroughTheSharedRam) {
  Model1Tgp tgp;
  for (u32 i = 0; i < 8; ++i) tgp.m_shared[i] = 100 + i;
  // Each pointer has its own group of eight addresses: the pointer at +0, the word it points to at
  // +1. Reading the pointer back shows bit 18 still set beside the advanced position, 0x40000 + 2
  // * 4.
  tgp.write_external(0x00, 0x40000);  // bit 18: steps of 4
  EXPECT_EQ(tgp.read_external(0x01), 100u);
  EXPECT_EQ(tgp.read_external(0x01), 104u);
  EXPECT_EQ(tgp.read_external(0x00), 0x40008u);
  tgp.write_external(0x08, 2);  // pointer 1, steps of 1
  // The write also steps the pointer, from 2 to 3, so the next read returns word 3, which is 103.
  tgp.write_external(0x09, 7);
  EXPECT_EQ(tgp.m_shared[2], 7u);
  EXPECT_EQ(tgp.read_external(0x09), 103u);
  EXPECT_EQ(tgp.read_external(0x0A), 0u) << "other low bits read 0";
  tgp.write_external(0x18, 0xFFFFFFFF);  // wraps inside the 32 KB
  EXPECT_EQ(tgp.read_external(0x19), tgp.m_shared[0x1FFF]);
}

TEST(Model1TgpExternal, DataRomIsBankedAndEmptyReadsZero) {
  Model1Tgp tgp;
  EXPECT_EQ(tgp.read_external(0x8000), 0u) << "no data ROM";
  std::vector<u32> rom(0x10000);
  // Each word is three times its index, so a result tells which word was read.
  for (u32 i = 0; i < rom.size(); ++i) rom[i] = i * 3;
  const std::vector<u8> bytes = bytes_of(rom);
  tgp.set_data_rom(bytes);
  EXPECT_EQ(tgp.read_external(0x8005), 5u * 3);
  tgp.write_external(0x2E, 0x8000);
  EXPECT_EQ(tgp.read_external(0x8005), 0x8005u * 3);
  // 0x38000 + 5 = 0x38005, and modulo the 0x10000 words this is 0x8005, the same word as before.
  tgp.write_external(0x2E, 0x38000);  // beyond the ROM: wraps by its length
  EXPECT_EQ(tgp.read_external(0x8005), 0x8005u * 3);
}

TEST(Model1TgpData, RamsAndFifoAddresses) {
  Model1Tgp tgp;
  tgp.write_data(0x05, 11);
  tgp.write_data(0x205, 22);
  tgp.write_data(0x150, 33);
  EXPECT_EQ(tgp.read_data(0x05), 11u);
  EXPECT_EQ(tgp.read_data(0x205), 22u);
  EXPECT_EQ(tgp.read_data(0x150), 0u) << "0x101-0x1FF is nothing";
  EXPECT_FALSE(tgp.m_core.m_stall);
  // The 0 returned here is no data: the stall flag tells that the read has to wait for a word. The
  // flag is checked just before, so this read must be what set it.
  EXPECT_EQ(tgp.read_data(0x100), 0u);
  EXPECT_TRUE(tgp.m_core.m_stall) << "an empty input FIFO stalls the core";
  EXPECT_TRUE(tgp.m_core.m_halted);
  tgp.m_in_fifo.push(9);
  EXPECT_FALSE(tgp.m_core.m_halted) << "a word wakes it";
  EXPECT_EQ(tgp.read_data(0x100), 9u);
  tgp.write_data(0x400, 44);
  EXPECT_EQ(tgp.m_out_fifo.pop(), 44u);
}

TEST(Model1TgpState, SavesAndRestores) {
  Model1Tgp a;
  a.m_shared[3] = 0x1234;
  a.m_ram_b[7] = 5;
  a.write_external(0x10, 0x99);
  a.write_external(0x2E, 0x8000);
  a.m_host_address = 0x8003;
  a.m_in_fifo.push(77);
  std::vector<u8> image;
  {
    // The block ends the writing archive before its image is read and frees the name for the
    // reading one.
    Archive ar(image);
    a.serialize(ar);
  }
  Model1Tgp b;
  Archive ar{std::span<const u8>(image)};
  b.serialize(ar);
  // Stops here on a failed load, since the values below would mean nothing.
  ASSERT_FALSE(ar.failed());
  EXPECT_EQ(b.m_shared[3], 0x1234u);
  EXPECT_EQ(b.m_ram_b[7], 5u);
  EXPECT_EQ(b.m_pointers[2], 0x99u);
  EXPECT_EQ(b.m_data_bank, 0x8000u);
  EXPECT_EQ(b.m_host_address, 0x8003u);
  EXPECT_EQ(b.m_in_fifo.pop(), 77u);
}

// A program that serves requests of three words from the input FIFO: an
// external address, a value written there, and an external address whose
// word goes back through the output FIFO.
std::vector<u8> poke_peek_program() {
  using namespace asm86;
  Program p;
  const u32 x1_only = xrel(1);
  p.label("loop");
  // x1 is the address for each memory access and is overwritten in every round, so the loop starts
  // by pointing it at the input FIFO. The three reads that follow put the write address in d, the
  // value in a and the read address in b; with the FIFO empty the core stalls there until a
  // request comes.
  p.emit(ldr(reg::x1, 0x100));
  p.emit(ldmov_reg(Alu::none, 3, reg::d, x1_only));
  p.emit(ldmov_reg(Alu::none, 3, reg::a, x1_only));
  p.emit(ldmov_reg(Alu::none, 3, reg::b, x1_only));
  // Points x1 at the external write address and stores a; then b goes to x1 and the external word
  // is loaded into d, which is free by now.
  p.emit(ldmov_reg(Alu::none, 6, reg::x1, reg::d));
  p.emit(ldmov_reg(Alu::none, 1, reg::a, x1_only));
  p.emit(ldmov_reg(Alu::none, 6, reg::x1, reg::b));
  p.emit(ldmov_reg(Alu::none, 4, reg::d, x1_only));
  // 0x400 is the output FIFO, where the result leaves.
  p.emit(ldr(reg::x1, 0x400));
  p.emit(ldmov_reg(Alu::none, 0, reg::d, x1_only));
  p.branch(Cond::always, Branch::jump, "loop");
  return bytes_of(p.words());
}

// A file that cannot be opened gives an empty vector, which the size check in SetUp() reports.
std::vector<u8> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

float as_float(u32 bits) { return std::bit_cast<float>(bits); }
u32 bits(float v) { return std::bit_cast<u32>(v); }

// Runs the lookups through a real TGP program on the generated tables. A fatal failure in SetUp()
// keeps the test body from running.
class Model1TgpSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tables = read_file(VRN_M1_TABLES);
    ASSERT_EQ(m_tables.size(), Model1Tgp::table_words * 4u) << VRN_M1_TABLES;
    m_program = poke_peek_program();
    m_tgp.set_tables(m_tables);
    m_tgp.set_program(m_program);
    m_tgp.reset();
  }
  u32 ask(u32 write_address, u32 value, u32 read_address) {
    m_tgp.m_in_fifo.push(write_address);
    m_tgp.m_in_fifo.push(value);
    m_tgp.m_in_fifo.push(read_address);
    // Runs in short slices until the answer arrives; the limit of 100 ends the wait if the program
    // gives none.
    for (int i = 0; i < 100 && m_tgp.m_out_fifo.empty(); ++i) m_tgp.run(16);
    EXPECT_FALSE(m_tgp.m_out_fifo.empty());
    return m_tgp.m_out_fifo.pop();
  }
  // Declared before m_tgp, so these buffers outlive the core that was given them.
  std::vector<u8> m_tables, m_program;
  Model1Tgp m_tgp;
};

TEST_F(Model1TgpSweep, EveryLookupAgainstTheMathsLibrary) {
  // Sine, cosine and angle are held to absolute errors, since their values pass through zero;
  // reciprocals and roots to relative ones.
  double worst_sin = 0, worst_cos = 0, worst_recip = 0, worst_rsqrt = 0, worst_angle = 0;
  for (u32 k = 0; k < 65536; k += 128) {
    const double turn = 2 * M_PI * k / 65536;
    worst_sin = std::max(worst_sin, std::fabs(as_float(ask(0x20, k, 0x20)) - std::sin(turn)));
    worst_cos = std::max(worst_cos, std::fabs(as_float(ask(0x20, k, 0x21)) - std::cos(turn)));
  }
  for (u32 i = 1; i <= 400; ++i) {
    // x runs from 0.10 to 20.05. Address 0x28 gives 1/x and 0x29 gives 2/x; for roots, 0x2A gives
    // the plain result and 0x2B 1.5 times it. With -x, adding 1/x leaves the error.
    const double x = i * 0.05 + 0.05;
    worst_recip = std::max(worst_recip,
                           std::fabs(as_float(ask(0x28, bits(float(x)), 0x29)) - 2 / x) / (2 / x));
    worst_recip = std::max(worst_recip,
                           std::fabs(as_float(ask(0x28, bits(float(-x)), 0x28)) + 1 / x) * x);
    const double r = 1 / std::sqrt(x);
    worst_rsqrt = std::max(worst_rsqrt,
                           std::fabs(as_float(ask(0x2A, bits(float(x)), 0x2B)) - 1.5 * r) / (1.5 * r));
    worst_rsqrt = std::max(worst_rsqrt, std::fabs(as_float(ask(0x2A, bits(float(x)), 0x2A)) - r) / r);
  }
  for (u32 j = 0; j < 256; ++j) {
    const double turn = j / 256.0;
    const double c = std::cos(2 * M_PI * turn), s = std::sin(2 * M_PI * turn);
    const double big = std::max(std::fabs(c), std::fabs(s)), small = std::min(std::fabs(c), std::fabs(s));
    // The program answers each request, so these writes need a read as well; 0x2C reads 0 and
    // changes nothing.
    ask(0x24, bits(float(c)), 0x2C);
    ask(0x25, bits(float(s)), 0x2C);
    ask(0x26, bits(float(std::fabs(c) - std::fabs(s))), 0x2C);
    // The ratio is scaled so that 1.0 is 0x4000. The larger of the two is at least 0.7, so the
    // division is never by zero.
    const double t = ask(0x27, u32(small / big * 16384), 0x24) / 65536.0;
    const double err = std::fabs(t - turn);
    // Angles wrap: 0.9999 of a turn against 0 differs by 0.0001, which subtracting the nearest
    // whole turn gives.
    worst_angle = std::max(worst_angle, std::fabs(err - std::round(err)));
  }
  EXPECT_LE(worst_sin, 0.0002);
  EXPECT_LE(worst_cos, 0.0002);
  EXPECT_LE(worst_recip, 0.001);
  EXPECT_LE(worst_rsqrt, 0.001);
  EXPECT_LE(worst_angle, 0.0003);
}

TEST_F(Model1TgpSweep, ResetRunsFromAddressZeroAndEmptiesTheFifos) {
  m_tgp.m_in_fifo.push(1);
  m_tgp.m_shared[9] = 4;
  m_tgp.reset();
  EXPECT_TRUE(m_tgp.m_in_fifo.empty());
  EXPECT_EQ(m_tgp.m_shared[9], 0u);
  EXPECT_FALSE(m_tgp.m_core.m_halted);
  EXPECT_EQ(m_tgp.m_core.m_pc, 0);
  // The program's second instruction already reads the input FIFO, so a few cycles are enough to
  // reach the stall.
  m_tgp.run(8);
  EXPECT_TRUE(m_tgp.m_core.m_halted) << "waits on the empty input FIFO";
  EXPECT_GT(m_tgp.m_core.m_total_cycles, 0u);
}

}  // namespace
}  // namespace vrn::hw
