/*
 * Tests the in-process queue that stands in for a network link, first alone and then inside both
 * comm boards. Datagrams leave in the order they came, with their lengths kept, up to a limit of
 * 64. Overflow sets a failure that outlasts the reads and ends with a reset. The saved state is
 * the queue itself, and a malformed image has to fail the load.
 */
#include <gtest/gtest.h>

#include "fake_transport.h"
#include "hw/comm/comm_board.h"
#include "hw/comm/m1comm.h"
#include "hw/comm/m2comm.h"
#include "state_image.h"
#include "state/archive.h"

namespace vrn::hw {
namespace {

TEST(LoopbackTransport, hands_datagrams_back_in_order_byte_for_byte) {
  auto transport = make_loopback_transport();
  EXPECT_FALSE(transport->receive().has_value());
  // The empty datagram has to come back as a value of length 0, distinct from the nullopt that
  // means nothing is waiting.
  const std::vector<std::vector<u8>> sent = {{1}, {}, {0xff, 0x00, 0x7f}, std::vector<u8>(4096, 9)};
  for (const auto& d : sent) transport->send(d);
  for (const auto& d : sent) {
    const auto got = transport->receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, d);
  }
  EXPECT_FALSE(transport->receive().has_value());
  EXPECT_TRUE(transport->ok());
}

TEST(LoopbackTransport, the_65th_datagram_is_dropped_and_fails_until_reset) {
  LoopbackTransport transport;
  for (u32 i = 0; i < 65; ++i) {
    const u8 tag = u8(i);
    transport.send(std::span<const u8>(&tag, 1));
    // The 64th datagram (i = 63) still fits. The next one is refused, which is why pending stays
    // at 64 and the oldest tag, 0, is still in front.
    EXPECT_EQ(transport.ok(), i < 64) << i;
  }
  EXPECT_EQ(transport.pending(), 64u);
  // Taking one out makes room, but the failure stays until reset.
  EXPECT_EQ(transport.receive()->at(0), 0);
  EXPECT_FALSE(transport.ok());
  transport.reset();
  EXPECT_TRUE(transport.ok());
  EXPECT_EQ(transport.pending(), 0u);
}

TEST(LoopbackTransport, state_round_trip_keeps_the_queue) {
  LoopbackTransport saved;
  const std::vector<std::vector<u8>> queue = {{1, 2, 3}, {}, std::vector<u8>(453, 0x5a)};
  for (const auto& d : queue) saved.send(d);
  std::vector<u8> image = test::save_image(saved);

  LoopbackTransport loaded;
  // Loading must replace the queue, not append to it: with this byte kept, pending would be 4
  // instead of 3.
  const u8 stale = 0xee;
  loaded.send(std::span<const u8>(&stale, 1));
  Archive in{std::span<const u8>(image)};
  loaded.serialize(in);
  ASSERT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
  ASSERT_EQ(loaded.pending(), queue.size());
  for (const auto& d : queue) EXPECT_EQ(*loaded.receive(), d);
}

TEST(LoopbackTransport, bad_images_fail_the_load) {
  struct Case {
    const char* name;
    std::vector<u8> image;
  };
  // An image is a 32-bit count, low byte first, then a 32-bit length and the bytes for each
  // datagram. The third case announces 16 bytes and carries two.
  const Case cases[] = {
      {"count above 64", {65, 0, 0, 0}},
      {"huge count", {0xff, 0xff, 0xff, 0xff}},
      {"datagram longer than the image", {1, 0, 0, 0, 0x10, 0, 0, 0, 1, 2}},
      {"count without datagrams", {2, 0, 0, 0, 1, 0, 0, 0, 7}},
      {"truncated count", {1, 0}},
  };
  for (const Case& c : cases) {
    LoopbackTransport transport;
    Archive in(c.image);
    transport.serialize(in);
    EXPECT_TRUE(in.failed()) << c.name;
    // A load that fails midway may keep what it had already read, such as the datagram holding 7
    // in the fourth case.
    EXPECT_LE(transport.pending(), 1u) << c.name;
  }
}

// Both comm boards: an empty transport means standalone play on a fresh
// loopback; any transport handed over is reset first.
template <typename Board>
void check_transport_replacement(const char* name) {
  Board board;
  test::FakeLink link;
  // The waiting datagram and the failure are set before the handover, so the checks below can see
  // that the reset cleared both.
  link.inbox.push_back({1, 2, 3});
  link.failed = true;
  board.set_transport(std::make_unique<test::FakeTransport>(link));
  EXPECT_EQ(link.resets, 1) << name;
  EXPECT_TRUE(link.inbox.empty()) << name;
  EXPECT_TRUE(board.transport().ok()) << name;
  board.set_transport(nullptr);
  auto* loopback = dynamic_cast<LoopbackTransport*>(&board.transport());
  ASSERT_NE(loopback, nullptr) << name;
  EXPECT_TRUE(loopback->ok()) << name;
  EXPECT_EQ(loopback->pending(), 0u) << name;
  const std::vector<u8> probe{0xff, 1};
  loopback->send(probe);
  EXPECT_EQ(*loopback->receive(), probe) << name;
}

TEST(LoopbackTransport, boards_given_no_transport_play_alone_on_a_loopback) {
  check_transport_replacement<M2Comm>("m2comm");
  check_transport_replacement<M1Comm>("m1comm");
}

}  // namespace
}  // namespace vrn::hw
