// Address errors raised by the write of a MOVE: the frame's stacked PC
// counts the opcode, the source's extension words and, of the destination's
// fetches, those the chip makes before its write beyond the first. The
// cases without an absolute long destination follow the published
// single-step vectors; an absolute long destination after a register or
// immediate source is written only after both its address words have been
// taken, after a memory source as soon as the low word has arrived.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_machine.h"

namespace vrn::cpu::m68000::testing {
namespace {

constexpr u32 code = 0x1000;
constexpr u32 handler = 0x2000;
constexpr u32 stack = 0x8000;
constexpr u32 odd = 0x3001;   // the faulting destination
constexpr u32 data = 0x4000;  // an even source operand

struct WriteFault {
  const char* name;
  std::vector<u16> words;  // the instruction
  u32 stacked_offset;      // stacked PC - instruction address
  u32 a0 = odd;            // -(A0) steps down to the odd address
};

class M68000MoveWriteFault : public ::testing::TestWithParam<WriteFault> {};

TEST_P(M68000MoveWriteFault, StacksThePcOfTheFetchesBeforeTheWrite) {
  const WriteFault& c = GetParam();
  TestRam ram;
  ram.poke32(3 * 4, handler);
  for (size_t i = 0; i < c.words.size(); ++i) ram.poke16(code + u32(2 * i), c.words[i]);
  Core core(&ram);
  Registers r;
  r.sr = 0x2700;
  r.ssp = stack;
  r.pc = code;
  r.d[1] = 0x11223344;
  r.d[2] = 0;
  r.a[0] = c.a0;
  r.a[1] = data;
  core.set_registers(r);
  core.step();

  const Registers after = core.registers();
  ASSERT_EQ(after.pc, handler);
  ASSERT_EQ(after.ssp, stack - 14);
  const u32 sp = stack - 14;
  const u16 status = u16(ram.peek32(sp) >> 16);
  EXPECT_EQ(status & 0x10, 0) << "a write fault";
  EXPECT_EQ(ram.peek32(sp + 2), odd) << "the faulting address";
  EXPECT_EQ(ram.peek32(sp + 10) - code, c.stacked_offset);
}

// Opcodes: MOVE size in bits 13-12 (3 word, 2 long), destination register
// and mode in bits 11-6, source mode and register in bits 5-0.
INSTANTIATE_TEST_SUITE_P(
    Destinations, M68000MoveWriteFault,
    ::testing::Values(
        WriteFault{"w_dn_to_ind", {0x3081}, 4},
        WriteFault{"l_dn_to_postinc", {0x20C1}, 4},
        WriteFault{"w_dn_to_predec", {0x3101}, 4, odd + 2},
        WriteFault{"l_dn_to_d16", {0x2141, 0x0000}, 4},
        WriteFault{"w_dn_to_index", {0x3181, 0x2000}, 4},
        WriteFault{"w_dn_to_abs_w", {0x31C1, u16(odd)}, 4},
        WriteFault{"w_d16_to_ind", {0x30A9, 0x0010}, 6},
        WriteFault{"l_abs_w_to_abs_w", {0x21F8, u16(data), u16(odd)}, 6},
        WriteFault{"l_imm_to_postinc", {0x20FC, 0x1234, 0x5678}, 8},
        // Absolute long destinations.
        WriteFault{"l_dn_to_abs_l", {0x23C1, u16(odd >> 16), u16(odd)}, 6},
        WriteFault{"w_dn_to_abs_l", {0x33C1, u16(odd >> 16), u16(odd)}, 6},
        WriteFault{"w_an_to_abs_l", {0x33C9, u16(odd >> 16), u16(odd)}, 6},
        WriteFault{"w_imm_to_abs_l", {0x33FC, 0x1234, u16(odd >> 16), u16(odd)}, 8},
        WriteFault{"l_ind_to_abs_l", {0x23D1, u16(odd >> 16), u16(odd)}, 4},
        WriteFault{"w_d16_to_abs_l", {0x33E9, 0x0010, u16(odd >> 16), u16(odd)}, 6}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

// Without a fault the absolute long forms keep the chip's totals: the
// prefetch that follows a memory source's write is still paid.
TEST(M68000MoveAbsLong, KeepsItsClockCounts) {
  struct Timing {
    std::vector<u16> words;
    i32 clocks;
    u32 stored;  // the long word at the destination afterwards
  };
  for (const Timing& t : {Timing{{0x33C1, 0x0000, 0x3000}, 16, 0xF00D0000},   // MOVE.w D1,(xxx).l
                          Timing{{0x23C1, 0x0000, 0x3000}, 20, 0xCAFEF00D},   // MOVE.l D1,(xxx).l
                          Timing{{0x33D1, 0x0000, 0x3000}, 20, 0xCAFE0000},   // MOVE.w (A1),(xxx).l
                          Timing{{0x23D1, 0x0000, 0x3000}, 28, 0xCAFEF00D}}) {  // MOVE.l (A1),(xxx).l
    TestRam ram;
    for (size_t i = 0; i < t.words.size(); ++i) ram.poke16(code + u32(2 * i), t.words[i]);
    ram.poke32(data, 0xCAFEF00D);
    Core core(&ram);
    Registers r;
    r.ssp = stack;
    r.pc = code;
    r.d[1] = 0xCAFEF00D;
    r.a[1] = data;
    core.set_registers(r);
    EXPECT_EQ(core.step(), t.clocks) << std::hex << t.words[0];
    EXPECT_EQ(core.registers().pc, code + 2 * u32(t.words.size()));
    EXPECT_EQ(ram.peek32(0x3000), t.stored);
  }
}

}  // namespace
}  // namespace vrn::cpu::m68000::testing
