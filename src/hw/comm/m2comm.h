#pragma once
// The communication board of the Model 2 machines. Cabinets exchange one
// block of their comm RAM per frame around a ring: each sends to the next
// and receives from the previous. The game drives the board through a small
// register window and bytes of the shared comm RAM; the machine runs the
// frame step at the start of vertical blank and the poll step on status
// reads.
#include <array>
#include <span>

#include "hw/comm/ring_board.h"

namespace vrn::hw {

class M2Comm final : public RingBoard {
 public:
  static constexpr size_t frame_buffer_size = 4096;
  static constexpr u16 default_receive_offset = 0x01c0;

  // The ring given up on after the transmit path backed up.
  static constexpr u8 dropped = link_down;

  // CommBoard
  bool enabled() const override { return m_enable != 0; }

  // m2comm.cpp: the machine's side. The comm RAM stays the machine's; bytes
  // beyond its end read as 0 and writes there are dropped.
  void set_comm_ram(std::span<u8> ram) { m_ram = ram; }
  void set_receive_offset(u16 offset) { m_receive_offset = offset; }
  u16 receive_offset() const { return m_receive_offset; }
  // Register window offsets 0-3; the 32-bit forms cover offsets 0 and 2.
  u8 read_register(u32 offset);
  void write_register(u32 offset, u8 value);
  u32 read_register32();
  void write_register32(u32 value);
  void frame_step();
  void poll_step();
  // The machine's reset: the ring starts over, the buffer and the receive
  // offset stay.
  void reset();
  void serialize(Archive& archive);

  u8 toggle() const { return m_toggle; }

 private:
  // m2comm_ring.cpp: the ring protocol
  struct Roles {
    bool master = false;
    bool relay = false;
    bool end_node = false;
  };
  u8 ram(u32 address) const { return address < m_ram.size() ? m_ram[address] : 0; }
  void set_ram(u32 address, u8 value) {
    if (address < m_ram.size()) m_ram[address] = value;
  }
  u32 frame_size() const { return u32(ram(0x12)) | u32(ram(0x13)) << 8; }
  u32 receive_area() const { return (u32(ram(0x14)) | u32(ram(0x15)) << 8) | 0x2000; }
  u32 datagram_size() const;
  u32 data_size() const;
  Roles roles() const;
  void control_write(u8 value);
  void transmit();
  size_t receive();
  void become_linked();
  void setup_step(const Roles& roles);
  void linked_pass(const Roles& roles);
  void linked_passes(const Roles& roles);
  void load_send_area();

  std::span<u8> m_ram;
  u8 m_toggle = 0;
  u8 m_enable = 0;
  u8 m_master_select = 0;
  u8 m_active = 0;
  u8 m_poll_skip = 0;
  u16 m_receive_offset = default_receive_offset;
  std::array<u8, frame_buffer_size> m_buffer{};
};

}  // namespace vrn::hw
