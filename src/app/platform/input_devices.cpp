/*
 * Answers questions about controllers, joysticks, keyboard, mouse and the focused window through
 * SDL2. Callers know a device by its instance id, while many SDL2 calls want a device index, so
 * ids are converted at the moment of use. The keyboard, pointer, window and joystick path queries
 * look first for an answer planted through input_seam and ask SDL when there is none. Open handles
 * are raw SDL pointers, and the caller closes them.
 */
#include "app/platform/input_devices.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace vrn::platform {

namespace {

// The program's scan codes index SDL's key array without conversion, so both numberings must
// agree; the checks sample the ends of runs and a few single keys.
static_assert(SDL_SCANCODE_A == scancode::a && SDL_SCANCODE_Z == scancode::z &&
              SDL_SCANCODE_1 == scancode::num1 && SDL_SCANCODE_0 == scancode::num0 &&
              SDL_SCANCODE_SPACE == scancode::space && SDL_SCANCODE_COMMA == scancode::comma &&
              SDL_SCANCODE_F1 == scancode::f1 && SDL_SCANCODE_F5 == scancode::f5 &&
              SDL_SCANCODE_RIGHT == scancode::right && SDL_SCANCODE_UP == scancode::up &&
              SDL_SCANCODE_LCTRL == scancode::lctrl && SDL_SCANCODE_RALT == scancode::ralt &&
              SDL_NUM_SCANCODES == scancode::count);
// gamepad_button and gamepad_axis cast plain numbers to SDL's enums. If an SDL version changed
// these counts, the build would stop here.
static_assert(SDL_CONTROLLER_BUTTON_MAX == 21 && SDL_CONTROLLER_AXIS_MAX == gamepad_axis_count);
static_assert(int(SDL_JOYSTICK_TYPE_GAMECONTROLLER) == int(JoystickType::gamepad) &&
              int(SDL_JOYSTICK_TYPE_WHEEL) == int(JoystickType::wheel));

// What tests put in place of SDL's own answers. The main thread alone uses
// the input devices; the mutex only keeps a test's writer honest.
struct Seam {
  std::mutex mutex;
  // An empty optional means that SDL is asked. A vector with no elements still counts as a planted
  // answer.
  std::optional<std::vector<u8>> keys;
  std::optional<PointerState> pointer;
  std::optional<WindowPlacement> window;
  std::map<u32, std::string> paths;
  std::function<void(void*, u16, u16, u32)> rumble_log;
};
Seam& seam() {
  static Seam s;
  return s;
}

// The device index of a joystick id, -1 when none is connected.
int index_of(u32 id) {
  // Indices shift as devices come and go, so the list is searched on each call and an index is not
  // kept.
  if (id == no_joystick) return -1;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (u32(SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
  }
  return -1;
}

u32 id_of(int index) {
  if (index < 0 || index >= SDL_NumJoysticks()) return no_joystick;
  const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
  // SDL reports a failed lookup as a negative id.
  return id < 0 ? no_joystick : u32(id);
}

SDL_GameController* pad_of(PadHandle pad) { return static_cast<SDL_GameController*>(pad); }
SDL_Joystick* stick_of(JoystickHandle joystick) { return static_cast<SDL_Joystick*>(joystick); }

}  // namespace

InputEvent input_event(const Event& event) {
  SDL_Event e;
  // Copied byte by byte into a real SDL_Event, so sdl_event() must point to at least that many
  // bytes.
  std::memcpy(&e, event.sdl_event(), sizeof e);
  InputEvent out;
  switch (e.type) {
    case SDL_JOYDEVICEADDED:
      out.kind = InputEvent::joystick_added;
      // SDL2 puts a device index in the "added" events but an instance id in the "removed" ones,
      // so the conversion is needed here and would be wrong there. A device that has already gone
      // again yields no_joystick.
      out.id = id_of(e.jdevice.which);
      break;
    case SDL_JOYDEVICEREMOVED:
      out.kind = InputEvent::joystick_removed;
      out.id = e.jdevice.which < 0 ? no_joystick : u32(e.jdevice.which);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      out.kind = InputEvent::gamepad_added;
      out.id = id_of(e.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      out.kind = InputEvent::gamepad_removed;
      out.id = e.cdevice.which < 0 ? no_joystick : u32(e.cdevice.which);
      break;
    case SDL_JOYAXISMOTION:
      out.kind = InputEvent::joystick_axis;
      out.id = e.jaxis.which < 0 ? no_joystick : u32(e.jaxis.which);
      out.axis = e.jaxis.axis;
      out.value = e.jaxis.value;
      break;
    // Any other event leaves out.kind at its default.
    default: break;
  }
  return out;
}

// SDL counts the starts of a subsystem, so each successful start needs its own stop.
bool gamepad_subsystem_start() { return SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0; }
void gamepad_subsystem_stop() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }
bool haptic_subsystem_start() { return SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0; }
void haptic_subsystem_stop() { SDL_QuitSubSystem(SDL_INIT_HAPTIC); }

std::vector<u32> gamepad_ids() {
  std::vector<u32> ids;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_IsGameController(i)) ids.push_back(id_of(i));
  }
  return ids;
}

std::vector<u32> joystick_ids() {
  std::vector<u32> ids;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) ids.push_back(id_of(i));
  return ids;
}

JoystickType joystick_type(u32 id) {
  const int index = index_of(id);
  if (index < 0) return JoystickType::unknown;
  const int type = int(SDL_JoystickGetDeviceType(index));
  // Other kinds (arcade sticks, flight sticks, ...) keep their number.
  return JoystickType(type);
}

bool is_gamepad(u32 id) {
  const int index = index_of(id);
  // The index test comes first, so -1 is not passed to SDL.
  return index >= 0 && SDL_IsGameController(index);
}

// A planted path wins even for an id that is not connected. The inner block releases the lock
// before SDL is asked.
std::string joystick_path(u32 id) {
  {
    Seam& s = seam();
    std::lock_guard lock(s.mutex);
    const auto it = s.paths.find(id);
    if (it != s.paths.end()) return it->second;
  }
  const int index = index_of(id);
  if (index < 0) return {};
  const char* path = SDL_JoystickPathForIndex(index);
  return path ? path : "";
}

std::string joystick_name(u32 id) {
  const int index = index_of(id);
  if (index < 0) return {};
  const char* name = SDL_JoystickNameForIndex(index);
  return name ? name : "";
}

PadHandle open_gamepad(u32 id) {
  const int index = index_of(id);
  if (index < 0) {
    // Sets a reason for SDL_GetError, since SDL itself has not been called to open anything.
    SDL_SetError("no joystick %u is connected", id);
    return nullptr;
  }
  return SDL_GameControllerOpen(index);
}

void close_gamepad(PadHandle pad) {
  if (pad) SDL_GameControllerClose(pad_of(pad));
}

std::string gamepad_name(PadHandle pad) {
  const char* name = pad ? SDL_GameControllerName(pad_of(pad)) : nullptr;
  return name ? name : "";
}

// Button 20 is the last one passed to SDL; 21 and up read as not pressed, as does a null pad.
bool gamepad_button(PadHandle pad, int button) {
  // SDL2 numbers the buttons up to the touchpad (20); SDL3's five further
  // misc buttons do not exist here.
  if (!pad || button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return false;
  return SDL_GameControllerGetButton(pad_of(pad), SDL_GameControllerButton(button)) != 0;
}

// A missing pad or a bad axis gives 0, the same value as a stick at rest, so callers can't tell
// the two apart.
i16 gamepad_axis(PadHandle pad, int axis) {
  if (!pad || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
  return SDL_GameControllerGetAxis(pad_of(pad), SDL_GameControllerAxis(axis));
}

// The function is copied under the lock and called after its release. A log that itself calls into
// input_seam would otherwise deadlock on the mutex.
static void log_rumble(void* device, u16 low, u16 high, u32 duration_ms) {
  std::function<void(void*, u16, u16, u32)> log;
  {
    Seam& s = seam();
    std::lock_guard lock(s.mutex);
    log = s.rumble_log;
  }
  if (log) log(device, low, high, duration_ms);
}

void rumble_gamepad(PadHandle pad, u16 low, u16 high, u32 duration_ms) {
  if (!pad) return;
  // Logged before SDL is asked, so the request is recorded whether or not the device can rumble.
  log_rumble(pad, low, high, duration_ms);
  SDL_GameControllerRumble(pad_of(pad), low, high, duration_ms);
}

JoystickHandle open_joystick(u32 id) {
  const int index = index_of(id);
  if (index < 0) {
    SDL_SetError("no joystick %u is connected", id);
    return nullptr;
  }
  return SDL_JoystickOpen(index);
}

void close_joystick(JoystickHandle joystick) {
  if (joystick) SDL_JoystickClose(stick_of(joystick));
}

// This overload takes an open handle; the one above takes an id and needs no open device.
std::string joystick_name(JoystickHandle joystick) {
  const char* name = joystick ? SDL_JoystickName(stick_of(joystick)) : nullptr;
  return name ? name : "";
}

int joystick_axis_count(JoystickHandle joystick) {
  // SDL returns a negative number on failure; raising it to 0 keeps a caller's loop over the axes
  // from running.
  return joystick ? std::max(SDL_JoystickNumAxes(stick_of(joystick)), 0) : 0;
}

int joystick_button_count(JoystickHandle joystick) {
  return joystick ? std::max(SDL_JoystickNumButtons(stick_of(joystick)), 0) : 0;
}

i16 joystick_axis(JoystickHandle joystick, int axis) {
  if (!joystick || axis < 0) return 0;
  // The upper bound is left to SDL, which answers 0 for an axis the device lacks.
  return SDL_JoystickGetAxis(stick_of(joystick), axis);
}

bool joystick_button(JoystickHandle joystick, int button) {
  if (!joystick || button < 0) return false;
  return SDL_JoystickGetButton(stick_of(joystick), button) != 0;
}

bool joystick_has_rumble(JoystickHandle joystick) {
  return joystick && SDL_JoystickHasRumble(stick_of(joystick));
}

void rumble_joystick(JoystickHandle joystick, u16 low, u16 high, u32 duration_ms) {
  if (!joystick) return;
  log_rumble(joystick, low, high, duration_ms);
  SDL_JoystickRumble(stick_of(joystick), low, high, duration_ms);
}

// The span is a view, not a copy. SDL's array lasts for the whole run and changes as events are
// pumped; a planted one is valid until the next set_keyboard or reset.
std::span<const u8> keyboard_state() {
  {
    Seam& s = seam();
    std::lock_guard lock(s.mutex);
    if (s.keys) return *s.keys;
  }
  int count = 0;
  const u8* keys = SDL_GetKeyboardState(&count);
  if (!keys || count <= 0) return {};
  return {keys, size_t(count)};
}

PointerState pointer_state() {
  {
    Seam& s = seam();
    std::lock_guard lock(s.mutex);
    if (s.pointer) return *s.pointer;
  }
  PointerState out;
  int x = 0, y = 0;
  // Bits above the first three, the side buttons, are masked off below: left plus the first side
  // button is 9, and 9 & 7 leaves 1.
  const u32 buttons = SDL_GetMouseState(&x, &y);
  out.x = float(x);
  out.y = float(y);
  // SDL2's masks are SDL3's: left 1, middle 2, right 4.
  out.buttons = buttons & 7u;
  if (SDL_Window* window = SDL_GetMouseFocus()) {
    out.has_window = true;
    // The mouse position is in window units, so both sizes are reported for scaling. A window 800
    // units wide with 1600 pixels needs a factor of 2.
    SDL_GetWindowSize(window, &out.window_width, &out.window_height);
    SDL_GetWindowSizeInPixels(window, &out.pixel_width, &out.pixel_height);
  }
  return out;
}

WindowPlacement focus_window_placement() {
  {
    Seam& s = seam();
    std::lock_guard lock(s.mutex);
    if (s.window) return *s.window;
  }
  WindowPlacement out;
  SDL_Window* window = SDL_GetKeyboardFocus();
  // With no keyboard focus, the window under the mouse serves instead.
  if (!window) window = SDL_GetMouseFocus();
  if (!window) return out;
  out.has_window = true;
  SDL_GetWindowSizeInPixels(window, &out.pixel_width, &out.pixel_height);
  // SDL's desktop fullscreen flag contains this bit, so both kinds of fullscreen count.
  out.fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_Rect bounds{};
  // On this exit has_window is true but placed is false: the pixel size and fullscreen state are
  // filled in, the position and display fields are not. Callers must check placed before using
  // those.
  if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return out;
  SDL_GetWindowPosition(window, &out.x, &out.y);
  SDL_GetWindowSize(window, &out.width, &out.height);
  // Window and display positions share the desktop's coordinates. A window at x 2020 on a display
  // starting at 1920 sits 100 units in.
  out.display_x = bounds.x;
  out.display_y = bounds.y;
  out.display_width = bounds.w;
  out.display_height = bounds.h;
  out.placed = true;
  return out;
}

// The 64-bit counter avoids the wrap that 32-bit milliseconds reach after about 49 days.
u64 ticks_ms() { return SDL_GetTicks64(); }

namespace input_seam {

void set_keyboard(std::span<const u8> keys) {
  Seam& s = seam();
  std::lock_guard lock(s.mutex);
  // The keys are copied, so the caller's buffer may go away after the call.
  s.keys.emplace(keys.begin(), keys.end());
}

void set_pointer(const PointerState& state) {
  Seam& s = seam();
  std::lock_guard lock(s.mutex);
  s.pointer = state;
}

void set_window(const WindowPlacement& placement) {
  Seam& s = seam();
  std::lock_guard lock(s.mutex);
  s.window = placement;
}

void set_joystick_path(u32 id, const std::string& path) {
  Seam& s = seam();
  std::lock_guard lock(s.mutex);
  // Replaces an earlier path for the same id; an empty path is still an answer and keeps SDL from
  // being asked.
  s.paths[id] = path;
}

// Drops every planted answer and the rumble log together, so the queries go back to SDL. Spans
// taken from a planted keyboard end here.
void reset() {
  Seam& s = seam();
  std::lock_guard lock(s.mutex);
  s.keys.reset();
  s.pointer.reset();
  s.window.reset();
  s.paths.clear();
  s.rumble_log = nullptr;
}

void set_rumble_log(std::function<void(void* device, u16 low, u16 high, u32 duration_ms)> log) {
  Seam& s = seam();
  std::lock_guard lock(s.mutex);
  // An empty function turns logging off, since log_rumble tests it before the call.
  s.rumble_log = std::move(log);
}

}  // namespace input_seam

}  // namespace vrn::platform
