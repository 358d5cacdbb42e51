// The small picture of one cabinet control: a button, the coin slot, a
// stick, a wheel, handlebars, a gun, a board, a rod, a bat, a pedal and the
// two kinds of shifter, each moved by the control's live state.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/controls.h"
#include "gui/theme.h"
#include "gui/widgets.h"

namespace vrn::osd {
namespace {

// Draws one control as vector shapes into the current ImGui window, picking the picture by
// control.kind. Pen wraps the draw list and drops invisible shapes, so the cases can pass theme
// colours unchecked. Shape sizes follow s and stroke widths follow the kit's scale. Movement comes
// from value_x and value_y, except that the two shifters read buttons[2] and buttons[3] as up and
// down states. It must run inside an ImGui frame, and it keeps nothing between calls.
bool visible(ImU32 colour) { return (colour & IM_COL32_A_MASK) != 0; }

// The draw list with the picture's rules: nothing of alpha 0, no filled
// circle smaller than half a pixel.
struct Pen {
  // Borrowed from ImGui for the current window; Pen does not own it.
  ImDrawList* list;

  void line(ImVec2 a, ImVec2 b, ImU32 colour, float width) const {
    if (visible(colour)) list->AddLine(a, b, colour, width);
  }
  void disc(ImVec2 c, float r, ImU32 colour) const {
    // A segment count of 0 lets ImGui choose one from the radius.
    if (visible(colour) && r >= 0.5f) list->AddCircleFilled(c, r, colour, 0);
  }
  void ring(ImVec2 c, float r, ImU32 colour, float width) const {
    if (visible(colour) && r > 0) list->AddCircle(c, r, colour, 0, width);
  }
  void box(ImVec2 a, ImVec2 b, ImU32 colour, float rounding) const {
    if (visible(colour)) list->AddRectFilled(a, b, colour, rounding);
  }
  void frame(ImVec2 a, ImVec2 b, ImU32 colour, float rounding, float width) const {
    if (visible(colour)) list->AddRect(a, b, colour, rounding, 0, width);
  }
  // The points must form a convex shape, listed clockwise on screen so that the antialiased edge
  // falls outside.
  void fill(const ImVec2* points, int count, ImU32 colour) const {
    if (visible(colour)) list->AddConvexPolyFilled(points, count, colour);
  }
  void outline(const ImVec2* points, int count, ImU32 colour, float width) const {
    // The closed flag adds the last edge, so callers do not repeat the first point.
    if (visible(colour)) list->AddPolyline(points, count, colour, ImDrawFlags_Closed, width);
  }
};

ImVec2 at(ImVec2 c, float dx, float dy) { return ImVec2(c.x + dx, c.y + dy); }

// The unit direction of a move button's arrow, or none.
bool move_direction(const char* label, ImVec2& d) {
  if (!label) return false;
  // Compares the untranslated generic names, so a renamed direction such as "View 1" gets no
  // arrow. On false, d is left untouched.
  if (std::strcmp(label, "Move Up") == 0) d = ImVec2(0, -1);
  else if (std::strcmp(label, "Move Down") == 0) d = ImVec2(0, 1);
  else if (std::strcmp(label, "Move Left") == 0) d = ImVec2(-1, 0);
  else if (std::strcmp(label, "Move Right") == 0) d = ImVec2(1, 0);
  else return false;
  return true;
}

}  // namespace

// The centre is (cx, cy) and s is roughly the half size, though the coin slot and the gear gate
// reach past it. Screen y grows downward, so positive angles turn clockwise.
void draw_cabinet_diagram(const Widgets& kit, const CabinetControl& control, float cx, float cy, float s,
                          bool highlighted) {
  const Theme& theme = *kit.m_theme;
  const float k = kit.m_scale;
  // At scale 2 the stroke is 3 pixels; at scale 0.5 the floor of 1 pixel applies.
  const float t = std::max({1.5f * k, std::round(k), 1.0f});
  const Pen pen{ImGui::GetWindowDrawList()};
  const ImVec2 c(cx, cy);
  const bool active = control.active;
  const ImU32 o = active || highlighted ? theme.accent : theme.text_secondary;
  // Leaves out the active state: in the shifter pictures a filled triangle or a moved knob shows
  // which way is engaged.
  const ImU32 gate = highlighted ? theme.accent : theme.text_secondary;
  const float vx = control.value_x;
  const float vy = control.value_y;

  switch (control.kind) {
    case cabinet_button: {
      pen.disc(at(c, 0, 2 * k), s, with_alpha(theme.background, 0.6f));
      // A pressed button shrinks to 0.9 of its radius while the shadow under it keeps full size.
      const float r = active ? 0.9f * s : s;
      pen.disc(c, r, active ? theme.accent : theme.control);
      pen.ring(c, r, o, t);
      ImVec2 d;
      if (move_direction(control.label, d)) {
        const ImU32 arrow = active ? theme.text_on_accent : o;
        // With r at 20 the tip lies 10 pixels from the centre, the tail 6 on the far side, and the
        // head is 6.4 deep and 12.8 wide.
        const ImVec2 tip = at(c, 0.5f * r * d.x, 0.5f * r * d.y);
        pen.line(at(c, -0.3f * r * d.x, -0.3f * r * d.y), tip, arrow, 1.4f * t);
        const ImVec2 base = at(tip, -0.32f * r * d.x, -0.32f * r * d.y);
        // The direction turned a quarter clockwise, which keeps the three head points in clockwise
        // order.
        const ImVec2 side(-d.y * 0.32f * r, d.x * 0.32f * r);
        const ImVec2 head[3] = {tip, at(base, side.x, side.y), at(base, -side.x, -side.y)};
        pen.fill(head, 3, arrow);
      }
      break;
    }
    case cabinet_coin: {
      pen.box(at(c, -0.85f * s, -0.225f * s), at(c, 0.85f * s, 1.275f * s), theme.control, 3 * k);
      pen.frame(at(c, -0.85f * s, -0.225f * s), at(c, 0.85f * s, 1.275f * s), o, 3 * k, t);
      pen.box(at(c, -2 * k, 0.1125f * s), at(c, 2 * k, 0.9375f * s), active ? theme.accent : with_alpha(o, 0.8f), k);
      // At rest the coin's lower edge is at -0.33 s, clear of the box top at -0.225 s. When active
      // it drops to overlap the slot.
      const ImVec2 coin = active ? at(c, 0, 0.075f * s) : at(c, 0, -0.75f * s);
      pen.disc(coin, 0.42f * s, active ? theme.accent : theme.control);
      pen.ring(coin, 0.42f * s, o, t);
      pen.ring(coin, 0.252f * s, with_alpha(o, 0.5f), 0.7f * t);
      break;
    }
    case cabinet_joystick:
    case cabinet_stick: {
      pen.disc(c, s, with_alpha(theme.control, 0.6f));
      pen.ring(c, s, highlighted ? theme.accent : theme.outline, t);
      // A full push along one axis puts the knob's edge at 0.82 s, inside the ring.
      const ImVec2 knob = at(c, 0.5f * s * vx, 0.5f * s * vy);
      pen.line(c, knob, o, 1.6f * t);
      pen.disc(knob, 0.32f * s, active ? theme.accent : theme.control);
      pen.ring(knob, 0.32f * s, o, t);
      break;
    }
    case cabinet_wheel: {
      pen.ring(c, s, o, 1.8f * t);
      pen.ring(c, 0.86f * s, with_alpha(o, 0.35f), t);
      pen.disc(c, 0.2f * s, o);
      // At rest one spoke points straight down, the others 120 degrees off.
      for (int j = 0; j < 3; ++j) {
        // The first term is a quarter turn, which points down. Full steering adds 1.4 radians,
        // about 80 degrees, clockwise for positive values.
        const float a = 1.5708f + 1.4f * vx + 2.0944f * float(j);
        pen.line(c, at(c, s * std::cos(a), s * std::sin(a)), o, 1.2f * t);
      }
      break;
    }
    case cabinet_handlebars: {
      // Full steering tilts the bar by half a radian, about 29 degrees. The ends mirror each other
      // about the centre, and a positive value lowers the right one.
      const float b = vx / 2;
      const ImVec2 end(s * std::cos(b), s * std::sin(b));
      pen.line(at(c, -end.x, -end.y), at(c, end.x, end.y), o, 1.6f * t);
      pen.line(c, at(c, 0, 0.8f * s), o, t);
      pen.disc(at(c, -end.x, -end.y), 0.14f * s, o);
      pen.disc(at(c, end.x, end.y), 0.14f * s, o);
      break;
    }
    case cabinet_gun: {
      const float g = s / 10;
      static constexpr float shape[8][2] = {{-9, -3}, {10, -3}, {10, 1}, {-1, 1},
                                            {-3, 9},  {-8, 9},  {-6, 1}, {-9, 1}};
      ImVec2 points[8];
      for (int i = 0; i < 8; ++i) points[i] = at(c, shape[i][0] * g, shape[i][1] * g);
      // The whole outline is not convex, so only its first four points, which are, get filled.
      pen.fill(points, 4, with_alpha(theme.control, 0.8f));
      pen.outline(points, 8, o, t);
      pen.line(at(c, -2 * g, 2 * g), at(c, -1 * g, 4 * g), o, t);
      // The sight rests at (3, -7) in tenths of s and travels 6 units sideways and 3 up or down.
      const ImVec2 sight = at(c, (3 + 6 * vx) * g, (-7 + 3 * vy) * g);
      pen.ring(sight, 2.4f * g, o, t);
      pen.line(at(sight, -3.6f * g, 0), at(sight, 3.6f * g, 0), o, t);
      pen.line(at(sight, 0, -3.6f * g), at(sight, 0, 3.6f * g), o, t);
      break;
    }
    case cabinet_board: {
      const float e = 0.35f * vx;
      // The vertical part is halved to flatten the tilt: at value 1 the right end sits near (0.94
      // s, 0.17 s).
      const ImVec2 end(s * std::cos(e), 0.5f * s * std::sin(e));
      pen.line(at(c, -end.x, -end.y), at(c, end.x, end.y), o, 3.5f * t);
      pen.disc(at(c, -0.45f * s, -0.2f * s), 0.1f * s, o);
      pen.disc(at(c, 0.45f * s, 0.2f * s), 0.1f * s, o);
      break;
    }
    case cabinet_rod: {
      // The angle runs from -1.0 at vy -1 to -0.2 at vy 1. Negative angles point up, so a negative
      // vy lifts the rod.
      const float f = 0.4f * vy - 0.6f;
      const ImVec2 grip = at(c, -0.6f * s, 0.7f * s);
      pen.line(grip, at(grip, 1.5f * s * std::cos(f), 1.5f * s * std::sin(f)), o, 1.6f * t);
      pen.ring(at(c, -0.3f * s, 0.5f * s), 0.18f * s, o, t);
      break;
    }
    case cabinet_bat: {
      // The bat rests at -1.2 radians, nearly upright, and swings clockwise to 0.4, just below
      // level.
      const float h = 1.6f * vx - 1.2f;
      const ImVec2 grip = at(c, 0, 0.8f * s);
      pen.line(grip, at(grip, 1.6f * s * std::cos(h), 1.6f * s * std::sin(h)), o, 2.8f * t);
      break;
    }
    case cabinet_pedal: {
      const ImVec2 top_left = at(c, -0.5f * s, -0.85f * s);
      const ImVec2 bottom_right = at(c, 0.5f * s, 0.85f * s);
      pen.box(top_left, bottom_right, theme.control, 3 * k);
      // The clamp keeps the fill inside the frame. The pedal is 1.7 s high, so half travel fills
      // 0.85 s from the bottom.
      const float level = 1.7f * s * std::clamp(vx, 0.0f, 1.0f);
      if (level >= 0.5f)
        pen.box(ImVec2(top_left.x, bottom_right.y - level), bottom_right, with_alpha(theme.accent, 0.7f), 3 * k);
      pen.frame(top_left, bottom_right, o, 3 * k, t);
      for (const float y : {-0.425f * s, 0.0f, 0.425f * s})
        pen.line(at(c, -0.3f * s, y), at(c, 0.3f * s, y), with_alpha(o, 0.35f), t);
      break;
    }
    case cabinet_shift_buttons: {
      const ImVec2 up[3] = {at(c, 0, -0.98f * s), at(c, 0.525f * s, -0.14f * s), at(c, -0.525f * s, -0.14f * s)};
      const ImVec2 down[3] = {at(c, 0, 0.98f * s), at(c, -0.525f * s, 0.14f * s), at(c, 0.525f * s, 0.14f * s)};
      // For shifters, places 0 and 1 hold the gear slots, while 2 and 3 carry live state.
      // build_cabinet_controls leaves the latter at -1, which draws both triangles hollow.
      for (const auto& [points, state] : {std::pair{up, control.buttons[2]}, std::pair{down, control.buttons[3]}}) {
        if (state >= 0) {
          pen.fill(points, 3, theme.accent);
        } else {
          pen.outline(points, 3, gate, t);
        }
      }
      break;
    }
    case cabinet_gear_lever: {
      pen.box(at(c, -1.2f * s, -1.17f * s), at(c, 1.2f * s, 1.17f * s), with_alpha(theme.control, 0.6f), 4 * k);
      pen.line(at(c, -0.8f * s, -0.9f * s), at(c, -0.8f * s, 0.9f * s), gate, 1.4f * t);
      pen.line(at(c, 0.8f * s, -0.9f * s), at(c, 0.8f * s, 0.9f * s), gate, 1.4f * t);
      pen.line(at(c, -0.8f * s, 0), at(c, 0.8f * s, 0), gate, 1.4f * t);
      // Up is tested first, so it wins if both states are set. With neither set, the knob sits at
      // the centre of the crossbar.
      const ImVec2 knob = control.buttons[2] >= 0   ? at(c, 0, -0.72f * s)
                          : control.buttons[3] >= 0 ? at(c, 0, 0.72f * s)
                                                    : c;
      pen.disc(knob, 0.24f * s, active ? theme.accent : theme.control);
      pen.ring(knob, 0.24f * s, o, t);
      break;
    }
    default: break;
  }
}

}  // namespace vrn::osd
