#pragma once
// The JTAG chain through which the game identifies and configures the
// Real3D chips: one standard TAP controller shared by every device, each
// device's instruction and data shift registers, identification codes by
// board step, and instruction 8, whose data register becomes one of the
// Real3D's mode words on Update-DR.
#include <array>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw::model3 {

class JtagModewordSink {
 public:
  virtual ~JtagModewordSink() = default;
  virtual void set_modeword(u8 index, u32 value) = 0;
};

class JtagChain {
 public:
  static constexpr u32 max_devices = 17;
  static constexpr u8 no_modeword = 0xFF;
  static constexpr u8 ir_idcode = 3;
  static constexpr u8 ir_modeword = 8;
  static constexpr u8 ir_bypass = 15;

  struct Device {
    u8 has_idcode = 0;
    u8 modeword = no_modeword;
    u64 shift = 0;
    u32 length = 1;
    u8 ir = ir_bypass;
    u32 idcode = 0;
    u32 latched = 0;
  };

  JtagChain();
  void set_sink(JtagModewordSink* sink) { m_sink = sink; }
  // The chain length and identification codes of a board step (0x10, 0x15,
  // 0x20, 0x21).
  void configure(u32 step);
  void clock(u8 tck, u8 tms, u8 tdi, u8 trst);
  u8 tdo() const { return m_tdo; }
  u8 state() const { return m_state; }
  u32 count() const { return m_count; }
  const Device& device(u32 i) const { return m_devices[i]; }
  void reset();
  void serialize(Archive& ar);

 private:
  void reset_device(Device& d);

  JtagModewordSink* m_sink = nullptr;
  u8 m_state = 0;
  u8 m_tck = 0;
  u8 m_tdo = 0;
  u32 m_count = 10;
  std::array<Device, max_devices> m_devices{};
};

}  // namespace vrn::hw::model3
