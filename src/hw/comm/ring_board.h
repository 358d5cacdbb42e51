#pragma once
// What the Model 1 and Model 2 link boards share: the transport they own,
// the setup countdown that starts when the game switches the board on, and
// the node numbering the ring ends up with. Each board keeps its own frame
// format, roles and register window, and saves these fields in its own
// order.
#include <memory>

#include "hw/comm/comm_board.h"

namespace vrn::hw {

class RingBoard : public CommBoard {
 public:
  // Frames from switch-on until the master starts probing the ring.
  static constexpr u16 countdown_after_enable = 232;

  // Setting up, linked, or given up on the ring until switched on again.
  enum LinkState : u8 { setup = 0, link_up = 1, link_down = 2 };

  // CommBoard
  void set_transport(std::unique_ptr<CommTransport> transport) override;
  void set_link_delay(u32) override {}
  bool linked() const override { return m_link_state == link_up; }
  u8 node_id() const override { return m_node_id; }
  u8 node_count() const override { return m_node_count; }

  u8 link_state() const { return m_link_state; }
  u16 countdown() const { return m_countdown; }
  CommTransport& transport() { return *m_transport; }

 protected:
  // Standalone until the owner gives a transport.
  RingBoard();

  // Switching the board on starts the ring over from setup.
  void restart_ring() {
    m_countdown = countdown_after_enable;
    m_link_state = setup;
    m_node_id = 0;
    m_node_count = 0;
  }

  // The transport's state follows the board's own fields in images from
  // `transport_state_version` on; an older image leaves the transport empty.
  void serialize_transport(Archive& archive);

  u16 m_countdown = 0;
  u8 m_link_state = setup;
  u8 m_node_id = 0;
  u8 m_node_count = 0;
  u8 m_countdown_reload = 0;
  std::unique_ptr<CommTransport> m_transport;
};

}  // namespace vrn::hw
