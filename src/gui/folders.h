#pragma once
// The folder settings as the Paths page and the folder browser see them:
// which setting a browse edits, the folder a browse starts in, and how a
// path is shown.
#include <span>
#include <string>

namespace vrn::osd {

// Which of the thirteen folder settings the folder browser edits; 0 while
// it is closed.
enum DirTarget : int {
  dir_none = 0,
  dir_model1_roms, dir_model2_roms, dir_model3_roms,
  dir_model1_artwork, dir_model2_artwork, dir_model3_artwork,
  dir_model1_bezels, dir_model2_bezels, dir_model3_bezels,
  dir_nvram, dir_screenshots, dir_bezels, dir_crosshairs,
};

// Where a folder row's browse starts while its setting is empty: beside
// the model's ROM folder (see effective_folder); no ROM folder, no hint.
struct StartHint {
  const std::string* rom_folder = nullptr;
  std::span<const char* const> candidates;
};

// The settings key (and field name) of a target: "none" for 0, "unknown"
// outside the table.
const char* dir_target_key(int target);

// The folder a browse of a setting should start from: the setting when it
// is set, else, beside the model's ROM folder, the first candidate
// subfolder that exists, else the folder holding the ROM folder; "" when
// none of these exists.
std::string effective_folder(const std::string& configured, const std::string& rom_folder,
                             std::span<const char* const> candidates);
// `path` with a leading HOME shown as "~" (only where HOME ends at a
// separator or at the end of the path); `when_empty` for an empty path.
std::string abbreviate_home(const std::string& path, const char* when_empty);
// The folder a browse opens in: `candidate` when it names a real folder (a
// symbolic link to one does not count), else HOME when set, else the
// current folder.
std::string browse_start_folder(const std::string& candidate);
// A real folder, not a link to one.
bool is_real_folder(const std::string& path);

}  // namespace vrn::osd
