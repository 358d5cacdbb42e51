// What every stage shares of the run: the picker rebuild and the window
// title. (The settings are saved through the overlay, the one write path.)
#include "app/picker.h"
#include "app/presentation/pass.h"

namespace vrn {

std::string window_title(const std::string& game_title, bool software, const std::string& label) {
  std::string title = "Tovrin \xE2\x80\x94 ";
  title += game_title.empty() ? "no game" : game_title;
  title += software ? std::string(" [Software]") : " [" + label + "]";
  return title;
}

}  // namespace vrn

namespace vrn::presentation {

void rebuild(const Session& session, Presentation& view) {
  rebuild_picker(session.s.filters_path, session.s.games, session.live, *view.scraper, *view.gui,
                 view.backend.get());
}

void set_window_title(const Session& session, Presentation& view) {
  view.window.set_title(window_title(session.game_running() ? session.s.game->spec.title
                                                            : std::string(),
                                     session.o.software_backend, view.renderer_label));
}

}  // namespace vrn::presentation
