// The end of a pass: the pooled polygons, in eye space, become screen-space
// records in drawing order. The picture's front is the last window of the
// frame, so windows are emitted from the last down to 0, and within a window
// the nearer depth keys first.
#include <algorithm>
#include <cmath>

#include "hw/model2/geometrizer.h"

namespace vrn::hw {

void Geometrizer::flush_to_frame(RenderFrame& frame) {
  const GeoRasterizer& r = m_rasterizer;
  frame.sorted = r.pool_count();
  frame.culled = m_culled;
  frame.clipped_out = m_clipped_out;
  frame.extra_width = u32(m_extra_width);

  m_stats.list_start = m_list_start;
  m_stats.center_select = r.center_select();
  m_stats.z_clip = r.z_clip();
  m_stats.z_sort = r.zsort_ref();
  m_stats.mode = m_engine.mode();
  m_stats.lod_scale = m_engine.lod_scale();
  m_stats.focus_x = m_engine.focus()[0];
  m_stats.focus_y = m_engine.focus()[1];
  m_stats.light_x = m_engine.light()[0];
  m_stats.light_y = m_engine.light()[1];
  m_stats.light_z = m_engine.light()[2];
  m_stats.window_x0 = r.window()[0];
  m_stats.window_y0 = r.window()[1];
  m_stats.window_x1 = r.window()[2];
  m_stats.window_y1 = r.window()[3];
  for (u32 c = 0; c < 4; ++c) m_stats.centers[c] = {r.centers()[c][0], r.centers()[c][1]};
  frame.stats = m_stats;

  if (r.pool_count() == 0) return;
  frame.polygons.reserve(r.pool_count());
  m_layers.resize(size_t(r.window_counter()) + 1);
  for (auto& layer : m_layers) layer.clear();
  for (u32 key = r.key_min(); key <= r.key_max(); ++key) {
    for (const GeoPolygon* p = r.bucket(key); p; p = p->next) m_layers[p->window].push_back(p);
  }

  const i32 e = m_extra_width;
  const i32 width = 496 + 2 * e;
  const float left_edge = float(e);
  const float right_edge = float(e + 496);
  const bool stretch = e > 0 && m_stretch;
  // The smallest normal single keeps a corner on the eye plane finite.
  constexpr float z_bias = 1.1754944e-38f;

  for (i32 window = r.window_counter(); window >= 0; --window) {
    for (const GeoPolygon* p : m_layers[size_t(window)]) {
      RenderPolygon& out = frame.add_polygon();
      const float origin_x = float(p->center[0] + m_x_shift + e);
      const float origin_y = float(m_y_shift - p->center[1] + 384);
      out.count = p->count;
      bool all_defined = true;
      float x_min = 0.0f, x_max = 0.0f;
      for (u32 k = 0; k < p->count; ++k) {
        const RenderVertex& c = p->corners[k];
        RenderVertex& v = out.vertices[k];
        const float zz = c.z + z_bias;
        v.x = c.x / zz + origin_x;
        v.y = origin_y - c.y / zz;
        v.z = c.z;
        v.u = c.u;
        v.v = c.v;
        all_defined &= !std::isnan(v.x);
        if (k == 0 || v.x < x_min) x_min = v.x;
        if (k == 0 || v.x > x_max) x_max = v.x;
      }
      // A polygon drawn edge to edge across the 4:3 picture (a sky, a
      // backdrop) is pulled out to the edges of the wide one.
      if (stretch && all_defined && std::fabs(x_min - left_edge) <= 1.0f &&
          std::fabs(x_max - right_edge) <= 1.0f) {
        for (u32 k = 0; k < p->count; ++k) {
          float& x = out.vertices[k].x;
          if (std::fabs(x - left_edge) <= 1.0f) {
            x = 0.0f;
          } else if (std::fabs(x - right_edge) <= 1.0f) {
            x = float(width);
          }
        }
      }
      out.flags = p->header[0];
      out.tone = p->header[1];
      out.texture = p->header[2];
      out.color = p->header[3];
      out.light = p->light;
      out.lod = p->lod;
      out.window = p->window;
      const i32 x0 = p->window_rect[0], y0 = p->window_rect[1];
      const i32 x1 = p->window_rect[2], y1 = p->window_rect[3];
      out.clip_x0 = i16(std::clamp(m_x_shift + e + x0, 0, width));
      out.clip_y0 = i16(std::clamp(m_y_shift + 384 - y1, 0, 384));
      out.clip_x1 = i16(std::max(std::clamp(m_x_shift + e + x1, 0, width), i32(out.clip_x0)));
      out.clip_y1 = i16(std::max(std::clamp(m_y_shift + 384 - y0, 0, 384), i32(out.clip_y0)));
    }
  }
}

}  // namespace vrn::hw
