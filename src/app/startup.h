#pragma once
// What main does from its first statement until it hands over to the
// presentation: the options and settings, the log, the listing commands,
// and the seams where the game database, the game loader and the
// presentation plug in.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/load_game.h"
#include "app/version.h"
#include "rom/game_spec.h"

namespace vrn {

// Everything start-up decides that later steps read.
struct Startup {
  Options options;
  Config default_config;
  Config file_config;
  Config start_config;
  std::string settings_path;
  std::string settings_folder;
  std::string log_path;
  std::string filters_path;
  bool portable = false;
  // The settings file is there but could not be read (too large, a pipe, no
  // permission): it is never saved over in this run, so the user's settings
  // are not replaced by the defaults.
  bool keep_settings_file = false;
  // The merge every save goes through (a value given on the command line
  // reaches the file only when it was changed during the run).
  std::function<Config(const Config&)> save_transform;
  // The game database, read when a game, a listing or the picker needs it.
  std::vector<rom::GameSpec> games;
  // The game named on the command line, once loaded.
  std::optional<LoadedGame> game;
};

// The whole program: returns the exit code, 0 on success and 1 on failure.
int run_main(int argc, char** argv);

// Seams of the later start-up steps (startup_seams.cpp). Each returns an
// exit code when the run ends there, nothing to go on.
// Networking for the cabinet link and the lamp outputs; a failure does not
// stop start-up.
void start_networking();
// The game list: --list-games, finding the named set's archive, --dump-roms.
std::optional<int> run_game_database_steps(Startup& startup);
// Loading the game named on the command line, --load-state and the headless
// boot test.
std::optional<int> load_named_game(Startup& startup);
// The headless boot test or the presentation with its main loop.
int run_presentation(Startup& startup);

}  // namespace vrn
