// The host bridge's configuration cycles and the SCSI controller's SCRIPTS
// processor.
#include "hw/model3/pci.h"

#include "app/log.h"
#include "hw/model3/irq_latch.h"
#include "state/archive.h"

namespace vrn::hw::model3 {

// ---------------------------------------------------------------------------
// Mpc10xBridge

void Mpc10xBridge::add_device(u32 number, PciDevice* device) {
  // Entries past max_devices are dropped without a message. A number added twice keeps both
  // entries, but find returns the one added first.
  if (m_count < max_devices) m_devices[m_count++] = {number, device};
}

PciDevice* Mpc10xBridge::find(u32 number) const {
  for (u32 i = 0; i < m_count; ++i)
    if (m_devices[i].number == number) return m_devices[i].device;
  return nullptr;
}

// The fields sit where byte reversal puts them, with the register in the top byte. For example
// 0x04680080 selects register 0x04 on bus 0, device 13, function 0. The low byte is ignored.
void Mpc10xBridge::write_address(u32 v) {
  m_register = v >> 24;
  m_bus = (v >> 8) & 0xFF;
  m_device = (v >> 19) & 0x1F;
  m_function = (v >> 16) & 7;
  // The bus number is logged but not used for routing: find goes by device number alone, so an
  // access to another bus still reaches the device with that number here.
  if (m_bus != 0 && log::level() <= log::debug)
    log::write(log::debug, "model3: MPC10x access to PCI bus %u", m_bus);
}

u32 Mpc10xBridge::read_data(u32 width, u32 offset) {
  // Device 0 is the bridge itself, answered from m_regs; other numbers go to the attached devices.
  if (m_device == 0) {
    const u32 bytes = width == 32 ? 4 : width == 16 ? 2 : 0;
    u32 v = 0;
    // The first byte ends up most significant and the index wraps at 256. After reset, a 32-bit
    // read of register 0 on an MPC106 gives 0x57100200.
    for (u32 i = 0; i < bytes; ++i) v = v << 8 | m_regs[(m_register + offset + i) & 0xFF];
    return v;
  }
  // Dropping the low bits makes registers 0x00 to 0x0F index 0 and 0x10 to 0x1F index 4, the two
  // indices the SCSI controller's handlers test for.
  const u32 reg = (m_register >> 2) & 0x3C;
  if (PciDevice* d = find(m_device)) return d->read_config(m_device, reg, width, offset);
  if (log::level() <= log::debug)
    log::write(log::debug, "model3 pci: read from unknown device %u reg %02x", m_device, reg);
  return 0;
}

void Mpc10xBridge::write_data(u32 width, u32 offset, u32 value) {
  if (m_device == 0) {
    const u32 bytes = width == 32 ? 4 : 2;
    for (u32 i = 0; i < bytes; ++i)
      m_regs[(m_register + offset + i) & 0xFF] = u8(value >> (8 * (bytes - 1 - i)));
    return;
  }
  const u32 reg = (m_register >> 2) & 0x3C;
  if (PciDevice* d = find(m_device)) {
    d->write_config(m_device, reg, width, offset, value);
    return;
  }
  if (log::level() <= log::debug)
    log::write(log::debug, "model3 pci: write to unknown device %u reg %02x = %08x", m_device, reg, value);
}

void Mpc10xBridge::write_register_byte(u32 offset, u8 value) {
  m_regs[offset & 0xFF] = value;
  if ((offset & 0xFF) == 0xA8 && (value & 0x20))
    log::write_once(log::warn, "model3: MPC10x little endian mode not implemented");
}

// Bytes 0x02 and others depend on m_type, so set_type has to come before this call. The device
// list and the type survive a reset.
void Mpc10xBridge::reset() {
  m_regs.fill(0);
  m_regs[0x00] = 0x57;
  m_regs[0x01] = 0x10;
  m_regs[0x02] = m_type == mpc106 ? 2 : 1;
  m_regs[0x04] = 0x06;
  m_regs[0x06] = 0x80;
  m_regs[0x0A] = 0x06;
  m_regs[0xA9] = 0xFF;
  m_regs[0xAA] = 0x10;
  m_regs[0xAC] = 0x0C;
  m_regs[0xAE] = 0x0C;
  m_regs[0xAF] = 0x06;
  m_regs[0xBB] = 0x04;
  m_regs[0xF0] = 0x02;
  m_regs[0xF1] = 0xFF;
  m_regs[0xF6] = 0x03;
  m_regs[0xFC] = 0x10;
  if (m_type == mpc106) {
    m_regs[0x0D] = 0x08;
    m_regs[0x72] = 0xCD;
    m_regs[0xC1] = 0x01;
    m_regs[0xE0] = 0xFF;
    m_regs[0xE1] = 0x0F;
    m_regs[0xE2] = 0x42;
    m_regs[0xEA] = 0x20;
  }
  m_bus = m_device = m_function = m_register = 0;
}

// The type and the device list are not in the state: they belong to the machine's setup and must
// already match when a state is loaded.
void Mpc10xBridge::serialize(Archive& ar) {
  ar.io_bytes(m_regs.data(), m_regs.size());
  ar.io_u32(m_bus);
  ar.io_u32(m_device);
  ar.io_u32(m_function);
  ar.io_u32(m_register);
}

// ---------------------------------------------------------------------------
// Scsi53c810

u32 Scsi53c810::read_config(u32, u32 reg, u32 width, u32 offset) {
  // Only index 0, the identification word, answers, and not to byte reads. It is returned
  // byte-reversed: 0x00100100 is PCI's 0x00011000, and a 16-bit read takes its upper half at
  // offset 0 and its lower half at offset 2.
  if (width == 8 || reg != 0) return 0;
  if (width == 16) return offset & 2 ? 0x0100 : 0x0010;
  return 0x00100100;
}

void Scsi53c810::write_config(u32, u32 reg, u32, u32, u32 value) {
  // In the byte-reversed order read_config answers in, the low byte is the top byte of the base
  // address, and it is all that is kept.
  if (reg == 4) m_pci_base = u8(value);
}

// Registers with a working copy are rebuilt from it, because SCRIPTS change those copies without
// touching m_file. The rest come straight from m_file.
u8 Scsi53c810::read(u32 r) {
  if (r >= register_count) {
    log::write_once(log::warn, "53C810: read from invalid register %02X", r);
    return 0;
  }
  switch (r) {
    case 0x0C: {
      // Reading this register has side effects: it drops the interrupt bit in ISTAT, the
      // single-step bit in DSTAT and the latched interrupt. The value is taken first so the reader
      // still sees why it was interrupted.
      const u8 v = m_dstat;
      m_istat &= u8(~0x01);
      m_dstat &= u8(~0x08);
      if (m_latch) m_latch->acknowledge(m_irq_bit);
      return v;
    }
    case 0x14: return m_istat;
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: return u8(m_temp >> (8 * (r & 3)));
    // DBC has only three bytes; the fourth address of the group, 0x27, is the command byte.
    case 0x24: case 0x25: case 0x26: return u8(m_dbc >> (8 * (r & 3)));
    case 0x27: return m_dcmd;
    case 0x2C: case 0x2D: case 0x2E: case 0x2F: return u8(m_dsp >> (8 * (r & 3)));
    case 0x30: case 0x31: case 0x32: case 0x33: return u8(m_dsps >> (8 * (r & 3)));
    case 0x38: return m_dmode;
    case 0x39: return m_dien;
    case 0x3B: return m_dcntl;
    default: return m_file[r];
  }
}

namespace {
// Index 0 is the least significant byte: index 1 with value 0xAA turns 0x11223344 into 0x1122AA44.
void set_byte(u32& word, u32 index, u8 value) {
  const u32 shift = 8 * index;
  word = (word & ~(0xFFu << shift)) | u32(value) << shift;
}
}  // namespace

void Scsi53c810::write(u32 r, u8 v) {
  if (r >= register_count) {
    log::write_once(log::warn, "53C810: write to invalid register %02X", r);
    return;
  }
  m_file[r] = v;
  switch (r) {
    case 0x14: m_istat = v; return;
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: set_byte(m_temp, r & 3, v); return;
    case 0x24: case 0x25: case 0x26: set_byte(m_dbc, r & 3, v); return;
    case 0x27: m_dcmd = v; return;
    case 0x2C: case 0x2D: case 0x2E: set_byte(m_dsp, r & 3, v); return;
    case 0x2F:
      // The top byte of DSP is the trigger, so the other three must be in place before it. It also
      // clears a halt. With bit 0 of DMODE set the run waits for a start through DCNTL instead.
      set_byte(m_dsp, 3, v);
      m_halted = 0;
      if (!(m_dmode & 1)) start(running);
      return;
    case 0x30: case 0x31: case 0x32: case 0x33: set_byte(m_dsps, r & 3, v); return;
    case 0x38: m_dmode = v; return;
    case 0x39: m_dien = v; return;
    case 0x3B:
      m_dcntl = v;
      // Both bits together step one instruction and 0x04 alone starts a run. Neither clears a
      // halt, so a run started this way on a halted controller ends at once in run_slice.
      if ((v & 0x14) == 0x14) start(stepping);
      else if (v & 0x04) start(running);
      return;
    default:
      return;
  }
}

// SCRIPTS are little-endian in memory, hence the swaps: bytes 10 00 00 C0 give command 0xC0 and
// count 0x10. DSP stays on the instruction until copy_move has finished it.
void Scsi53c810::fetch() {
  const u32 w = __builtin_bswap32(m_bus->read32(m_dsp));
  m_dbc = w & 0xFFFFFF;
  m_dcmd = u8(w >> 24);
  m_dsps = __builtin_bswap32(m_bus->read32(m_dsp + 4));
}

bool Scsi53c810::execute() {
  if ((m_dcmd & 0xE0) == 0xC0) {
    // A Memory Move has a third word, its destination. Here it is only set up; run_slice sees
    // m_in_move and lets copy_move do the copying, over several slices if needed.
    m_temp = __builtin_bswap32(m_bus->read32(m_dsp + 8));
    if (log::level() <= log::trace)
      log::write(log::trace, "53C810: Move Memory %08X -> %08X, %X", m_dsps, m_temp, m_dbc);
    m_in_move = 1;
    return true;
  }
  if ((m_dcmd & 0xF8) == 0x98) {
    // Interrupt reports success although it halts: the run ends on run_slice's next pass, which
    // finds m_halted set. The status bits are set in any case, the interrupt line only if DIEN
    // allows it.
    m_istat |= 0x01;
    m_dstat |= 0x04;
    m_halted = 1;
    if (m_dien & 0x04) raise();
    if ((m_dbc & 0x100000) && log::level() <= log::warn)
      log::write_once(log::warn, "53C810: INTFLY instruction not emulated");
    return true;
  }
  if (log::level() <= log::debug)
    log::write(log::debug, "53C810: unrecognized instruction (%02X%06X, DSP=%08X)", m_dcmd, m_dbc, m_dsp);
  return false;
}

// The Move's words, then its last bytes, from DSPS to TEMP (both advancing,
// DBC counting down) until the slice ends at `end`; then DSP steps over the
// instruction.
void Scsi53c810::copy_move(u64 end) {
  // The clock is checked before every word, so a slice can end in mid-Move and the registers alone
  // say where to resume. A count of 10 goes as two words and then two single bytes.
  while (m_dbc >= 4 && m_clock->total() < end) {
    m_bus->write32(m_temp, m_bus->read32(m_dsps));
    m_dsps += 4;
    m_temp += 4;
    m_dbc -= 4;
    m_clock->charge(BusClock::word);
  }
  while (m_dbc > 0 && m_dbc < 4 && m_clock->total() < end) {
    m_bus->write8(m_temp, m_bus->read8(m_dsps));
    ++m_dsps;
    ++m_temp;
    --m_dbc;
    // A single byte costs as much bus time as a whole word.
    m_clock->charge(BusClock::word);
  }
  // Bytes left mean the slice ran out, and m_in_move stays set for the next one. A Move with a
  // count of 0 passes straight through and just steps DSP over its three words.
  if (m_dbc != 0) return;
  m_dsp += 12;
  m_in_move = 0;
}

void Scsi53c810::raise() {
  if (m_latch) m_latch->raise(m_irq_bit);
}

void Scsi53c810::start(Active how) {
  // Words of a transfer (a Move's own, or the Real3D's DMA) that write the
  // start are refused: the running program goes on where it was.
  if (!m_bus || m_clock->copying || busy()) {
    if (m_bus && log::level() <= log::warn)
      log::write_once(log::warn, "53C810: SCRIPTS started inside a bus transfer; refused");
    return;
  }
  m_active = how;
  m_run_left = how == stepping ? 1 : max_run;
  m_in_move = 0;
  // The first slice runs inside the register write that started it; if work is left, busy() stays
  // true and the board calls continue_run.
  run_slice();
}

// Up to a slice of work on the board, the whole run on its own: the Move in
// progress, then instructions until the run's count, an Interrupt or an
// unrecognised instruction ends it.
void Scsi53c810::run_slice() {
  // While this is set, a copied word that lands on a start register, here or in the Real3D's DMA,
  // cannot start a second transfer inside this one.
  m_clock->copying = true;
  const u64 end = m_clock->slice_end();
  while (busy() && m_clock->total() < end) {
    // Checked before the run's count, so the Move of the last permitted instruction is still
    // copied in full.
    if (m_in_move) {
      copy_move(end);
      continue;
    }
    // A single step runs its instruction even on a halted controller.
    if (m_run_left == 0 || (m_halted && m_active == running)) {
      finish_run();
      break;
    }
    --m_run_left;
    fetch();
    m_clock->charge(3 * BusClock::word);
    if (!execute()) {
      finish_run();
      break;
    }
  }
  m_clock->copying = false;
}

void Scsi53c810::finish_run() {
  // Read before m_active is cleared. Only a single step reports its end through ISTAT and DSTAT;
  // an ordinary run stops silently.
  const bool stepped = m_active == stepping;
  m_active = idle;
  m_run_left = 0;
  m_in_move = 0;
  if (!stepped) return;
  m_istat |= 0x01;
  m_dstat |= 0x08;
  if (m_dien & 0x08) raise();
}

// The working copies and the run are cleared with the register file, but m_pci_base and the wiring
// are kept.
void Scsi53c810::reset() {
  m_file.fill(0);
  m_file[0x00] = 0xC0;
  m_file[0x0C] = 0x80;
  m_file[0x0F] = 0x02;
  m_file[0x18] = 0xFF;
  m_file[0x19] = 0xF0;
  m_file[0x1A] = 0x01;
  m_file[0x46] = 0x60;
  m_file[0x47] = 0x0F;
  m_file[0x4C] = 0x03;
  m_temp = m_dsp = m_dsps = m_dbc = 0;
  m_dcmd = m_dcntl = m_dmode = m_dien = m_istat = 0;
  m_halted = 0;
  m_dstat = 0x80;
  m_active = idle;
  m_run_left = 0;
  m_in_move = 0;
}

void Scsi53c810::serialize(Archive& ar) {
  ar.io_bytes(m_file.data(), m_file.size());
  ar.io_u32(m_temp);
  ar.io_u32(m_dsp);
  ar.io_u32(m_dsps);
  ar.io_u32(m_dbc);
  ar.io_u8(m_dcmd);
  ar.io_u8(m_dcntl);
  ar.io_u8(m_dmode);
  ar.io_u8(m_dstat);
  ar.io_u8(m_dien);
  ar.io_u8(m_istat);
  ar.io_u8(m_halted);
  ar.io_u8(m_pci_base);
  // A run in flight: what it is, what it may still begin, the Move it copies.
  if (ar.version() >= transfer_state_version) {
    ar.io_u8(m_active);
    ar.io_u32(m_run_left);
    ar.io_u8(m_in_move);
  } else if (ar.loading()) {
    // States older than transfer_state_version carry no run, so they load as idle.
    m_active = idle;
    m_run_left = 0;
    m_in_move = 0;
  }
  if (ar.loading()) {
    // The count is 24 bits wide in the registers; a larger one could never come from fetch or a
    // register write.
    m_dbc &= 0xFFFFFF;
    m_halted = m_halted ? 1 : 0;
    // A Move without a run would never be finished, and a run without a bus would have nothing to
    // read from. The fields are also set to idle so that nothing acts on the refused values.
    if (m_active > stepping || m_run_left > max_run || m_in_move > 1 || (m_active == idle && m_in_move) ||
        (m_active != idle && !m_bus)) {
      ar.fail();
      m_active = idle;
      m_run_left = 0;
      m_in_move = 0;
    }
  }
}

}  // namespace vrn::hw::model3
