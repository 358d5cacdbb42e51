#pragma once
// The keys of tovrin.ini, section by section in the order the file is
// written: each key's name, how it is read and written and the settings
// field it holds; and the range limits applied once a file is read.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "app/config.h"

namespace vrn::config_keys {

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

struct Key {
  const char* name;
  Kind kind;
  bool Config::*b = nullptr;
  u32 Config::*u = nullptr;
  i32 Config::*i = nullptr;
  std::string Config::*s = nullptr;
  const EnumWords* words = nullptr;
};

struct Section {
  const char* name;
  std::span<const Key> keys;
};

// The sections in the order they are written; [gamepad] comes last, after
// its comment, and is followed by the family sections.
std::span<const Section> sections();
bool is_known_section(const std::string& name);
// The ordinary key of that name (not a group of lines), or null.
const Key* find_key(const std::string& key);
// The range limits, applied after the whole file has been read.
void apply_limits(Config& c);

}  // namespace vrn::config_keys
