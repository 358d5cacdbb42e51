#pragma once
// The host's controls for the emulated cabinet: gamepads in two player
// positions, one joystick used as a steering wheel, the keyboard, the mouse,
// light guns and the on-screen touch pad. The main loop owns one for the
// life of a presentation set-up and, once a frame, asks it to rebuild the
// running machine's input image from all of them.
//
// Everything here runs on the main thread; only the light-gun reader has a
// thread of its own behind its snapshot.
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/platform/input_devices.h"
#include "base/types.h"
#include "hw/machine.h"
#include "osd/ffb.h"
#include "osd/light_guns.h"
#include "rom/game_spec.h"

namespace vrn {
class Archive;
}

namespace vrn::osd {

// What one device's rumble was sent last. Rumble goes out as 250 ms pulses,
// renewed every fourth frame so that a held level never lapses.
struct RumbleSent {
  u16 low = 0;
  u16 high = 0;
  i32 refresh = 0;
  // True when (low, high) is to be sent this frame; it then counts as sent.
  bool due(u16 new_low, u16 new_high) {
    bool send = new_low != low || new_high != high;
    if (!send && (new_low != 0 || new_high != 0)) send = ++refresh >= 4;
    if (send) {
      low = new_low;
      high = new_high;
      refresh = 0;
    }
    return send;
  }
};

// One opened gamepad, or the on-screen pad standing in for player 1's.
struct PadSlot {
  platform::PadHandle pad = nullptr;  // null only in the virtual slot
  u32 id = platform::no_joystick;
  u32 player = 0;  // 0 player 1, 1 player 2
  RumbleSent rumble;  // pad rumble keeps it
  u8 chord_previous = 0;  // Guide-chord buttons held last frame
  u8 chord_suppress = 0;  // while non-zero the game does not see this pad
  bool is_virtual = false;
};

// The steering wheel: a joystick with a steering axis and pedals.
struct WheelState {
  platform::JoystickHandle joystick = nullptr;
  u32 id = platform::no_joystick;
  // The haptic device when the wheel has a constant-force effect.
  std::unique_ptr<WheelHaptics> haptics;
  bool autocentre_pending = false;
  bool has_rumble = false;
  i32 steer_axis = -1;
  i32 accel_axis = -1;
  i32 brake_axis = -1;
  bool accel_inverted = false;
  bool brake_inverted = false;
  bool accel_half = false;
  bool brake_half = false;
  std::array<i16, 8> rest{};  // axis readings when the wheel was opened
  u32 live_axes = 0;          // bit n: axis n has reported motion
};

// What the overlay's touch pad writes every frame.
struct TouchPad {
  bool active = false;
  bool service = false;
  bool test = false;
  std::array<bool, platform::gamepad_button_count> buttons{};
  std::array<i16, platform::gamepad_axis_count> axes{};
  bool touching = false;  // some touch is down: the mouse buttons are the touch's
  bool aim_active = false;
  bool aim_new = false;
  bool aim_held = false;
  float aim_x = 0.0f;  // normalised to the window
  float aim_y = 0.0f;
  float layout_width = 0.0f;  // pixels
  float layout_height = 0.0f;
};

// Where the picture sits, for aiming.
struct ViewParams {
  i32 aspect_mode = 0;          // effective: 16:9 only where the game takes it
  u32 widescreen_columns = 0;   // added on each side of the 496 columns
  i32 scaling_method = 2;
  float game_x = 0.0f;          // the game's rectangle in the window, normalised
  float game_y = 0.0f;
  float game_width = 1.0f;
  float game_height = 1.0f;
  bool sinden_border = false;
};

// One player's aim and gun buttons for a frame.
struct AimRecord {
  float x = 0.5f;  // picture-normalised
  float y = 0.5f;
  float raw_x = 0.5f;  // window-normalised
  float raw_y = 0.5f;
  bool trigger = false, reload = false, missile = false, coin = false, start = false;
  bool hat_up = false, hat_down = false, hat_left = false, hat_right = false;
};

// What the overlay draws for a player's crosshair.
struct CrosshairRecord {
  bool shown = false;
  bool follows_mouse = false;
  float x = 0.5f;
  float y = 0.5f;
  float raw_x = 0.5f;
  float raw_y = 0.5f;
  bool idle = true;
  // While the gun is being calibrated its crosshair gives way to the
  // target, at a place given across the window (0 to 1), not the picture.
  // Nothing calibrates yet: these stay clear until something sets them.
  bool calibrating = false;
  float target_x = 0.0f;
  float target_y = 0.0f;
  // Idle tracking.
  bool has_previous = false;
  float previous_x = 0.0f;
  float previous_y = 0.0f;
  bool seen_activity = false;
  u64 last_activity_ms = 0;
};

// Gun-aiming helpers, exposed for the overlay and the tests.
struct GunWindowMapping {
  float scale_x = 1.0f, scale_y = 1.0f;
  float offset_x = 0.0f, offset_y = 0.0f;
  // The picture in window-normalised units.
  float x0 = 0.0f, y0 = 0.0f, width = 1.0f, height = 1.0f;
};
AimRecord map_raw_gun(const GunView& gun, const GunWindowMapping& mapping,
                      const std::array<i32, gun_button_count>& codes, bool missile_game);

// Analog helpers.
float stick_curve(i16 value, float dead_zone, float exponent, float sensitivity);
// Role group of a control code: 0 and 1 stick or steering, 2 pedal, 3 brake,
// 4 and 5 a second stick, 6 none.
int classify_analog_control(u8 control, bool fishing);
// The game steers (a steer, bank or handle channel).
bool has_steering_channel(const rom::GameSpec& game);
// Display names of binding codes and gamepad axes; empty for others.
std::string binding_name(i32 code);
std::string pad_axis_name(i32 axis);
// The presses `--coin-at` scripts from frame `first` on: the low byte
// clears bits of the system port, the high byte of player 1's.
u16 coin_at_mask(u64 frame, u64 first, u8 start1);

class Input {
 public:
  Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input();

  // ---- input.cpp: devices, hot-plug, chords, overlay queries ----
  // Preferred devices, copied in before init.
  void set_devices(const std::string& pad1, const std::string& pad2, const std::string& gun1,
                   const std::string& gun2);
  // Where light guns are looked for (the kernel's folders unless a test
  // says otherwise).
  void set_gun_folders(const std::string& device_folder, const std::string& sysfs_root,
                       LightGuns::Ioctl ioctl = {});
  // Opens every pad, the wheel and the light guns; false only when the
  // gamepad subsystem cannot start (the keyboard still works then).
  bool init(const WheelSettings& settings);
  void shutdown();
  void handle_event(const platform::Event& event);
  void handle_event(const platform::InputEvent& event);
  void apply_settings(const WheelSettings& settings);
  bool wheel_menu_pressed();
  // Guide chords: outputs 0 Guide+A, 1 Guide+X, 2 Guide+Y, 3 Guide+Start,
  // 4 Guide+left shoulder (each on the frame of the press), 5 D-pad right and
  // 6 D-pad left held in a chord.
  void pad_shortcuts(std::array<bool, 7>& out, bool enabled);
  bool service_test_chord(const PadSlot& slot, u8& system_port) const;
  bool pad_button_down(int player, int button) const;
  int pressed_pad_button(int player) const;
  void read_pad_axes(int player, std::array<i16, 6>& out) const;
  int moved_pad_axis(int player, const std::array<i16, 6>& rest, bool* above = nullptr) const;
  std::vector<std::string> pad_names() const;
  // The slots the mapping iterates: the opened pads and, while the touch
  // pad is active and player 1 has no real one, a virtual slot for it.
  std::vector<PadSlot> pad_slots() const;
  const std::vector<PadSlot>& slots() const { return m_slots; }
  const WheelState& wheel() const { return m_wheel; }
  LightGuns* light_guns() { return m_guns.get(); }

  // Settings main copies in each frame, after the mapping.
  void take_frame_settings(const Config& config, const PadBindings& bindings,
                           const ViewParams& view);

  // ---- input_bindings.cpp ----
  bool raw_button_down(int player, platform::PadHandle pad, int button) const;
  i16 pad_axis(int player, platform::PadHandle pad, int axis) const;
  bool binding_down(int player, platform::PadHandle pad, i32 code) const;
  bool logical_button_down(const PadSlot& slot, int sdl_button) const;
  bool player1_binding_down(int index) const;
  bool pedal_as_button(platform::PadHandle pad, int player, int slot) const;

  // ---- input_analog.cpp ----
  u8 analog_channel_value(const rom::AnalogChannel& channel, float exponent, bool fishing) const;
  bool wheel_channel_value(const rom::AnalogChannel& channel, u8& out) const;
  float wheel_axis_value(i32 axis, bool inverted, bool half) const;

  // ---- input_mapping.cpp ----
  void write_machine_inputs(hw::InputBlock& block, const rom::GameSpec& game);

  // ---- ffb_wheel.cpp: the drive board, the wheel's force, the host section ----
  // Once per frame while a game runs, in this order: the bytes the game sent
  // during the previous frame, the cabinet boards' feedback, the force.
  void decode_drive_board(const rom::GameSpec& game, std::span<const u8> bytes);
  void set_cabinet_feedback(const hw::CabinetFeedback& feedback);
  void update_wheel_force(const rom::GameSpec& game);
  // Silences the wheel (pause, menu, background, game closed or changed).
  void stop_forces();
  // The drive board's command and controller state, saved and loaded.
  void serialize_drive_state(Archive& archive);
  // Where the wheel's haptic device comes from; SDL's unless a test says
  // otherwise. Set before init.
  void set_haptics(platform::Haptics* ops) { m_haptics_ops = ops; }
  const FfbCommand& ffb_command() const { return m_ffb_command; }
  i32 level_register() const { return m_level_register; }
  double ffb_clock_ms() const { return m_ffb_clock_ms; }
  const DaytonaForceModel& daytona() const { return m_daytona; }
  const IndyForceModel& indy() const { return m_indy; }
  i32 force_sent() const { return m_force_sent; }
  i32 vibration_sent() const { return m_vibration_sent; }
  // True while the wheel plays this game's force (pads then stay still).
  bool wheel_force_active(const rom::GameSpec& game) const;

  // ---- pad_rumble.cpp ----
  void update_pad_rumble(const rom::GameSpec& game);
  i32 pad_rumble_level() const { return m_pad_rumble_level; }

  // ---- input_aim.cpp ----
  void map_light_guns(hw::InputBlock& block, const rom::GameSpec& game);
  void stick_aim(int player, AimRecord& record);
  const CrosshairRecord& crosshair(int player) const { return m_crosshairs[player & 1]; }
  // A whole record put in place, as a calibration would set its target; the
  // next mapping rewrites the aim and leaves the calibration fields alone.
  void set_crosshair(int player, const CrosshairRecord& record) { m_crosshairs[player & 1] = record; }

  // The millisecond clock the idle timers read (SDL's unless a test sets one).
  void set_clock(u64 (*now_ms)()) { m_clock = now_ms; }

  // ---- state written by main and the overlay ----
  TouchPad touch;
  PadBindings bindings;
  float stick_sensitivity = 1.0f;
  float stick_dead_zone = 1638.35f;  // 5 % of the axis
  ViewParams view;
  bool lightgun_recoil = true;
  bool lightgun_pad_centred = false;
  float stick_aim_speed = 1.0f;
  u32 recoil_strength = 60;
  std::array<std::array<i32, gun_button_count>, 2> gun_buttons;
  bool pad_rumble = true;
  u32 pad_rumble_strength = 60;
  bool pad_rumble_cornering = true;

 private:
  // input.cpp
  void add_gamepad(u32 id);
  void remove_gamepad(u32 id);
  void open_wheel(u32 id);
  void close_wheel();
  void describe_wheel_axes();
  i16 wheel_axis_reading(i32 axis) const;
  const PadSlot* player_pad(int player) const;
  const PadSlot* usable_pad(int player) const;
  // Force feedback attaches to and lets go of the wheel here (ffb_wheel.cpp).
  void attach_wheel_forces();
  void release_wheel_forces();
  void send_wheel_levels(i64 level, i64 vibration, int period_ms);
  void serialize_drive_fields(Archive& archive);

  // input_sets.cpp: the cabinets whose controls the generic mapping cannot
  // express, run at fixed points of write_machine_inputs.
  struct Frame;
  void set_keys(Frame& f);
  void set_pad_buttons(Frame& f, const PadSlot& slot);
  void set_player1_layouts(Frame& f);
  void set_throttle(Frame& f, hw::InputBlock& block);
  void set_late_rewrites(Frame& f, hw::InputBlock& block);
  bool key(int scancode) const;

  // input_mapping.cpp
  void write_gear(hw::InputBlock& block, const rom::GameSpec& game, bool any_pad);

  std::vector<PadSlot> m_slots;
  std::string m_pad_device[2];
  std::string m_gun_device[2];
  WheelState m_wheel;
  WheelSettings m_wheel_settings;

  // Gearbox.
  i32 m_gear = 1;
  std::string m_gear_set;
  bool m_wheel_gear_up_latch = false;
  bool m_wheel_gear_down_latch = false;
  bool m_wheel_menu_latch = false;
  i32 m_neutral_countdown = 0;
  bool m_pad_gear_up_latch = false;
  bool m_pad_gear_down_latch = false;
  bool m_reverse = false;  // the tank's forward/reverse toggle
  bool m_reverse_latch = false;

  // Stick aim.
  std::array<float, 2> m_aim_x{0.5f, 0.5f};
  std::array<float, 2> m_aim_y{0.5f, 0.5f};
  std::array<bool, 2> m_stick_owns{};
  float m_last_mouse_x = -1.0f;
  float m_last_mouse_y = -1.0f;

  std::unique_ptr<LightGuns> m_guns;
  std::string m_gun_folder = "/dev/input";
  std::string m_gun_sysfs = "/sys";
  LightGuns::Ioctl m_gun_ioctl;
  std::array<CrosshairRecord, 2> m_crosshairs{};
  // Per frame, for the aiming step.
  bool m_mouse_aims_player1 = false;
  bool m_touch_aim = false;
  bool m_gun_missile = false;
  size_t m_gun_count = 0;

  // Trace memory.
  std::array<u8, 8> m_last_analog{};
  u8 m_last_port1 = 0xFF;

  // Drive board and force feedback.
  FfbCommand m_ffb_command;
  i32 m_level_register = 0;
  DaytonaForceModel m_daytona;
  IndyForceModel m_indy;
  double m_ffb_clock_ms = 0.0;
  i32 m_prev_steer = 0;
  // What the wheel's device was sent last; reset with the wheel.
  i32 m_force_sent = 0;
  i32 m_vibration_sent = -1;
  u16 m_sine_period_sent = 0;
  RumbleSent m_wheel_rumble;  // a wheel without haptic effects
  i32 m_torque_frames = 0;
  i32 m_torque_last_direction = 0;
  i32 m_torque_direction = 0;
  hw::CabinetFeedback m_feedback;
  platform::Haptics* m_haptics_ops = nullptr;

  // Pad rumble.
  i32 m_pad_rumble_level = 0;
  i32 m_pad_impact_direction = 0;
  i32 m_pad_rumble_hold = 0;

  std::vector<PadSlot> m_frame_slots;  // this frame's slot snapshot
  std::span<const u8> m_keys;         // this frame's keyboard
  u64 (*m_clock)() = nullptr;
  bool m_subsystems_started = false;
};

}  // namespace vrn::osd
