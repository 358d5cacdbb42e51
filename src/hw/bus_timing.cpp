/*
 * Finds the window that holds the address in a table of inclusive ranges, then decodes the control
 * byte that the window's index selects. An address outside the table, a block too short for the
 * index and an unlisted code all cost 0.
 */
#include "hw/bus_timing.h"

namespace vrn::hw {

int model2_wait_cycles(u32 address, std::span<const u8> wait_control) {
  struct Window {
    u32 first, last;
    u8 index;
  };
  static constexpr Window windows[] = {
      {0x000000, 0x1FFFFF, 0},     {0x500000, 0x5FFFFF, 8},     {0x900000, 0x97FFFF, 4},
      {0x1800000, 0x181BFFF, 28},  {0x1A00000, 0x1A1FFFF, 32},  {0x1C00000, 0x1C7FFFF, 36},
      {0x1C80000, 0x1CFFFFF, 40},  {0x1D00000, 0x1D7FFFF, 44},  {0x1D80000, 0x1DFFFFF, 48},
      {0x2000000, 0x3FFFFFF, 52},  {0x6000000, 0x6FFFFFF, 52},
  };
  for (const auto& w : windows) {
    if (address < w.first || address > w.last) continue;
    if (w.index >= wait_control.size()) return 0;
    const u8 control = wait_control[w.index];
    // Bit 6 turns the wait states of the window off.
    if (control & 0x40) return 0;
    // For example, 0x500010 uses byte 8; a value of 0x08 there costs 9 cycles, and 0x48 costs
    // none.
    switch (control & 0x3F) {
      case 0x02: return 3;
      case 0x04: return 6;
      case 0x08: return 9;
      case 0x10: return 12;
      default: return 0;
    }
  }
  return 0;
}

}  // namespace vrn::hw
