#pragma once
// The PowerPC's way to its PCI devices: an MPC105 (steps 1.0 and 1.5) or
// MPC106 (steps 2.0 and 2.1) host bridge, and the NCR 53C810 SCSI controller
// as far as the games use it: a SCRIPTS processor running Memory Move and
// Interrupt instructions over the PowerPC bus.
#include <array>

#include "base/types.h"
#include "cpu/bus.h"
#include "hw/model3/bus_clock.h"

namespace vrn {
class Archive;
}

namespace vrn::hw::model3 {

struct IrqLatch;

class PciDevice {
 public:
  virtual ~PciDevice() = default;
  // `reg` is the register index the bridge derived; `width` in bits;
  // `offset` the byte offset of the data access.
  virtual u32 read_config(u32 device, u32 reg, u32 width, u32 offset) = 0;
  virtual void write_config(u32 device, u32 reg, u32 width, u32 offset, u32 value) = 0;
};

class Mpc10xBridge {
 public:
  static constexpr u32 mpc105 = 261;
  static constexpr u32 mpc106 = 262;
  static constexpr u32 max_devices = 8;

  struct Entry {
    u32 number = 0;
    PciDevice* device = nullptr;
  };

  void set_type(u32 type) { m_type = type; }
  u32 type() const { return m_type; }
  void clear_devices() { m_count = 0; }
  void add_device(u32 number, PciDevice* device);

  // The configuration address as the PowerPC wrote it (PCI's little-endian
  // word byte-reversed).
  void write_address(u32 value);
  u32 read_data(u32 width, u32 offset);
  void write_data(u32 width, u32 offset, u32 value);
  // The MPC105's register file at 0xF8000000.
  void write_register_byte(u32 offset, u8 value);
  void reset();
  void serialize(Archive& ar);

  std::array<u8, 256> m_regs{};
  u32 m_bus = 0, m_device = 0, m_function = 0, m_register = 0;

 private:
  PciDevice* find(u32 number) const;

  u32 m_type = mpc105;
  std::array<Entry, max_devices> m_devices{};
  u32 m_count = 0;
};

// A run of SCRIPTS moves words over the PowerPC bus as a bus master: on the
// board it costs the bus time of every word and instruction fetch, and a
// long run goes on in slices between the board's events (the Move in
// progress keeps its source and destination in DSPS and TEMP and the bytes
// left in DBC).
class Scsi53c810 final : public PciDevice {
 public:
  static constexpr u32 register_count = 0x60;
  static constexpr u32 max_run = 100;  // instructions per start

  Scsi53c810() = default;
  // Its own clock stands in for the board's until `wire`.
  Scsi53c810(const Scsi53c810&) = delete;
  Scsi53c810& operator=(const Scsi53c810&) = delete;

  void wire(cpu::ppc::PpcBus* bus, IrqLatch* latch, u32 irq_bit, BusClock* clock = nullptr) {
    m_bus = bus;
    m_latch = latch;
    m_irq_bit = irq_bit;
    m_clock = clock ? clock : &m_own_clock;
  }
  u8 read(u32 reg);
  void write(u32 reg, u8 value);
  void reset();
  void serialize(Archive& ar);
  // SCRIPTS still run (a start or a single step not yet done); the board
  // runs their next slice.
  bool busy() const { return m_active != idle; }
  void continue_run() { run_slice(); }

  u32 read_config(u32 device, u32 reg, u32 width, u32 offset) override;
  void write_config(u32 device, u32 reg, u32 width, u32 offset, u32 value) override;

  u8 pci_base() const { return m_pci_base; }
  bool halted() const { return m_halted != 0; }

  std::array<u8, register_count> m_file{};
  u32 m_temp = 0, m_dsp = 0, m_dsps = 0, m_dbc = 0;
  u8 m_dcmd = 0, m_dcntl = 0, m_dmode = 0, m_dstat = 0x80, m_dien = 0, m_istat = 0;
  u8 m_halted = 0;
  u8 m_pci_base = 0;
  // What runs: nothing, SCRIPTS started by DSP or DCNTL, or one
  // single-stepped instruction; the instructions the run may still begin;
  // and whether a Move's bytes are being copied.
  enum Active : u8 { idle = 0, running = 1, stepping = 2 };
  u8 m_active = idle;
  u32 m_run_left = 0;
  u8 m_in_move = 0;

 private:
  void fetch();
  // Starts the instruction just fetched; false when execution must stop (an
  // unrecognised instruction).
  bool execute();
  void copy_move(u64 end);
  void start(Active how);
  void run_slice();
  void finish_run();
  void raise();

  cpu::ppc::PpcBus* m_bus = nullptr;
  IrqLatch* m_latch = nullptr;
  u32 m_irq_bit = 0;
  BusClock m_own_clock;
  BusClock* m_clock = &m_own_clock;
};

}  // namespace vrn::hw::model3
