/*
 * Looks a board kind up in a constant table of constructor functions, builds that machine on the
 * heap and runs the caller's initialiser on it. The machine is handed out only when both steps
 * succeed.
 */
#include "state/machine_factory.h"

#include <array>

#include "app/log.h"
#include "hw/model1/model1.h"
#include "hw/model2/model2.h"
#include "hw/model2/model2b.h"
#include "hw/model2/model2c.h"
#include "hw/model2/model2o.h"
#include "hw/model3/model3.h"

namespace vrn {

namespace {

using MakeMachine = std::unique_ptr<hw::Machine> (*)();

// Each instantiation has the same signature, which lets the table hold plain function pointers to
// unrelated board classes.
template <typename Board>
std::unique_ptr<hw::Machine> make() {
  return std::make_unique<Board>();
}

struct BoardEntry {
  rom::BoardKind kind;
  MakeMachine make;  // null while the board's machine is not built
};

// One line per board kind; a board joins the build by naming its class here,
// e.g. {rom::BoardKind::model2, &make<hw::Model2Original>}.
constexpr std::array<BoardEntry, 6> boards = {{
    {rom::BoardKind::model2, &make<hw::Model2Original>},
    {rom::BoardKind::model2a, &make<hw::Model2>},
    {rom::BoardKind::model2b, &make<hw::Model2B>},
    {rom::BoardKind::model2c, &make<hw::Model2C>},
    {rom::BoardKind::model1, &make<hw::Model1>},
    {rom::BoardKind::model3, &make<hw::model3::Model3>},
}};

}  // namespace

std::unique_ptr<hw::Machine> construct_machine(rom::BoardKind kind) {
  // The first matching line wins; a null function pointer gives the same empty result as a kind
  // with no line.
  for (const BoardEntry& entry : boards)
    if (entry.kind == kind) return entry.make ? entry.make() : nullptr;
  return nullptr;
}

std::unique_ptr<hw::Machine> create_machine(rom::BoardKind kind, std::string_view set_name,
                                            const MachineInit& init) {
  std::unique_ptr<hw::Machine> machine = construct_machine(kind);
  if (!machine) {
    if (log::level() <= log::error)
      log::write(log::error, "machine: no machine can be built for '%.*s' (board %s)",
                 int(set_name.size()), set_name.data(), rom::board_name(kind));
    return nullptr;
  }
  // Returning here destroys the half-initialised machine through its unique_ptr.
  if (!init(*machine)) return nullptr;
  return machine;
}

std::unique_ptr<hw::Machine> create_machine(const rom::GameSpec& game, rom::RomSet roms) {
  // Capturing by reference is enough because the initialiser runs before this call returns. It
  // runs at most once, so the ROM set can be moved out of it.
  return create_machine(game.board, game.name, [&](hw::Machine& machine) {
    return machine.init(game, std::move(roms));
  });
}

}  // namespace vrn
