// The kit's drop-down list, text field, read-only value, button group and
// key-capture rows.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "gui/icons.h"
#include "gui/imgui_compat.h"
#include "gui/text.h"
#include "gui/widgets.h"

namespace vrn::osd {
namespace {

// Same rule as in the controls: a non-empty options.id wins, then the label, then "" for a null
// label.
const char* row_id(const char* label, const RowOptions& options) {
  return options.id && *options.id ? options.id : (label ? label : "");
}

// Folds case for the filter of the drop-down. It works on single bytes, so letters that take
// several bytes in UTF-8 are not folded as letters. The cast matters because tolower has no
// defined result for a negative char.
std::string lower(const char* text) {
  std::string out(text ? text : "");
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// NavId is 0 when nothing is focused, and an item without an id also has 0. The first test keeps
// the two from matching.
bool is_focused(ImGuiID id) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.NavId != 0 && g.NavId == id;
}

}  // namespace

// Draws a closed box that opens a popup list, with an optional filter field when filter is
// non-null and has capacity. *index is a position in items. A value outside them, such as -1,
// shows an empty box. Returns true when the choice changed, either from the list or by Left and
// Right on the closed box.
bool Widgets::dropdown_row(const char* label, const char* hint, std::span<const std::string> items, int* index,
                           char* filter, size_t filter_capacity, const RowOptions& options) {
  const bool enabled = !options.disabled;
  float widest = 0;
  // The 46 units cover the text's left padding and the chevron. The text may later use w - 44, so
  // the widest item keeps 2 units to spare before it is shortened.
  for (const std::string& item : items) widest = std::max(widest, text_width(item.c_str()) + px(46));
  const float x0 = ImGui::GetCursorScreenPos().x;
  // At least 190 units, wider for long items, but never more than the space left. At scale 1 a
  // widest text of 150 gives 196; with only 180 available it becomes 156.
  const float w = std::min(ImGui::GetContentRegionAvail().x - px(24), std::max(px(190), widest));
  const float h = px(24);
  const RowLayout row = begin_row(label, hint, w, h, options);
  ImGui::PushID(row_id(label, options));
  ImGui::SetCursorScreenPos(row.control_pos);
  if (enabled) add_nav_item(true);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton("drop", ImVec2(w, h));
  if (!enabled) ImGui::EndDisabled();
  const ImGuiID item = ImGui::GetItemID();
  const ItemState state = item_steps(enabled);
  // The popup's id depends on the id stack. OpenPopup, IsPopupOpen and BeginPopup must therefore
  // all stay inside this row's PushID, which also keeps the lists of two rows apart.
  if (pressed && enabled) ImGui::OpenPopup("list");

  const int n = int(items.size());
  bool changed = false;
  // While the list is open the keys belong to it, so the closed box must not step the value. The
  // step stops at both ends, and from -1 either key leads to item 0.
  if (state.focused && enabled && !ImGui::IsPopupOpen("list")) {
    const int d = nav_left_right(item);
    if (d != 0 && n > 0) {
      const int next = std::clamp(*index + d, 0, n - 1);
      if (next != *index) {
        *index = next;
        changed = true;
      }
    }
  }
  const float D = enabled ? 1.0f : 0.5f;
  const float x = row.control_pos.x;
  const float y = row.control_pos.y;
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImU32 fill = m_theme->control;
  if (state.hovered) fill = lerp_colour(fill, m_theme->text, 0.08f);
  list->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), with_alpha(fill, D), px(4));
  list->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), with_alpha(m_theme->outline, D), px(4), 0, line());
  const std::string shown = *index >= 0 && *index < n ? ellipsize(items[size_t(*index)], w - px(44)) : std::string();
  draw_text(list, ImVec2(x + px(12), y + (h - ImGui::GetFontSize()) / 2), ImGui::GetFontSize(),
            enabled ? m_theme->text : m_theme->text_disabled, shown.c_str());
  draw_icon(list, icon_chevron_down, ImVec2(x + w - px(17), y + px(12)), px(14),
            enabled ? m_theme->text_secondary : m_theme->text_disabled, line());
  if (state.focused && compat::nav_cursor_visible()) draw_focus_ring(list, ImVec2(x, y), ImVec2(x + w, y + h), px(4));

  ImGui::SetNextWindowPos(ImVec2(x, y + h + px(2)), ImGuiCond_Always, ImVec2(0, 0));
  // The list is at least as wide as the box and at most 1.6 times that. Its height is limited to
  // 65% of the work area or 360 units, whichever is less: at scale 1, a work height of 500 gives
  // 325 and one of 1080 gives 360.
  ImGui::SetNextWindowSizeConstraints(
      ImVec2(w, 0), ImVec2(1.6f * w, std::min(0.65f * ImGui::GetMainViewport()->WorkSize.y, px(360))));
  if (ImGui::BeginPopup("list")) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool appearing = ImGui::IsWindowAppearing();
    bool dragging = false;
    const float max_scroll = ImGui::GetScrollMaxY();
    // Lets the list be scrolled by dragging its content. The held item is active and would
    // normally block the window's hover test, hence the flag. The zero threshold gets the raw
    // distance from ImGui, so px(6) alone decides when a drag starts.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && !io.WantTextInput &&
        ImGui::IsMouseDown(ImGuiMouseButton_Left) && std::fabs(ImGui::GetMouseDragDelta(ImGuiMouseButton_Left, 0).y) > px(6) &&
        max_scroll > 1) {
      // The delta is subtracted so the content follows the pointer: moving up by 10 scrolls down
      // by 10.
      ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() - io.MouseDelta.y, 0.0f, max_scroll));
      dragging = true;
    }
    std::string wanted;
    if (filter && filter_capacity > 0) {
      // Text from the last opening would hide items, so it is cleared once when the popup appears.
      // SetKeyboardFocusHere acts on the next widget and must stay ahead of the input field.
      if (appearing) {
        filter[0] = 0;
        ImGui::SetKeyboardFocusHere();
      }
      ImGui::SetNextItemWidth(-1);
      ImGui::InputTextWithHint("##filter", "...", filter, filter_capacity);
      ImGui::Separator();
      wanted = lower(filter);
    }
    for (int k = 0; k < n; ++k) {
      // Skipped items keep their number, so k remains the position in items and is a stable id
      // even when two texts are equal. With "Alpha", "Beta" and "Gamma", the filter "mm" leaves
      // only k = 2, and choosing it stores 2.
      if (!wanted.empty() && lower(items[size_t(k)].c_str()).find(wanted) == std::string::npos) continue;
      ImGui::PushID(k);
      if (ImGui::Selectable(items[size_t(k)].c_str(), k == *index, 0, ImVec2(0, ImGui::GetFontSize() + px(8))) &&
          !dragging) {
        // Choosing the present item closes the list without reporting a change.
        if (k != *index) {
          *index = k;
          changed = true;
        }
        ImGui::CloseCurrentPopup();
      }
      // Done only in the opening frame; repeating it would work against the user's own movement
      // through the list.
      if (k == *index && appearing) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  publish_help(row, state.hovered || state.focused);
  return changed;
}

// Edits *text in place and returns true in each frame where the field reports an edit. The button
// exists only if button_label is non-null. Its press goes out through button_pressed, not the
// return value.
bool Widgets::text_row(const char* label, const char* hint, std::string* text, const char* placeholder,
                       const char* button_label, bool* button_pressed, const RowOptions& options) {
  const bool enabled = !options.disabled;
  const float x0 = ImGui::GetCursorScreenPos().x;
  const float M = ImGui::GetContentRegionAvail().x - px(24);
  const bool has_button = button_label != nullptr;
  const float bw = has_button ? text_width(button_label) + px(24) : 0.0f;
  const float gap = has_button ? px(6) : 0.0f;
  // Field, gap and button aim for 52% of the width M, with the field at least 230. At scale 1, M =
  // 600 and a button of 80: 312 - 80 - 6 = 226, raised to 230. If that minimum no longer fits the
  // share, the row takes all of M: for M = 500, 260 < 310, so the field gets 414.
  float fw = std::max(std::floor(0.52f * M) - bw - gap, px(230));
  if (0.52f * M < fw + bw) fw = M - bw - gap;
  const RowLayout row = begin_row(label, hint, fw + gap + bw, px(24), options);
  ImGui::PushID(row_id(label, options));
  ImGui::SetCursorScreenPos(row.control_pos);
  ImGui::SetNextItemWidth(fw);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(px(8), (px(24) - ImGui::GetFontSize()) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4));
  // ImGui edits a char array here, so the string is copied in every frame and copied back only
  // after an edit. The array's size, with its terminator, limits what can be typed.
  char buffer[1024];
  copy_cut(buffer, sizeof buffer, *text);
  if (enabled) add_nav_item(false);
  if (!enabled) ImGui::BeginDisabled();
  bool edited = false;
  if (ImGui::InputTextWithHint("##f", placeholder ? placeholder : "", buffer, sizeof buffer, 0)) {
    *text = buffer;
    compat::want_text(*text);
    edited = true;
  }
  if (!enabled) ImGui::EndDisabled();
  if (!has_button) apply_pending_focus();
  mark_focused_row();
  // All of the field's state is taken now, since the button below becomes the last item and these
  // calls would then describe it.
  const ImGuiID field = ImGui::GetItemID();
  const bool field_hovered = enabled && ImGui::IsItemHovered();
  const bool field_active = ImGui::IsItemActive();
  const bool field_focused = is_focused(field);
  const ImVec2 field_min = ImGui::GetItemRectMin();
  const ImVec2 field_max = ImGui::GetItemRectMax();
  ImGui::PopStyleVar(2);
  if (field_focused && compat::nav_cursor_visible() && !field_active)
    draw_focus_ring(ImGui::GetWindowDrawList(), field_min, field_max, px(4));
  bool button_hovered = false;
  bool button_focused = false;
  if (has_button) {
    const bool pressed = button(button_label, ImVec2(row.control_pos.x + fw + px(6), row.control_pos.y),
                                ImVec2(bw, px(24)), button_normal, enabled);
    button_hovered = ImGui::IsItemHovered();
    button_focused = is_focused(ImGui::GetItemID());
    // Written in every frame with a button, so the caller's flag also goes back to false. It may
    // be null, and it stays untouched when there is no button.
    if (button_pressed) *button_pressed = pressed;
  }
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  publish_help(row, field_hovered || field_active || field_focused || button_hovered || button_focused);
  return edited;
}

// Draws plain text and submits no control, so it registers no focusable row and never forces the
// help.
void Widgets::value_row(const char* label, const char* hint, const char* value, const RowOptions& options) {
  const float x0 = ImGui::GetCursorScreenPos().x;
  const std::string full(value ? value : "");
  const float w = std::min(ImGui::GetContentRegionAvail().x - px(24), text_width(full.c_str()));
  const float F = ImGui::GetFontSize();
  const RowLayout row = begin_row(label, hint, w, F, options);
  const std::string shown = ellipsize(full, w);
  draw_text(ImGui::GetWindowDrawList(), row.control_pos, F,
            options.disabled ? m_theme->text_disabled : m_theme->text_secondary, shown.c_str());
  const ImVec2 max(row.control_pos.x + w, row.control_pos.y + F);
  // The text is no ImGui item, so hover is tested against its rectangle. The "%s" keeps a percent
  // sign in the value from being read as a format.
  if (shown.size() < full.size() && ImGui::IsMouseHoveringRect(row.control_pos, max))
    ImGui::SetTooltip("%s", full.c_str());
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  publish_help(row, false);
}

// Returns the position of the pressed button or -1. An empty enabled span turns all buttons on; in
// a shorter one the buttons past its end are off. With three labels and {true, false}, only the
// first can be pressed. Only the first button takes first_style.
int Widgets::buttons_row(const char* label, const char* hint, std::span<const char* const> labels,
                         std::span<const bool> enabled, int first_style, const RowOptions& options) {
  const float x0 = ImGui::GetCursorScreenPos().x;
  float width = 0;
  // The gap comes before every button but the first: at scale 1, texts of 40 and 50 need 64 + 6 +
  // 74 = 144. The drawing loop uses the same widths and gap and must stay in step.
  for (size_t k = 0; k < labels.size(); ++k) width += text_width(labels[k]) + px(24) + (k > 0 ? px(6) : 0.0f);
  const RowLayout row = begin_row(label, hint, width, px(24), options);
  ImGui::PushID(row_id(label, options));
  const size_t e = enabled.size();
  const bool any = e == 0 || std::find(enabled.begin(), enabled.end(), true) != enabled.end();
  // The group counts as one focusable row however many buttons it has, and as none if no button
  // can be used.
  if (!options.disabled && any) add_nav_item(false);
  int result = -1;
  bool force = false;
  float x = row.control_pos.x;
  for (size_t k = 0; k < labels.size(); ++k) {
    const bool on = (e == 0 || (k < e && enabled[k])) && !options.disabled;
    const float bw = text_width(labels[k]) + px(24);
    ImGui::PushID(int(k));
    if (button(labels[k], ImVec2(x, row.control_pos.y), ImVec2(bw, px(24)), k == 0 ? first_style : button_normal, on))
      result = int(k);
    // button() leaves its own item as the last one, so this reads the button just drawn.
    force = force || ImGui::IsItemHovered() || is_focused(ImGui::GetItemID());
    ImGui::PopID();
    x += bw + px(6);
  }
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  publish_help(row, force);
  return result;
}

// Shows a key box with optional buttons after it. It only draws the capturing state; starting and
// ending a capture is up to the caller. Returns 0 for the box, k + 1 for extra button k, and -1
// for nothing, so the second extra button gives 2.
int Widgets::capture_row(const char* label, const char* hint, const char* value_text, bool capturing,
                         std::span<const char* const> extra_labels, const RowOptions& options) {
  const bool enabled = !options.disabled;
  const float x0 = ImGui::GetCursorScreenPos().x;
  // The minimum of 110 units keeps the box from shrinking around a short key name.
  const float vw = std::max(text_width(value_text) + px(24), px(110));
  float width = vw;
  for (const char* extra : extra_labels) width += px(6) + text_width(extra) + px(24);
  const RowLayout row = begin_row(label, hint, width, px(24), options);
  ImGui::PushID(row_id(label, options));
  if (enabled) add_nav_item(false);
  ImGui::SetCursorScreenPos(row.control_pos);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton("cap", ImVec2(vw, px(24)));
  if (!enabled) ImGui::EndDisabled();
  const ItemState state = item_steps(enabled);
  int result = pressed && enabled ? 0 : -1;
  const float D = enabled ? 1.0f : 0.5f;
  const float x = row.control_pos.x;
  const float y = row.control_pos.y;
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImU32 fill = capturing ? with_alpha(m_theme->accent, 0.25f) : m_theme->control;
  if (!capturing && state.hovered) fill = lerp_colour(fill, m_theme->text, 0.08f);
  list->AddRectFilled(ImVec2(x, y), ImVec2(x + vw, y + px(24)), with_alpha(fill, D), px(4));
  list->AddRect(ImVec2(x, y), ImVec2(x + vw, y + px(24)), with_alpha(capturing ? m_theme->accent : m_theme->outline, D),
                px(4), 0, line());
  if (!capturing)
    list->AddLine(ImVec2(x + px(4), y + px(24) - m_scale), ImVec2(x + vw - px(4), y + px(24) - m_scale),
                  with_alpha(m_theme->outline, D), px(2));
  const ImVec2 text = ImGui::CalcTextSize(value_text ? value_text : "");
  draw_text(list, ImVec2(std::floor(x + (vw - text_width(value_text)) / 2), std::floor(y + (px(24) - text.y) / 2)),
            ImGui::GetFontSize(), !enabled ? m_theme->text_disabled : capturing ? m_theme->accent : m_theme->text,
            value_text);
  if (state.focused && compat::nav_cursor_visible()) draw_focus_ring(list, ImVec2(x, y), ImVec2(x + vw, y + px(24)), px(4));
  bool force = state.hovered || state.focused;
  float bx = x + vw;
  for (size_t k = 0; k < extra_labels.size(); ++k) {
    bx += px(6);
    const float bw = text_width(extra_labels[k]) + px(24);
    // The number scope keeps extra buttons with equal labels apart, as button() uses the label as
    // its id.
    ImGui::PushID(int(k));
    if (button(extra_labels[k], ImVec2(bx, y), ImVec2(bw, px(24)), button_normal, enabled)) result = int(k) + 1;
    force = force || ImGui::IsItemHovered() || is_focused(ImGui::GetItemID());
    ImGui::PopID();
    bx += bw;
  }
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  publish_help(row, force);
  return result;
}

bool Widgets::link_row(const char* label, const char* hint, const char* text, const char* url,
                       const RowOptions& options) {
  const float x0 = ImGui::GetCursorScreenPos().x;
  const float F = ImGui::GetFontSize();
  const float w = std::min(ImGui::GetContentRegionAvail().x - px(24), text_width(text));
  const RowLayout row = begin_row(label, hint, w, F, options);
  ImGui::PushID(row_id(label, options));
  ImGui::SetCursorScreenPos(row.control_pos);
  const bool enabled = !options.disabled;
  if (enabled) add_nav_item(false);
  if (!enabled) ImGui::BeginDisabled();
  // The call stands left of && on purpose: it also draws the link, and with the operands swapped a
  // disabled row would show no link at all.
  const bool opened = compat::text_link_open_url(text, url) && enabled;
  if (!enabled) ImGui::EndDisabled();
  const ItemState state = item_steps(enabled);
  if (state.focused && compat::nav_cursor_visible()) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Link text has no padding of its own, so the ring is moved out by 4 units sideways and 2 up
    // and down to stay clear of the letters.
    draw_focus_ring(ImGui::GetWindowDrawList(), ImVec2(min.x - px(4), min.y - px(2)),
                    ImVec2(max.x + px(4), max.y + px(2)), px(4));
  }
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  publish_help(row, state.hovered || state.focused);
  return opened;
}

}  // namespace vrn::osd
