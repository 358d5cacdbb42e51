#include "hw/eeprom_93c46.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/log.h"
#include "base/file_util.h"
#include "state/archive.h"

namespace vrn::hw {

Eeprom93c46::Eeprom93c46() { reset(); }

void Eeprom93c46::reset() {
  m_data.fill(0xFFFF);
  m_state = idle;
  m_cs = m_clk = m_di = 0;
  m_do = 1;
  m_shift = m_bit_count = m_address = m_read_shifter = m_read_count = 0;
  m_write_enable = 0;
  m_dirty = 1;
}

void Eeprom93c46::set_cs(u8 level) {
  if (level == m_cs) return;
  m_cs = level;
  m_shift = 0;
  m_bit_count = 0;
  m_do = 1;
  if (level) {
    m_state = command;
    m_read_count = 0;
  } else {
    m_state = idle;
  }
}

void Eeprom93c46::set_clock(u8 level) {
  // Only a rising edge shifts; a falling edge or a held level just stores.
  const bool rising = level && !m_clk;
  m_clk = level ? 1 : 0;
  if (!rising || !m_cs) return;
  switch (m_state) {
    case command:
      command_bit();
      break;
    case reading:
      // The first clock loads the word; after the 16 data bits the chip
      // shifts out 1s, and the address does not advance. The low half is
      // loaded with 1s so that they follow the data straight away.
      if (m_read_count == 0) {
        m_read_shifter = (u32(m_data[m_address % word_count]) << 16) | 0xFFFF;
      } else {
        m_read_shifter = (m_read_shifter << 1) | 1;
      }
      m_do = u8(m_read_shifter >> 31);
      ++m_read_count;
      break;
    case writing:
      m_shift = (m_shift << 1) | (m_di & 1);
      if (++m_bit_count == 16) {
        if (m_write_enable) {
          m_data[m_address % word_count] = u16(m_shift);
          m_dirty = 1;
        } else if (log::level() <= log::debug) {
          log::write(log::debug, "93c46: write to %02x ignored, writes are disabled", m_address);
        }
        m_do = 1;
        m_state = done;
      }
      break;
    default:
      break;
  }
}

void Eeprom93c46::command_bit() {
  if (m_bit_count == 0) {
    // Leading zeros before the start bit are ignored.
    if (m_di & 1) m_bit_count = 1;
    return;
  }
  m_shift = (m_shift << 1) | (m_di & 1);
  if (++m_bit_count <= 8) return;
  const u32 received = m_shift & 0xFF;
  m_shift = 0;
  m_bit_count = 0;
  execute(received >> 6, received & 0x3F);
}

void Eeprom93c46::execute(u32 opcode, u32 address) {
  switch (opcode) {
    case 2:  // READ: a dummy zero, then the word
      m_address = address;
      m_read_shifter = 0;
      m_read_count = 0;
      m_do = 0;
      m_state = reading;
      return;
    case 1:  // WRITE: 16 data bits follow
      m_address = address;
      m_state = writing;
      return;
    case 3:  // ERASE
      if (m_write_enable) {
        m_data[address] = 0xFFFF;
        m_dirty = 1;
      }
      break;
    default:
      switch (address >> 4) {
        case 0:  // EWDS
          m_write_enable = 0;
          break;
        case 1:  // WRAL
          if (log::level() <= log::debug) log::write(log::debug, "93c46: write-all is not implemented");
          break;
        case 2:  // ERAL
          if (m_write_enable) {
            m_data.fill(0xFFFF);
            m_dirty = 1;
          }
          break;
        default:  // EWEN
          m_write_enable = 1;
          break;
      }
      break;
  }
  m_do = 1;
  m_state = done;
}

std::array<u8, Eeprom93c46::byte_count> Eeprom93c46::bytes() const {
  std::array<u8, byte_count> out{};
  for (u32 i = 0; i < word_count; ++i) {
    out[2 * i] = u8(m_data[i]);
    out[2 * i + 1] = u8(m_data[i] >> 8);
  }
  return out;
}

void Eeprom93c46::set_bytes(const std::array<u8, byte_count>& bytes) {
  for (u32 i = 0; i < word_count; ++i) m_data[i] = u16(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

bool Eeprom93c46::load_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  // The image's size at most, from a regular file only (never a pipe or a
  // device, which could stall the boot).
  std::string reason;
  const std::optional<std::vector<u8>> read = read_file_head(path, byte_count, &reason);
  if (!read) {
    if (log::level() <= log::warn)
      log::write(log::warn, "could not read eeprom '%s': %s; ignoring it", path.c_str(), reason.c_str());
    return false;
  }
  if (read->size() == byte_count) {
    std::array<u8, byte_count> image;
    std::copy(read->begin(), read->end(), image.begin());
    set_bytes(image);
    m_dirty = 0;
    if (log::level() <= log::info) log::write(log::info, "loaded eeprom from %s", path.c_str());
    return true;
  }
  if (log::level() <= log::warn)
    log::write(log::warn, "eeprom '%s' is %zu bytes, expected %u; ignoring it", path.c_str(), read->size(),
               byte_count);
  m_data.fill(0xFFFF);
  return false;
}

bool Eeprom93c46::save_file(const std::string& path) const {
  const std::array<u8, byte_count> image = bytes();
  std::string reason;
  if (!write_file_atomic(path, std::span<const u8>(image), &reason)) {
    if (log::level() <= log::warn)
      log::write(log::warn, "could not write eeprom to '%s': %s", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

void Eeprom93c46::serialize(Archive& ar) { load_or_keep(ar, *this, &Eeprom93c46::serialize_fields); }

void Eeprom93c46::serialize_fields(Archive& ar) {
  std::array<u8, byte_count> image = bytes();
  ar.io_bytes(image.data(), image.size());
  if (ar.loading()) set_bytes(image);
  ar.io_u32(m_state);
  ar.check_below(m_state, 5);
  ar.io_u8(m_cs);
  ar.io_u8(m_clk);
  ar.io_u8(m_di);
  ar.io_u8(m_do);
  ar.io_u32(m_shift);
  ar.io_u32(m_bit_count);
  // A write completes when the count reaches 16; past it, never.
  ar.check_below(m_bit_count, 17);
  ar.io_u32(m_address);
  ar.check_below(m_address, word_count);
  ar.io_u32(m_read_shifter);
  ar.io_u32(m_read_count);
  ar.io_u8(m_write_enable);
  ar.io_u8(m_dirty);
}

}  // namespace vrn::hw
