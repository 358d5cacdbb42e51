#pragma once
// Links cabinets running in separate copies of the program: each datagram a
// board sends becomes one UDP datagram to the next cabinet of the ring, and
// whatever arrives on this cabinet's own port is handed to the board in
// arrival order. The source of a datagram is not looked at; the boards check
// their own formats.
#include <deque>
#include <string>

#include "app/net/net.h"
#include "hw/comm/comm_board.h"

namespace vrn::hw {

class UdpTransport final : public CommTransport {
 public:
  static constexpr u16 default_port = 15112;

  // Binds `bind_address` (empty: every address) and `bind_port`, and sends
  // to `next_address`:`next_port` (an empty address sends nothing). At most
  // `queue_bound` received datagrams wait; beyond that the oldest go.
  UdpTransport(const std::string& bind_address, u16 bind_port, const std::string& next_address,
               u16 next_port, size_t queue_bound);

  void send(std::span<const u8> bytes) override;
  std::optional<std::vector<u8>> receive() override;
  bool ok() const override { return m_socket.is_open() && !m_failed; }
  void reset() override;
  // The datagrams in flight are not part of a cabinet's state: nothing is
  // stored, and a load starts from an empty queue.
  void serialize(Archive& archive) override;

  bool socket_open() const { return m_socket.is_open(); }
  const std::string& error() const { return m_socket.error(); }
  u16 local_port() const { return m_socket.local_port(); }

 private:
  net::UdpSocket m_socket;
  std::string m_next_address;
  u16 m_next_port = 0;
  std::deque<std::vector<u8>> m_queue;
  size_t m_queue_bound = 64;
  bool m_failed = false;
  std::vector<u8> m_datagram;
};

}  // namespace vrn::hw
