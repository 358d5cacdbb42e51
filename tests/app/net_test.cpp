/*
 * Checks the address helpers, the UDP and TCP wrappers and the interface list against the real
 * network stack. Where a second process matters, ChildProcess runs the Python peer script, and the
 * test reads a line from it before going on, so that line is what keeps the two in step. The
 * wrappers' own sockets bind port 0 and ask local_port() what the system chose, so runs don't
 * fight over fixed numbers. Receiving doesn't wait, so a test that expects data polls for it with
 * receive_within.
 */
#include "app/net/net.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "child_process.h"

namespace vrn::net {
namespace {

using vrn::test::ChildProcess;

const std::string peer_script = VRN_SOURCE_DIR "/tests/app/net_peer.py";

// Each byte depends on its position and on the total size, so a shifted datagram, or one of
// another length, doesn't match. pattern(3) is 3, 10, 17. The peer script has to build its
// datagrams by the same formula.
std::vector<u8> pattern(size_t size) {
  std::vector<u8> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = u8((i * 7 + size) % 256);
  return bytes;
}

// Polls the socket until a datagram arrives or two seconds pass.
bool receive_within(UdpSocket& socket, std::vector<u8>& bytes) {
  // Each of the 2000 rounds sleeps for at least 1 ms, so a loaded machine waits longer than two
  // seconds, not shorter.
  for (int i = 0; i < 2000; ++i) {
    if (socket.receive(bytes)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(NetAddresses, dotted_text_parses_strictly) {
  struct Case {
    const char* text;
    bool ok;
    u32 value;
  };
  // The refused forms include ones that looser parsers take: fewer than four parts, hexadecimal,
  // leading zeros and surrounding space.
  const Case cases[] = {
      {"127.0.0.1", true, 0x7f000001},  {"0.0.0.0", true, 0},
      {"255.255.255.255", true, ~0u},   {"10.9.8.7", true, 0x0a090807},
      {"localhost", false, 0},          {"256.1.1.1", false, 0},
      {"1.2.3", false, 0},              {"1.2.3.4.5", false, 0},
      {"127.1", false, 0},              {" 1.2.3.4", false, 0},
      {"1.2.3.4 ", false, 0},           {"0x7f.0.0.1", false, 0},
      {"1..2.3", false, 0},             {"1.2.3.0004", false, 0},
      {"01.2.3.4", false, 0},           {"1.2.3.4\n", false, 0},
      {"", false, 0},
  };
  u32 untouched = 5;
  EXPECT_FALSE(parse_ipv4(std::string("1.2.3.4\0.5", 9), untouched)) << "an embedded NUL";
  EXPECT_EQ(untouched, 5u);
  for (const Case& c : cases) {
    // A marker that no case expects, so a refused text that still wrote to the output shows up
    // below.
    u32 value = 0xdeadbeef;
    EXPECT_EQ(parse_ipv4(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
      // The round trip holds because accepted texts have just one spelling: with leading zeros
      // refused, formatting gives back the same characters.
      EXPECT_EQ(format_ipv4(value), c.text);
    } else {
      EXPECT_EQ(value, 0xdeadbeefu) << c.text << " changed the output";
    }
  }
}

TEST(NetAddresses, prefix_lengths_give_masks) {
  // Prefix 0 and 32 are the edges where a plain 32-bit shift goes wrong, and 40 has to clamp to
  // the full mask. For 20, the third octet keeps its top four bits, which is 240.
  const std::pair<u32, const char*> cases[] = {
      {0, "0.0.0.0"}, {1, "128.0.0.0"}, {8, "255.0.0.0"}, {20, "255.255.240.0"},
      {31, "255.255.255.254"}, {32, "255.255.255.255"}, {40, "255.255.255.255"}};
  for (const auto& [prefix, text] : cases) EXPECT_EQ(format_ipv4(prefix_mask(prefix)), text) << prefix;
}

TEST(NetAddresses, long_names_are_cut_between_characters) {
  const std::string e_acute = "\xc3\xa9";  // two bytes
  struct Case {
    std::string text;
    size_t limit;
    std::string expected;
  };
  // The limit counts bytes. 254 letters and a two-byte character make 256, and a cut at 255 would
  // split the character, so it goes entirely and 254 remain. With 253 letters it ends exactly at
  // 255 and stays, and only the "b" is lost. The last case has a three-byte character of which one
  // byte would fit.
  const Case cases[] = {
      {"eth0", 255, "eth0"},
      {std::string(300, 'a'), 255, std::string(255, 'a')},
      {std::string(254, 'a') + e_acute, 255, std::string(254, 'a')},
      {std::string(253, 'a') + e_acute + "b", 255, std::string(253, 'a') + e_acute},
      {std::string(254, 'a') + "\xe2\x82\xac", 255, std::string(254, 'a')},
  };
  for (const Case& c : cases) {
    const std::string cut = truncate_utf8(c.text, c.limit);
    EXPECT_EQ(cut, c.expected) << c.text.size();
    EXPECT_LE(cut.size(), c.limit);
  }
}

TEST(UdpSocket, bad_bind_addresses_are_refused_by_name) {
  // Names aren't looked up, so even "localhost" is refused, as are IPv6 text and an address with a
  // port attached.
  const char* addresses[] = {"localhost", "256.0.0.1", "1.2.3", "::1", "127.0.0.1:80"};
  for (const char* address : addresses) {
    UdpSocket socket;
    EXPECT_FALSE(socket.open(address, 0));
    EXPECT_EQ(socket.error(), std::string("invalid bind address '") + address + "'");
    EXPECT_FALSE(socket.is_open());
  }
}

TEST(UdpSocket, a_taken_port_reports_the_address_and_the_system_reason) {
  ChildProcess holder({"python3", peer_script, "hold-udp"});
  // The test relies on the port being held by the time its number is printed, so reading the line
  // is also the wait for the holder.
  const std::string port = holder.read_line();
  ASSERT_FALSE(port.empty());
  // The first text is passed to open, the second is what the error shows: an empty address appears
  // as "*".
  const std::pair<std::string, std::string> cases[] = {{"", "*"}, {"127.0.0.1", "127.0.0.1"}};
  for (const auto& [address, shown] : cases) {
    UdpSocket socket;
    EXPECT_FALSE(socket.open(address, u16(std::stoi(port))));
    EXPECT_EQ(socket.error(),
              "bind " + shown + ":" + port + ": Address already in use (errno " +
                  std::to_string(EADDRINUSE) + ")");
    EXPECT_FALSE(socket.is_open());
  }
  EXPECT_EQ(holder.wait(), 0);
}

TEST(UdpSocket, receive_without_a_datagram_is_false_at_once) {
  UdpSocket closed;
  std::vector<u8> bytes{1, 2, 3};
  EXPECT_FALSE(closed.receive(bytes));
  UdpSocket socket;
  ASSERT_TRUE(socket.open("127.0.0.1", 0)) << socket.error();
  EXPECT_TRUE(socket.error().empty());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.receive(bytes));
  // The bound is loose enough for a slow machine but would still catch a receive that waits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  // When nothing arrives the caller's buffer keeps its contents.
  EXPECT_EQ(bytes, (std::vector<u8>{1, 2, 3}));
}

TEST(UdpSocket, datagrams_from_another_process_arrive_whole) {
  UdpSocket socket;
  ASSERT_TRUE(socket.open("127.0.0.1", 0)) << socket.error();
  // Enough buffer for the largest datagram IPv4 carries, sent in a burst.
  const int buffer = 1 << 20;
  ::setsockopt(int(socket.handle()), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  // 65507 is the 65535-byte IPv4 limit less 20 bytes of IP header and 8 of UDP header; 1472 fills
  // a 1500-byte frame in the same way. The empty datagram comes before the 3-byte one to show that
  // it doesn't hold up what follows.
  const size_t sizes[] = {1, 1472, 65507, 0, 3};
  std::vector<std::string> argv{"python3", peer_script, "send", std::to_string(socket.local_port())};
  for (size_t size : sizes) argv.push_back(std::to_string(size));
  ChildProcess sender(argv);
  // Waiting for this line means the whole burst has been sent before the first receive, which is
  // why the buffer was enlarged.
  EXPECT_EQ(sender.read_line(), "sent");
  // Start with more bytes than any datagram, so leftovers would show.
  std::vector<u8> bytes(70000, 0xee);
  for (size_t size : sizes) {
    if (size == 0) continue;  // an empty datagram is dropped on the way to the next
    ASSERT_TRUE(receive_within(socket, bytes)) << size;
    // Comparing vectors compares lengths too, so receive must shrink the buffer to the datagram.
    EXPECT_EQ(bytes, pattern(size)) << size;
  }
  EXPECT_FALSE(socket.receive(bytes));
  EXPECT_EQ(sender.wait(), 0);
}

TEST(UdpSocket, sends_reach_another_socket) {
  UdpSocket a, b;
  ASSERT_TRUE(a.open("127.0.0.1", 0));
  ASSERT_TRUE(b.open("127.0.0.1", 0));
  const std::vector<u8> message = pattern(300);
  ASSERT_TRUE(a.send_to(0x7f000001, b.local_port(), message)) << a.error();
  std::vector<u8> got;
  ASSERT_TRUE(receive_within(b, got));
  EXPECT_EQ(got, message);
  UdpSocket closed;
  EXPECT_FALSE(closed.send_to(0x7f000001, b.local_port(), message));
  EXPECT_FALSE(closed.error().empty());
}

TEST(TcpListener, connections_from_another_process_are_taken) {
  TcpListener listener;
  ASSERT_TRUE(listener.listen(0)) << listener.error();
  const u16 port = listener.local_port();
  ASSERT_NE(port, 0);
  {
    ChildProcess client({"python3", peer_script, "connect", std::to_string(port)});
    // The test never calls accept: the system completes the handshake for a listening socket by
    // itself.
    EXPECT_EQ(client.read_line(), "ok");
    EXPECT_EQ(client.wait(), 0);
  }
  // The listener takes every address; the client comes from 127.0.0.1.
  // Listening again on the same port from the same object closes the first
  // socket first, so it succeeds.
  ASSERT_TRUE(listener.listen(port)) << listener.error();
  EXPECT_EQ(listener.local_port(), port);
  listener.close();
  EXPECT_FALSE(listener.is_open());
  ChildProcess refused({"python3", peer_script, "connect", std::to_string(port)});
  EXPECT_EQ(refused.read_line(), "refused");
  EXPECT_EQ(refused.wait(), 0);
}

TEST(TcpListener, a_taken_port_reports_the_system_reason) {
  ChildProcess holder({"python3", peer_script, "hold-tcp"});
  const std::string port = holder.read_line();
  ASSERT_FALSE(port.empty());
  TcpListener listener;
  EXPECT_FALSE(listener.listen(u16(std::stoi(port))));
  EXPECT_EQ(listener.error(), "listen *:" + port + ": Address already in use (errno " +
                                  std::to_string(EADDRINUSE) + ")");
  EXPECT_FALSE(listener.is_open());
  EXPECT_EQ(holder.wait(), 0);
}

TEST(TcpListener, writing_to_a_vanished_client_is_an_error_not_a_signal) {
  TcpListener listener;
  ASSERT_TRUE(listener.listen(0));
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(listener.local_port());
  to.sin_addr.s_addr = htonl(0x7f000001);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  int accepted = -1;
  // The listening handle may have nothing to give yet, so accept is tried again for about two
  // seconds.
  for (int i = 0; i < 2000 && accepted < 0; ++i) {
    accepted = ::accept(int(listener.handle()), nullptr, nullptr);
    if (accepted < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(accepted, 0);
  // From here the listener owns the accepted handle and close() closes it, so the test must not
  // close it as well.
  listener.clients().push_back({listener.next_id()++, accepted, "lamp"});
  ::close(client);
  const std::vector<u8> bytes(4096, 'x');
  // The first write may still be taken; the peer's reset then fails the next.
  i64 result = 0;
  // Stops at the first failed write; the pauses give the reset time to arrive.
  for (int i = 0; i < 100 && result >= 0; ++i) {
    result = send_stream(accepted, bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // By default, writing to a reset connection raises SIGPIPE, which would end the test process, so
  // getting this far is part of the check.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(send_stream(invalid_handle, bytes), -1);
  listener.close();  // closes the accepted client too
  EXPECT_TRUE(listener.clients().empty());
}

TEST(TcpListener, a_port_left_in_time_wait_can_be_listened_on_again) {
  u16 port = 0;
  {
    TcpListener first;
    ASSERT_TRUE(first.listen(0));
    port = first.local_port();
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(0x7f000001);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    int accepted = -1;
    for (int i = 0; i < 2000 && accepted < 0; ++i) {
      accepted = ::accept(int(first.handle()), nullptr, nullptr);
      if (accepted < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(accepted, 0);
    // The server side closes first, so its end of the port waits in
    // TIME_WAIT after the listener is gone.
    first.clients().push_back({first.next_id()++, accepted, ""});
    first.close();
    ::close(client);
  }
  TcpListener again;
  // Without address reuse set before binding, Linux refuses a port that still has a connection in
  // TIME_WAIT.
  EXPECT_TRUE(again.listen(port)) << again.error();
}

TEST(Interfaces, the_host_list_holds_loopback) {
  // Guards against an empty list, for which the checks in the loop would never run.
  bool found = false;
  for (const Ipv4Interface& item : list_ipv4_interfaces()) {
    if (item.address != "127.0.0.1") continue;
    found = true;
    EXPECT_TRUE(item.loopback);
    EXPECT_EQ(item.netmask, "255.0.0.0");
    EXPECT_FALSE(item.name.empty());
  }
  EXPECT_TRUE(found);
}

TEST(Interfaces, only_running_interfaces_are_listed_in_their_order) {
  ChildProcess run({"sh", VRN_SOURCE_DIR "/tests/app/ifaces_in_netns.sh", VRN_NET_IFACES});
  // The output is read to its end before waiting, so a child with much to print can't block on a
  // full pipe.
  const std::string text = run.read_all();
  const int status = run.wait();
  // The script reports that it can't run here with status 77, which is kept apart from a real
  // failure.
  if (status == 77) GTEST_SKIP() << "network namespaces are not available here";
  ASSERT_EQ(status, 0) << text;
  EXPECT_EQ(text,
            // a1, made as a0's peer, is numbered before it.
            "lo 127.0.0.1 255.0.0.0 loopback\n"
            "a1 172.16.5.5 255.255.0.0 -\n"
            "a0 10.9.8.7 255.255.240.0 -\n"
            "a0 10.9.9.1 255.255.255.255 -\n");
}

}  // namespace
}  // namespace vrn::net
