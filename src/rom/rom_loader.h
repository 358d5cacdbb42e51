#pragma once
// From one archive path to an identified game with its built regions: the
// set is chosen by the CRC32s of the chips present, its parent's, device
// sets' and sharing siblings' archives are merged in, and every missing or
// wrong chip is reported.
#include <optional>
#include <string>
#include <vector>

#include "rom/archive_index.h"
#include "rom/game_spec.h"
#include "rom/rom_set.h"

namespace vrn::rom {

struct LoadResult {
  GameSpec spec;
  RomSet roms;
};

// What the user sees when a load fails.
struct LoadError {
  std::string set;
  std::string message;
  std::vector<std::string> missing;  // "%s (CRC32 %08x)", one per missing chip
};

// What one load keeps while it runs.
struct LoadContext {
  const std::vector<GameSpec>& games;
  std::string archive_path;
  ArchiveIndex index;
  std::vector<std::string> missing_devices;
  LoadError& error;
};

// `set_name` empty: the set is chosen from the archive's contents.
std::optional<LoadResult> load_rom_set(const std::vector<GameSpec>& games,
                                       const std::string& archive_path,
                                       const std::string& set_name, LoadError* error = nullptr);

// Reads the parent's and the device sets' archives while the set is
// incomplete; `tally` is the set's tally in the archives read so far and
// follows each archive added. False (texts set) when one of them exists but
// cannot be read.
bool add_parent_and_device_archives(LoadContext& ctx, const GameSpec& game, FileTally& tally);

// <folder of archive_path>/<set>.zip, else .7z, when it exists.
std::optional<std::string> sibling_archive(const std::string& archive_path,
                                           const std::string& set_name);

}  // namespace vrn::rom
