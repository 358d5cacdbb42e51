#include "rom/rom_loader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <unordered_set>

#include "app/log.h"
#include "rom/game_db.h"

namespace vrn::rom {
namespace fs = std::filesystem;
namespace {

template <typename... Args>
void log_at(int level, const char* format, Args... args) {
  if (vrn::log::level() <= level) vrn::log::write(level, format, args...);
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

std::string file_name_of(const std::string& path) { return fs::path(path).filename().string(); }

// The most bytes a file may bring to a region of `size` bytes: its chunks
// at their stride from its offset, the last one ending inside the region.
u64 room_in_region(const RegionSpec& region, const RomFile& file, u64 size) {
  const u64 stride = file.stride ? file.stride : region.stride;
  const u64 chunk = file.chunk ? file.chunk : region.chunk;
  if (chunk == 0 || stride == 0 || u64(file.offset) + chunk > size) return 0;
  return ((size - file.offset - chunk) / stride + 1) * chunk;
}

// The bytes a file of `bytes` needs in a region sized by its files.
u64 extent_of(const RegionSpec& region, const RomFile& file, u64 bytes) {
  const u64 stride = file.stride ? file.stride : region.stride;
  const u64 chunk = file.chunk ? file.chunk : region.chunk;
  if (chunk == 0 || bytes < chunk) return 0;
  return u64(file.offset) + stride * (bytes / chunk - 1) + chunk;
}

}  // namespace

std::optional<std::string> sibling_archive(const std::string& archive_path,
                                           const std::string& set_name) {
  // The name comes from the database, which refuses separators and "..", so
  // the result always stays in the archive's own folder.
  if (!is_safe_file_name(set_name)) return std::nullopt;
  const fs::path folder = fs::path(archive_path).parent_path();
  for (const char* ext : {".zip", ".7z"}) {
    const std::string candidate = (folder / (set_name + ext)).string();
    if (path_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

bool add_parent_and_device_archives(LoadContext& ctx, const GameSpec& game, FileTally& tally) {
  const char* set = game.name.c_str();
  // Reads one more archive; the tally then counts its chips too.
  const auto read = [&](const std::string& path) {
    if (!ctx.index.add_archive(path)) {
      ctx.error.set = game.name;
      ctx.error.message = file_name_of(path) + " could not be read.";
      return false;
    }
    tally = ctx.index.tally(game);
    return true;
  };
  if (!game.parent.empty() && !tally.complete()) {
    const char* parent = game.parent.c_str();
    if (const auto path = sibling_archive(ctx.archive_path, game.parent)) {
      log_at(vrn::log::info, "'%s' is a clone; also reading %s", set, path->c_str());
      if (!read(*path)) return false;
    } else {
      log_at(vrn::log::warn,
             "'%s' is a clone of '%s' and some chips are missing, but no %s.zip or %s.7z was "
             "found beside the archive",
             set, parent, parent, parent);
    }
  }
  for (const std::string& device : game.devices) {
    if (tally.complete()) return true;
    const char* dev = device.c_str();
    if (const auto path = sibling_archive(ctx.archive_path, device)) {
      log_at(vrn::log::info, "'%s' needs the '%s' device set; also reading %s", set, dev,
             path->c_str());
      if (!read(*path)) return false;
    } else {
      ctx.missing_devices.push_back(device);
      log_at(vrn::log::warn,
             "'%s' is missing files that the '%s' device ROM set holds, but no %s.zip or %s.7z "
             "was found beside the archive",
             set, dev, dev, dev);
    }
  }
  return true;
}

namespace {

// The set a load settles on, with the tally of its chips in the archives
// read so far.
struct ChosenSet {
  const GameSpec* game = nullptr;
  FileTally tally;
  bool scanned = false;  // chosen from the archive's contents alone
};

// The archive the load starts from, indexed.
bool open_archive(LoadContext& ctx) {
  const std::string& archive_path = ctx.archive_path;
  const std::string file_name = file_name_of(archive_path);
  if (!path_exists(archive_path)) {
    log_at(vrn::log::error, "'%s' does not exist", archive_path.c_str());
    ctx.error.message = file_name + " does not exist.";
    return false;
  }
  if (!ctx.index.add_archive(archive_path)) {
    ctx.error.message = file_name + (ctx.index.permission_denied()
                                         ? ": permission denied reading archive."
                                         : " could not be read as a zip or 7z archive.");
    return false;
  }
  return true;
}

// Which database the archive was held against, and whether the set it is
// named after is in it: a games.xml in the working folder is read first, so
// the folder a set is run from decides which list applies.
std::string database_searched(const LoadContext& ctx) {
  const std::string stem = fs::path(ctx.archive_path).stem().string();
  const std::string& path = loaded_games_path();
  const std::string database =
      "the game database" + (path.empty() ? std::string() : " " + path) + " (" +
      std::to_string(ctx.games.size()) + " set(s); a games.xml in the working folder is read first)";
  if (find_game(ctx.games, stem))
    return "'" + stem + "' is in " + database + ", but none of its chips are in the archive";
  return "'" + stem + "' is not in " + database;
}

// Of every set with chips in the archive, the complete one, else the one
// with the most chips found.
std::optional<ChosenSet> scan_for_set(LoadContext& ctx) {
  ChosenSet chosen;
  chosen.scanned = true;
  for (const GameSpec& g : ctx.games) {
    const FileTally t = ctx.index.tally(g);
    if (t.found == 0) continue;
    log_at(vrn::log::debug, "candidate '%s': %u found, %u missing", g.name.c_str(), t.found,
           t.missing);
    const bool better = !chosen.game || (t.complete() && !chosen.tally.complete()) ||
                        (t.complete() == chosen.tally.complete() && t.found > chosen.tally.found);
    if (better) {
      chosen.game = &g;
      chosen.tally = t;
    }
  }
  if (!chosen.game) {
    log_at(vrn::log::error, "'%s' does not contain any game Tovrin recognises: %s",
           ctx.archive_path.c_str(), database_searched(ctx).c_str());
    log_at(vrn::log::error, "%s",
           "Identification is by CRC32, so this means none of the expected chips were found, "
           "not that the name is wrong.");
    ctx.error.message = file_name_of(ctx.archive_path) +
                        " does not hold any game Tovrin recognises. Games are matched by their "
                        "chips' CRC32, not by the file name.";
    return std::nullopt;
  }
  if (!chosen.tally.complete() && chosen.game->parent.empty() && chosen.game->devices.empty())
    log_at(vrn::log::warn, "'%s' looks like '%s' but %u required file(s) are missing",
           ctx.archive_path.c_str(), chosen.game->name.c_str(), chosen.tally.missing);
  return chosen;
}

// The set asked for, else the one the archive is named after when it holds
// any of its chips, else the one its contents point to.
std::optional<ChosenSet> find_set(LoadContext& ctx, const std::string& set_name) {
  if (!set_name.empty()) {
    const GameSpec* named = find_game(ctx.games, set_name);
    if (!named) {
      log_at(vrn::log::error, "'%s' is not in the ROM database", set_name.c_str());
      ctx.error.message = "'" + set_name + "' is not a game Tovrin knows.";
      return std::nullopt;
    }
    return ChosenSet{named, ctx.index.tally(*named), false};
  }
  const std::string stem = fs::path(ctx.archive_path).stem().string();
  if (const GameSpec* named = find_game(ctx.games, stem)) {
    const FileTally tally = ctx.index.tally(*named);
    if (tally.found != 0) return ChosenSet{named, tally, false};
  }
  return scan_for_set(ctx);
}

// A sibling revision that the archive holds completely wins over the one
// it is named after or asked for as.
void prefer_complete_revision(const LoadContext& ctx, ChosenSet& chosen) {
  if (chosen.scanned || chosen.tally.complete()) return;
  const GameSpec& asked = *chosen.game;
  const std::string& family = asked.parent.empty() ? asked.name : asked.parent;
  for (const GameSpec& g : ctx.games) {
    if (g.name == asked.name || (g.name != family && g.parent != family)) continue;
    const FileTally t = ctx.index.tally(g);
    if (!t.complete()) continue;
    log_at(vrn::log::info, "'%s' matched complete revision '%s' inside %s", asked.name.c_str(),
           g.name.c_str(), file_name_of(ctx.archive_path).c_str());
    chosen.game = &g;
    chosen.tally = t;
    return;
  }
}

// Chips still missing are borrowed from the archives of other sets of the
// folder that also use them.
void borrow_shared_chips(LoadContext& ctx, ChosenSet& chosen) {
  if (chosen.tally.complete()) return;
  const GameSpec& game = *chosen.game;
  std::unordered_set<u32> wanted;
  for (const RegionSpec& r : game.regions) {
    if (!r.required) continue;
    for (const RomFile& f : r.files)
      if (f.has_crc && !ctx.index.find(f)) wanted.insert(f.crc);
  }
  std::unordered_set<std::string> read;
  for (const GameSpec& g : ctx.games) {
    if (wanted.empty() || chosen.tally.complete()) break;
    if (g.name == game.name || read.count(g.name)) continue;
    bool shares = false;
    for (const RegionSpec& r : g.regions)
      for (const RomFile& f : r.files)
        if (f.has_crc && wanted.count(f.crc)) shares = true;
    if (!shares) continue;
    const auto path = sibling_archive(ctx.archive_path, g.name);
    if (!path) continue;
    read.insert(g.name);
    log_at(vrn::log::info, "'%s' is missing chips that '%s' also uses; also reading %s",
           game.name.c_str(), g.name.c_str(), path->c_str());
    ctx.index.add_archive(*path);
    chosen.tally = ctx.index.tally(game);
  }
}

// False (texts set) for a board this build does not run.
bool board_runs(const GameSpec& game, LoadError& error) {
  if (!board_supported(game.board)) {
    log_at(vrn::log::error,
           "'%s' is a %s board, which is not implemented yet. Model 1, the original Model 2, the "
           "CRX boards (2A, 2B and 2C) and Model 3 are supported.",
           game.name.c_str(), board_name(game.board));
    error.set = game.name;
    error.message = std::string("This is a ") + board_name(game.board) +
                    " game, which Tovrin does not run yet.";
    return false;
  }
  if (game.preliminary)
    log_at(vrn::log::warn, "'%s' is marked preliminary and is not expected to run correctly",
           game.name.c_str());
  return true;
}

// Each region's files as the archives hold them (null for one absent), by
// CRC32, by the alternative CRC32, or by name.
using FileEntries = std::vector<std::vector<const ArchiveEntry*>>;

FileEntries find_entries(const ArchiveIndex& index, const GameSpec& game) {
  FileEntries entries;
  entries.reserve(game.regions.size());
  for (const RegionSpec& region : game.regions) {
    std::vector<const ArchiveEntry*>& found = entries.emplace_back();
    found.reserve(region.files.size());
    for (const RomFile& file : region.files) {
      const ArchiveEntry* entry = index.find(file);
      if (!entry && file.has_crc && file.has_alt_crc) entry = index.find_crc(file.alt_crc);
      found.push_back(entry);
    }
  }
  return entries;
}

// Sizes come from the archives' directories, so what the regions would
// take is known before anything is unpacked: refuse an entry larger than
// its place, and a game larger than any board holds, while that is cheap.
bool regions_fit(const GameSpec& game, const FileEntries& entries, LoadError& error) {
  u64 total = 0;
  for (size_t r = 0; r < game.regions.size(); ++r) {
    const RegionSpec& region = game.regions[r];
    const u64 size = region.size ? u64(region.size) : max_region_bytes;
    u64 need = region.size;
    for (size_t i = 0; i < region.files.size(); ++i) {
      const RomFile& file = region.files[i];
      const ArchiveEntry* entry = entries[r][i];
      if (!entry) continue;
      const u64 room = room_in_region(region, file, size);
      if (entry->size > room) {
        log_at(vrn::log::error,
               "region '%s': file '%s' is 0x%llx bytes, more than the 0x%llx bytes the region has "
               "room for",
               region.name.c_str(), file.name.c_str(),
               static_cast<unsigned long long>(entry->size), static_cast<unsigned long long>(room));
        error.set = game.name;
        error.message = "ROM region '" + region.name + "' could not be built from its files.";
        return false;
      }
      if (region.size == 0) need = std::max(need, extent_of(region, file, entry->size));
    }
    for (const RegionCopy& c : region.copies)
      if (region.size == 0) need = std::max(need, u64(c.to) + c.size);
    total += need;
    if (total > max_game_bytes) {
      log_at(vrn::log::error,
             "region '%s': the game's regions would take more than the 0x%llx-byte limit of a "
             "game",
             region.name.c_str(), static_cast<unsigned long long>(max_game_bytes));
      error.set = game.name;
      error.message = "ROM region '" + region.name + "' could not be built from its files.";
      return false;
    }
  }
  return true;
}

// Unpacks every file and builds the regions into `roms`; each required
// file that is absent is counted in `missing` (and listed in the error),
// and then no further region is built. False (texts set) when a file cannot
// be unpacked or a region not built.
bool build_regions(LoadContext& ctx, const GameSpec& game, const FileEntries& entries,
                   RomSet& roms, u32& missing) {
  LoadError& error = ctx.error;
  for (size_t r = 0; r < game.regions.size(); ++r) {
    const RegionSpec& region = game.regions[r];
    std::vector<std::vector<u8>> data(region.files.size());
    u32 absent = 0;
    for (size_t i = 0; i < region.files.size(); ++i) {
      const RomFile& file = region.files[i];
      const ArchiveEntry* entry = entries[r][i];
      if (!entry) {
        if (region.required) {
          log_at(vrn::log::error, "missing required ROM: '%s' (CRC32 0x%08x), region '%s'",
                 file.name.c_str(), file.crc, region.name.c_str());
          char line[96];
          std::snprintf(line, sizeof line, "%s (CRC32 %08x)", file.name.c_str(), file.crc);
          error.missing.emplace_back(line);
          ++missing;
        } else {
          ++absent;
        }
        continue;
      }
      if (!ctx.index.extract(*entry, data[i])) {
        error.set = game.name;
        error.message = file.name + " could not be unpacked; the archive may be damaged.";
        return false;
      }
    }
    if (region.required || region.size != 0 || absent != region.files.size()) {
      if (absent != 0)
        log_at(vrn::log::warn, "region '%s': %u optional file(s) absent; filling with 0x%02x",
               region.name.c_str(), absent, unsigned(region.fill));
      if (missing != 0) continue;
      std::optional<std::vector<u8>> bytes = build_region(region, data);
      if (!bytes) {
        error.set = game.name;
        error.message = "ROM region '" + region.name + "' could not be built from its files.";
        return false;
      }
      log_at(vrn::log::debug, "region '%-18s' 0x%08zx bytes from %zu file(s)",
             region.name.c_str(), bytes->size(), region.files.size());
      roms.set_region(region.name, std::move(*bytes));
    } else {
      log_at(vrn::log::info, "optional region '%s' absent: none of its %zu file(s) found",
             region.name.c_str(), region.files.size());
    }
  }
  return true;
}

// The load's outcome: the missing files' error, or the loaded set.
std::optional<LoadResult> report(const LoadContext& ctx, u32 missing, LoadResult result) {
  const GameSpec& game = result.spec;
  const char* set = game.name.c_str();
  LoadError& error = ctx.error;
  if (missing != 0) {
    log_at(vrn::log::error,
           "'%s' cannot be loaded: %u required ROM file(s) missing from %s (matched by CRC32; a "
           "listed chip is either absent or corrupt)",
           set, missing, ctx.archive_path.c_str());
    error.set = game.name;
    error.message = std::to_string(missing) +
                    (missing == 1 ? " required ROM file is" : " required ROM files are") +
                    " missing or do not match.";
    if (!game.parent.empty())
      error.message += " This set is a clone, so " + game.parent + ".zip or .7z must be in the same folder.";
    for (const std::string& device : ctx.missing_devices)
      error.message += " Needs device ROM " + device + ".zip (or .7z) in the same folder.";
    return std::nullopt;
  }

  log_at(vrn::log::info, "loaded '%s' (%s, %s %u) - %s, %.1f MiB across %zu region(s)", set,
         game.title.c_str(), game.manufacturer.c_str(), game.year, board_name(game.board),
         double(result.roms.total_bytes()) / 1048576.0, result.roms.region_count());
  return result;
}

std::optional<LoadResult> load_unguarded(const std::vector<GameSpec>& games,
                                         const std::string& archive_path,
                                         const std::string& set_name, LoadError& error) {
  LoadContext ctx{games, archive_path, {}, {}, error};
  if (!open_archive(ctx)) return std::nullopt;
  std::optional<ChosenSet> chosen = find_set(ctx, set_name);
  if (!chosen) return std::nullopt;
  if (!add_parent_and_device_archives(ctx, *chosen->game, chosen->tally)) return std::nullopt;
  prefer_complete_revision(ctx, *chosen);
  borrow_shared_chips(ctx, *chosen);

  const GameSpec& game = *chosen->game;
  if (!board_runs(game, error)) return std::nullopt;
  const FileEntries entries = find_entries(ctx.index, game);
  if (!regions_fit(game, entries, error)) return std::nullopt;
  LoadResult result{game, {}};
  u32 missing = 0;
  if (!build_regions(ctx, game, entries, result.roms, missing)) return std::nullopt;
  return report(ctx, missing, std::move(result));
}

}  // namespace

std::optional<LoadResult> load_rom_set(const std::vector<GameSpec>& games,
                                       const std::string& archive_path,
                                       const std::string& set_name, LoadError* error_out) {
  LoadError own;
  LoadError& error = error_out ? *error_out : own;
  error = LoadError{};
  // A set may still be too large for this machine's memory: that is a load
  // that failed, not a reason to end the program.
  try {
    return load_unguarded(games, archive_path, set_name, error);
  } catch (const std::bad_alloc&) {
    log_at(vrn::log::error, "out of memory while loading '%s'", archive_path.c_str());
    error.message = file_name_of(archive_path) + " could not be loaded: not enough memory.";
    return std::nullopt;
  }
}

}  // namespace vrn::rom
