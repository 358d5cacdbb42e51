/*
 * Saves and restores the ports' registers; the wired callbacks stay outside.
 */
#include "hw/io_ports.h"

#include "state/archive.h"

namespace vrn::hw {

void IoPorts::serialize_ports(Archive& ar) {
  ar.io_bytes(m_latches.data(), m_latches.size());
  ar.io_u8(m_direction);
}

}  // namespace vrn::hw
