// Page 1: the speakers, the music board's level and each game's volume.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "app/platform/platform.h"
#include "gui/gui.h"
#include "gui/text.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using i18n::tr;

// Works byte by byte. The cast to unsigned char matters because std::tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
std::string ascii_lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Most rows edit a local copy and write it to config when the row reports a change, so a stored
// value outside a row's range survives being displayed.
void Gui::page_audio(Widgets& kit, Config& config) {
  kit.begin_section(tr("Output"));
  {
    const auto labels = i18n::tr_each<2>({"Stereo", "Surround"});
    int index = config.surround ? 1 : 0;
    kit.m_next_help = tr(
        "Scud Race, Daytona USA 2, Sega Rally 2 and The Lost World drive four speakers: a front pair from the first "
        "sound chip and a rear pair from the second. Surround opens the output with four channels and plays the rear "
        "pair on your rear speakers. Stereo folds them into the front pair. Other games are stereo either way.");
    if (kit.segments_row(tr("Speakers"), tr("For the four-speaker Model 3 cabinets."), labels, &index, {}))
      config.surround = index == 1;
  }
  if (config.surround) {
    // Asked once while the page stays in front.
    if (m_audio_channels < 0) m_audio_channels = std::max(platform::default_audio_channels(), 0);
    // The std::max above turns a negative answer into 0, so a failed query is not repeated on each
    // pass. A count of 0 draws neither status row.
    const int count = m_audio_channels;
    if (count > 3) {
      kit.status_row(i18n::format("Your output device has %d channels.", count).c_str(), kit.m_theme->positive);
    } else if (count > 0) {
      kit.status_row(i18n::format("Your output device has %d channels, so the rear pair is folded into the front "
                                  "until a surround device is the default.",
                                  count)
                         .c_str(),
                     kit.m_theme->warning);
    }
  }
  kit.end_section();

  kit.begin_section(tr("Volume"));
  kit.m_next_help = tr(
      "Only for games with a separate music board: Star Wars Arcade, Sega Touring Car Championship, Top Skater and "
      "the Model 3 games with a DSB. Sound effects stay as they are.");
  {
    // Capped before the cast, since a u32 above INT_MAX would not fit an int.
    int value = int(std::min<u32>(config.music_volume, u32(INT_MAX)));
    if (kit.slider_row(tr("Music volume"), tr("The music board's level, where a game has one."), &value, 0, 100, 5,
                       percent_text(value).c_str(), {}))
      config.music_volume = u32(value);
  }
  kit.end_section();

  kit.begin_section(tr("Per-game volume"));
  kit.m_next_help = tr(
      "Raise or lower a game's volume from its default level. One slider covers every revision of a game. Off plays "
      "every game at its default, whatever the sliders say. Above 100% loud effects can clip.");
  kit.switch_row(tr("Per-game volume"), tr("Each game at its own level."), &config.game_volume, {});
  {
    // volume_row erases an entry that returns to 100, so the sliders leave just the games moved
    // off their default in this count.
    const size_t changed = config.game_volumes.size();
    const std::string hint =
        changed == 0 ? std::string()
                     : i18n::format_plural("%zu game changed", "%zu games changed", int(std::min<size_t>(changed, INT_MAX)),
                                           changed);
    // The row edits a std::string, while the filter is kept between passes in a fixed-size member,
    // so a change is copied back with that buffer's size.
    std::string filter = m_volume_filter;
    bool reset = false;
    if (kit.text_row(tr("Find a game"), hint.empty() ? nullptr : hint.c_str(), &filter, tr("Filter games"),
                     tr("Reset all"), &reset, {}))
      copy_cut(m_volume_filter, sizeof m_volume_filter, filter);
    // Tested apart from the row's return value, which reports on the filter text. Clearing the map
    // puts the games back at 100.
    if (reset) config.game_volumes.clear();
  }
  kit.end_section();

  kit.begin_section(tr("Games"));
  // The running game gets the first row whatever the filter says. The loop skips it by address, so
  // this pointer has to point into m_control_profiles or the game would be listed twice.
  const ControlProfile* running = current_controls();
  if (running) volume_row(kit, config, *running, tr("playing"));
  const std::string wanted = ascii_lower(m_volume_filter);
  for (const ControlProfile& profile : m_control_profiles) {
    if (&profile == running) continue;
    // Title and family are searched as one string, so either can match. An empty filter lets the
    // whole list through.
    if (!wanted.empty() && ascii_lower(profile.title + " " + profile.family).find(wanted) == std::string::npos)
      continue;
    volume_row(kit, config, profile, nullptr);
  }
  kit.end_section();
}

void Gui::volume_row(Widgets& kit, Config& config, const ControlProfile& profile, const char* hint) {
  // A family without an entry plays at 100, the default. find is used because operator[] would add
  // an entry just by drawing the row.
  const auto found = config.game_volumes.find(profile.family);
  int value = found == config.game_volumes.end() ? 100 : int(std::min<u32>(found->second, u32(INT_MAX)));
  RowOptions options;
  options.disabled = !config.game_volume;
  options.id = profile.family.c_str();
  if (!kit.slider_row(profile.title.c_str(), hint, &value, 0, 150, 5, percent_text(value).c_str(), options)) return;
  // The default is stored as the absence of an entry: 120 writes one, and sliding back to 100
  // removes it, which also lowers the count of changed games.
  if (value == 100) {
    config.game_volumes.erase(profile.family);
  } else {
    config.game_volumes[profile.family] = u32(value);
  }
}

}  // namespace vrn::osd
