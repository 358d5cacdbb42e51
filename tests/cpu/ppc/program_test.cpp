// Assembled programs on the flat-memory board.
#include "base/file_util.h"
#include "ppc_fixture.h"

namespace ppc_test {
namespace {

// Runs an assembled PowerPC image from address 0 of flat RAM until it writes to a device register,
// then checks the registers, memory and cycle count it left behind.
std::vector<u8> program_image(const char* name) {
  const auto image = read_file(std::string(PPC_PROGRAM_DIR) + "/" + name);
  // ASSERT_TRUE needs a void function, so a missing file yields an empty image and the caller's
  // assertion ends the test.
  EXPECT_TRUE(image) << name << " was not assembled";
  return image ? *image : std::vector<u8>{};
}

TEST(PpcPrograms, SystemBehaviour) {
  Ppc p;
  const std::vector<u8> image = program_image("system.bin");
  ASSERT_FALSE(image.empty());
  std::copy(image.begin(), image.end(), p.bus.ram.begin());
  bool done = false;
  p.bus.device_hook = [&](const BusAccess& a) {
    if (!a.write) return;
    if (a.address == FlatBus::device_base + 8) p.core.set_irq(false);  // acknowledged
    if (a.address == FlatBus::device_base) {
      done = true;
      p.core.stop();
    }
  };
  p.s.pc = 0;
  // MSR 0 keeps external interrupts masked and the exception vectors in low RAM, inside the copied
  // image.
  p.s.msr = 0;
  p.core.set_irq(true);  // waiting until the program enables interrupts
  // Bounded at 100 slices, so a program that never reports fails below instead of hanging.
  for (int slice = 0; slice < 100 && !done && !p.core.halted(); ++slice) p.run(1000);
  ASSERT_TRUE(done) << p.core.fault();
  EXPECT_EQ(p.s.gpr[20], 1u) << "one external interrupt";
  EXPECT_EQ(p.s.gpr[21], 1u) << "one trap";
  EXPECT_EQ(p.s.gpr[22], 5u) << "five decrementer exceptions";
  EXPECT_EQ(p.s.gpr[23], 14u) << "two system calls";
  EXPECT_EQ(p.s.gpr[24], 43u) << "the old routine, then the rewritten one";
  EXPECT_EQ(p.bus.get32(0x3000), 1u);
  EXPECT_EQ(p.bus.get32(0x3010), 43u);
  EXPECT_EQ(p.bus.get32(0x3040), 0x506F7765u);  // "PowerPC!"
  EXPECT_EQ(p.bus.get32(0x3044), 0x72504321u);
  // One third as a double, rounded to nearest; the next word is one unit higher, as when rounding
  // up.
  EXPECT_EQ(p.bus.get64(0x3050), 0x3FD5555555555555u);
  EXPECT_EQ(p.bus.get64(0x3058), 0x3FD5555555555556u);
  // Five periods of 100 ticks of four cycles, and a little.
  EXPECT_GT(p.core.cycles(), 5u * 400);
  EXPECT_LT(p.core.cycles(), 6u * 400);
}

}  // namespace
}  // namespace ppc_test
