#pragma once
// Finding a set's archive in the ROM folder of its board family, with the
// clone-to-parent fallback when a clone's chips sit in its parent's archive.
#include <optional>
#include <string>
#include <vector>

#include "rom/game_spec.h"

namespace vrn::rom {

// The three ROM folder settings; empty means not set.
struct RomFolders {
  std::string model1;
  std::string model2;
  std::string model3;
};

// Model 1 and Model 3 sets use their own folder when it is set; everything
// else (and a set not in the database) uses the Model 2 folder.
std::string rom_dir_for(const std::vector<GameSpec>& games, const RomFolders& folders,
                        const std::string& set_name);

// <folder>/<set>.zip or .7z, else a file in the folder whose name matches
// either ignoring ASCII case.
std::optional<std::string> find_set_archive(const std::string& folder, const std::string& set_name);

// The set's own archive, else its parent's when that holds the clone's own
// required files.
std::optional<std::string> find_game_archive(const std::vector<GameSpec>& games,
                                             const RomFolders& folders,
                                             const std::string& set_name);

// True when the archive holds every required file of the clone that its
// parent does not also have.
bool archive_holds_set(const std::vector<GameSpec>& games, const std::string& archive_path,
                       const std::string& set_name);

// find_game_archive, logging the start-up error when there is no archive.
std::optional<std::string> locate_game_archive(const std::vector<GameSpec>& games,
                                               const RomFolders& folders,
                                               const std::string& set_name);

}  // namespace vrn::rom
