#pragma once
// What the Model 3 board sees of its network board: the window at
// 0xC0000000 (board memory, registers), the 64 KB network RAM the board
// shares with it, one exchange per video frame and the link-board facet the
// host attaches a transport to.
#include <memory>
#include <span>

#include "base/types.h"

namespace vrn {
class Archive;
}
namespace vrn::hw {
class CommBoard;
}

// The network board's own header, where the build has one, declares the
// same interface beside the board itself; this one stands in until then.
#if __has_include("hw/comm/net_board.h")
#include "hw/comm/net_board.h"
#define VRN_HAS_NET_BOARD 1
#endif

namespace vrn::hw::model3 {

#ifndef VRN_HAS_NET_BOARD
class NetBoardPort {
 public:
  virtual ~NetBoardPort() = default;
  virtual void reset() = 0;
  // Offsets in the board's 64 KB window, as the machine has decoded them.
  virtual u8 read8(u32 offset) = 0;
  virtual u16 read16(u32 offset) = 0;
  virtual u32 read32(u32 offset) = 0;
  virtual void write8(u32 offset, u8 value) = 0;
  virtual void write16(u32 offset, u16 value) = 0;
  virtual void write32(u32 offset, u32 value) = 0;
  virtual u16 read_reg(u32 reg) = 0;
  virtual void write_reg(u32 reg, u16 value) = 0;
  // Once per video frame, after the PowerPC's frame.
  virtual void exchange_frame() = 0;
  virtual void serialize(Archive& ar) = 0;
  virtual CommBoard* comm_board() = 0;
};
#endif

// The simulated network board of the supported link games: `variant` 0 runs
// the register handshake, 1 skips it; `dirtdvls` is set when the set or its
// parent is "dirtdvls", `skichamp` when the set is "skichamp". Empty when
// this build has no network board.
std::unique_ptr<NetBoardPort> make_sim_net_board(std::span<u8> net_ram, u8 variant, bool dirtdvls,
                                                 bool skichamp);

}  // namespace vrn::hw::model3
