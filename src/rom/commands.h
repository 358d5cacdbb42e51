#pragma once
// The ROM-side work of the listing and dump commands, for main to call in
// one line each:
//   --list-games:  const auto r = vrn::rom::list_games_report();
//                  std::fputs(r.text.c_str(), stdout); return r.exit_code;
//   --game with no ROM path (find-archive):
//                  const auto found = vrn::rom::locate_game_archive(games,
//                      {model1_rom_dir, model2_rom_dir, model3_rom_dir}, game);
//                  if (!found) return 1; rom = *found;
//   --dump-roms:   return vrn::rom::dump_roms(games, rom, game, dump_roms);
#include <string>
#include <vector>

#include "rom/game_spec.h"

namespace vrn::rom {

struct CommandResult {
  std::string text;  // what goes to standard output
  int exit_code = 0;
};

// The --list-games table: a header and one row per game of a supported board.
std::string format_game_list(const std::vector<GameSpec>& games);

// Finds and reads games.xml, then formats the list; exit code 1 (reasons
// logged) when the database is missing or broken.
CommandResult list_games_report();

// --dump-roms DIR ROM [--game NAME]: builds the set and writes its regions.
// 0 when the regions were written, 1 otherwise (reasons logged).
int dump_roms(const std::vector<GameSpec>& games, const std::string& rom_path,
              const std::string& set_name, const std::string& out_dir);

}  // namespace vrn::rom
