// Writing tovrin.ini: every section in its fixed order with every key, the
// gamepad bindings and the family sections after them.
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/config_file.h"
#include "app/config_keys.h"
#include "app/pad_bindings.h"
#include "base/file_util.h"

namespace vrn {
namespace {

using config_keys::EnumWords;
using config_keys::Key;
using config_keys::Kind;
using config_keys::Section;

// The count guards the array access: upscale_2d has three words in four slots, so a value of 3
// gives the fallback "faithful" and not a null pointer.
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

// Works in two passes over the kind. Groups write their own complete lines and return first,
// because they have no name; the other kinds share the "name = " prefix and the newline.
void write_key(std::ostream& out, const Key& k, const Config& c) {
  switch (k.kind) {
    case Kind::volumes:
      for (const auto& [family, volume] : c.game_volumes) {
        // A family at 100 gets no line, so this group can write nothing at all.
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
      // The mask keeps 24 bits, so the text has exactly eight characters and fits the buffer:
      // 0xFF00 is written as 0x00ff00.
      std::snprintf(hex, sizeof hex, "0x%06x", c.*k.u & 0xFFFFFF);
      out << hex;
      break;
    }
    // Covers the kinds stored in a string. A new kind held in another member needs its own case,
    // since k.s would be null here.
    default: out << c.*k.s; break;
  }
  out << '\n';
}

}  // namespace

std::string format_config(const Config& c) {
  std::ostringstream out;
  out << "# Tovrin settings\n";
  for (const Section& s : config_keys::sections()) {
    const bool gamepad = std::string_view(s.name) == "gamepad";
    if (gamepad) {
      out << "\n# A [family] section after [gamepad], named after the parent set,\n"
             "# replaces its bindings for every version of that game.\n";
    }
    out << "\n[" << s.name << "]\n";
    for (const Key& k : s.keys) write_key(out, k, c);
    // The bindings belong to the section opened last, so they must come before the next header is
    // written.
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
    // The error code is not looked at; the result comes from the write alone.
    std::filesystem::create_directories(folder, ec);
  }
  return write_file_atomic(path, format_config(config), error);
}

}  // namespace vrn
