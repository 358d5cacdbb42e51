// This build's network board: none yet. The machine then runs its link games
// stand-alone, with the placeholder link board.
#include "hw/model3/netboard_port.h"

namespace vrn::hw::model3 {

std::unique_ptr<NetBoardPort> make_sim_net_board(std::span<u8>, u8, bool, bool) { return nullptr; }

}  // namespace vrn::hw::model3
