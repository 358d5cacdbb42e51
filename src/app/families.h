#pragma once
// Game families: a parent set with its clones (plus two hand-made aliases)
// share one cabinet, so they share gamepad bindings, a volume and one control
// description for the overlay's input pages and the touch pad.
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/config.h"
#include "base/types.h"
#include "rom/game_spec.h"

namespace vrn {

// Set-or-parent name to family name.
const std::map<std::string, std::string>& family_aliases();
// Families that get no profile, no title and no gun entry.
const std::set<std::string>& excluded_families();

// The family key of a game record: its parent set, else its own name,
// through the aliases.
std::string game_family(const rom::GameSpec& game);

// "Daytona USA Twin" -> "Daytona USA": cabinet words cut off the end.
std::string strip_cabinet_suffixes(std::string title);

// Each sample times percent / 100, truncated toward zero and clamped to
// 16 bits; `out` is resized to the input.
void scale_samples(std::span<const i16> samples, u32 percent, std::vector<i16>& out);

}  // namespace vrn

namespace vrn::osd {

// One family's controls as the overlay describes them.
struct ControlProfile {
  std::string family;
  std::string title;
  bool gun = false;
  bool missile = false;
  u32 inputs = 0;
  bool has_axis = false;
  bool has_pedal = false;
  bool has_brake = false;
  bool has_reel_axes = false;
  bool has_gears = false;
  u32 steering = 0;  // 0 none, 1 wheel, 2 bank/handle, 3 stick x, 4 gun x, 5 body, 6 reel
  bool has_joystick = false;
  bool has_bats = false;
  bool vertical_steering = false;
  u32 vr_buttons = 0;
  bool gearbox = false;
  bool shift_buttons = false;
  bool operator==(const ControlProfile&) const = default;
};

}  // namespace vrn::osd

namespace vrn {

// What one presentation set-up builds from the game list.
struct FamilyTables {
  std::map<std::string, std::string> titles;  // family -> title, in name order
  std::vector<osd::ControlProfile> profiles;  // sorted by title
};
FamilyTables build_families(const std::vector<rom::GameSpec>& games);

// Moves binding sections keyed by a set name under that set's family and
// drops (with a warning) those that name no family.
void normalise_family_bindings(Config& config, const std::vector<rom::GameSpec>& games,
                               const std::map<std::string, std::string>& family_titles);

}  // namespace vrn
