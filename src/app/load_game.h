#pragma once
// From a request to play a game to a running machine: the ROM set is loaded
// and identified, the board built for it, its NVRAM loaded and the board
// reset; the caller gets the record, the machine and the views of it the
// rest of the program reads. Nothing of a game already running is touched,
// so a failed load leaves it as it was.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "hw/machine.h"
#include "rom/game_spec.h"
#include "rom/rom_loader.h"
#include "rom/rom_set.h"

namespace vrn::hw {
class I8251;
class Model1;
class Model2;
class Model2B;
class Model2C;
class Model2MachineBase;
class Model2Original;
class SoundBoard;
namespace model3 {
class Model3;
}
}  // namespace vrn::hw

namespace vrn {

// The running game. Every view points into the machine and lives exactly as
// long as it; at most one of the board views is set.
struct LoadedGame {
  rom::GameSpec spec;
  std::unique_ptr<hw::Machine> machine;
  hw::Model2MachineBase* model2_base = nullptr;  // Model 1 and Model 2 boards
  hw::Model2* model2 = nullptr;                  // 2A-CRX
  hw::Model2B* model2b = nullptr;                // 2B-CRX
  hw::Model2C* model2c = nullptr;                // 2C-CRX
  hw::Model2Original* model2_original = nullptr; // the base Model 2 board
  hw::Model1* model1 = nullptr;
  hw::model3::Model3* model3 = nullptr;
  // The board whose samples are played; null when the machine has none.
  hw::SoundBoard* sound_board = nullptr;
  // The main board's end of the serial link to its sound board; null on
  // Model 3.
  hw::I8251* sound_link = nullptr;
};

// Builds the machine for a record and runs its init with the ROM set; empty
// when no machine could be built (the reason is logged).
using MachineBuilder =
    std::function<std::unique_ptr<hw::Machine>(const rom::GameSpec&, rom::RomSet)>;
// The machine factory's board for the record's board kind.
std::unique_ptr<hw::Machine> build_machine(const rom::GameSpec& game, rom::RomSet roms);

// Loads `archive_path` (the set `set_name`, or the one its contents name
// when empty), builds the machine, gives it the NVRAM folder and the
// log-unmapped flag, loads its NVRAM and resets it. On failure `error`,
// when given, says why for the user.
std::optional<LoadedGame> load_game(const std::vector<rom::GameSpec>& games,
                                    const std::string& archive_path, const std::string& set_name,
                                    const std::string& nvram_dir, bool log_unmapped,
                                    rom::LoadError* error = nullptr);
// The same with another way of building the machine (tests).
std::optional<LoadedGame> load_game(const std::vector<rom::GameSpec>& games,
                                    const std::string& archive_path, const std::string& set_name,
                                    const std::string& nvram_dir, bool log_unmapped,
                                    rom::LoadError* error, const MachineBuilder& build);

// Gives the machine's link board its transport: UDP to the next cabinet
// when the link is enabled and its socket opens, otherwise none, so that the
// board plays standalone over its own loopback.
void attach_cabinet_link(hw::Machine& machine, const Config& config);

// The main CPU has stopped on a fault it cannot go on from.
bool machine_faulted(const hw::Machine& machine);

}  // namespace vrn
