#pragma once
// What the Model 3 board sees of its network board: the window at
// 0xC0000000 (board memory, registers), the 64 KB network RAM the board
// shares with it, one exchange per video frame and the link-board facet the
// host attaches a transport to. The interface, NetBoardPort, lives beside
// the board itself.
#include <memory>
#include <span>

#include "base/types.h"
#include "hw/comm/net_board.h"

namespace vrn::hw::model3 {

// The simulated network board of the supported link games: `variant` 0 runs
// the register handshake, 1 skips it; `dirtdvls` is set when the set or its
// parent is "dirtdvls", `skichamp` when the set or its parent is "skichamp".
std::unique_ptr<NetBoardPort> make_sim_net_board(std::span<u8> net_ram, u8 variant, bool dirtdvls,
                                                 bool skichamp);

}  // namespace vrn::hw::model3
