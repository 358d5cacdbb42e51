#pragma once
// The overlay's pictograms, drawn as vector shapes so that they scale with
// the UI and take any theme colour.
#include <imgui.h>

namespace vrn::osd {

enum Icon : int {
  icon_display = 1,
  icon_audio = 2,
  icon_input = 3,
  icon_hotkeys = 4,
  icon_link = 5,
  icon_paths = 6,
  icon_states = 7,
  icon_system = 8,
  icon_about = 9,
  icon_chevron_down = 10,
  icon_cross = 13,
  icon_help = 14,
};

// One icon in a square of `size` around `centre`, every stroke `thickness`
// wide; an unknown kind draws nothing. The list's path is left empty.
void draw_icon(ImDrawList* list, int kind, ImVec2 centre, float size, ImU32 colour, float thickness);

}  // namespace vrn::osd
