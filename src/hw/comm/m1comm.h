#pragma once
// The communication board of the Model 1 machine: a 4 KB comm RAM the game
// reads and writes, two control bits and the ring state. Once the ring is
// formed, each frame carries every cabinet's 452-byte slot once around it,
// followed by the master's 10-byte block and an end-of-cycle frame. The
// machine fits it only for the games that use it and runs its frame step at
// the start of vertical blank.
#include <array>
#include <span>

#include "hw/comm/ring_board.h"

namespace vrn::hw {

class M1Comm final : public RingBoard {
 public:
  static constexpr size_t ram_size = 4096;
  static constexpr size_t frame_size = 453;  // id or kind, then a slot
  static constexpr size_t slot_size = 452;
  static constexpr u32 slot_base = 0x10;
  static constexpr u32 slot_stride = 0x1c4;
  // The ring given up on after a transport failure.
  static constexpr u8 lost = link_down;

  // CommBoard
  bool enabled() const override { return m_enabled != 0; }

  // m1comm.cpp: the main CPU's window. The comm RAM is byte-addressed modulo
  // 4 KB; a 16-bit access covers the byte at the address (bits 0-7) and the
  // next one (bits 8-15).
  u8 read_ram(u32 address) const { return m_ram[address & 0xfff]; }
  void write_ram(u32 address, u8 value) { m_ram[address & 0xfff] = value; }
  u16 read_ram16(u32 address) const;
  void write_ram16(u32 address, u16 value);
  // The control register: bit 0 switches the board on or off.
  u8 read_control() const { return m_control | 0xfe; }
  void write_control(u8 value);
  // The status bytes: bit 7 set until the ring is up, bit 0 the second
  // control bit, which is written only while the board is switched on.
  u8 read_status() const { return u8((m_linked_latch == 0 ? 0x80 : 0) | 0x7e | m_control2); }
  void write_status(u8 value);
  void frame_step();
  void reset();
  void serialize(Archive& archive);

  // m1comm_ring.cpp
  size_t receive_frame();
  void send_frame();
  void drop_link();
  void mark_linked();

  std::span<const u8> ram() const { return m_ram; }

 private:
  void linked_pass(u8 role);
  void set_slot_byte(u32 address, u8 value) {
    if (address < ram_size) m_ram[address] = value;
  }

  std::array<u8, ram_size> m_ram{};
  u8 m_linked_latch = 0;
  u8 m_control = 0;
  u8 m_control2 = 0;
  u8 m_enabled = 0;
  std::array<u8, 512> m_buffer{};
};

}  // namespace vrn::hw
