/*
 * Holds the built-in defaults and settles which source wins for each setting: built-in value,
 * settings file or command line. At start-up apply_file_config lays the command line's values over
 * the loaded file. At save time merge_for_save uses the same overridable table to keep those
 * values from being written back by accident. Both depend on the given flags in Options staying as
 * the command line left them.
 */
#include "app/config.h"

#include <algorithm>
#include <variant>

namespace vrn {

// Positions must match the Hotkey enum, because load_config matches the text after "key_" here and
// stores the value at the same index: "key_fps" sets hotkeys[8]. An entry missing from the end
// would compile as a null pointer and then be compared with a string.
const std::array<const char*, hotkey_count> hotkey_names = {
    "exit", "quit", "overlay", "fullscreen", "screenshot", "pause",
    "quick_save", "quick_load", "fps", "fast_forward", "rewind"};

// In GunButton order; apply_key turns "gun1_button_hat_up" into gun_buttons[0][4].
const std::array<const char*, gun_button_count> gun_button_names = {
    "trigger", "reload", "coin", "start", "hat_up", "hat_down", "hat_left", "hat_right"};

namespace {

// Same order as hotkey_names, so index 8 pairs "fps" with F8.
constexpr std::array<const char*, hotkey_count> default_hotkeys = {
    "Escape", "F9", "F10", "F11", "F12", "P", "F6", "F7", "F8", "Tab", "Backspace"};

// Gun-device button codes; both guns start with the same layout.
constexpr std::array<u32, gun_button_count> default_gun_buttons = {272, 273, 257, 258,
                                                                   261, 262, 263, 264};

// South, East, West, North, D-pad up/down/left/right, Start, Back, right and
// left shoulder.
constexpr std::array<i32, pad_button_count> default_pad_buttons = {0,  1,  2, 3, 11, 12,
                                                                   13, 14, 6, 4, 10, 9};

// The settings the command line can override, in the order of their given
// flags, each paired with its field in the Config.
using FieldRef = std::variant<bool Config::*, u32 Config::*, std::string Config::*>;
// The variant of member pointers lets one std::visit copy or compare a bool, a number or a string
// without a separate table for each type.
struct Overridable {
  bool Options::*flag;
  FieldRef field;
};

// A setting needs a row here for its flag to have any effect on loading or saving.
const Overridable overridable[] = {
    {&Options::vsync, &Config::vsync},
    {&Options::throttle, &Config::throttle},
    {&Options::fullscreen, &Config::fullscreen},
    {&Options::fullscreen_resolution, &Config::fullscreen_resolution},
    {&Options::lightgun, &Config::lightgun},
    {&Options::validation, &Config::validation},
    {&Options::log_level, &Config::log_level},
    {&Options::gpu, &Config::gpu},
    {&Options::model2_rom_dir, &Config::model2_rom_dir},
    {&Options::model1_rom_dir, &Config::model1_rom_dir},
    {&Options::model3_rom_dir, &Config::model3_rom_dir},
    {&Options::model1_artwork_dir, &Config::model1_artwork_dir},
    {&Options::model2_artwork_dir, &Config::model2_artwork_dir},
    {&Options::model3_artwork_dir, &Config::model3_artwork_dir},
    {&Options::model1_bezel_dir, &Config::model1_bezel_dir},
    {&Options::model2_bezel_dir, &Config::model2_bezel_dir},
    {&Options::model3_bezel_dir, &Config::model3_bezel_dir},
    {&Options::nvram_dir, &Config::nvram_dir},
    {&Options::screenshot_dir, &Config::screenshot_dir},
    {&Options::render_scale, &Config::render_scale},
    {&Options::graphics_backend, &Config::graphics_backend},
    {&Options::virtual_gamepad, &Config::virtual_gamepad},
};

// Anything that is not software or OpenGL yields "vulkan", so a valid word always comes back.
const char* backend_word(u32 backend) {
  switch (backend) {
    case backend_software: return "software";
    case backend_opengl: return "opengl";
    default: return "vulkan";
  }
}

}  // namespace

// Equality compares raw bytes, so each array is filled for both players; an element left unset
// would make two fresh objects differ at random.
PadBindings::PadBindings() {
  for (int p = 0; p < 2; ++p) {
    buttons[p] = default_pad_buttons;
    axes[p].fill(-1);
    axis_invert[p].fill(false);
    axis_buttons[p].fill(-1);
  }
}

Config::Config() {
  for (int i = 0; i < hotkey_count; ++i) hotkeys[i] = default_hotkeys[i];
  gun_buttons[0] = default_gun_buttons;
  gun_buttons[1] = default_gun_buttons;
}

// An entry counts only while game_volume is on; with it off, a stored 60 still plays as 100.
u32 Config::volume_for(const std::string& family) const {
  if (!game_volume) return 100;
  const auto it = game_volumes.find(family);
  return it == game_volumes.end() ? 100 : it->second;
}

// Clamping first keeps the unsigned subtraction at 16 or above. The product is divided last, in
// integers: brightness 50 gives 50 * 48 / 100 = 24, so the level is 40.
u32 Config::brightness_level() const { return 64 - std::min(brightness, 100u) * 48 / 100; }

// Goes through a default Config so that the wheel defaults are written in one place only.
WheelSettings::WheelSettings() : WheelSettings(Config{}) {}

WheelSettings::WheelSettings(const Config& c)
    : ffb(c.wheel_ffb),
      ffb_strength(c.wheel_ffb_strength),
      panel_spring(c.wheel_panel_spring),
      indy_deadband(c.wheel_indy_deadband),
      indy_full_power(c.wheel_indy_full_power),
      drive_dip(c.wheel_drive_dip),
      ffb_invert(c.wheel_ffb_invert),
      steer_degrees(c.wheel_steer_degrees),
      lock_degrees(c.wheel_lock_degrees),
      steer_deadzone(c.wheel_steer_deadzone),
      rumble(c.wheel_rumble),
      rumble_strength(c.wheel_rumble_strength),
      rumble_engine(c.wheel_rumble_engine),
      buttons{c.wheel_button_start, c.wheel_button_coin, c.wheel_button_1,
              c.wheel_button_2, c.wheel_button_3, c.wheel_button_4,
              c.wheel_button_gear_up, c.wheel_button_gear_down, c.wheel_button_test,
              c.wheel_button_service, c.wheel_button_menu, c.wheel_button_gear_1,
              c.wheel_button_gear_2, c.wheel_button_gear_3, c.wheel_button_gear_4,
              c.wheel_button_gear_neutral},
      shifter_neutral(c.wheel_shifter_neutral),
      shift_neutral_ms(c.wheel_shift_neutral_ms),
      steer_axis(c.wheel_steer_axis),
      accel_axis(c.wheel_accel_axis),
      brake_axis(c.wheel_brake_axis),
      accel_invert(c.wheel_accel_invert),
      brake_invert(c.wheel_brake_invert),
      accel_half(c.wheel_accel_half),
      brake_half(c.wheel_brake_half) {}

// Starts from the file and copies back only the fields whose flag is raised, so a setting given
// nowhere keeps the default the file's Config was built with.
void apply_file_config(Options& options, const Config& file) {
  Config& live = options.config;
  Config merged = file;
  // These two folders come from live because the file never holds them.
  merged.artwork_cache_dir = live.artwork_cache_dir;
  merged.state_dir = live.state_dir;
  for (const auto& entry : overridable) {
    if (!(options.*entry.flag)) continue;
    std::visit([&](auto member) { merged.*member = live.*member; }, entry.field);
  }
  // The number in options.backend decides when the option was given, and the word is rebuilt from
  // it. Otherwise the file's word sets the number, and an empty word leaves the number alone.
  if (options.graphics_backend) {
    merged.graphics_backend = backend_word(options.backend);
  } else if (merged.graphics_backend == "software") {
    options.backend = backend_software;
    options.software_backend = true;
  } else if (merged.graphics_backend == "opengl") {
    options.backend = backend_opengl;
  } else if (merged.graphics_backend == "vulkan") {
    options.backend = backend_vulkan;
  }
  live = std::move(merged);
}

// `start` is the Config as the run began. With 1 in the file and render scale 3 on the command
// line, an untouched 3 is saved as 1, while a change to 2 during the run is saved as 2.
Config merge_for_save(const Config& live, const Options& options, const Config& start,
                      const Config& file) {
  Config out = live;
  for (const auto& entry : overridable) {
    if (!(options.*entry.flag)) continue;
    std::visit(
        [&](auto member) {
          if (live.*member == start.*member) out.*member = file.*member;
        },
        entry.field);
  }
  return out;
}

}  // namespace vrn
