// Page 3: the ROM, cover and bezel folders of each model, the saves,
// screenshot, bezel and crosshair folders, the artwork switch, and where
// the settings file and the artwork cache are.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/log.h"
#include "gui/folders.h"
#include "gui/gui.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using i18n::tr;

// dir_target_key uses the target's number as the position here: 0 gives "none" and 10 gives
// "nvram_dir". An entry inserted or moved shifts the names of those after it, so the order has to
// stay in step with DirTarget.
constexpr const char* dir_target_keys[] = {
    "none",           "model1_rom_dir",     "model2_rom_dir",     "model3_rom_dir",     "model1_artwork_dir",
    "model2_artwork_dir", "model3_artwork_dir", "model1_bezel_dir",   "model2_bezel_dir",   "model3_bezel_dir",
    "nvram_dir",      "screenshot_dir",     "bezel_dir",          "crosshair_dir",
};

// Where a model's covers and bezels are usually kept beside its ROM folder.
constexpr const char* cover_folders[] = {"medium_artwork/artwork_front", "medium_artwork", "artwork", "covers"};
// effective_folder takes the first that exists, so the more specific folders stand before their
// parent.
constexpr const char* bezel_folders[] = {"medium_artwork/bezel_day", "medium_artwork/bezel_night", "medium_artwork",
                                         "bezels"};

// The path without its trailing separators (a lone "/" stays).
std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/roms//" ends as "/roms" and "//" as "/". An empty path comes back empty, because the size
  // test stops the loop before back() is called.
  return path;
}

}  // namespace

// Any int is accepted: a number outside the table gives "unknown", so the result is never null and
// can go straight into a "%s".
const char* dir_target_key(int target) {
  constexpr int count = int(std::size(dir_target_keys));
  return target >= 0 && target < count ? dir_target_keys[target] : "unknown";
}

// symlink_status does not follow links, so a link that points to a folder is not counted as one. A
// missing path or a failed query also gives false, without an exception, since the error goes to
// ec.
bool is_real_folder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

// A configured folder wins and is returned unchecked. Otherwise the search is beside the ROM
// folder: "/games/roms/" gives the base "/games", then "/games/covers" and the other candidates
// are tried in order, and the base itself is the last resort. An empty result means there is
// nothing to suggest.
std::string effective_folder(const std::string& configured, const std::string& rom_folder,
                             std::span<const char* const> candidates) {
  if (!configured.empty()) return configured;
  if (rom_folder.empty()) return {};
  // With the trailing slash left on, the cut below would find that slash and take the ROM folder
  // itself as the base instead of its parent.
  const std::string folder = without_trailing_separators(rom_folder);
  const size_t cut = folder.find_last_of('/');
  // A bare name such as "roms" has no parent in its text, and "/" has none at all.
  if (cut == std::string::npos || folder == "/") return {};
  // For "/roms" the cut is at 0 and substr would give an empty base. "/" is used instead, and the
  // next join leaves out its own slash so that the path is "/covers" and not "//covers".
  const std::string base = cut == 0 ? std::string("/") : folder.substr(0, cut);
  for (const char* candidate : candidates) {
    const std::string path = base == "/" ? base + candidate : base + "/" + candidate;
    if (is_real_folder(path)) return path;
  }
  return is_real_folder(base) ? base : std::string();
}

// For display only: the shortened text is not a path the file system can open. A null when_empty
// counts as an empty text.
std::string abbreviate_home(const std::string& path, const char* when_empty) {
  if (path.empty()) return when_empty ? when_empty : "";
  const char* env = std::getenv("HOME");
  if (!env || !*env) return path;
  // "/home/a/" is the same home as "/home/a"; "/" alone names no home to
  // shorten.
  const std::string home = without_trailing_separators(env);
  if (home == "/" || path.compare(0, home.size(), home) != 0) return path;
  // A matching prefix must end at a separator. With the home "/home/a", "/home/a/x" becomes "~/x"
  // and "/home/a" becomes "~", but "/home/ab" stays whole because the next character is 'b'.
  if (path.size() > home.size() && path[home.size()] != '/') return path;
  return "~" + path.substr(home.size());
}

// Falls back in order: the candidate if it is a real folder, then HOME as it stands, without a
// check that it exists, then the current directory. The result is empty when that last query
// fails.
std::string browse_start_folder(const std::string& candidate) {
  if (is_real_folder(candidate)) return candidate;
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::error_code ec;
  const std::filesystem::path current = std::filesystem::current_path(ec);
  return ec ? std::string() : current.string();
}

// The start hint of the cover and bezel rows is looked for only when
// "Browse..." is pressed: the page then touches the file system once, not
// every frame (a ROM folder may sit on a slow network share).
void Gui::folder_row(Widgets& kit, const char* label, const char* hint, std::string& value, DirTarget target,
                     const char* help, const char* placeholder, const StartHint& start) {
  if (help) kit.m_next_help = help;
  RowOptions options;
  options.id = label;
  bool browse = false;
  kit.text_row(label, hint, &value, placeholder, tr("Browse..."), &browse, options);
  if (!browse) return;
  // A press records which setting is being picked, where to start and, last, the request itself.
  // The setting's value is not changed here.
  m_dir_target = target;
  // Rows without a ROM folder pointer start from their own value. With one, a value already set
  // comes back from effective_folder unchanged, and an empty one is replaced by the folder found
  // beside the ROMs. If both are empty, browse_start_folder goes on to the home folder.
  const std::string start_hint = start.rom_folder ? effective_folder(value, *start.rom_folder, start.candidates) : "";
  const std::string& candidate = start_hint.empty() ? value : start_hint;
  m_dir_path = browse_start_folder(candidate);
  if (log::level() <= log::info)
    log::write(log::info, "gui: dir picker opened for %s (initial='%s', start='%s')", dir_target_key(target),
               candidate.c_str(), m_dir_path.c_str());
  m_dir_picker_request = true;
}

void Gui::page_paths(Widgets& kit, Config& config) {
  const char* not_set = tr("not set");
  // Each model: its ROM folder, then the covers and bezels, which start
  // beside the ROM folder while they are not set. The section titles are
  // the boards' names, never translated.
  const auto model = [&](const char* title, int m, std::string& roms, std::string& covers, std::string& bezels,
                         const char* rom_label, const char* rom_hint, const char* rom_help, const char* covers_label,
                         const char* covers_help, const char* bezels_label, const char* bezels_help) {
    kit.begin_section(title);
    // m is an offset from Model 1's target, so in each group of DirTarget the three models have to
    // stand next to each other and in order.
    folder_row(kit, rom_label, rom_hint, roms, DirTarget(dir_model1_roms + m), rom_help, not_set, {});
    // The ROM folder is passed by address and read only when "Browse..." is pressed, so the hint
    // follows an edit made in the row above.
    folder_row(kit, covers_label, nullptr, covers, DirTarget(dir_model1_artwork + m), covers_help, not_set,
               {&roms, cover_folders});
    folder_row(kit, bezels_label, tr("Fullscreen only."), bezels, DirTarget(dir_model1_bezels + m), bezels_help,
               not_set, {&roms, bezel_folders});
    kit.end_section();
  };
  model("Model 1", 0, config.model1_rom_dir, config.model1_artwork_dir, config.model1_bezel_dir,
        tr("Model 1 ROM folder"), nullptr, tr("Only Model 1 games are scanned and shown from this folder."),
        tr("Model 1 covers folder"), tr("Local cover images matching Model 1 ROM file names."),
        tr("Model 1 bezels folder"), tr("Model 1 bezel images: <game>.png, the parent set's, or default.png."));
  model("Model 2", 1, config.model2_rom_dir, config.model2_artwork_dir, config.model2_bezel_dir,
        tr("Model 2 ROM folder"), tr("One zip or 7z per game, named after the set."),
        tr("Only Model 2 games are scanned and shown from this folder."), tr("Model 2 covers folder"),
        tr("Local cover images matching Model 2 ROM file names."), tr("Model 2 bezels folder"),
        tr("Model 2 bezel images: <game>.png, the parent set's, or default.png."));
  model("Model 3", 2, config.model3_rom_dir, config.model3_artwork_dir, config.model3_bezel_dir,
        tr("Model 3 ROM folder"), nullptr, tr("Only Model 3 games are scanned and shown from this folder."),
        tr("Model 3 covers folder"), tr("Local cover images matching Model 3 ROM file names."),
        tr("Model 3 bezels folder"), tr("Model 3 bezel images: <game>.png, the parent set's, or default.png."));

  kit.begin_section(tr("Saves and pictures"));
  folder_row(kit, tr("Saves"), tr("NVRAM, EEPROM, save states and textures."), config.nvram_dir, dir_nvram,
             tr("Battery-backed saves: per-game NVRAM (.nv) and EEPROM (.eeprom) images, high scores and operator "
                "settings."),
             nullptr, {});
  folder_row(kit, tr("Screenshots"), nullptr, config.screenshot_dir, dir_screenshots, tr("Where screenshots are written."),
             nullptr, {});
  const char* beside_settings = tr("beside tovrin.ini");
  folder_row(kit, tr("Shared bezels"), tr("Fullscreen only."), config.bezel_dir, dir_bezels,
             tr("Fallback bezel images when no per-model bezels folder is set: <game>.png, the parent set's, or "
                "default.png."),
             beside_settings, {});
  folder_row(kit, tr("Crosshairs"), nullptr, config.crosshair_dir, dir_crosshairs,
             tr("Crosshair images: <game>-p1.png (-p2 for player 2) or <game>.png for both, then the parent set's, "
                "then default. Without one the built-in crosshair is drawn. Empty means a crosshairs folder beside "
                "tovrin.ini."),
             beside_settings, {});
  kit.end_section();

  kit.begin_section(tr("Game list"));
  kit.m_next_help = tr(
      "Let the game list fetch box art and descriptions from ArcadeDB over the network. Off keeps Tovrin offline: the "
      "list still launches every game, with plain tiles.");
  kit.switch_row(tr("Fetch artwork online"), tr("Box art and descriptions from ArcadeDB."), &config.scrape_artwork, {});
  kit.end_section();

  kit.begin_section(tr("Tovrin files"));
  kit.m_next_help = tr("Where tovrin.ini is read from and saved to. Set with --config <dir>.");
  kit.value_row(tr("Settings file"), nullptr, abbreviate_home(settings_path(), "").c_str(), {});
  // An empty cache path shows "none", while an empty settings path above shows as blank.
  kit.value_row(tr("Artwork cache"), nullptr, abbreviate_home(config.artwork_cache_dir, tr("none")).c_str(), {});
  kit.end_section();
}

}  // namespace vrn::osd
