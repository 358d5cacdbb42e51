#pragma once
// The advanced Model 1 I/O board: the plain board's Z80, 315-5338A, EEPROM,
// converter and RAM, plus a Z80 CTC whose channels interrupt the Z80 through
// the daisy chain, a Z80 PIO, a light-gun interface and a 32 KB firmware
// window. Its Z80 runs at 9.8304 MHz, stepped by the owner in master cycles.
#include <array>
#include <functional>

#include "hw/model1/model1io.h"

namespace vrn::hw {

class Model1io2 final : public Model1ioBase {
 public:
  static constexpr u32 window = 0x8000;
  static constexpr u64 z80_clock = 9'830'400;
  static constexpr u64 master_clock = 25'000'000;
  // The gun coordinates read as a fixed byte until the firmware has set up
  // the gun board with this many writes.
  static constexpr u32 gun_setup_writes = 5120;

  struct CtcChannel {
    u16 control = 2;          // bit 1 reset, 2 constant follows, 5 prescaler 256,
                              // 6 counter mode, 7 interrupt, 8 waiting for a trigger
    u32 time_constant = 256;  // 1-256
    u32 counter = 256;
    u32 accumulator = 0;      // Z80 cycles towards the next prescaler step
    bool running = false;
    bool pending = false;
    bool in_service = false;
  };

  struct PioPort {
    u8 mode = 1;  // 0 output, 1 input, 2 bidirectional, 3 bit control
    u8 input = 0;
    u8 output = 0;
    u8 io_mask = 0xFF;  // bit set: an input bit (bit-control mode)
    u8 interrupt_control = 0;
    u8 interrupt_mask = 0;
    u8 vector = 0;
    u8 control_state = 0;  // 0 normal, 1 I/O mask follows, 2 interrupt mask follows
    std::function<u8()> read;
    std::function<void(u8)> write;
  };

  struct GunRange {
    u16 minimum = 0;
    u16 maximum = 0x3FF;
  };

  Model1io2();

  void set_gun_callback(int index, std::function<u16()> coordinate);

  void reset();
  // Advances the board by `master` cycles of the 25 MHz main board: the Z80,
  // then the CTC by the same Z80 cycles. Nothing runs without firmware.
  // Returns the Z80 cycles run.
  u32 run(u32 master);
  // A refused load leaves the board as it was.
  void serialize(Archive& ar);

  const CtcChannel& ctc(int channel) const { return m_ctc[size_t(channel & 3)]; }
  u8 ctc_vector_base() const { return m_ctc_vector; }
  bool ctc_line() const { return m_ctc_line != 0; }
  const PioPort& pio(int port) const { return m_pio[size_t(port & 1)]; }
  u64 run_accumulator() const { return m_run_accumulator; }
  u32 gun_board_writes() const { return m_gun_writes; }
  u8 last_drive_command() const { return m_last_drive; }

  // The owner's wiring and calibration, written directly.
  std::array<GunRange, 4> m_gun_ranges{};
  // Called with the channel number at every zero count.
  std::function<void(int)> m_ctc_zero_count;

  // The Z80's view of the board.
  u8 read8(u16 address) override;
  void write8(u16 address, u8 value) override;
  u8 port_in(u16 port) override;
  void port_out(u16 port, u8 value) override;
  // The CTC answers the Z80's interrupt cycles.
  u8 irq_acknowledge() override;
  void reti() override;

 private:
  void serialize_body(Archive& ar);

  // CTC
  void ctc_clock(u32 cycles);
  void ctc_write(int channel, u8 value);
  void ctc_update_line();
  // PIO
  u8 pio_read(PioPort& port);
  void pio_write(PioPort& port, u8 value);
  void pio_control(PioPort& port, char name, u8 value);
  // Gun interface
  u8 gun_read(u16 address);
  bool gun_off_screen(int player) const;

  std::array<CtcChannel, 4> m_ctc{};
  u8 m_ctc_vector = 0;
  u8 m_ctc_line = 0;
  std::array<PioPort, 2> m_pio{};
  std::array<u8, 2> m_pio_inputs{0xFF, 0xFF};
  std::array<std::function<u16()>, 4> m_guns;
  u32 m_gun_writes = 0;
  u8 m_last_drive = 0;
  std::array<u8, 2> m_register_pointers{};
  u64 m_run_accumulator = 0;  // in units of 1/25,000,000 of a Z80 cycle
};

}  // namespace vrn::hw
