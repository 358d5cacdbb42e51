/*
 * Produces the game list as text and dumps a set's regions, turning failures of the loading steps
 * into exit code 1.
 */
#include "rom/commands.h"

#include <cstdio>

#include "rom/game_db.h"
#include "rom/rom_loader.h"

namespace vrn::rom {
namespace {

// Formats twice: first to measure, then into the grown string. The extra byte holds the terminator
// snprintf writes and is trimmed afterwards. An empty or failed format leaves the text unchanged.
template <typename... Args>
void append(std::string& out, const char* format, Args... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  if (n <= 0) return;
  const size_t at = out.size();
  out.resize(at + size_t(n) + 1);
  std::snprintf(out.data() + at, size_t(n) + 1, format, args...);
  out.resize(at + size_t(n));
}

}  // namespace

std::string format_game_list(const std::vector<GameSpec>& games) {
  std::string out;
  append(out, "%-12s %-14s %-34s %-6s %s\n", "SET", "BOARD", "TITLE", "YEAR", "NOTES");
  for (const GameSpec& g : games) {
    if (!board_supported(g.board)) continue;
    std::string notes = g.version;
    // The comma appears only after a version: "Rev A" becomes "Rev A, preliminary", an empty one
    // just "preliminary".
    if (g.preliminary) notes += notes.empty() ? "preliminary" : ", preliminary";
    append(out, "%-12s %-14s %-34s %-6u %s\n", g.name.c_str(), board_name(g.board),
           g.title.c_str(), g.year, notes.c_str());
  }
  return out;
}

CommandResult list_games_report() {
  const auto path = find_games_xml();
  std::vector<GameSpec> games;
  // The path is tested first, so it is never dereferenced when no database was found.
  if (!path || !load_games(games, *path)) return {{}, 1};
  return {format_game_list(games), 0};
}

int dump_roms(const std::vector<GameSpec>& games, const std::string& rom_path,
              const std::string& set_name, const std::string& out_dir) {
  std::optional<LoadResult> loaded = load_rom_set(games, rom_path, set_name, nullptr);
  if (!loaded) return 1;
  return dump_regions(loaded->roms, out_dir) ? 0 : 1;
}

}  // namespace vrn::rom
