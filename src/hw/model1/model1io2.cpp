/*
 * Emulates the advanced I/O board: the Z80's memory and port maps, a four-channel timer (CTC), a
 * two-port parallel interface (PIO) and a light-gun interface. run turns main-board cycles into
 * Z80 cycles, lets the CPU execute them through the read, write and port methods, then advances
 * the timers by the same amount. A timer that reaches zero may raise the interrupt line; the CPU
 * answers through irq_acknowledge and later reti, which move the channel from pending to in
 * service and out again.
 */
#include "hw/model1/model1io2.h"

#include "app/log.h"
#include "state/archive.h"

namespace vrn::hw {

Model1io2::Model1io2() : Model1ioBase("model1io2", window) {
  // Unlike the plain board the switches ignore the bank bit.
  for (int p = 0; p <= 2; ++p) m_io.m_inputs[size_t(p)] = [this, p] { return input(p); };
  m_io.set_output_callback(3, [this](u8 v) { lamp(v); });
  m_io.m_inputs[4] = [this] { return drive_reply(); };
  m_io.set_output_callback(4, [this](u8 v) {
    m_last_drive = v;
    if (m_drive_command) m_drive_command(v);
  });
  // Port 5: data in (bit 6), chip select (bit 4), then the clock (bit 5).
  m_io.set_output_callback(5, [this](u8 v) {
    eeprom_lines(u8((v >> 6) & 1), u8((v >> 4) & 1), u8((v >> 5) & 1));
  });
  m_io.set_output_callback(6, [this](u8 v) { m_bank = u8((v >> 6) & 1); });
  m_pio[0].read = [this] { return m_pio_inputs[0]; };
  m_pio[1].read = [this] { return m_pio_inputs[1]; };
}

void Model1io2::set_gun_callback(int index, std::function<u16()> coordinate) {
  if (index >= 0 && index < int(m_guns.size())) m_guns[size_t(index)] = std::move(coordinate);
}

void Model1io2::reset() {
  reset_common();
  for (auto& c : m_ctc) c = CtcChannel{};
  m_ctc_vector = 0;
  m_ctc_line = 0;
  // Reset field by field: assigning a fresh port would drop the read callbacks the constructor
  // installed. Mode 1 is input, and a mask of 0xFF makes every line an input in mode 3.
  for (auto& p : m_pio) {
    p.mode = 1;
    p.input = 0;
    p.output = 0;
    p.io_mask = 0xFF;
    p.interrupt_control = p.interrupt_mask = p.vector = p.control_state = 0;
  }
  m_gun_writes = 0;
  m_last_drive = 0;
  m_register_pointers = {};
  m_run_accumulator = 0;
}

u32 Model1io2::run(u32 master) {
  if (!has_firmware()) return 0;
  m_run_accumulator += u64(master) * z80_clock;
  const u64 cycles = m_run_accumulator / master_clock;
  m_run_accumulator %= master_clock;
  if (cycles == 0) return 0;
  m_cpu.run(i32(cycles));
  // The timers follow the CPU slice, so an interrupt raised here is first seen by the Z80 in a
  // later call.
  ctc_clock(u32(cycles));
  return u32(cycles);
}

// ---------------------------------------------------------------------------
// CTC

void Model1io2::ctc_clock(u32 cycles) {
  for (int n = 0; n < 4; ++n) {
    CtcChannel& c = m_ctc[size_t(n)];
    // Bit 6 selects counter mode, which needs outside pulses, and bit 1 holds the channel in
    // reset; neither advances with the clock.
    if (!c.running || (c.control & 0x42)) continue;
    const u32 prescaler = (c.control & 0x20) ? 256 : 16;
    c.accumulator += cycles;
    // With prescaler 16 and a time constant of 2, 40 cycles take the counter from 2 to 1, then
    // reload it to 2 at the zero count, leaving 8 cycles for the next call.
    while (c.accumulator >= prescaler) {
      c.accumulator -= prescaler;
      if (c.counter > 1) {
        --c.counter;
        continue;
      }
      // Zero count (a counter of 0 can only come from a loaded state).
      c.counter = c.time_constant;
      if (c.control & 0x80) {
        // Pending is a flag, not a count: further zero counts before the acknowledge merge into
        // one interrupt.
        c.pending = true;
        ctc_update_line();
      }
      if (m_ctc_zero_count) m_ctc_zero_count(n);
    }
  }
}

void Model1io2::ctc_write(int channel, u8 value) {
  CtcChannel& c = m_ctc[size_t(channel)];
  // Tested first because bit 2 of the last control word makes the next byte a time constant,
  // whatever its bit 0 says. A zero stands for 256.
  if (c.control & 0x04) {
    c.time_constant = value ? value : 256;
    c.counter = c.time_constant;
    c.accumulator = 0;
    c.control &= u16(~0x06);
    // A timer waiting for its trigger input never starts: nothing drives it.
    if ((c.control & 0x08) && !(c.control & 0x40)) {
      // Bit 8 lies above the eight bits a program can write, so it marks the wait for a trigger
      // without clashing; the next control word overwrites it.
      c.control |= 0x100;
      c.running = false;
    } else {
      c.running = true;
    }
  } else if (value & 0x01) {
    if (value & 0x02) c.running = false;
    c.control = value;
    if (!(value & 0x80) && c.pending) {
      c.pending = false;
      c.in_service = false;
      ctc_update_line();
    }
  } else if (channel == 0) {
    // Only channel 0 takes the vector; the chip adds the channel number.
    m_ctc_vector = u8(value & 0xF8);
  }
}

void Model1io2::ctc_update_line() {
  // The daisy chain: a channel in service blocks every channel behind it.
  u8 line = 0;
  for (const auto& c : m_ctc) {
    if (c.in_service) break;
    if (c.pending) {
      line = 1;
      break;
    }
  }
  // The CPU is told of changes alone, so the counter counts rising edges rather than zero counts.
  if (line == m_ctc_line) return;
  m_ctc_line = line;
  if (line) ++m_counters.ctc_interrupts;
  m_cpu.set_irq_line(line != 0);
}

u8 Model1io2::irq_acknowledge() {
  for (size_t n = 0; n < m_ctc.size(); ++n) {
    CtcChannel& c = m_ctc[n];
    if (c.in_service) break;
    if (c.pending) {
      // Marking the channel in service drops the line; an earlier channel can still raise it and
      // nest. With vector 0x40, channel 3 returns 0x46.
      c.pending = false;
      c.in_service = true;
      ctc_update_line();
      return u8(m_ctc_vector | (n * 2));
    }
  }
  return m_ctc_vector;
}

// Nested channels have lower numbers than those they interrupt, so the first one in service is the
// innermost. Updating the line afterwards can let through a request that was blocked behind it.
void Model1io2::reti() {
  for (auto& c : m_ctc) {
    if (c.in_service) {
      c.in_service = false;
      ctc_update_line();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// PIO

u8 Model1io2::pio_read(PioPort& port) {
  if (port.mode == 0) return port.output;
  if (port.read) port.input = port.read();
  // Mask bits set to 1 are inputs. Output 0xA5, mask 0x0F and input 0x3C read as 0xA0 | 0x0C =
  // 0xAC.
  if (port.mode == 3) return u8((port.output & ~port.io_mask) | (port.input & port.io_mask));
  return port.input;
}

void Model1io2::pio_write(PioPort& port, u8 value) {
  port.output = value;
  if (port.mode != 1 && port.write) port.write(value);
}

void Model1io2::pio_control(PioPort& port, char name, u8 value) {
  // Mask bytes can hold any pattern, so an expected one is taken before its bits could be decoded
  // as a control word.
  if (port.control_state == 1) {
    port.io_mask = value;
    port.control_state = 0;
    return;
  }
  if (port.control_state == 2) {
    port.interrupt_mask = value;
    port.control_state = 0;
    return;
  }
  if (!(value & 0x01)) {
    port.vector = value;
    return;
  }
  switch (value & 0x0F) {
    case 0x3:
      port.interrupt_control = u8((port.interrupt_control & 0x7F) | (value & 0x80));
      break;
    case 0x7:
      port.interrupt_control = value;
      if (value & 0x10) port.control_state = 2;
      break;
    case 0xF:
      port.mode = u8(value >> 6);
      if (port.mode == 2 && name == 'B') {
        log::write_once(log::warn, "z80pio: port B was put into bidirectional mode, which the part does not have");
        port.mode = 3;
      }
      if (port.mode == 3) port.control_state = 1;
      // Bit 7 belongs to the mode here; going on would make 0xCF, which selects mode 3, look like
      // an interrupt enable.
      return;
    default:
      if (log::level() <= log::debug)
        log::write(log::debug, "z80pio: port %c ignored control word %02x", name, value);
      return;
  }
  if (value & 0x80)
    log::write_once(log::warn, "z80pio: port %c enabled interrupts, which are not modelled", name);
}

// ---------------------------------------------------------------------------
// Gun interface

bool Model1io2::gun_off_screen(int player) const {
  for (int axis = 0; axis < 2; ++axis) {
    const size_t n = size_t(player * 2 + axis);
    const GunRange& r = m_gun_ranges[n];
    // An axis without a callback or with an empty range cannot put the gun off screen; a reading
    // equal to either limit does.
    if (!m_guns[n] || r.maximum <= r.minimum) continue;
    const u16 v = m_guns[n]();
    if (v <= r.minimum || v >= r.maximum) return true;
  }
  return false;
}

u8 Model1io2::gun_read(u16 address) {
  // Until the firmware has made gun_setup_writes writes to this range the interface answers 0x80;
  // reset starts the count again.
  if (m_gun_writes < gun_setup_writes) return 0x80;
  const u32 offset = address - 0x8100u;
  if (offset < 8) {
    ++m_counters.gun_reads;
    // Even offsets give the low byte, odd the high: 0x8105 is offset 5, the high byte of
    // coordinate 2.
    const auto& gun = m_guns[offset / 2];
    const u16 v = gun ? gun() : 0;
    return (offset & 1) ? u8(v >> 8) : u8(v);
  }
  if (offset == 8) return u8(0xFC | (gun_off_screen(0) ? 1 : 0) | (gun_off_screen(1) ? 2 : 0));
  return 0xFF;
}

// ---------------------------------------------------------------------------
// The Z80's view

u8 Model1io2::read8(u16 address) {
  if (address < 0x8000) return firmware_byte(address);
  if (address >= 0xE000) return m_ram[address - 0xE000];
  if (address < 0x8010) return m_io.read(address - 0x8000);
  if (address == 0x8040) return m_eeprom.do_line() ? 0xFF : 0xBF;
  if (address == 0x8080) return 0xFF;
  if (address >= 0x8100 && address < 0x8110) return gun_read(address);
  if (address >= 0x8200 && address < 0x8208) return adc_read();
  return unmapped_read(address);
}

void Model1io2::write8(u16 address, u8 value) {
  if (address < 0x8000) return;  // the firmware ROM
  if (address >= 0xE000) {
    m_ram[address - 0xE000] = value;
  } else if (address < 0x8010) {
    m_io.write(address - 0x8000, value);
  } else if (address >= 0x8100 && address < 0x8110) {
    ++m_gun_writes;
    ++m_counters.gun_writes;
  } else if (address >= 0x8200 && address < 0x8208) {
    adc_start(address & 3);
  } else {
    unmapped_write(address, value);
  }
}

u8 Model1io2::port_in(u16 port16) {
  const u8 port = u8(port16);
  switch (port) {
    case 0x10: case 0x11: case 0x12: case 0x13:
      return u8(m_ctc[port & 3].counter);
    case 0x18: case 0x1A:
      return 0;
    case 0x19: case 0x1B: {
      u8& pointer = m_register_pointers[(port - 0x18) / 2];
      const u8 v = pointer == 1 ? 1 : 4;
      pointer = 0;
      return v;
    }
    case 0x1C: return pio_read(m_pio[0]);
    case 0x1E: return pio_read(m_pio[1]);
    case 0x1D: case 0x1F:
      return u8((m_pio[0].interrupt_control & 0xC0) | (m_pio[1].interrupt_control >> 4));
    case 0xF0:
      return 0xFF;
    case 0xF1: case 0xF4:
      if (log::level() <= log::trace)
        log::write(log::trace, "model1io2: I/O read from port %02x (pc %04x)", port, m_cpu.pc());
      return 0xFF;
    default:
      if (log::level() <= log::trace)
        log::write(log::trace, "model1io2: unhandled I/O read from port %02x (pc %04x)", port, m_cpu.pc());
      return 0xFF;
  }
}

void Model1io2::port_out(u16 port16, u8 value) {
  const u8 port = u8(port16);
  switch (port) {
    case 0x10: case 0x11: case 0x12: case 0x13:
      ctc_write(port & 3, value);
      return;
    case 0x18: case 0x1A:
      return;
    case 0x19: case 0x1B: {
      u8& pointer = m_register_pointers[(port - 0x18) / 2];
      // The first write selects a register with its low three bits; the write after a nonzero
      // selection is dropped as that register's data and returns the pointer to 0.
      pointer = pointer == 0 ? u8(value & 7) : 0;
      return;
    }
    case 0x1C: pio_write(m_pio[0], value); return;
    case 0x1E: pio_write(m_pio[1], value); return;
    case 0x1D: pio_control(m_pio[0], 'A', value); return;
    case 0x1F: pio_control(m_pio[1], 'B', value); return;
    case 0xF0: case 0xF1: case 0xF4:
      return;
    default:
      if (log::level() <= log::trace)
        log::write(log::trace, "model1io2: unhandled I/O write to port %02x = %02x (pc %04x)", port, value,
                   m_cpu.pc());
      return;
  }
}

// ---------------------------------------------------------------------------
// State

void Model1io2::serialize(Archive& ar) { load_or_keep(ar, *this, &Model1io2::serialize_body); }

void Model1io2::serialize_body(Archive& ar) {
  serialize_chips(ar);
  for (auto& c : m_ctc) {
    ar.io_u16(c.control);
    u8 padding = 0;
    ar.io_u8(padding);
    ar.io_u8(padding);
    ar.io_u32(c.time_constant);
    // The limit is 257 because a written zero is kept as 256.
    ar.check_below(c.time_constant, 257);
    ar.io_u32(c.counter);
    ar.check_below(c.counter, 257);
    ar.io_u32(c.accumulator);
    ar.check_below(c.accumulator, 256);
    u8 reserved = 0;
    ar.io_u8(reserved);
    ar.io_bool(c.running);
    ar.io_bool(c.pending);
    ar.io_bool(c.in_service);
  }
  ar.io_u8(m_ctc_vector);
  // Saved because ctc_update_line compares against it: a stale value would hide a change from the
  // CPU.
  ar.io_u8(m_ctc_line);
  for (auto& p : m_pio) {
    ar.io_u8(p.mode);
    ar.check_below(p.mode, 4);
    ar.io_u8(p.input);
    ar.io_u8(p.output);
    ar.io_u8(p.io_mask);
    ar.io_u8(p.interrupt_control);
    ar.io_u8(p.interrupt_mask);
    ar.io_u8(p.vector);
    ar.io_u8(p.control_state);
    ar.check_below(p.control_state, 3);
  }
  ar.io_bytes(m_ram.data(), m_ram.size());
  ar.io_u8(m_pio_inputs[0]);
  ar.io_u8(m_pio_inputs[1]);
  ar.io_u8(m_bank);
  ar.check_below(m_bank, 2);
  ar.io_u32(m_gun_writes);
  ar.io_u8(m_last_drive);
  ar.io_u8(m_register_pointers[0]);
  ar.io_u8(m_register_pointers[1]);
  ar.io_u64(m_run_accumulator);
  // run reduces the accumulator modulo master_clock, so a running board stays below this limit.
  ar.check_below(m_run_accumulator, master_clock);
}

}  // namespace vrn::hw
