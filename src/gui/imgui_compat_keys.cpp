// The overlay's keys on ImGui 1.86: taps that began and ended between two
// frames, the pad's keys as the platform back end reported them, and key
// ownership by cancelling ImGui's navigation move.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <bitset>

#include "gui/imgui_compat.h"

namespace vrn::osd::compat {
namespace {

constexpr size_t key_count = size_t(Key::count);
constexpr size_t scancodes = sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]);

struct KeyState {
  std::bitset<scancodes> held;    // down as far as the events tell
  std::bitset<scancodes> tapped;  // went down since the last frame
  std::bitset<scancodes> forced;  // shown as down last frame for a tap
  // The pad's keys: how long each has been down (-1 up), now and a frame ago.
  std::array<float, key_count> pad_duration{};
  std::array<float, key_count> pad_previous{};
  // Letters and digits typed since the last frame, and those of this frame.
  std::string typed_since;
  std::string typed_now;
  KeyState() {
    pad_duration.fill(-1.0f);
    pad_previous.fill(-1.0f);
  }
};

KeyState& keys() {
  static KeyState state;
  return state;
}

bool is_pad(Key key) { return key >= Key::pad_up; }

ImGuiNavInput nav_input(Key key) {
  switch (key) {
    case Key::pad_up: return ImGuiNavInput_DpadUp;
    case Key::pad_down: return ImGuiNavInput_DpadDown;
    case Key::pad_left: return ImGuiNavInput_DpadLeft;
    case Key::pad_right: return ImGuiNavInput_DpadRight;
    case Key::pad_l1: return ImGuiNavInput_FocusPrev;
    case Key::pad_r1: return ImGuiNavInput_FocusNext;
    case Key::pad_a: return ImGuiNavInput_Activate;
    case Key::pad_b: return ImGuiNavInput_Cancel;
    default: return ImGuiNavInput_COUNT;
  }
}

ImGuiKey keyboard_key(Key key) {
  switch (key) {
    case Key::up: return ImGuiKey_UpArrow;
    case Key::down: return ImGuiKey_DownArrow;
    case Key::left: return ImGuiKey_LeftArrow;
    case Key::right: return ImGuiKey_RightArrow;
    case Key::page_up: return ImGuiKey_PageUp;
    case Key::page_down: return ImGuiKey_PageDown;
    case Key::enter: return ImGuiKey_Enter;
    case Key::keypad_enter: return ImGuiKey_KeyPadEnter;
    default: return ImGuiKey_COUNT;
  }
}

ImGuiDir direction(Key key) {
  switch (key) {
    case Key::up:
    case Key::pad_up:
    case Key::page_up: return ImGuiDir_Up;
    case Key::down:
    case Key::pad_down:
    case Key::page_down: return ImGuiDir_Down;
    case Key::left:
    case Key::pad_left: return ImGuiDir_Left;
    case Key::right:
    case Key::pad_right: return ImGuiDir_Right;
    default: return ImGuiDir_None;
  }
}

}  // namespace

void key_event(i32 scancode, bool down) {
  if (scancode <= 0 || size_t(scancode) >= scancodes) return;
  KeyState& s = keys();
  s.held.set(size_t(scancode), down);
  if (down) s.tapped.set(size_t(scancode));
}

void key_typed(i32 keycode) {
  const bool letter = keycode >= 'a' && keycode <= 'z';
  const bool digit = keycode >= '0' && keycode <= '9';
  // A burst of keys between two frames is kept whole, up to a line's worth.
  std::string& typed = keys().typed_since;
  if ((letter || digit) && typed.size() < 64) typed += char(keycode);
}

void keys_new_frame() {
  if (!ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  KeyState& s = keys();
  s.typed_now = std::move(s.typed_since);
  s.typed_since.clear();
  // A tap is down for one frame, then the keys follow the events again. A
  // key tapped again right after a tap waits a frame, so that ImGui sees it
  // go up in between and counts each tap.
  const std::bitset<scancodes> waiting = s.tapped & s.forced;
  const std::bitset<scancodes> now = s.tapped & ~s.forced;
  const std::bitset<scancodes> touched = s.tapped | s.forced;
  for (size_t k = 0; k < scancodes; ++k) {
    if (touched.test(k)) io.KeysDown[k] = s.held.test(k) || now.test(k);
  }
  s.forced = now & ~s.held;
  s.tapped = waiting;

  // The pad, before ImGui::NewFrame maps the keyboard into the same inputs.
  const float dt = io.DeltaTime > 0 ? io.DeltaTime : 0.0f;
  for (size_t k = 0; k < key_count; ++k) {
    const ImGuiNavInput input = nav_input(Key(k));
    if (input == ImGuiNavInput_COUNT) continue;
    const bool down = (io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) &&
                      (io.BackendFlags & ImGuiBackendFlags_HasGamepad) && io.NavInputs[input] > 0.0f;
    s.pad_previous[k] = s.pad_duration[k];
    s.pad_duration[k] = down ? (s.pad_previous[k] < 0.0f ? 0.0f : s.pad_previous[k] + dt) : -1.0f;
  }
}

bool key_pressed(Key key, bool repeat) {
  if (!ImGui::GetCurrentContext() || key >= Key::count) return false;
  if (!is_pad(key)) return ImGui::IsKeyPressedMap(keyboard_key(key), repeat);
  const KeyState& s = keys();
  const size_t k = size_t(key);
  const float now = s.pad_duration[k];
  if (now < 0.0f) return false;
  if (now == 0.0f) return true;
  if (!repeat) return false;
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::CalcTypematicRepeatAmount(s.pad_previous[k], now, io.KeyRepeatDelay, io.KeyRepeatRate) > 0;
}

std::string typed_keys(bool upper) {
  std::string typed = keys().typed_now;
  if (upper) {
    for (char& c : typed)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return typed;
}

void own_keys(std::initializer_list<Key> owned) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (!context || !context->NavMoveSubmitted) return;
  for (const Key key : owned) {
    if (direction(key) == context->NavMoveDir && key_pressed(key, true)) {
      ImGui::NavMoveRequestCancel();
      return;
    }
  }
}

bool has_gamepad() {
  return ImGui::GetCurrentContext() && (ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad);
}

bool nav_cursor_visible() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  return context && !context->NavDisableHighlight;
}

void set_nav_cursor_visible(bool visible) {
  if (ImGuiContext* context = ImGui::GetCurrentContext()) context->NavDisableHighlight = !visible;
}

void reset_keys() { keys() = KeyState(); }

}  // namespace vrn::osd::compat
