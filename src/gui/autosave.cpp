// The settings file follows the live settings: written once they have
// differed from the last saved copy for 0.6 s, or at once after the menu
// closed, but never while a text field, the mouse button or a hotkey
// capture is busy. A write that fails is not counted as saved: it is said
// once, and the change waits for the next save point (the menu closing
// again, going to the background, shutting down) rather than for a retry
// every frame. A settings file that could not be read at start is never
// written in that run.
#include <imgui.h>

#include "app/config_file.h"
#include "app/log.h"
#include "gui/gui.h"

namespace vrn::osd {

void Gui::autosave(const Config& live) {
  const float dt = ImGui::GetIO().DeltaTime;
  if (!m_saved_config) m_saved_config = live;
  if (m_saved_flash > 0) m_saved_flash -= dt;
  if (live == *m_saved_config) {
    m_unsaved_time = 0;
    m_menu_closed = false;
    m_save_failed = false;
    return;
  }
  m_unsaved_time += dt;
  const bool busy = ImGui::GetIO().WantTextInput || ImGui::IsMouseDown(ImGuiMouseButton_Left) || m_hotkey_capture >= 0;
  if (busy) return;
  if (!m_menu_closed && (m_save_failed || m_unsaved_time < 0.6f)) return;
  write_settings(live, true);
  m_unsaved_time = 0;
  m_menu_closed = false;
}

bool Gui::write_settings(const Config& live, bool from_autosave) {
  if (m_keep_settings_file) return false;  // unreadable at start: left as it is
  const std::string path = settings_path();
  const Config record = m_save_transform ? m_save_transform(live) : live;
  std::string reason;
  if (!save_config(path, record, &reason)) {
    if (log::level() <= log::warn)
      log::write(log::warn, "gui: could not save settings to %s: %s", path.c_str(), reason.c_str());
    m_save_failed = true;
    return false;
  }
  m_saved_config = live;
  m_save_failed = false;
  if (from_autosave) {
    if (log::level() <= log::info) log::write(log::info, "gui: settings saved to %s", path.c_str());
    m_saved_flash = 2.5f;
  }
  return true;
}

bool Gui::settings_pending(const Config& live) const {
  return m_save_failed || (m_saved_config && !(live == *m_saved_config));
}

bool Gui::save_settings(const Config& live) { return write_settings(live, false); }

}  // namespace vrn::osd
