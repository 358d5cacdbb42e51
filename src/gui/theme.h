#pragma once
// The overlay's five colour themes. A theme is sixteen packed colours with
// named roles and a light flag; the widget kit, the settings window and its
// pages draw with the roles, and apply_to gives ImGui's own widgets (lists,
// text fields, tooltips, scroll bars) the same palette.
#include <imgui.h>

#include <array>
#include <string>

namespace vrn::osd {

struct Theme {
  ImU32 background;      // backdrop behind the settings window
  ImU32 card;            // section cards; window, pop-up and title backgrounds
  ImU32 control;         // fill of buttons, switches (off), segments, fields
  ImU32 separator;       // lines between rows and segments
  ImU32 outline;         // borders of controls and cards, slider rail
  ImU32 hover;           // translucent fill under a hovered tab or segment
  ImU32 text;            // main text; blended into fills for hover and press
  ImU32 text_secondary;  // hints, read-only values, unselected tabs
  ImU32 text_disabled;   // disabled text, section titles, the help icon
  ImU32 accent;          // focus ring, selected tab, slider, capture, badges
  ImU32 text_on_accent;
  ImU32 primary;         // primary button, switch on, selected segment
  ImU32 text_on_primary;
  ImU32 positive;
  ImU32 warning;
  ImU32 danger;
  bool light;            // a light theme: the backdrop is made more opaque

  // Writes the colours of ImGui's style that the palette decides; every
  // other entry keeps its value.
  void apply_to(ImGuiStyle& style) const;
};

struct ThemeInfo {
  const char* key;          // the `theme` setting's value
  const char* label;        // English, translated when shown
  const char* description;  // English, translated when shown
  const Theme* theme;
};

// The five themes; the first is the fallback.
extern const std::array<ThemeInfo, 5> themes;

// The row whose key is `key` byte for byte, else row 0 ("ink").
const ThemeInfo& find_theme(const std::string& key);

// Each channel blended a + (b - a) t in 0..1 and packed back the way ImGui
// packs floats (clamped, times 255, plus 0.5, truncated).
ImU32 lerp_colour(ImU32 a, ImU32 b, float t);
// The same colour with its alpha byte times f (rounded half up).
ImU32 with_alpha(ImU32 c, float f);

}  // namespace vrn::osd
