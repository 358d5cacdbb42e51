/*
 * Takes the program from its command line to its exit code. run_startup parses the options,
 * settles where the settings and the log live, merges the settings file into the options and then
 * runs a listing command or passes through the game database, the game loader and the
 * presentation. What each step decides is kept in one Startup object that run_main owns and the
 * later steps read. The order matters: the log is opened before the settings are read, and the
 * settings are merged before anything acts on them.
 */
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/command_line.h"
#include "app/config_file.h"
#include "app/filters.h"
#include "app/log.h"
#include "app/platform/platform.h"
#include "osd/input.h"
#include "render/vk/device_list.h"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// The level starts at info and the result of parse_level is not checked, so a name for which it
// writes no level leaves info in force.
void apply_log_level(const Config& config) {
  int level = log::info;
  log::parse_level(config.log_level, level);
  log::set_level(level);
}

int list_gpus() {
  const std::vector<std::string> names = render::vk::device_names();
  if (names.empty()) {
    std::fputs(
        "No Vulkan devices were found.\n\n"
        "No driver (ICD) is registered with the loader.\n"
        "On Linux, install your GPU's Vulkan driver package and\n"
        "check that /usr/share/vulkan/icd.d holds a JSON manifest.\n",
        stdout);
    return 1;
  }
  std::fputs("Vulkan devices:\n", stdout);
  for (const std::string& name : names) std::printf("  %s\n", name.c_str());
  return 0;
}

int list_gamepads(const Config& config) {
  if (!platform::init("Tovrin", version_text, "tovrin")) {
    if (log::level() <= log::error) {
      log::write(log::error, "SDL_Init failed: %s", platform::last_error().c_str());
    }
    return 1;
  }
  bool ok = false;
  {
    osd::Input input;
    input.set_devices(config.pad1_device, config.pad2_device, config.gun1_device,
                      config.gun2_device);
    ok = input.init(WheelSettings(config));
    if (ok) {
      const std::vector<std::string> names = input.pad_names();
      std::fputs("Gamepads:\n", stdout);
      for (size_t i = 0; i < names.size(); ++i) {
        std::printf("  player %zu: %s\n", i + 1, names[i].empty() ? "(none)" : names[i].c_str());
      }
      std::fputs(
          "\nA device missing from this list either is not plugged in or\n"
          "has no SDL gamepad mapping, in which case it is seen only as a\n"
          "bare joystick and ignored.\n",
          stdout);
    } else if (log::level() <= log::warn) {
      log::write(log::warn, "gamepads are unavailable; the keyboard still works");
    }
    input.shutdown();
  }
  platform::quit();
  // Success means that input started, not that a pad is connected; empty slots print as "(none)".
  return ok ? 0 : 1;
}

bool file_exists(const std::string& path) {
  // Passing an error_code selects the overload that reports failure through it instead of
  // throwing.
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  return exists && !ec;  // an error of the test counts as a missing file
}

int run_startup(int argc, char** argv, Startup& s) {
  Options& o = s.options;
  // An alias, not a copy: what apply_file_config changes in o.config shows up in live.
  Config& live = o.config;

  attach_parent_console();
  if (!parse_command_line(argc, argv, o)) {
    print_usage();
    return 1;
  }
  if (o.help) {
    print_usage();
    return 0;
  }

  s.default_config = Config{};
  s.settings_path = o.config_dir.empty() ? default_config_path() : config_path_in(o.config_dir);
  s.settings_folder = parent_folder(s.settings_path);
  s.portable = o.config_dir.empty() && s.settings_folder.empty();

  // Applied from the command line first, so that the steps before the settings file is read
  // already follow it; the second call below picks up the merged value.
  apply_log_level(live);

  // Listing commands leave any earlier log file alone unless asked for one.
  if (!o.log_file.empty()) {
    s.log_path = o.log_file;
  } else if (!o.list_gpus && !o.list_games && !o.list_gamepads) {
    s.log_path = s.settings_folder.empty() ? "tovrin.log"
                                           : (fs::path(s.settings_folder) / "tovrin.log").string();
  }
  if (!s.log_path.empty()) {
    const std::string folder = parent_folder(s.log_path);
    // A bare file name has no folder to create. A failed creation is not reported here; the log
    // file then simply may not open.
    if (!folder.empty()) {
      std::error_code ec;
      fs::create_directories(folder, ec);
    }
    if (log::open_file(s.log_path)) std::atexit(log::close_file);
  }

  // Starting from the defaults means that a setting load_config does not write keeps its default
  // value.
  s.file_config = s.default_config;
  std::vector<std::string> warnings;
  const bool read_ok = load_config(s.settings_path, s.file_config, warnings);
  s.keep_settings_file = !read_ok;

  apply_file_config(o, s.file_config);

  s.filters_path = !o.filters_path.empty()
                       ? o.filters_path
                       : filters_path_in(s.settings_folder.empty() ? "." : s.settings_folder);

  live.fill_default_folders(s.portable, s.settings_folder);
  apply_log_level(live);
  if (log::level() <= log::info) log::write(log::info, "Tovrin %s", version_text);

  start_networking();

  if (!read_ok && log::level() <= log::warn) {
    log::write(log::warn, "could not read '%s'; using defaults, and the file is left as it is",
               s.settings_path.c_str());
  }
  // The warnings were held back until now so that the merged log level decides whether they
  // appear.
  for (const std::string& w : warnings) {
    if (log::level() <= log::warn) log::write(log::warn, "%s", w.c_str());
  }

  // The baseline for later saves, taken once the options, the file and the default folders are all
  // in. A change to live after this point counts as made during the run.
  s.start_config = live;
  // Captures the Startup by reference and reads its fields at each call, so the object must
  // outlive every save and must not be moved.
  s.save_transform = [&s](const Config& config) {
    return merge_for_save(config, s.options, s.start_config, s.file_config);
  };

  if (!file_exists(s.settings_path)) {
    if (!save_config(s.settings_path, s.save_transform(live)) && log::level() <= log::warn) {
      log::write(log::warn, "could not create '%s'", s.settings_path.c_str());
    }
  }

  if (!live.nvram_dir.empty()) {
    std::error_code ec;
    fs::create_directories(live.nvram_dir, ec);
  }

  if (o.list_gpus) return list_gpus();
  if (o.list_gamepads) return list_gamepads(live);

  // The test is whether a code is present, not its value: a returned 0 also ends the run, while an
  // empty optional lets the next step go on.
  if (auto code = run_game_database_steps(s)) return *code;
  if (auto code = load_named_game(s)) return *code;
  return run_presentation(s);
}

}  // namespace

int run_main(int argc, char** argv) {
  Startup startup;
  const int code = run_startup(argc, argv, startup);
  std::fflush(stdout);
  // The machine goes first, while its last words can still reach the log.
  startup.game.reset();
  log::close_file();
  // Any nonzero code from a step, 2 or -1 alike, leaves the program as 1.
  return code == 0 ? 0 : 1;
}

}  // namespace vrn
