#pragma once
// The game picker's list: the launchable archives of the three ROM folders,
// narrowed by the include and exclude lists, sorted by title and handed to
// the overlay; and the aspect mode the renderer is given each frame.
#include <set>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/filters.h"
#include "gui/gui.h"
#include "rom/board_kind.h"
#include "rom/game_spec.h"

namespace vrn {

// Picker families: 0 Model 1, 1 Model 2 (and its variants), 2 Model 3.
bool board_in_family(rom::BoardKind board, int family);
const char* family_name(int family);

// The set names listed in folder/name and in the folder's parent/name,
// lower-cased, without ".zip" or ".7z"; "#" starts a comment line.
std::set<std::string> read_set_list(const std::string& folder, const std::string& name);

// One folder's pass: adds the entries of `family` and their set names in
// scan order (the scraper's work).
void scan_rom_folder(const std::string& rom_folder, const std::string& artwork_folder, int family,
                     const PickerFilters& filters, const std::vector<rom::GameSpec>& games,
                     std::vector<osd::PickerEntry>& entries, std::vector<std::string>& sets);

// The three passes, sorted by title (equal titles keep their scan order).
std::vector<osd::PickerEntry> build_picker_list(const Config& config, const PickerFilters& filters,
                                                const std::vector<rom::GameSpec>& games,
                                                std::vector<std::string>& sets);

// Rebuilds the list and hands it to the overlay's picker, with the cached
// descriptions, restarting the scraper over it; the picker shows.
void rebuild_picker(const std::string& filters_path, const std::vector<rom::GameSpec>& games,
                    const Config& config, osd::Scraper& scraper, osd::Gui& gui,
                    render::Backend* backend);

// 16:9 falls back to 4:3 for the software renderer outside Model 3 games.
int effective_aspect_mode(const Config& config, bool software_backend, bool model3_running,
                          bool backend_widescreen);

}  // namespace vrn
