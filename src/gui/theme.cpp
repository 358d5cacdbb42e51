/*
 * Holds the palettes as constants, looks them up by key and spreads a chosen one over ImGui's
 * style. Colours stay packed in 32 bits until apply_to unpacks them to floats for the style. Few
 * roles have hover and pressed colours of their own, so those are derived: lerp_colour moves an
 * opaque fill towards the text colour, while with_alpha thins a colour so that what lies beneath
 * shows through. Both work unchanged for dark and light palettes, because the text colour
 * contrasts with the fills in either.
 */
#include "gui/theme.h"

#include <cmath>

#include "gui/imgui_compat.h"

namespace vrn::osd {
namespace {

constexpr ImU32 rgba(unsigned r, unsigned g, unsigned b, unsigned a) { return IM_COL32(r, g, b, a); }

// Values are matched to Theme's fields by position, so a field added or moved there must be added
// or moved in each palette. By rows: background, card, control; separator, outline, hover; the
// three text colours; accent, text on accent, primary; text on primary, positive, warning; danger
// and the light flag. Separator, outline and hover are the text colour at low alpha.
constexpr Theme ink{
    rgba(21, 22, 23, 255),    rgba(30, 32, 34, 255),    rgba(42, 45, 48, 255),
    rgba(236, 235, 230, 30),  rgba(236, 235, 230, 54),  rgba(236, 235, 230, 18),
    rgba(236, 235, 230, 255), rgba(169, 167, 159, 255), rgba(111, 110, 104, 255),
    rgba(94, 173, 255, 255),  rgba(11, 20, 32, 255),    rgba(63, 143, 230, 255),
    rgba(244, 249, 255, 255), rgba(108, 203, 142, 255), rgba(232, 184, 74, 255),
    rgba(232, 96, 96, 255),   false};

constexpr Theme sunset{
    rgba(21, 19, 43, 255),    rgba(30, 27, 60, 255),    rgba(42, 38, 80, 255),
    rgba(243, 239, 245, 34),  rgba(243, 239, 245, 58),  rgba(243, 239, 245, 20),
    rgba(243, 239, 245, 255), rgba(180, 174, 200, 255), rgba(125, 117, 153, 255),
    rgba(255, 123, 92, 255),  rgba(30, 14, 30, 255),    rgba(242, 85, 143, 255),
    rgba(255, 246, 249, 255), rgba(98, 217, 162, 255),  rgba(255, 200, 87, 255),
    rgba(255, 93, 93, 255),   false};

// The one palette with the light flag set. Its controls are darker than its cards, where the other
// palettes make them lighter.
constexpr Theme paper{
    rgba(243, 238, 227, 255), rgba(251, 248, 241, 255), rgba(237, 230, 216, 255),
    rgba(38, 33, 29, 28),     rgba(38, 33, 29, 54),     rgba(38, 33, 29, 14),
    rgba(38, 33, 29, 255),    rgba(94, 86, 80, 255),    rgba(142, 133, 122, 255),
    rgba(200, 64, 42, 255),   rgba(255, 248, 240, 255), rgba(59, 91, 165, 255),
    rgba(255, 255, 255, 255), rgba(46, 139, 87, 255),   rgba(184, 134, 11, 255),
    rgba(192, 57, 43, 255),   true};

// Text on primary is dark here, as the primary blue is bright; the three palettes above use a
// near-white.
constexpr Theme arcade{
    rgba(10, 30, 73, 255),    rgba(16, 45, 104, 255),   rgba(26, 62, 134, 255),
    rgba(244, 248, 255, 34),  rgba(244, 248, 255, 60),  rgba(244, 248, 255, 20),
    rgba(244, 248, 255, 255), rgba(185, 201, 232, 255), rgba(125, 145, 188, 255),
    rgba(255, 209, 43, 255),  rgba(18, 33, 74, 255),    rgba(59, 184, 255, 255),
    rgba(6, 22, 58, 255),     rgba(95, 224, 165, 255),  rgba(255, 179, 71, 255),
    rgba(255, 107, 107, 255), false};

// Separators and outlines have far higher alpha than in the other palettes: 85 and 128, against 30
// and 54 in ink.
constexpr Theme contrast{
    rgba(0, 0, 0, 255),       rgba(10, 10, 10, 255),    rgba(26, 26, 26, 255),
    rgba(255, 255, 255, 85),  rgba(255, 255, 255, 128), rgba(255, 255, 255, 26),
    rgba(255, 255, 255, 255), rgba(214, 214, 214, 255), rgba(168, 168, 168, 255),
    rgba(255, 230, 0, 255),   rgba(0, 0, 0, 255),       rgba(0, 229, 255, 255),
    rgba(0, 0, 0, 255),       rgba(76, 255, 122, 255),  rgba(255, 176, 0, 255),
    rgba(255, 77, 77, 255),   false};

// Expects red in the low byte and alpha in the high one, the default layout of IM_COL32.
ImVec4 to_vec4(ImU32 c) {
  return ImVec4(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                float((c >> 16) & 0xFF) / 255.0f, float((c >> 24) & 0xFF) / 255.0f);
}

}  // namespace

// The array size is part of the declaration in the header too, so a new row changes both. The rows
// point at the constants above, which live as long as the program.
const std::array<ThemeInfo, 5> themes = {{
    {"ink", "Ink", "charcoal and warm grey, a cool blue", &ink},
    {"sunset", "Sunset", "indigo night, coral and pink from the logo", &sunset},
    {"paper", "Paper", "light: warm paper, vermilion and indigo", &paper},
    {"arcade", "Arcade", "Sega blue skies with a yellow sun", &arcade},
    {"contrast", "High contrast", "black, white and yellow; heavier lines", &contrast},
}};

// An empty or unknown key gets the first row, so callers need no check for a missing theme. The
// reference is to a static row and stays valid.
const ThemeInfo& find_theme(const std::string& key) {
  for (const ThemeInfo& row : themes) {
    if (key == row.key) return row;
  }
  return themes[0];
}

// Alpha is blended like the colours, so two opaque ends give an opaque result.
ImU32 lerp_colour(ImU32 a, ImU32 b, float t) {
  const ImVec4 x = to_vec4(a);
  const ImVec4 y = to_vec4(b);
  return ImGui::ColorConvertFloat4ToU32(ImVec4(x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t,
                                               x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t));
}

ImU32 with_alpha(ImU32 c, float f) {
  // For alpha 255 and f 0.35 this is 89.75, stored as 89. The limits are applied before the
  // conversion, since a float outside the range of unsigned has no defined result there.
  const float alpha = float(c >> 24) * f + 0.5f;
  const unsigned byte = alpha <= 0.0f ? 0u : alpha >= 255.0f ? 255u : unsigned(alpha);
  return (c & 0x00FFFFFFu) | (ImU32(byte) << 24);
}

void Theme::apply_to(ImGuiStyle& style) const {
  ImVec4* c = style.Colors;
  const ImVec4 none(0, 0, 0, 0);
  c[ImGuiCol_Text] = to_vec4(text);
  c[ImGuiCol_TextDisabled] = to_vec4(text_disabled);
  c[ImGuiCol_WindowBg] = to_vec4(card);
  // Transparent, so a child area shows the card colour of its window.
  c[ImGuiCol_ChildBg] = none;
  c[ImGuiCol_PopupBg] = to_vec4(card);
  c[ImGuiCol_Border] = to_vec4(outline);
  c[ImGuiCol_BorderShadow] = none;
  c[ImGuiCol_FrameBg] = to_vec4(control);
  // In ink, control (42, 45, 48) moved 8% towards text (236, 235, 230) gives (58, 60, 63). In
  // paper the same line darkens the fill, as its text is dark.
  c[ImGuiCol_FrameBgHovered] = to_vec4(lerp_colour(control, text, 0.08f));
  c[ImGuiCol_FrameBgActive] = to_vec4(lerp_colour(control, text, 0.14f));
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] =
      c[ImGuiCol_MenuBarBg] = to_vec4(card);
  c[ImGuiCol_ScrollbarBg] = none;
  // One colour at three strengths: the grab grows more solid when hovered and again when dragged.
  c[ImGuiCol_ScrollbarGrab] = to_vec4(with_alpha(text, 0.18f));
  c[ImGuiCol_ScrollbarGrabHovered] = to_vec4(with_alpha(text, 0.30f));
  c[ImGuiCol_ScrollbarGrabActive] = to_vec4(with_alpha(text, 0.42f));
  c[ImGuiCol_CheckMark] = to_vec4(accent);
  c[ImGuiCol_SliderGrab] = to_vec4(accent);
  c[ImGuiCol_SliderGrabActive] = to_vec4(primary);
  c[ImGuiCol_Button] = to_vec4(control);
  c[ImGuiCol_ButtonHovered] = to_vec4(lerp_colour(control, text, 0.10f));
  // A pressed button jumps to the primary colour instead of going further towards the text.
  c[ImGuiCol_ButtonActive] = to_vec4(primary);
  c[ImGuiCol_Header] = to_vec4(with_alpha(accent, 0.35f));
  c[ImGuiCol_HeaderHovered] = to_vec4(with_alpha(accent, 0.50f));
  c[ImGuiCol_HeaderActive] = to_vec4(with_alpha(accent, 0.65f));
  c[ImGuiCol_Separator] = to_vec4(separator);
  c[ImGuiCol_SeparatorHovered] = to_vec4(outline);
  c[ImGuiCol_SeparatorActive] = to_vec4(accent);
  c[ImGuiCol_ResizeGrip] = none;
  c[ImGuiCol_ResizeGripHovered] = to_vec4(with_alpha(accent, 0.50f));
  c[ImGuiCol_ResizeGripActive] = to_vec4(accent);
  c[ImGuiCol_TabHovered] = to_vec4(with_alpha(accent, 0.50f));
  c[ImGuiCol_Tab] = to_vec4(control);
  // The compat names stand for entries that ImGui has renamed between versions.
  c[compat::col_tab_selected] = to_vec4(accent);
  c[compat::col_tab_dimmed] = to_vec4(control);
  c[compat::col_tab_dimmed_selected] = to_vec4(control);
  c[ImGuiCol_TableHeaderBg] = to_vec4(control);
  c[ImGuiCol_TableBorderStrong] = to_vec4(outline);
  c[ImGuiCol_TableBorderLight] = to_vec4(separator);
  c[ImGuiCol_TableRowBg] = none;
  // Alpha comes to 8 of 255, just enough to tell alternate rows apart.
  c[ImGuiCol_TableRowBgAlt] = to_vec4(with_alpha(text, 0.03f));
  c[ImGuiCol_TextSelectedBg] = to_vec4(with_alpha(accent, 0.35f));
  c[ImGuiCol_DragDropTarget] = to_vec4(accent);
  // The kit draws its own focus ring; ImGui's navigation highlight is off.
  c[compat::col_nav_cursor] = none;
  c[ImGuiCol_NavWindowingHighlight] = to_vec4(with_alpha(text, 0.70f));
  c[ImGuiCol_NavWindowingDimBg] = to_vec4(with_alpha(background, 0.20f));
  // Dims with the theme's own backdrop at alpha 153, so paper veils the windows behind in a light
  // tone and the dark themes in a dark one.
  c[ImGuiCol_ModalWindowDimBg] = to_vec4(with_alpha(background, 0.60f));
}

}  // namespace vrn::osd
