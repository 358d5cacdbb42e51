#pragma once
// The Z80 I/O boards of the Model 1 and base Model 2 cabinets. Both carry a
// Z80 running the board's own firmware, a 315-5338A I/O controller whose
// shared-memory interface links them to the main board, a 93C46 EEPROM, a
// serial analog converter and 8 KiB of work RAM. The plain board reads the
// cabinet's switches and analog controls and drives the lamps and the drive
// board; the advanced board (model1io2.h) adds a CTC, a PIO and a light-gun
// interface.
//
// The boards are passive: the owning machine installs the callbacks that
// connect them to its inputs, lamps, drive board and shared RAM, advances
// them from its frame loop and keeps their EEPROM with its NVRAM.
#include <array>
#include <functional>
#include <span>
#include <vector>

#include "base/types.h"
#include "cpu/bus.h"
#include "cpu/z80/core.h"
#include "hw/eeprom_93c46.h"
#include "hw/io_315_5338a.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

// What both boards share: the chips, the owner's wiring and the converter.
class Model1ioBase : public cpu::z80::Bus {
 public:
  static constexpr u32 ram_size = 0x2000;

  // Diagnostics for the owner's status record; cleared by reset, not saved.
  // The plain board has no gun interface and no CTC; the advanced board
  // does not count port accesses.
  struct Counters {
    u64 shared_reads = 0;
    u64 shared_writes = 0;
    u64 adc_conversions = 0;
    u64 lamp_writes = 0;
    u64 gun_writes = 0;
    u64 gun_reads = 0;
    u64 unmapped_reads = 0;
    u64 unmapped_writes = 0;
    u64 port_reads = 0;
    u64 port_writes = 0;
    u64 ctc_interrupts = 0;
  };

  Model1ioBase(const Model1ioBase&) = delete;
  Model1ioBase& operator=(const Model1ioBase&) = delete;

  // The firmware region, kept as a view (the owner's set outlives the
  // board). Missing or short firmware is reported here, once.
  void set_firmware(std::span<const u8> firmware);
  bool has_firmware() const { return !m_firmware.empty(); }

  void set_shared_memory_callbacks(std::function<u8(u16)> read, std::function<void(u16, u8)> write);
  // Digital inputs 0-2; another index is ignored.
  void set_input_callback(int index, std::function<u8()> input);
  void set_lamp_callback(std::function<void(u8)> lamp);
  void set_drive_callbacks(std::function<u8()> reply, std::function<void(u8)> command);

  const Counters& counters() const { return m_counters; }
  cpu::z80::Core& cpu() { return m_cpu; }
  const cpu::z80::Core& cpu() const { return m_cpu; }
  Io5338a& io() { return m_io; }
  Eeprom93c46& eeprom() { return m_eeprom; }
  const Eeprom93c46& eeprom() const { return m_eeprom; }
  const std::vector<u8>& ram() const { return m_ram; }
  u8 bank() const { return m_bank; }

  // The owner's analog channels, two banks of four, written directly.
  std::array<std::function<u8()>, 8> m_analog;
  // The drive board, written directly or through set_drive_callbacks.
  std::function<u8()> m_drive_reply;
  std::function<void(u8)> m_drive_command;

 protected:
  // `tag` starts the board's log lines; `window` is its firmware window.
  Model1ioBase(const char* tag, u32 window);

  // The registers both boards clear at reset; the output latches and the
  // EEPROM keep their contents.
  void reset_common();
  // The Z80, the controller, the converter's register and the EEPROM, the
  // head of both boards' state.
  void serialize_chips(Archive& ar);

  u8 firmware_byte(u16 address) const {
    return address < m_firmware.size() ? m_firmware[address] : 0xFF;
  }
  u8 input(int index) const {
    const auto& in = m_inputs[size_t(index)];
    return in ? in() : 0xFF;
  }
  // The converter: a write starts a conversion of a channel, each read
  // shifts out one bit of the result, most significant first, in bit 0 of
  // an otherwise high byte.
  void adc_start(u32 channel) {
    const auto& convert = m_adc_convert[channel & 3];
    m_adc_shift = convert ? convert() : 0xFF;
  }
  u8 adc_read() {
    const u8 bit = u8(m_adc_shift >> 7);
    m_adc_shift = u8(m_adc_shift << 1);
    return u8(0xFE | bit);
  }
  // The EEPROM's lines in the order the boards apply them.
  void eeprom_lines(u8 di, u8 cs, u8 clock) {
    m_eeprom.set_di(di);
    m_eeprom.set_cs(cs);
    m_eeprom.set_clock(clock);
  }
  void lamp(u8 value) {
    ++m_counters.lamp_writes;
    if (m_lamp) m_lamp(value);
  }
  u8 drive_reply() const { return m_drive_reply ? m_drive_reply() : 0xFF; }
  u8 unmapped_read(u16 address);
  void unmapped_write(u16 address, u8 value);

  const char* m_tag;
  u32 m_window;
  cpu::z80::Core m_cpu;
  Io5338a m_io;
  std::array<std::function<u8()>, 4> m_adc_convert;
  u8 m_adc_shift = 0;
  Eeprom93c46 m_eeprom;
  std::span<const u8> m_firmware;
  std::vector<u8> m_ram = std::vector<u8>(ram_size, 0);
  std::array<std::function<u8()>, 3> m_inputs;
  std::function<u8(u16)> m_shared_read;
  std::function<void(u16, u8)> m_shared_write;
  std::function<void(u8)> m_lamp;
  u8 m_bank = 0;
  Counters m_counters;
};

// The plain board: a 16 KB firmware window, the controller's port 0 selects
// the analog bank and drives the EEPROM. Its Z80 runs at 4 MHz.
class Model1io final : public Model1ioBase {
 public:
  static constexpr u32 window = 0x4000;

  Model1io();

  void reset();
  // Runs the Z80 for `master` cycles of the 25 MHz main board, carrying the
  // fraction; nothing runs without firmware. Returns the Z80 cycles run.
  u32 run(u32 master);
  // A refused load leaves the board as it was.
  void serialize(Archive& ar);

  u32 run_remainder() const { return m_run_remainder; }

  // The Z80's view of the board.
  u8 read8(u16 address) override;
  void write8(u16 address, u8 value) override;
  u8 port_in(u16 port) override;
  void port_out(u16 port, u8 value) override;

 private:
  void serialize_body(Archive& ar);
  // The bank bit blanks the switches, so the analog bank can share them.
  u8 switches(int index) const { return m_bank ? 0xFF : input(index); }

  u32 m_run_remainder = 0;  // 4 x master cycles not yet run, below 25
};

}  // namespace vrn::hw
