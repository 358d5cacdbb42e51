// The network board the machine builds for its link games: the simulated
// board, reading the game's link settings from the machine's network RAM.
#include "hw/model3/netboard_port.h"

namespace vrn::hw::model3 {

std::unique_ptr<NetBoardPort> make_sim_net_board(std::span<u8> net_ram, u8 variant, bool dirtdvls,
                                                 bool skichamp) {
  return std::make_unique<SimNetBoard>(std::span<const u8>(net_ram), variant, dirtdvls, skichamp);
}

}  // namespace vrn::hw::model3
