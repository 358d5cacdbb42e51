// Saved state: layout, round trip across a stalled transfer, and refusal of
// states whose indices could reach outside the core.
#include <cstring>
#include <vector>

#include "state/archive.h"
#include "test_machine.h"

namespace vrn::cpu::i960::test {
namespace {

// Byte offsets in the saved image.
constexpr size_t off_resume_first = 4;
constexpr size_t off_resume_next = 8;
constexpr size_t off_resume_count = 12;
constexpr size_t off_resume_busy = 16;
constexpr size_t off_retry = 20;
constexpr size_t off_registers = 23;
constexpr size_t off_depth = off_registers + 128 + 256 + 16;
constexpr size_t off_ip = off_depth + 4 + 32 + 16;
constexpr size_t off_lines = off_ip + 4 * 6;
constexpr size_t image_size = off_lines + 4 + 8;

std::vector<u8> save(Core& core) {
  std::vector<u8> bytes;
  Archive ar(bytes);
  core.serialize(ar);
  return bytes;
}

bool load(Core& core, const std::vector<u8>& bytes) {
  Archive ar(std::span<const u8>(bytes.data(), bytes.size()));
  core.serialize(ar);
  return !ar.failed();
}

u32 get32(const std::vector<u8>& b, size_t at) {
  u32 v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void put32(std::vector<u8>& b, size_t at, u32 v) { std::memcpy(b.data() + at, &v, 4); }

// A machine stopped inside an ldq from a dry FIFO, two calls deep, with a
// latched interrupt and real registers in use.
struct BusyMachine : TestMachine {
  BusyMachine() {
    load(
        " call f\n b __stop\nf: call h\n ret\nh: movr 1.0, fp2\n ldq 0xE00000, g4\n ret\n"
        "irq: mov 1, g9\n ret\n");
    bus.poke32(interrupt_table + 4 + 4 * 0xFF, symbol("irq"));
    bus.fifo = {1};
    core.set_fp(3, -2.75);
    run();
    // Latched now, taken once the transfer has finished.
    core.set_irq_line(3, 1);
  }
};

TEST(I960State, image_layout) {
  TestMachine m;
  m.load("");
  m.core.set_reg(g(0), 0xA1B2C3D4);
  m.core.m_ip = 0x00123456;
  m.core.m_instruction_count = 0x0102030405060708ull;
  const auto bytes = save(m.core);
  ASSERT_EQ(bytes.size(), image_size);
  EXPECT_EQ(get32(bytes, off_registers + 4 * g(0)), 0xA1B2C3D4u);
  EXPECT_EQ(get32(bytes, off_registers + 4 * Core::reg_fp), interrupt_stack);
  EXPECT_EQ(get32(bytes, off_ip), 0x00123456u);
  EXPECT_EQ(get32(bytes, off_ip - 8), 0x001F2002u);   // PC
  EXPECT_EQ(get32(bytes, off_ip + 8), 0xFF000000u);   // interrupt map
  EXPECT_EQ(bytes[image_size - 8], 0x08);
  EXPECT_EQ(bytes[image_size - 1], 0x01);
}

TEST(I960State, round_trip_through_a_stalled_transfer) {
  BusyMachine a;
  ASSERT_TRUE(a.core.resume_in_progress());
  const auto image = save(a.core);

  BusyMachine b;
  b.bus.ram = a.bus.ram;
  b.bus.fifo = a.bus.fifo;
  b.core.reset();
  ASSERT_TRUE(load(b.core, image));
  EXPECT_EQ(save(b.core), image);
  EXPECT_EQ(b.core.state_text(), a.core.state_text());
  EXPECT_EQ(b.core.loop_tracking().start, 0xFFFFFFFFu);

  // Both continue the same way: the resumed words arrive, the calls return.
  for (auto* m : {&a, &b}) {
    m->bus.fifo = {2, 3, 4};
    m->core.m_waiting = 0;
    m->run();
  }
  EXPECT_EQ(save(a.core), save(b.core));
  EXPECT_EQ(b.core.reg(g(7)), 4u);
  EXPECT_EQ(b.core.reg(g(9)), 1u);  // the latched interrupt came after the words
  EXPECT_EQ(b.core.m_stop, 1);
  EXPECT_EQ(b.core.fp(2), 1.0);
  EXPECT_EQ(b.core.fp(3), -2.75);
  EXPECT_EQ(b.core.cache_depth(), a.core.cache_depth());
}

TEST(I960State, states_that_could_index_outside_the_core_are_refused) {
  struct Case {
    const char* what;
    size_t at;
    u32 value;
    bool byte;
  };
  const Case cases[] = {
      {"word count 5", off_resume_count, 5, false},
      {"first register past the file", off_resume_first, 30, false},
      {"first register far away", off_resume_first, 0x40000000, false},
      {"next word at the count while busy", off_resume_next, 4, false},
      {"busy flag not 0 or 1", off_resume_busy, 2, true},
      {"negative cache depth", off_depth, 0xFFFFFFFF, false},
      {"retry flag not 0 or 1", off_retry, 9, true},
      {"line state not 0 or 1", off_lines + 2, 3, true},
  };
  BusyMachine base;
  const auto good = save(base.core);
  ASSERT_EQ(good[off_resume_busy], 1);
  for (const auto& c : cases) {
    auto bad = good;
    if (c.byte) {
      bad[c.at] = u8(c.value);
    } else {
      put32(bad, c.at, c.value);
    }
    BusyMachine m;
    EXPECT_FALSE(load(m.core, bad)) << c.what;
    // Whatever was refused, running on must stay inside the core.
    m.core.m_waiting = 0;
    m.bus.fifo = {5, 6, 7, 8};
    m.core.run(200);
    EXPECT_FALSE(m.core.resume_in_progress() && m.core.cache_depth() < 0) << c.what;
  }
}

TEST(I960State, a_short_image_fails_the_load) {
  BusyMachine m;
  auto image = save(m.core);
  image.resize(image.size() - 5);
  EXPECT_FALSE(load(m.core, image));
  image.clear();
  EXPECT_FALSE(load(m.core, image));
}

}  // namespace
}  // namespace vrn::cpu::i960::test
