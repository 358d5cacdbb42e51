// The end of a pass: the pooled polygons, in eye space, become screen-space
// records in drawing order. The picture's front is the last window of the
// frame, so windows are emitted from the last down to 0, and within a window
// the nearer depth keys first.
#include <algorithm>
#include <cmath>

#include "hw/model2/geometrizer.h"

namespace vrn::hw {
namespace {

using Floats = float __attribute__((vector_size(16)));

// A polygon drawn edge to edge across the 4:3 picture (a sky, a backdrop) is
// pulled out to the edges of the wide one. One with an undefined x is left
// as it is.
void stretch_across(RenderPolygon& poly, float left_edge, float right_edge, float width) {
  float x_min = poly.vertices[0].x;
  float x_max = x_min;
  for (u32 k = 0; k < poly.count; ++k) {
    const float x = poly.vertices[k].x;
    if (std::isnan(x)) return;
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
  }
  if (!(std::fabs(x_min - left_edge) <= 1.0f && std::fabs(x_max - right_edge) <= 1.0f)) return;
  for (u32 k = 0; k < poly.count; ++k) {
    float& x = poly.vertices[k].x;
    if (std::fabs(x - left_edge) <= 1.0f) {
      x = 0.0f;
    } else if (std::fabs(x - right_edge) <= 1.0f) {
      x = width;
    }
  }
}

}  // namespace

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
  // After more than 255 windows the counter has wrapped: windows 256 and up
  // share the low numbers, and the older windows above the counter still
  // hold polygons, drawn behind all of those.
  const u32 layer_count = r.windows_wrapped() ? 256u : u32(r.window_counter()) + 1;
  m_layers.resize(layer_count);
  for (auto& layer : m_layers) layer.clear();
  for (u32 key = r.key_min(); key <= r.key_max(); ++key) {
    for (u32 i = r.bucket_head(key); i; i = r.next_in_bucket(i - 1))
      m_layers[r.window_of(i - 1)].push_back(i - 1);
  }

  const i32 e = m_extra_width;
  const i32 width = 496 + 2 * e;
  const float left_edge = float(e);
  const float right_edge = float(e + 496);
  const bool stretch = e > 0 && m_stretch;
  // The smallest normal single keeps a corner on the eye plane finite.
  constexpr float z_bias = 1.1754944e-38f;
  constexpr size_t prefetch_distance = 4;

  // Each record is built aside and appended whole, so the frame's memory is
  // written once. Two builds alternate, and a record is appended only after
  // the next one is built: copying a record at once would read it back while
  // its many small stores are still on their way.
  std::array<RenderPolygon, 2> builds;
  builds[0].count = builds[1].count = 8;  // so their unused corners are cleared
  u32 built = 0;
  for (u32 turn = 0; turn < layer_count; ++turn) {
    const u32 window = (r.window_counter() - turn) & 0xFF;  // the last window first
    const std::vector<u32>& layer = m_layers[window];
    for (size_t j = 0; j < layer.size(); ++j) {
      // Buckets interleave the entries of many models, so entries and then
      // their corners are fetched ahead of their turn.
      if (j + 2 * prefetch_distance < layer.size())
        __builtin_prefetch(&r.entry(layer[j + 2 * prefetch_distance]));
      if (j + prefetch_distance < layer.size()) {
        const GeoPolygon& ahead = r.entry(layer[j + prefetch_distance]);
        const char* c = reinterpret_cast<const char*>(r.corners(ahead));
        const u32 bytes = ahead.count * sizeof(GeoCorner);
        for (u32 line = 0; line < bytes + 63; line += 64) __builtin_prefetch(c + line);
      }
      const GeoPolygon* p = &r.entry(layer[j]);
      const GeoCorner* corners = r.corners(*p);
      RenderPolygon& out = builds[built & 1];
      // Corners past the count stay zero from this build's last record.
      for (u32 k = p->count; k < out.count; ++k) out.vertices[k] = RenderVertex{};
      const float origin_x = float(p->center[0] + m_x_shift + e);
      const float origin_y = float(m_y_shift - p->center[1] + 384);
      out.count = p->count;
      // Four corners at a time: the same divisions, side by side.
      for (u32 k = 0; k < p->count; k += 4) {
        const GeoCorner* c = corners + k;
        const Floats x = {c[0].x, c[1].x, c[2].x, c[3].x};
        const Floats y = {c[0].y, c[1].y, c[2].y, c[3].y};
        const Floats z = {c[0].z, c[1].z, c[2].z, c[3].z};
        const Floats zz = z + z_bias;
        const Floats sx = x / zz + origin_x;
        const Floats sy = origin_y - y / zz;
        const u32 lanes = std::min(4u, p->count - k);
        for (u32 i = 0; i < lanes; ++i) {
          RenderVertex& v = out.vertices[k + i];
          v.x = sx[i];
          v.y = sy[i];
          v.z = c[i].z;
          v.u = c[i].u;
          v.v = c[i].v;
        }
      }
      if (stretch) stretch_across(out, left_edge, right_edge, float(width));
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
      if (built++) frame.polygons.push_back(builds[built & 1]);  // the previous record
    }
  }
  frame.polygons.push_back(builds[(built - 1) & 1]);
}

}  // namespace vrn::hw
