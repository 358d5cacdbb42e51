// Links on ImGui 1.86: an invisible button the size of the text, with the
// text drawn over it in the link colour and underlined while the pointer
// is on it.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/platform/platform.h"
#include "gui/imgui_compat.h"

namespace vrn::osd::compat {

bool text_link(const char* label) {
  const char* end = label + std::strlen(label);
  const ImVec2 size = ImGui::CalcTextSize(label, end);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::PushID(label);
  const bool pressed = ImGui::InvisibleButton("link", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const ImU32 colour = ImGui::GetColorU32(col_text_link);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddText(pos, colour, label, end);
  if (hovered || ImGui::IsItemActive()) {
    const float y = std::floor(pos.y + size.y) - 0.5f;
    list->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), colour, 1.0f);
  }
  return pressed;
}

bool text_link_open_url(const char* label, const char* url) {
  const bool pressed = text_link(label);
  if (pressed && url) platform::open_url(url);
  return pressed;
}

}  // namespace vrn::osd::compat
