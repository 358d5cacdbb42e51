// The overlay's frame over the presented picture: what it is told of the
// frame and the running game, the States page's slots, its draw, the touch
// pad, and the render once the requests are handled.
#include "app/families.h"
#include "app/platform/platform.h"
#include "app/presentation/pass.h"
#include "hw/comm/comm_board.h"
#include "i18n/i18n.h"
#include "state/save_state.h"

namespace vrn::presentation {
namespace {

// What the overlay is told about the frame before it starts it: the drawable
// size, the running game (set, family, board, whether it is Model 3, its
// cabinet link), the aspect mode in effect and what the GPU can do.
void feed_overlay(const Session& session, Presentation& view, u32 aspect_mode) {
  osd::Gui& gui = *view.gui;
  render::Backend& backend = *view.backend;
  int width = 0;
  int height = 0;
  backend.drawable_size(&width, &height);
  gui.set_drawable_size(width, height);
  // The overlay's begin_frame starts the renderer's GUI frame, once its
  // font atlas is up to date.
  gui.begin_frame();
  if (session.game_running()) {
    const LoadedGame& game = *session.s.game;
    const rom::BoardKind kind = game.spec.board;
    const char* board = kind == rom::BoardKind::model1   ? "Model 1"
                        : kind == rom::BoardKind::model3 ? "Model 3"
                                                         : "Model 2";
    gui.set_running_game(game.spec.name, game_family(game.spec), board, game.model3 != nullptr);
    if (const hw::CommBoard* link = game.machine->comm_board()) {
      gui.set_link_status(session.live.link_enabled, link->enabled(), link->linked(), link->node_id(),
                          link->node_count());
    }
  } else {
    gui.set_running_game({}, {}, {}, false);
  }
  gui.set_aspect_request(int(aspect_mode));
  const render::BackendCaps caps = backend.capabilities();
  gui.set_gpu_capabilities(caps.anisotropy, caps.max_anisotropy, caps.blended_translucency);
}

// While the menu is open, the running set's slot files, listed afresh so a
// slot written meanwhile shows at once.
void hand_state_slots(const Session& session, osd::Gui& gui) {
  if (!gui.menu_open() || !session.game_running()) {
    gui.set_state_slots(session.game_running(), {});
    return;
  }
  std::vector<osd::StateSlot> rows;
  const std::string& set = session.s.game->spec.name;
  for (const StateSlot& slot : list_state_slots(session.live.state_dir, set)) {
    rows.push_back({slot.slot == "quick" ? std::string(i18n::tr("Quick"))
                                         : i18n::format("Slot %s", slot.slot.c_str()),
                    slot.slot, slot.exists, slot.modified});
  }
  gui.set_state_slots(true, std::move(rows));
}

}  // namespace

OverlayFrame draw_overlay(const Session& session, Presentation& view, u32 aspect_mode,
                          const FrameEvents& events) {
  Config& live = session.live;
  osd::Gui& gui = *view.gui;
  feed_overlay(session, view, aspect_mode);
  hand_state_slots(session, gui);
  OverlayFrame frame;
  frame.wants_draw =
      gui.draw(live, view.devices, view.pacer->fps(),
               session.o.software_backend ? "Software" : view.renderer_label, view.input.get());
  // The touch pad over a running game, hidden with the menu or the popup.
  const bool full = events.touch_wanted && session.game_running() && !gui.menu_open() && !gui.load_error_open();
  frame.touch_visible = full;
  // While it shows, a finger is the pad's alone, not also a mouse.
  platform::set_touch_mouse_events(!frame.touch_visible);
  const float width = gui.display_width() > 0 ? gui.display_width() : float(events.window_width);
  const float height = gui.display_height() > 0 ? gui.display_height() : float(events.window_height);
  view.touch_pad->draw(live, view.input.get(), gui.current_controls(), frame.touch_visible, full, width, height);
  return frame;
}

void render_overlay(Presentation& view, const OverlayFrame& frame) {
  view.gui->render();
  view.backend->render_gui(frame.wants_draw || frame.touch_visible);
}

}  // namespace vrn::presentation
