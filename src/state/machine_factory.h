#pragma once
// The machine factory: the one place where board kinds map to machine
// classes. Everything after it sees only `vrn::hw::Machine`.
#include <functional>
#include <memory>
#include <string_view>

#include "hw/machine.h"
#include "rom/board_kind.h"
#include "rom/game_spec.h"
#include "rom/rom_set.h"

namespace vrn {

// Constructs the power-on board of `kind` without any game data; empty for a
// kind outside the table or one whose machine is not part of this build.
std::unique_ptr<hw::Machine> construct_machine(rom::BoardKind kind);

// Builds the machine of `kind` for the set `set_name` and runs `init` on it
// (the caller's `Machine::init` with the record and the ROM set). A false
// `init` destroys the machine and yields nothing; `init` has logged why.
using MachineInit = std::function<bool(hw::Machine&)>;
std::unique_ptr<hw::Machine> create_machine(rom::BoardKind kind, std::string_view set_name,
                                            const MachineInit& init);

// The same for a game record and its built ROM set: the machine of the
// record's board, its `Machine::init` run with the record and the set.
std::unique_ptr<hw::Machine> create_machine(const rom::GameSpec& game, rom::RomSet roms);

}  // namespace vrn
