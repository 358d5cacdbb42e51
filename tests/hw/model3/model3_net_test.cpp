// The net board inside the Model 3 machine: which sets get one, the window
// the game reaches it through, two cabinets linked through their machines'
// frame loops, and the board in the machine's state.
#include <gtest/gtest.h>

#include <deque>

#include "hw/comm/net_board.h"
#include "tests/hw/comm/fake_transport.h"
#include "tests/hw/model3/model3_fixture.h"

namespace vrn::hw::model3 {
namespace {

using test::Board;

class FrozenClock final : public NetClock {
 public:
  u64 now_ns() override { return now; }
  void sleep_ns(u64 ns) override { now += ns; }
  u64 now = 1;
};

// The window: bits 16-17 of the offset pick the board's RAM (0), its
// registers (1) or the machine's memory beside it (2, 3).
constexpr u32 window = 0xC0000000;
constexpr u32 registers = window | 0x10000;
constexpr u32 game_memory = window | 0x20000;

SimNetBoard* board_of(Model3& m) { return dynamic_cast<SimNetBoard*>(m.net_board()); }

// The game's side of a cabinet, through the PowerPC's bus.
struct Cabinet {
  explicit Cabinet(const char* set, const char* parent = "") {
    b.game.name = set;
    b.game.parent = parent;
    b.game.model3.netboard = true;
  }
  bool init() {
    if (!b.init()) return false;
    if (SimNetBoard* net = board_of(b.m())) net->set_clock(&clock);
    return true;
  }
  // A 16-bit little-endian value into the memory beside the board.
  void set_game16(u32 offset, u16 value) {
    b.m().write8(game_memory + 2 * offset, u8(value));
    b.m().write8(game_memory + 2 * (offset + 1), u8(value >> 8));
  }
  u16 reg(u32 number) { return __builtin_bswap16(u16(b.m().read32(registers + 2 * number) >> 16)); }
  void set_reg(u32 number, u16 value) {
    b.m().write32(registers + 2 * number, u32(__builtin_bswap16(value)) << 16);
  }
  // The board's RAM as the game sees it, byte by byte.
  u8 ram(u32 offset) { return b.m().read8(window + (offset ^ 2)); }
  void set_ram(u32 offset, u8 value) { b.m().write8(window + (offset ^ 2), value); }
  // One frame of a variant-0 game: answer the handshake, write the segment.
  void frame(u8 tag, u32 number, u32 length) {
    if (reg(0x8A) == 0xE000) set_reg(0x88, 0xF000);
    set_ram(0x100, u8(0x80 | tag));
    for (u32 i = 1; i < length; ++i) set_ram(0x100 + i, u8(number >> (8 * ((i - 1) % 4))));
    b.m().run_frame();
  }

  Board b;
  FrozenClock clock;
};

TEST(Model3Net, TheListedSetsGetTheirVariant) {
  struct Case {
    const char* set;
    const char* parent;
    bool board;
    bool variant1;
    u16 first_8a;  // register 0x8A after the first enabled frame
  };
  const Case cases[] = {
      {"scud", "", true, false, 0xE000},     {"daytona2", "", true, false, 0xE000},
      {"skichamp", "", true, false, 0xE000}, {"scuda", "scud", true, false, 0xE000},
      {"lemans24", "", true, true, 0xE000},  {"von2", "", true, true, 0xE000},
      {"dirtdvls", "", true, true, 0x4004},  {"dirtdvlsa", "dirtdvls", true, true, 0x4004},
      {"vf3", "", false, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.set);
    test::LogCapture log;
    Cabinet c(k.set, k.parent);
    ASSERT_TRUE(c.init());
    SimNetBoard* net = board_of(c.b.m());
    ASSERT_EQ(net != nullptr, k.board);
    if (!k.board) {
      EXPECT_NE(log.text().find(std::string("net board: '") + k.set + "' is not supported"), std::string::npos);
      EXPECT_FALSE(c.b.m().comm_board()->enabled());
      continue;
    }
    EXPECT_EQ(c.b.m().comm_board(), static_cast<CommBoard*>(net));
    c.set_reg(0xC0, 1);
    c.b.m().run_frame();
    EXPECT_EQ(c.reg(0x8A), k.first_8a);
    c.b.m().run_frame();
    EXPECT_EQ(net->state(), k.variant1 ? SimNetBoard::negotiation : SimNetBoard::handshake);
    c.b.m().comm_board()->set_link_delay(6);
    EXPECT_EQ(net->link_delay(), std::string(k.set) == "skichamp" ? 0u : 6u);
  }
  Cabinet off("scud");
  off.b.game.model3.netboard = false;
  ASSERT_TRUE(off.init());
  EXPECT_EQ(off.b.m().net_board(), nullptr);
}

TEST(Model3Net, AStandaloneGameLinksThroughTheWindow) {
  Cabinet c("scud");
  ASSERT_TRUE(c.init());
  c.b.m().comm_board()->set_transport(nullptr);
  c.set_game16(0x400, 0);
  c.set_game16(0x402, 0x1000);
  c.set_game16(0x404, 0x10);
  c.set_reg(0xC0, 1);
  SimNetBoard* net = board_of(c.b.m());
  u32 f = 0;
  while (f < 10 && net->state() != SimNetBoard::link_up) c.frame(0, f++, 0x10);
  ASSERT_EQ(net->state(), SimNetBoard::link_up);
  EXPECT_TRUE(c.b.m().comm_board()->linked());
  EXPECT_EQ(c.b.m().comm_board()->node_count(), 1);
  // The first linked frame shows the game the board's header: the segment
  // length + 0x100 and the value 0x1000 - length - 1, big-endian.
  c.frame(0, f++, 0x10);
  EXPECT_EQ(c.ram(0x08) << 8 | c.ram(0x09), 0x110);
  EXPECT_EQ(c.ram(0x0A) << 8 | c.ram(0x0B), 0x1000 - 0x10 - 1);
  EXPECT_EQ(c.ram(0x06) << 8 | c.ram(0x07), 1);
  // Slot 1 holds the own segment's copy: what the game wrote two frames
  // before, when it last wrote this bank.
  c.frame(0, 100, 0x10);
  c.frame(0, 101, 0x10);
  const u32 slot1 = 0x100 + 0x10;
  EXPECT_EQ(c.ram(slot1), 0x80);
  EXPECT_EQ(c.ram(slot1 + 1), 100);
  EXPECT_EQ(c.ram(0x100 + 1), 100);
}

TEST(Model3Net, TwoMachinesLinkAndExchangeEveryFrame) {
  Cabinet a("scud"), b("scud");
  ASSERT_TRUE(a.init());
  ASSERT_TRUE(b.init());
  std::deque<std::vector<u8>> to_a, to_b;
  a.b.m().comm_board()->set_transport(std::make_unique<hw::test::WireTransport>(to_a, to_b));
  b.b.m().comm_board()->set_transport(std::make_unique<hw::test::WireTransport>(to_b, to_a));
  constexpr u32 length = 0x20;
  for (Cabinet* c : {&a, &b}) {
    c->set_game16(0x400, c == &a ? 0 : 1);
    c->set_game16(0x402, 0x1000);
    c->set_game16(0x404, length);
    c->set_reg(0xC0, 1);
  }
  u32 last_a = 0, last_b = 0, steady = 0;
  for (u32 f = 0; f < 120; ++f) {
    a.frame(1, f, length);
    b.frame(2, f, length);
    const u8 tag_a = a.ram(0x100 + length), tag_b = b.ram(0x100 + length);
    if (tag_a == 0x82 && tag_b == 0x81) {
      const u32 got_a = a.ram(0x100 + length + 1), got_b = b.ram(0x100 + length + 1);
      if (steady++ > 0) {
        EXPECT_EQ(got_a, u8(last_a + 1)) << "frame " << f;
        EXPECT_EQ(got_b, u8(last_b + 1)) << "frame " << f;
      }
      last_a = got_a;
      last_b = got_b;
    }
  }
  for (Cabinet* c : {&a, &b}) {
    EXPECT_TRUE(c->b.m().comm_board()->linked());
    EXPECT_EQ(c->b.m().comm_board()->node_count(), 2);
    EXPECT_EQ(c->clock.now, 1u) << "a cabinet waited";
  }
  EXPECT_EQ(a.b.m().comm_board()->node_id(), 0);
  EXPECT_EQ(b.b.m().comm_board()->node_id(), 1);
  EXPECT_GT(steady, 90u);
  // The machine's reset tells the other cabinet.
  a.b.m().reset();
  b.b.m().run_frame();
  EXPECT_EQ(board_of(b.b.m())->state(), SimNetBoard::broken);
}

TEST(Model3Net, TheMachineStateCarriesTheBoard) {
  Cabinet c("lemans24");
  ASSERT_TRUE(c.init());
  c.b.m().comm_board()->set_transport(nullptr);
  c.set_game16(0x204, 0x18);
  c.set_reg(0xC0, 1);
  for (u32 f = 0; f < 6; ++f) c.b.m().run_frame();
  ASSERT_TRUE(c.b.m().comm_board()->linked());
  std::vector<u8> image;
  ASSERT_TRUE(c.b.m().save_state_data(image));
  const u16 counter = board_of(c.b.m())->frame_counter();
  for (u32 f = 0; f < 3; ++f) c.b.m().run_frame();
  ASSERT_TRUE(c.b.m().load_state_data(image));
  EXPECT_EQ(board_of(c.b.m())->frame_counter(), counter);
  EXPECT_TRUE(c.b.m().comm_board()->linked());
  EXPECT_EQ(board_of(c.b.m())->segment_length(), 0x18);
}

}  // namespace
}  // namespace vrn::hw::model3
