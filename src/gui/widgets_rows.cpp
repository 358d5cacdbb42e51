// The kit's rows and sections, the row focus that Up and Down move, the help
// text of the row under the mouse or the focus, and the tab strip.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "gui/icons.h"
#include "gui/imgui_compat.h"
#include "gui/text.h"
#include "gui/widgets.h"

namespace vrn::osd {

// The small size is 86% of the current font, rounded to whole pixels, so a 16 pixel font gives
// round(13.76) = 14. It follows whatever font is pushed at the time of the call.
float small_font_size() { return std::round(ImGui::GetFontSize() * 0.86f); }

// Text that fits comes back unchanged. Otherwise the loop grows a prefix by one whole UTF-8
// character at a time and keeps the longest one that still leaves room for the dots. If not even
// the first character fits, the result is the dots alone, which may be wider than `max_width`.
std::string ellipsize(const std::string& text, float max_width) {
  if (ImGui::CalcTextSize(text.c_str()).x <= max_width) return text;
  const float dots = ImGui::CalcTextSize("...").x;
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  const char* fits = begin;
  for (const char* p = begin; p < end;) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, p, end);
    // Moving on by at least one byte guarantees that the loop ends, whatever length the decoder
    // reports.
    const char* next = p + std::max(length, 1);
    const float width = std::ceil(ImGui::CalcTextSize(begin, next).x);
    if (width + dots > max_width) break;
    fits = next;
    p = next;
  }
  return std::string(begin, fits) + "...";
}

// The id is ignored, so callers must check that their item has the focus first, as `tab_list`
// does. Held keys repeat, and right wins when both directions are pressed.
int nav_left_right(ImGuiID) {
  using compat::Key;
  compat::own_keys({Key::left, Key::right, Key::pad_left, Key::pad_right});
  const bool right = compat::key_pressed(Key::right, true) || compat::key_pressed(Key::pad_right, true);
  const bool left = compat::key_pressed(Key::left, true) || compat::key_pressed(Key::pad_left, true);
  return right ? 1 : left ? -1 : 0;
}

// A null theme falls back to the first built-in one and a scale of zero or less to 1. `focus` may
// be null; the navigation methods check for it.
Widgets::Widgets(const Theme* theme, float scale, PageFocus* focus)
    : m_theme(theme ? theme : themes[0].theme), m_scale(scale > 0 ? scale : 1.0f), m_focus(focus) {}

Widgets::~Widgets() = default;

// Line thickness in whole pixels, never below 1: a scale of 1.4 gives 1 and 1.5 gives 2.
float Widgets::line() const { return std::max(std::round(m_scale), 1.0f); }

float Widgets::text_width(const char* text) const {
  return text && *text ? std::ceil(ImGui::CalcTextSize(text).x) : 0.0f;
}

float Widgets::small_text_width(const char* text) const {
  if (!text || !*text) return 0.0f;
  return std::ceil(ImGui::GetFont()->CalcTextSizeA(small_font_size(), FLT_MAX, 0.0f, text).x);
}

void Widgets::draw_text(ImDrawList* list, ImVec2 pos, float size, ImU32 colour, const char* text,
                        float wrap) const {
  if (!text || !*text || (colour >> 24) == 0) return;
  list->AddText(ImGui::GetFont(), size, pos, colour, text, nullptr, wrap);
}

// Call this before submitting the item. An item's row number is its position in `keeps_updown`, so
// request_row 2 matches when the third item is added, and -1 matches nothing.
void Widgets::add_nav_item(bool keeps_updown) {
  if (!m_focus) return;
  m_focus->keeps_updown.push_back(keeps_updown);
  m_focus_pending = int(m_focus->keeps_updown.size()) == m_focus->request_row + 1;
}

// Must run directly after the item is submitted, because it takes the id and rectangle from
// ImGui's last item. Clearing the flag first makes one request act on one item.
void Widgets::apply_pending_focus() {
  if (!m_focus_pending) return;
  m_focus_pending = false;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = g.CurrentWindow;
  ImGui::SetFocusID(g.LastItemData.ID, window);
  compat::set_nav_cursor_visible(true);
  ImGui::ScrollToRectEx(window, g.LastItemData.NavRect, ImGuiScrollFlags_KeepVisibleEdgeY);
  // ImGui's own navigation must not take the focus elsewhere this frame.
  g.NavInitRequest = false;
  g.NavAnyRequest = false;
  g.NavMoveSubmitted = false;
  g.NavMoveScoringItems = false;
  if (m_focus) {
    m_focus->focused_row = int(m_focus->keeps_updown.size()) - 1;
    // The request is used up here; left in place, it would pull the focus back to this row again.
    m_focus->request_row = -1;
  }
}

void Widgets::mark_focused_row() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // An item without an id reports 0, as does `NavId` when nothing is focused, so the zero test
  // keeps those two from matching.
  if (g.NavId != 0 && g.NavId == g.LastItemData.ID && m_focus && !m_focus->keeps_updown.empty())
    m_focus->focused_row = int(m_focus->keeps_updown.size()) - 1;
}

Widgets::ItemState Widgets::item_steps(bool enabled) {
  // A pending request is applied before the state is read, so the item already reports itself
  // focused in the frame the request lands. A disabled item can be focused but never hovered or
  // active.
  apply_pending_focus();
  mark_focused_row();
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  ItemState state;
  state.hovered = enabled && ImGui::IsItemHovered();
  state.focused = g.NavId != 0 && g.NavId == g.LastItemData.ID;
  state.active = enabled && g.ActiveId != 0 && g.ActiveId == g.LastItemData.ID;
  return state;
}

// Characters are drawn one by one to add letter spacing, which ImGui text lacks. Only ASCII a to z
// are raised to capitals; other characters, accented ones included, are copied as they are.
void Widgets::draw_caps_text(ImDrawList* list, ImVec2 pos, ImU32 colour, const char* text) {
  if (!text) return;
  ImFont* font = ImGui::GetFont();
  const float size = small_font_size();
  float x = pos.x;
  const char* end = text + std::strlen(text);
  for (const char* p = text; p < end;) {
    unsigned int c = 0;
    const int length = std::max(ImTextCharFromUtf8(&c, p, end), 1);
    char one[8] = {};
    if (length == 1 && c >= 'a' && c <= 'z') {
      one[0] = char(c - 'a' + 'A');
    } else {
      // Copying at most 7 bytes keeps the last zero of the buffer as the terminator.
      std::memcpy(one, p, size_t(std::min(length, 7)));
    }
    if ((colour >> 24) != 0) list->AddText(font, size, ImVec2(x, pos.y), colour, one);
    x += font->CalcTextSizeA(size, FLT_MAX, 0.0f, one).x + px(1.2f);
    p += length;
  }
}

// The ring lies px(2) outside the item, and its corner radius grows by the same amount so that it
// stays parallel to the item's own corners.
void Widgets::draw_focus_ring(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding) {
  const ImVec2 d(px(2), px(2));
  list->AddRect(ImVec2(min.x - d.x, min.y - d.y), ImVec2(max.x + d.x, max.y + d.y), m_theme->accent,
                rounding + px(2), 0, std::max(px(1.5f), line()));
}

// The line goes above a row, and the count rises only afterwards, so the first row of a section
// sees 0 and gets none. Rows outside a section get no line and are not counted.
void Widgets::row_separator(float x, float y, float width) {
  if (m_in_section && m_section_rows > 0) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x + px(12), y), ImVec2(x + width - px(12), y),
                                        m_theme->separator, line());
  }
  if (m_in_section) m_section_rows += 1;
}

// Puts the label and hint on the left and reserves space for a control of `cw` by `ch` on the
// right, which the caller draws at `control_pos`. At scale 1 with W = 400, M is 376 and the limit
// is about 195: a control 160 wide sits beside a label column of 376 - 160 - 14 = 202, while one
// 200 wide goes below the text.
RowLayout Widgets::begin_row(const char* label, const char* hint, float cw, float ch,
                             const RowOptions& options) {
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float x = cursor.x;
  const float y = cursor.y;
  const float W = ImGui::GetContentRegionAvail().x;
  // The help text belongs to a single row: it is taken over here and cleared, so the next row
  // starts without one. `m_row_help` stays set for `publish_help`.
  m_row_help = m_next_help;
  m_next_help = nullptr;
  row_separator(x, y, W);

  const float M = W - px(24);
  const float R = m_row_help ? px(20) : 0.0f;
  const bool stacked = cw > 0.52f * M;
  // The label column keeps at least px(60) in a narrow window, and R holds back room for the help
  // icon.
  const float L = stacked ? M - R : std::max(M - cw - px(14) - R, px(60));
  float T = ImGui::CalcTextSize(label ? label : "", nullptr, false, L).y;
  if (hint && *hint) T += px(2) + ImGui::GetFont()->CalcTextSizeA(small_font_size(), FLT_MAX, L, hint).y;

  RowLayout row;
  row.control_pos.x = x + W - px(12) - cw;
  ImVec2 text_pos;
  float H = 0;
  if (!stacked) {
    const float B = std::max(ch, T);
    // The taller of text and control sets the height, and both are centred in it. With T = 16 and
    // ch = 24 the row is 40 high, the control starts at 8 and the text at 12.
    row.control_pos.y = y + std::floor((px(16) + B - ch) / 2);
    text_pos = ImVec2(x + px(12), y + std::floor((px(16) + B - T) / 2));
    H = B + px(16);
  } else {
    text_pos = ImVec2(x + px(12), y + px(8));
    // Stacked, the same sizes put the control at 8 + 16 + 6 = 30 and make the row 62 high, which
    // leaves 8 below the control.
    row.control_pos.y = y + px(8) + T + px(6);
    H = T + px(6) + ch + px(16);
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  // This must come before the help icon, since it sets the `m_label_end_x` and `m_label_mid_y`
  // that place the icon.
  draw_row_text(list, text_pos, L, label, hint, options);
  row.row_bottom = y + H;
  m_row_top = y;

  if (m_row_help) {
    const ImVec2 c(m_label_end_x + px(8) + px(6.5f), m_label_mid_y);
    draw_icon(list, icon_help, c, px(13), m_theme->text_disabled, line());
    if (ImGui::IsMouseHoveringRect(ImVec2(c.x - px(9.5f), c.y - px(9.5f)), ImVec2(c.x + px(9.5f), c.y + px(9.5f))))
      tooltip_text(m_row_help);
  }
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  ImGui::Dummy(ImVec2(W, H));
  // `Dummy` also advances by the item spacing; setting the cursor back to the exact bottom lets
  // rows follow each other without a gap.
  ImGui::SetCursorScreenPos(ImVec2(x, row.row_bottom));
  return row;
}

void Widgets::draw_row_text(ImDrawList* list, ImVec2 pos, float L, const char* label, const char* hint,
                            const RowOptions& options) {
  const float F = ImGui::GetFontSize();
  const float S = small_font_size();
  const char* text = label ? label : "";
  draw_text(list, pos, F, options.disabled ? m_theme->text_disabled : m_theme->text, text, L);
  const ImVec2 size = ImGui::CalcTextSize(text, nullptr, false, L);
  m_label_end_x = pos.x + size.x;
  if (options.badge && *options.badge) {
    const float bw = small_text_width(options.badge);
    const float P = S + px(3);
    const ImVec2 min(m_label_end_x + px(8), pos.y + (F - P) / 2);
    const ImVec2 max(min.x + px(10) + bw, min.y + P);
    list->AddRectFilled(min, max, with_alpha(m_theme->accent, 0.18f), P / 2);
    draw_text(list, ImVec2(min.x + px(5), min.y + px(1.5f)), S, m_theme->accent, options.badge);
    // Moving the label's end past the badge makes the help icon follow the badge instead of
    // covering it.
    m_label_end_x = max.x;
  }
  // The middle of the first line, so badge and icon stay level with it when the label wraps.
  m_label_mid_y = pos.y + F / 2;
  if (hint && *hint) {
    draw_text(list, ImVec2(pos.x, pos.y + size.y + px(2)), S,
              options.disabled ? m_theme->text_disabled : m_theme->text_secondary, hint, L);
  }
}

void Widgets::publish_help(const RowLayout& row, bool force) {
  if (!m_row_help) return;
  bool hovered = false;
  if (ImGui::IsWindowHovered()) {
    // The row's left edge and width are read from the cursor, so the caller must have moved it
    // back to the start of a line after drawing the control.
    const float x = ImGui::GetCursorScreenPos().x;
    const float right = x + ImGui::GetContentRegionAvail().x;
    hovered = ImGui::IsMouseHoveringRect(ImVec2(x, m_row_top), ImVec2(right, row.row_bottom));
  }
  // A row that is neither forced nor hovered leaves the text alone, so the last row to qualify in
  // a frame wins.
  if (force || hovered) m_status_help = m_row_help;
}

void Widgets::begin_section(const char* title) {
  ImGui::Dummy(ImVec2(0, px(16)));
  if (title && *title) {
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    draw_caps_text(ImGui::GetWindowDrawList(), ImVec2(cursor.x + px(2), cursor.y), m_theme->text_disabled, title);
    ImGui::Dummy(ImVec2(0, small_font_size() + px(6)));
  }
  m_section_origin = ImGui::GetCursorScreenPos();
  m_section_rows = 0;
  m_in_section = true;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The card's height is known only once its rows exist. The rows therefore go to channel 1, and
  // `end_section` draws the card into channel 0 beneath them. Each section must be ended before
  // the next begins, as one draw list cannot be split twice.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(0, px(2)));
}

void Widgets::end_section() {
  if (!m_in_section) return;
  ImGui::Dummy(ImVec2(0, px(2)));
  // Ending the group makes it the last item, and its rectangle then gives the bottom edge of the
  // card.
  ImGui::EndGroup();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 min = m_section_origin;
  const ImVec2 max(min.x + width, ImGui::GetItemRectMax().y);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(min, max, m_theme->card, px(6));
  list->AddRect(min, max, m_theme->outline, px(6), 0, line());
  list->ChannelsMerge();
  m_in_section = false;
  ImGui::Dummy(ImVec2(0, px(2)));
}

void Widgets::paragraph(const char* text) {
  const float b = m_in_section ? px(12) : px(2);
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float wrap = width - 2 * b;
  const bool empty = !text || !*text;
  draw_text(ImGui::GetWindowDrawList(), ImVec2(cursor.x + b, cursor.y + px(8)), ImGui::GetFontSize(),
            m_theme->text_secondary, text, wrap);
  // Empty text still takes up the px(16) of padding.
  const float height = empty ? 0.0f : ImGui::CalcTextSize(text, nullptr, false, wrap).y;
  ImGui::Dummy(ImVec2(width, height + px(16)));
  // Counting the paragraph as a row makes the row after it draw a separator.
  if (m_in_section) m_section_rows += 1;
}

void Widgets::status_row(const char* text, ImU32 dot_colour) {
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float W = ImGui::GetContentRegionAvail().x;
  row_separator(cursor.x, cursor.y, W);
  const float r = px(4);
  // The text starts 28 in from the left at scale 1, and a wrap width of W - 40 leaves a margin of
  // 12 on the right. A transparent dot is skipped but keeps its indent.
  const float wrap = W - px(24) - px(16);
  const float T = ImGui::CalcTextSize(text ? text : "", nullptr, false, wrap).y;
  const float H = T + px(16);
  ImDrawList* list = ImGui::GetWindowDrawList();
  if ((dot_colour >> 24) != 0 && r >= 0.5f)
    list->AddCircleFilled(ImVec2(cursor.x + px(12) + r, cursor.y + H / 2), r, dot_colour);
  draw_text(list, ImVec2(cursor.x + px(12) + px(16), cursor.y + px(8)), ImGui::GetFontSize(), m_theme->text,
            text, wrap);
  ImGui::Dummy(ImVec2(W, H));
}

// The strip is a single stop for Up and Down, while Left and Right move between its tabs.
// `current` must not be null. Returns true when a click or key changed it.
bool Widgets::tab_list(std::span<const TabItem> tabs, int* current, bool compact) {
  const float t = px(34);
  const float i = px(14);
  const float g = px(6);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float W = ImGui::GetContentRegionAvail().x;
  const int count = int(tabs.size());
  std::vector<float> widths(tabs.size());
  float total = 0;
  for (int k = 0; k < count; ++k) {
    const bool shown = !compact || k == *current;
    // Three icon widths cover padding, icon and padding. At scale 1 a label 50 wide makes a tab of
    // 42 + 50 + 6 = 98, and a compact tab that is not selected stays at 42.
    widths[size_t(k)] = 3 * i + (shown ? text_width(tabs[size_t(k)].label) + g : 0.0f);
    total += widths[size_t(k)];
  }
  // A strip wider than the window starts at the left edge rather than at a negative offset.
  float x = start.x + std::max(0.0f, std::floor((W - total) / 2));
  const float y = start.y;
  add_nav_item(false);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float F = ImGui::GetFontSize();
  bool changed = false;
  ImGuiID focused_tab = 0;
  for (int k = 0; k < count; ++k) {
    const float w = widths[size_t(k)];
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushID(k);
    const bool pressed = ImGui::InvisibleButton("tab", ImVec2(w, t));
    ImGui::PopID();
    // A request for the strip's row lands on the selected tab, so focus arrives where the
    // selection is.
    if (k == *current) apply_pending_focus();
    mark_focused_row();
    const ImGuiContext& ctx = *ImGui::GetCurrentContext();
    const bool focused = ctx.NavId != 0 && ctx.NavId == ctx.LastItemData.ID;
    if (focused) focused_tab = ctx.LastItemData.ID;
    const bool hovered = ImGui::IsItemHovered();
    if (pressed && k != *current) {
      *current = k;
      changed = true;
    }
    const bool selected = k == *current;
    ImU32 text_colour = m_theme->text_secondary;
    if (selected) text_colour = m_theme->text;
    if (hovered) {
      list->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + t), m_theme->hover, px(4));
      text_colour = m_theme->text;
    }
    draw_icon(list, tabs[size_t(k)].icon, ImVec2(x + px(21), y + t / 2), i, selected ? m_theme->accent : text_colour,
              line());
    if (!compact || selected) draw_text(list, ImVec2(x + 2 * i + g, y + (t - F) / 2), F, text_colour, tabs[size_t(k)].label);
    if (selected)
      list->AddRectFilled(ImVec2(x + px(7), y + t - px(2)), ImVec2(x + w - px(7), y + t), m_theme->accent, m_scale);
    if (focused && compat::nav_cursor_visible()) draw_focus_ring(list, ImVec2(x, y), ImVec2(x + w, y + t - px(3)), px(4));
    x += w;
  }
  if (focused_tab != 0) {
    const int d = nav_left_right(focused_tab);
    if (d != 0) {
      // Clamping stops at the ends instead of wrapping: Right on the last tab gives the same index
      // and reports no change. A focused tab implies that `count` is at least 1.
      const int next = std::clamp(*current + d, 0, count - 1);
      if (next != *current) {
        *current = next;
        changed = true;
      }
    }
  }
  // Row 0 is the strip itself when it is the first item registered on the page.
  if (changed && m_focus) m_focus->next_request_row = 0;
  ImGui::SetCursorScreenPos(ImVec2(start.x, y + t));
  ImGui::Dummy(ImVec2(W, 0));
  return changed;
}

}  // namespace vrn::osd
