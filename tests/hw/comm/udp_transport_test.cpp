/*
 * Runs UdpTransport over real loopback sockets, covering binding, sending to the next address,
 * receiving, the bound on the receive queue, and saving and loading. The transports that open bind
 * to port 0, so the system picks a free port, and peers learn it through local_port(). Delivery
 * takes time, so a test that expects data either polls through receive_within or sleeps before a
 * receive() that must find everything waiting.
 */
#include "hw/comm/udp_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "state/archive.h"
#include "state_image.h"

namespace vrn::hw {
namespace {

// The loopback address as one number, highest byte first: 0x7f is 127 and the last byte is 1. The
// peer sockets take this form in send_to, though open takes text.
constexpr u32 localhost = 0x7f000001;

// Polls because receive() does not wait for a datagram. 2000 tries with a 1 ms sleep after each
// allow at least two seconds before the result is nullopt, while an early arrival returns at once.
std::optional<std::vector<u8>> receive_within(CommTransport& transport) {
  for (int i = 0; i < 2000; ++i) {
    if (auto got = transport.receive()) return got;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

TEST(UdpTransport, two_cabinets_exchange_datagrams) {
  UdpTransport a("127.0.0.1", 0, "", 0, 64);
  ASSERT_TRUE(a.socket_open()) << a.error();
  // The first transport has to be open before this one is built, because its port is known only
  // after the bind and is needed here as the next address.
  UdpTransport b("127.0.0.1", 0, "127.0.0.1", a.local_port(), 64);
  ASSERT_TRUE(b.ok());
  const std::vector<u8> frame(453, 0x42);
  b.send(frame);
  const auto got = receive_within(a);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, frame);
  EXPECT_TRUE(b.ok());
}

TEST(UdpTransport, without_a_next_address_sends_vanish_silently_but_receiving_works) {
  UdpTransport quiet("127.0.0.1", 0, "", 15112, 64);
  ASSERT_TRUE(quiet.socket_open());
  const std::vector<u8> frame{1, 2, 3};
  quiet.send(frame);
  EXPECT_TRUE(quiet.ok());
  net::UdpSocket peer;
  ASSERT_TRUE(peer.open("127.0.0.1", 0));
  ASSERT_TRUE(peer.send_to(localhost, quiet.local_port(), frame));
  const auto got = receive_within(quiet);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, frame);
}

TEST(UdpTransport, a_next_address_that_is_a_name_fails_the_first_send) {
  UdpTransport named("127.0.0.1", 0, "localhost", 15112, 64);
  // A name is not rejected when the transport is built, so ok() holds until the first send fails.
  // The failure then lasts until reset().
  ASSERT_TRUE(named.ok());
  const std::vector<u8> frame{1};
  named.send(frame);
  EXPECT_FALSE(named.ok());
  named.reset();
  EXPECT_TRUE(named.ok());
}

TEST(UdpTransport, a_socket_that_cannot_bind_leaves_the_transport_unusable) {
  const char* addresses[] = {"localhost", "300.1.1.1", "192.0.2.77"};  // the last is not ours
  for (const char* address : addresses) {
    UdpTransport transport(address, 0, "127.0.0.1", 15112, 64);
    EXPECT_FALSE(transport.socket_open()) << address;
    EXPECT_FALSE(transport.ok()) << address;
    EXPECT_FALSE(transport.error().empty());
    const std::vector<u8> frame{1};
    transport.send(frame);  // harmless
    EXPECT_FALSE(transport.receive().has_value());
  }
}

// The bound is 64 and 70 one-byte datagrams are sent, so 70 - 64 = 6 must go: bytes 1 to 6 are
// lost and the first one out is 7.
TEST(UdpTransport, past_the_queue_bound_the_oldest_datagrams_go) {
  UdpTransport transport("127.0.0.1", 0, "", 0, 64);
  net::UdpSocket peer;
  ASSERT_TRUE(peer.open("127.0.0.1", 0));
  for (u32 i = 1; i <= 70; ++i) {
    const std::vector<u8> frame{u8(i)};
    ASSERT_TRUE(peer.send_to(localhost, transport.local_port(), frame));
  }
  // The wait has to come before the first receive(), which drains the socket into the queue. If it
  // ran early, older bytes could be handed out before the bound had pushed them out.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all 70 arrive
  for (u32 expected = 7; expected <= 70; ++expected) {
    const auto got = transport.receive();
    ASSERT_TRUE(got.has_value()) << expected;
    EXPECT_EQ(got->at(0), expected);
  }
  EXPECT_FALSE(transport.receive().has_value());
}

// Empty datagrams are dropped without ending the drain: the frame behind
// them arrives on the same call.
TEST(UdpTransport, empty_datagrams_are_dropped_and_the_drain_goes_on) {
  UdpTransport transport("127.0.0.1", 0, "", 0, 64);
  net::UdpSocket peer;
  ASSERT_TRUE(peer.open("127.0.0.1", 0));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(peer.send_to(localhost, transport.local_port(), {}));
  const std::vector<u8> frame{4, 5, 6};
  ASSERT_TRUE(peer.send_to(localhost, transport.local_port(), frame));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all 101 arrive
  const auto got = transport.receive();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, frame);
  EXPECT_FALSE(transport.receive().has_value());
}

TEST(UdpTransport, state_holds_no_datagrams_and_a_load_starts_clean) {
  UdpTransport transport("127.0.0.1", 0, "localhost", 0, 64);
  std::vector<u8> image = test::save_image(transport);
  // The four bytes are a datagram count of zero, with nothing after it.
  EXPECT_EQ(image, (std::vector<u8>{0, 0, 0, 0}));

  net::UdpSocket peer;
  ASSERT_TRUE(peer.open("127.0.0.1", 0));
  const std::vector<u8> frame{9};
  ASSERT_TRUE(peer.send_to(localhost, transport.local_port(), frame));
  ASSERT_TRUE(receive_within(transport).has_value());
  ASSERT_TRUE(peer.send_to(localhost, transport.local_port(), frame));
  ASSERT_TRUE(peer.send_to(localhost, transport.local_port(), frame));
  // Both datagrams must be in the socket by now, so that the next receive() queues the two, hands
  // out one and leaves the other for the load to discard.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  transport.send(frame);  // the name fails the send
  ASSERT_FALSE(transport.ok());
  ASSERT_TRUE(transport.receive().has_value());  // one taken, one still queued

  // An image from elsewhere may hold datagrams: they are read and dropped.
  const std::vector<u8> foreign{2, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0};
  // These 13 bytes read as a count of 2, a length of 1 with the byte 7, then a length of 0. They
  // must be consumed to the end, or anything stored after the transport would be read from the
  // wrong position.
  Archive in{std::span<const u8>(foreign)};
  transport.serialize(in);
  EXPECT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
  // The load also clears the failed send. Neither the datagram queued before it nor those in the
  // image may come out afterwards.
  EXPECT_TRUE(transport.ok());
  EXPECT_FALSE(transport.receive().has_value());
}

}  // namespace
}  // namespace vrn::hw
