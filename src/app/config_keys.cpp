/*
 * Holds the constant tables that tie a settings key name to the Config member it stands for and to
 * the way it is read and written. Small constexpr helpers build the rows, the rows form one array
 * per section, and section_table fixes the section order. Code that walks everything uses
 * sections(), while lookups by name go through find_key, so a row in an array serves both. The
 * range table is separate: apply_limits runs on a filled Config, and its steps depend on their
 * order.
 */
#include "app/config_keys.h"

#include "app/value_readers.h"

namespace vrn::config_keys {
namespace {

// A word's place in the list is the number stored in the Config field, so the order must agree
// with what the parse function yields: value 2 is written as "sharp". The fallback is written for
// a value at or past the count.
const EnumWords scaling_words{parse_scaling_method, {"nearest", "bilinear", "sharp", "integer"},
                              4, "sharp"};
const EnumWords aspect_words{parse_aspect_mode, {"4:3", "square", "16:9", "stretch"}, 4, "4:3"};
const EnumWords filter_words{parse_texture_filter, {"faithful", "anisotropic"}, 2, "faithful"};
// Three words in an array of four leave the last slot null, so the count must match the words
// given and not the array's size.
const EnumWords upscale_words{parse_upscale_2d, {"faithful", "xbr", "scalefx"}, 3, "faithful"};
const EnumWords translucency_words{parse_translucency, {"stipple", "blended"}, 2, "stipple"};

// The helpers fill Key by position, so their nullptr runs depend on the member order in the
// struct. A row sets just the member pointer that fits its type, and the others stay null.
constexpr Key B(const char* n, bool Config::*m) { return {n, Kind::boolean, m}; }
constexpr Key U(const char* n, u32 Config::*m, Kind k = Kind::uint) {
  return {n, k, nullptr, m};
}
constexpr Key I(const char* n, i32 Config::*m) { return {n, Kind::sint, nullptr, nullptr, m}; }
constexpr Key S(const char* n, std::string Config::*m, Kind k = Kind::text) {
  return {n, k, nullptr, nullptr, nullptr, m};
}
// The row keeps a pointer to the word list, not a copy, so the list has to outlive the tables.
constexpr Key E(const char* n, u32 Config::*m, const EnumWords* w) {
  return {n, Kind::enumeration, nullptr, m, nullptr, nullptr, w};
}
// A group row has no name and no field. Its kind alone selects the lines to write, and its place
// in the array decides where they appear.
constexpr Key G(Kind k) { return {"", k}; }

using C = Config;

// Row order is the order of the lines in the written file. The helper checks the member's type, so
// a bool field cannot be passed to U, but the name string is not checked against anything.
const Key video_keys[] = {
    S("graphics_backend", &C::graphics_backend, Kind::graphics_backend),
    S("gpu", &C::gpu),
    B("vsync", &C::vsync),
    B("throttle", &C::throttle),
    B("fullscreen", &C::fullscreen),
    S("fullscreen_resolution", &C::fullscreen_resolution),
    U("window_width", &C::window_width),
    U("window_height", &C::window_height),
    B("show_fps", &C::show_fps),
    B("show_notifications", &C::show_notifications),
    U("render_scale", &C::render_scale, Kind::render_scale),
    E("scaling_method", &C::scaling_method, &scaling_words),
    E("aspect_mode", &C::aspect_mode, &aspect_words),
    B("bezel", &C::bezel),
    U("brightness", &C::brightness, Kind::percent),
    B("crt_enabled", &C::crt_enabled),
    U("crt_scanline_strength", &C::crt_scanline_strength),
    U("crt_mask_strength", &C::crt_mask_strength),
    U("crt_glow_strength", &C::crt_glow_strength),
    U("crt_curvature", &C::crt_curvature),
    E("texture_filter", &C::texture_filter, &filter_words),
    U("anisotropy", &C::anisotropy),
    E("upscale_2d", &C::upscale_2d, &upscale_words),
    E("translucency", &C::translucency, &translucency_words),
    B("extended_draw_distance", &C::extended_draw_distance),
    B("custom_textures", &C::custom_textures),
    B("dump_textures", &C::dump_textures),
    B("software_async", &C::software_async),
    B("software_slow_cores", &C::software_slow_cores),
    B("model3_async", &C::model3_async),
};

const Key audio_keys[] = {
    U("music_volume", &C::music_volume, Kind::percent),
    B("surround", &C::surround),
    B("game_volume", &C::game_volume),
    G(Kind::volumes),
};

// The path keys are taken as written, wherever they stand.
const Key path_keys[] = {
    S("model1_rom_dir", &C::model1_rom_dir),
    S("model2_rom_dir", &C::model2_rom_dir),
    S("model3_rom_dir", &C::model3_rom_dir),
    S("model1_artwork_dir", &C::model1_artwork_dir),
    S("model2_artwork_dir", &C::model2_artwork_dir),
    S("model3_artwork_dir", &C::model3_artwork_dir),
    S("model1_bezel_dir", &C::model1_bezel_dir),
    S("model2_bezel_dir", &C::model2_bezel_dir),
    S("model3_bezel_dir", &C::model3_bezel_dir),
    S("nvram_dir", &C::nvram_dir),
    S("screenshot_dir", &C::screenshot_dir),
    S("bezel_dir", &C::bezel_dir),
    S("crosshair_dir", &C::crosshair_dir),
    B("scrape_artwork", &C::scrape_artwork),
};

const Key wheel_keys[] = {
    U("wheel_steer_degrees", &C::wheel_steer_degrees),
    U("wheel_lock_degrees", &C::wheel_lock_degrees),
    U("wheel_steer_deadzone", &C::wheel_steer_deadzone),
    I("wheel_steer_axis", &C::wheel_steer_axis),
    I("wheel_accel_axis", &C::wheel_accel_axis),
    I("wheel_brake_axis", &C::wheel_brake_axis),
    B("wheel_accel_invert", &C::wheel_accel_invert),
    B("wheel_brake_invert", &C::wheel_brake_invert),
    B("wheel_accel_half", &C::wheel_accel_half),
    B("wheel_brake_half", &C::wheel_brake_half),
    B("wheel_ffb", &C::wheel_ffb),
    U("wheel_ffb_strength", &C::wheel_ffb_strength),
    B("wheel_ffb_invert", &C::wheel_ffb_invert),
    U("wheel_panel_spring", &C::wheel_panel_spring),
    U("wheel_indy_deadband", &C::wheel_indy_deadband),
    U("wheel_indy_full_power", &C::wheel_indy_full_power),
    U("wheel_drive_dip", &C::wheel_drive_dip),
    B("wheel_rumble", &C::wheel_rumble),
    U("wheel_rumble_strength", &C::wheel_rumble_strength),
    B("wheel_rumble_engine", &C::wheel_rumble_engine),
    B("wheel_shifter_neutral", &C::wheel_shifter_neutral),
    U("wheel_shift_neutral_ms", &C::wheel_shift_neutral_ms),
    I("wheel_button_start", &C::wheel_button_start),
    I("wheel_button_coin", &C::wheel_button_coin),
    I("wheel_button_1", &C::wheel_button_1),
    I("wheel_button_2", &C::wheel_button_2),
    I("wheel_button_3", &C::wheel_button_3),
    I("wheel_button_4", &C::wheel_button_4),
    I("wheel_button_gear_up", &C::wheel_button_gear_up),
    I("wheel_button_gear_down", &C::wheel_button_gear_down),
    I("wheel_button_gear_1", &C::wheel_button_gear_1),
    I("wheel_button_gear_2", &C::wheel_button_gear_2),
    I("wheel_button_gear_3", &C::wheel_button_gear_3),
    I("wheel_button_gear_4", &C::wheel_button_gear_4),
    I("wheel_button_gear_neutral", &C::wheel_button_gear_neutral),
    I("wheel_button_test", &C::wheel_button_test),
    I("wheel_button_service", &C::wheel_button_service),
    I("wheel_button_menu", &C::wheel_button_menu),
};

const Key lightgun_keys[] = {
    U("lightgun", &C::lightgun, Kind::lightgun),
    B("lightgun_crosshair", &C::lightgun_crosshair),
    B("lightgun_hide_flash", &C::lightgun_hide_flash),
    B("lightgun_pad_centred", &C::lightgun_pad_centred),
    U("lightgun_stick_sensitivity", &C::lightgun_stick_sensitivity),
    B("lightgun_recoil", &C::lightgun_recoil),
    U("lightgun_recoil_strength", &C::lightgun_recoil_strength),
    B("sinden_border", &C::sinden_border),
    U("sinden_border_colour", &C::sinden_border_colour, Kind::colour),
    U("sinden_border_thickness", &C::sinden_border_thickness),
    G(Kind::gun_buttons),
    S("gun1_device", &C::gun1_device),
    S("gun2_device", &C::gun2_device),
};

const Key network_keys[] = {
    B("link_enabled", &C::link_enabled),
    S("link_local_ip", &C::link_local_ip),
    S("link_subnet_mask", &C::link_subnet_mask),
    U("link_port", &C::link_port),
    S("link_next_ip", &C::link_next_ip),
    U("link_next_port", &C::link_next_port),
    U("link_cabinet_index", &C::link_cabinet_index),
    U("link_delay", &C::link_delay),
    B("outputs_network", &C::outputs_network),
    U("outputs_network_port", &C::outputs_network_port),
    B("outputs_windows", &C::outputs_windows),
};

const Key system_keys[] = {
    S("language", &C::language, Kind::language),
    S("theme", &C::theme, Kind::theme),
    B("input_background", &C::input_background),
    B("rewind", &C::rewind),
    U("rewind_buffer_mb", &C::rewind_buffer_mb),
    G(Kind::hotkeys),
    S("log_level", &C::log_level, Kind::log_level),
    B("validation", &C::validation),
};

const Key gamepad_keys[] = {
    B("pad_rumble", &C::pad_rumble),
    U("pad_rumble_strength", &C::pad_rumble_strength),
    B("pad_rumble_cornering", &C::pad_rumble_cornering),
    U("pad_stick_sensitivity", &C::pad_stick_sensitivity),
    U("pad_stick_deadzone", &C::pad_stick_deadzone),
    B("pad_shortcuts", &C::pad_shortcuts),
    U("virtual_gamepad", &C::virtual_gamepad, Kind::auto_on_off),
    U("virtual_gamepad_opacity", &C::virtual_gamepad_opacity),
    U("virtual_gamepad_scale", &C::virtual_gamepad_scale),
    U("touch_gun_aim", &C::touch_gun_aim, Kind::touch_gun_aim),
    S("pad1_device", &C::pad1_device),
    S("pad2_device", &C::pad2_device),
};

// The spans point into the arrays above, which live as long as the program, so sections() and
// find_key can hand out views and pointers without copying.
const Section section_table[] = {
    {"video", video_keys},       {"audio", audio_keys},     {"paths", path_keys},
    {"wheel", wheel_keys},       {"lightgun", lightgun_keys}, {"network", network_keys},
    {"system", system_keys},     {"gamepad", gamepad_keys},
};

// Range limits applied after the whole file has been read.
struct Limit {
  u32 Config::*field;
  u32 min;
  u32 max;
};
// The largest u32, so the upper test can never be true and the field has a lower bound only.
constexpr u32 no_max = 0xFFFFFFFFu;
const Limit limits[] = {
    {&C::window_width, 256, no_max},
    {&C::window_height, 192, no_max},
    {&C::wheel_ffb_strength, 0, 200},
    {&C::wheel_panel_spring, 0, 100},
    {&C::wheel_indy_full_power, 1, 63},
    {&C::wheel_drive_dip, 0, 7},
    {&C::wheel_shift_neutral_ms, 0, 500},
    {&C::wheel_rumble_strength, 0, 100},
    {&C::pad_rumble_strength, 0, 100},
    {&C::pad_stick_sensitivity, 25, 300},
    {&C::lightgun_stick_sensitivity, 25, 300},
    {&C::pad_stick_deadzone, 0, 40},
    {&C::virtual_gamepad_opacity, 15, 100},
    {&C::virtual_gamepad_scale, 60, 150},
    {&C::wheel_steer_deadzone, 0, 20},
    {&C::wheel_steer_degrees, 90, 1080},
    {&C::wheel_lock_degrees, 180, 270},
    {&C::render_scale, 1, 8},
    {&C::crt_scanline_strength, 0, 100},
    {&C::crt_mask_strength, 0, 100},
    {&C::crt_glow_strength, 0, 100},
    {&C::crt_curvature, 0, 100},
    {&C::anisotropy, 1, 16},
    {&C::link_port, 1, 65535},
    {&C::link_next_port, 1, 65535},
    {&C::link_delay, 1, 30},
};

}  // namespace

std::span<const Section> sections() { return section_table; }

// Only the fixed sections count; a section named after a game family gives false unless it shares
// one of their names.
bool is_known_section(const std::string& name) {
  for (const Section& s : section_table) {
    if (name == s.name) return true;
  }
  return false;
}

// The search covers the sections in table order and takes no section name, so a key is found
// wherever it stands and a name must be unique across all the arrays; of two equal names the first
// would win. The match is exact, letter case included.
const Key* find_key(const std::string& key) {
  for (const Section& s : section_table) {
    for (const Key& k : s.keys) {
      // Group kinds come last in Kind, from volumes on, and this test leaves them out; without it
      // an empty key would match their empty name. A new ordinary kind must therefore stand before
      // volumes.
      if (k.kind < Kind::volumes && key == k.name) return &k;
    }
  }
  return nullptr;
}

void apply_limits(Config& c) {
  for (const Limit& l : limits) {
    // A reference into the Config, so the clamping changes the setting itself: a render_scale of
    // 12 becomes 8 and one of 0 becomes 1.
    u32& v = c.*l.field;
    if (v < l.min) v = l.min;
    if (v > l.max) v = l.max;
  }
  // The dead band sits below full power, whatever the file said.
  if (c.wheel_indy_deadband > c.wheel_indy_full_power - 1) {
    // The table has already raised wheel_indy_full_power to at least 1, so the subtraction cannot
    // wrap below zero. With full power 10 a dead band of 15 becomes 9; with full power 1 it
    // becomes 0.
    c.wheel_indy_deadband = c.wheel_indy_full_power - 1;
  }
  // An out-of-range port goes back to 8000 instead of to the nearest bound: 70000 becomes 8000
  // here, while the same value in link_port becomes 65535.
  if (c.outputs_network_port < 1 || c.outputs_network_port > 65535) c.outputs_network_port = 8000;
}

}  // namespace vrn::config_keys
