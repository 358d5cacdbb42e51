/*
 * Builds the list of games the user can launch and hands it to the overlay, and settles the aspect
 * mode. A rebuild loads the filters, scans one folder per family, sorts the result by title,
 * restarts the scraper and then fills in whatever descriptions it can read. The scans append to
 * entries and sets side by side, but the sort moves entries alone, so afterwards the two must be
 * matched by set name and not by index.
 */
#include "app/picker.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app/log.h"
#include "app/value_readers.h"
#include "rom/game_db.h"

namespace vrn {

namespace {

namespace fs = std::filesystem;

// A higher rank wins when a set has several images; 0 means the file is not taken as an image.
int image_rank(const std::string& extension) {
  const std::string e = to_lower(extension);
  if (e == ".png") return 5;
  if (e == ".jpg") return 4;
  if (e == ".jpeg") return 3;
  if (e == ".bmp") return 2;
  if (e == ".tga") return 1;
  return 0;
}

// Regular entries of a folder (no directories, no symbolic links); stops
// quietly where listing fails.
template <typename F>
void walk_files(const std::string& folder, F&& visit) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code type_ec;
    // symlink_status describes the entry itself and not its target, which is what lets links be
    // recognised and skipped. An entry whose type can't be read is passed over and the walk goes
    // on.
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec || fs::is_directory(status) || fs::is_symlink(status)) continue;
    visit(it->path());
  }
}

// A missing file adds no names. The file is opened in binary, so a Windows line end leaves '\r' on
// the line, and blanks has to include it.
void read_list_file(const fs::path& path, std::set<std::string>& names) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  static const char* const blanks = " \t\r\n";
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos || line[first] == '#') continue;
    const size_t last = line.find_last_not_of(blanks);
    // In "  abc.zip\r" first is 2 and last is 8, so 7 characters are kept. A '#' later in a line
    // is part of the name, since it marks a comment as the first non-blank character alone.
    std::string name = drop_archive_extension(to_lower(line.substr(first, last - first + 1)));
    if (!name.empty()) names.insert(std::move(name));
  }
}

// The archive's own name is tried first. If that game is unknown, unsupported or of another
// family, the first fitting game that names the archive as its parent stands in. Null means the
// archive is not listed in this pass.
const rom::GameSpec* game_for_archive(const std::vector<rom::GameSpec>& games,
                                      const std::string& name, int family) {
  const auto fits = [family](const rom::GameSpec& g) {
    return rom::board_supported(g.board) && board_in_family(g.board, family);
  };
  const rom::GameSpec* game = rom::find_game(games, name);
  if (game && fits(*game)) return game;
  for (const rom::GameSpec& g : games) {
    if (g.parent == name && fits(g)) return &g;
  }
  return nullptr;
}

}  // namespace

bool board_in_family(rom::BoardKind board, int family) {
  switch (board) {
    case rom::BoardKind::model1: return family == 0;
    case rom::BoardKind::model3: return family == 2;
    case rom::BoardKind::model2:
    case rom::BoardKind::model2a:
    case rom::BoardKind::model2b:
    case rom::BoardKind::model2c: return family == 1;
  }
  // Reached for a board kind without a case above; such a board belongs to no family and is left
  // out of the picker.
  return false;
}

const char* family_name(int family) {
  return family == 0 ? "Model 1" : family == 2 ? "Model 3" : "Model 2";
}

// The result is the union of both files. For the folder "roms/m2" they are "roms/m2/exclude.txt"
// and "roms/exclude.txt", so a list in the parent can serve several folders.
std::set<std::string> read_set_list(const std::string& folder, const std::string& name) {
  std::set<std::string> names;
  const fs::path dir(folder);
  read_list_file(dir / name, names);
  read_list_file(dir.parent_path() / name, names);
  return names;
}

void scan_rom_folder(const std::string& rom_folder, const std::string& artwork_folder, int family,
                     const PickerFilters& filters, const std::vector<rom::GameSpec>& games,
                     std::vector<osd::PickerEntry>& entries, std::vector<std::string>& sets) {
  if (rom_folder.empty()) return;
  {
    // Opening the folder once up front ends the pass before any artwork or list file is read for a
    // ROM folder that can't be listed.
    std::error_code ec;
    fs::directory_iterator probe(rom_folder, ec);
    if (ec) return;
  }

  // The best-ranked cover image of each set name.
  std::map<std::string, std::pair<int, std::string>> images;
  if (!artwork_folder.empty()) {
    walk_files(artwork_folder, [&](const fs::path& path) {
      const int rank = image_rank(path.extension().string());
      if (rank == 0) return;
      const std::string key = to_lower(path.stem().string());
      if (key.empty()) return;
      // A new key starts at rank 0, which any accepted image beats. With a .jpg (4) first, a later
      // .png (5) replaces it and a .bmp (2) does not; equal ranks keep the one found first.
      auto& best = images[key];
      if (rank > best.first) best = {rank, path.string()};
    });
  }

  std::set<std::string> exclude = read_set_list(rom_folder, "exclude.txt");
  std::set<std::string> include = read_set_list(rom_folder, "include.txt");
  // tie makes pairs of references, so the chosen lists are read in place from filters and not
  // copied.
  const auto& [extra_exclude, extra_include] =
      family == 0   ? std::tie(filters.model1_excludes, filters.model1_includes)
      : family == 1 ? std::tie(filters.model2_excludes, filters.model2_includes)
                    : std::tie(filters.model3_excludes, filters.model3_includes);
  exclude.insert(extra_exclude.begin(), extra_exclude.end());
  include.insert(extra_include.begin(), extra_include.end());

  std::set<std::string> listed;
  walk_files(rom_folder, [&](const fs::path& path) {
    const std::string extension = to_lower(path.extension().string());
    if (extension != ".zip" && extension != ".7z") return;
    const std::string name = to_lower(path.stem().string());
    // A set present as both .zip and .7z is listed once.
    if (name.empty() || listed.count(name)) return;
    // A non-empty include list decides alone and the excludes are not consulted: with "a" on both
    // lists, "a" is shown and an unlisted "b" is not.
    if (!include.empty() ? !include.count(name) : exclude.count(name) != 0) return;
    const rom::GameSpec* game = game_for_archive(games, name, family);
    if (!game) return;
    listed.insert(name);
    osd::PickerEntry entry;
    entry.set = name;
    // The title may be that of a game found through its parent, while entry.set keeps the
    // archive's name.
    entry.title = game->title;
    entry.system = family_name(family);
    const auto image = images.find(name);
    if (image != images.end()) entry.image_paths.push_back(image->second.second);
    entries.push_back(std::move(entry));
    sets.push_back(name);
  });
}

std::vector<osd::PickerEntry> build_picker_list(const Config& c, const PickerFilters& filters,
                                                const std::vector<rom::GameSpec>& games,
                                                std::vector<std::string>& sets) {
  std::vector<osd::PickerEntry> entries;
  // Model 1 and Model 3 fall back to the Model 2 folder when theirs is unset. The family test in
  // each scan then sorts the shared folder's archives by board.
  scan_rom_folder(c.model1_rom_dir.empty() ? c.model2_rom_dir : c.model1_rom_dir,
                  c.model1_artwork_dir, 0, filters, games, entries, sets);
  scan_rom_folder(c.model2_rom_dir, c.model2_artwork_dir, 1, filters, games, entries, sets);
  scan_rom_folder(c.model3_rom_dir.empty() ? c.model2_rom_dir : c.model3_rom_dir,
                  c.model3_artwork_dir, 2, filters, games, entries, sets);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const osd::PickerEntry& a, const osd::PickerEntry& b) {
                     return a.title < b.title;
                   });
  return entries;
}

void rebuild_picker(const std::string& filters_path, const std::vector<rom::GameSpec>& games,
                    const Config& config, osd::Scraper& scraper, osd::Gui& gui,
                    render::Backend* backend) {
  PickerFilters filters;
  load_filters(filters_path, filters);
  std::vector<std::string> sets;
  std::vector<osd::PickerEntry> entries = build_picker_list(config, filters, games, sets);
  if (log::level() <= log::info) {
    log::write(log::info, "game picker: %zu launchable set(s) (m1='%s', m2='%s', m3='%s')",
               entries.size(), config.model1_rom_dir.c_str(), config.model2_rom_dir.c_str(),
               config.model3_rom_dir.c_str());
  }
  scraper.stop();
  // The set names are given away here, so the loop below works from entry.set.
  scraper.start(config.artwork_cache_dir, std::move(sets), config.scrape_artwork);
  for (osd::PickerEntry& entry : entries) {
    osd::ArtworkInfo info = scraper.read_info(entry.set, entry.title);
    // Any one of the three is enough to take over the scraped fields; otherwise the entry keeps
    // its database title. The list is already sorted, so a title replaced here keeps its place.
    if (info.found || !info.description.empty() || !info.images.empty()) {
      entry.title = std::move(info.title);
      entry.year = std::move(info.year);
      entry.manufacturer = std::move(info.manufacturer);
      entry.description = std::move(info.description);
      entry.info_loaded = true;
    }
  }
  gui.release_artwork();
  gui.set_picker_list(std::move(entries), backend, &scraper);
  gui.set_picker_mode(true);
}

int effective_aspect_mode(const Config& config, bool software_backend, bool model3_running,
                          bool backend_widescreen) {
  const int mode = int(config.aspect_mode);
  if (mode != aspect_16_9) return mode;
  // A backend without widescreen forces 4:3 in every case. With one, the software renderer still
  // gets 16:9 while a Model 3 game runs.
  if ((software_backend && !model3_running) || !backend_widescreen) return aspect_4_3;
  return mode;
}

}  // namespace vrn
