#pragma once
// The game database: games.xml read strictly into game records, clones linked
// to their parents.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rom/game_spec.h"

namespace vrn::rom {

// games.xml in the working directory, data/, beside the executable or in the
// install and bundle folders; absolute and canonical. Logs when none exists.
std::optional<std::string> find_games_xml();

// Clears `games` and reads the file into it. The first value it cannot accept
// is logged (file, game, region and the line of the element) and ends the
// load with false; `games` then holds the games read before it.
bool load_games(std::vector<GameSpec>& games, const std::string& path);
// The file the last successful load_games read; empty before one.
const std::string& loaded_games_path();

// First game named exactly `name` (case-sensitive), or null.
const GameSpec* find_game(const std::vector<GameSpec>& games, std::string_view name);

// Folder of the running executable; empty when it cannot be found.
std::string executable_dir();

// Fills what each clone leaves unset from its parent. `without_board` names the
// games that had no board attribute, `with_model3` those with a <model3>
// element. False (logged) on duplicate names, unknown parents and clones of
// clones.
bool link_clones(std::vector<GameSpec>& games, const std::unordered_set<std::string>& without_board,
                 const std::unordered_set<std::string>& with_model3);

// Value syntax of the database, exposed for the reader's tests.
namespace xml_value {
// Blanks and tabs trimmed; "0x"/"0X" prefix (text longer than two characters)
// for hexadecimal, decimal otherwise; digits only; at most `bits` wide.
std::optional<u64> parse_integer(std::string_view text, u32 bits = 32);
// "true"/"1"/"yes" and "false"/"0"/"no", exactly.
std::optional<bool> parse_boolean(std::string_view text);
}  // namespace xml_value

// A set or region name that becomes a file name (archives beside the loaded
// one, dumps, NVRAM, states): non-empty, no path separators or drive colons,
// no "..", no control characters.
bool is_safe_file_name(std::string_view name);
// A region name: safe as a file name once `region_file_name` has spelled
// the colon of the boards' "board:part" names (such as "m1audio:sndcpu").
bool is_safe_region_name(std::string_view name);
// The file a region is dumped to, without its folder: the name with every
// colon written as '_', and ".bin".
std::string region_file_name(std::string_view name);

}  // namespace vrn::rom
