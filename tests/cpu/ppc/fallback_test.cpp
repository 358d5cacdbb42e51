// The slow path: the overflow-recording arithmetic, reservations, string
// moves, cache-block zeroing, the FPSCR instructions, MSR, segment and
// special-purpose registers, and the instructions it refuses.
#include "ppc_fixture.h"

namespace ppc_test {
namespace {

using namespace pa;

struct Slow : ::testing::Test {
  Ppc p;
  // Runs the words (and nothing after them) from code_base.
  void run(const std::vector<u32>& words) {
    p.program(words);
    p.run(i64(words.size()));
  }
};

TEST_F(Slow, OverflowForms) {
  struct Case {
    u32 xo;
    u32 a, b;
    u8 ca_in;
    u32 expect;
    u8 ov;
    i32 ca;  // -1: unchanged
  };
  const Case cases[] = {
      {266, 0x7FFFFFFF, 1, 0, 0x80000000, 1, -1},  // addo
      {266, 1, 1, 1, 2, 0, -1},
      {10, 0xFFFFFFFF, 1, 0, 0, 0, 1},            // addco
      {138, 0x7FFFFFFF, 0, 1, 0x80000000, 1, 0},  // addeo
      {202, 0x7FFFFFFF, 0, 1, 0x80000000, 1, 0},  // addzeo
      {234, 0x80000000, 0, 0, 0x7FFFFFFF, 1, 1},  // addmeo
      {40, 1, 0x80000000, 0, 0x7FFFFFFF, 1, -1},  // subfo: rB - rA
      {8, 1, 0, 1, 0xFFFFFFFF, 0, 0},             // subfco
      {136, 0x7FFFFFFF, 0, 0, 0x80000000, 0, 0},  // subfeo
      {200, 0x80000000, 0, 1, 0x80000000, 1, 0},  // subfzeo
      {232, 0x7FFFFFFF, 0, 0, 0x7FFFFFFF, 1, 1},  // subfmeo
      {104, 0x80000000, 0, 0, 0x80000000, 1, -1}, // nego
      {104, 5, 0, 0, 0xFFFFFFFB, 0, -1},
      {235, 0x10000, 0x10000, 0, 0, 1, -1},       // mullwo
      {235, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1, 0, -1},
      {235, 0x7FFFFFFF, 2, 0, 0xFFFFFFFE, 1, -1},
      {491, 5, 0, 0, 0, 1, -1},                   // divwo
      {491, 0xFFFFFFFB, 0, 0, 0xFFFFFFFF, 1, -1},
      {491, 0x80000000, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1, -1},
      {491, 7, 2, 0, 3, 0, -1},
      {459, 5, 0, 0, 0, 1, -1},                   // divwuo
      {459, 0x80000000, 0xFFFFFFFF, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    for (u8 so : {0, 1}) {
      p.s.gpr[1] = c.a;
      p.s.gpr[2] = c.b;
      p.s.xer_ca = c.ca_in;
      p.s.xer_so = so;
      p.s.xer_ov = 1 - c.ov;
      run({xo_form(c.xo, 3, 1, 2, true, true)});
      EXPECT_EQ(p.s.gpr[3], c.expect) << c.xo << " " << std::hex << c.a << " " << c.b;
      EXPECT_EQ(p.s.xer_ov, c.ov) << c.xo << " " << std::hex << c.a;
      EXPECT_EQ(p.s.xer_so, so | c.ov) << "SO is sticky";
      EXPECT_EQ(p.s.xer_ca, c.ca < 0 ? c.ca_in : u8(c.ca)) << c.xo << " " << std::hex << c.a;
      const u32 sign = i32(c.expect) < 0 ? 8 : c.expect ? 4 : 2;
      EXPECT_EQ(p.s.cr[0], sign | (so | c.ov)) << c.xo;
    }
  }
}

TEST_F(Slow, Reservations) {
  p.s.gpr[4] = 0x3000;
  p.s.gpr[5] = 0x3004;
  p.s.gpr[6] = 0x11111111;
  p.s.xer_so = 1;
  run({x_form(31, 6, 4, 0, 150, true)});  // stwcx. r6, r4, r0 (r0 = 0)
  EXPECT_EQ(p.bus.get32(0x3000), 0u) << "no reservation: nothing stored";
  EXPECT_EQ(p.s.cr[0], 1u);
  p.bus.put32(0x3000, 0x2222);
  // lwarx at one address, stwcx. at another: the address is not compared.
  run({x_form(31, 7, 4, 0, 20), x_form(31, 6, 5, 0, 150, true)});
  EXPECT_EQ(p.s.gpr[7], 0x2222u);
  EXPECT_EQ(p.bus.get32(0x3004), 0x11111111u);
  EXPECT_EQ(p.s.cr[0], 3u) << "EQ and SO";
  EXPECT_EQ(p.s.reserve_valid, 0u);
  run({x_form(31, 6, 4, 0, 150, true)});
  EXPECT_EQ(p.bus.get32(0x3000), 0x2222u) << "the reservation went with the first stwcx.";
}

TEST_F(Slow, MoveFromXerToCr) {
  p.s.xer_so = 1;
  p.s.xer_ca = 1;
  run({x_form(31, 5 << 2, 0, 0, 512)});  // mcrxr cr5
  EXPECT_EQ(p.s.cr[5], 0xAu);
  EXPECT_EQ(p.s.xer_so + p.s.xer_ov + p.s.xer_ca, 0);
}

TEST_F(Slow, StringMoves) {
  std::vector<u32> bytes(9);
  for (u32 i = 0; i < 9; ++i) bytes[i] = 0x01020304 + 0x04040404 * i;
  p.bus.put(0x3000, bytes);
  p.s.gpr[9] = 0x3000;
  // lswi NB = 0: 32 bytes into eight registers from r28, wrapping to r0.
  run({x_form(31, 28, 9, 0, 597)});
  for (u32 k = 0; k < 8; ++k) {
    const u32 reg = (28 + k) & 31;
    EXPECT_EQ(p.s.gpr[reg], bytes[k]) << reg;
  }
  // A count that does not fill the last register clears its other bytes.
  p.s.gpr[20] = 0xFFFFFFFF;
  run({x_form(31, 19, 9, 5, 597)});  // lswi r19, r9, 5
  EXPECT_EQ(p.s.gpr[19], 0x01020304u);
  EXPECT_EQ(p.s.gpr[20], 0x05000000u);
  // lswx takes the count from XER and the address from rA + rB.
  p.s.xer_count = 3;
  p.s.gpr[10] = 4;
  p.s.gpr[21] = 0xFFFFFFFF;
  run({x_form(31, 21, 9, 10, 533)});
  EXPECT_EQ(p.s.gpr[21], 0x05060700u);
  // A count of 0 moves nothing.
  p.s.xer_count = 0;
  run({x_form(31, 21, 9, 10, 533)});
  EXPECT_EQ(p.s.gpr[21], 0x05060700u);
  // Stores: stswi from r30 over r31 into r0; stswx with its count.
  p.s.gpr[30] = 0xA1A2A3A4;
  p.s.gpr[31] = 0xB1B2B3B4;
  p.s.gpr[0] = 0xC1C2C3C4;
  p.s.gpr[11] = 0x3100;
  run({x_form(31, 30, 11, 10, 725)});  // stswi r30, r11, 10
  EXPECT_EQ(p.bus.get32(0x3100), 0xA1A2A3A4u);
  EXPECT_EQ(p.bus.get32(0x3104), 0xB1B2B3B4u);
  EXPECT_EQ(p.bus.get32(0x3108), 0xC1C20000u);
  p.s.xer_count = 2;
  run({x_form(31, 30, 11, 10, 661)});  // stswx r30, r11, r10 (0x3104)
  EXPECT_EQ(p.bus.get32(0x3104), 0xA1A2B3B4u);
}

TEST_F(Slow, CacheBlockZero) {
  std::vector<u32> ones(16, 0xFFFFFFFF);
  p.bus.put(0x3000, ones);
  p.s.gpr[4] = 0x3000;
  p.s.gpr[5] = 0x2B;  // inside the second 32-byte block
  run({dcbz(4, 5)});
  for (u32 o = 0; o < 64; o += 4)
    EXPECT_EQ(p.bus.get32(0x3000 + o), o >= 32 ? 0u : 0xFFFFFFFFu) << o;
}

TEST_F(Slow, FpscrInstructions) {
  auto mtfsb = [](bool one, u32 bit, bool rc = false) {
    return x_form(63, bit, 0, 0, one ? 38 : 70, rc);
  };
  // FEX and VX (bits 1 and 2) are summaries: mtfsb1 leaves them, and only
  // the summary rule sets them.
  p.s.fpscr = 0;
  run({mtfsb(true, 1)});
  EXPECT_EQ(p.s.fpscr, 0u);
  run({mtfsb(true, 2)});
  EXPECT_EQ(p.s.fpscr, 0u);
  // VXSNAN with VE gives VX and FEX; with Rc CR1 gets the top nibble.
  run({mtfsb(true, 24), mtfsb(true, 7, true)});
  EXPECT_EQ(p.s.fpscr, 0x61000080u);
  EXPECT_EQ(p.s.cr[1], 0x6u);
  run({mtfsb(false, 24)});
  EXPECT_EQ(p.s.fpscr, 0x21000000u) << "VE clear: no FEX";
  // mcrfs copies a field and clears its sticky exception bits.
  p.s.fpscr = 0x9F0F8000;
  run({x_form(63, 3 << 2, 0 << 2, 0, 64)});  // mcrfs cr3, 0
  EXPECT_EQ(p.s.cr[3], 0x9u);
  EXPECT_EQ(p.s.fpscr, 0x0F0F8000u | 0x20000000u);
  // mtfsfi sets a field, never FEX or VX.
  p.s.fpscr = 0;
  run({mtfsfi(7, 3)});
  EXPECT_EQ(p.s.fpscr, 3u);
  run({mtfsfi(0, 0xF)});
  EXPECT_EQ(p.s.fpscr, 0x90000003u);
  // mffs: the FPSCR in the low word.
  run({x_form(63, 5, 0, 0, 583)});
  EXPECT_EQ(bits(p.s.fpr[5]), 0x90000003u);
  // mtfsf with a field mask; FEX and VX stay summaries.
  p.s.fpscr = 0;
  p.s.fpr[6] = from_bits(0xFFFFFFFF);
  run({63u << 26 | 0x81u << 17 | 6u << 11 | 711u << 1});  // mtfsf 0x81, f6
  EXPECT_EQ(p.s.fpscr, 0x9000000Fu);
}

TEST_F(Slow, RoundingModeChangesTheNextBlocksContext) {
  p.s.fpr[1] = from_bits(0x3FF0000000000000);
  p.s.fpr[2] = from_bits(0x3CA0000000000000);
  run({mtfsfi(7, 2), fadd(3, 1, 2)});
  EXPECT_EQ(bits(p.s.fpr[3]), 0x3FF0000000000001u) << "rounded toward +infinity";
  EXPECT_NE(p.core.cached_block(code_base + 4, 2), nullptr);
}

TEST_F(Slow, MachineStateAndSegments) {
  p.s.gpr[3] = 0x2000;
  p.s.gpr[4] = 0x12345678;
  p.s.gpr[5] = 0x90000000;  // segment 9
  run({mtmsr(3), mfmsr(6), x_form(31, 4, 3, 0, 210), x_form(31, 4, 0, 5, 242),
       x_form(31, 7, 3, 0, 595), x_form(31, 8, 0, 5, 659)});
  EXPECT_EQ(p.s.msr, 0x2000u);
  EXPECT_EQ(p.s.gpr[6], 0x2000u);
  EXPECT_EQ(p.s.sr[3], 0x12345678u);
  EXPECT_EQ(p.s.sr[9], 0x12345678u);
  EXPECT_EQ(p.s.gpr[7], 0x12345678u);
  EXPECT_EQ(p.s.gpr[8], 0x12345678u);
}

TEST_F(Slow, SpecialPurposeRegisters) {
  struct Case {
    u32 spr;
    u32* field;
  };
  CoreState& s = p.s;
  const Case cases[] = {
      {8, &s.gpr[reg_lr]}, {9, &s.gpr[reg_ctr]}, {18, &s.dsisr}, {19, &s.dar}, {25, &s.sdr1},
      {26, &s.srr0}, {27, &s.srr1}, {272, &s.sprg[0]}, {275, &s.sprg[3]}, {282, &s.ear},
      {528, &s.ibat[0]}, {535, &s.ibat[7]}, {536, &s.dbat[0]}, {543, &s.dbat[7]},
      {976, &s.dmiss}, {977, &s.dcmp}, {978, &s.hash1}, {979, &s.hash2}, {980, &s.imiss},
      {981, &s.icmp}, {982, &s.rpa}, {1008, &s.hid0}, {1009, &s.hid1}, {1010, &s.iabr},
      {1011, &s.spr1011}, {1013, &s.dabr},
  };
  u32 value = 0x10000001;
  for (const Case& c : cases) {
    p.s.gpr[3] = value;
    run({mtspr(c.spr, 3), mfspr(4, c.spr)});
    EXPECT_EQ(*c.field, value) << c.spr;
    EXPECT_EQ(p.s.gpr[4], value) << c.spr;
    value += 0x01010101;
  }
  // XER through the slow path's table, PVR read-only.
  p.core.write_spr(1, 0xFFFFFFFF, 0);
  EXPECT_EQ(p.core.read_spr(1, 0), 0xE000007Fu);
  p.core.write_spr(287, 5, 0);
  EXPECT_EQ(p.core.read_spr(287, 0), 0x00071202u);
  EXPECT_FALSE(p.core.halted());
}

TEST_F(Slow, RefusedInstructionsHaltAtTheirAddress) {
  struct Case {
    u32 word;
    const char* fault;
  };
  const Case cases[] = {
      {mtspr(1000, 3), "mtspr to unknown SPR 1000"},
      {mfspr(3, 1012), "mfspr from unknown SPR 1012"},
      {mftb(3, 270), "unimplemented instruction 7c6e42e6"},
      {0x7C000002, "unimplemented instruction 7c000002"},
      {0x10000000, "unimplemented instruction 10000000"},
      {0xFC000010, "unimplemented instruction fc000010"},
  };
  for (const Case& c : cases) {
    p.core.reset();
    p.program({nop(), addi(4, 4, 1), c.word, addi(4, 4, 1)});
    EXPECT_EQ(p.run(10), 3) << c.fault;
    EXPECT_TRUE(p.core.halted());
    EXPECT_EQ(p.core.fault(), c.fault);
    EXPECT_EQ(p.s.pc, code_base + 8);
    EXPECT_EQ(p.s.gpr[4], 1u);
  }
}

TEST_F(Slow, SystemCallEndsItsBlock) {
  p.program({addi(4, 4, 1), sc(), addi(4, 4, 1)}, code_base, 0x40);
  Block* b = p.core.find_block(code_base, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->count, 2u) << "sc is the last instruction of its block";
  p.s.block_start_cycle = 0;
  p.s.block_pc = code_base;
  EXPECT_EQ(p.core.interpret(*b, 10), 2u);
  EXPECT_EQ(p.s.pc, 0xFFF00C00u);
  EXPECT_EQ(p.s.srr0, code_base + 8);
  EXPECT_EQ(p.s.gpr[4], 1u);
}

}  // namespace
}  // namespace ppc_test
