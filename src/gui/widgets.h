#pragma once
// The settings kit: rows, sections and focus (widgets_rows.cpp), buttons and
// choice controls (widgets_controls.cpp), and the list, text, value, button
// group and key-capture rows (widgets_lists.cpp). Every control is drawn by
// hand on the window's draw list over an invisible ImGui item, so it looks
// the same in every theme and scales with the UI; one Widgets lives for one
// frame of the settings window and is handed to the page in front.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "gui/theme.h"
#include "i18n/i18n.h"

namespace vrn::i18n {

// The translations of a fixed list of English labels, in order.
template <size_t N>
std::array<const char*, N> tr_each(const std::array<const char*, N>& english) {
  std::array<const char*, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = tr(english[i]);
  return out;
}

}  // namespace vrn::i18n

namespace vrn::osd {

// The settings window's row focus: the kit fills this frame's half, the
// window moves it to last frame's half at the end of the frame.
struct PageFocus {
  std::vector<bool> prev_keeps_updown;
  int prev_focused_row = -1;
  int request_row = -1;
  int next_request_row = -1;
  std::vector<bool> keeps_updown;  // one per focusable row this frame
  int focused_row = -1;
};

struct RowOptions {
  bool disabled = false;
  const char* id = nullptr;     // ImGui id instead of the label
  const char* badge = nullptr;  // a short pill after the label
};

struct RowLayout {
  ImVec2 control_pos;
  float row_bottom = 0;
};

struct TabItem {
  const char* label;
  int icon;
};

enum ButtonStyle : int { button_normal = 0, button_primary = 1, button_danger = 2 };

float small_font_size();
// The text, or its longest prefix that fits followed by "...".
std::string ellipsize(const std::string& text, float max_width);
// -1, 0 or +1 from Left/Right (arrows or D-pad) for the focused `item`,
// which owns those keys for the frame.
int nav_left_right(ImGuiID item);

class Widgets {
 public:
  Widgets(const Theme* theme, float scale, PageFocus* focus);
  ~Widgets();
  Widgets(const Widgets&) = delete;
  Widgets& operator=(const Widgets&) = delete;

  // widgets_rows.cpp
  void add_nav_item(bool keeps_updown);
  void apply_pending_focus();
  void draw_caps_text(ImDrawList* list, ImVec2 pos, ImU32 colour, const char* text);
  void draw_focus_ring(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding);
  bool tab_list(std::span<const TabItem> tabs, int* current, bool compact);
  void begin_section(const char* title);
  void end_section();
  RowLayout begin_row(const char* label, const char* hint, float control_width, float control_height,
                      const RowOptions& options);
  void draw_row_text(ImDrawList* list, ImVec2 pos, float wrap_width, const char* label, const char* hint,
                     const RowOptions& options);
  void publish_help(const RowLayout& row, bool force);
  void paragraph(const char* text);
  void status_row(const char* text, ImU32 dot_colour);

  // widgets_controls.cpp
  ImVec2 footer_button_size(const char* label);
  bool button(const char* label, ImVec2 pos, ImVec2 size, int style, bool enabled);
  bool text_button(const char* label, ImVec2 pos, int style);
  ImVec2 segmented_size(std::span<const char* const> labels);
  bool segmented(const char* id, ImVec2 pos, std::span<const char* const> labels, int* index, bool enabled);
  bool switch_row(const char* label, const char* hint, bool* value, const RowOptions& options);
  bool segments_row(const char* label, const char* hint, std::span<const char* const> labels, int* index,
                    const RowOptions& options);
  bool slider_row(const char* label, const char* hint, int* value, int min, int max, int step,
                  const char* value_text, const RowOptions& options);
  bool number_row(const char* label, const char* hint, int* value, int min, int max, int step,
                  const RowOptions& options);

  // widgets_lists.cpp
  bool dropdown_row(const char* label, const char* hint, std::span<const std::string> items, int* index,
                    char* filter, size_t filter_capacity, const RowOptions& options);
  bool text_row(const char* label, const char* hint, std::string* text, const char* placeholder,
                const char* button_label, bool* button_pressed, const RowOptions& options);
  void value_row(const char* label, const char* hint, const char* value, const RowOptions& options);
  int buttons_row(const char* label, const char* hint, std::span<const char* const> labels,
                  std::span<const bool> enabled, int first_style, const RowOptions& options);
  int capture_row(const char* label, const char* hint, const char* value_text, bool capturing,
                  std::span<const char* const> extra_labels, const RowOptions& options);
  // A link to `url` as the row's control, opened by the desktop when
  // clicked; true then.
  bool link_row(const char* label, const char* hint, const char* text, const char* url, const RowOptions& options);

  const Theme* m_theme;
  float m_scale;
  PageFocus* m_focus;
  bool m_focus_pending = false;
  ImVec2 m_section_origin{0, 0};
  int m_section_rows = 0;
  bool m_in_section = false;
  float m_row_top = 0;
  const char* m_next_help = nullptr;
  const char* m_row_help = nullptr;
  std::string m_status_help;
  float m_label_end_x = 0;
  float m_label_mid_y = 0;

 private:
  // What a control learns about its item right after submitting it.
  struct ItemState {
    bool hovered = false;
    bool focused = false;
    bool active = false;
  };
  ItemState item_steps(bool enabled);
  void mark_focused_row();
  float px(float units) const { return units * m_scale; }
  float line() const;
  float text_width(const char* text) const;
  float small_text_width(const char* text) const;
  void draw_text(ImDrawList* list, ImVec2 pos, float size, ImU32 colour, const char* text, float wrap = 0) const;
  void row_separator(float x, float y, float width);
};

}  // namespace vrn::osd
