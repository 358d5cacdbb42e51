#pragma once
// A geometrizer fed from a display list the test builds, and the frame it
// fills.
#include <vector>

#include "hw/model2/geometrizer.h"
#include "hw/model2/render_frame.h"
#include "tests/tools/geo_list/geo_list.h"

namespace vrn::hw::test {

using vrn::test::fbits;
using vrn::test::GeoHeader;
using vrn::test::GeoList;
using vrn::test::GeoModel;
using vrn::test::GeoPoint;

struct GeoRig {
  Geometrizer geo;
  GeoList list;
  RenderFrame frame;

  GeoRig() {
    geo.reset();
    geo.set_list_ram(list.ram);
  }
  RenderFrame& run() {
    geo.execute_list(frame);
    return frame;
  }
  // The whole 496 x 384 picture, every centre in its middle.
  GeoList& full_window() { return list.window(0, 0, 495, 383, 248, 192); }
};

// The eye-space corner a direct polygon needs to reach screen position
// (sx, sy) at depth z, for a centre (cx, cy) and no display offsets.
inline GeoPoint on_screen(float sx, float sy, float z, float cx = 248.0f, float cy = 192.0f) {
  return {(sx - cx) * z, (384.0f - cy - sy) * z, z};
}

using vrn::test::direct_light;

// Every field and every corner's bits alike.
inline bool same_polygon(const RenderPolygon& a, const RenderPolygon& b) {
  for (size_t k = 0; k < a.vertices.size(); ++k) {
    const RenderVertex& u = a.vertices[k];
    const RenderVertex& v = b.vertices[k];
    for (auto f : {&RenderVertex::x, &RenderVertex::y, &RenderVertex::z, &RenderVertex::u, &RenderVertex::v,
                   &RenderVertex::w}) {
      if (fbits(u.*f) != fbits(v.*f)) return false;
    }
  }
  return a.count == b.count && a.flags == b.flags && a.tone == b.tone && a.texture == b.texture &&
         a.color == b.color && a.light == b.light && a.lod == b.lod && a.clip_x0 == b.clip_x0 &&
         a.clip_y0 == b.clip_y0 && a.clip_x1 == b.clip_x1 && a.clip_y1 == b.clip_y1 &&
         a.window == b.window && a.flat_color == b.flat_color;
}

inline GeoHeader header(bool quad, u32 link = 2, u32 sort = 1, i32 step = 0, bool two_sided = true) {
  GeoHeader h;
  h.quad = quad;
  h.link = link;
  h.sort = sort;
  h.step = step;
  h.two_sided = two_sided;
  return h;
}

// A square on screen from (x0, y0) to (x1, y1) at depth z, as one direct
// polygon command.
inline GeoList& square(GeoList& list, float x0, float y0, float x1, float y1, float z, GeoHeader h = header(true),
                u32 light = direct_light(0)) {
  list.direct(0x800000, 0x800000, on_screen(x0, y0, z), on_screen(x1, y0, z));
  list.polygon(h, light, 0, on_screen(x0, y1, z), on_screen(x1, y1, z)).direct_end();
  return list;
}

inline bool same_polygons(const RenderFrame& a, const RenderFrame& b) {
  if (a.polygons.size() != b.polygons.size()) return false;
  for (size_t i = 0; i < a.polygons.size(); ++i) {
    if (!same_polygon(a.polygons[i], b.polygons[i])) return false;
  }
  return true;
}

}  // namespace vrn::hw::test
