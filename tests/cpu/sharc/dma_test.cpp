// The I/O processor: host boot through the external port, DMA channels 6 and
// 7 with direct and chained transfers, and their interrupts.
#include "sharc_fixture.h"

namespace sharc_test {
namespace {

// Drives host boot and DMA through the core's I/O-processor registers, then checks memory, the
// active mask and the interrupt latch. Host words written to epb0 pass through channel 6 into
// program memory. Channel 7 takes its parameters from setup7, or from control blocks in memory
// once cp7 points at one. Transfers advance as run steps the core, even while it is idle. The
// control register has to be written after the addresses and counts, because its enable bit starts
// the channel.
constexpr u32 epb0 = 0x04, dmac6 = 0x1C, dmac7 = 0x1D, dmastat = 0x37;
// The skipped 0x4C is the GP slot. Control blocks keep this same order downwards: the word at
// pointer minus k belongs to register 0x48 + k.
constexpr u32 ii7 = 0x48, im7 = 0x49, c7 = 0x4A, cp7 = 0x4B, ei7 = 0x4D, em7 = 0x4E, ec7 = 0x4F;

TEST(SharcHostPort, ResetSetsUpTheBootChannel) {
  auto s = std::make_unique<Sharc>();
  EXPECT_EQ(s->core.dma_register(6, 0), 0xA1u);
  EXPECT_EQ(s->core.dma_register(6, 1), 0x20000u);
  EXPECT_EQ(s->core.dma_register(6, 3), 0x100u);
  EXPECT_EQ(s->core.dma_register(6, 6), 0x400000u);
  EXPECT_EQ(s->core.dma_register(6, 8), 0x600u);
  EXPECT_EQ(s->core.dma_active(), 0u) << "the boot channel is set up, not started";
  EXPECT_EQ(s->core.syscon(), 0x10u);
}

TEST(SharcHostPort, ThreeHostWordsFillOneProgramWord) {
  struct Case {
    u32 dmac;
    u64 first, second;
  };
  // The two control values differ in bit 8 alone, which reverses the order in which the 16-bit
  // pieces are placed.
  const Case cases[] = {
      {0xA1, 0x333322221111ull, 0x666655554444ull},   // first word lowest
      {0x1A1, 0x111122223333ull, 0x444455556666ull},  // first word highest
  };
  for (const Case& c : cases) {
    auto s = std::make_unique<Sharc>();
    s->core.set_dmac6(c.dmac);
    // Six words make two complete program words, so the internal index (register 1) moves from
    // 0x20000 to 0x20002.
    for (u32 w : {0x1111u, 0x2222u, 0x3333u, 0x4444u, 0x5555u, 0x6666u}) s->core.write_dm(epb0, w);
    EXPECT_EQ(s->core.read_pm48(0x20000), c.first) << std::hex << c.dmac;
    EXPECT_EQ(s->core.read_pm48(0x20001), c.second) << std::hex << c.dmac;
    EXPECT_EQ(s->core.dma_register(6, 1), 0x20002u);
  }
}

TEST(SharcHostPort, UnpackedHostWordsAreThirtyTwoBitWrites) {
  auto s = std::make_unique<Sharc>();
  s->core.set_dmac6(0x01);
  // Seeds the low 16 bits, which a 32-bit write must leave alone: 0x12345678 lands above BEEF.
  s->core.write_pm48(0x20000, 0x00000000BEEFull);
  s->core.write_dm(epb0, 0x12345678);
  EXPECT_EQ(s->core.read_pm48(0x20000), 0x12345678BEEFull);
  EXPECT_EQ(s->core.dma_register(6, 1), 0x20001u);
  s->core.set_dmac6(0x41);  // another packing stores nothing
  s->core.write_dm(epb0, 0x9999);
  // The index stood at 0x20001, so a stored 0x9999 would have shown up here.
  EXPECT_EQ(s->core.read_pm48(0x20001), 0u);
}

TEST(SharcHostPort, HostBootsAProgramThatComputesAValue) {
  // Sum 1..10 into R0, store it at external data address 0x1000, then idle.
  std::vector<u64> image(5, sa::nop());  // 0x20000-0x20004: before the reset start
  // The loop body is the two computes: R0 += R1, then R1 += 1. Five nops precede this list, so its
  // first word lands at 0x20005.
  const std::vector<u64> program = {
      sa::load_immediate(sa::R(0), 0),
      sa::load_immediate(sa::R(1), 1),
      sa::loop_count(10, 2),
      sa::compute(sa::alu(sa::add, 0, 0, 1)),
      sa::compute(sa::alu(sa::inc, 1, 1, 1)),
      sa::store_dm(sa::R(0), 0x1000),
      sa::idle(),
  };
  image.insert(image.end(), program.begin(), program.end());
  auto s = std::make_unique<Sharc>();
  // The program reaches memory through epb0 alone, so the whole image must be in before the core
  // runs.
  for (u16 w : sa::boot_words(image)) s->core.write_dm(epb0, w);
  s->run(1000);
  EXPECT_EQ(s->bus.dm[0x1000], 55u);
  EXPECT_TRUE(s->core.m_idle);
}

// Channel 7 set up through its I/O-processor registers.
void setup7(Sharc& s, u32 ii, u32 im, u32 c, u32 ei, u32 em, u32 ec, u32 dmac) {
  s.core.write_dm(ii7, ii);
  s.core.write_dm(im7, im);
  s.core.write_dm(c7, c);
  s.core.write_dm(ei7, ei);
  s.core.write_dm(em7, em);
  s.core.write_dm(ec7, ec);
  // Control goes last: with bit 0 set it starts the channel on whatever the other registers hold
  // at that moment.
  s.core.write_dm(dmac7, dmac);
}

TEST(SharcDma, ReceiveFromExternalMemory) {
  auto s = std::make_unique<Sharc>();
  for (u32 k = 0; k < 4; ++k) s->bus.dm[0x1000 + k] = 100 + k;
  // Bit 17 is channel 7's interrupt. MODE1 bit 12 stays clear, so the request can become pending
  // without being taken.
  s->program({sa::load_immediate(sa::imask, 1u << 17)});
  s->run(1);
  setup7(*s, 0x20200, 1, 4, 0x1000, 1, 4, 0x01);
  EXPECT_EQ(s->core.read_dm(dmastat), 0x80u);
  s->run(3);
  EXPECT_EQ(s->core.dma_active(), 0x80u) << "one word per instruction";
  s->run(1);
  EXPECT_EQ(s->core.dma_active(), 0u);
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(s->core.read_dm(0x20200 + k), 100 + k);
  EXPECT_NE(s->core.irptl() & (1u << 17), 0u);
  EXPECT_EQ(s->core.m_pending, 1u << 17);
}

TEST(SharcDma, TransmitPacksHalvesAndFinishesOnACountOfOne) {
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(0x20300, 0xAAAA1234);
  s->core.write_dm(0x20301, 0xBBBB5678);
  // Against the plain receive (0x01), 0x04 turns the transfer outwards and 0x40 packs two low
  // halves into one external word, the first on top: 0x1234 and 0x5678 give 0x12345678.
  setup7(*s, 0x20300, 1, 1, 0x2000, 1, 1, 0x01 | 0x04 | 0x40);
  s->run(1);
  EXPECT_EQ(s->bus.dm[0x2000], 0x12345678u);
  EXPECT_EQ(s->core.dma_active(), 0u);
  EXPECT_EQ(s->core.m_pending, 0u) << "IMASK does not allow the interrupt";
  EXPECT_NE(s->core.irptl() & (1u << 17), 0u);
}

TEST(SharcDma, BytePackingBuildsProgramWords) {
  auto s = std::make_unique<Sharc>();
  const u8 bytes[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  // The 0xFF00 filler must not reach the program word, which takes the low byte of each external
  // word, the first one lowest.
  for (u32 k = 0; k < 6; ++k) s->bus.dm[0x3000 + k] = 0xFF00 | bytes[k];
  setup7(*s, 0x20400, 1, 1, 0x3000, 1, 6, 0x01 | 0x20);
  // All six external reads happen in one step, since together they make one internal word.
  s->run(1);
  EXPECT_EQ(s->core.read_pm48(0x20400), 0x665544332211ull);
  EXPECT_EQ(s->core.dma_active(), 0u);
}

TEST(SharcDma, ChainedBlocksRunInTurn) {
  auto s = std::make_unique<Sharc>();
  // Two transfer control blocks, each just below its pointer: II, IM, C, CP,
  // (GP), EI, EM, EC from the top down.
  auto tcb = [&](u32 at, u32 ii, u32 c, u32 cp, u32 ei) {
    s->core.write_dm(at, ii);
    s->core.write_dm(at - 1, 1);
    s->core.write_dm(at - 2, c);
    s->core.write_dm(at - 3, cp);
    s->core.write_dm(at - 5, ei);
    s->core.write_dm(at - 6, 1);
    s->core.write_dm(at - 7, c);
  };
  // The first block asks for an interrupt (pointer bit 17) and chains on.
  tcb(0x20607, 0x20700, 2, 0x20617 | (1u << 17), 0x1000);
  // A chain pointer of 0 ends the chain after this block.
  tcb(0x20617, 0x20710, 3, 0, 0x1100);
  for (u32 k = 0; k < 3; ++k) {
    s->bus.dm[0x1000 + k] = 1 + k;
    s->bus.dm[0x1100 + k] = 10 + k;
  }
  // The pointer must be in place before control is written with 0x02, which fetches the first
  // block through it.
  s->core.write_dm(cp7, 0x20607);
  s->core.write_dm(dmac7, 0x01 | 0x02);
  // Two steps move the two words of the first block, and the second step also loads the next
  // block.
  s->run(2);
  EXPECT_EQ(s->core.read_dm(0x20700), 1u);
  EXPECT_EQ(s->core.read_dm(0x20701), 2u);
  EXPECT_NE(s->core.irptl() & (1u << 17), 0u);
  EXPECT_EQ(s->core.dma_active(), 0x80u) << "the next block is loaded";
  s->run(3);
  for (u32 k = 0; k < 3; ++k) EXPECT_EQ(s->core.read_dm(0x20710 + k), 10 + k);
  EXPECT_EQ(s->core.dma_active(), 0u);
}

TEST(SharcDma, ChainedBlockWithoutItsInterruptBitStaysQuiet) {
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(0x20607, 0x20700);
  s->core.write_dm(0x20606, 1);
  s->core.write_dm(0x20605, 1);
  // This zero both ends the chain and withholds the interrupt. The start pointer 0x20607 has bit
  // 17 set itself, being above 0x20000, yet the block's own pointer word decides.
  s->core.write_dm(0x20604, 0);
  s->core.write_dm(0x20602, 0x1000);
  s->core.write_dm(0x20601, 1);
  s->core.write_dm(0x20600, 1);
  s->core.write_dm(cp7, 0x20607);
  s->core.write_dm(dmac7, 0x03);
  s->run(1);
  EXPECT_EQ(s->core.dma_active(), 0u);
  EXPECT_EQ(s->core.irptl() & (1u << 17), 0u);
}

TEST(SharcDma, ControlWithoutEnableOnlyStores) {
  auto s = std::make_unique<Sharc>();
  s->core.write_dm(dmac6, 0x40);
  EXPECT_EQ(s->core.dma_register(6, 0), 0x40u);
  EXPECT_EQ(s->core.read_dm(dmastat), 0u);
  EXPECT_EQ(s->core.read_dm(0x10), 0u) << "other window addresses read 0";
}

TEST(SharcDma, PackingModesThatMoveNothingStayActive) {
  auto s = std::make_unique<Sharc>();
  setup7(*s, 0x20200, 1, 4, 0x1000, 1, 4, 0x01 | 0xC0);
  // Ten steps would be ample for four words, so an active channel means none were counted off.
  s->run(10);
  EXPECT_EQ(s->core.dma_active(), 0x80u);
}

TEST(SharcDma, IdleCoreKeepsStepping) {
  auto s = std::make_unique<Sharc>();
  for (u32 k = 0; k < 8; ++k) s->bus.dm[0x1000 + k] = 50 + k;
  s->program({sa::idle()});
  s->run(1);
  ASSERT_TRUE(s->core.m_idle);
  setup7(*s, 0x20200, 1, 8, 0x1000, 1, 8, 0x01);
  const u64 before = s->core.total_instructions();
  // run reports five steps although no instruction executes; each step moves one word, so 50 to 54
  // have arrived and 0x20205 is still empty.
  EXPECT_EQ(s->run(5), 5);
  EXPECT_EQ(s->core.read_dm(0x20204), 54u);
  EXPECT_EQ(s->core.read_dm(0x20205), 0u);
  s->run(100);
  EXPECT_EQ(s->core.read_dm(0x20207), 57u);
  EXPECT_EQ(s->core.total_instructions(), before) << "nothing executes while idle";
}

TEST(SharcDma, CompletionInterruptWakesAnIdleCore) {
  auto s = std::make_unique<Sharc>();
  s->program({sa::load_immediate(sa::mode1, 1u << 12), sa::load_immediate(sa::imask, 1u << 17),
              sa::idle(), sa::compute(sa::alu(sa::inc, 1, 1, 1)), sa::idle()});
  // Vectors lie four words apart, so interrupt 17 enters at 0x20044.
  s->load(0x20000 + 4 * 17, {sa::compute(sa::alu(sa::inc, 0, 0, 0)), sa::rti()});
  s->run(10);
  setup7(*s, 0x20200, 1, 2, 0x1000, 1, 2, 0x01);
  s->run(10);  // idle: the transfer completes and raises the interrupt
  EXPECT_EQ(s->core.m_pending, 1u << 17);
  // The request raised during the previous run is taken at the start of this one.
  s->run(10);
  EXPECT_EQ(s->core.r(0), 1u) << "the handler ran";
  EXPECT_EQ(s->core.r(1), 1u) << "and returned past the idle instruction";
}

}  // namespace
}  // namespace sharc_test
