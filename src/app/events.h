#pragma once
// The input side of the main loop: scripted key presses, where each host
// event goes, the eleven hotkeys and the gamepad chords. What the requests
// raised here lead to is decided at the end of the frame.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/platform/platform.h"
#include "base/types.h"

namespace vrn::osd {
class Gui;
class Input;
class VirtualGamepad;
class AudioOutput;
class FramePacer;
struct Window;
}  // namespace vrn::osd

namespace vrn {

// One scripted key press of TOVRIN_UI_SCRIPT.
struct UiScriptEntry {
  u64 time_ns = 0;  // after the loop start
  u64 frame = 0;    // or the loop's frame number, for "f<N>:" entries
  bool by_frame = false;
  i32 keycode = 0;
  bool fired = false;
};
// "ms:key,ms:key,...", where an entry may also read "f<N>:key" to fire at
// the loop's frame N instead of at a time (so that keys meant for separate
// frames stay apart however slow the frames are): unknown key names are
// logged and dropped, entries without ':' ignored.
std::vector<UiScriptEntry> parse_ui_script(const char* text);
// Pushes a key-down and a key-up for every entry whose time or frame has
// come.
void fire_ui_script(std::vector<UiScriptEntry>& script, u64 since_start_ns, u64 frame, u32 window_id);

// The pending save-state action: 0 save, 1 load, 2 delete.
struct StateRequest {
  int action = 0;
  std::string slot;
  bool operator==(const StateRequest&) const = default;
};

// Loop state the routing and the frame end share.
struct LoopFlags {
  bool running = true;
  int exit_code = 0;
  bool paused = false;
  bool audio_paused = false;
  bool fast_forward = false;  // hotkey held
  bool rewind = false;        // hotkey held
  bool chord_fast_forward = false;
  bool chord_rewind = false;
  bool return_to_picker = false;
  bool screenshot = false;
  bool quit_armed = false;
  std::string dropped_file;
  std::optional<StateRequest> state_request;
};

// What routing an event may touch; the pointers may be null where the
// presentation has no such object.
struct RouteContext {
  Config* config = nullptr;
  osd::Gui* gui = nullptr;
  osd::Window* window = nullptr;
  osd::VirtualGamepad* touch_pad = nullptr;
  osd::Input* input = nullptr;
  osd::AudioOutput* audio = nullptr;
  osd::FramePacer* pacer = nullptr;
  bool machine = false;          // a game is loaded and runs
  bool games_available = false;  // "exit" may return to the picker
  bool touch_takes_events = false;
  // The pad is on with its game controls (the loop's choice for the
  // virtual_gamepad setting); shown while it also takes the events.
  bool touch_full = false;
  float touch_width = 0.0f;
  float touch_height = 0.0f;
  // Going to the background: the machine's NVRAM and the settings.
  std::function<void()> save_nvram;
  std::function<void()> save_settings;
};

// True when hotkey `slot` is bound to a key SDL knows and that key is
// `keycode`.
bool hotkey_matches(const Config& config, int slot, i32 keycode);

void route_event(const platform::Event& event, RouteContext& context, LoopFlags& flags);
void key_down(i32 keycode, u16 modifiers, bool repeat, RouteContext& context, LoopFlags& flags);
void key_up(i32 keycode, RouteContext& context, LoopFlags& flags);

// The seven chord flags of the input object, in its order. The menu chord
// is left to the caller (it toggles the menu together with the wheel's
// menu button); the held ones are copied into `flags`.
void apply_chords(const std::array<bool, 7>& chords, RouteContext& context, LoopFlags& flags);

}  // namespace vrn
