#include "app/config_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>

#include "app/log.h"
#include "app/pad_bindings.h"
#include "app/value_readers.h"
#include "base/file_util.h"

namespace vrn {
namespace {

namespace fs = std::filesystem;

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string join(const std::string& folder, const char* name) {
  return (fs::path(folder) / name).string();
}

// How a key is read and written.
enum class Kind {
  boolean,
  uint,
  sint,
  text,
  enumeration,
  language,          // empty becomes "auto"
  theme,             // lower case; empty becomes "ink"
  graphics_backend,  // empty, software, vulkan or opengl, lower case
  log_level,         // a level name, lower case
  lightgun,          // auto/on/off, or a boolean (true on, false auto)
  render_scale,      // 1..8 with a warning
  percent,           // limited to 100 when read
  colour,            // 24-bit, "0x" hex or decimal
  auto_on_off,       // virtual_gamepad
  touch_gun_aim,
  // Groups of lines written in place of one key.
  volumes,
  gun_buttons,
  hotkeys,
};

struct EnumWords {
  bool (*parse)(std::string_view, u32&);
  std::array<const char*, 4> words;
  u32 count;
  const char* fallback;
};

const EnumWords scaling_words{parse_scaling_method, {"nearest", "bilinear", "sharp", "integer"},
                              4, "sharp"};
const EnumWords aspect_words{parse_aspect_mode, {"4:3", "square", "16:9", "stretch"}, 4, "4:3"};
const EnumWords filter_words{parse_texture_filter, {"faithful", "anisotropic"}, 2, "faithful"};
const EnumWords upscale_words{parse_upscale_2d, {"faithful", "xbr", "scalefx"}, 3, "faithful"};
const EnumWords translucency_words{parse_translucency, {"stipple", "blended"}, 2, "stipple"};

struct Key {
  const char* name;
  Kind kind;
  bool Config::*b = nullptr;
  u32 Config::*u = nullptr;
  i32 Config::*i = nullptr;
  std::string Config::*s = nullptr;
  const EnumWords* words = nullptr;
};

constexpr Key B(const char* n, bool Config::*m) { return {n, Kind::boolean, m}; }
constexpr Key U(const char* n, u32 Config::*m, Kind k = Kind::uint) {
  return {n, k, nullptr, m};
}
constexpr Key I(const char* n, i32 Config::*m) { return {n, Kind::sint, nullptr, nullptr, m}; }
constexpr Key S(const char* n, std::string Config::*m, Kind k = Kind::text) {
  return {n, k, nullptr, nullptr, nullptr, m};
}
constexpr Key E(const char* n, u32 Config::*m, const EnumWords* w) {
  return {n, Kind::enumeration, nullptr, m, nullptr, nullptr, w};
}
constexpr Key G(Kind k) { return {"", k}; }

using C = Config;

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

struct Section {
  const char* name;
  std::span<const Key> keys;
};

// The sections in the order they are written; [gamepad] comes last, after
// its comment, and is followed by the family sections.
const Section sections[] = {
    {"video", video_keys},       {"audio", audio_keys},     {"paths", path_keys},
    {"wheel", wheel_keys},       {"lightgun", lightgun_keys}, {"network", network_keys},
    {"system", system_keys},     {"gamepad", gamepad_keys},
};

bool is_known_section(const std::string& name) {
  for (const Section& s : sections) {
    if (name == s.name) return true;
  }
  return false;
}

const Key* find_key(const std::string& key) {
  for (const Section& s : sections) {
    for (const Key& k : s.keys) {
      if (k.kind < Kind::volumes && key == k.name) return &k;
    }
  }
  return nullptr;
}

// Range limits applied after the whole file has been read.
struct Limit {
  u32 Config::*field;
  u32 min;
  u32 max;
};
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

void apply_limits(Config& c) {
  for (const Limit& l : limits) {
    u32& v = c.*l.field;
    if (v < l.min) v = l.min;
    if (v > l.max) v = l.max;
  }
  // The dead band sits below full power, whatever the file said.
  if (c.wheel_indy_deadband > c.wheel_indy_full_power - 1) {
    c.wheel_indy_deadband = c.wheel_indy_full_power - 1;
  }
  if (c.outputs_network_port < 1 || c.outputs_network_port > 65535) c.outputs_network_port = 8000;
}

bool parse_colour(std::string_view text, u32& out) {
  u64 value = 0;
  if (text.substr(0, 2) == "0x") {
    text.remove_prefix(2);
    if (text.empty()) return false;
    for (char c : text) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      value = (value << 4) | u64(d);  // only the low 24 bits are kept
    }
  } else {
    if (text.empty()) return false;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + u64(c - '0');  // wraps mod 2^64; the low 24 bits stay exact
    }
  }
  out = u32(value & 0xFFFFFF);
  return true;
}

enum class Outcome { applied, rejected, unknown };

// One ordinary key (not a hotkey, binding or path key). `range_note`
// receives the render-scale correction, when there is one.
Outcome apply_key(const std::string& key, const std::string& value, Config& c,
                  std::string& range_note) {
  if (key.size() > 7 && key.compare(0, 7, "volume_") == 0) {
    u32 v = 0;
    if (!parse_uint(value, v)) return Outcome::rejected;
    c.game_volumes[key.substr(7)] = v > 150 ? 150 : v;
    return Outcome::applied;
  }
  for (int gun = 0; gun < 2; ++gun) {
    const std::string prefix = "gun" + std::to_string(gun + 1) + "_button_";
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    for (int b = 0; b < gun_button_count; ++b) {
      if (key.substr(prefix.size()) == gun_button_names[b]) {
        return parse_uint(value, c.gun_buttons[gun][b]) ? Outcome::applied : Outcome::rejected;
      }
    }
    return Outcome::unknown;
  }
  const Key* k = find_key(key);
  if (!k) return Outcome::unknown;
  bool ok = true;
  switch (k->kind) {
    case Kind::boolean: ok = parse_bool(value, c.*k->b); break;
    case Kind::uint: ok = parse_uint(value, c.*k->u); break;
    case Kind::sint: ok = parse_int(value, c.*k->i); break;
    case Kind::text: c.*k->s = value; break;
    case Kind::enumeration: ok = k->words->parse(value, c.*k->u); break;
    case Kind::language: c.*k->s = value.empty() ? "auto" : value; break;
    case Kind::theme: c.*k->s = value.empty() ? "ink" : to_lower(value); break;
    case Kind::graphics_backend: {
      const std::string word = to_lower(value);
      ok = word.empty() || word == "software" || word == "vulkan" || word == "opengl";
      if (ok) c.*k->s = word;
      break;
    }
    case Kind::log_level: {
      int level = 0;
      ok = log::parse_level(value, level);
      if (ok) c.*k->s = to_lower(value);
      break;
    }
    case Kind::lightgun: {
      const std::string word = to_lower(value);
      bool flag = false;
      if (word == "auto") c.*k->u = mode_auto;
      else if (word == "on") c.*k->u = mode_on;
      else if (word == "off") c.*k->u = mode_off;
      // A plain "no" means "let each game decide", not "never".
      else if (parse_bool(word, flag)) c.*k->u = flag ? mode_on : mode_auto;
      else ok = false;
      break;
    }
    case Kind::render_scale: {
      u32 v = 0;
      ok = parse_uint(value, v);
      if (!ok) break;
      if (v < 1 || v > 8) {
        const u32 used = v < 1 ? 1 : 8;
        range_note = "'" + key + "' out of range 1..8; using " + std::to_string(used);
        v = used;
      }
      c.*k->u = v;
      break;
    }
    case Kind::percent: {
      u32 v = 0;
      ok = parse_uint(value, v);
      if (ok) c.*k->u = v > 100 ? 100 : v;
      break;
    }
    case Kind::colour: ok = parse_colour(value, c.*k->u); break;
    default: return Outcome::unknown;  // claimed by the gamepad readers
  }
  return ok ? Outcome::applied : Outcome::rejected;
}

struct FamilyEntry {
  std::string family;
  std::string key;
  std::string value;
  size_t line;
};

const char* enum_word(const EnumWords& w, u32 value) {
  return value < w.count ? w.words[value] : w.fallback;
}

const char* auto_on_off_word(u32 value) {
  switch (value) {
    case mode_on: return "on";
    case mode_off: return "off";
    default: return "auto";
  }
}

void write_key(std::ostream& out, const Key& k, const Config& c) {
  switch (k.kind) {
    case Kind::volumes:
      for (const auto& [family, volume] : c.game_volumes) {
        if (volume != 100) out << "volume_" << family << " = " << volume << '\n';
      }
      return;
    case Kind::gun_buttons:
      for (int gun = 0; gun < 2; ++gun) {
        for (int b = 0; b < gun_button_count; ++b) {
          out << "gun" << gun + 1 << "_button_" << gun_button_names[b] << " = "
              << c.gun_buttons[gun][b] << '\n';
        }
      }
      return;
    case Kind::hotkeys:
      for (int h = 0; h < hotkey_count; ++h) {
        out << "key_" << hotkey_names[h] << " = " << c.hotkeys[h] << '\n';
      }
      return;
    default: break;
  }
  out << k.name << " = ";
  switch (k.kind) {
    case Kind::boolean: out << (c.*k.b ? "true" : "false"); break;
    case Kind::uint:
    case Kind::render_scale:
    case Kind::percent: out << c.*k.u; break;
    case Kind::sint: out << c.*k.i; break;
    case Kind::enumeration: out << enum_word(*k.words, c.*k.u); break;
    case Kind::lightgun:
    case Kind::auto_on_off: out << auto_on_off_word(c.*k.u); break;
    case Kind::touch_gun_aim: out << (c.*k.u == touch_aim_stick ? "stick" : "direct"); break;
    case Kind::colour: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%06x", c.*k.u & 0xFFFFFF);
      out << hex;
      break;
    }
    default: out << c.*k.s; break;
  }
  out << '\n';
}

}  // namespace

std::string app_data_folder() {
  std::string folder = env_text("APPDATA");
  if (!folder.empty()) return folder;
  folder = env_text("XDG_CONFIG_HOME");
  if (!folder.empty()) return folder;
  const std::string home = env_text("HOME");
  if (!home.empty()) return join(home, ".config");
  return {};
}

std::string default_config_path() {
  std::error_code ec;
  if (fs::exists(fs::symlink_status("tovrin.ini", ec))) return "tovrin.ini";
  const std::string base = app_data_folder();
  if (base.empty()) return "tovrin.ini";
  return join(join(base, "Tovrin"), "tovrin.ini");
}

std::string config_path_in(const std::string& folder) { return join(folder, "tovrin.ini"); }

std::string parent_folder(const std::string& path) {
  return fs::path(path).parent_path().string();
}

void Config::fill_default_folders(bool portable, const std::string& settings_folder) {
  const std::string app_data = app_data_folder();
  const std::string base = portable || app_data.empty() ? "." : join(app_data, "Tovrin");
  if (nvram_dir.empty()) nvram_dir = join(base, "saves");
  if (screenshot_dir.empty()) screenshot_dir = join(base, "screenshots");
  state_dir = join(nvram_dir, "states");
  artwork_cache_dir = join(settings_folder.empty() ? "." : settings_folder, "artwork");
}

bool load_config(const std::string& path, Config& c, std::vector<std::string>& warnings) {
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return true;
  // A folder of that name opens as a stream on this platform but holds no
  // settings: it is a file that cannot be read.
  if (fs::is_directory(path, ec)) return false;
  // Read whole and bounded: a device or pipe given as the settings file
  // would otherwise be read line by line without end.
  const std::optional<std::vector<u8>> bytes = read_file(path, max_settings_file_bytes);
  if (!bytes) return false;
  std::istringstream in(std::string(bytes->begin(), bytes->end()));

  std::vector<FamilyEntry> family_entries;
  std::string section;
  std::string raw;
  size_t line_number = 0;
  auto warn = [&](size_t line, const std::string& message) {
    warnings.push_back(path + ":" + std::to_string(line) + ": " + message);
  };
  auto warn_binding = [&](PadKeyResult r, size_t line, const std::string& key,
                          const std::string& value) {
    if (r == pad_key_unknown) warn(line, "unknown setting '" + key + "'");
    if (r == pad_key_rejected) warn(line, "'" + key + "' does not accept '" + value + "'");
  };

  while (std::getline(in, raw)) {
    ++line_number;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      section = to_lower(trim(line.substr(1, close == std::string::npos ? std::string::npos
                                                                         : close - 1)));
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      warn(line_number, "expected key = value");
      continue;
    }
    const std::string key = to_lower(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));

    if (!section.empty() && !is_known_section(section) && is_pad_binding_key(key)) {
      family_entries.push_back({section, key, value, line_number});
      continue;
    }
    if (key.size() > 4 && key.compare(0, 4, "key_") == 0) {
      bool claimed = false;
      for (int h = 0; h < hotkey_count; ++h) {
        if (key.substr(4) == hotkey_names[h]) {
          c.hotkeys[h] = value;
          claimed = true;
          break;
        }
      }
      if (claimed) continue;
    }
    if (is_pad_binding_key(key)) {
      warn_binding(apply_pad_binding(key, value, c.pad_bindings), line_number, key, value);
      continue;
    }
    bool rejected = false;
    if (apply_gamepad_setting(key, value, c, rejected)) {
      if (rejected) warn(line_number, "'" + key + "' does not accept '" + value + "'");
      continue;
    }
    if (key == "rom_dir") {
      c.model2_rom_dir = value;
      continue;
    }
    std::string range_note;
    switch (apply_key(key, value, c, range_note)) {
      case Outcome::applied:
        if (!range_note.empty()) warn(line_number, range_note);
        break;
      case Outcome::rejected:
        warn(line_number, "'" + key + "' does not accept '" + value + "'");
        break;
      case Outcome::unknown: warn(line_number, "unknown setting '" + key + "'"); break;
    }
  }

  // A family section starts from the global bindings as the whole file set
  // them, wherever in the file it stands.
  for (const FamilyEntry& e : family_entries) {
    auto it = c.family_pad_bindings.find(e.family);
    if (it == c.family_pad_bindings.end()) {
      it = c.family_pad_bindings.emplace(e.family, c.pad_bindings).first;
    }
    warn_binding(apply_pad_binding(e.key, e.value, it->second), e.line, e.key, e.value);
  }
  apply_limits(c);
  return true;
}

std::string format_config(const Config& c) {
  std::ostringstream out;
  out << "# Tovrin settings\n";
  for (const Section& s : sections) {
    const bool gamepad = std::string_view(s.name) == "gamepad";
    if (gamepad) {
      out << "\n# A [family] section after [gamepad], named after the parent set,\n"
             "# replaces its bindings for every version of that game.\n";
    }
    out << "\n[" << s.name << "]\n";
    for (const Key& k : s.keys) write_key(out, k, c);
    if (gamepad) write_pad_bindings(out, c.pad_bindings);
  }
  for (const auto& [family, bindings] : c.family_pad_bindings) {
    out << "\n[" << family << "]\n";
    write_pad_bindings(out, bindings);
  }
  return out.str();
}

bool save_config(const std::string& path, const Config& config, std::string* error) {
  const std::string folder = parent_folder(path);
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
  }
  return write_file_atomic(path, format_config(config), error);
}

}  // namespace vrn
