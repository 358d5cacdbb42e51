/*
 * Sends a board's messages as UDP datagrams to one next address and queues what arrives on the
 * bound port. The queue is refilled from the socket only once it has run dry, and the oldest
 * datagram is handed out first. A bad address or a failed send sets m_failed, which lasts until a
 * reset or a load clears it together with the queue.
 */
#include "hw/comm/udp_transport.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

namespace {
constexpr size_t max_drain = 4096;
}

UdpTransport::UdpTransport(const std::string& bind_address, u16 bind_port,
                           const std::string& next_address, u16 next_port, size_t queue_bound)
    : m_next_address(next_address), m_next_port(next_port), m_queue_bound(queue_bound ? queue_bound : 1) {
  if (m_socket.open(bind_address, bind_port)) {
    if (log::level() <= log::info) {
      log::write(log::info, "m2comm: link listening on %s:%u, sending to %s:%u",
                 bind_address.empty() ? "*" : bind_address.c_str(), unsigned(bind_port),
                 next_address.empty() ? "(none)" : next_address.c_str(), unsigned(next_port));
    }
  } else if (log::level() <= log::warn) {
    log::write(log::warn, "m2comm: link socket failed: %s", m_socket.error().c_str());
  }
}

void UdpTransport::send(std::span<const u8> bytes) {
  // Having no next address is a valid setup, so it does not count as a failure.
  if (!m_socket.is_open() || m_next_address.empty()) return;
  u32 address = 0;
  if (!net::parse_ipv4(m_next_address, address)) {
    m_failed = true;
    return;
  }
  if (!m_socket.send_to(address, m_next_port, bytes)) m_failed = true;
}

std::optional<std::vector<u8>> UdpTransport::receive() {
  if (m_queue.empty() && m_socket.is_open()) {
    // A stranger flooding the port must not hold the emulation thread, so
    // one drain takes a bounded number of datagrams; the rest wait.
    for (size_t taken = 0; taken < max_drain && m_socket.receive(m_datagram); ++taken) {
      // The newest datagrams win: with a bound of 2, arrivals A, B, C leave B and C.
      if (m_queue.size() >= m_queue_bound) m_queue.pop_front();
      m_queue.push_back(m_datagram);
    }
  }
  if (m_queue.empty()) return std::nullopt;
  std::vector<u8> front = std::move(m_queue.front());
  m_queue.pop_front();
  return front;
}

void UdpTransport::reset() {
  m_queue.clear();
  m_failed = false;
}

void UdpTransport::serialize(Archive& archive) {
  u32 count = 0;
  archive.io_u32(count);
  if (archive.loading()) {
    // A save writes a count of 0. Any datagrams an image does hold are read and dropped, so that
    // the fields after them still line up.
    for (u32 i = 0; i < count && !archive.failed(); ++i) {
      std::vector<u8> discarded;
      archive.io_byte_vector(discarded);
    }
    reset();
  }
}

}  // namespace vrn::hw
