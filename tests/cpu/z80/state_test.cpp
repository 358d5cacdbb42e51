#include <gtest/gtest.h>

#include <vector>

#include "state/archive.h"
#include "test_bus.h"

namespace vrn::cpu::z80 {
namespace {

using testing::Machine;

// A loop that touches most of the state: alternate registers, IX, flags,
// memory and a port.
void load_program(Machine& m) {
  m.bus->load({
      0x31, 0x00, 0x80,        // LD SP,8000h
      0xDD, 0x21, 0x00, 0x40,  // LD IX,4000h
      0x3E, 0x01,              // LD A,1
      0x87,                    // loop: ADD A,A
      0xCE, 0x03,              // ADC A,3
      0xDD, 0x77, 0x05,        // LD (IX+5),A
      0xDD, 0x23,              // INC IX
      0xF5,                    // PUSH AF
      0x08,                    // EX AF,AF'
      0xF1,                    // POP AF
      0xD9,                    // EXX
      0x04,                    // INC B
      0xD3, 0x10,              // OUT (10h),A
      0x18, 0xED,              // JR loop
  });
}

std::vector<u8> save(Core& cpu) {
  std::vector<u8> out;
  Archive ar(out);
  cpu.serialize(ar);
  return out;
}

bool load(Core& cpu, const std::vector<u8>& image) {
  Archive ar{std::span<const u8>(image)};
  cpu.serialize(ar);
  return !ar.failed();
}

TEST(Z80State, image_is_81_bytes) {
  Machine m;
  EXPECT_EQ(save(*m.cpu).size(), 81u);
}

TEST(Z80State, a_restored_core_continues_exactly_like_the_original) {
  Machine a;
  load_program(a);
  a.cpu->run(1003);  // stop mid-loop with an overshoot pending
  std::vector<u8> image = save(*a.cpu);
  std::vector<u8> ram(a.bus->ram.begin(), a.bus->ram.end());

  Machine b;
  std::copy(ram.begin(), ram.end(), b.bus->ram.begin());
  ASSERT_TRUE(load(*b.cpu, image));
  EXPECT_EQ(save(*b.cpu), image);

  a.bus->outs.clear();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(a.cpu->run(777), b.cpu->run(777));
  }
  EXPECT_EQ(save(*a.cpu), save(*b.cpu));
  EXPECT_EQ(a.bus->outs, b.bus->outs);
  EXPECT_TRUE(a.bus->ram == b.bus->ram);
}

TEST(Z80State, flag_sources_survive_where_f_was_not_composed) {
  // After CP the F byte of AF is stale; the sources carry the flags.
  Machine a;
  a.bus->load({0x3E, 0x10, 0xFE, 0x20, 0x76});  // LD A,10h; CP 20h; HALT
  a.cpu->run(7 + 7 + 4);
  Machine b;
  ASSERT_TRUE(load(*b.cpu, save(*a.cpu)));
  EXPECT_EQ(b.cpu->registers().af, a.cpu->registers().af);
  EXPECT_TRUE(b.cpu->halted());
  EXPECT_NE(b.cpu->pending() & pending_halt, 0);
}

TEST(Z80State, truncated_images_are_refused) {
  Machine a;
  load_program(a);
  a.cpu->run(500);
  std::vector<u8> image = save(*a.cpu);
  for (size_t n = 0; n < image.size(); ++n) {
    Machine b;
    std::vector<u8> cut(image.begin(), image.begin() + long(n));
    EXPECT_FALSE(load(*b.cpu, cut)) << n << " bytes";
  }
}

TEST(Z80State, out_of_range_values_are_refused) {
  struct Case {
    const char* field;
    size_t offset;
    u8 value;
  };
  // Offsets in the fixed layout: 14 words, 9 flag bytes, then the bytes
  // R R7 I IFF1 IFF2 halted IM reserved line hold, index address, pending,
  // acknowledge value, data latch, port, overrun, the three costs, counters.
  const Case cases[] = {
      {"R7 other than bit 7", 38, 0x01}, {"IFF1", 40, 2},        {"IFF2", 41, 0xFF},
      {"halted", 42, 2},                 {"interrupt mode", 43, 3}, {"reserved", 44, 1},
      {"interrupt line", 45, 2},         {"hold", 46, 7},        {"pending bit 0", 49, 0x01},
      {"pending bit 6", 49, 0x40},       {"overrun sign", 61, 0x80}, {"overrun size", 60, 0x01},
      {"M1 cost zero", 62, 0},
  };
  Machine a;
  std::vector<u8> good = save(*a.cpu);
  ASSERT_EQ(good.size(), 81u);
  {
    Machine b;
    ASSERT_TRUE(load(*b.cpu, good));
  }
  for (const Case& c : cases) {
    std::vector<u8> bad = good;
    bad[c.offset] = c.value;
    Machine b;
    load_program(b);
    b.cpu->run(300);
    const std::vector<u8> before = save(*b.cpu);
    EXPECT_FALSE(load(*b.cpu, bad)) << c.field;
    // Nothing of the refused image stays behind (an M1 cost of 0 once did,
    // and a halted core's run then never returned).
    EXPECT_EQ(save(*b.cpu), before) << c.field;
  }
}

TEST(Z80State, mirror_bits_follow_the_restored_fields) {
  Machine a;
  a.cpu->set_irq_line(true);
  std::vector<u8> image = save(*a.cpu);
  image[49] = 0;  // pending without the line's mirror
  Machine b;
  ASSERT_TRUE(load(*b.cpu, image));
  EXPECT_TRUE(b.cpu->irq_line());
  EXPECT_NE(b.cpu->pending() & pending_irq, 0);
}

}  // namespace
}  // namespace vrn::cpu::z80
