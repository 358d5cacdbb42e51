// Sorting, clipping, projection and the output of the pending polygons.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "hw/model1/model1_display_list.h"

namespace vrn::hw {

namespace {

// Takes the polygons a view port has gathered, orders them by depth and writes them out as
// pixel-space pieces of at most 8 corners. flush sorts indices and hands each polygon to
// clip_project, which cuts it in view space, swapping two outlines from plane to plane, and
// projects what is left. emit then works on screen positions alone: it widens thin shapes, splits
// the outline into a fan and has fill_clip stamp each piece with the current window. The view port
// must be pushed before its polygons are flushed, since they refer to it by index.
constexpr float near_z = 0.001f;

struct Point {
  float x, y;
};

// Corners in view space, at most 16 out of any plane.
struct Outline {
  std::array<Model1Vertex, Model1DisplayList::max_clip_corners> v;
  u32 n = 0;
};

// Keeps the corners on the plane's positive side and inserts the crossing
// point on each edge that changes side; stops reading once 15 are out.
template <typename Value>
void clip_plane(const Outline& in, Outline& out, Value value) {
  out.n = 0;
  // One step can add two corners, the kept one and a crossing, so starting a step only below 15
  // keeps the count within the 16 slots.
  for (u32 i = 0; i < in.n && out.n < Model1DisplayList::max_clip_corners - 1; ++i) {
    const Model1Vertex& a = in.v[i];
    const Model1Vertex& b = in.v[(i + 1) % in.n];
    const float va = value(a), vb = value(b);
    if (va >= 0.0f) out.v[out.n++] = a;
    if ((va >= 0.0f) != (vb >= 0.0f)) {
      // The signs differ here, so the divisor is not zero. With va = 3 and vb = -1, t is 0.75,
      // three quarters of the way from a to b.
      const float t = va / (va - vb);
      Model1Vertex p;
      p.x = a.x + t * (b.x - a.x);
      p.y = a.y + t * (b.y - a.y);
      p.z = a.z + t * (b.z - a.z);
      // Only the view-space position is interpolated; sx and sy stay zero until clip_project fills
      // them after the last plane.
      out.v[out.n++] = p;
    }
  }
}

bool near_point(Point a, Point b, float within) {
  return std::fabs(a.x - b.x) < within && std::fabs(a.y - b.y) < within;
}

}  // namespace

// A null frame drops the pending polygons without drawing them.
void Model1DisplayList::flush(RenderFrame* frame) {
  if (frame) {
    m_sort_order.resize(m_polygons.size());
    std::iota(m_sort_order.begin(), m_sort_order.end(), 0u);
    // A depth that is not a number (from a bad list) sorts as the nearest,
    // so the order stays a strict one.
    auto key = [this](u32 i) {
      const float d = m_polygons[i].depth;
      return std::isnan(d) ? -INFINITY : d;
    };
    // Stable, so polygons of equal depth keep the order in which the list made them.
    std::stable_sort(m_sort_order.begin(), m_sort_order.end(),
                     [&](u32 a, u32 b) { return key(a) > key(b); });
    for (u32 index : m_sort_order) clip_project(m_polygons[index], *frame);
  }
  // The three go together: polygons hold indices into the vertices and view ports, so clearing
  // just one would leave indices that point at nothing.
  m_polygons.clear();
  m_vertices.clear();
  m_viewports.clear();
}

void Model1DisplayList::clip_project(const Model1Polygon& polygon, RenderFrame& frame) {
  Outline a, b;
  for (u32 c : {polygon.c0, polygon.c1, polygon.c2, polygon.c3}) a.v[a.n++] = m_vertices[c];
  if (polygon.screen_space) {
    emit(std::span(a.v.data(), a.n), polygon.colour, polygon.stippled, frame);
    return;
  }
  const Model1Viewport& view = m_viewports[polygon.viewport];
  const auto near = [](const Model1Vertex& v) { return v.z - near_z; };
  // Each function is zero or more on the visible side. With slope_top 0.5 and z = 10, corners up
  // to y = 5 stay.
  const auto top = [&](const Model1Vertex& v) { return v.z * view.slope_top - v.y; };
  const auto bottom = [&](const Model1Vertex& v) { return v.y - v.z * view.slope_bottom; };
  const auto left = [&](const Model1Vertex& v) { return v.x - v.z * view.slope_left; };
  const auto right = [&](const Model1Vertex& v) { return v.z * view.slope_right - v.x; };
  Outline* in = &a;
  Outline* out = &b;
  auto plane = [&](auto value) {
    if (in->n < 2) return false;
    clip_plane(*in, *out, value);
    std::swap(in, out);
    return true;
  };
  // The near plane comes first, so that the slope tests and the later division by z see corners in
  // front of the eye.
  if (!plane(near) || !plane(top) || !plane(bottom) || !plane(left) || !plane(right)) return;
  if (in->n < 2) return;
  for (u32 i = 0; i < in->n; ++i) {
    Model1Vertex& v = in->v[i];
    v.sx = v.x / v.z * view.focal_x + view.offset_x + m_center_x + polygon.x_shift;
    // Subtracted because view y points up and screen y down: y/z = 0.5, focal_y 400, no offset and
    // a centre of 192 give -8.
    v.sy = m_center_y - (v.y / v.z * view.focal_y + view.offset_y);
  }
  emit(std::span(in->v.data(), in->n), polygon.colour, polygon.stippled, frame);
}

void Model1DisplayList::emit(std::span<const Model1Vertex> corners, u32 colour, bool stippled,
                             RenderFrame& frame) {
  if (corners.empty()) return;
  std::array<Point, 32> outline;
  u32 n = 0;

  // Distinct points, up to three.
  Point distinct[3];
  u32 count = 0;
  for (const Model1Vertex& v : corners) {
    const Point p{v.sx, v.sy};
    bool seen = false;
    // Corners less than half a pixel apart on both axes count as one, which tells a point or a
    // line from a real area; three distinct ones settle it.
    for (u32 k = 0; k < count && !seen; ++k) seen = near_point(p, distinct[k], 0.5f);
    if (!seen) distinct[count++] = p;
    if (count == 3) break;
  }

  // A polygon that shrank to a point becomes a square one pixel wide, so it does not vanish.
  if (count == 1) {
    const Point c = distinct[0];
    outline[n++] = {c.x - 0.5f, c.y - 0.5f};
    outline[n++] = {c.x + 0.5f, c.y - 0.5f};
    outline[n++] = {c.x + 0.5f, c.y + 0.5f};
    outline[n++] = {c.x - 0.5f, c.y + 0.5f};
  } else if (count == 2) {
    const Point p0 = distinct[0], p1 = distinct[1];
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0.0f)) return;
    // t and u are half a pixel along the line's y and x directions. From (0,0) to (4,0) they are 0
    // and 0.5, and the result is the rectangle from (-0.5,-0.5) to (4.5,0.5).
    const float t = (p1.y - p0.y) / length * 0.5f;
    const float u = (p1.x - p0.x) / length * 0.5f;
    outline[n++] = {p0.x - t - u, p0.y + u - t};
    outline[n++] = {p0.x + t - u, p0.y - t - u};
    outline[n++] = {p1.x + t + u, p1.y + t - u};
    outline[n++] = {p1.x + u - t, p1.y + t + u};
  } else {
    // Corners that repeat the previous one are dropped (the first is
    // compared with the last input corner).
    std::array<Point, max_clip_corners> kept;
    u32 k = 0;
    Point previous{corners.back().sx, corners.back().sy};
    for (const Model1Vertex& v : corners) {
      const Point p{v.sx, v.sy};
      if (k > 0) previous = kept[k - 1];
      if (near_point(p, previous, 0.001f)) continue;
      if (k == max_clip_corners) break;
      kept[k++] = p;
    }
    if (k < 3) {
      if (corners.size() < 3) return;
      for (const Model1Vertex& v : corners.first(std::min<size_t>(corners.size(), max_clip_corners)))
        outline[n++] = {v.sx, v.sy};
    } else {
      // Half a pixel outwards, so that thin polygons still cover the pixels
      // their edges cross.
      Point c{0.0f, 0.0f};
      for (u32 i = 0; i < k; ++i) {
        c.x += kept[i].x;
        c.y += kept[i].y;
      }
      c.x /= float(k);
      c.y /= float(k);
      auto normal = [&](Point from, Point to) {
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        Point nrm = length > 0.0f ? Point{dy / length, -dx / length} : Point{0.0f, 0.0f};
        const Point mid{(from.x + to.x) * 0.5f - c.x, (from.y + to.y) * 0.5f - c.y};
        // Turned away from the centre, so the outline may run either way round.
        if (mid.x * nrm.x + mid.y * nrm.y < 0.0f) nrm = {-nrm.x, -nrm.y};
        return nrm;
      };
      for (u32 i = 0; i < k; ++i) {
        const Point prev = kept[(i + k - 1) % k], here = kept[i], next = kept[(i + 1) % k];
        const Point n1 = normal(prev, here), n2 = normal(here, next);
        // f is one plus the cosine between the two edge normals. Normals (1,0) and (0,1) give f =
        // 1 and an offset of (0.5,0.5); equal normals give f = 2 and half a pixel straight out.
        const float f = 1.0f + n1.x * n2.x + n1.y * n2.y;
        Point offset{0.0f, 0.0f};
        if (f > 0.001f) {
          offset = {(n1.x + n2.x) * 0.5f / f, (n1.y + n2.y) * 0.5f / f};
          const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y);
          // Sharp corners would shoot far out as f nears zero, so the offset is held to one pixel;
          // at 0.001 or less the corner is not moved.
          if (length > 1.0f) offset = {offset.x / length, offset.y / length};
        }
        outline[n++] = {here.x + offset.x, here.y + offset.y};
      }
    }
  }

  // A corner the list made infinite or not a number draws nothing.
  for (u32 i = 0; i < n; ++i)
    if (!std::isfinite(outline[i].x) || !std::isfinite(outline[i].y)) return;

  // A fan of polygons of at most 8 corners: 0-7, then 0, 7, 8-13, ...
  const float e = float(m_extra_width);
  u32 next = 0;
  while (next < n) {
    // Checked for each piece, so a fan can be cut part way; the pieces already written stay in the
    // frame.
    if (m_pass_polygons >= polygon_cap) {
      below_cap();
      return;
    }
    RenderPolygon& out = frame.add_polygon();
    ++m_pass_polygons;
    u32 c = 0;
    auto put = [&](Point p) {
      out.vertices[c].x = e + p.x;
      out.vertices[c].y = p.y;
      out.vertices[c].z = 1.0f;
      ++c;
    };
    if (next == 0) {
      while (c < 8 && next < n) put(outline[next++]);
    } else {
      put(outline[0]);
      // Repeating the last corner of the previous piece leaves no gap between them. 16 corners
      // give 0-7, then 0, 7, 8-13, then 0, 13, 14, 15.
      put(outline[next - 1]);
      while (c < 8 && next < n) put(outline[next++]);
    }
    out.count = u8(c);
    out.flags = stippled ? RenderPolygon::stippled : 0;
    out.flat_color = i32(colour | 0x80000000u);
    fill_clip(out);
  }
}

void Model1DisplayList::fill_clip(RenderPolygon& polygon) const {
  const i32 e = i32(m_extra_width);
  const i32 width = 496 + 2 * e;
  i32 x0 = m_left + (m_left >= 1 ? e : 0);
  // The right edge is inclusive in the registers and exclusive here. With 50 extra columns a side,
  // a full window 0-495 becomes 0-596, while an inner one 100-299 just moves to 150-350, as its
  // polygons do.
  i32 x1 = m_right + 1 + e + (m_right >= 495 ? e : 0);
  i32 y0 = m_top;
  i32 y1 = m_bottom + 1;
  x0 = std::clamp(x0, 0, width);
  x1 = std::clamp(x1, 0, width);
  y0 = std::clamp(y0, 0, 384);
  y1 = std::clamp(y1, 0, 384);
  // An inverted window becomes an empty one instead of having a negative size.
  x1 = std::max(x1, x0);
  y1 = std::max(y1, y0);
  polygon.clip_x0 = i16(x0);
  polygon.clip_y0 = i16(y0);
  polygon.clip_x1 = i16(x1);
  polygon.clip_y1 = i16(y1);
}

}  // namespace vrn::hw
