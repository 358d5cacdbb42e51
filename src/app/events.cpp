/*
 * Turns window, keyboard, touch and gamepad chord events into changes to the loop flags, the
 * settings and the interface. An event is offered to the touch pad first, then to the overlay, and
 * then handled by kind, with unlisted kinds going to the input system. Requests such as quitting,
 * screenshots and state saves are mostly left in LoopFlags for the main loop, while fullscreen and
 * menu changes happen at once. A timed key script can push key events into the same queue for
 * tests.
 */
#include "app/events.h"

#include <cstdlib>

#include "app/audio_output.h"
#include "app/frame_pacer.h"
#include "app/log.h"
#include "gui/gui.h"
#include "gui/virtual_gamepad.h"
#include "app/window.h"
#include "osd/input.h"

namespace vrn {

// Parses comma-separated time:key entries. A plain time is in milliseconds and one starting with f
// is a frame number, so 1500 becomes 1,500,000,000 ns and f60 means frame 60. Null or empty text
// gives an empty script.
std::vector<UiScriptEntry> parse_ui_script(const char* text) {
  std::vector<UiScriptEntry> script;
  if (!text || !*text) return script;
  const std::string all(text);
  size_t start = 0;
  for (;;) {
    const size_t comma = all.find(',', start);
    const std::string entry = all.substr(start, comma == std::string::npos ? comma : comma - start);
    const size_t colon = entry.find(':');
    // An entry without a colon is dropped silently, which also lets a trailing comma pass; an
    // unknown key name is dropped with a warning.
    if (colon != std::string::npos) {
      const std::string time = entry.substr(0, colon);
      const std::string name = entry.substr(colon + 1);
      const bool by_frame = !time.empty() && time[0] == 'f';
      // Text without leading digits converts to 0, so such an entry is due from the start.
      const u64 at = std::strtoull(time.c_str() + (by_frame ? 1 : 0), nullptr, 10);
      const i32 keycode = platform::key_from_name(name);
      if (keycode == 0) {
        if (log::level() <= log::warn)
          log::write(log::warn, "TOVRIN_UI_SCRIPT: unknown key '%s'", name.c_str());
      } else {
        script.push_back({by_frame ? 0 : at * 1000000ull, by_frame ? at : 0, by_frame, keycode, false});
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return script;
}

// Meant to be called repeatedly: an entry fires on the first call at or after its time, so a
// skipped frame number does not lose it. Entries due in the same call fire in script order, not in
// time order.
void fire_ui_script(std::vector<UiScriptEntry>& script, u64 since_start_ns, u64 frame, u32 window_id) {
  for (UiScriptEntry& entry : script) {
    if (entry.fired || (entry.by_frame ? entry.frame > frame : entry.time_ns > since_start_ns)) continue;
    entry.fired = true;
    // Tests that script keys wait for this line to know a key was sent.
    if (log::level() <= log::debug)
      log::write(log::debug, "TOVRIN_UI_SCRIPT: %s at frame %llu", platform::key_name(entry.keycode).c_str(),
                 static_cast<unsigned long long>(frame));
    // Press and release are queued together, so a script cannot hold a key down.
    platform::push_key_event(window_id, entry.keycode, true);
    platform::push_key_event(window_id, entry.keycode, false);
  }
}

bool hotkey_matches(const Config& config, int slot, i32 keycode) {
  const std::string& name = config.hotkeys[size_t(slot)];
  if (name.empty()) return false;
  const i32 key = platform::key_from_name(name);
  // An unknown name converts to 0, which is ruled out so that it cannot match an event whose
  // keycode is 0.
  return key != 0 && key == keycode;
}

namespace {

// "exit" and the games chord: back to the picker when it is there for a
// running game, else quit.
void exit_or_picker(const RouteContext& c, LoopFlags& flags) {
  if (c.games_available && c.machine) {
    flags.return_to_picker = true;
  } else {
    flags.running = false;
  }
}

// Action 0 saves and 1 loads, as the hotkeys and chords use it. A new request replaces one that is
// still waiting.
void request_state(LoopFlags& flags, int action) { flags.state_request = StateRequest{action, "quick"}; }

// Runs for both the will-enter and did-enter events, so it has to bear being called twice. The
// flag keeps the second call from pausing the audio again; the saves are simply repeated.
void go_to_background(RouteContext& c, LoopFlags& flags) {
  if (c.touch_pad) c.touch_pad->release(c.input);
  if (!flags.audio_paused) {
    if (c.audio) c.audio->set_paused(true);
    flags.audio_paused = true;
  }
  if (c.input) c.input->stop_forces();
  if (c.machine && c.save_nvram) c.save_nvram();
  if (c.save_settings) c.save_settings();
}

}  // namespace

void route_event(const platform::Event& event, RouteContext& c, LoopFlags& flags) {
  if (c.touch_takes_events && c.touch_pad) {
    const osd::ControlProfile* controls = c.gui ? c.gui->current_controls() : nullptr;
    if (c.touch_pad->handle_event(event, c.touch_width, c.touch_height, *c.config, controls, c.touch_full))
      return;
    // One tap is one press: while the pad is shown, the mouse events SDL
    // makes from touches reach neither the overlay nor the mouse gun.
    if (c.touch_full && event.from_touch) return;
  }
  // Read before the overlay sees the event, which could change its state. A key press being
  // captured for a hotkey is kept from the overlay and reaches it through key_down instead.
  const bool capturing = c.gui && c.gui->menu_open() && c.gui->capturing_key();
  if (c.gui && !(event.kind == platform::Event::key_down && capturing)) c.gui->process_event(event);

  switch (event.kind) {
    case platform::Event::quit:
    case platform::Event::close_requested: flags.running = false; break;
    case platform::Event::will_enter_background:
    case platform::Event::did_enter_background: go_to_background(c, flags); break;
    case platform::Event::focus_lost:
      // SDL2 reports no cancelled touches: fingers down when the focus went
      // would never come up.
      if (c.touch_pad) c.touch_pad->release(c.input);
      break;
    case platform::Event::did_enter_foreground:
      // Time spent in the background would otherwise count against the old frame deadline.
      if (c.pacer) c.pacer->reset_deadline();
      break;
    case platform::Event::key_down: key_down(event.keycode, event.modifiers, event.repeat, c, flags); break;
    case platform::Event::key_up: key_up(event.keycode, c, flags); break;
    case platform::Event::drop_file:
      if (!event.dropped_path.empty()) flags.dropped_file = event.dropped_path;
      break;
    default:
      if (c.input) c.input->handle_event(event);
      break;
  }
}

// The order of the tests sets the priority: hotkey capture, then back and escape, then hotkeys
// that work with the menu open, then those that need it closed. Needs c.gui and c.config to be
// set.
void key_down(i32 keycode, u16 modifiers, bool repeat, RouteContext& c, LoopFlags& flags) {
  osd::Gui& gui = *c.gui;
  Config& config = *c.config;
  const bool menu = gui.menu_open();
  if (menu && gui.capturing_key()) {
    gui.capture_hotkey(config, keycode);
    return;
  }
  // Back leaves one level at a time: it closes a menu level, opens the menu over a running game,
  // steps back in the picker, and quits when nothing is left.
  if (keycode == platform::key::ac_back && !repeat) {
    if (gui.load_error_open()) return;
    if (menu) {
      gui.back();
    } else if (c.machine) {
      gui.open_menu();
    } else if (!gui.picker_escape()) {
      flags.running = false;
    }
    return;
  }
  // Unlike back, an escape that neither the menu nor the picker uses goes on to the hotkeys below,
  // so it can be bound to one.
  if (keycode == platform::key::escape) {
    if (gui.load_error_open()) return;
    if (!repeat && menu) {
      gui.back();
      return;
    }
    if (!repeat && gui.picker_escape()) return;
  }

  const auto hit = [&](int slot) { return hotkey_matches(config, slot, keycode); };
  if (hit(hotkey_exit)) return exit_or_picker(c, flags);
  if (hit(hotkey_quit) && !repeat) {
    // The press merely arms quitting; the release in key_up carries it out.
    flags.quit_armed = true;
    return;
  }
  if (hit(hotkey_overlay) && !repeat) return gui.toggle_menu();
  const bool gui_f = keycode == platform::key::f && (modifiers & platform::key::gui_modifiers);
  if ((hit(hotkey_fullscreen) || gui_f) && !repeat) {
    // The new state is the opposite of what the window reports, not of the saved setting, so the
    // two agree again afterwards.
    const bool on = !c.window->is_fullscreen();
    config.fullscreen = on;
    c.window->set_fullscreen(on);
    return;
  }
  if (hit(hotkey_screenshot) && !repeat) {
    flags.screenshot = true;
    return;
  }
  // Below this point the hotkeys act on the running game or its display, and an open menu holds
  // them back.
  if (menu) return;
  if (hit(hotkey_pause) && !repeat) {
    flags.paused = !flags.paused;
  } else if (hit(hotkey_quick_save) && !repeat && c.machine) {
    request_state(flags, 0);
  } else if (hit(hotkey_quick_load) && !repeat && c.machine) {
    request_state(flags, 1);
  } else if (hit(hotkey_fps) && !repeat) {
    config.show_fps = !config.show_fps;
  } else if (hit(hotkey_fast_forward) && !repeat) {
    flags.fast_forward = true;
  } else if (hit(hotkey_rewind)) {
    flags.rewind = true;
  }
}

// The menu is not checked here, so a fast forward or rewind held while the menu opens still ends
// on release. Quitting needs the armed flag, so a release whose press was not handled as the quit
// hotkey does nothing.
void key_up(i32 keycode, RouteContext& c, LoopFlags& flags) {
  const Config& config = *c.config;
  if (hotkey_matches(config, hotkey_fast_forward, keycode)) {
    flags.fast_forward = false;
  } else if (hotkey_matches(config, hotkey_rewind, keycode)) {
    flags.rewind = false;
  } else if (hotkey_matches(config, hotkey_quit, keycode) && flags.quit_armed) {
    flags.running = false;
  }
}

// Takes the current state of the gamepad chords; entry 0 is not used here. If the save and load
// chords are both set, saving wins.
void apply_chords(const std::array<bool, 7>& chords, RouteContext& c, LoopFlags& flags) {
  const bool menu = c.gui->menu_open();
  if (chords[1] && !menu && c.machine) {
    request_state(flags, 0);
  } else if (chords[2] && !menu && c.machine) {
    request_state(flags, 1);
  }
  if (chords[3]) exit_or_picker(c, flags);
  if (chords[4]) flags.screenshot = true;
  // Assigned on every call, so these two follow the chords and end when they are let go. Separate
  // flags from the keyboard's keep an idle gamepad from cancelling a held key.
  flags.chord_fast_forward = chords[5];
  flags.chord_rewind = chords[6];
}

}  // namespace vrn
