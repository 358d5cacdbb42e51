#pragma once
// The account of the work the board's devices do on their own: the words
// its two bus masters (the Real3D's DMA engine and the SCSI controller's
// SCRIPTS processor) move over PCI, and the texels the Real3D's texture unit
// writes. The unit is the time of one texel, a quarter of a 66 MHz bus
// cycle; a 32-bit word over the 33 MHz PCI bus takes eight.
//
// On the board the PowerPC waits for that work (the board turns what is
// owed into cycles the CPU is held, while the events of the frame go on), a
// long transfer goes in slices between those events, and a transfer that
// another one's words would start is refused. A device on its own (a test,
// a tool) does all its work at once.
#include <functional>

#include "base/types.h"

namespace vrn::hw::model3 {

// The first state version that holds the transfers in flight and the
// PowerPC's wait for them; older images load with none.
inline constexpr u32 transfer_state_version = 4;

class BusClock {
 public:
  static constexpr u64 texel = 1;
  static constexpr u64 word = 8;
  // One slice of a long transfer: 1,024 words, under a line of the frame.
  static constexpr u64 slice = 1024 * word;
  // The most texture work one upload or one run of the texture FIFO may
  // ask for, and what the texture unit takes while the PowerPC has not yet
  // waited for earlier work: twice the texels of the texture RAM.
  static constexpr u64 max_upload = u64(2048) * 2048 * 2 * texel;

  // Work in slices from now on; `on_charge` is called when work starts to
  // be owed (the board ends the PowerPC's run there).
  void set_board(std::function<void()> on_charge) {
    m_sliced = true;
    m_on_charge = std::move(on_charge);
  }
  bool sliced() const { return m_sliced; }

  void charge(u64 units) {
    const bool first = m_owed == 0;
    m_owed += units;
    m_total += units;
    if (first && m_on_charge) m_on_charge();
  }
  // Work not yet waited for.
  u64 owed() const { return m_owed; }
  // Every unit charged since construction: the board's own measure of the
  // host work its devices did.
  u64 total() const { return m_total; }
  // The owed work, now handed to the board.
  u64 take() {
    const u64 n = m_owed;
    m_owed = 0;
    return n;
  }
  // The total a slice of a transfer started now may run up to: one slice
  // on the board, everything on its own.
  u64 slice_end() const { return m_sliced ? m_total + slice : ~u64(0); }
  // The texture work an upload may ask for now.
  u64 upload_allowance() const {
    if (!m_sliced) return max_upload;
    return m_owed >= max_upload ? 0 : max_upload - m_owed;
  }
  void reset() {
    m_owed = 0;
    copying = false;
  }

  // A bus master is moving words: a start that its words write is refused.
  bool copying = false;

 private:
  bool m_sliced = false;
  u64 m_owed = 0;
  u64 m_total = 0;
  std::function<void()> m_on_charge;
};

}  // namespace vrn::hw::model3
