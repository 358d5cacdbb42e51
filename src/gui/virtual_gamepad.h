#pragma once
// The on-screen touch gamepad over the running game: a frame of system
// buttons (FPS, settings, exit, service, test, coin, start and the
// save-state row) and a set of game controls shaped after the cabinet (a
// stick with pedals, twin sticks, a trigger pair, a face-button diamond).
// It sees every SDL event before the overlay does, keeps the fingers that
// landed on its controls and, once a drawn frame, turns them into the input
// object's virtual-pad block, which the input object merges into player 1's
// gamepad; it also hands its own actions (settings, FPS, exit, save, load)
// to its owner as one-shots.
//
// virtual_gamepad_layout.cpp: the layout, the hide bits, the names of the
//                             visible-buttons switches
// virtual_gamepad.cpp: fingers, one-shots, the per-frame block, visibility
// virtual_gamepad_draw.cpp: the drawing
//
// The layout is rebuilt for every finger-down and every drawn frame, so a
// change of a setting, of the display size or of the game shows at once.
#include <string>
#include <utility>
#include <vector>

#include "app/config.h"
#include "app/families.h"
#include "app/platform/platform.h"
#include "base/types.h"

namespace vrn::osd {

class Input;
struct TouchPad;

// What a touch on a control drives.
enum class TouchBinding : u8 {
  none = 0,
  cabinet_button = 1,  // index: player 1's PadBindings button slot (0 button1 ... 11 gear_down)
  pad_button = 2,      // index: an SDL gamepad button pressed on the virtual pad
  pad_axis = 3,        // index: an SDL gamepad axis driven to full positive
  accelerator = 4,     // player 1's accelerator pedal through the bindings
  brake = 5,           // player 1's brake pedal
};

// Control types; a touch is tied to its control by the type.
enum TouchControlType : u32 {
  touch_settings = 1, touch_fps = 2, touch_service = 3, touch_test = 4, touch_exit = 5,
  touch_save = 7, touch_slot = 8, touch_load = 9, touch_coin = 10, touch_start = 11,
  touch_left_stick = 12, touch_right_stick = 13,
  // 14 to 25: game controls
};

inline constexpr size_t touch_slot_text_size = 24;

class VirtualGamepad {
 public:
  // One on-screen control, in display pixels.
  struct Control {
    u32 type = 0;
    float x = 0;  // centre
    float y = 0;
    float w = 0;  // width, or the radius of a round control
    float h = 0;  // height; 0 for round controls
    const char* label = "";         // never null for system controls
    const char* caption = nullptr;  // a second, smaller line, or null
    bool round = false;
    bool accent = false;      // the primary action of a cluster; FPS: the FPS display is on
    bool exit_style = false;  // EXIT
    TouchBinding bind_kind = TouchBinding::none;
    u8 bind_index = 0;
  };

  // virtual_gamepad_layout.cpp: the layout with this pad's SLOT text and
  // slot, less the controls the player hid for the game.
  std::vector<Control> layout(const Config& config, const ControlProfile* profile, bool full, float width,
                              float height);

  // virtual_gamepad.cpp
  // True when the event belonged to the pad; it then goes nowhere else.
  bool handle_event(const platform::Event& event, float width, float height, const Config& config,
                    const ControlProfile* profile, bool full);
  // Once a frame after the overlay's windows are built: the virtual-pad
  // block written and, when `visible`, the controls drawn.
  void draw(const Config& config, Input* input, const ControlProfile* profile, bool visible, bool full,
            float width, float height);
  // Every touch and the aim dropped, the holds cleared and, with an input
  // object, its whole virtual-pad block; one-shots and the state request stay.
  void release(Input* input);
  static bool forced_on(const Config& config) { return config.virtual_gamepad == mode_on; }
  // "Automatic": shown while no gamepad or wheel is connected and the
  // system reports a touch device or a finger has been seen. With "on"
  // always, with "off" never.
  static bool wanted(const Config& config, const Input* input, int touch_devices, bool finger_seen);
  bool take_settings_press() { return std::exchange(m_settings_press, false); }
  bool take_fps_press() { return std::exchange(m_fps_press, false); }
  bool take_exit_press() { return std::exchange(m_exit_press, false); }
  // (1 save, 2 load, 0 none; slot number 1 to 4)
  std::pair<int, int> take_state_request() {
    const std::pair<int, int> request{m_state_action, m_state_slot};
    m_state_action = 0;
    m_state_slot = 1;
    return request;
  }

  // What tests and the Gamepad page read.
  int slot() const { return m_slot; }
  const char* slot_text() const { return m_slot_label; }
  size_t touch_count() const { return m_touches.size(); }
  bool aim_down() const { return m_aim_down; }
  bool aim_placed() const { return m_aim_placed; }

 private:
  struct Touch {
    i64 finger = 0;  // SDL's finger id
    u32 type = 0;    // the control it landed on
    float x = 0;     // display pixels
    float y = 0;
  };
  const Touch* first_touch(u32 type) const;
  Touch* touch_of(i64 finger);
  void finger_down(const platform::Event& event, float width, float height, const Config& config,
                   const ControlProfile* profile, bool full, bool& taken);
  void write_block(const Config& config, Input& input, const ControlProfile* profile,
                   const std::vector<Control>& controls, bool full, float width, float height);
  // virtual_gamepad_draw.cpp
  void draw_controls(const Config& config, const std::vector<Control>& controls, const TouchPad& block) const;
  bool pressed(const Control& control, const TouchPad& block) const;

  std::vector<Touch> m_touches;
  bool m_aim_down = false;
  bool m_aim_placed = false;
  i64 m_aim_finger = 0;
  float m_aim_x = 0.5f;
  float m_aim_y = 0.5f;
  bool m_settings_press = false;
  bool m_fps_press = false;
  bool m_exit_press = false;
  int m_state_action = 0;
  int m_state_slot = 1;
  int m_slot = 1;
  char m_slot_label[touch_slot_text_size] = "SLOT 1";
  int m_service_hold = 0;
  int m_test_hold = 0;
  // What the last drawn frame showed, for the log.
  bool m_shown = false;
  bool m_shown_full = false;
};

// The layout for a display of `width` x `height` (empty unless both are
// above 0): the five top system controls and, with `full`, the bottom row
// and the game's controls. The SLOT text is written into `slot_text`, which
// must outlive the result. A null profile is a generic four-button pad.
std::vector<VirtualGamepad::Control> build_touch_layout(const Config& config, const ControlProfile* profile,
                                                        bool full, float width, float height,
                                                        char (&slot_text)[touch_slot_text_size], int slot);
// The bit of the touch-hidden mask that hides a control type; 0 for none.
u32 touch_hide_bit(int type);
// One entry per hide bit the game's full layout uses, with the names of
// the controls that share it: what the Gamepad page offers to hide.
std::vector<std::pair<int, std::string>> touch_layout_names(const Config& config, const ControlProfile* profile);

}  // namespace vrn::osd
