/*
 * Holds the steps between the settings and the presentation: sockets, the game database, the named
 * game with its save state, and the boot test. They communicate through the Startup object: the
 * database step fills the game list and may write the archive path into the options, and the
 * loading step decides from that path whether there is a machine to build. It must therefore run
 * second.
 */
#include <cstdio>

#include "app/boot_test.h"
#include "app/log.h"
#include "app/net/net.h"
#include "app/startup.h"
#include "rom/commands.h"
#include "rom/game_archive.h"
#include "rom/game_db.h"
#include "state/save_state.h"

namespace vrn {

void start_networking() {
  // Counted once for the whole run; the link and the outputs share it.
  if (net::startup() && log::level() <= log::debug) log::write(log::debug, "main: sockets ready");
}

std::optional<int> run_game_database_steps(Startup& startup) {
  Options& o = startup.options;
  const Config& c = o.config;
  const bool any_rom_dir =
      !c.model1_rom_dir.empty() || !c.model2_rom_dir.empty() || !c.model3_rom_dir.empty();
  // A set named without a path can be searched for only if at least one ROM folder is set.
  const bool find_archive = o.rom.empty() && !o.game.empty() && any_rom_dir;
  // Nothing was named and neither a listing nor a boot test was asked for, so the picker will need
  // the list.
  const bool picker_list = o.rom.empty() && o.game.empty() && !o.list_games && o.boot_test == 0;
  // The database is skipped when nobody would use it, for example for --game without a ROM folder;
  // load_named_game then explains what is missing.
  if (!o.list_games && o.rom.empty() && !find_archive && !picker_list) return std::nullopt;

  const auto xml = rom::find_games_xml();
  if (!xml || !rom::load_games(startup.games, *xml)) return 1;
  if (find_archive) {
    const auto found = rom::locate_game_archive(
        startup.games, {c.model1_rom_dir, c.model2_rom_dir, c.model3_rom_dir}, o.game);
    if (!found) return 1;
    // From here on a found archive is handled exactly like a path given on the command line.
    o.rom = *found;
  }
  if (o.list_games) {
    std::fputs(rom::format_game_list(startup.games).c_str(), stdout);
    return 0;
  }
  if (!o.rom.empty() && !o.dump_roms.empty())
    return rom::dump_roms(startup.games, o.rom, o.game, o.dump_roms);
  return std::nullopt;
}

// The order is game, save state, boot test: the state needs a machine to load into, and a boot
// test then starts from the loaded state.
std::optional<int> load_named_game(Startup& startup) {
  const Options& o = startup.options;
  if (!o.rom.empty()) {
    std::optional<LoadedGame> loaded =
        load_game(startup.games, o.rom, o.game, o.config.nvram_dir, o.log_unmapped);
    if (!loaded) return 1;
    // Moved to its lasting place first, so that the link is attached to the machine held by the
    // Startup object.
    startup.game = std::move(loaded);
    attach_cabinet_link(*startup.game->machine, o.config);
  } else if (!o.game.empty()) {
    // A set named without a path is looked for in its system's ROM folder;
    // with none set there was nowhere to look.
    if (log::level() <= log::warn)
      log::write(log::warn,
                 "no ROM given; starting with the bring-up display only: --game needs "
                 "model1/2/3_rom_dir, since without a path the archive is found in its system's "
                 "ROM folder (set one with --model2-rom-dir DIR, or give the archive's path)");
  } else if (log::level() <= log::info) {
    log::write(log::info, "no ROM given; starting with the bring-up display only");
  }

  if (!o.load_state_path.empty()) {
    if (!startup.game) {
      if (log::level() <= log::error) log::write(log::error, "--load-state needs a ROM");
      return 1;
    }
    // A state that does not load ends the run instead of starting the game from power-on.
    if (!load_state_from_file(*startup.game->machine, o.load_state_path)) {
      if (log::level() <= log::error)
        log::write(log::error, "--load-state: failed to load '%s'", o.load_state_path.c_str());
      return 1;
    }
    if (log::level() <= log::info)
      log::write(log::info, "loaded save state '%s'", o.load_state_path.c_str());
  }

  if (o.boot_test != 0) {
    if (!startup.game || !startup.game->model2_base) {
      if (log::level() <= log::error) log::write(log::error, "--boot-test needs a ROM");
      return 1;
    }
    return run_boot_test(o, *startup.game);
  }
  return std::nullopt;
}

}  // namespace vrn
