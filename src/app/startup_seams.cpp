#include "app/log.h"
#include "app/net/net.h"
#include "app/startup.h"

namespace vrn {

void start_networking() {
  // Counted once for the whole run; the link and the outputs share it.
  if (net::startup() && log::level() <= log::debug) log::write(log::debug, "main: sockets ready");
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
