/*
 * Keeps a transport in place from construction on, using loopback when given null, and resets it
 * when a loaded image is too old to hold transport state.
 */
#include "hw/comm/ring_board.h"

#include "state/archive.h"

namespace vrn::hw {

RingBoard::RingBoard() : m_transport(make_loopback_transport()) {}

void RingBoard::set_transport(std::unique_ptr<CommTransport> transport) {
  m_transport = transport ? std::move(transport) : make_loopback_transport();
  m_transport->reset();
}

void RingBoard::serialize_transport(Archive& archive) {
  if (archive.version() >= transport_state_version) {
    m_transport->serialize(archive);
  } else if (archive.loading()) {
    m_transport->reset();
  }
}

}  // namespace vrn::hw
