// The kit's buttons, segmented selector, switch, slider and number field.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/imgui_compat.h"
#include "gui/widgets.h"

namespace vrn::osd {
namespace {

// The disabled factor: fills, outlines and knobs of a disabled control at
// half their alpha.
float factor(bool enabled) { return enabled ? 1.0f : 0.5f; }

// Gives the ImGui id scope of a row. An empty options.id counts as not set, and a null label
// becomes "", so PushID gets a real string in every case. Two rows with the same label in one
// window need different options.id values, or their controls share an id.
const char* row_id(const char* label, const RowOptions& options) {
  return options.id && *options.id ? options.id : (label ? label : "");
}

}  // namespace

ImVec2 Widgets::footer_button_size(const char* label) { return ImVec2(text_width(label) + px(24), px(24)); }

// Submits an invisible item first, reads its state through item_steps, then paints over it. The
// label is both the text and the ImGui id, so equal labels in one id scope need a PushID around
// each call. It does not call add_nav_item: a row with several buttons counts as one focusable
// row, and the row method registers it once.
bool Widgets::button(const char* label, ImVec2 pos, ImVec2 size, int style, bool enabled) {
  ImGui::SetCursorScreenPos(pos);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(label, size);
  if (!enabled) ImGui::EndDisabled();
  const ItemState state = item_steps(enabled);
  ImU32 fill = m_theme->control;
  ImU32 border = m_theme->outline;
  ImU32 text = m_theme->text;
  if (style == button_primary) {
    fill = m_theme->primary;
    border = 0;
    text = m_theme->text_on_primary;
  } else if (style == button_danger) {
    border = with_alpha(m_theme->danger, 0.8f);
    text = m_theme->danger;
  }
  // Disabled is tested first, then active, then hovered, so one look wins. A pressed button is
  // also hovered as a rule and must get the stronger mix of 0.18, not 0.08.
  if (!enabled) {
    fill = with_alpha(fill, 0.5f);
    border = with_alpha(border, 0.5f);
    text = m_theme->text_disabled;
  } else if (state.active) {
    fill = lerp_colour(fill, m_theme->text, 0.18f);
  } else if (state.hovered) {
    fill = lerp_colour(fill, m_theme->text, 0.08f);
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  list->AddRectFilled(pos, max, fill, px(4));
  // The top byte of the colour is its alpha. The primary style sets border to 0, so it gets no
  // outline.
  if ((border >> 24) != 0) list->AddRect(pos, max, border, px(4), 0, line());
  if (text_width(label) > 0) {
    draw_text(list, ImVec2(pos.x + px(12), pos.y + (size.y - ImGui::GetFontSize()) / 2), ImGui::GetFontSize(), text,
              label);
  }
  if (state.focused && compat::nav_cursor_visible()) draw_focus_ring(list, pos, max, px(4));
  return pressed && enabled;
}

bool Widgets::text_button(const char* label, ImVec2 pos, int style) {
  return button(label, pos, footer_button_size(label), style, true);
}

// Each segment is its text plus 22 units, but at least 40. At scale 1 a text 30 wide gives 52, and
// one 10 wide gives 40 instead of 32. segmented() repeats this sum for its edges, so a change here
// must be made there too.
ImVec2 Widgets::segmented_size(std::span<const char* const> labels) {
  float width = 0;
  for (const char* label : labels) width += std::max(text_width(label) + px(22), px(40));
  return ImVec2(width, px(24));
}

// Draws all segments over one invisible button, so the whole selector is a single focus stop and
// the segment under the pointer is worked out by hand. Returns true when *index was written. An
// *index outside the labels simply leaves no segment highlighted.
bool Widgets::segmented(const char* id, ImVec2 pos, std::span<const char* const> labels, int* index, bool enabled) {
  const int n = int(labels.size());
  const ImVec2 size = segmented_size(labels);
  // There are n + 1 edges: segment k runs from edges[k] to edges[k + 1]. Starting them all at
  // pos.x gives the loop its first left edge and keeps an empty label list valid.
  std::vector<float> edges(size_t(n) + 1, pos.x);
  for (int k = 0; k < n; ++k)
    edges[size_t(k) + 1] = edges[size_t(k)] + std::max(text_width(labels[size_t(k)]) + px(22), px(40));

  if (enabled) add_nav_item(false);
  ImGui::SetCursorScreenPos(pos);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton(id, size);
  if (!enabled) ImGui::EndDisabled();
  const ImGuiID item = ImGui::GetItemID();
  const ItemState state = item_steps(enabled);

  int hovered = -1;
  if (state.hovered) {
    const float mx = ImGui::GetIO().MousePos.x;
    for (int k = 0; k < n; ++k) {
      // The left edge counts and the right one does not, so a pointer exactly on a shared edge
      // hits one segment, the right one.
      if (edges[size_t(k)] <= mx && mx < edges[size_t(k) + 1]) hovered = k;
    }
  }
  // A click takes the segment under the pointer, and a click on the selected one changes nothing.
  // Without a hovered segment the choice moves on by one: with three segments, index 2 gives 3 % 3
  // = 0. Adding n before the second modulo brings a negative remainder back into range.
  bool changed = false;
  if (pressed && hovered >= 0 && hovered != *index) {
    *index = hovered;
    changed = true;
  } else if (pressed && hovered < 0 && n >= 1) {
    // Activated from the keyboard or a pad: the next segment, wrapping.
    *index = ((*index + 1) % n + n) % n;
    changed = true;
  }
  // Left and Right stop at the ends, unlike activation, which wraps. At index 0 a Left is clamped
  // back to 0 and reports no change.
  if (enabled && state.focused) {
    const int d = nav_left_right(item);
    if (d != 0 && n > 0) {
      const int next = std::clamp(*index + d, 0, n - 1);
      if (next != *index) {
        *index = next;
        changed = true;
      }
    }
  }

  const float D = factor(enabled);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 max(pos.x + size.x, pos.y + size.y);
  list->AddRectFilled(pos, max, with_alpha(m_theme->control, D), px(4));
  for (int k = 0; k < n; ++k) {
    const float x0 = edges[size_t(k)];
    const float x1 = edges[size_t(k) + 1];
    const bool selected = k == *index;
    if (selected) {
      // The first segment rounds its left corners, the last its right ones, and a lone segment
      // both, to match the background. The start value is RoundCornersNone and not 0, because
      // ImGui takes a flag value without corner bits as all corners rounded.
      ImDrawFlags corners = ImDrawFlags_RoundCornersNone;
      if (k == 0) corners |= ImDrawFlags_RoundCornersLeft;
      if (k == n - 1) corners |= ImDrawFlags_RoundCornersRight;
      list->AddRectFilled(ImVec2(x0, pos.y), ImVec2(x1, pos.y + px(24)), with_alpha(m_theme->primary, D),
                          corners == ImDrawFlags_RoundCornersNone ? 0.0f : px(4), corners);
    } else if (k == hovered) {
      list->AddRectFilled(ImVec2(x0, pos.y), ImVec2(x1, pos.y + px(24)), m_theme->hover);
    }
    // Dividers are left out on both sides of the selected segment, where its fill already marks
    // the edge. With four segments and index 1, only the divider before segment 3 is drawn.
    if (k > 0 && !selected && k - 1 != *index)
      list->AddLine(ImVec2(x0, pos.y + px(5)), ImVec2(x0, pos.y + px(24) - px(5)), m_theme->separator, line());
    const char* label = labels[size_t(k)];
    const ImVec2 text = ImGui::CalcTextSize(label);
    const ImU32 colour = !enabled ? m_theme->text_disabled : selected ? m_theme->text_on_primary : m_theme->text_secondary;
    draw_text(list,
              ImVec2(std::floor(x0 + ((x1 - x0) - text_width(label)) / 2), std::floor(pos.y + (px(24) - text.y) / 2)),
              ImGui::GetFontSize(), colour, label);
  }
  list->AddRect(pos, max, with_alpha(m_theme->outline, D), px(4), 0, line());
  if (state.focused && compat::nav_cursor_visible()) draw_focus_ring(list, pos, max, px(4));
  return changed;
}

bool Widgets::switch_row(const char* label, const char* hint, bool* value, const RowOptions& options) {
  const bool enabled = !options.disabled;
  // Placing the control moves the cursor, so the left edge is kept here and restored with
  // row.row_bottom at the end. Without that the next row would start at the control's column.
  const float x0 = ImGui::GetCursorScreenPos().x;
  const RowLayout row = begin_row(label, hint, px(38), px(20), options);
  // The item id "switch" is the same in every switch row; the row's scope keeps them apart.
  ImGui::PushID(row_id(label, options));
  ImGui::SetCursorScreenPos(row.control_pos);
  if (enabled) add_nav_item(false);
  if (!enabled) ImGui::BeginDisabled();
  const bool pressed = ImGui::InvisibleButton("switch", ImVec2(px(38), px(20)));
  if (!enabled) ImGui::EndDisabled();
  const ImGuiID item = ImGui::GetItemID();
  const ItemState state = item_steps(enabled);
  ImGui::PopID();

  bool changed = false;
  if (pressed && enabled) {
    *value = !*value;
    changed = true;
  }
  // Left means off and Right means on, so a key towards the present state does nothing. Activation
  // in contrast flips the value.
  if (state.focused && enabled) {
    const int d = nav_left_right(item);
    if ((d < 0 && *value) || (d > 0 && !*value)) {
      *value = d > 0;
      changed = true;
    }
  }
  const float D = factor(enabled);
  const ImVec2 pos = row.control_pos;
  const ImVec2 max(pos.x + px(38), pos.y + px(20));
  ImU32 track = *value ? m_theme->primary : m_theme->control;
  if (state.hovered) track = lerp_colour(track, m_theme->text, 0.08f);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(pos, max, with_alpha(track, D), px(10));
  if (!*value) list->AddRect(pos, max, with_alpha(m_theme->outline, D), px(10), 0, line());
  // The knob centre sits 10 units from the end it rests at: at scale 1, x + 28 when on and x + 10
  // when off.
  const ImVec2 knob(*value ? pos.x + px(38) - px(10) : pos.x + px(10), pos.y + px(10));
  list->AddCircleFilled(knob, px(7), with_alpha(*value ? m_theme->text_on_primary : m_theme->text_secondary, D));
  if (state.focused && compat::nav_cursor_visible()) draw_focus_ring(list, pos, max, px(10));
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  publish_help(row, state.hovered || state.focused);
  return changed;
}

bool Widgets::segments_row(const char* label, const char* hint, std::span<const char* const> labels, int* index,
                           const RowOptions& options) {
  const ImVec2 size = segmented_size(labels);
  const float x = ImGui::GetCursorScreenPos().x;
  const RowLayout row = begin_row(label, hint, size.x, size.y, options);
  ImGui::PushID(row_id(label, options));
  const bool changed = segmented("segments", row.control_pos, labels, index, !options.disabled);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // segmented() returns only whether the value changed, so hover and focus are read again from the
  // last item, its invisible button. This has to come before another item is submitted. NavId 0
  // means nothing is focused, so it must not be compared.
  const bool force = ImGui::IsItemHovered() || (g.NavId != 0 && g.NavId == g.LastItemData.ID);
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(x, row.row_bottom));
  publish_help(row, force);
  return changed;
}

// Dragging follows the mouse while the track is held, and Left and Right move by step while it is
// focused. min must not exceed max, as std::clamp has no defined result then. value_text comes
// from the caller and is drawn as given.
bool Widgets::slider_row(const char* label, const char* hint, int* value, int min, int max, int step,
                         const char* value_text, const RowOptions& options) {
  const bool enabled = !options.disabled;
  // Room for at least "100%" is reserved, so the track keeps its place while a shorter percentage
  // grows or shrinks.
  const float V = std::max(text_width("100%"), text_width(value_text));
  const float track = px(150);
  const float x0 = ImGui::GetCursorScreenPos().x;
  const RowLayout row = begin_row(label, hint, track + px(16) + V, px(24), options);
  ImGui::PushID(row_id(label, options));
  ImGui::SetCursorScreenPos(row.control_pos);
  if (enabled) add_nav_item(false);
  if (!enabled) ImGui::BeginDisabled();
  ImGui::InvisibleButton("track", ImVec2(track, px(24)));
  if (!enabled) ImGui::EndDisabled();
  const ImGuiID item = ImGui::GetItemID();
  const ItemState state = item_steps(enabled);
  ImGui::PopID();

  const float x = row.control_pos.x;
  const float y = row.control_pos.y;
  const float a = x + px(7);
  const float b = x + track - px(7);
  const float cy = y + px(12);
  bool changed = false;
  if (state.active) {
    // The knob's centre travels from a to b, 7 units inside each end. At scale 1 with a range of 0
    // to 100, a mouse at x + 75 gives (75 - 7) / 136 = 0.5, hence 50. The clamp holds the end
    // value when the drag leaves the track.
    const float t = std::clamp((ImGui::GetIO().MousePos.x - a) / std::max(b - a, 1.0f), 0.0f, 1.0f);
    int v = int(std::lround(float(max - min) * t)) + min;
    // Rounds to the nearest step counted from min. With min 0 and step 5, 53 becomes 55 - 0 = 55,
    // and 52 becomes 54 - 4 = 50. Rounding up can pass max, which the clamp below catches: with
    // max 98, 98 becomes 100 and then 98.
    if (step > 1) {
      const int shifted = v - min + step / 2;
      v = (shifted - shifted % step) + min;
    }
    v = std::clamp(v, min, max);
    if (v != *value) {
      *value = v;
      changed = true;
    }
  }
  // This runs with d = 0 as well, so a focused slider pulls an out-of-range value back: 120 with a
  // max of 100 becomes 100 and counts as a change.
  if (state.focused && enabled) {
    const int d = nav_left_right(item);
    const int v = std::clamp(*value + d * step, min, max);
    if (v != *value) {
      *value = v;
      changed = true;
    }
  }
  // A range of zero length puts the knob at the left end instead of dividing by zero.
  const float f = min < max ? float(*value - min) / float(max - min) : 0.0f;
  const float k = a + (b - a) * f;
  const float D = factor(enabled);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(a, cy - px(2)), ImVec2(b, cy + px(2)), with_alpha(m_theme->outline, D), px(4));
  list->AddRectFilled(ImVec2(a, cy - px(2)), ImVec2(k, cy + px(2)), with_alpha(m_theme->accent, D), px(4));
  const float radius = px(7) * (state.active ? 1.15f : 1.0f);
  list->AddCircleFilled(ImVec2(k, cy), radius,
                        with_alpha(state.hovered || state.active ? m_theme->text : m_theme->accent, D));
  if (state.focused && compat::nav_cursor_visible())
    list->AddCircle(ImVec2(k, cy), radius + px(3), m_theme->accent, 0, std::max(px(1.5f), line()));
  draw_text(list, ImVec2(x + track + px(8), y + (px(24) - ImGui::GetFontSize()) / 2), ImGui::GetFontSize(),
            enabled ? m_theme->text : m_theme->text_disabled, value_text);
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  // A held track stays active after the pointer has left it, so the help remains during the whole
  // drag.
  publish_help(row, state.hovered || state.focused || state.active);
  return changed;
}

// A minus button, an input field and a plus button share one row and one add_nav_item call. All
// three ways to change the value clamp it to min and max, which must be in order. The units add up
// to 24 + 4 + 72 + 4 + 24 = 128, the width asked of begin_row.
bool Widgets::number_row(const char* label, const char* hint, int* value, int min, int max, int step,
                         const RowOptions& options) {
  const bool enabled = !options.disabled;
  const float x0 = ImGui::GetCursorScreenPos().x;
  const RowLayout row = begin_row(label, hint, px(128), px(24), options);
  ImGui::PushID(row_id(label, options));
  if (enabled) add_nav_item(false);
  if (!enabled) ImGui::BeginDisabled();
  const float x = row.control_pos.x;
  const float y = row.control_pos.y;
  bool changed = false;
  if (button("-", row.control_pos, ImVec2(px(24), px(24)), button_normal, enabled)) {
    const int v = std::clamp(*value - step, min, max);
    changed = v != *value;
    *value = v;
  }
  // LastItemData describes only the latest item, so the minus button's focus must be read before
  // the field is submitted.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool minus_focused = g.NavId != 0 && g.NavId == g.LastItemData.ID;

  ImGui::SetCursorScreenPos(ImVec2(x + px(28), y));
  ImGui::SetNextItemWidth(px(72));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(px(6), (px(24) - ImGui::GetFontSize()) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, px(4));
  // The field edits a copy. *value takes the clamped number only on Enter, so a half-typed number
  // never reaches the caller. With a max of 100, entering 250 stores 100. The two zero steps turn
  // off InputInt's own minus and plus buttons.
  int edited = *value;
  if (ImGui::InputInt("##n", &edited, 0, 0, ImGuiInputTextFlags_EnterReturnsTrue)) {
    const int v = std::clamp(edited, min, max);
    changed = changed || v != *value;
    *value = v;
  }
  mark_focused_row();
  const bool field_hovered = enabled && ImGui::IsItemHovered();
  const bool field_active = ImGui::IsItemActive();
  const bool field_focused = g.NavId != 0 && g.NavId == g.LastItemData.ID;
  const ImVec2 field_min = ImGui::GetItemRectMin();
  const ImVec2 field_max = ImGui::GetItemRectMax();
  ImGui::PopStyleVar(2);
  // The ring marks a field that is focused but not being edited; during typing it is hidden.
  if (field_focused && compat::nav_cursor_visible() && !field_active)
    draw_focus_ring(ImGui::GetWindowDrawList(), field_min, field_max, px(4));

  if (button("+", ImVec2(x + px(104), y), ImVec2(px(24), px(24)), button_normal, enabled)) {
    const int v = std::clamp(*value + step, min, max);
    // The earlier result is kept with ||, so a change made by the minus button or the field in
    // this frame is not lost.
    changed = changed || v != *value;
    *value = v;
  }
  const bool plus_focused = g.NavId != 0 && g.NavId == g.LastItemData.ID;
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(x0, row.row_bottom));
  publish_help(row, field_hovered || field_active || field_focused || minus_focused || plus_focused);
  return changed;
}

}  // namespace vrn::osd
