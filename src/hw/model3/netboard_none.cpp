// The network board this build has: the simulated board of the network
// board's own files when they are part of it, else none, and the machine
// then runs its link games stand-alone with the placeholder link board.
#include "hw/model3/netboard_port.h"

namespace vrn::hw::model3 {

#ifdef VRN_HAS_NET_BOARD
std::unique_ptr<NetBoardPort> make_sim_net_board(std::span<u8> net_ram, u8 variant, bool dirtdvls,
                                                 bool skichamp) {
  return std::make_unique<SimNetBoard>(std::span<const u8>(net_ram), variant, dirtdvls, skichamp);
}
#else
std::unique_ptr<NetBoardPort> make_sim_net_board(std::span<u8>, u8, bool, bool) { return nullptr; }
#endif

}  // namespace vrn::hw::model3
