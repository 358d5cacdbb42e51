/*
 * Connects a Z80 and its firmware to the cabinet through callbacks supplied by the owner, first
 * with the parts both boards use, then with the plain board's own memory map and port wiring. Once
 * firmware is set, run executes it, and its accesses come back through read8 and write8; those in
 * the controller's range go on to m_io, whose port callbacks reach switches, lamp, drive board and
 * EEPROM. A port 0 write sets m_bank, which both the converter and the switches consult.
 */
#include "hw/model1/model1io.h"

#include <algorithm>

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

// ---------------------------------------------------------------------------
// What both boards share

Model1ioBase::Model1ioBase(const char* tag, u32 window) : m_tag(tag), m_window(window), m_cpu(*this) {
  // Converter channel n reads analog input n, or n + 4 in the upper bank.
  for (u32 n = 0; n < 4; ++n) {
    m_adc_convert[n] = [this, n]() -> u8 {
      ++m_counters.adc_conversions;
      // The bank is looked up when the conversion starts, so a bank change while bits are being
      // shifted out does not disturb the result.
      const auto& analog = m_analog[m_bank ? n + 4 : n];
      return analog ? analog() : 0xFF;
    };
  }
  // The controller's data latch addresses the main board's shared RAM.
  m_io.m_port12_read = [this](u16 address) -> u8 {
    ++m_counters.shared_reads;
    return m_shared_read ? m_shared_read(address) : 0xFF;
  };
  m_io.m_command = [this](u16 address, u8 value) {
    ++m_counters.shared_writes;
    if (m_shared_write) m_shared_write(address, value);
  };
}

// Empty or short firmware is accepted with a warning: run then does nothing for an empty span, and
// firmware_byte returns 0xFF past the end of a short one.
void Model1ioBase::set_firmware(std::span<const u8> firmware) {
  m_firmware = firmware;
  if (firmware.empty()) {
    log::write(log::warn, "%s: no firmware; the I/O board will not run and the program will see no inputs",
               m_tag);
  } else if (firmware.size() < m_window) {
    log::write(log::warn, "%s: firmware is %zu byte(s), less than the %u KB window", m_tag,
               firmware.size(), m_window / 1024);
  }
}

void Model1ioBase::set_shared_memory_callbacks(std::function<u8(u16)> read,
                                               std::function<void(u16, u8)> write) {
  m_shared_read = std::move(read);
  m_shared_write = std::move(write);
}

void Model1ioBase::set_input_callback(int index, std::function<u8()> input) {
  if (index >= 0 && index < int(m_inputs.size())) m_inputs[size_t(index)] = std::move(input);
}

void Model1ioBase::set_lamp_callback(std::function<void(u8)> lamp) { m_lamp = std::move(lamp); }

void Model1ioBase::set_drive_callbacks(std::function<u8()> reply, std::function<void(u8)> command) {
  m_drive_reply = std::move(reply);
  m_drive_command = std::move(command);
}

// Clears the controller's fields one by one, so the port callbacks installed by the constructors
// survive a reset.
void Model1ioBase::reset_common() {
  std::fill(m_ram.begin(), m_ram.end(), u8(0));
  m_io.m_direction = 0;
  m_io.m_data = 0;
  m_io.m_last_command = 0;
  m_io.m_data_latch = 0;
  m_adc_shift = 0;
  m_bank = 0;
  m_counters = {};
  m_cpu.reset();
}

void Model1ioBase::serialize_chips(Archive& ar) {
  m_cpu.serialize(ar);
  m_io.serialize(ar);
  ar.io_u8(m_adc_shift);
  m_eeprom.serialize(ar);
}

u8 Model1ioBase::unmapped_read(u16 address) {
  ++m_counters.unmapped_reads;
  if (log::level() <= log::trace)
    log::write(log::trace, "%s: unmapped read at %04x (pc %04x)", m_tag, address, m_cpu.pc());
  return 0xFF;
}

void Model1ioBase::unmapped_write(u16 address, u8 value) {
  ++m_counters.unmapped_writes;
  if (log::level() <= log::trace)
    log::write(log::trace, "%s: unmapped write at %04x = %02x (pc %04x)", m_tag, address, value,
               m_cpu.pc());
}

// ---------------------------------------------------------------------------
// The plain board

Model1io::Model1io() : Model1ioBase("model1io", window) {
  // Port 0: bit 0 the analog bank, bits 5-7 the EEPROM's data in, chip
  // select and clock; the clock edge must see the new data and select.
  m_io.set_output_callback(0, [this](u8 v) {
    // Writing 0xC1 gives data 0, select 1 and clock 1, then puts the converter on inputs 4-7 and
    // blanks the switches.
    eeprom_lines(u8((v >> 5) & 1), u8((v >> 6) & 1), u8((v >> 7) & 1));
    m_bank = u8(v & 1);
  });
  for (int p = 1; p <= 3; ++p) m_io.m_inputs[size_t(p)] = [this, p] { return switches(p - 1); };
  m_io.m_inputs[4] = [this] { return drive_reply(); };
  m_io.set_output_callback(4, [this](u8 v) {
    if (m_drive_command) m_drive_command(v);
  });
  m_io.set_output_callback(5, [this](u8 v) { lamp(v); });
  m_io.m_inputs[6] = [this]() -> u8 { return m_eeprom.do_line() ? 0xFF : 0x7F; };
}

void Model1io::reset() {
  reset_common();
  m_run_remainder = 0;
}

u32 Model1io::run(u32 master) {
  if (!has_firmware()) return 0;
  // The Z80 gets 4 cycles for 25 of the main board. Carrying the remainder keeps short slices
  // exact: two calls with 10 cycles give 40 / 25 = 1 with 15 left, then (15 + 40) / 25 = 2 with 5
  // left.
  const u64 total = u64(m_run_remainder) + u64(master) * 4;
  const u64 cycles = total / 25;
  m_run_remainder = u32(total % 25);
  if (cycles) m_cpu.run(i32(cycles));
  return u32(cycles);
}

u8 Model1io::read8(u16 address) {
  if (address < 0x4000) return firmware_byte(address);
  if (address >= 0x4000 && address < 0x6000) return m_ram[address - 0x4000];
  if (address >= 0x8000 && address < 0x8010) return m_io.read(address - 0x8000);
  // The four addresses read one shift register, so the channel depends on the last write, not on
  // the read address. A result of 0xA0 reads as 0xFF, 0xFE, 0xFF, then 0xFE.
  if (address >= 0xC000 && address < 0xC004) return adc_read();
  return unmapped_read(address);
}

void Model1io::write8(u16 address, u8 value) {
  if (address < 0x4000) return;  // the firmware ROM
  if (address >= 0x4000 && address < 0x6000) {
    m_ram[address - 0x4000] = value;
  } else if (address >= 0x8000 && address < 0x8010) {
    m_io.write(address - 0x8000, value);
  } else if (address >= 0xC000 && address < 0xC004) {
    adc_start(address & 3);
  } else {
    unmapped_write(address, value);
  }
}

u8 Model1io::port_in(u16 port) {
  ++m_counters.port_reads;
  if (log::level() <= log::trace)
    log::write(log::trace, "model1io: I/O read from port %04x (pc %04x)", port, m_cpu.pc());
  return 0xFF;
}

void Model1io::port_out(u16 port, u8 value) {
  ++m_counters.port_writes;
  if (log::level() <= log::trace)
    log::write(log::trace, "model1io: I/O write to port %04x = %02x (pc %04x)", port, value, m_cpu.pc());
}

void Model1io::serialize(Archive& ar) { load_or_keep(ar, *this, &Model1io::serialize_body); }

void Model1io::serialize_body(Archive& ar) {
  serialize_chips(ar);
  ar.io_bytes(m_ram.data(), m_ram.size());
  ar.io_u8(m_bank);
  // The limits mirror what the code can produce: the port callback masks the bank to one bit, and
  // run leaves a remainder of 0-24.
  ar.check_below(m_bank, 2);
  ar.io_u32(m_run_remainder);
  ar.check_below(m_run_remainder, 25);
}

}  // namespace vrn::hw
