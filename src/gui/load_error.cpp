// The popup of a game that could not start: its title, why, and the files
// its archive lacks with a button that copies them, over everything else
// until OK, Escape or the pad's A dismisses it. The game that ran before
// runs on behind it. Every text here comes from the archive or the loader,
// so it is drawn as text, never used as a format or a label.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/log.h"
#include "gui/gui.h"
#include "gui/imgui_compat.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

// The popup's id is its own, whatever language its title is in.
constexpr const char* popup_id = "###load_error";
constexpr size_t visible_lines = 10;

void wrapped_text(const std::string& text, float wrap_width) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();
}

}  // namespace

void Gui::show_load_error(std::string title, std::string message, std::vector<std::string> missing) {
  // A new error takes the place of one still shown; the popup opens again
  // over the new texts.
  m_load_error = LoadError{std::move(title), std::move(message), std::move(missing), false};
}

void Gui::draw_load_error() {
  LoadError& error = *m_load_error;
  if (!error.opened) {
    ImGui::OpenPopup(popup_id);
    error.opened = true;
    if (log::level() <= log::debug)
      log::write(log::debug, "gui: load error shown for '%s' (%zu missing file(s))", error.title.c_str(),
                 error.missing.size());
  }
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 work = viewport->WorkSize;
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.4f * work.x, 0.0f), ImVec2(0.8f * work.x, 0.85f * work.y));
  const std::string title = std::string(i18n::tr("Could not start the game")) + popup_id;
  m_load_error_shown.clear();
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    // Closed by something else: nothing is pending any more.
    m_load_error.reset();
    return;
  }
  const auto shown = [this](std::string label) {
    m_load_error_shown.push_back({std::move(label), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true, ImGui::GetItemID(),
                          ImGui::GetCurrentWindow()->ID});
  };
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!error.title.empty()) {
    ImGui::TextUnformatted(error.title.c_str(), error.title.c_str() + error.title.size());
    shown(error.title);
    ImGui::Spacing();
  }
  wrapped_text(error.message, 0.75f * work.x);
  shown(error.message);
  bool close = false;
  if (!error.missing.empty()) {
    ImGui::Spacing();
    ImGui::TextUnformatted(i18n::tr("Missing:"));
    const float lines = float(std::min(error.missing.size(), visible_lines));
    const float height = (ImGui::GetFontSize() + style.ItemSpacing.y) * lines + 2 * style.WindowPadding.y;
    if (ImGui::BeginChild("##missing", ImVec2(0, height), true)) {
      for (const std::string& file : error.missing) ImGui::TextUnformatted(file.c_str(), file.c_str() + file.size());
    }
    ImGui::EndChild();
    shown("##missing");
    if (ImGui::Button(i18n::tr_id("Copy list"))) {
      std::string list;
      for (const std::string& file : error.missing) list += file + "\n";
      ImGui::SetClipboardText(list.c_str());
      if (log::level() <= log::debug)
        log::write(log::debug, "gui: load error list copied (%zu file(s))", error.missing.size());
    }
    shown("Copy list");
    ImGui::SameLine();
  }
  if (ImGui::Button(i18n::tr_id("OK"))) close = true;
  shown("OK");
  if (ImGui::IsKeyPressedMap(ImGuiKey_Escape, false) || compat::key_pressed(compat::Key::pad_a, false)) close = true;
  if (close) {
    ImGui::CloseCurrentPopup();
    m_load_error.reset();
    if (log::level() <= log::debug) log::write(log::debug, "gui: load error closed");
  }
  ImGui::EndPopup();
}

}  // namespace vrn::osd
