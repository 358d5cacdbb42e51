/*
 * Queues each sent datagram in memory and hands it back through the same object in the order sent.
 * Saving writes the waiting datagrams behind their count, and loading rebuilds the queue from
 * them.
 */
#include "hw/comm/comm_board.h"
#include "state/archive.h"

namespace vrn::hw {

std::unique_ptr<CommTransport> make_loopback_transport() {
  return std::make_unique<LoopbackTransport>();
}

void LoopbackTransport::send(std::span<const u8> bytes) {
  // A full queue drops the new datagram and sets m_failed, which stays set until reset().
  if (m_queue.size() >= capacity) {
    m_failed = true;
    return;
  }
  m_queue.emplace_back(bytes.begin(), bytes.end());
}

std::optional<std::vector<u8>> LoopbackTransport::receive() {
  if (m_queue.empty()) return std::nullopt;
  std::vector<u8> front = std::move(m_queue.front());
  m_queue.pop_front();
  return front;
}

void LoopbackTransport::reset() {
  m_queue.clear();
  m_failed = false;
}

void LoopbackTransport::serialize(Archive& archive) {
  if (archive.saving()) {
    u32 count = u32(m_queue.size());
    archive.io_u32(count);
    for (std::vector<u8>& datagram : m_queue) archive.io_byte_vector(datagram);
    return;
  }
  // Loading also clears m_failed, which is not saved.
  reset();
  u32 count = 0;
  archive.io_u32(count);
  if (count > capacity) {
    archive.fail();
    return;
  }
  for (u32 i = 0; i < count && !archive.failed(); ++i) {
    std::vector<u8> datagram;
    archive.io_byte_vector(datagram);
    if (!archive.failed()) m_queue.push_back(std::move(datagram));
  }
}

}  // namespace vrn::hw
