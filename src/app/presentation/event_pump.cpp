// The start of an iteration: input_background re-applied when it changed,
// the scripted key presses whose time has come, the overlay told whether
// the picker can be reached, every pending host event routed, then the
// gamepad chords.
#include <cstdlib>

#include "app/platform/platform.h"
#include "app/presentation/pass.h"

namespace vrn::presentation {

void EventPump::apply_background(const Config& live) {
  // Remembered so that pump can compare it each iteration and call the platform just when the
  // setting has changed.
  m_input_background = live.input_background;
  platform::set_background_joystick_events(m_input_background);
}

void EventPump::read_script() { m_script = parse_ui_script(std::getenv("TOVRIN_UI_SCRIPT")); }

bool EventPump::pump(const Session& session, Presentation& view, LoopState& loop,
                     u64 frame_start, FrameEvents& out) {
  Config& live = session.live;
  osd::Gui& gui = *view.gui;
  if (live.input_background != m_input_background) apply_background(live);
  fire_ui_script(m_script, frame_start - loop.start_ns, loop.frames_presented, view.window.id());
  gui.set_games_available(session.games_available());

  RouteContext route;
  route.config = &live;
  route.gui = &gui;
  route.window = &view.window;
  route.touch_pad = view.touch_pad.get();
  route.input = view.input.get();
  route.audio = view.audio.get();
  route.pacer = view.pacer.get();
  route.machine = session.game_running();
  route.games_available = session.games_available();
  route.touch_takes_events = session.game_running() && !gui.menu_open() && !gui.load_error_open();
  // Asked twice, before the events and after them, because a finger event in the queue sets
  // m_finger_seen in between and can change the answer.
  const auto touch_wanted = [&] {
    return osd::VirtualGamepad::wanted(live, view.input.get(), platform::touch_device_count(), m_finger_seen);
  };
  route.touch_full = touch_wanted();
  view.window.logical_size(out.window_width, out.window_height);
  // The overlay's own size is used for touch once it has one; until then the window's logical size
  // stands in.
  route.touch_width = gui.display_width() > 0 ? gui.display_width() : float(out.window_width);
  route.touch_height = gui.display_height() > 0 ? gui.display_height() : float(out.window_height);
  // Needs a running game, as it dereferences session.s.game; route.machine tells the router
  // whether there is one.
  route.save_nvram = [&session] { session.s.game->machine->save_nvram(); };
  route.save_settings = [&gui, &live] { gui.save_settings(live); };

  platform::Event event;
  while (platform::poll_event(event)) {
    using platform::Event;
    if (event.kind == Event::finger_down || event.kind == Event::finger_motion || event.kind == Event::finger_up)
      m_finger_seen = true;
    route_event(event, route, loop.flags);
  }
  // An event may have ended the run; the chords are then not read, and out.touch_wanted and
  // out.menu_chord keep what they had.
  if (!loop.flags.running) return false;
  out.touch_wanted = touch_wanted();

  // Stays all false when pad_shortcuts is off, so menu_chord is false too. Entry 0 goes out for
  // settle_frame, which toggles the menu on it.
  std::array<bool, 7> chords{};
  if (live.pad_shortcuts) {
    view.input->pad_shortcuts(chords, true);
    apply_chords(chords, route, loop.flags);
  }
  out.menu_chord = chords[0];
  return true;
}

}  // namespace vrn::presentation
