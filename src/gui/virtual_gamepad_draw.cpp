// The touch pad drawn over everything, on the foreground draw list: sticks
// as a base, a ring and a knob that follows the finger; rectangles and round
// buttons in three styles (normal, accent, exit), lit while pressed. The
// rectangles keep a floor under their fill so the system buttons stay
// readable at any opacity; the game's buttons fade with it.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gui/virtual_gamepad.h"
#include "osd/input.h"

namespace vrn::osd {
namespace {

using Control = VirtualGamepad::Control;

// 0xRRGGBB with an alpha factor, clamped and rounded to 8 bits.
ImU32 colour(u32 rgb, float alpha) {
  // The clamp has to come before the shift into the colour word: a factor of 1.2 would give 306,
  // whose low eight bits are only 50. A factor of 0.5 gives 127.5 and rounds to 128.
  const int a = int(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
  return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, a);
}

// A colour of 0 has no alpha either, so a style without a border stores 0 and is skipped by this
// test.
bool visible(ImU32 c) { return (c >> IM_COL32_A_SHIFT) != 0; }

void fill_circle(ImDrawList* list, ImVec2 centre, float radius, ImU32 c, int segments) {
  if (visible(c) && radius >= 0.5f) list->AddCircleFilled(centre, radius, c, segments);
}

void ring(ImDrawList* list, ImVec2 centre, float radius, ImU32 c, int segments, float thickness) {
  if (visible(c) && radius >= 0.5f) list->AddCircle(centre, radius, c, segments, thickness);
}

// `o` is the pad's opacity as a factor; a null `finger` leaves the knob in the centre.
void draw_stick(ImDrawList* list, const Control& c, bool pressed, float o, const ImVec2* finger) {
  const ImVec2 centre(c.x, c.y);
  fill_circle(list, centre, c.w, colour(0x12161E, (pressed ? 0.30f : 0.16f) * o), 48);
  ring(list, centre, c.w - 0.5f, colour(0xEEF4FF, (pressed ? 0.90f : 0.65f) * o), 48, 2.5f);
  ImVec2 knob = centre;
  if (finger) {
    float dx = finger->x - c.x;
    float dy = finger->y - c.y;
    const float length = std::hypot(dx, dy);
    // The knob's radius is 0.36 of the base, so 0.62 keeps it just inside: on a base of 90 its
    // centre moves at most 55.8 and its edge reaches 88.2.
    const float limit = 0.62f * c.w;
    if (length > limit) {
      // Scaling both parts by one factor keeps the direction of the finger while the distance is
      // cut.
      dx *= limit / length;
      dy *= limit / length;
    }
    knob = ImVec2(c.x + dx, c.y + dy);
  }
  fill_circle(list, knob, 0.36f * c.w,
              pressed ? colour(0xF4B860, 0.88f * o) : colour(0xD7E1F0, 0.68f * o), 36);
  ring(list, knob, 0.36f * c.w - 0.5f, colour(0xFFFFFF, 0.88f * o), 36, 1.8f);
}

struct Style {
  ImU32 fill;
  ImU32 border;  // 0: none
  ImU32 text;
};

// The order of the tests decides the colours: exit, then accent, then pressed. A pressed accent
// button therefore brightens instead of turning blue.
Style style_of(const Control& c, bool pressed, float o) {
  float fill_a, border_a, text_a;
  if (c.round) {
    fill_a = c.accent ? (pressed ? 0.92f : 0.78f) * o : (pressed ? 0.56f : 0.34f) * o;
    border_a = (pressed ? 0.98f : 0.72f) * o;
    text_a = (pressed ? 1.0f : 0.92f) * o;
  } else {
    // The floor takes over below an opacity of about 0.67; at 0.15 the product is 0.123 and the
    // fill stays at 0.55.
    fill_a = std::max(0.82f * o, 0.55f);
    border_a = 0.82f;
    text_a = 0.96f;
  }
  if (c.exit_style)
    return {colour(pressed ? 0xCD3A34 : 0xAF3A34, std::max(fill_a, 0.75f)), 0, colour(0xF5F8FF, text_a)};
  if (c.accent)
    return {colour(pressed ? 0xFACD82 : 0xEEB96C, fill_a), colour(0xFFE8B9, border_a),
            colour(0x18181C, std::max(text_a, 0.92f))};
  // This floor holds for round buttons too: at an opacity of 0.15 a pressed one would come to
  // 0.084 and gets 0.65, so a touch still shows on a faint pad.
  if (pressed)
    return {colour(0x509BF5, std::max(fill_a, 0.65f)), colour(0xB4E1FF, border_a), colour(0xF5F8FF, text_a)};
  return {colour(0x161B24, fill_a), colour(0xE6EEFA, border_a), colour(0xF5F8FF, text_a)};
}

ImVec2 measure(ImFont* font, float size, const char* text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
}

void draw_label(ImDrawList* list, const Control& c, const Style& style, float f, float o) {
  if (!c.label || !*c.label) return;
  ImFont* font = ImGui::GetFont();
  // Labels with a caption are not shrunk to the control. The two lines are centred as one block,
  // the caption starting at 0.92 of the label's height so that they sit close.
  if (c.caption) {
    const float label_size = 0.92f * f;
    const float caption_size = 0.54f * f;
    const ImVec2 a = measure(font, label_size, c.label);
    const ImVec2 b = measure(font, caption_size, c.caption);
    const float top = c.y - (a.y + 0.9f * b.y) / 2;
    if (visible(style.text)) list->AddText(font, label_size, ImVec2(c.x - a.x / 2, top), style.text, c.label);
    const ImU32 caption = c.accent ? IM_COL32(0x24, 0x20, 0x1A, 0xEB) : colour(0xE1E8F5, 0.85f * o);
    if (visible(caption))
      list->AddText(font, caption_size, ImVec2(c.x - b.x / 2, top + 0.92f * a.y), caption, c.caption);
    return;
  }
  // Shrunk to fit the control: first its width, then its height.
  float size = (c.round ? 0.92f : 0.78f) * f;
  ImVec2 extent = measure(font, size, c.label);
  // `w` is the radius of a round control, so 1.65 of it is about 83% of the diameter.
  const float max_w = c.round ? 1.65f * c.w : 0.88f * c.w;
  if (extent.x > max_w && extent.x > 1.0f) {
    size *= max_w / extent.x;
    extent = measure(font, size, c.label);
  }
  const float max_h = c.round ? 1.65f * c.w : 0.68f * c.h;
  if (extent.y > max_h && extent.y > 1.0f) {
    size *= max_h / extent.y;
    extent = measure(font, size, c.label);
  }
  if (visible(style.text))
    list->AddText(font, size, ImVec2(c.x - extent.x / 2, c.y - extent.y / 2), style.text, c.label);
}

}  // namespace

// SERVICE and TEST also light from the block, so they can be lit with no finger on them; other
// controls light by touch alone.
bool VirtualGamepad::pressed(const Control& control, const TouchPad& block) const {
  if (first_touch(control.type)) return true;
  return (control.type == touch_service && block.service) || (control.type == touch_test && block.test);
}

void VirtualGamepad::draw_controls(const Config& config, const std::vector<Control>& controls,
                                   const TouchPad& block) const {
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const float o = float(std::clamp<u32>(config.virtual_gamepad_opacity, 15, 100)) / 100.0f;
  const float f = std::max(0.85f * ImGui::GetFontSize(), 16.0f);
  for (const Control& c : controls) {
    const bool down = pressed(c, block);
    if (c.type == touch_left_stick || c.type == touch_right_stick) {
      const Touch* t = first_touch(c.type);
      // This copy has to live until draw_stick returns, because the call gets its address.
      const ImVec2 finger = t ? ImVec2(t->x, t->y) : ImVec2();
      draw_stick(list, c, down, o, t ? &finger : nullptr);
      continue;
    }
    const Style style = style_of(c, down, o);
    if (c.round) {
      fill_circle(list, ImVec2(c.x, c.y), c.w, style.fill, 36);
      ring(list, ImVec2(c.x, c.y), c.w - 0.5f, style.border, 36, 2.2f);
    } else {
      const ImVec2 p0(c.x - c.w / 2, c.y - c.h / 2);
      const ImVec2 p1(c.x + c.w / 2, c.y + c.h / 2);
      if (visible(style.fill)) list->AddRectFilled(p0, p1, style.fill, 0.45f * c.h);
      // Only round buttons use the border of the accent style; accent and exit rectangles go
      // without an outline.
      if (!c.accent && !c.exit_style && visible(style.border))
        list->AddRect(p0, p1, style.border, 0.45f * c.h, 0, 1.8f);
    }
    draw_label(list, c, style, f, o);
  }
}

}  // namespace vrn::osd
