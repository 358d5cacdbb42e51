/*
 * Picks the ROM folder for a set's board, looks there for the set's archive, and falls back to the
 * parent's archive for a clone. The fallback opens the parent's archive and checks its contents,
 * because its name alone does not show that the clone's chips are inside. The searches return an
 * empty result on failure, and locate_game_archive adds the log message.
 */
#include "rom/game_archive.h"

#include <filesystem>
#include <unordered_set>

#include "app/log.h"
#include "rom/archive_index.h"
#include "rom/game_db.h"

namespace vrn::rom {
namespace fs = std::filesystem;

std::string rom_dir_for(const std::vector<GameSpec>& games, const RomFolders& folders,
                        const std::string& set_name) {
  if (const GameSpec* g = find_game(games, set_name)) {
    if (g->board == BoardKind::model1 && !folders.model1.empty()) return folders.model1;
    if (g->board == BoardKind::model3 && !folders.model3.empty()) return folders.model3;
  }
  // Also reached when the board's own folder is not set, so the result can be empty only if the
  // Model 2 folder is empty too.
  return folders.model2;
}

std::optional<std::string> find_set_archive(const std::string& folder, const std::string& set_name) {
  // Set names reach here from the command line as well as the database.
  if (!is_safe_file_name(set_name)) return std::nullopt;
  // The exact names are tried before the folder is scanned, with .zip ahead of .7z. The error-code
  // forms keep an unreadable path from throwing.
  for (const char* ext : {".zip", ".7z"}) {
    const std::string candidate = (fs::path(folder) / (set_name + ext)).string();
    std::error_code ec;
    if (fs::exists(fs::status(candidate, ec)) && !ec) return candidate;
  }
  const std::string zip = ascii_lower(set_name + ".zip");
  const std::string seven = ascii_lower(set_name + ".7z");
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code type_ec;
    const fs::file_status st = it->symlink_status(type_ec);
    // The type is read without following links, so the scan passes over symbolic links; the
    // exact-name test above does follow them.
    if (type_ec || fs::is_directory(st) || fs::is_symlink(st)) continue;
    const std::string name = ascii_lower(it->path().filename().string());
    if (name == zip || name == seven) return it->path().string();
  }
  return std::nullopt;
}

// Files shared with the parent are not looked for. If the clone needs A, B and C and the parent
// lists A and B, the archive has to hold C. A set without a known parent gives false.
bool archive_holds_set(const std::vector<GameSpec>& games, const std::string& archive_path,
                       const std::string& set_name) {
  const GameSpec* clone = find_game(games, set_name);
  if (!clone || clone->parent.empty()) return false;
  const GameSpec* parent = find_game(games, clone->parent);
  if (!parent) return false;
  std::unordered_set<std::string> parent_keys;
  // The prefix keeps a file named "123" apart from a file whose CRC is 123.
  const auto key = [](const RomFile& f) {
    return f.has_crc ? "crc:" + std::to_string(f.crc) : "name:" + f.name;
  };
  for (const RegionSpec& r : parent->regions)
    for (const RomFile& f : r.files) parent_keys.insert(key(f));
  ArchiveIndex index;
  if (!index.add_archive(archive_path)) return false;
  for (const RegionSpec& r : clone->regions) {
    if (!r.required) continue;
    for (const RomFile& f : r.files)
      if (!parent_keys.count(key(f)) && !index.find(f)) return false;
  }
  return true;
}

std::optional<std::string> find_game_archive(const std::vector<GameSpec>& games,
                                             const RomFolders& folders,
                                             const std::string& set_name) {
  const std::string folder = rom_dir_for(games, folders, set_name);
  if (folder.empty()) return std::nullopt;
  // The set's own archive wins on its name alone; its contents are not checked here.
  if (auto own = find_set_archive(folder, set_name)) return own;
  const GameSpec* g = find_game(games, set_name);
  if (g && !g->parent.empty()) {
    if (auto parent = find_set_archive(folder, g->parent))
      if (archive_holds_set(games, *parent, set_name)) return parent;
  }
  return std::nullopt;
}

std::optional<std::string> locate_game_archive(const std::vector<GameSpec>& games,
                                               const RomFolders& folders,
                                               const std::string& set_name) {
  if (auto found = find_game_archive(games, folders, set_name)) return found;
  const GameSpec* g = find_game(games, set_name);
  // The parent is mentioned only for a clone, so the message names just the archives that could
  // have served.
  const std::string tail =
      g && !g->parent.empty() ? ", or " + g->parent + ".zip/.7z holding it" : std::string();
  if (vrn::log::level() <= vrn::log::error)
    vrn::log::write(vrn::log::error, "no archive for '%s' in '%s' (looked for %s.zip and %s.7z%s)",
                    set_name.c_str(), rom_dir_for(games, folders, set_name).c_str(),
                    set_name.c_str(), set_name.c_str(), tail.c_str());
  return std::nullopt;
}

}  // namespace vrn::rom
