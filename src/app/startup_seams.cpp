#include <cstdio>

#include "app/log.h"
#include "app/net/net.h"
#include "app/startup.h"
#include "rom/commands.h"
#include "rom/game_archive.h"
#include "rom/game_db.h"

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
  const bool find_archive = o.rom.empty() && !o.game.empty() && any_rom_dir;
  const bool picker_list = o.rom.empty() && o.game.empty() && !o.list_games && o.boot_test == 0;
  if (!o.list_games && o.rom.empty() && !find_archive && !picker_list) return std::nullopt;

  const auto xml = rom::find_games_xml();
  if (!xml || !rom::load_games(startup.games, *xml)) return 1;
  if (find_archive) {
    const auto found = rom::locate_game_archive(
        startup.games, {c.model1_rom_dir, c.model2_rom_dir, c.model3_rom_dir}, o.game);
    if (!found) return 1;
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

std::optional<int> load_named_game(Startup& startup) {
  if (log::level() <= log::debug) log::write(log::debug, "main: no game loader to run");
  return std::nullopt;
}

int run_presentation(Startup& startup) {
  if (log::level() <= log::debug) log::write(log::debug, "main: no presentation to build");
  return 0;
}

}  // namespace vrn
