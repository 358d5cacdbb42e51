// Game families, control profiles, the binding-section clean-up and the
// sample scaling.
#include <gtest/gtest.h>

#include "app/families.h"

namespace vrn {
namespace {

using rom::AnalogControl;
using rom::BoardKind;
using rom::GameSpec;
using rom::InputType;

// Checks what is derived from a list of game sets, using small specs made in memory. Sets are
// grouped under a family key, and build_families merges each group into one title and one control
// profile. The binding clean-up then takes the same game list together with the titles from those
// tables, so the tables must be built first. The sample scaling and volume tests at the end stand
// apart from the families.
GameSpec game(const char* name, const char* parent, const char* title,
              std::initializer_list<AnalogControl> analog = {}, u32 inputs = 0) {
  GameSpec g;
  g.name = name;
  g.parent = parent;
  g.title = title;
  g.board = BoardKind::model2a;
  g.inputs = inputs;
  // Controls fill the analog slots from 0 in the order given, and the remaining slots keep their
  // defaults. The list must not be longer than the array.
  size_t i = 0;
  for (AnalogControl c : analog) g.analog[i++].control = u8(c);
  return g;
}

// An input type is a bit position, not a mask, so several can be combined with | in the inputs
// value.
u32 bit(InputType t) { return 1u << u32(t); }

// The result points into the tables passed in, so it is valid only while they live unchanged;
// tests that rebuild the tables look the profile up again. A family without a profile gives null.
const osd::ControlProfile* profile(const FamilyTables& t, const std::string& family) {
  for (const auto& p : t.profiles) {
    if (p.family == family) return &p;
  }
  return nullptr;
}

TEST(Families, FamilyKeyIsParentOrOwnNameThroughAliases) {
  EXPECT_EQ(game_family(game("zeroguna", "", "")), "zerogun");
  // Two steps are needed here: the clone leads to its parent dynabb97, and the alias then leads to
  // dynabb. The set above has no parent and arrives by alias alone.
  EXPECT_EQ(game_family(game("dynabb97j", "dynabb97", "")), "dynabb");
  EXPECT_EQ(game_family(game("vf2", "", "")), "vf2");
  EXPECT_EQ(game_family(game("vf2a", "vf2", "")), "vf2");
}

TEST(Families, CabinetSuffixesAreCut) {
  // A suffix is cut only as a separate word after a space or hyphen, so "SkyTwin" and "Star
  // Twinkle" stay whole. The separator goes too, as in " - Twin/DX". A title that is nothing but
  // "DX" is kept.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Daytona USA Twin", "Daytona USA"},
      {"Sega Rally Championship - Twin/DX", "Sega Rally Championship"},
      {"DX", "DX"},
      {"Star Twinkle", "Star Twinkle"},
      {"Racer Deluxe", "Racer"},
      {"Runner-Relay", "Runner"},
      {"SkyTwin", "SkyTwin"},
      {" Twin", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_cabinet_suffixes(c.in), c.out) << c.in;
}

TEST(Families, TitleComesFromTheParentWhereverItStands) {
  // No set is named vf2 here, so the first clone in the list supplies the title.
  const std::vector<GameSpec> games{game("vf2b", "vf2", "Clone B"), game("vf2c", "vf2", "Clone C"),
                                    game("other", "", "Other")};
  FamilyTables t = build_families(games);
  EXPECT_EQ(t.titles.at("vf2"), "Clone B");
  std::vector<GameSpec> with_parent = games;
  // The parent comes last on purpose: its title must still replace the one taken from an earlier
  // clone. The titles table keeps the full text, while the profile shows it without the cabinet
  // suffix.
  with_parent.push_back(game("vf2", "", "Virtua Fighter 2 Twin"));
  t = build_families(with_parent);
  EXPECT_EQ(t.titles.at("vf2"), "Virtua Fighter 2 Twin");
  ASSERT_EQ(t.profiles.size(), 2u);
  EXPECT_EQ(t.profiles[0].title, "Other");  // sorted by title
  EXPECT_EQ(t.profiles[1].title, "Virtua Fighter 2");
}

TEST(Families, ExcludedAndUnsupportedSetsGetNoProfile) {
  std::vector<GameSpec> games{game("rascot2", "", "Excluded"), game("odd", "", "Odd")};
  // The cast makes a board value outside the supported ones. The other set has a supported board,
  // so it can only be dropped by its name.
  games[1].board = BoardKind(9);
  EXPECT_TRUE(build_families(games).profiles.empty());
}

TEST(Families, SteeringKindDoesNotDependOnListOrder) {
  const GameSpec wheel = game("racea", "race", "Race", {AnalogControl::steer, AnalogControl::accel});
  const GameSpec bank = game("raceb", "race", "Race", {AnalogControl::bank});
  // Both orders must give kind 1, so steer outranks bank instead of the last set winning. The
  // flags gather over the family: the pedal comes from the first set alone.
  for (const auto& games : {std::vector<GameSpec>{wheel, bank}, std::vector<GameSpec>{bank, wheel}}) {
    const FamilyTables t = build_families(games);
    const auto* p = profile(t, "race");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->steering, 1u);
    EXPECT_TRUE(p->has_axis);
    EXPECT_TRUE(p->has_pedal);
  }
}

TEST(Families, FishingAndHarleyKinds) {
  const GameSpec fish = game("fish", "", "Fish", {AnalogControl::p2x}, bit(InputType::fishing));
  const GameSpec fish_steer =
      game("fish2", "fish", "Fish", {AnalogControl::steer}, bit(InputType::fishing));
  const GameSpec harley = game("bike", "", "Bike", {AnalogControl::stickx, AnalogControl::sticky},
                               bit(InputType::harley));
  FamilyTables t = build_families({fish});
  EXPECT_EQ(profile(t, "fish")->steering, 6u);
  EXPECT_TRUE(profile(t, "fish")->has_reel_axes);
  // One clone with a steering control changes the whole family from kind 6 to kind 1, although
  // both sets carry the fishing input.
  t = build_families({fish, fish_steer});
  EXPECT_EQ(profile(t, "fish")->steering, 1u);
  t = build_families({harley});
  EXPECT_EQ(profile(t, "bike")->steering, 2u);
  EXPECT_TRUE(profile(t, "bike")->vertical_steering);
}

TEST(Families, GunEntryAndOtherFlags) {
  // This set has no input bits, so its gun flag and kind 4 must come from the other fields of the
  // spec.
  GameSpec gun = game("shoot", "", "Shoot", {AnalogControl::p1x, AnalogControl::p1y});
  gun.gun_missile = true;
  GameSpec bats = game("ball", "", "Ball", {AnalogControl::bat1}, bit(InputType::joystick1));
  bats.gearbox = true;
  bats.vr_buttons_count = 4;
  const FamilyTables t = build_families({gun, bats});
  const auto* g = profile(t, "shoot");
  EXPECT_TRUE(g->gun);
  EXPECT_TRUE(g->missile);
  EXPECT_EQ(g->steering, 4u);
  const auto* b = profile(t, "ball");
  EXPECT_FALSE(b->gun);
  EXPECT_TRUE(b->has_bats);
  EXPECT_TRUE(b->has_joystick);
  EXPECT_TRUE(b->has_gears);
  EXPECT_TRUE(b->gearbox);
  EXPECT_EQ(b->vr_buttons, 4u);
}

TEST(Families, BindingSectionsMoveToTheirFamilyOrAreDropped) {
  const std::vector<GameSpec> games{game("vf2", "", "VF2"), game("vf2a", "vf2", "VF2 A"),
                                    game("rascot2", "", "Excluded"), game("race", "", "Race"),
                                    game("racea", "race", "Race A")};
  const FamilyTables t = build_families(games);
  Config c;
  // The values 7 and 9 mark where a binding came from. Finding 9 under race afterwards proves that
  // the clone's section did not overwrite the family's own.
  PadBindings moved;
  moved.buttons[0][0] = 7;
  PadBindings kept;
  kept.buttons[0][0] = 9;
  c.family_pad_bindings["vf2a"] = moved;    // a clone: moves to vf2
  c.family_pad_bindings["race"] = kept;     // a family: stays
  c.family_pad_bindings["racea"] = moved;   // the family has its own: dropped
  c.family_pad_bindings["rascot2"] = moved; // excluded: dropped
  c.family_pad_bindings["nothing"] = moved; // no such set: dropped
  normalise_family_bindings(c, games, t.titles);
  ASSERT_EQ(c.family_pad_bindings.size(), 2u);
  EXPECT_EQ(c.family_pad_bindings.at("vf2").buttons[0][0], 7);
  EXPECT_EQ(c.family_pad_bindings.at("race").buttons[0][0], 9);
  // A second pass must change nothing, so the clean-up can be repeated on settings it has already
  // handled.
  const Config once = c;
  normalise_family_bindings(c, games, t.titles);
  EXPECT_EQ(c, once);
}

TEST(Families, ScaleSamplesTruncatesAndClamps) {
  // Fractions are cut toward zero: 3 at 50 percent is 1.5 and gives 1, and -3 gives -1, not -2.
  // Results past 16 bits stop at the limits: 20000 at 200 percent is 40000 and gives 32767, so the
  // product needs a wider type than the sample.
  const struct {
    u32 percent;
    i16 in;
    i16 out;
  } cases[] = {{50, 3, 1},           {50, -3, -1},          {200, 20000, 32767},
               {150, 30000, 32767},  {150, -30000, -32768}, {150, 3, 4},
               {150, -3, -4},        {0, 1234, 0},          {100, -32768, -32768}};
  for (const auto& c : cases) {
    std::vector<i16> out;
    const i16 in[1] = {c.in};
    scale_samples(in, c.percent, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], c.out) << c.in << " at " << c.percent;
  }
  // The output starts with old samples to show that it is replaced, not appended to, even when the
  // input is empty.
  std::vector<i16> out{1, 2};
  scale_samples({}, 50, out);
  EXPECT_TRUE(out.empty());
}

TEST(Families, VolumeOnlyWithPerGameVolumes) {
  Config c;
  // The stored 150 has no effect until per-game volumes are switched on, and a set without an
  // entry stays at 100.
  c.game_volumes["vf2"] = 150;
  EXPECT_EQ(c.volume_for("vf2"), 100u);
  c.game_volume = true;
  EXPECT_EQ(c.volume_for("vf2"), 150u);
  EXPECT_EQ(c.volume_for("race"), 100u);
}

}  // namespace
}  // namespace vrn
