#include "app/log.h"
#include "app/startup.h"

namespace vrn {

void start_networking() {
  if (log::level() <= log::debug) log::write(log::debug, "main: no network services to start");
}

std::optional<int> run_game_database_steps(Startup& startup) {
  if (log::level() <= log::debug) log::write(log::debug, "main: no game database to read");
  if (startup.options.list_games) return 0;
  return std::nullopt;
}

std::optional<int> load_named_game(Startup& startup) {
  if (log::level() <= log::debug) log::write(log::debug, "main: no game loader to run");
  return std::nullopt;
}

int run_presentation(Startup& startup) {
  if (log::level() <= log::debug) log::write(log::debug, "main: no presentation to build");
  return 0;
}

}  // namespace vrn
