#pragma once
// The machine factory: the one place where board kinds map to machine
// classes. Everything after it sees only `vrn::hw::Machine`.
#include <functional>
#include <memory>
#include <string_view>

#include "hw/machine.h"
#include "rom/board_kind.h"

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

}  // namespace vrn
