// Integer arithmetic, logic, multiply and divide, shifts and rotates and the
// single-bit operations: results and flags, one table per family.
#include "v60_fixture.h"

namespace vrn::cpu::v60::test {
namespace {

// Runs single V60 instructions from tables and compares registers and flags with expected values.
// run_table assembles a row's source, seeds r1 to r3 and the four condition flags, executes one
// step and checks the outcome. Every row seeds all its inputs, so rows can be reordered or added
// freely. Expected values are whole registers, because byte and halfword operations must leave the
// upper bits of r2 alone. The last test uses no table and runs three dependent instructions on
// memory.
struct AluCase {
  const char* source;  // operates on r1 (source) and r2 (destination), r3 high word
  u32 r1, r2, r3;
  // Flags set on entry show which ones an instruction keeps: andw starts with CY and OV set and
  // ends with CY alone.
  u32 flags_in;  // PSW bits: CY 8, OV 4, S 2, Z 1
  u32 r2_out, r3_out;
  u32 flags_out;
};

class V60Alu : public V60Test {
 protected:
  void run_table(const AluCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const AluCase& c = cases[i];
      load(c.source);
      r(1) = c.r1;
      r(2) = c.r2;
      r(3) = c.r3;
      // Only the low nibble is replaced, so the stack and level bits stay as load left them. The
      // core holds the flags in bytes of their own, hence write_psw and not a plain register
      // store.
      m_cpu.write_psw((m_cpu.read_psw() & ~0xFu) | c.flags_in);
      steps(1);
      // After a fault the register checks would mean nothing, so this leaves the table at once,
      // while the EXPECT lines below let later rows run.
      ASSERT_FALSE(m_cpu.m_faulted) << c.source << ": " << m_cpu.m_fault_text;
      EXPECT_EQ(r(2), c.r2_out) << c.source << std::hex << " r1=" << c.r1 << " r2=" << c.r2;
      EXPECT_EQ(r(3), c.r3_out) << c.source << std::hex << " r1=" << c.r1 << " r2=" << c.r2;
      EXPECT_EQ(flags(), c.flags_out) << c.source << std::hex << " r1=" << c.r1 << " r2=" << c.r2;
      EXPECT_EQ(r(1), c.r1) << c.source;
    }
  }
};

// Filler for r3 in rows that don't use a high word; finding it unchanged shows the instruction
// wrote r2 only.
constexpr u32 k3 = 0x33333333;

// Subtract and compare work out r2 - r1, and CY is the borrow: cmpw with r1=5, r2=3 gives -2, so
// CY and S. Carry and overflow are judged at the operand width: addh of 0x8000 and 0x8000 leaves 0
// with CY, OV and Z.
TEST_F(V60Alu, add_subtract_compare_and_logic) {
  const AluCase cases[] = {
      {"addb r1, r2", 0x01, 0xAABBCC7F, k3, 0, 0xAABBCC80, k3, fs | fov},
      {"addb r1, r2", 0x01, 0xFF, k3, 0, 0x00, k3, fcy | fz},
      {"addh r1, r2", 0x8000, 0x8000, k3, 0, 0, k3, fcy | fov | fz},
      {"addw r1, r2", 1, 0xFFFFFFFF, k3, 0, 0, k3, fcy | fz},
      {"addw r1, r2", 2, 3, k3, fcy | fov | fs | fz, 5, k3, 0},
      {"addcb r1, r2", 1, 1, k3, fcy, 3, k3, 0},
      {"addcw r1, r2", 0, 0xFFFFFFFF, k3, fcy, 0, k3, fcy | fz},
      {"subb r1, r2", 0x01, 0x00, k3, 0, 0xFF, k3, fcy | fs},
      {"subb r1, r2", 0x01, 0x80, k3, 0, 0x7F, k3, fov},
      {"subw r1, r2", 5, 5, k3, fcy, 0, k3, fz},
      {"subh r1, r2", 0x0001, 0xFFFF0000, k3, 0, 0xFFFFFFFF, k3, fcy | fs},
      {"subcb r1, r2", 0, 0, k3, fcy, 0xFF, k3, fcy | fs},
      {"subcw r1, r2", 1, 2, k3, fcy, 0, k3, fz},
      {"cmpw r1, r2", 5, 3, k3, 0, 3, k3, fcy | fs},
      {"cmpb r1, r2", 0x80, 0x180, k3, 0, 0x180, k3, fz},
      {"cmph r1, r2", 0x0001, 0x8000, k3, 0, 0x8000, k3, fov},
      {"andw r1, r2", 0xF0F0, 0x0FF0, k3, fcy | fov, 0x00F0, k3, fcy},
      {"orb r1, r2", 0x80, 0x1201, k3, 0, 0x1281, k3, fs},
      {"xorh r1, r2", 0xFFFF, 0xFFFF, k3, fov, 0, k3, fz},
  };
  run_table(cases, std::size(cases));
}

// OV after a multiply means the product has non-zero bits above the operand width, so mulb of 3
// and 0xFE (-2) gives 0xFA with OV although -6 fits a byte. Signed division truncates toward zero
// and the remainder takes the dividend's sign: -7 by 2 gives -3 and -1. A zero divisor leaves r2
// as it was in the plain forms, with S and Z taken from it.
TEST_F(V60Alu, multiply_divide_and_remainder) {
  // The extended divides read r3:r2 as the dividend and return the quotient in r2 and the
  // remainder in r3: divux of 0x100000005 by 2 gives 0x80000002 and 1. With a zero divisor these
  // rows expect both words to become 0.
  const AluCase cases[] = {
      {"mulb r1, r2", 3, 0xFE, k3, fcy, 0xFA, k3, fcy | fs | fov},
      {"mulb r1, r2", 3, 5, k3, 0, 15, k3, 0},
      {"mulh r1, r2", 0x100, 0x100, k3, 0, 0, k3, fov | fz},
      {"mulw r1, r2", 0x10000, 0x10000, k3, 0, 0, k3, fov | fz},
      {"mulw r1, r2", 0xFFFFFFFF, 0xFFFFFFFF, k3, 0, 1, k3, 0},
      {"mulw r1, r2", 3, 0xFFFFFFFF, k3, 0, 0xFFFFFFFD, k3, fs | fov},
      {"mulub r1, r2", 0x10, 0x10, k3, 0, 0, k3, fov | fz},
      {"muluw r1, r2", 2, 0xFFFFFFFF, k3, 0, 0xFFFFFFFE, k3, fs | fov},
      {"divw r1, r2", 2, 7, k3, 0, 3, k3, 0},
      {"divw r1, r2", 2, 0xFFFFFFF9, k3, 0, 0xFFFFFFFD, k3, fs},
      {"divw r1, r2", 0xFFFFFFFF, 0x80000000, k3, 0, 0x80000000, k3, fs | fov},
      {"divw r1, r2", 0, 5, k3, fov, 5, k3, 0},
      {"divb r1, r2", 0xFF, 0x80, k3, 0, 0x80, k3, fs | fov},
      {"divh r1, r2", 0, 0x8000, k3, 0, 0x8000, k3, fs},
      {"divuw r1, r2", 2, 0xFFFFFFFF, k3, 0, 0x7FFFFFFF, k3, 0},
      {"divub r1, r2", 0, 9, k3, 0, 9, k3, 0},
      {"remw r1, r2", 2, 0xFFFFFFF9, k3, 0, 0xFFFFFFFF, k3, fs},
      {"remw r1, r2", 0xFFFFFFFF, 0x80000000, k3, 0, 0, k3, fz},
      {"remb r1, r2", 0xFF, 0x80, k3, 0, 0, k3, fz},
      {"remh r1, r2", 0, 7, k3, 0, 7, k3, 0},
      {"remuw r1, r2", 4, 7, k3, 0, 3, k3, 0},
      {"remub r1, r2", 0x10, 0xFF, k3, 0, 0x0F, k3, 0},
      {"remuh r1, r2", 0, 0x9000, k3, 0, 0x9000, k3, fs},
      // Extended forms: r2 low word, r3 high word.
      {"mulx r1, r2", 0xFFFFFFFE, 3, 0, 0, 0xFFFFFFFA, 0xFFFFFFFF, fs},
      {"mulux r1, r2", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 1, 0xFFFFFFFE, fs},
      {"mulux r1, r2", 0, 5, 7, 0, 0, 0, fz},
      {"divx r1, r2", 2, 0, 1, 0, 0x80000000, 0, fs},
      {"divx r1, r2", 0xFFFFFFFE, 7, 0, 0, 0xFFFFFFFD, 1, fs},
      {"divx r1, r2", 0, 7, 1, 0, 0, 0, fz},
      {"divx r1, r2", 0xFFFFFFFF, 0, 0x80000000, 0, 0, 0, fz},
      {"divux r1, r2", 2, 5, 1, 0, 0x80000002, 1, fs},
      {"divux r1, r2", 0, 5, 1, 0, 0, 0, fz},
  };
  run_table(cases, std::size(cases));
}

// The count is a signed byte, positive for left and negative for right: shlb by 0xFF (-1) turns
// 0x81 into 0x40 and the lost bit goes to CY. rotc also rotates through CY, so rotch by 0xFE (-2)
// on 0x0001 with CY set gives 0x8000 with CY, then 0xC000 without it.
TEST_F(V60Alu, shifts_and_rotates) {
  const AluCase cases[] = {
      {"shlb r1, r2", 8, 0x01, k3, 0, 0x00, k3, fcy | fz},
      {"shlb r1, r2", 1, 0x181, k3, 0, 0x102, k3, fcy},
      {"shlb r1, r2", 0xFF, 0x81, k3, 0, 0x40, k3, fcy},
      {"shlb r1, r2", 9, 0xFF, k3, 0, 0x00, k3, fz},
      {"shlw r1, r2", 0, 0x80000000, k3, fcy | fov, 0x80000000, k3, fs},
      {"shlw r1, r2", 0x20, 0x1234, k3, 0, 0x1234, k3, 0},
      {"shlw r1, r2", 0x80, 0x1234, k3, 0, 0x1234, k3, 0},
      {"shlw r1, r2", 31, 3, k3, 0, 0x80000000, k3, fcy | fs},
      {"shlh r1, r2", 0xF0, 0x8000, k3, 0, 0, k3, fcy | fz},
      {"shab r1, r2", 0xF8, 0x80, k3, 0, 0xFF, k3, fcy | fs},
      {"shab r1, r2", 0xF8, 0x7F, k3, 0, 0x00, k3, fz},
      {"shab r1, r2", 1, 0x40, k3, 0, 0x80, k3, fs},
      {"shab r1, r2", 2, 0x40, k3, 0, 0x00, k3, fcy | fov | fz},
      {"shab r1, r2", 2, 0xC0, k3, 0, 0x00, k3, fcy | fz},
      {"shab r1, r2", 0, 0x40, k3, fcy | fov, 0x40, k3, 0},
      {"shaw r1, r2", 0x80, 0x80000000, k3, 0, 0x80000000, k3, fs},
      {"shaw r1, r2", 0xC0, 0x80000000, k3, 0, 0xFFFFFFFF, k3, fs},
      {"shah r1, r2", 0xFD, 0x8010, k3, 0, 0xF002, k3, fs},
      {"rotb r1, r2", 1, 0x81, k3, 0, 0x03, k3, fcy},
      {"rotb r1, r2", 0xFF, 0x81, k3, 0, 0xC0, k3, fcy | fs},
      {"rotb r1, r2", 0x80, 0x80, k3, 0, 0x80, k3, fcy | fs},
      {"rotb r1, r2", 0, 0x80, k3, fcy, 0x80, k3, fs},
      {"rotw r1, r2", 4, 0x12345678, k3, 0, 0x23456781, k3, fcy},
      {"rotcb r1, r2", 1, 0x80, k3, fcy, 0x01, k3, fcy},
      {"rotcb r1, r2", 0xFF, 0x01, k3, 0, 0x00, k3, fcy | fz},
      {"rotcb r1, r2", 0x80, 0x55, k3, fcy, 0x55, k3, fcy},
      {"rotcb r1, r2", 0, 0x55, k3, fcy, 0x55, k3, 0},
      {"rotcw r1, r2", 33, 1, k3, 0, 1, k3, 0},
      {"rotch r1, r2", 0xFE, 0x0001, k3, fcy, 0xC000, k3, fs},
  };
  run_table(cases, std::size(cases));
}

// CY receives the bit as it was before the operation and Z its inverse, while S is left alone, as
// the set1 row that enters with S shows.
TEST_F(V60Alu, single_bit_operations) {
  const AluCase cases[] = {
      {"test1 r1, r2", 3, 0x08, k3, fz, 0x08, k3, fcy},
      {"test1 r1, r2", 35, 0, k3, fcy, 0, k3, fz},
      {"set1 r1, r2", 31, 0, k3, 0, 0x80000000, k3, fz},
      {"set1 r1, r2", 0, 1, k3, fs, 1, k3, fcy | fs},
      {"clr1 r1, r2", 0, 1, k3, 0, 0, k3, fcy},
      {"not1 r1, r2", 4, 0x10, k3, 0, 0, k3, fcy},
      {"not1 r1, r2", 4, 0, k3, 0, 0x10, k3, fz},
  };
  run_table(cases, std::size(cases));
}

// The steps build on each other: 5 + 10 is stored at 0x2000, and negw then reads that 15 back to
// write -15 at 0x2008.
TEST_F(V60Alu, memory_destinations) {
  load("addw r1, [r4]\ncmpw #1, 4[r4]\nnegw [r4], 8[r4]\n");
  r(1) = 10;
  r(4) = 0x2000;
  m_mem.poke32(0x2000, 5);
  m_mem.poke32(0x2004, 5);
  steps(3);
  EXPECT_EQ(m_mem.peek32(0x2000), 15u);
  EXPECT_EQ(m_mem.peek32(0x2004), 5u);  // compare stores nothing
  EXPECT_EQ(m_mem.peek32(0x2008), u32(-15));
}

}  // namespace
}  // namespace vrn::cpu::v60::test
