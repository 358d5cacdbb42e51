/*
 * Condenses the list of game records into per-family tables and tidies the configuration with
 * them. build_families maps each supported set to its family key through game_family, folds the
 * set's controls into that family's profile, then fills in titles and gun data and sorts the
 * result. normalise_family_bindings expects the title table from that pass, because a family
 * without a title counts as unknown there. scale_samples stands apart and only applies a volume
 * percentage to audio.
 */
#include "app/families.h"

#include <algorithm>

#include "app/log.h"
#include "osd/input.h"
#include "rom/board_kind.h"
#include "rom/game_db.h"

namespace vrn {

namespace {

using rom::AnalogControl;
using rom::InputType;

// InputType values are bit positions, not masks, so the mask is shifted down before testing; a
// position must stay below 32.
bool has_bit(u32 mask, InputType bit) { return (mask >> u32(bit)) & 1u; }

// The steering kind a channel's control gives, 0 for none.
u32 steering_of(u8 control) {
  // Kinds 1 and 6 do not come from here: add_to_profile sets them itself, since they override what
  // a single channel suggests.
  switch (AnalogControl(control)) {
    case AnalogControl::bank:
    case AnalogControl::handle: return 2;
    case AnalogControl::stickx: return 3;
    case AnalogControl::p1x: return 4;
    case AnalogControl::slide:
    case AnalogControl::curving:
    case AnalogControl::swing:
    case AnalogControl::inclining: return 5;
    default: return 0;
  }
}

// The mere presence of an entry marks a family as a gun family; the flag inside only adds the
// missile detail.
struct GunEntry {
  bool missile = false;
};

// Folds one set into its family's profile.
void add_to_profile(osd::ControlProfile& p, const rom::GameSpec& game) {
  // Flags are OR-ed in and vr_buttons takes the maximum, so the profile ends up as the union of
  // its sets' controls and a set lacking a control cannot remove it.
  const bool fishing = has_bit(game.inputs, InputType::fishing);
  p.inputs |= game.inputs;
  bool vertical = false;
  for (const rom::AnalogChannel& channel : game.analog) {
    switch (osd::classify_analog_control(channel.control, fishing)) {
      case 0: p.has_axis = true; break;
      case 1:
        p.has_axis = true;
        vertical = true;
        break;
      case 2: p.has_pedal = true; break;
      case 3: p.has_brake = true; break;
      case 4:
      case 5: p.has_reel_axes = true; break;
      default: break;
    }
  }
  p.has_gears |= game.gearbox || game.shift_buttons;
  p.vr_buttons = std::max<u32>(p.vr_buttons, game.vr_buttons_count);
  p.gearbox |= game.gearbox;
  p.shift_buttons |= game.shift_buttons;
  p.has_joystick |= has_bit(game.inputs, InputType::joystick1);
  for (const rom::AnalogChannel& channel : game.analog) {
    if (AnalogControl(channel.control) == AnalogControl::bat1) p.has_bats = true;
  }
  // Precedence runs through the order of these steps. Fishing sets 6, a steer channel then forces
  // 1, other channels count only while the kind is still 0, and the harley bit overrides
  // everything with 2. A handle channel followed by a steer channel thus gives 2 and then 1.
  if (fishing) p.steering = 6;
  for (const rom::AnalogChannel& channel : game.analog) {
    if (AnalogControl(channel.control) == AnalogControl::steer) {
      p.steering = 1;
    } else if (p.steering == 0) {
      p.steering = steering_of(channel.control);
    }
  }
  if (has_bit(game.inputs, InputType::harley)) p.steering = 2;
  // Must follow the steering choice above, because a vertical axis counts only together with kinds
  // 1 and 2.
  p.vertical_steering |= vertical && (p.steering == 1 || p.steering == 2);
}

}  // namespace

const std::map<std::string, std::string>& family_aliases() {
  static const std::map<std::string, std::string> aliases{{"zeroguna", "zerogun"},
                                                          {"dynabb97", "dynabb"}};
  return aliases;
}

// Compared with the result of game_family, so entries must be family keys after aliasing; clones
// of a listed parent are left out with it.
const std::set<std::string>& excluded_families() {
  static const std::set<std::string> excluded{"rascot2"};
  return excluded;
}

std::string game_family(const rom::GameSpec& game) {
  // The alias is looked up once, on the parent's name when there is one. A clone whose parent is
  // "zeroguna" therefore also lands in "zerogun".
  const std::string& key = game.parent.empty() ? game.name : game.parent;
  const auto& aliases = family_aliases();
  const auto it = aliases.find(key);
  return it != aliases.end() ? it->second : key;
}

std::string strip_cabinet_suffixes(std::string title) {
  static const char* const words[] = {"Twin", "DX", "Deluxe", "Relay"};
  const auto is_separator = [](char c) { return c == ' ' || c == '-' || c == '/'; };
  // Repeats until a pass removes nothing, since cutting one word can expose another: "Foo Twin DX"
  // becomes "Foo Twin" in the first pass and "Foo" in the second.
  for (bool removed = true; removed;) {
    removed = false;
    for (const std::string word : words) {
      // The title must be longer than the word, which keeps a title that is just "Twin" and makes
      // the separator lookup on the next line stay in range.
      if (title.size() <= word.size() || !title.ends_with(word)) continue;
      if (!is_separator(title[title.size() - word.size() - 1])) continue;
      title.resize(title.size() - word.size());
      while (!title.empty() && is_separator(title.back())) title.pop_back();
      removed = true;
    }
  }
  return title;
}

void scale_samples(std::span<const i16> samples, u32 percent, std::vector<i16>& out) {
  out.resize(samples.size());
  // The cap keeps the product within 32 bits: 32768 times 32768 is 2^30.
  const i32 factor = i32(std::min<u32>(percent, 1u << 15));
  for (size_t i = 0; i < samples.size(); ++i) {
    out[i] = i16(std::clamp(i32(samples[i]) * factor / 100, -32768, 32767));
  }
}

FamilyTables build_families(const std::vector<rom::GameSpec>& games) {
  std::map<std::string, std::string> titles;
  std::map<std::string, GunEntry> guns;
  std::map<std::string, osd::ControlProfile> profiles;
  const auto& excluded = excluded_families();
  for (const rom::GameSpec& game : games) {
    // A family whose sets are all skipped here gets no title, which also makes
    // normalise_family_bindings discard its sections.
    if (!rom::board_supported(game.board)) continue;
    const std::string family = game_family(game);
    if (excluded.count(family)) continue;
    if (game.name == family) {
      // The set named like the family decides the title whatever the list order; a clone's title
      // only fills the gap until then.
      titles[family] = game.title;
    } else {
      titles.emplace(family, game.title);
    }
    bool gun = game.has_lightgun;
    for (const rom::AnalogChannel& channel : game.analog) {
      gun |= AnalogControl(channel.control) == AnalogControl::p1x;
    }
    // Assigned rather than OR-ed, so the last gun set of the family in list order decides the
    // missile flag.
    if (gun) guns[family].missile = game.gun_missile;
    add_to_profile(profiles[family], game);
  }

  FamilyTables tables;
  for (const auto& [family, title] : titles) {
    osd::ControlProfile p = profiles[family];
    p.family = family;
    p.title = strip_cabinet_suffixes(title);
    // Stripping can use up a whole title, for example " Twin", so the family key stands in.
    if (p.title.empty()) p.title = family;
    const auto gun = guns.find(family);
    p.gun = gun != guns.end();
    p.missile = p.gun && gun->second.missile;
    tables.profiles.push_back(std::move(p));
  }
  // Profiles arrive in family-key order from the map, and the stable sort keeps that order among
  // equal titles.
  std::stable_sort(tables.profiles.begin(), tables.profiles.end(),
                   [](const osd::ControlProfile& a, const osd::ControlProfile& b) {
                     return a.title < b.title;
                   });
  // Moved only after the loop that reads them; these titles keep their cabinet words, unlike those
  // in the profiles.
  tables.titles = std::move(titles);
  return tables;
}

void normalise_family_bindings(Config& config, const std::vector<rom::GameSpec>& games,
                               const std::map<std::string, std::string>& family_titles) {
  auto& sections = config.family_pad_bindings;
  for (auto it = sections.begin(); it != sections.end();) {
    if (family_titles.count(it->first)) {
      ++it;
      continue;
    }
    const rom::GameSpec* game = rom::find_game(games, it->first);
    // A set name is translated to its family before the section is given up. If two clones of one
    // family both have sections, the first one visited is kept, because emplace does not
    // overwrite.
    if (game && family_titles.count(game_family(*game))) {
      // Sections keyed by the family itself win over a moved one.
      sections.emplace(game_family(*game), it->second);
    } else if (log::level() <= log::warn) {
      log::write(log::warn, "tovrin.ini: no game family '%s'; its gamepad layout is ignored",
                 it->first.c_str());
    }
    // Reached both for moved and for unknown sections; erase returns the next position, so the
    // loop must not advance again.
    it = sections.erase(it);
  }
}

}  // namespace vrn
