/*
 * Finds the settings file and reads it into a Config, line by line. Each key is offered in turn to
 * the family sections, the hotkeys, the gamepad readers and finally apply_key, and the first one
 * to claim it ends the search. Bindings in family sections are held back until the whole file is
 * read, because they build on the global bindings. A bad line adds a warning and reading goes on.
 */
#include "app/config_file.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/config_keys.h"
#include "app/log.h"
#include "app/pad_bindings.h"
#include "app/value_readers.h"
#include "base/file_util.h"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// getenv returns null for an unset name, which must not reach the std::string constructor. Callers
// see unset and empty alike.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string join(const std::string& folder, const char* name) {
  return (fs::path(folder) / name).string();
}

using config_keys::find_key;
using config_keys::is_known_section;
using config_keys::Key;
using config_keys::Kind;

// Accepts decimal digits, or hex after a lower-case "0x". "0xFF8000" and "16744448" give the same
// colour, and "0x1FF8000" loses its top digit to become that colour too. `out` is written only on
// success, so a bad value leaves the setting as it was.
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

// `rejected` means the key exists but its value is bad, `unknown` that no key matches; load_config
// words its warning accordingly.
enum class Outcome { applied, rejected, unknown };

// One ordinary key (not a hotkey, binding or path key). `range_note`
// receives the render-scale correction, when there is one.
Outcome apply_key(const std::string& key, const std::string& value, Config& c,
                  std::string& range_note) {
  // The length test leaves a bare "volume_", which names no family, to the table lookup. Values
  // above 150 are lowered without a warning, so 200 is stored as 150.
  if (key.size() > 7 && key.compare(0, 7, "volume_") == 0) {
    u32 v = 0;
    if (!parse_uint(value, v)) return Outcome::rejected;
    c.game_volumes[key.substr(7)] = v > 150 ? 150 : v;
    return Outcome::applied;
  }
  // Guns count from 1 in the file and from 0 in the array.
  for (int gun = 0; gun < 2; ++gun) {
    const std::string prefix = "gun" + std::to_string(gun + 1) + "_button_";
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    for (int b = 0; b < gun_button_count; ++b) {
      if (key.substr(prefix.size()) == gun_button_names[b]) {
        return parse_uint(value, c.gun_buttons[gun][b]) ? Outcome::applied : Outcome::rejected;
      }
    }
    // A key with a gun prefix but no matching button stops here and never reaches the table.
    return Outcome::unknown;
  }
  // The table entry names the field through a member pointer, and its kind decides which pointer
  // is used: b, u, i or s.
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
    // An empty value is valid and means no choice: apply_file_config then leaves the backend
    // number alone. Words are stored in lower case because it compares them exactly.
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
    // The three words are tried before parse_bool, so "off" always gives mode_off, whereas a
    // boolean false gives mode_auto.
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
    // A number out of range still counts as applied, with a note for the user: 0 becomes 1 and 12
    // becomes 8.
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
    // Unlike the render scale, this is capped silently: 250 is stored as 100.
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

// One binding line from a family section, kept for later. The line number travels with it so that
// a late warning still points to the right place.
struct FamilyEntry {
  std::string family;
  std::string key;
  std::string value;
  size_t line;
};

}  // namespace

// A variable that is set but empty falls through to the next one.
std::string app_data_folder() {
  std::string folder = env_text("APPDATA");
  if (!folder.empty()) return folder;
  folder = env_text("XDG_CONFIG_HOME");
  if (!folder.empty()) return folder;
  const std::string home = env_text("HOME");
  if (!home.empty()) return join(home, ".config");
  return {};
}

// symlink_status does not follow links, so a link whose target is missing still counts as an entry
// and selects the working directory.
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

// Folders the user has set are kept, while state_dir and artwork_cache_dir are recomputed on each
// call. state_dir must come after nvram_dir is filled, as it lies inside it. The artwork folder
// follows the settings file rather than `base`.
void Config::fill_default_folders(bool portable, const std::string& settings_folder) {
  const std::string app_data = app_data_folder();
  const std::string base = portable || app_data.empty() ? "." : join(app_data, "Tovrin");
  if (nvram_dir.empty()) nvram_dir = join(base, "saves");
  if (screenshot_dir.empty()) screenshot_dir = join(base, "screenshots");
  state_dir = join(nvram_dir, "states");
  artwork_cache_dir = join(settings_folder.empty() ? "." : settings_folder, "artwork");
}

// A missing file is a success that leaves `c` at the values it came with. Settings are written
// straight into `c`, so the caller supplies the defaults.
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
  // Other results add no warning.
  auto warn_binding = [&](PadKeyResult r, size_t line, const std::string& key,
                          const std::string& value) {
    if (r == pad_key_unknown) warn(line, "unknown setting '" + key + "'");
    if (r == pad_key_rejected) warn(line, "'" + key + "' does not accept '" + value + "'");
  };

  while (std::getline(in, raw)) {
    ++line_number;
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // For "[video]" the bracket is at index 6, so 5 characters are taken. Without a closing
    // bracket the rest of the line is the name, and text after the bracket is ignored.
    if (line[0] == '[') {
      const size_t close = line.find(']');
      section = to_lower(trim(line.substr(1, close == std::string::npos ? std::string::npos
                                                                         : close - 1)));
      continue;
    }
    // Only the first "=" splits the line, so a value may contain more of them. The key is lowered
    // for matching, while the value keeps its case for paths and device names.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      warn(line_number, "expected key = value");
      continue;
    }
    const std::string key = to_lower(trim(line.substr(0, eq)));
    const std::string value = trim(line.substr(eq + 1));

    // Sections matter only here: a binding key under a name that is not a known section belongs to
    // that family. Other keys mean the same wherever they stand.
    if (!section.empty() && !is_known_section(section) && is_pad_binding_key(key)) {
      family_entries.push_back({section, key, value, line_number});
      continue;
    }
    // An unmatched name is not claimed and goes on to the later readers, ending as an unknown
    // setting if none takes it.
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
    // Must run before apply_key, which reports the kinds left to the gamepad readers as unknown.
    // The return value says whether the key was claimed, and `rejected` whether its value was bad.
    bool rejected = false;
    if (apply_gamepad_setting(key, value, c, rejected)) {
      if (rejected) warn(line_number, "'" + key + "' does not accept '" + value + "'");
      continue;
    }
    // This key has no table lookup of its own; it writes the Model 2 folder directly.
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
    // The first entry of a family copies the global bindings, and later ones change that copy, so
    // two sections with the same name add up. The copy is made before the value is checked, so
    // even a rejected line creates the family's layout.
    auto it = c.family_pad_bindings.find(e.family);
    if (it == c.family_pad_bindings.end()) {
      it = c.family_pad_bindings.emplace(e.family, c.pad_bindings).first;
    }
    warn_binding(apply_pad_binding(e.key, e.value, it->second), e.line, e.key, e.value);
  }
  // Runs once at the end, when no later line can change a setting any more.
  config_keys::apply_limits(c);
  return true;
}

}  // namespace vrn
