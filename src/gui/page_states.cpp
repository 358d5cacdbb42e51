// Page 5: the running game's save-state slots, each with Save, Load and
// Delete; the press becomes one request the loop carries out.
#include <array>

#include "gui/gui.h"
#include "gui/text.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using i18n::tr;

}  // namespace

void Gui::page_states(Widgets& kit, Config& config) {
  if (!m_state_slots_enabled) {
    kit.paragraph(tr("Load a game to save and restore its state."));
    return;
  }
  kit.begin_section(tr("Save states"));
  kit.paragraph(i18n::format("Save the whole machine to a slot and restore it later. Quick-save is %s, quick-load is "
                             "%s.",
                             hotkey_key_label(config, hotkey_quick_save), hotkey_key_label(config, hotkey_quick_load))
                    .c_str());
  const auto labels = i18n::tr_each<3>({"Save", "Load", "Delete"});
  const char* empty = tr("empty");
  for (const StateSlot& slot : m_state_slots) {
    const std::array<bool, 3> enabled = {true, slot.used, slot.used};
    RowOptions options;
    options.id = slot.slot.c_str();
    const int pressed = kit.buttons_row(slot.label.c_str(), slot.used ? slot.info.c_str() : empty, labels, enabled,
                                        slot.used ? button_normal : button_primary, options);
    // A later press replaces a request the loop has not taken yet.
    if (pressed >= 0) m_state_request = StateRequest{pressed, slot.slot};
  }
  kit.end_section();
}

}  // namespace vrn::osd
