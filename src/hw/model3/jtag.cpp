/*
 * Steps a chain of up to seventeen devices by clock edges. A rising edge acts on the TAP state the
 * chain is in and then moves to the next state, while a falling edge presents the output bit and
 * carries out the updates. The devices share one state but each has its own shift register, and
 * the bit leaving one enters the next. configure() gives the devices their codes for a board step,
 * and a sink, when set, receives the mode words.
 */
#include "hw/model3/jtag.h"

#include "state/archive.h"

namespace vrn::hw::model3 {

namespace {

// Per device: has an identification code, mode-word index.
constexpr struct {
  u8 has_idcode;
  u8 modeword;
} fixed[JtagChain::max_devices] = {
    {1, 4}, {1, 0}, {1, 1}, {1, 2}, {0, 0xFF}, {1, 3}, {1, 0xFF}, {0, 0xFF}, {0, 0xFF},
    {0, 0xFF}, {1, 0xFF}, {0, 0xFF}, {1, 0xFF}, {1, 0xFF}, {0, 0xFF}, {0, 0xFF}, {0, 0xFF},
};

struct Codes {
  u32 device;
  u32 code[4];  // steps 1.0, 1.5, 2.0, 2.1
};
constexpr Codes codes[] = {
    {0, {0x116C7057, 0x316C7057, 0x416C7057, 0x516C7057}},
    {1, {0x216C3057, 0x316C3057, 0x416C3057, 0x416C3057}},
    {2, {0x116C4057, 0x216C4057, 0x316C4057, 0x316C4057}},
    {3, {0x216C5057, 0x316C5057, 0x416C5057, 0x516C5057}},
    {5, {0x116C6057, 0x216C6057, 0x316C6057, 0x316C6057}},
    {6, {0x116C6057, 0x216C6057, 0x316C6057, 0x316C6057}},
    {10, {0, 0, 0x416C5057, 0x516C5057}},
    {12, {0, 0, 0x316C6057, 0x316C6057}},
    {13, {0, 0, 0x316C6057, 0x316C6057}},
};

// The TAP controller's successor state for TMS 0 and TMS 1.
constexpr u8 next_state[16][2] = {
    {1, 0}, {1, 2}, {3, 9}, {4, 5}, {4, 5}, {6, 8}, {6, 7}, {4, 8},
    {1, 2}, {10, 0}, {11, 12}, {11, 12}, {13, 15}, {13, 14}, {11, 15}, {1, 2},
};

// The values index next_state. Five rising edges with TMS 1 lead from shift_dr to
// test_logic_reset: 4, 5, 8, 2, 9, 0.
enum : u8 {
  test_logic_reset = 0, capture_dr = 3, shift_dr = 4, update_dr = 8, capture_ir = 10,
  shift_ir = 11, update_ir = 15,
};

}  // namespace

JtagChain::JtagChain() {
  for (u32 i = 0; i < max_devices; ++i) {
    m_devices[i].has_idcode = fixed[i].has_idcode;
    m_devices[i].modeword = fixed[i].modeword;
    reset_device(m_devices[i]);
  }
}

void JtagChain::configure(u32 step) {
  const u32 column = step == 0x15 ? 1 : step == 0x20 ? 2 : step == 0x21 ? 3 : 0;
  m_count = column >= 2 ? 17 : 10;
  // The table lists only some devices, so the codes of the rest must be zeroed first. The reset
  // comes last because it loads the new code into the shift register.
  for (Device& d : m_devices) d.idcode = 0;
  for (const Codes& c : codes) m_devices[c.device].idcode = c.code[column];
  for (Device& d : m_devices) reset_device(d);
}

void JtagChain::reset_device(Device& d) {
  if (d.has_idcode) {
    d.ir = ir_idcode;
    d.shift = d.idcode;
    d.length = 32;
  } else {
    d.ir = ir_bypass;
    d.shift = 0;
    d.length = 1;
  }
}

void JtagChain::reset() {
  m_state = test_logic_reset;
  for (Device& d : m_devices) reset_device(d);
}

void JtagChain::clock(u8 tck, u8 tms, u8 tdi, u8 trst) {
  if (!trst) {
    for (Device& d : m_devices) reset_device(d);
    return;
  }
  if (tck == m_tck) return;
  m_tck = tck;
  if (tck) {
    switch (m_state) {
      case test_logic_reset:
        for (Device& d : m_devices) reset_device(d);
        break;
      case capture_dr:
        for (Device& d : m_devices) {
          if (d.has_idcode && d.ir == ir_idcode) {
            d.shift = d.idcode;
            d.length = 32;
          } else if (d.has_idcode && d.ir == ir_modeword) {
            // Loads the word latched last, so the game can shift out the old mode word while it
            // shifts in the new one.
            d.shift = d.latched;
            d.length = 32;
          } else {
            d.shift = 0;
            d.length = 1;
          }
        }
        break;
      case shift_dr:
      case shift_ir: {
        u64 in = tdi & 1;
        for (u32 i = 0; i < m_count; ++i) {
          Device& d = m_devices[i];
          const u64 out = d.shift & 1;
          // The new bit enters at the top of this device's register, so length must stay within 1
          // to 32.
          d.shift = (d.shift >> 1) | (in << (d.length - 1));
          in = out;
        }
        break;
      }
      case capture_ir:
        for (Device& d : m_devices) {
          d.length = d.has_idcode ? 5 : 4;
          d.shift = d.has_idcode ? 1 : 9;
        }
        break;
      default:
        break;
    }
    m_state = next_state[m_state & 15][tms & 1];
    return;
  }
  switch (m_state) {
    case shift_dr:
    case shift_ir:
      // The last device's low bit goes out before the next rising edge shifts it away, so the
      // first bit read is bit 0 of the captured value.
      m_tdo = u8(m_devices[m_count - 1].shift & 1);
      break;
    case update_dr:
      for (Device& d : m_devices) {
        if (!d.has_idcode || d.ir != ir_modeword) continue;
        d.latched = u32(d.shift);
        if (d.modeword != no_modeword && m_sink) m_sink->set_modeword(d.modeword, d.latched);
      }
      break;
    case update_ir:
      for (Device& d : m_devices) d.ir = u8(d.shift);
      break;
    default:
      break;
  }
}

void JtagChain::serialize(Archive& ar) {
  ar.io_u8(m_state);
  ar.io_u8(m_tck);
  ar.io_u8(m_tdo);
  ar.io_u32(m_count);
  for (Device& d : m_devices) {
    ar.io_u64(d.shift);
    ar.io_u32(d.length);
    ar.io_u8(d.ir);
    ar.io_u32(d.idcode);
    ar.io_u32(d.latched);
  }
  if (!ar.loading()) return;
  // A zero count would index before the first device, and a zero length would make the shift in
  // clock() undefined.
  bool bad = m_count < 1 || m_count > max_devices;
  for (Device& d : m_devices) bad = bad || d.length < 1 || d.length > 32;
  m_state &= 15;
  if (bad) {
    ar.fail();
    m_count = 10;
    for (Device& d : m_devices) reset_device(d);
  }
}

}  // namespace vrn::hw::model3
