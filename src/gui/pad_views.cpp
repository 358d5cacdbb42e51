// The Gamepad page's view area: the pad picture with a box per shown row
// and a leader to the input bound to it (view 0), the Guide chords on the
// same picture (view 2), and the cabinet as a panel of its real controls
// (view 1); the texts of a binding and a cabinet control; and the pad
// picture itself, drawn to the anchor table below and made into a PNG at
// build time.
#include <imgui.h>
#include <imgui_internal.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

#include "app/log.h"
#include "gui/gui.h"
#include "gui/imgui_compat.h"
#include "gui/input_pages.h"
#include "gui/text.h"
#include "i18n/i18n.h"
#include "osd/input.h"
#include "render/backend.h"

// The pad picture, placed in the image by the assembler (path from the build).
asm(".section .rodata\n"
    ".balign 16\n"
    "vrn_pad_picture_data:\n"
    ".incbin \"" VRN_PAD_PICTURE_PNG "\"\n"
    "vrn_pad_picture_end:\n"
    ".previous\n");
// Declared as arrays, so the names stand for the addresses of the two labels; the PNG's length is
// the distance between them.
extern "C" const unsigned char vrn_pad_picture_data[], vrn_pad_picture_end[];

namespace vrn::osd {
namespace {

using i18n::tr;

// Replaces the alpha in the top byte and keeps the rest: 0xFF60C860 with 0x80 becomes 0x8060C860.
ImU32 alpha_byte(ImU32 colour, u32 alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

// Where a binding code points on the picture.
std::pair<float, float> code_anchor(i32 code) {
  // Codes below 100 are buttons; those from 100 and from 200 both name an axis, so 104 and 204
  // lead to the same point. A negative code gives (-1, -1), and the caller draws no leader.
  if (code < 0) return {-1.0f, -1.0f};
  if (code < 100) return pad_button_anchor(code);
  if (code < 200) return pad_axis_anchor(code - 100);
  return pad_axis_anchor(code - 200);
}

// The focus bookkeeping of one navigable item inside the view area.
bool item_focused(Widgets& kit) {
  // Must run straight after the item is submitted, since it compares the focus with ImGui's last
  // item. The test for 0 keeps an item without an id from matching when nothing is focused.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool focused = g.NavId != 0 && g.NavId == g.LastItemData.ID;
  if (focused && kit.m_focus && !kit.m_focus->keeps_updown.empty())
    kit.m_focus->focused_row = int(kit.m_focus->keeps_updown.size()) - 1;
  return focused;
}

// Delete, Backspace or the pad's X (ImGui's menu input) this frame.
bool clear_key_pressed() {
  // Key repeat is off, so holding a key clears once. In ImGui 1.86 IsKeyPressed takes the back
  // end's own key index, hence GetKeyIndex around the names.
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false) ||
         ImGui::IsNavInputTest(ImGuiNavInput_Menu, ImGuiInputReadMode_Pressed);
}

// The pointer itself is over the last item: ImGui 1.86 also calls the
// item holding the keyboard focus hovered while the keys navigate.
bool mouse_over() {
  return ImGui::IsItemHovered() && !ImGui::GetCurrentContext()->NavDisableMouseHover;
}

float px_line(float s) { return std::max(1.0f, std::round(s)); }

void draw_box(ImDrawList* list, ImVec2 min, ImVec2 size, ImU32 fill, ImU32 outline, float s) {
  const ImVec2 max(min.x + size.x, min.y + size.y);
  list->AddRectFilled(min, max, fill, 4 * s);
  list->AddRect(min, max, outline, 4 * s, 0, px_line(s));
}

void dot(ImDrawList* list, ImVec2 at, float radius, ImU32 colour) {
  if (radius >= 0.5f && (colour >> 24) != 0) list->AddCircleFilled(at, radius, colour);
}

// One Guide chord as view 2 draws it. The button is the code for binding_name, the index of the
// anchor and the key of the colour. The row counts sixths of the picture's height, so row 3 is
// centred on its middle.
struct Shortcut {
  const char* label;
  i32 button;
  const char* value;  // null: the button's name
  int column;         // 0 left, 1 right
  int row;
};
// Two entries with the same column and row would be drawn over each other; rows left out, such as
// 0 and 2 on the left, stay empty.
constexpr std::array<Shortcut, 9> shortcuts{{
    {"Screenshot", 9, nullptr, 0, 1},
    {"Service", 7, nullptr, 0, 3},
    {"Rewind", 13, "Left held", 0, 4},
    {"Fast-forward", 14, "Right held", 0, 5},
    {"Exit", 6, nullptr, 1, 0},
    {"Quick-load", 3, nullptr, 1, 2},
    {"Quick-save", 2, nullptr, 1, 3},
    {"Settings menu", 0, nullptr, 1, 4},
    {"Test", 8, nullptr, 1, 5},
}};

}  // namespace

std::span<const u8> pad_picture_png() {
  return {vrn_pad_picture_data, size_t(vrn_pad_picture_end - vrn_pad_picture_data)};
}

// Indexed by SDL button number, in fractions of the picture's width and height: on a picture 620
// px wide, button 0 lies 466 px from the left edge. Callers test for first < 0, so "no point" must
// stay negative.
std::pair<float, float> pad_button_anchor(i32 button) {
  static constexpr std::array<std::pair<float, float>, 15> anchors{{
      {0.752f, 0.534f}, {0.818f, 0.438f}, {0.685f, 0.438f}, {0.752f, 0.337f}, {0.435f, 0.441f},
      {0.503f, 0.319f}, {0.573f, 0.441f}, {0.258f, 0.441f}, {0.63f, 0.65f},   {0.26f, 0.155f},
      {0.74f, 0.155f},  {0.378f, 0.588f}, {0.378f, 0.715f}, {0.335f, 0.65f},  {0.42f, 0.65f},
  }};
  if (button < 0 || button >= int(anchors.size())) return {-1.0f, -1.0f};
  return anchors[size_t(button)];
}

// Both axes of a stick share one point, which is also that of the stick's click (buttons 7 and 8)
// in the table above.
std::pair<float, float> pad_axis_anchor(i32 axis) {
  switch (axis) {
    case 0:
    case 1: return {0.258f, 0.441f};
    case 2:
    case 3: return {0.63f, 0.65f};
    case 4: return {0.245f, 0.07f};
    case 5: return {0.755f, 0.07f};
    default: return {-1.0f, -1.0f};
  }
}

// Slots are not in SDL's order: slots 2 and 3 default to the right and left trigger (axes 5 and
// 4), slots 4 and 5 to the right stick. A slot out of range gives -1, for which pad_axis_anchor
// has no point.
i32 pad_axis_slot(i32 slot) {
  static constexpr std::array<i32, 6> axes{0, 1, 5, 4, 2, 3};
  return slot >= 0 && slot < 6 ? axes[size_t(slot)] : -1;
}

// With W 1000, s 1 and no picture the boxes are 196 x 28 and the picture's area is 564 x 366.6,
// starting 218 to the right of x0 and 36 below top. Those 36 units hold the Hold first box of view
// 2.
PadViewLayout pad_view_layout(float x0, float top, float W, float s, float aspect) {
  PadViewLayout l;
  l.bw = std::min(std::floor(0.24f * W), 196 * s);
  l.bh = 28 * s;
  // The picture takes what two boxes and their 22-unit gaps leave, up to 620 units. In a narrow
  // area the floor of 220 wins: at W 300 and s 1 just 112 are left, yet the picture stays 220 wide
  // and reaches under the boxes.
  l.pw = std::min(620 * s, std::max(220 * s, W - 2 * (l.bw + 22 * s)));
  l.ph = l.pw * (aspect > 0 ? aspect : 0.65f);
  l.px = std::floor(x0 + (W - l.pw) / 2);
  l.py = top + 36 * s;
  return l;
}

ImU32 input_colour(i32 code) {
  switch (code) {
    case 0: return IM_COL32(0x60, 0xC8, 0x60, 0xFF);
    case 1: return IM_COL32(0xE0, 0x54, 0x54, 0xFF);
    case 2: return IM_COL32(0x60, 0x88, 0xEC, 0xFF);
    case 3: return IM_COL32(0xE8, 0xC8, 0x40, 0xFF);
    default: return IM_COL32(0x96, 0xB9, 0xEB, 0xFF);
  }
}

std::string binding_label(int row, const PadBindings& L, int player) {
  if (row < 0 || row >= generic_control_count) return {};
  const GenericControl& g = generic_controls[size_t(row)];
  const size_t p = size_t(std::clamp(player, 0, 1));
  const size_t slot = size_t(g.index);
  if (g.kind == generic_button) {
    const i32 code = L.buttons[p][slot];
    return code < 0 ? std::string(tr("unbound")) : binding_name(code);
  }
  i32 a = L.axes[p][slot];
  const i32 button = L.axis_buttons[p][slot];
  // An axis of -2 means none, which leaves the button or nothing, while -1 means the slot's
  // default. Slot 2 at -1 and without a button is thus named after axis 5.
  if (a == -2) return button >= 0 ? binding_name(button) : std::string(tr("unbound"));
  if (a == -1) a = pad_axis_slot(i32(slot));
  if (g.kind == generic_stick) {
    if (a == 2 || a == 3) return tr("Right Stick");
    if (a == 0 || a == 1) return tr("Left Stick");
    return pad_axis_name(a);
  }
  // For the kinds other than sticks a bound button hides the axis in the text, though
  // read_axis_slot listens to both. The inverted mark belongs to the axis and is shown just with
  // it.
  if (button >= 0) return binding_name(button);
  const std::string name = pad_axis_name(a);
  return L.axis_invert[p][slot] ? i18n::format("%s (inverted)", name.c_str()) : name;
}

void draw_slot_text(ImDrawList* list, ImVec2 pos, ImVec2 size, float font_size, float s, const Theme& theme,
                    const char* label, const char* value, bool dim, bool capturing) {
  ImFont* font = ImGui::GetFont();
  list->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), true);
  const float y = pos.y + (size.y - font_size) / 2;
  const ImU32 label_colour = dim ? theme.text_disabled : theme.text;
  if (label && *label && (label_colour >> 24) != 0)
    list->AddText(font, font_size, ImVec2(pos.x + 10 * s, y), label_colour, label);
  if (value && *value) {
    const float width = std::ceil(font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, value).x);
    const ImU32 colour = capturing ? theme.accent : dim ? theme.text_disabled : theme.text_secondary;
    if ((colour >> 24) != 0) list->AddText(font, font_size, ImVec2(pos.x + size.x - 10 * s - width, y), colour, value);
  }
  list->PopClipRect();
}

// Rests on the order of the cabinet kinds: one inserted between the joystick and the bat counts as
// main at once.
bool is_main_control_kind(i32 kind) { return kind >= cabinet_joystick && kind <= cabinet_bat; }

float read_axis_slot(const PadBindings& L, int player, int k, const std::array<i16, 6>& A, const Input* input) {
  if (k < 0 || k >= pad_axis_count) return 0;
  const size_t p = size_t(std::clamp(player, 0, 1));
  i32 a = L.axes[p][size_t(k)];
  if (a == -1) a = pad_axis_slot(k);
  float v = a >= 0 && a <= 5 ? float(A[size_t(a)]) / 32767.0f : 0.0f;
  if (L.axis_invert[p][size_t(k)]) v = -v;
  // A stick axis used as a pedal has its whole travel mapped to 0 to 1, after the inversion. At
  // rest it reads 0.5, which is just not enough for update_cabinet_state to call the pedal active.
  // Triggers, axes 4 and 5, are not remapped.
  if (a >= 0 && a <= 3 && (k == pad_accel || k == pad_brake)) v = (v + 1) / 2;
  const i32 button = L.axis_buttons[p][size_t(k)];
  // A held button means full travel whatever the axis says. It comes after the inversion, which
  // would otherwise turn it into -1.
  if (button >= 0 && is_binding_pressed(input, int(p), button, A)) v = 1;
  // The lowest i16 divided by 32767 is slightly below -1; the clamp takes it back.
  return std::clamp(v, -1.0f, 1.0f);
}

void update_cabinet_state(std::vector<CabinetControl>& controls, const PadBindings& L, int player,
                          const std::array<i16, 6>& A, const Input* input) {
  const size_t p = size_t(std::clamp(player, 0, 1));
  const auto pressed = [&](i32 slot) {
    return slot >= 0 && slot < pad_button_count && is_binding_pressed(input, int(p), L.buttons[p][size_t(slot)], A);
  };
  for (CabinetControl& c : controls) {
    switch (c.kind) {
      case cabinet_button:
      case cabinet_coin: {
        // An axis lights a button or coin in its positive direction only, past half the travel;
        // the default case below reacts to both directions.
        bool active = c.axis_x >= 0 && read_axis_slot(L, int(p), c.axis_x, A, input) > 0.5f;
        for (const i32 slot : c.buttons) active = active || pressed(slot);
        c.active = active;
        break;
      }
      case cabinet_pedal:
        c.value_x = c.axis_x >= 0 ? read_axis_slot(L, int(p), c.axis_x, A, input) : 0.0f;
        c.active = c.value_x > 0.5f;
        break;
      case cabinet_shift_buttons:
      case cabinet_gear_lever: {
        const bool up = pressed(c.buttons[0]);
        const bool down = pressed(c.buttons[1]);
        // For the two shifter kinds entries 2 and 3 are not slots but carry the result, 1 for
        // pressed and -1 for not. describe_cabinet_control must therefore read just the first two:
        // a 1 taken as a slot would name a button.
        c.buttons[2] = up ? 1 : -1;
        c.buttons[3] = down ? 1 : -1;
        c.active = up || down;
        break;
      }
      default: {
        c.value_x = c.axis_x >= 0 ? read_axis_slot(L, int(p), c.axis_x, A, input) : 0.0f;
        c.value_y = c.axis_y >= 0 ? read_axis_slot(L, int(p), c.axis_y, A, input) : 0.0f;
        // A full set of four direction slots overrides the axes, with up as -1. The later test
        // wins, so up and down held together give 1; a direction that is not pressed leaves the
        // axis value alone.
        if (c.buttons[0] >= 0 && c.buttons[1] >= 0 && c.buttons[2] >= 0 && c.buttons[3] >= 0) {
          if (pressed(c.buttons[0])) c.value_y = -1;
          if (pressed(c.buttons[1])) c.value_y = 1;
          if (pressed(c.buttons[2])) c.value_x = -1;
          if (pressed(c.buttons[3])) c.value_x = 1;
        }
        c.active = std::fabs(c.value_x) > 0.5f || std::fabs(c.value_y) > 0.5f;
        break;
      }
    }
  }
}

std::string describe_cabinet_control(const CabinetControl& c, const PadBindings& L, int player) {
  std::vector<std::string> parts;
  const auto add = [&parts](const std::string& text) {
    if (!text.empty() && std::find(parts.begin(), parts.end(), text) == parts.end()) parts.push_back(text);
  };
  const size_t p = size_t(std::clamp(player, 0, 1));
  const bool four = c.buttons[0] >= 0 && c.buttons[1] >= 0 && c.buttons[2] >= 0 && c.buttons[3] >= 0;
  if (is_main_control_kind(c.kind) && four) {
    std::array<std::string, 4> labels;
    bool dpad = true;
    std::array<bool, 4> face{};
    bool face_only = true;
    for (size_t k = 0; k < 4; ++k) {
      labels[k] = binding_label(generic_button_row(c.buttons[k]), L, int(p));
      // The D-pad is recognised by the start of the label text, so this depends on the wording
      // that binding_name gives.
      dpad = dpad && labels[k].rfind("D-Pad", 0) == 0;
      const i32 slot = c.buttons[k];
      const i32 code = slot < pad_button_count ? L.buttons[p][size_t(slot)] : -1;
      if (code >= 0 && code <= 3) {
        face[size_t(code)] = true;
      } else {
        face_only = false;
      }
    }
    // The short name for the face buttons needs the four codes 0 to 3, in any order. With 0, 1, 2
    // and 2 one is missing, so the labels are listed one by one, and add drops the repeated one.
    if (dpad) {
      add(tr("D-Pad"));
    } else if (face_only && face[0] && face[1] && face[2] && face[3]) {
      add(tr("Face buttons"));
    } else {
      for (const std::string& label : labels) add(label);
    }
    if (c.axis_x >= 0) add(binding_label(generic_axis_row(c.axis_x), L, int(p)));
  } else {
    const size_t slots = c.kind == cabinet_shift_buttons || c.kind == cabinet_gear_lever ? 2 : 4;
    for (size_t k = 0; k < slots; ++k) {
      if (c.buttons[k] >= 0) add(binding_label(generic_button_row(c.buttons[k]), L, int(p)));
    }
    if (c.axis_x >= 0) {
      add(binding_label(generic_axis_row(c.axis_x), L, int(p)));
    } else if (c.axis_y >= 0) {
      add(binding_label(generic_axis_row(c.axis_y), L, int(p)));
    }
  }
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += " \u00b7 ";
    out += part;
  }
  return out;
}

namespace {

// Where one cell goes: min and max bound the area that takes the click, centre and size belong to
// the diagram. multi_row keeps the diagram in its grid row instead of letting it sink towards the
// label.
struct CellPlace {
  i32 control;
  ImVec2 min, max, centre;
  float size;
  float label_y;
  bool multi_row;
};

void draw_cabinet_cell(const Widgets& kit, const CabinetControl& control, const std::string& description,
                       bool highlighted, const CellPlace& place, std::vector<CabinetCell>& out) {
  const float s = kit.m_scale;
  const Theme& theme = *kit.m_theme;
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImVec2 centre = place.centre;
  // The vertex count before the diagram marks where its vertices begin, so that it can be moved
  // afterwards. Anything else drawn into this list between here and the move would be moved as
  // well.
  const int first = list->VtxBuffer.Size;
  draw_cabinet_diagram(kit, control, centre.x, centre.y, place.size, highlighted);
  if (!place.multi_row && list->VtxBuffer.Size > first) {
    float lowest = -FLT_MAX;
    for (int k = first; k < list->VtxBuffer.Size; ++k) lowest = std::max(lowest, list->VtxBuffer[k].pos.y);
    // Brings the lowest vertex to about 6 units above the label: with the label at 200, s 1 and
    // the lowest vertex at 180.5 the diagram moves down 13 whole pixels. It is not moved up, and
    // the centre follows so that the returned cell matches the drawing.
    const float shift = std::floor(place.label_y - 6 * s - lowest);
    if (shift > 0) {
      for (int k = first; k < list->VtxBuffer.Size; ++k) list->VtxBuffer[k].pos.y += shift;
      centre.y += shift;
    }
  }
  out.push_back({place.control, place.min, place.max, centre, place.size});

  ImFont* font = ImGui::GetFont();
  const float size = small_font_size();
  const float cell_width = place.max.x - place.min.x;
  const float cx = (place.min.x + place.max.x) / 2;
  const auto centred = [&](const char* text, float y, ImU32 colour) {
    if (!text || !*text || (colour >> 24) == 0) return;
    const float width = std::min(font->CalcTextSizeA(size, FLT_MAX, cell_width, text).x, cell_width);
    list->AddText(font, size, ImVec2(std::floor(cx - width / 2), y), colour, text, nullptr, cell_width);
  };
  const ImU32 label_colour = highlighted ? theme.accent : control.active ? theme.text : theme.text_secondary;
  const char* label = control.label ? tr(control.label) : "";
  centred(label, place.label_y, label_colour);
  centred(description.c_str(), place.label_y + size + 2 * s, highlighted ? theme.accent : theme.text_disabled);
}

}  // namespace

// Sorts the controls into groups, turns the groups into columns with their natural widths, then
// shrinks the columns to fit and draws them from left to right. The returned cells carry indices
// into controls, for draw_cabinet_view to lay its buttons over.
std::vector<CabinetCell> draw_cabinet_panel(const Widgets& kit, const std::vector<CabinetControl>& controls,
                                            const std::vector<std::string>& descriptions, int highlighted,
                                            ImVec2 origin, float W, float* height_used) {
  const float s = kit.m_scale;
  const Theme& theme = *kit.m_theme;
  // Who goes where.
  int start = -1, coin = -1;
  std::vector<int> buttons, pedals, shifters, mains, others;
  for (int k = 0; k < int(controls.size()); ++k) {
    const CabinetControl& c = controls[size_t(k)];
    if (c.kind == cabinet_button && c.label && std::string(c.label) == "Start") {
      start = k;
    } else if (c.kind == cabinet_coin) {
      coin = k;
    } else if (c.kind == cabinet_button) {
      buttons.push_back(k);
    } else if (c.kind == cabinet_pedal) {
      pedals.push_back(k);
    } else if (c.kind == cabinet_shift_buttons || c.kind == cabinet_gear_lever) {
      // The first main control is taken whatever its kind, later ones only if they are joysticks.
      // A joystick after a main of another kind becomes a second main; in the reverse order that
      // other control goes to the others.
      shifters.push_back(k);
    } else if (is_main_control_kind(c.kind) && (mains.empty() || c.kind == cabinet_joystick)) {
      mains.push_back(k);
    } else {
      others.push_back(k);
    }
  }
  enum ColumnKind { col_main, col_pedals, col_shifters, col_others, col_buttons, col_start, col_coin };
  struct Column {
    ColumnKind kind;
    std::vector<int> members;
    float width;
    int per_row;
  };
  std::vector<Column> columns;
  // Two mains stand at the outer edges with the buttons between them: labels that begin with Left
  // go beside the first, the rest beside the second, with start and coin in the middle.
  if (mains.size() == 2) {
    std::vector<int> left, right;
    for (const int k : buttons) {
      const char* label = controls[size_t(k)].label;
      (label && std::string(label).rfind("Left", 0) == 0 ? left : right).push_back(k);
    }
    columns.push_back({col_main, {mains[0]}, 150 * s, 1});
    if (!left.empty()) columns.push_back({col_buttons, left, 72 * s, 1});
    if (start >= 0) columns.push_back({col_start, {start}, 70 * s, 1});
    if (coin >= 0) columns.push_back({col_coin, {coin}, 60 * s, 1});
    if (!right.empty()) columns.push_back({col_buttons, right, 72 * s, 1});
    columns.push_back({col_main, {mains[1]}, 150 * s, 1});
  } else {
    if (!mains.empty()) columns.push_back({col_main, {mains[0]}, 170 * s, 1});
    for (size_t k = 1; k < mains.size(); ++k) columns.push_back({col_main, {mains[k]}, 110 * s, 1});
    for (const int k : others) columns.push_back({col_others, {k}, 110 * s, 1});
    if (!pedals.empty())
      columns.push_back({col_pedals, pedals, float(pedals.size()) * 54 * s + 10 * s, int(pedals.size())});
    if (!shifters.empty())
      columns.push_back({col_shifters, shifters, 76 * s, int(shifters.size())});
    if (!buttons.empty()) {
      const int n = int(buttons.size());
      // Up to three buttons share one row, more are split over two: five give 3 per row and a
      // column of 3 * 70 + 8 = 218 units before scaling.
      const int g = n > 3 ? (n + 1) / 2 : n;
      columns.push_back({col_buttons, buttons, float(g) * 70 * s + 8 * s, g});
    }
    if (start >= 0) columns.push_back({col_start, {start}, 70 * s, 1});
    if (coin >= 0) columns.push_back({col_coin, {coin}, 60 * s, 1});
  }

  const float lb = 3 * small_font_size() + 6 * s;
  float natural = 16 * s;
  for (const Column& column : columns) natural += 16 * s + column.width;
  // The panel shrinks to fit but is not stretched. With W 600, s 1 and a natural width of 800, f
  // is 592 / 800 = 0.74, while g, used for the height and the small diagrams, stops at 0.75 and
  // gives an H of 112.5.
  const float f = std::min(1.0f, (W - 8 * s) / std::max(1.0f, natural));
  const float g = std::max(0.75f, f);
  const float H = 150 * s * g;
  const float t = std::floor((W - f * natural) / 2) + origin.x;
  const float u = origin.y;
  const float right = t + f * natural;
  const float b = u + lb + H + 18 * s;
  if (height_used) *height_used = lb + H + 18 * s;

  ImDrawList* list = ImGui::GetWindowDrawList();
  const float line = px_line(s);
  list->AddRectFilled(ImVec2(t, u), ImVec2(right, b), lerp_colour(theme.card, theme.background, 0.45f), 10 * s);
  if ((theme.outline >> 24) != 0) list->AddRect(ImVec2(t, u), ImVec2(right, b), theme.outline, 10 * s, 0, line);
  list->AddLine(ImVec2(t + 14 * s, u + 10 * s), ImVec2(right - 14 * s, u + 10 * s), with_alpha(theme.outline, 0.6f),
                line);

  std::vector<CabinetCell> cells;
  const float I = u + 14 * s + H / 2;
  const float label_y = u + 14 * s + H + 2 * s;
  const auto description = [&descriptions](int k) -> const std::string& {
    static const std::string none;
    return size_t(k) < descriptions.size() ? descriptions[size_t(k)] : none;
  };
  const auto cell = [&](int k, ImVec2 min, ImVec2 max, ImVec2 centre, float size, float ly, bool multi) {
    draw_cabinet_cell(kit, controls[size_t(k)], description(k), k == highlighted,
                      {k, min, max, centre, size, ly, multi}, cells);
  };
  // The gaps shrink by f like the columns, as they are part of the natural width; x therefore ends
  // on the panel's right edge after the last column and its gap.
  float x = t + 16 * s * f;
  for (const Column& column : columns) {
    const float N = f * column.width;
    const int n = int(column.members.size());
    switch (column.kind) {
      case col_main:
      case col_start:
      case col_coin: {
        const float size = column.kind == col_main ? std::min(H, N) / 2 - 10 * s
                           : column.kind == col_start ? g * 13 * s
                                                      : g * 15 * s;
        cell(column.members[0], ImVec2(x, u + 8 * s), ImVec2(x + N, b - 4 * s), ImVec2(x + N / 2, I), size, label_y,
             false);
        break;
      }
      case col_pedals:
      case col_shifters:
      case col_others: {
        const float R = N / float(std::max(n, 1));
        for (int i = 0; i < n; ++i) {
          const bool pedal = column.kind == col_pedals;
          const float size = pedal ? std::min(0.28f * H, 0.42f * R) : std::min(0.3f * H, 0.4f * R);
          const float cy = pedal ? I + 0.12f * H : I;
          cell(column.members[size_t(i)], ImVec2(x + float(i) * R, u + 8 * s), ImVec2(x + float(i + 1) * R, b - 4 * s),
               ImVec2(x + (float(i) + 0.5f) * R, cy), size, label_y, false);
        }
        break;
      }
      case col_buttons: {
        // A grid of q per row and U rows, rounded up: 5 buttons at 3 per row make 2 rows, and
        // index 4 lands in row 1, column 1. With 1 per row, as between two mains, the buttons are
        // stacked.
        const int q = std::max(1, column.per_row);
        const int U = (n + q - 1) / q;
        const float Nq = N / float(q);
        const float Hr = H / float(U);
        const float z = std::min(g * 17 * s, 0.28f * Nq);
        for (int i = 0; i < n; ++i) {
          const int row = i / q;
          const int col = i % q;
          const bool one_row = U == 1;
          const int in_row = std::min(q, n - row * q);
          // Raises the centre to leave room for the text: half the text height in a single row,
          // 22% of the row's height in a grid, where a label hangs right under its own button.
          const float J = one_row ? lb / 2 : 0.22f * Hr;
          const float V = one_row && (col == 0 || col == in_row - 1) ? 4 * s : 0.0f;
          const float cy = (float(row) + 0.5f) * Hr + u + 14 * s - J + V;
          const ImVec2 min(x + float(col) * Nq, u + 14 * s + float(row) * Hr);
          // In a grid a cell ends with its row so that the click areas do not overlap; a single
          // row reaches down over the labels.
          const ImVec2 max(x + float(col + 1) * Nq, one_row ? b - 4 * s : u + 14 * s + float(row + 1) * Hr);
          cell(column.members[size_t(i)], min, max, ImVec2(x + (float(col) + 0.5f) * Nq, cy), z,
               one_row ? label_y : cy + z + 4 * s, !one_row);
        }
        break;
      }
    }
    x += N + 16 * s * f;
  }
  return cells;
}

void Gui::load_pad_picture() {
  if (!m_backend || m_pad_picture_loaded) return;
  // Set before the decoding, so a picture that fails is not decoded and logged again on the next
  // frame. release_images clears the flag for a new renderer, and without a back end it stays
  // unset.
  m_pad_picture_loaded = true;
  const std::span<const u8> png = pad_picture_png();
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
  if (!pixels) {
    log::write(log::warn, "gui: the pad picture cannot be decoded");
    return;
  }
  m_pad_picture = m_backend->create_overlay_texture(u32(w), u32(h), pixels);
  // The pixels go as soon as the call returns, so create_overlay_texture must have taken what it
  // needs by then.
  stbi_image_free(pixels);
  if (m_pad_picture != 0) {
    m_pad_picture_width = float(w);
    m_pad_picture_height = float(h);
  }
}

void Gui::draw_pad_views(Widgets& kit, PadPage& page, Input* input) {
  const float s = page.scale;
  const Theme& theme = *kit.m_theme;
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float R = cursor.x + ImGui::GetContentRegionAvail().x;
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (kit.m_in_section && kit.m_section_rows > 0)
    list->AddLine(ImVec2(cursor.x + 12 * s, cursor.y), ImVec2(R - 12 * s, cursor.y), theme.separator, px_line(s));
  if (kit.m_in_section) kit.m_section_rows += 1;
  ImGui::Dummy(ImVec2(0, 8 * s));
  kit.add_nav_item(true);
  const ImVec2 c = ImGui::GetCursorScreenPos();
  const float x0 = c.x + 12 * s;
  // Leaves 12 units free on either side; both views close with a Dummy of W + 24 * s, the full
  // width again.
  const float W = R - c.x - 24 * s;
  if (m_pad_view == 1) {
    draw_cabinet_view(kit, page, input, c, W);
  } else {
    draw_pad_picture_view(kit, page, input, c, x0, W);
  }
}

void Gui::draw_pad_picture_view(Widgets& kit, PadPage& page, Input* input, ImVec2 c, float x0, float W) {
  const float s = page.scale;
  const Theme& theme = *kit.m_theme;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float F = ImGui::GetFontSize();
  load_pad_picture();
  // Comes after the loading, which happens on first use. Without a texture the layout falls back
  // to a ratio of 0.65 and an outline takes the picture's place, so boxes and leaders still have
  // their points.
  const bool picture = m_backend && m_pad_picture != 0 && m_pad_picture_width > 0;
  const PadViewLayout layout =
      pad_view_layout(x0, c.y, W, s, picture ? m_pad_picture_height / m_pad_picture_width : 0.0f);
  const float bw = layout.bw, bh = layout.bh, pw = layout.pw, ph = layout.ph, px = layout.px, py = layout.py;
  const auto at = [&](std::pair<float, float> anchor) { return ImVec2(px + anchor.first * pw, py + anchor.second * ph); };
  if (picture) {
    const ImU32 tint = with_alpha(theme.text, 0.9f);
    if ((tint >> 24) != 0)
      list->AddImage(m_backend->overlay_texture_id(m_pad_picture), ImVec2(px, py),
                     ImVec2(px + pw, py + ph), ImVec2(0, 0), ImVec2(1, 1), tint);
  } else {
    list->AddRect(ImVec2(px, py), ImVec2(px + pw, py + ph), theme.outline, 12 * s, 0, 1.0f);
  }
  if (input) {
    for (int button = 0; button < platform::gamepad_button_count; ++button) {
      const auto anchor = pad_button_anchor(button);
      if (anchor.first < 0 || !input->pad_button_down(m_pad_player, button)) continue;
      list->AddCircle(at(anchor), 10 * s, theme.accent, 0, 2.5f * s);
    }
  }
  const float rp = ph / 6;
  const float right_x = x0 + W - bw;
  const float yb = py + ph + 20 * s;
  // Counts one bottom row in from the start, so the room below the picture is there even without a
  // box; further rows push it down.
  float bottom = yb + bh;
  const size_t p = size_t(m_pad_player);
  const PadBindings& L = *page.edited;

  if (m_pad_view == 2) {
    const ImVec2 guide = at(pad_button_anchor(5));
    const ImVec2 hold(std::floor(guide.x - bw / 2), c.y + 2 * s);
    draw_box(list, hold, ImVec2(bw, bh), theme.control, theme.outline, s);
    draw_slot_text(list, hold, ImVec2(bw, bh), F, s, theme, tr("Hold first"), binding_name(5).c_str(), false, false);
    list->AddLine(ImVec2(hold.x + bw / 2, hold.y + bh), guide, theme.accent, 1.5f * s);
    list->AddCircle(guide, 14 * s, theme.accent, 0, 2.5f * s);
    for (const Shortcut& shortcut : shortcuts) {
      const ImVec2 box(shortcut.column == 0 ? x0 : right_x, py + float(shortcut.row) * rp - bh / 2);
      draw_box(list, box, ImVec2(bw, bh), theme.control, theme.outline, s);
      const std::string value = shortcut.value ? std::string(tr(shortcut.value)) : binding_name(shortcut.button);
      draw_slot_text(list, box, ImVec2(bw, bh), F, s, theme, tr(shortcut.label), value.c_str(), false, false);
      const ImVec2 start(shortcut.column == 0 ? box.x + bw : box.x, box.y + bh / 2);
      const ImVec2 elbow(shortcut.column == 0 ? px - 8 * s : px + pw + 8 * s, start.y);
      const ImVec2 target = at(pad_button_anchor(shortcut.button));
      const ImU32 colour = input_colour(shortcut.button);
      list->AddLine(start, elbow, alpha_byte(colour, 0x80), 1.5f * s);
      list->AddLine(elbow, target, alpha_byte(colour, 0x80), 1.5f * s);
      dot(list, target, 4.5f * s, colour);
    }
  } else {
    // Counts the rows shown on a side, so hidden rows leave no gap. Sides 0 and 1 are the left and
    // right columns, 2 and 3 the boxes under the two sticks.
    std::array<int, 4> per_side{};
    bool first = true;
    for (int row = 0; row < generic_control_count; ++row) {
      if (!page.shown[size_t(row)]) continue;
      const GenericControl& g = generic_controls[size_t(row)];
      const int side = std::clamp(g.side, 0, 3);
      const int n = per_side[size_t(side)]++;
      ImVec2 box, start;
      if (side == 0 || side == 1) {
        box = ImVec2(side == 0 ? x0 : right_x, py + float(n) * rp - bh / 2);
        start = ImVec2(side == 0 ? box.x + bw : box.x, box.y + bh / 2);
      } else {
        // A second row of the same bottom side goes one box height lower.
        const float a = px + (side == 2 ? 0.258f : 0.63f) * pw;
        // The two bottom groups grow away from each other: side 2 ends 30 units right of its
        // stick, side 3 begins 30 units left of its own. The first row's leader starts straight
        // below the stick, those of further rows at the box's outer edge.
        box = ImVec2(side == 2 ? a + 30 * s - bw : a - 30 * s, yb + float(n) * bh);
        start = n == 0 ? ImVec2(a, yb) : ImVec2(side == 2 ? box.x : box.x + bw, box.y + bh / 2);
        bottom = std::max(bottom, box.y + bh);
      }
      const size_t slot = size_t(g.index);
      std::pair<float, float> target{-1.0f, -1.0f};
      ImU32 colour = input_colour(-1);
      if (g.kind == generic_button) {
        const i32 code = L.buttons[p][slot];
        target = code_anchor(code);
        colour = input_colour(code);
      } else {
        i32 a = L.axes[p][slot];
        if (a == -1) a = pad_axis_slot(i32(slot));
        // An axis of -2 leaves the target at (-1, -1), so no leader is drawn unless a pedal has a
        // button. A pedal's button takes over target and colour, in line with the text from
        // binding_label.
        if (a != -2) target = pad_axis_anchor(a);
        const i32 button = L.axis_buttons[p][slot];
        if (g.kind == generic_pedal && button >= 0) {
          target = code_anchor(button);
          colour = input_colour(button);
        }
      }
      // Taken before the click is handled, so the fill shows the state the frame began with, while
      // now_capturing below is worked out afterwards and switches the text at once.
      const bool capturing = row == m_capture_row && page.capture_shown;
      const bool used = page.cabinet.labels[size_t(row)] != nullptr;

      // The button's own id is the same for all rows, so the row's name keeps them apart; two
      // shown rows may not share a name.
      ImGui::PushID(g.name);
      ImGui::SetCursorScreenPos(box);
      const bool activated = ImGui::InvisibleButton("slot", ImVec2(bw, bh));
      if (first) kit.apply_pending_focus();
      first = false;
      const bool focused = item_focused(kit);
      const bool hovered = ImGui::IsItemHovered();
      const ImU32 fill = capturing ? with_alpha(theme.accent, 0.22f)
                         : hovered ? lerp_colour(theme.control, theme.text, 0.08f)
                                   : theme.control;
      draw_box(list, box, ImVec2(bw, bh), fill, capturing ? theme.accent : theme.outline, s);
      if (focused && compat::nav_cursor_visible())
        kit.draw_focus_ring(list, box, ImVec2(box.x + bw, box.y + bh), 4 * s);
      if (hovered) {
        switch (g.kind) {
          case generic_stick: tooltip_text(tr("Click, then push a stick. Right-click to go back to the default.")); break;
          case generic_axis:
            tooltip_text(tr("Click, then move a stick the way that should read as up. Right-click for the default."));
            break;
          case generic_pedal:
            tooltip_text(
                tr("Click, then pull the trigger, push a stick or press a button. Right-click for the default."));
            break;
          default: tooltip_text(tr("Click, then press a button or pull a trigger. Right-click to unbind.")); break;
        }
      }
      if (activated) {
        // Clicking the row being captured cancels it, but with the pointer alone: activated by key
        // or pad it starts the capture anew.
        if (capturing && mouse_over()) {
          cancel_capture();
        } else {
          start_capture({row}, false, input);
        }
      } else if ((hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ||
                 (focused && !capturing && clear_key_pressed())) {
        // The keys clear a row just while it is not being captured, so the pad's X pressed as the
        // answer to a capture does not also clear the row here.
        clear_row(page, row);
      }
      ImGui::PopID();
      const bool now_capturing = row == m_capture_row && input_capture_armed();
      const char* label = page.cabinet.labels[size_t(row)];
      const std::string value = now_capturing ? std::string(tr(g.kind == generic_button ? "press a button..."
                                                                                         : "operate it..."))
                                              : binding_label(row, L, int(p));
      draw_slot_text(list, box, ImVec2(bw, bh), F, s, theme, tr(label ? label : g.name), value.c_str(), !used,
                     now_capturing);
      if (target.first >= 0) {
        const ImU32 line_colour = alpha_byte(colour, used ? 0x80 : 0x40);
        const ImVec2 to = at(target);
        if (side == 0 || side == 1) {
          const ImVec2 elbow(side == 0 ? px - 8 * s : px + pw + 8 * s, box.y + bh / 2);
          list->AddLine(start, elbow, line_colour, 1.5f * s);
          list->AddLine(elbow, to, line_colour, 1.5f * s);
        } else {
          list->AddLine(start, to, line_colour, 1.5f * s);
        }
        dot(list, to, 4.5f * s, used ? colour : with_alpha(colour | 0xFF000000u, 0.4f));
      }
    }
  }
  // The boxes were placed by hand, so the cursor is set below the lowest one and an empty item is
  // submitted there, which makes the window's content reach that far.
  ImGui::SetCursorScreenPos(ImVec2(c.x, bottom + 6 * s));
  ImGui::Dummy(ImVec2(W + 24 * s, 0));
}

void Gui::draw_cabinet_view(Widgets& kit, PadPage& page, Input* input, ImVec2 c, float W) {
  const float s = page.scale;
  const Theme& theme = *kit.m_theme;
  // A reference into the page, so the unused rows added below stay in its cabinet after the view
  // is drawn.
  std::vector<CabinetControl>& controls = page.cabinet.controls;
  int highlighted = -1;
  if (page.capture_shown) {
    for (int k = 0; k < int(controls.size()); ++k) {
      const std::vector<int> rows = generic_controls_of(controls[size_t(k)]);
      if (std::find(rows.begin(), rows.end(), m_capture_row) != rows.end()) highlighted = k;
    }
  }
  // Runs parallel to controls: the panel looks a description up by the control's index, so an
  // entry appended to one must be matched in the other.
  std::vector<std::string> descriptions;
  descriptions.reserve(controls.size());
  for (const CabinetControl& control : controls)
    descriptions.push_back(describe_cabinet_control(control, *page.edited, m_pad_player));
  if (m_show_unused) {
    const size_t first_extra = controls.size();
    for (int row = 0; row < generic_control_count; ++row) {
      if (page.cabinet.labels[size_t(row)] != nullptr || !page.shown[size_t(row)]) continue;
      const GenericControl& g = generic_controls[size_t(row)];
      CabinetControl extra;
      extra.kind = cabinet_button;
      extra.label = g.name;
      if (g.kind == generic_button) {
        extra.buttons[0] = g.index;
      } else {
        extra.axis_x = g.index;
      }
      controls.push_back(extra);
      descriptions.push_back(binding_label(row, *page.edited, m_pad_player));
    }
    // Just the added controls get their state here; they are copied out and back because
    // update_cabinet_state works on a whole vector.
    std::vector<CabinetControl> added(controls.begin() + std::ptrdiff_t(first_extra), controls.end());
    update_cabinet_state(added, *page.edited, m_pad_player, page.axes, input);
    std::copy(added.begin(), added.end(), controls.begin() + std::ptrdiff_t(first_extra));
  }
  float used = 0;
  // The panel is painted first and the invisible buttons are laid over its cells afterwards, so
  // hover frames and focus rings come out on top.
  const std::vector<CabinetCell> cells =
      draw_cabinet_panel(kit, controls, descriptions, highlighted, ImVec2(c.x + 12 * s, c.y + 4 * s), W, &used);

  ImDrawList* list = ImGui::GetWindowDrawList();
  bool first = true;
  for (const CabinetCell& cell : cells) {
    const CabinetControl& control = controls[size_t(cell.control)];
    const std::vector<int> rows = generic_controls_of(control);
    ImGui::PushID(cell.control);
    ImGui::SetCursorScreenPos(cell.min);
    // ImGui does not accept an invisible button of zero size, so a cell is at least one pixel each
    // way.
    const ImVec2 size(std::max(cell.max.x - cell.min.x, 1.0f), std::max(cell.max.y - cell.min.y, 1.0f));
    const bool activated = ImGui::InvisibleButton("control", size);
    if (first) kit.apply_pending_focus();
    first = false;
    const bool focused = item_focused(kit);
    const bool hovered = ImGui::IsItemHovered();
    const bool is_highlighted = cell.control == highlighted;
    if (hovered) list->AddRect(cell.min, cell.max, theme.hover, 6 * s, 0, px_line(s));
    if (focused && compat::nav_cursor_visible()) kit.draw_focus_ring(list, cell.min, cell.max, 6 * s);
    if (hovered)
      tooltip_text(rows.size() < 2 ? tr("Click, then press the pad input for it. Right-click or Delete clears it.")
                                   : tr("Click, then press each of its inputs in turn. Right-click or Delete clears "
                                        "them."));
    if (is_highlighted) list->AddRect(cell.min, cell.max, theme.accent, 6 * s, 0, 2 * s);
    // A control with no rows can be pointed at but starts nothing; with several, the whole list
    // goes to start_capture.
    if (activated && !rows.empty()) {
      if (is_highlighted && mouse_over()) {
        cancel_capture();
      } else {
        start_capture(rows, false, input);
      }
    } else if ((hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ||
               (focused && !is_highlighted && clear_key_pressed())) {
      for (const int row : rows) clear_row(page, row);
    }
    ImGui::PopID();
  }
  // The panel began 4 units below c.y, so 10 leaves a gap of 6 under it.
  ImGui::SetCursorScreenPos(ImVec2(c.x, c.y + used + 10 * s));
  ImGui::Dummy(ImVec2(W + 24 * s, 0));
}

}  // namespace vrn::osd
