// The save-state body: a round trip that runs on identically, boards that
// differ, hostile images (every one must leave the running state as it
// was) and what a load re-establishes.
#include <cmath>
#include <cstring>

#include "state/save_state.h"
#include "tests/hw/model3/model3_fixture.h"

namespace vrn::hw::model3::test {
namespace {

// A board whose scripted CPU leaves a trace of its slices in RAM, so that
// two runs of the same state can be compared byte for byte.
struct Busy {
  Board b;
  explicit Busy(rom::Model3DriveBoard drive = rom::Model3DriveBoard::none) {
    b.game.model3.drive_board = u8(drive);
    EXPECT_TRUE(b.init());
    b.cpu->on_run = [this](i64 c) {
      Model3& m = b.m();
      const u32 at = 0x100 + u32(m.master_cycles() % 0x1000) * 4;
      m.write32(at, m.read32(at) + u32(c));
      return c;
    };
    b.m().write8(0xF0100014, 0x0F);
  }
  Model3& m() { return b.m(); }
  std::vector<u8> save() {
    std::vector<u8> out;
    EXPECT_TRUE(m().save_state_data(out));
    return out;
  }
};

TEST(Model3State, SaveRunLoadRunIsIdentical) {
  Busy a;
  for (int f = 0; f < 3; ++f) a.m().run_frame();
  const std::vector<u8> saved = a.save();
  for (int f = 0; f < 4; ++f) a.m().run_frame();
  const std::vector<u8> first = a.save();
  const u64 serial = a.m().current_frame().serial;
  ASSERT_TRUE(a.m().load_state_data(saved));
  a.m().run_frame();
  EXPECT_EQ(a.m().current_frame().texture_reload, 1) << "a load reloads the textures";
  EXPECT_EQ(a.m().current_frame().serial, serial - 3) << "the serial goes on from the saved one";
  for (int f = 0; f < 3; ++f) a.m().run_frame();
  EXPECT_EQ(a.save(), first);
}

// The same with the PowerPC itself: a loop that keeps RAM, the time base
// and the interrupt handler busy.
TEST(Model3State, SaveRunLoadRunIsIdenticalWithThePowerPC) {
  Board b;
  std::vector<u8> crom(0x100000, 0);
  // 0x100: enable the vertical blank, MSR EE, then count in RAM word 0.
  // 0x500: count interrupts in RAM word 4, acknowledge, return.
  const std::pair<u32, std::vector<u32>> code[] = {
      {0x100, {0x3C60F010, 0x38800002, 0x98830014, 0x7C6000A6, 0x60638000, 0x7C600124,
               0x80600000, 0x38630001, 0x90600000, 0x7C8C42E6, 0x90800008, 0x4BFFFFEC}},
      {0x500, {0x90A07000, 0x80A00004, 0x38A50001, 0x90A00004, 0x3CA0F010, 0x38C00002,
               0x98C50018, 0x80A07000, 0x4C000064}},
  };
  for (const auto& [at, words] : code)
    for (size_t i = 0; i < words.size(); ++i)
      for (u32 k = 0; k < 4; ++k) crom[at + 4 * i + k] = u8(words[i] >> (24 - 8 * k));
  b.roms.set_region("crom", crom);
  ASSERT_TRUE(b.init(true));
  Model3& m = b.m();
  for (int f = 0; f < 3; ++f) m.run_frame();
  ASSERT_GT(m.read32(0), 1000u) << m.cpu_state().registers;
  ASSERT_GE(m.read32(4), 2u) << "the vertical-blank handler ran";
  std::vector<u8> saved, first, again;
  ASSERT_TRUE(m.save_state_data(saved));
  for (int f = 0; f < 5; ++f) m.run_frame();
  ASSERT_TRUE(m.save_state_data(first));
  ASSERT_TRUE(m.load_state_data(saved));
  for (int f = 0; f < 5; ++f) m.run_frame();
  ASSERT_TRUE(m.save_state_data(again));
  EXPECT_TRUE(first == again);
}

// The deferred updates keep their runs in culling RAM high, which the game
// can overwrite, and their base in a register it sets: a run whose words
// send the queue far past the buffer, or a base outside it. The head stays
// where the loader accepts it, and every state the board saves it loads.
TEST(Model3State, AGuestThatMovesTheUpdateQueueHeadSavesStatesThatLoad) {
  struct Case {
    const char* name;
    u32 base;                                      // polygon RAM's run base
    std::vector<std::pair<u32, u32>> over_buffer;  // culling RAM high words
  };
  const Case cases[] = {
      {"a run's last word far above its first", 0x1000, {{0x1001, 0x1E3A5A58}}},
      {"a run's last word below its first", 0x1000, {{0x1000, 0x7FFFFFF0}}},
      {"a base past the buffer", 0x40000000, {}},
      {"a run one word short of the end", 0xFFFFE, {}},
  };
  for (const Case& c : cases) {
    Board b;
    ASSERT_TRUE(b.init());
    Model3& m = b.m();
    u32 line = 0;
    b.cpu->on_run = [&](i64 cycles) {
      // After the flip line the writes are queued.
      if (m.real3d().flip() == m.real3d().flip_at_frame_start()) return cycles;
      m.write32(0x9C000000, __builtin_bswap32(c.base));
      m.write32(0x98000000 + 4 * (16 + line % 8), 0x11223344);
      m.write32(0x8E000000 + 4 * (8 + line % 4), 0x55667788);
      for (const auto& [index, value] : c.over_buffer)
        m.write32(0x8C000000 + 4 * index, __builtin_bswap32(value));
      m.write32(0x98000000 + 4 * (100 + 3 * line), 0x99AABBCC);  // a new run every time
      ++line;
      return cycles;
    };
    m.write32(0xF1180008, __builtin_bswap32(100u));  // the flip line
    for (int f = 0; f < 2; ++f) m.run_frame();
    for (const i64 head : {m.real3d().polygon_head(), m.real3d().culling_low_head()}) {
      EXPECT_GE(head, -1) << c.name;
      EXPECT_LE(head, 0xFFFFF) << c.name;
    }
    std::vector<u8> image;
    ASSERT_TRUE(m.save_state_data(image)) << c.name;
    Board fresh;
    ASSERT_TRUE(fresh.init());
    ASSERT_TRUE(fresh.m().load_state_data(image)) << c.name;
    std::vector<u8> again;
    ASSERT_TRUE(fresh.m().save_state_data(again));
    EXPECT_EQ(again, image) << c.name;
  }
}

TEST(Model3State, AStateFromOtherBoardsIsRefused) {
  Busy with_cabinet(rom::Model3DriveBoard::ski);
  with_cabinet.m().run_frame();
  const std::vector<u8> image = with_cabinet.save();
  Busy plain;
  plain.m().run_frame();
  const std::vector<u8> before = plain.save();
  LogCapture log;
  EXPECT_FALSE(plain.m().load_state_data(image));
  EXPECT_NE(log.text().find("model3: save-state was made with different boards attached"), std::string::npos);
  EXPECT_EQ(plain.save(), before);
}

TEST(Model3State, AStateOfAnotherBoardKindIsRefused) {
  Busy a;
  a.m().run_frame();
  std::vector<u8> image = a.save();
  std::vector<u8> other;
  ASSERT_TRUE(save_state(other, "tv3_test", rom::BoardKind::model2a, false, [](Archive&) {}));
  EXPECT_FALSE(a.m().load_state_data(other));
}

TEST(Model3State, HostileImagesLeaveTheStateAsItWas) {
  Busy a;
  for (int f = 0; f < 2; ++f) a.m().run_frame();
  const std::vector<u8> good = a.save();
  // Where event slot 15 stands in the image: the first byte that a marked
  // due cycle changes. The frame state follows the event queue.
  size_t slot15 = 0;
  {
    std::vector<u8> marked;
    a.m().events().slots[15].due = 0x0123456789ABCDEFull;
    ASSERT_TRUE(a.m().save_state_data(marked));
    a.m().events().slots[15].due = 0;
    while (slot15 < good.size() && good[slot15] == marked[slot15]) ++slot15;
    ASSERT_LT(slot15 + 64, good.size());
  }
  const size_t frame_state = slot15 + 8 + 8 + 1;  // due, sequence, active
  const size_t repeats = frame_state + 1 + 8 + 8;
  const size_t line = repeats + 4;
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, std::vector<u8>>> patches;
  };
  const Case cases[] = {
      {"an event due far ahead", {{slot15, {0, 0, 0, 0, 0, 0, 0, 0x10}}, {slot15 + 16, {1}}}},
      {"repeats past 129", {{repeats, {131, 0, 0, 0}}}},
      {"line past 384", {{line, {0x81, 1, 0, 0}}}},
  };
  for (const Case& c : cases) {
    std::vector<u8> bad = good;
    for (const auto& [at, bytes] : c.patches) std::memcpy(bad.data() + at, bytes.data(), bytes.size());
    EXPECT_FALSE(a.m().load_state_data(bad)) << c.what;
    EXPECT_EQ(a.save(), good) << c.what;
  }
  std::vector<u8> cut(good.begin(), good.end() - 1);
  EXPECT_FALSE(a.m().load_state_data(cut)) << "a short image";
  EXPECT_EQ(a.save(), good);
  ASSERT_TRUE(a.m().load_state_data(good));
}

TEST(Model3State, ANonFiniteCabinetForceIsRefused) {
  Busy a(rom::Model3DriveBoard::ski);
  a.m().run_frame();
  const std::vector<u8> good = a.save();
  std::vector<u8> bad = good;
  // The ski board's form ends the body: its vibration is the last 4 bytes.
  const float nan = std::nanf("");
  std::memcpy(bad.data() + bad.size() - 4, &nan, 4);
  EXPECT_FALSE(a.m().load_state_data(bad));
  EXPECT_EQ(a.save(), good);
}

TEST(Model3State, APendingVblankReassertsTheLine) {
  Busy a;
  a.m().run_frame();
  ASSERT_TRUE(a.b.cpu->irq);
  const std::vector<u8> image = a.save();
  a.m().irq().acknowledge(0xFF);
  ASSERT_FALSE(a.b.cpu->irq);
  ASSERT_TRUE(a.m().load_state_data(image));
  EXPECT_TRUE(a.b.cpu->irq);
}

TEST(Model3State, RefusedMidFrame) {
  Busy a;
  bool tried = false, saved = true;
  a.b.cpu->on_run = [&](i64 c) {
    if (!tried) {
      std::vector<u8> out;
      saved = a.m().save_state_data(out);
      tried = true;
    }
    return c;
  };
  a.m().run_frame();
  EXPECT_TRUE(tried);
  EXPECT_FALSE(saved);
}

}  // namespace
}  // namespace vrn::hw::model3::test
