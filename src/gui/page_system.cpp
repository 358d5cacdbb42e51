// Page 7: the menu's language and theme, the FPS box and notifications,
// pads in the background, and rewind.
#include <array>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/page_rows.h"
#include "gui/text.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using i18n::tr;

}  // namespace

void Gui::page_system(Widgets& kit, Config& config) {
  kit.begin_section(tr("Interface"));
  {
    // Automatic, English, then every catalogue of the language folder. A
    // code no catalogue lists shows as Automatic and stays in the settings
    // until another item is picked.
    const std::vector<i18n::Language>& languages = i18n::catalog().languages;
    std::vector<std::string> items;
    // Points at the codes inside the catalogue instead of copying them; they are used only within
    // this block, while the list stays as it is.
    std::vector<const std::string*> codes;
    items.reserve(languages.size() + 2);
    items.emplace_back(tr("Automatic (system)"));
    items.emplace_back("English");
    int index = config.language == "en" ? 1 : 0;
    for (const i18n::Language& language : languages) {
      // Before the push, items.size() is the place this language is about to take: 2 for the first
      // catalogue, after the two fixed items.
      if (language.code == config.language) index = int(items.size());
      items.push_back(language_label(language));
      codes.push_back(&language.code);
    }
    if (kit.dropdown_row(tr("Language"), nullptr, items, &index, nullptr, 0, {})) {
      // codes has no entries for the two fixed items, hence the 2 taken off: item 3 is the second
      // catalogue, codes[1].
      config.language = index == 0 ? "auto" : index == 1 ? "en" : *codes[size_t(index - 2)];
    }
  }
  {
    std::array<const char*, themes.size()> labels{};
    int index = 0;
    for (size_t k = 0; k < themes.size(); ++k) {
      labels[k] = tr(themes[k].label);
      // A theme key that matches none leaves the index at 0, so the first theme is shown as chosen
      // while the setting keeps its text until a segment is picked.
      if (config.theme == themes[k].key) index = int(k);
    }
    // The description is looked up before the row handles a press, so a newly picked theme's
    // description appears in the next frame.
    if (kit.segments_row(tr("Theme"), tr(themes[size_t(index)].description), labels, &index, {}))
      config.theme = themes[size_t(index)].key;
  }
  kit.switch_row(tr("FPS counter"), tr("In the top-right corner."), &config.show_fps, {});
  kit.switch_row(tr("Notifications"), tr("Brief notes such as \"State saved\"."), &config.show_notifications, {});
  kit.end_section();

  kit.begin_section(tr("Play"));
  kit.m_next_help = tr(
      "Wheels and gamepads keep working while the window is not in front. Keyboard and mouse still need the window in "
      "front.");
  kit.switch_row(tr("Background controller input"), tr("Pads and wheels work while the window is behind."),
                 &config.input_background, {});
  // The help names the rewind key as it is bound now.
  const std::string rewind_help =
      std::string(tr("Keeps the last stretch of play in memory. Hold the rewind key and the game runs backwards "
                     "through it at double speed; let go and play carries on from there. Taking the snapshots costs a "
                     "little speed.")) +
      " " +
      (config.hotkeys[hotkey_rewind].empty() ? std::string(tr("No key is set for it: see the Hotkeys page."))
                                             : i18n::format("The key is %s.", config.hotkeys[hotkey_rewind].c_str()));
  // The text is a named local, so its characters stay valid while the row below is built.
  kit.m_next_help = rewind_help.c_str();
  kit.switch_row(tr("Rewind"), tr("Keep recent play in memory to run back through."), &config.rewind, {});
  {
    RowOptions options;
    // Taken after the Rewind switch, so the slider follows it in the same frame.
    options.disabled = !config.rewind;
    kit.m_next_help = tr(
        "RAM set aside for the history, not disk. Snapshots are stored as what changed, so 128 MiB holds about half a "
        "minute of most games.");
    edit_u32(config.rewind_buffer_mb, [&](int* v) {
      // The label is formatted from the value before the slider moves it. The range runs from 32
      // to 1024 in steps of 32, so the 128 MiB of the help is the fourth position.
      return kit.slider_row(tr("Rewind memory"), tr("More memory keeps more of the past."), v, 32, 1024, 32,
                            i18n::format("%d MiB", *v).c_str(), options);
    });
  }
  kit.end_section();
}

}  // namespace vrn::osd
