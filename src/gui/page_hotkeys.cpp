// Page 6: the eleven hotkeys as key-capture rows with Default and Clear,
// and the pad's Guide-button shortcuts.
#include <array>

#include "gui/gui.h"
#include "gui/text.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using i18n::tr;

}  // namespace

// One row draws the slot's key and acts on the part that was clicked: 0 is the value, 1 Default, 2
// Clear, and other results change nothing. The row only arms m_hotkey_capture and shows the
// prompt; it does not read the new key itself. slot indexes both hotkey_names and config.hotkeys,
// so it must be a valid index into each.
void Gui::hotkey_row(Widgets& kit, Config& config, const char* label, const char* hint, int slot) {
  const bool capturing = m_hotkey_capture == slot;
  // The prompt replaces the key's name only in the armed row, since m_hotkey_capture holds a
  // single slot number, or -1 when none is armed.
  const char* value = capturing ? tr("press a key...") : hotkey_key_label(config, unsigned(slot));
  const auto extras = i18n::tr_each<2>({"Default", "Clear"});
  RowOptions options;
  options.id = hotkey_names[size_t(slot)];
  switch (kit.capture_row(label, hint, value, capturing, extras, options)) {
    case 0:
      // Arming one slot disarms any other: one capture at a time.
      m_hotkey_capture = capturing ? -1 : slot;
      break;
    case 1: {
      // Default copies from an untouched Config, built once on first use, so the default keys are
      // defined in a single place and the other settings stay as they are.
      static const Config defaults;
      config.hotkeys[size_t(slot)] = defaults.hotkeys[size_t(slot)];
      m_hotkey_capture = -1;
      break;
    }
    case 2:
      // Clear leaves the slot empty rather than back at its default. As with Default, any armed
      // capture ends too, even one armed on another row.
      config.hotkeys[size_t(slot)].clear();
      m_hotkey_capture = -1;
      break;
    default: break;
  }
}

void Gui::page_hotkeys(Widgets& kit, Config& config) {
  kit.begin_section(tr("Playing"));
  hotkey_row(kit, config, tr("Pause"), nullptr, hotkey_pause);
  hotkey_row(kit, config, tr("Fast-forward"), tr("While held."), hotkey_fast_forward);
  hotkey_row(kit, config, tr("Rewind"), tr("Held: runs the game backwards. Needs Rewind on, on the System page."),
             hotkey_rewind);
  hotkey_row(kit, config, tr("Quick-save"), tr("Saves the whole machine to the quick slot."), hotkey_quick_save);
  hotkey_row(kit, config, tr("Quick-load"), tr("Restores the quick slot."), hotkey_quick_load);
  kit.paragraph(tr("Click a key, then press the new one. Escape cancels. A key a game also uses does both."));
  kit.end_section();

  kit.begin_section(tr("Window"));
  hotkey_row(kit, config, tr("FPS counter"), nullptr, hotkey_fps);
  hotkey_row(kit, config, tr("Settings"), tr("This menu."), hotkey_overlay);
  hotkey_row(kit, config, tr("Fullscreen"), nullptr, hotkey_fullscreen);
  hotkey_row(kit, config, tr("Screenshot"), nullptr, hotkey_screenshot);
  kit.end_section();

  kit.begin_section(tr("Leaving"));
  hotkey_row(kit, config, tr("Back to games"), tr("Leaves the game for the game list, or quits."), hotkey_exit);
  hotkey_row(kit, config, tr("Quit"), nullptr, hotkey_quit);
  kit.end_section();

  kit.begin_section(tr("Gamepad"));
  // The long help is set right before the row it describes; a row added between the two would come
  // between the text and its switch.
  kit.m_next_help = tr(
      "Hold Guide and press a button for the menu, save, load, rewind and the rest; the Input page lists them. Turn it "
      "off on a host that maps the hotkeys itself.");
  kit.switch_row(tr("Guide button shortcuts"), tr("Guide held with a button: menu, save, load, rewind..."),
                 &config.pad_shortcuts, {});
  kit.end_section();
}

}  // namespace vrn::osd
