#pragma once
// The Model 3 board's interrupt latch: a pending word, the mask the game
// writes, and the one interrupt line into the PowerPC. Bits above bit 7
// (the Real3D DMA and the SCSI controller) assert the line whatever the mask.
#include <functional>

#include "base/types.h"

namespace vrn::hw::model3 {

struct IrqLatch {
  static constexpr u32 display_start = 0x0D;  // bits 0, 2 and 3
  static constexpr u32 vblank = 0x02;
  static constexpr u32 sound = 0x40;
  static constexpr u32 dma = 0x100;  // Real3D DMA and SCSI
  static constexpr u32 unmaskable = 0xFFFFFF00;

  u32 enable = 0;
  u32 pending = 0;
  bool line = false;
  std::function<void(bool)> output;

  // The line is sent again on every raise that finds an enabled bit, even
  // when it is already up.
  void raise(u32 bits) {
    pending |= bits;
    if ((pending & (enable | unmaskable)) != 0) {
      line = true;
      if (output) output(true);
    }
  }
  void acknowledge(u32 bits) {
    pending &= ~bits;
    if ((pending & (enable | unmaskable)) != 0) return;
    line = false;
    if (output) output(false);
  }
};

}  // namespace vrn::hw::model3
