#pragma once
// The user's settings (one field per key of tovrin.ini), the command-line
// record built on top of them, and the two records derived from them for the
// input object: one set of gamepad bindings and the steering-wheel settings.
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>

#include "base/types.h"

namespace vrn {

// Button order of one player's bindings.
enum PadButton : int {
  pad_button1, pad_button2, pad_button3, pad_button4, pad_up, pad_down, pad_left, pad_right,
  pad_start, pad_coin, pad_gear_up, pad_gear_down, pad_button_count
};
// Axis order of one player's bindings.
enum PadAxis : int { pad_aim_x, pad_aim_y, pad_accel, pad_brake, pad_lever_x, pad_lever_y, pad_axis_count };

// One set of gamepad bindings for both players. Binding codes: 0..25 an SDL
// gamepad button, 100 + n / 200 + n axis n pushed past half way in the
// positive / negative direction, -1 unbound.
struct PadBindings {
  PadBindings();
  std::array<std::array<i32, pad_button_count>, 2> buttons;
  std::array<std::array<i32, pad_axis_count>, 2> axes;
  std::array<std::array<bool, pad_axis_count>, 2> axis_invert;
  std::array<std::array<i32, pad_axis_count>, 2> axis_buttons;
  u32 touch_hidden = 0;
  // Plain data without padding: equal when the bytes are (the autosave
  // compares the settings every frame, family layouts included).
  bool operator==(const PadBindings& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};
static_assert(std::has_unique_object_representations_v<PadBindings>,
              "PadBindings compares its bytes: it must have no padding");


// Hotkey actions, in the order of the hotkeys array.
enum Hotkey : int {
  hotkey_exit, hotkey_quit, hotkey_overlay, hotkey_fullscreen, hotkey_screenshot, hotkey_pause,
  hotkey_quick_save, hotkey_quick_load, hotkey_fps, hotkey_fast_forward, hotkey_rewind,
  hotkey_count
};
extern const std::array<const char*, hotkey_count> hotkey_names;

// Gun buttons, in the order of each gun's row of gun_buttons.
enum GunButton : int {
  gun_trigger, gun_reload, gun_coin, gun_start, gun_hat_up, gun_hat_down, gun_hat_left,
  gun_hat_right, gun_button_count
};
extern const std::array<const char*, gun_button_count> gun_button_names;

// Enumerations stored as u32.
enum ScalingMethod : u32 { scaling_nearest, scaling_bilinear, scaling_sharp, scaling_integer };
enum AspectMode : u32 { aspect_4_3, aspect_square, aspect_16_9, aspect_stretch };
enum TextureFilter : u32 { texture_faithful, texture_anisotropic };
enum Upscale2d : u32 { upscale_faithful, upscale_xbr, upscale_scalefx };
enum Translucency : u32 { translucency_stipple, translucency_blended };
enum AutoOnOff : u32 { mode_auto = 0, mode_on = 1, mode_off = 2 };
enum TouchGunAim : u32 { touch_aim_direct, touch_aim_stick };

struct Config {
  Config();

  // Volume in percent of a game family: 100 unless per-family volumes are in
  // use and the family has an entry.
  u32 volume_for(const std::string& family) const;
  // The Model 1/2 2D level for `brightness`: 64 at 0, 16 at 100.
  u32 brightness_level() const;

  // Fills the folders that depend on where the settings live (config_file.cpp).
  void fill_default_folders(bool portable, const std::string& settings_folder);

  bool operator==(const Config&) const = default;

  bool vsync = false;
  bool throttle = true;
  bool fullscreen = false;
  std::string fullscreen_resolution;
  bool show_fps = false;
  bool software_async = true;
  bool software_slow_cores = true;
  bool model3_async = true;
  bool show_notifications = true;
  bool rewind = false;
  u32 rewind_buffer_mb = 128;
  std::string language = "auto";
  std::string theme = "ink";
  u32 lightgun = mode_auto;
  bool lightgun_crosshair = true;
  bool lightgun_hide_flash = false;
  bool lightgun_pad_centred = false;
  u32 lightgun_stick_sensitivity = 100;
  bool lightgun_recoil = true;
  u32 lightgun_recoil_strength = 60;
  bool sinden_border = false;
  u32 sinden_border_colour = 0xFFFFFF;
  u32 sinden_border_thickness = 12;
  u32 window_width = 992;
  u32 window_height = 768;
  u32 render_scale = 1;
  u32 scaling_method = scaling_nearest;
  u32 aspect_mode = aspect_4_3;
  bool crt_enabled = false;
  u32 crt_scanline_strength = 40;
  u32 crt_mask_strength = 30;
  u32 crt_glow_strength = 20;
  u32 crt_curvature = 0;
  u32 brightness = 50;
  bool bezel = false;
  u32 texture_filter = texture_faithful;
  u32 anisotropy = 4;
  u32 upscale_2d = upscale_faithful;
  u32 translucency = translucency_stipple;
  bool extended_draw_distance = false;
  bool custom_textures = true;
  bool dump_textures = false;
  std::string gpu;
  std::string graphics_backend;
  bool input_background = false;
  bool wheel_ffb = true;
  u32 wheel_ffb_strength = 30;
  u32 wheel_panel_spring = 20;
  u32 wheel_indy_deadband = 0;
  u32 wheel_indy_full_power = 63;
  u32 wheel_drive_dip = 0;
  bool wheel_ffb_invert = false;
  bool wheel_rumble = true;
  u32 wheel_rumble_strength = 40;
  bool wheel_rumble_engine = true;
  u32 wheel_steer_degrees = 270;
  u32 wheel_lock_degrees = 240;
  u32 wheel_steer_deadzone = 0;
  i32 wheel_button_start = 6;
  i32 wheel_button_coin = 7;
  i32 wheel_button_1 = 0;
  i32 wheel_button_2 = 1;
  i32 wheel_button_3 = 2;
  i32 wheel_button_4 = 3;
  i32 wheel_button_gear_up = 4;
  i32 wheel_button_gear_down = 5;
  i32 wheel_button_test = -1;
  i32 wheel_button_service = -1;
  i32 wheel_button_menu = -1;
  i32 wheel_button_gear_1 = -1;
  i32 wheel_button_gear_2 = -1;
  i32 wheel_button_gear_3 = -1;
  i32 wheel_button_gear_4 = -1;
  i32 wheel_button_gear_neutral = -1;
  bool wheel_shifter_neutral = true;
  u32 wheel_shift_neutral_ms = 0;
  i32 wheel_steer_axis = -1;
  i32 wheel_accel_axis = -1;
  i32 wheel_brake_axis = -1;
  bool wheel_accel_invert = false;
  bool wheel_brake_invert = false;
  bool wheel_accel_half = false;
  bool wheel_brake_half = false;
  bool pad_rumble = true;
  u32 pad_rumble_strength = 60;
  bool pad_rumble_cornering = true;
  u32 pad_stick_sensitivity = 100;
  u32 pad_stick_deadzone = 5;
  bool pad_shortcuts = true;
  u32 virtual_gamepad = mode_off;
  u32 virtual_gamepad_opacity = 65;
  u32 virtual_gamepad_scale = 100;
  u32 touch_gun_aim = touch_aim_direct;
  std::array<std::string, hotkey_count> hotkeys;
  std::string pad1_device;
  std::string pad2_device;
  PadBindings pad_bindings;
  std::map<std::string, PadBindings> family_pad_bindings;
  bool outputs_network = false;
  u32 outputs_network_port = 8000;
  bool outputs_windows = false;
  std::array<std::array<u32, gun_button_count>, 2> gun_buttons;
  std::string gun1_device;
  std::string gun2_device;
  bool game_volume = false;
  std::map<std::string, u32> game_volumes;
  u32 music_volume = 100;
  bool surround = false;
  bool link_enabled = false;
  std::string link_local_ip;
  std::string link_subnet_mask;
  u32 link_port = 15112;
  std::string link_next_ip;
  u32 link_next_port = 15112;
  u32 link_cabinet_index = 0;
  u32 link_delay = 6;
  std::string model1_rom_dir;
  std::string model2_rom_dir;
  std::string model3_rom_dir;
  std::string model1_artwork_dir;
  std::string model2_artwork_dir;
  std::string model3_artwork_dir;
  std::string model1_bezel_dir;
  std::string model2_bezel_dir;
  std::string model3_bezel_dir;
  std::string nvram_dir;
  std::string screenshot_dir;
  std::string bezel_dir;
  std::string crosshair_dir;
  // Derived from the settings folder; never written to the file.
  std::string artwork_cache_dir;
  std::string state_dir;
  bool scrape_artwork = true;
  bool validation = false;
  std::string log_level = "info";
};

// The steering-wheel settings as the host input object takes them.
struct WheelSettings {
  WheelSettings();
  explicit WheelSettings(const Config& config);
  bool operator==(const WheelSettings&) const = default;

  bool ffb;
  u32 ffb_strength;
  u32 panel_spring;
  u32 indy_deadband;
  u32 indy_full_power;
  u32 drive_dip;
  bool ffb_invert;
  u32 steer_degrees;
  u32 lock_degrees;
  u32 steer_deadzone;
  bool rumble;
  u32 rumble_strength;
  bool rumble_engine;
  // start, coin, 1, 2, 3, 4, gear up, gear down, test, service, menu,
  // gear 1 to 4, gear neutral.
  std::array<i32, 16> buttons;
  bool shifter_neutral;
  u32 shift_neutral_ms;
  i32 steer_axis;
  i32 accel_axis;
  i32 brake_axis;
  bool accel_invert;
  bool brake_invert;
  bool accel_half;
  bool brake_half;
};

// Renderer numbers of Options::backend.
enum BackendKind : u32 { backend_software = 0, backend_vulkan = 1, backend_opengl = 2 };

// What the command line produced: the settings it overrides (written straight
// into `config`, each with its given flag) and the values that exist only on
// the command line.
struct Options {
  Options() = default;
  bool operator==(const Options&) const = default;

  Config config;

  // One flag per setting the command line can override, raised when an
  // option that writes it was given.
  bool vsync = false;
  bool throttle = false;
  bool fullscreen = false;
  bool fullscreen_resolution = false;
  bool lightgun = false;
  bool validation = false;
  bool log_level = false;
  bool gpu = false;
  bool model2_rom_dir = false;
  bool model1_rom_dir = false;
  bool model3_rom_dir = false;
  bool model1_artwork_dir = false;
  bool model2_artwork_dir = false;
  bool model3_artwork_dir = false;
  bool model1_bezel_dir = false;
  bool model2_bezel_dir = false;
  bool model3_bezel_dir = false;
  bool nvram_dir = false;
  bool screenshot_dir = false;
  bool render_scale = false;
  bool graphics_backend = false;
  bool virtual_gamepad = false;

  bool help = false;
  bool list_gpus = false;
  bool list_games = false;
  bool list_gamepads = false;

  std::string config_dir;
  std::string filters_path;
  std::string game;
  std::string dump_roms;
  std::string dump_tilemap;
  std::string screenshot;
  std::string dump_audio;
  std::string rom;
  std::string load_state_path;

  u32 screenshot_interval = 0;
  std::set<u32> screenshot_frames;
  u32 coin_at = 0;
  std::string poly_log;

  bool cli_dump_textures = false;
  bool soft_render = false;
  bool software_backend = false;

  u32 backend = backend_vulkan;

  u32 boot_test = 0;
  u32 run_frames = 0;
  u32 seconds = 0;
  bool profile = false;
  u32 profile_after = 0;
  std::string profile_csv;
  std::string log_file;
  bool log_unmapped = false;
};

// Command line over file: every setting takes the file's value unless the
// command line gave it; graphics_backend and backend follow their own rule.
// The two derived folders are left alone (they are filled afterwards).
void apply_file_config(Options& options, const Config& file_config);

// The Config to write when the live settings are saved: a setting given on
// the command line keeps the file's value unless the user changed it during
// the run.
Config merge_for_save(const Config& live, const Options& options, const Config& start,
                      const Config& file);

}  // namespace vrn
