/*
 * Draws each pictogram as a few ImGui draw-list strokes and fills, picked by a kind number. Shapes
 * are laid out on a grid whose origin is the icon's centre and whose edges lie at -1 and 1, with y
 * pointing down. Positions are therefore in half sizes, while radii and corner roundings are
 * fractions of the full size. Nothing is kept between calls.
 */
#include "gui/icons.h"

#include <cmath>

namespace vrn::osd {
namespace {

// Skips dots that are fully transparent or under half a pixel in radius: at size 6, a 0.07 dot
// (0.42 px) is dropped and a 0.09 dot (0.54 px) is drawn.
void dot(ImDrawList* list, ImVec2 centre, float radius, ImU32 colour) {
  if ((colour >> 24) == 0 || radius < 0.5f) return;
  list->AddCircleFilled(centre, radius, colour, 0);
}

}  // namespace

void draw_icon(ImDrawList* list, int kind, ImVec2 centre, float size, ImU32 colour, float thickness) {
  const float x = centre.x;
  const float y = centre.y;
  const float h = size / 2.0f;
  const float t = thickness;
  // With centre (100, 50) and size 20, h is 10 and p(-1, -0.8f) gives (90, 42).
  const auto p = [&](float dx, float dy) { return ImVec2(x + dx * h, y + dy * h); };
  switch (kind) {
    case icon_display:
      list->AddRect(p(-1, -0.8f), p(1, 0.5f), colour, 0.08f * size, 0, t);
      list->AddLine(p(-0.45f, 0.9f), p(0.45f, 0.9f), colour, t);
      list->AddLine(p(0, 0.5f), p(0, 0.9f), colour, t);
      break;
    case icon_audio: {
      const ImVec2 cone[] = {p(-1, -0.35f), p(-0.45f, -0.35f), p(0.15f, -0.9f),
                             p(0.15f, 0.9f), p(-0.45f, 0.35f), p(-1, 0.35f)};
      list->AddPolyline(cone, 6, colour, ImDrawFlags_Closed, t);
      // The middle point only pulls the curve, which bulges to x = 0.725, not 0.95.
      list->AddBezierQuadratic(p(0.5f, -0.5f), p(0.95f, 0), p(0.5f, 0.5f), colour, t, 0);
      break;
    }
    case icon_input:
      list->AddRect(p(-1, -0.5f), p(1, 0.55f), colour, 0.22f * size, 0, t);
      dot(list, p(-0.5f, 0), 0.09f * size, colour);
      dot(list, p(0.45f, -0.15f), 0.07f * size, colour);
      dot(list, p(0.7f, 0.15f), 0.07f * size, colour);
      break;
    case icon_hotkeys:
      list->AddRect(p(-1, -0.6f), p(1, 0.6f), colour, 0.08f * size, 0, t);
      for (int i = 0; i < 3; ++i) {
        list->AddRectFilled(p(0.55f * float(i) - 0.7f, -0.3f), p(0.55f * float(i) - 0.4f, -0.05f), colour);
      }
      list->AddLine(p(-0.55f, 0.3f), p(0.55f, 0.3f), colour, t);
      break;
    case icon_link:
      // The radius is 0.44 in grid units, so this ring ends at -0.11 and the bar from -0.25
      // overlaps both rings.
      list->AddCircle(p(-0.55f, 0), 0.22f * size, colour, 0, t);
      list->AddCircle(p(0.55f, 0), 0.22f * size, colour, 0, t);
      list->AddLine(p(-0.25f, 0), p(0.25f, 0), colour, t);
      break;
    case icon_paths: {
      const ImVec2 folder[] = {p(-1, 0.75f), p(-1, -0.6f), p(-0.3f, -0.6f),
                               p(-0.05f, -0.3f), p(1, -0.3f), p(1, 0.75f)};
      list->AddPolyline(folder, 6, colour, ImDrawFlags_Closed, t);
      break;
    }
    case icon_states:
      list->AddRect(p(-0.9f, -0.9f), p(0.9f, 0.9f), colour, 0.08f * size, 0, t);
      list->AddRect(p(-0.5f, -0.9f), p(0.45f, -0.3f), colour, 0, 0, t);
      list->AddRectFilled(p(-0.5f, 0.2f), p(0.5f, 0.9f), colour);
      break;
    case icon_system:
      list->AddCircle(centre, 0.28f * size, colour, 0, t);
      for (int k = 0; k < 8; ++k) {
        // Rays stand 45 degrees apart and start at 0.55, just inside the hub's edge at 0.56.
        const float a = float(k) * 3.14159265f / 4.0f;
        list->AddLine(p(0.55f * std::cos(a), 0.55f * std::sin(a)), p(0.95f * std::cos(a), 0.95f * std::sin(a)),
                      colour, t);
      }
      break;
    case icon_about:
      list->AddCircle(centre, 0.46f * size, colour, 0, t);
      list->AddLine(p(0, -0.1f), p(0, 0.55f), colour, t);
      // Sized from the stroke, so the dot keeps its proportion to the stem.
      dot(list, p(0, -0.5f), 0.9f * t, colour);
      break;
    case icon_chevron_down:
      list->AddLine(p(-0.5f, -0.3f), p(0, 0.3f), colour, t);
      list->AddLine(p(0, 0.3f), p(0.5f, -0.3f), colour, t);
      break;
    case icon_cross: {
      const float d = 0.6f;
      list->AddLine(p(-d, -d), p(d, d), colour, t);
      list->AddLine(p(-d, d), p(d, -d), colour, t);
      break;
    }
    case icon_help:
      list->AddCircle(centre, 0.48f * size, colour, 0, t);
      list->AddBezierQuadratic(p(-0.3f, -0.3f), p(0.3f, -0.55f), p(0, 0.05f), colour, t, 0);
      dot(list, p(0, 0.5f), 0.9f * t, colour);
      break;
    default: break;
  }
  // Runs for unknown kinds too, so points a caller had already put on the path are lost.
  list->PathClear();
}

}  // namespace vrn::osd
