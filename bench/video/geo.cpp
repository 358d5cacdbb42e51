// The geometrizer's pass at vertical blank: object commands that transform,
// light, clip and sort quadrilateral strips, then the bucket clear and the
// flush into the render frame, at three scene sizes.
#include <cstdio>
#include <string>

#include "hw/model2/geometrizer.h"
#include "tests/tools/geo_list/geo_list.h"
#include "video_bench.h"

namespace {

using vrn::u32;
using vrn::test::GeoHeader;
using vrn::test::GeoList;
using vrn::test::GeoModel;
using vrn::test::GeoPoint;

constexpr u32 strip_quads = 1024;

// A strip of quadrilaterals down the picture, each sharing its lower edge
// with the next, with a ripple in depth so normals and keys vary.
GeoModel strip_model() {
  const float half_width = 50.0f;
  const float height = 80.0f;
  auto depth = [](u32 row) { return float(row % 7) * 0.5f; };
  GeoModel model({-half_width, -height / 2, depth(0)}, {half_width, -height / 2, depth(0)});
  GeoHeader h;  // quadrilateral, link type 2, sorted by nearest corner, two-sided
  for (u32 i = 1; i <= strip_quads; ++i) {
    const float y = -height / 2 + height * float(i) / float(strip_quads);
    model.record(h, {0, 0, -1}, {-half_width, y, depth(i)}, {half_width, y, depth(i)});
  }
  model.end();
  return model;
}

// Loads the engine state and the model once; the list of a pass is then the
// window, the registers and the object commands.
GeoList scene(u32 polygons) {
  GeoList list;
  list.window(0, 0, 495, 383, 248, 192)
      .focus(400.0f, 400.0f)
      .light(0.3f, 0.4f, -0.866f)
      .attributes(0, {{GeoList::attribute(180, 40, 120, 4), vrn::test::fbits(1.0f)}})
      .lod_scale(1.0f)
      .mode(3)
      .zsort(64.0f);
  for (u32 done = 0, n = 0; done < polygons; done += n) {
    n = std::min(strip_quads, polygons - done);
    list.matrix(GeoList::translate(float(done % 3) * 4.0f - 4.0f, 0.0f, 100.0f + float(done % 5)));
    list.object(0x800000, 0x800100, 0, n);
  }
  list.end();
  return list;
}

}  // namespace

VRN_VIDEO_BENCH(geo) {
  vrn::hw::Geometrizer geo;
  geo.reset();
  std::vector<vrn::u8> param_rom(0x10000, 0);
  geo.set_param_rom(param_rom);

  // A one-time list that uploads the model into object RAM A.
  GeoList setup;
  setup.upload(false, 0, strip_model().words).end();
  vrn::hw::RenderFrame frame;
  geo.set_list_ram(setup.ram);
  geo.execute_list(frame);

  for (u32 polygons : {1000u, 10000u, 32768u}) {
    const GeoList list = scene(polygons);
    geo.set_list_ram(list.ram);
    geo.execute_list(frame);
    if (frame.polygons.size() != polygons) {
      std::fprintf(stderr, "geo: the scene of %u polygons gave %zu\n", polygons, frame.polygons.size());
      return;
    }
    const double seconds = vrn::bench::time_per_call(options.seconds, [&] { geo.execute_list(frame); });
    vrn::bench::report_frame_time("geo " + std::to_string(polygons) + " polygons", seconds);
  }
}
