/*
 * Turns a ROM archive into a running machine and connects it to the cabinet link. load_game loads
 * the set, builds the machine, records typed pointers to its board and sound parts, and finally
 * loads NVRAM and resets. attach_cabinet_link works on a finished machine and replaces its link
 * transport according to the configuration. Failures while loading give an empty result, whereas a
 * link that cannot be opened only leaves the machine without a transport.
 */
#include "app/load_game.h"

#include <algorithm>

#include "app/log.h"
#include "hw/comm/comm_board.h"
#include "hw/comm/udp_transport.h"
#include "hw/model1/model1.h"
#include "hw/model2/model2.h"
#include "hw/model2/model2b.h"
#include "hw/model2/model2c.h"
#include "hw/model2/model2o.h"
#include "hw/model2/model2_machine_base.h"
#include "hw/model3/model3.h"
#include "hw/sound/model3_sound.h"
#include "state/machine_factory.h"

namespace vrn {
namespace {

constexpr size_t model3_link_queue = 4096;
constexpr size_t link_queue = 64;

// The board views, the sound board and the sound link of a Model 1/2
// machine, from the first machine class it turns out to be. False for a
// class the loader does not know.
bool fill_board_views(LoadedGame& game) {
  // The Model 2 boards with an i960 share their sound link.
  if (auto* board = dynamic_cast<hw::Model2Board*>(game.model2_base)) {
    // A cast that does not fit gives null, so these pointers also tell which Model 2 variant is
    // running.
    game.model2 = dynamic_cast<hw::Model2*>(board);
    game.model2b = dynamic_cast<hw::Model2B*>(board);
    game.model2c = dynamic_cast<hw::Model2C*>(board);
    game.model2_original = dynamic_cast<hw::Model2Original*>(board);
    game.sound_board = board->sound_board();
    // Points into the board object itself, as the Model 1 link below does, so it is valid only
    // while the machine lives.
    game.sound_link = &board->m_uart;
    return true;
  }
  if (auto* board = dynamic_cast<hw::Model1*>(game.model2_base)) {
    game.model1 = board;
    game.sound_board = &board->m_sound;
    game.sound_link = &board->m_serial;
    return true;
  }
  return false;
}

// Clamps instead of letting the cast wrap: 70000 becomes 65535, not 4464.
u16 port_of(u32 value) { return u16(std::min<u32>(value, 0xFFFF)); }

}  // namespace

std::unique_ptr<hw::Machine> build_machine(const rom::GameSpec& game, rom::RomSet roms) {
  return create_machine(game, std::move(roms));
}

std::optional<LoadedGame> load_game(const std::vector<rom::GameSpec>& games,
                                    const std::string& archive_path, const std::string& set_name,
                                    const std::string& nvram_dir, bool log_unmapped,
                                    rom::LoadError* error) {
  // Same path with the standard factory; the overload below takes the builder as a parameter, so a
  // caller can supply its own machine.
  return load_game(games, archive_path, set_name, nvram_dir, log_unmapped, error, build_machine);
}

std::optional<LoadedGame> load_game(const std::vector<rom::GameSpec>& games,
                                    const std::string& archive_path, const std::string& set_name,
                                    const std::string& nvram_dir, bool log_unmapped,
                                    rom::LoadError* error, const MachineBuilder& build) {
  // The loader gets the caller's error object directly, so nothing is added to it when loading
  // fails.
  std::optional<rom::LoadResult> loaded = rom::load_rom_set(games, archive_path, set_name, error);
  if (!loaded) return std::nullopt;

  LoadedGame game;
  // The spec moves into the result first because the builder reads it from there.
  game.spec = std::move(loaded->spec);
  game.machine = build(game.spec, std::move(loaded->roms));
  // A board that could not be built leaves no machine to ask for views.
  if (game.machine) {
    // These two views steer the rest of the function: a Model 1 or Model 2 machine is expected to
    // answer the first, a Model 3 machine the second.
    game.model2_base = game.machine->as_model2_base();
    game.model3 = game.machine->as_model3();
  }
  // Also catches a null machine, since neither view was set then. The error pointer is optional
  // and is tested before use.
  if (!game.model2_base && !game.model3) {
    if (error) {
      error->set = game.spec.name;
      error->message = "The emulated machine could not be built; the log has the details.";
    }
    return std::nullopt;
  }
  // A class that fill_board_views does not recognise ends the load only if there is no Model 3
  // view either.
  if (game.model2_base && !fill_board_views(game) && !game.model3) {
    if (log::level() <= log::error)
      log::write(log::error, "internal error: create_machine returned an unexpected machine type");
    return std::nullopt;
  }

  // The Model 3 board's sound board, when it has one, plays.
  if (game.model3 && game.model3->sound_port()) game.sound_board = &game.model3->sound_port()->sound_board();

  hw::Machine& machine = *game.machine;
  // The order matters: the folder has to be known before load_nvram runs, and reset comes last,
  // once the stored contents have been loaded.
  machine.set_nvram_dir(nvram_dir);
  machine.set_log_unmapped(log_unmapped);
  machine.load_nvram();
  machine.reset();
  return game;
}

void attach_cabinet_link(hw::Machine& machine, const Config& config) {
  hw::CommBoard* board = machine.comm_board();
  if (!board) {
    if (log::level() <= log::debug) log::write(log::debug, "link: this machine has no link board");
    return;
  }
  if (!config.link_enabled) {
    // A null transport takes the link off the board, so calling this again after the setting was
    // switched off disconnects it.
    board->set_transport(nullptr);
    return;
  }
  // Model 3 machines get the longer queue, 4096 against 64 for the others.
  const size_t queue = machine.as_model3() ? model3_link_queue : link_queue;
  auto transport = std::make_unique<hw::UdpTransport>(
      config.link_local_ip, port_of(config.link_port), config.link_next_ip,
      port_of(config.link_next_port), queue);
  // A socket that did not open is not fatal to the game. The reason is logged before the transport
  // is destroyed, because the text comes from that object.
  if (!transport->socket_open()) {
    if (log::level() <= log::warn)
      log::write(log::warn, "cabinet link disabled: %s", transport->error().c_str());
    transport.reset();
    board->set_transport(nullptr);
    return;
  }
  // Ownership passes to the board here, so the local pointer must not be used afterwards. The
  // delay is set only on this path, with a working transport in place.
  board->set_transport(std::move(transport));
  board->set_link_delay(config.link_delay);
  if (log::level() <= log::info) {
    log::write(log::info, "cabinet link enabled (cabinet %u): listening %s:%u, next %s:%u",
               config.link_cabinet_index,
               config.link_local_ip.empty() ? "*" : config.link_local_ip.c_str(),
               config.link_port, config.link_next_ip.empty() ? "(none)" : config.link_next_ip.c_str(),
               config.link_next_port);
  }
}

bool machine_faulted(const hw::Machine& machine) { return machine.cpu_state().faulted; }

}  // namespace vrn
