/*
 * Turns strings into what the overlay shows, and draws the ones that need right alignment. Drawing
 * takes two passes, since a line's start depends on the widest line; tooltip_text goes that way
 * for right-to-left languages. The label functions return text and draw nothing, though
 * language_label looks at ImGui's current font to avoid names it cannot show.
 */
#include "gui/text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vrn::osd {

void draw_text_right_aligned(const char* text, size_t length) {
  std::vector<std::pair<const char*, const char*>> lines;
  const char* end = text + length;
  const char* start = text;
  for (const char* p = text;; ++p) {
    // The end is tested before the character is read. Text ending in a newline yields an empty
    // last line.
    if (p == end || *p == '\n') {
      lines.emplace_back(start, p);
      if (p == end) break;
      start = p + 1;
    }
  }
  float widest = 0;
  std::vector<float> widths;
  for (const auto& [a, b] : lines) {
    widths.push_back(std::ceil(ImGui::CalcTextSize(a, b).x));
    widest = std::max(widest, widths.back());
  }
  // Read once, before the items below move the cursor.
  const float right = ImGui::GetCursorPosX() + widest;
  for (size_t i = 0; i < lines.size(); ++i) {
    ImGui::SetCursorPosX(right - widths[i]);
    ImGui::TextUnformatted(lines[i].first, lines[i].second);
  }
}

void tooltip_text(const char* text) {
  if (!i18n::is_rtl()) {
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    ImGui::SetTooltip("%s", text);
    return;
  }
  ImGui::BeginTooltipEx(ImGuiTooltipFlags_None, ImGuiWindowFlags_None);
  draw_text_right_aligned(text, std::strlen(text));
  ImGui::EndTooltip();
}

const char* hotkey_key_label(const Config& config, unsigned slot) {
  if (slot >= config.hotkeys.size() || config.hotkeys[slot].empty()) return i18n::tr("none");
  return config.hotkeys[slot].c_str();
}

std::string language_label(const i18n::Language& language) {
  const bool current = language.code == i18n::catalog().current;
  const std::string own = current ? i18n::display_text(language.own_name) : language.own_name;
  const std::u32string points = i18n::utf8_to_u32(own);
  if (!current && std::any_of(points.begin(), points.end(), [](char32_t c) { return i18n::is_complex_script(c); }))
    return language.english_name;
  // Without a context there is no font to ask, and a non-empty name falls back to English.
  const ImFont* font = ImGui::GetCurrentContext() ? ImGui::GetFont() : nullptr;
  for (const char32_t c : points) {
    // The atlas holds 16-bit code points; ImGui 1.86 asks for a glyph
    // without falling back where newer versions ask IsGlyphInFont.
    if (c > 0xFFFF || !font || !font->FindGlyphNoFallback(ImWchar(c))) return language.english_name;
  }
  if (language.own_name != language.english_name) return own + " (" + language.english_name + ")";
  return own;
}

std::string percent_text(int value) {
  // The longest value, "-2147483648%", takes 13 bytes with its zero.
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", value);
  return text;
}

void copy_cut(char* out, size_t capacity, const std::string& text) {
  if (capacity == 0) return;
  // Leaves a byte for the zero. For "aé" in 3 bytes, n starts at 2, inside the é, and backs off to
  // 1.
  size_t n = std::min(text.size(), capacity - 1);
  // Back off continuation bytes so that the cut falls between characters.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

}  // namespace vrn::osd
