// The requests of the touch pad and the overlay, the fullscreen follow-up,
// and what happens when the settings menu closes: the settings saved, the
// picker rebuilt, or the renderer relaunched.
#include "app/presentation/pass.h"

namespace vrn {

RenderSnapshot render_snapshot(const Config& config) {
  return {config.graphics_backend, config.gpu, config.render_scale};
}

std::array<std::string, 8> picker_sources(const Config& c) {
  return {c.model2_rom_dir,      c.model1_rom_dir,     c.model3_rom_dir,
          c.model1_artwork_dir,  c.model2_artwork_dir, c.model3_artwork_dir,
          c.scrape_artwork ? "scrape" : "", ""};
}

bool apply_graphics_backend(Options& o) {
  const std::string& name = o.config.graphics_backend;
  if (name == "software") {
    o.backend = backend_software;
    o.software_backend = true;
  } else if (name == "opengl") {
    o.backend = backend_opengl;
    o.software_backend = false;
  } else if (name == "vulkan") {
    o.backend = backend_vulkan;
    o.software_backend = false;
  } else {
    return false;
  }
  return true;
}

namespace presentation {
namespace {

void take_touch_pad_requests(const Session& session, Presentation& view, LoopState& loop) {
  osd::VirtualGamepad& touch_pad = *view.touch_pad;
  if (touch_pad.take_settings_press()) {
    view.gui->open_menu();
    touch_pad.release(view.input.get());
  }
  if (touch_pad.take_fps_press()) session.live.show_fps = !session.live.show_fps;
  if (touch_pad.take_exit_press()) {
    if (session.games_available()) {
      loop.flags.return_to_picker = true;
    } else {
      loop.flags.running = false;
    }
  }
  // SAVE and LOAD on the slot the pad's SLOT button shows.
  const auto [action, slot] = touch_pad.take_state_request();
  if (action == 1 || action == 2) loop.flags.state_request = StateRequest{action - 1, std::to_string(slot)};
}

void take_overlay_requests(const Session& session, Presentation& view, LoopState& loop) {
  osd::Gui& gui = *view.gui;
  if (gui.take_games_request()) loop.flags.return_to_picker = true;
  if (gui.take_rebuild_request() && !session.game_running()) rebuild(session, view);
  if (gui.take_quit_request()) loop.flags.running = false;
  if (auto request = gui.take_state_request()) {
    const int action = request->action == 0 ? 0 : request->action == 1 ? 1 : 2;
    loop.flags.state_request = StateRequest{action, request->slot};
  }
}

}  // namespace

void OverlayRequests::take_snapshots(const Config& live) {
  m_render_shot = render_snapshot(live);
  m_picker_shot = picker_sources(live);
}

void OverlayRequests::handle(const Session& session, Presentation& view, LoopState& loop) {
  Config& live = session.live;
  take_touch_pad_requests(session, view, loop);
  take_overlay_requests(session, view, loop);
  if (view.window.is_fullscreen() != live.fullscreen) view.window.set_fullscreen(live.fullscreen);
  const bool menu_open = view.gui->menu_open();
  if (menu_open && !m_menu_was_open) {
    m_picker_shot = picker_sources(live);
  } else if (!menu_open && m_menu_was_open) {
    // Through the overlay's one write path, and only when something waits
    // to be written (a change, or one whose write failed before).
    if (view.gui->settings_pending(live)) view.gui->save_settings(live);
    if (render_snapshot(live) == m_render_shot) {
      if (!session.game_running() && picker_sources(live) != m_picker_shot) rebuild(session, view);
    } else {
      apply_graphics_backend(session.o);
      loop.relaunch = true;
      loop.flags.running = false;
    }
  }
  m_menu_was_open = menu_open;
}

}  // namespace presentation
}  // namespace vrn
