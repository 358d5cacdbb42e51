// A game picked in the picker or dropped on the window takes over from the
// one running; a load that fails leaves the old game running and shows
// why.
#include <filesystem>

#include "app/load_game.h"
#include "app/log.h"
#include "app/presentation/pass.h"
#include "app/value_readers.h"
#include "i18n/i18n.h"
#include "rom/game_archive.h"
#include "rom/game_db.h"

namespace vrn::presentation {
namespace {

// The loop plays the new game from the next frame on.
void install_game(const Session& session, Presentation& view, LoopState& loop, SoundPath& sound,
                  LoadedGame game) {
  // The session is const, but its members are references, so the start-up record behind them can
  // still be changed here.
  Startup& s = session.s;
  // These three calls come while the old game still exists, since the assignment to s.game below
  // replaces it together with its machine.
  view.async_renderer->invalidate();
  view.backend->wait_idle();
  view.backend->reset_model3_caches();
  s.game = std::move(game);
  s.game->machine->m_profiling = session.o.profile;
  attach_cabinet_link(*s.game->machine, session.live);
  // The buffered images belong to the machine just replaced. The raw pointer has to move to the
  // new one with them, or it would keep the address of a machine that is gone.
  view.rewind->clear();
  loop.rewind_machine = s.game->machine.get();
  osd::Gui& gui = *view.gui;
  gui.set_picker_mode(false);
  gui.set_last_launched(s.game->spec.name);
  // toggle_menu flips the state, so calling it with the menu closed would open it over the new
  // game.
  if (gui.menu_open()) gui.toggle_menu();
  loop.flags.paused = false;
  // Needs s.game already replaced, because the device is opened for the running board. It is
  // handed the pause state still in force; only afterwards are the flag and the device set to
  // playing.
  sound.open(session, *view.audio, loop.flags.audio_paused);
  loop.flags.audio_paused = false;
  view.audio->set_paused(false);
  set_window_title(session, view);
}

// The picker's request: a path to an archive, or a set name whose archive
// is looked for in the ROM folders.
void launch_picked(const Session& session, Presentation& view, LoopState& loop,
                   SoundPath& sound, const std::string& request) {
  const Startup& s = session.s;
  const Config& live = session.live;
  view.scraper->stop();
  view.gui->release_artwork();
  view.backend->wait_idle();
  rom::LoadError error;
  std::optional<LoadedGame> loaded;
  std::error_code ec;
  const std::filesystem::path as_path(request);
  // A path needs both an extension and an existing regular file; anything else is looked up as a
  // set name. With the error_code overload a file system error yields false instead of throwing.
  const bool is_path = as_path.has_extension() && std::filesystem::is_regular_file(as_path, ec);
  if (is_path) {
    loaded = load_game(s.games, request, {}, live.nvram_dir, session.o.log_unmapped, &error);
  } else {
    const rom::RomFolders folders{live.model1_rom_dir, live.model2_rom_dir, live.model3_rom_dir};
    if (std::optional<std::string> archive = rom::find_game_archive(s.games, folders, request)) {
      loaded =
          load_game(s.games, *archive, request, live.nvram_dir, session.o.log_unmapped, &error);
    } else {
      // load_game never ran on this branch, so the error shown below is filled in by hand.
      error.set = request;
      error.message = "Its archive is no longer in the ROM folder.";
    }
  }
  // The result stays in a local until it is known to be good, so a failure never touches s.game.
  if (loaded) {
    install_game(session, view, loop, sound, std::move(*loaded));
    if (log::level() <= log::info)
      log::write(log::info, "picker: launched '%s'", s.game->spec.name.c_str());
  } else {
    if (log::level() <= log::error)
      log::write(log::error, "picker: could not load '%s' from its ROM folder", request.c_str());
    rebuild(session, view);
    // A path does not tell which set was meant, so the set named by the failed load is used. If
    // the list has no such set, "roms/abc.zip" is shown as "abc.zip".
    const rom::GameSpec* known = rom::find_game(s.games, is_path ? error.set : request);
    const std::string fallback = is_path ? as_path.filename().string() : request;
    view.gui->show_load_error(known ? known->title : fallback, error.message, error.missing);
  }
  // Loading can outlast a frame whether it succeeds or fails, which would leave the pacer's old
  // deadline in the past.
  view.pacer->reset_deadline();
}

// A file dropped on the window: a .zip or .7z archive is loaded, anything
// else is refused.
void take_dropped(const Session& session, Presentation& view, LoopState& loop, SoundPath& sound,
                  const std::string& dropped) {
  const Startup& s = session.s;
  const std::filesystem::path path(dropped);
  // Lower-casing lets "GAME.ZIP" through as ".zip". Only the name is tested here, not the
  // contents.
  const std::string extension = to_lower(path.extension().string());
  const std::string file_name = path.filename().string();
  if (extension != ".zip" && extension != ".7z") {
    view.gui->show_load_error(file_name, i18n::tr("Drop a .zip or .7z ROM archive to play it."),
                              {});
    return;
  }
  // Written before the load, which is handed the same NVRAM directory.
  if (session.game_running()) s.game->machine->save_nvram();
  rom::LoadError error;
  std::optional<LoadedGame> loaded =
      load_game(s.games, dropped, {}, session.live.nvram_dir, session.o.log_unmapped, &error);
  if (loaded) {
    // Done only on success, since after a failed load the old game plays on.
    view.input->stop_forces();
    install_game(session, view, loop, sound, std::move(*loaded));
    if (log::level() <= log::info)
      log::write(log::info, "launched '%s' from a dropped file", s.game->spec.name.c_str());
  } else {
    const rom::GameSpec* known = rom::find_game(s.games, error.set);
    view.gui->show_load_error(known ? known->title : file_name, error.message, error.missing);
  }
}

}  // namespace

// Handles at most one request per call. The picker's goes first, and a dropped file then waits in
// the flags for a later call. A failed load or a refused file also returns true.
bool launch_or_drop(const Session& session, Presentation& view, LoopState& loop,
                    SoundPath& sound) {
  if (std::optional<std::string> request = view.gui->take_launch_request()) {
    launch_picked(session, view, loop, sound, *request);
    return true;
  }
  if (loop.flags.dropped_file.empty()) return false;
  const std::string dropped = std::move(loop.flags.dropped_file);
  // A moved-from string has no guaranteed content, so it is cleared for the empty test above to
  // hold next time.
  loop.flags.dropped_file.clear();
  take_dropped(session, view, loop, sound, dropped);
  return true;
}

}  // namespace vrn::presentation
