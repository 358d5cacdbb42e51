// The menu: a card over a dimmed backdrop with nine page tabs, the page in
// front, and a footer with the hint, the status line and the Resume/Close
// and Games buttons; Up and Down move between rows, PageUp/PageDown and the
// shoulder buttons between pages, pad B closes it.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/log.h"
#include "gui/gui.h"
#include "gui/icons.h"
#include "gui/imgui_compat.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

// Also the modulus for the page keys. A new page needs this count, a row in page_tabs and a case
// in draw_settings' switch.
constexpr int page_count = 9;

struct PageTab {
  const char* label;
  int icon;
};

// The position here is the page number used by m_page and the switch in draw_settings, so the two
// orders must agree. The labels are English keys, translated each time the strip is drawn.
constexpr PageTab page_tabs[page_count] = {
    {"Display", icon_display}, {"Audio", icon_audio}, {"Input", icon_input},
    {"Paths", icon_paths},     {"Link", icon_link},   {"States", icon_states},
    {"Hotkeys", icon_hotkeys}, {"System", icon_system}, {"About", icon_about},
};

}  // namespace

// Draws and handles one frame. Keys are read before the page is drawn, against the rows recorded
// last frame; the page then records its rows anew, and the end of the method keeps them for the
// next frame.
void Gui::draw_settings(Config& config, const std::vector<std::string>& gpus, Input* input, float fps) {
  using compat::Key;
  const float s = m_scale > 0 ? m_scale : 1.0f;
  const auto px = [s](float v) { return v * s; };
  // Lines are whole pixels and at least one wide: a scale of 1.25 gives 1, 1.5 gives 2.
  const float thickness = std::max(1.0f, std::round(s));
  Widgets kit(m_theme, s, &m_page_focus);
  const Theme& theme = *kit.m_theme;
  // ImGui closes an open list on pad B as the frame starts; B closes the
  // menu only when no list was open then either.
  const bool popup_was_open = m_popup_open;
  const int page_before = m_page;

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float W = viewport->WorkSize.x;
  const float H = viewport->WorkSize.y;
  const float X0 = viewport->WorkPos.x;
  const float Y0 = viewport->WorkPos.y;

  ImU32 backdrop = theme.background;
  // Only a running game shows through; with none, the backdrop keeps the theme's own opacity.
  if (!m_game.empty()) backdrop = with_alpha(backdrop, theme.light ? 0.80f : 0.74f);
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(X0, Y0), ImVec2(X0 + W, Y0 + H), backdrop);

  // At scale 1 a work area 720 high gives a card of 692 with 14 above and below. Under 228 the
  // height stays at 200 and the margins shrink.
  const float h = std::max(H - px(28), px(200));
  const float y = std::floor((H - h) / 2 + Y0);
  const float w = std::min(px(1000), W - px(28));
  const float x = std::floor((W - w) / 2 + X0);
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoSavedSettings;
  ImGui::Begin("##menu", nullptr, flags);
  // Begin has already taken both values; popping them here keeps the zero padding from reaching
  // the child windows and popups.
  ImGui::PopStyleVar(2);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The card to its outermost pixels: ImGui clips a window's own drawing
  // inside its border.
  list->PushClipRect(ImVec2(x, y), ImVec2(x + w, y + h), false);
  list->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), theme.background, px(10));
  list->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), theme.outline, px(10), 0, thickness);
  list->PopClipRect();

  // Up and Down between rows, from last frame's list of rows.
  PageFocus& focus = m_page_focus;
  // The index is last frame's and is checked against last frame's row count before it is used.
  const int t = focus.prev_focused_row;
  const int n = int(focus.prev_keeps_updown.size());
  const bool valid = t >= 0 && t < n;
  const bool keeps = valid && focus.prev_keeps_updown[size_t(t)];
  // A request set for the next frame is moved over once and cleared, so it moves the focus a
  // single time.
  focus.request_row = focus.next_request_row;
  focus.next_request_row = -1;
  // A row that uses Up and Down itself, or an open list, keeps those keys.
  if (n > 0 && !keeps && !m_popup_open) {
    compat::own_keys({Key::up, Key::down, Key::pad_up, Key::pad_down});
    int target = -1;
    // With five rows and the last focused, min(4, 5) is the same row and no request is made. With
    // no row focused, Down goes to the second row, or to the first if there is just one.
    if (compat::key_pressed(Key::down, true) || compat::key_pressed(Key::pad_down, true))
      target = std::min(n - 1, valid ? t + 1 : 1);
    if (compat::key_pressed(Key::up, true) || compat::key_pressed(Key::pad_up, true))
      target = valid ? std::max(t - 1, 0) : 0;
    if (target != t && target >= 0) focus.request_row = target;
  }
  // Emptied before the page is drawn; otherwise rows would add up from frame to frame and the
  // indices would no longer fit.
  focus.keeps_updown.clear();
  focus.focused_row = -1;

  // Pages by key.
  compat::own_keys({Key::page_up, Key::page_down});
  const bool previous = compat::key_pressed(Key::pad_l1, false) || compat::key_pressed(Key::page_up, false);
  const bool next = compat::key_pressed(Key::pad_r1, false) || compat::key_pressed(Key::page_down, false);
  if ((previous || next) && !m_popup_open) {
    const int direction = next ? 1 : -1;
    // Wraps at both ends: from page 0 back is (0 + 9 - 1) % 9 = 8, from page 8 on is 18 % 9 = 0.
    // The outer step keeps the result in range even if m_page was negative.
    m_page = ((m_page + page_count + direction) % page_count + page_count) % page_count;
    // The old page's row means nothing on the new one, so it is forgotten and the first row is
    // asked for.
    focus.prev_focused_row = -1;
    focus.request_row = 0;
  }

  // The tab strip.
  TabItem tabs[page_count];
  float needed = 0;
  for (int k = 0; k < page_count; ++k) {
    tabs[k] = {i18n::tr(page_tabs[k].label), page_tabs[k].icon};
    // At scale 1 a label 40 wide counts as 28 + 40 + 14 + 6 = 88. The sum only tells tab_list
    // whether the strip is too narrow for the tabs.
    needed += px(28) + std::ceil(ImGui::CalcTextSize(tabs[k].label).x) + px(14) + px(6);
  }
  // The child starts 4 units higher than the tabs and the cursor is moved down by the same 4
  // inside it, which leaves room above the tabs before the child clips.
  ImGui::SetCursorScreenPos(ImVec2(x + px(14), y + px(10) - px(4)));
  ImGui::PushClipRect(ImVec2(x, y), ImVec2(x + w, y + h), true);
  ImGui::BeginChild("tabs", ImVec2(w - px(28), px(34) + px(4)), false,
                    ImGuiWindowFlags_NavFlattened | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetWindowPos().x, ImGui::GetWindowPos().y + px(4)));
  // A clamped copy is handed over, and m_page changes only when tab_list reports a choice.
  int page = std::clamp(m_page, 0, page_count - 1);
  // Unlike the page keys, choosing a tab does not ask for the first row.
  if (kit.tab_list(tabs, &page, needed > w - px(28))) {
    m_page = page;
    focus.prev_focused_row = -1;
  }
  ImGui::EndChild();

  // The accent line under the tabs, fading in and out at its ends.
  const float xl = x + px(14);
  const float xr = x + w - px(14);
  const float ly = y + px(48);
  const float fade = (xr - xl) * 0.12f;
  // The accent with zero alpha, not transparent black, so the colour does not darken along the
  // fade.
  const ImU32 clear = with_alpha(theme.accent, 0.0f);
  // The colours run clockwise from the upper left corner, so clear is on the left here and on the
  // right in the second fade.
  list->AddRectFilledMultiColor(ImVec2(xl, ly), ImVec2(xl + fade, ly + thickness), clear, theme.accent, theme.accent,
                                clear);
  list->AddRectFilled(ImVec2(xl + fade, ly), ImVec2(xr - fade, ly + thickness), theme.accent);
  list->AddRectFilledMultiColor(ImVec2(xr - fade, ly), ImVec2(xr, ly + thickness), theme.accent, clear, clear,
                                theme.accent);

  // The page.
  const float footer = y + h - px(36);
  ImGui::SetCursorScreenPos(ImVec2(x + px(14), y + px(54)));
  // A child without a border ignores this padding unless it has the AlwaysUseWindowPadding flag
  // given below.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(4), 0));
  // Gives each page's child window its own identity, so scroll positions are not shared between
  // pages.
  ImGui::PushID(m_page);
  // Ends 6 units above the footer: with a card 692 high at scale 1, the footer is at 656 and the
  // page gets 656 - 6 - 54 = 596.
  ImGui::BeginChild("page", ImVec2(w - px(28), footer - px(6) - (y + px(54))), false,
                    ImGuiWindowFlags_NavFlattened | ImGuiWindowFlags_NoBackground |
                        ImGuiWindowFlags_AlwaysUseWindowPadding);
  if (m_page != 1) m_audio_channels = -1;
  switch (m_page) {
    case 0: page_display(kit, config, gpus); break;
    case 1: page_audio(kit, config); break;
    case 2: page_input(kit, config, input); break;
    case 3: page_paths(kit, config); break;
    case 4: page_link(kit, config); break;
    case 5: page_states(kit, config); break;
    case 6: page_hotkeys(kit, config); break;
    case 7: page_system(kit, config); break;
    default: page_about(kit, config); break;
  }
  // Space after the last row, so it can be scrolled clear of the lower edge.
  ImGui::Dummy(ImVec2(0, px(12)));
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopStyleVar();

  // Comes after the page, because the status line shows the help text the kit holds once the rows
  // are drawn.
  settings_footer(kit, x, w, footer, fps, xr);

  ImGui::PopClipRect();
  draw_dir_picker(config);
  // Asked after the page and the folder picker have been drawn, so a popup either of them opened
  // this frame counts. The next frame reads it as popup_was_open.
  m_popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  ImGui::End();

  focus.prev_keeps_updown = focus.keeps_updown;
  focus.prev_focused_row = focus.focused_row;
  if (m_page != page_before && log::level() <= log::debug) log::write(log::debug, "gui: page %d", m_page);

  // B is also left alone while an input capture is armed, so that press does not close the menu.
  if (!m_popup_open && !popup_was_open && !input_capture_armed() && compat::key_pressed(Key::pad_b, false))
    m_menu_open = false;
}

// Laid out from right to left: the main button, Games if offered, then the hint. The status line
// wraps within the width that remains.
void Gui::settings_footer(Widgets& kit, float x, float w, float footer, float fps, float xr) {
  const float s = kit.m_scale;
  const auto px = [s](float v) { return v * s; };
  const Theme& theme = *kit.m_theme;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PushClipRect(ImVec2(x, footer - px(1)), ImVec2(x + w, footer + px(1)), false);
  list->AddLine(ImVec2(x, footer), ImVec2(x + w, footer), theme.separator, std::max(1.0f, std::round(s)));
  list->PopClipRect();

  const bool game = !m_game.empty();
  const char* primary = i18n::tr(game ? "Resume" : "Close");
  const float pw = px(24) + std::ceil(ImGui::CalcTextSize(primary).x);
  const ImVec2 primary_pos(xr - pw, footer + (px(36) - px(24)) / 2);
  if (kit.button(primary, primary_pos, ImVec2(pw, px(24)), button_primary, true)) m_menu_open = false;
  // Holds the left edge of the leftmost button so far; the hint is placed against it.
  float bx = primary_pos.x;
  if (m_games_button_offered && game) {
    const char* games = i18n::tr("Games");
    const ImVec2 size = kit.footer_button_size(games);
    const ImVec2 pos(primary_pos.x - px(8) - size.x, footer + (px(36) - size.y) / 2);
    if (kit.text_button(games, pos, button_normal)) {
      // Only leaves a request and closes the menu; the picker is not opened from here.
      m_games_request = true;
      m_menu_open = false;
    }
    bx = pos.x;
  }

  // The hint, right-aligned before the buttons, with "Saved" in front of it
  // for a while after each save.
  std::string hint = i18n::format("%s: back", i18n::tr("Esc"));
  if (compat::has_gamepad()) hint += std::string("   ") + i18n::tr("LB/RB: pages");
  const float F = ImGui::GetFontSize();
  const float text_y = footer + (px(36) - F) / 2;
  float hint_left = bx;
  if (!hint.empty() || m_saved_flash > 0) {
    std::string saved;
    if (m_saved_flash > 0) saved = hint.empty() ? i18n::tr("Saved") : std::string(i18n::tr("Saved")) + "   ";
    const float sw = ImGui::CalcTextSize(saved.c_str()).x;
    const float hw = ImGui::CalcTextSize(hint.c_str()).x;
    const float right = bx - px(12);
    // The hint's own place is right - hw whether or not "Saved" is shown, so it does not jump when
    // the word goes.
    hint_left = right - sw - hw;
    if (!saved.empty()) {
      // Full strength down to 0.5, then fading: 0.25 left gives half the opacity.
      const ImU32 colour = with_alpha(theme.positive, std::min(2 * m_saved_flash, 1.0f));
      if ((colour >> 24) != 0) list->AddText(ImVec2(hint_left, text_y), colour, saved.c_str());
    }
    if (!hint.empty()) list->AddText(ImVec2(hint_left + sw, text_y), theme.text_disabled, hint.c_str());
  }

  // The status line: the help of the row under the mouse or the focus,
  // else the game and its rate, else how saving works.
  std::string status = kit.m_status_help;
  if (status.empty()) {
    status = game ? i18n::format("%s   %.1f Hz", m_game.c_str(), double(fps))
                  : std::string(i18n::tr("Changes are saved as you make them."));
  }
  m_status_line = status;
  const float S = small_font_size();
  const float wrap = std::max(0.0f, hint_left - (x + px(14)) - px(12));
  // Measured with the same font, size and wrap width as the drawing below, so a status of several
  // lines is still centred in the footer.
  const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(S, FLT_MAX, wrap, status.c_str());
  if ((theme.text_secondary >> 24) != 0)
    list->AddText(ImGui::GetFont(), S, ImVec2(x + px(14), footer + (px(36) - size.y) / 2), theme.text_secondary,
                  status.c_str(), nullptr, wrap);
}

}  // namespace vrn::osd
