#pragma once
// 93C46 serial EEPROM: 64 words of 16 bits behind a Microwire interface.
// The board drives chip select, clock and data in from bits of a control
// byte and reads data out through a status bit. Settings and records of the
// Model 1 I/O boards, the Model 2 boards and the Model 3 board live here.
//
// Image files are exactly 128 bytes, word n little-endian at byte 2n.
#include <array>
#include <string>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

class Eeprom93c46 {
 public:
  static constexpr u32 word_count = 64;
  static constexpr u32 byte_count = word_count * 2;

  enum State : u32 { idle = 0, command = 1, reading = 2, writing = 3, done = 4 };

  Eeprom93c46();

  void reset();
  void set_cs(u8 level);
  // Stored before the clock edge that samples it.
  void set_di(u8 level) { m_di = level; }
  void set_clock(u8 level);
  u8 do_line() const { return m_do; }
  void fill(u16 value) { m_data.fill(value); }

  u16 word(u32 index) const { return index < word_count ? m_data[index] : 0xFFFF; }
  void set_word(u32 index, u16 value) {
    if (index < word_count) m_data[index] = value;
  }
  // The 128 bytes as the file holds them (the Model 1 board reads and writes
  // them directly).
  std::array<u8, byte_count> bytes() const;
  void set_bytes(const std::array<u8, byte_count>& bytes);

  // A missing file returns false silently and changes nothing; a short file
  // is refused and leaves the memory erased.
  bool load_file(const std::string& path);
  // Written through a temporary file and a rename, so a failed write never
  // destroys the previous image.
  bool save_file(const std::string& path) const;

  // A refused load leaves the chip as it was.
  void serialize(Archive& ar);
  void serialize_fields(Archive& ar);

  std::array<u16, word_count> m_data{};
  u32 m_state = idle;
  u8 m_cs = 0;
  u8 m_clk = 0;
  u8 m_di = 0;
  u8 m_do = 1;
  u32 m_shift = 0;
  u32 m_bit_count = 0;
  u32 m_address = 0;
  u32 m_read_shifter = 0;
  u32 m_read_count = 0;
  u8 m_write_enable = 0;
  u8 m_dirty = 0;

 private:
  void command_bit();
  void execute(u32 opcode, u32 address);
};

}  // namespace vrn::hw
