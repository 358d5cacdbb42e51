// The software rasteriser's frame: bands of 8 rows, each cleared, fogged,
// drawn group by group (opaque range, then the two translucent ranges) and
// composed between the 2D layers on its own; then the line-of-sight record.
// A triangle's pixels are drawn in soft_shade.cpp.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "render/model3/soft_renderer.h"

namespace vrn::render::model3 {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The upper limit is the largest float below 2^31, so the cast stays in range even for an
// infinity. NaN is tested first because clamp would hand it through to the cast.
i32 to_int(float x) {
  if (std::isnan(x)) return 0;
  return i32(std::clamp(x, -2147483648.0f, 2147483520.0f));
}

}  // namespace

// The test is worded so that a NaN alpha also leaves the destination alone. Example: red at alpha
// 0.5 over 0xFF000000 gives red 0.5, stored as 128, and alpha 0.25 + 0.5 = 0.75, stored as 191:
// 0xBF000080.
u32 blend_over(const Rgba& src, u32 dst) {
  if (!(src.a > 0.0f)) return dst;
  const Rgba d = unpack_rgba8(dst);
  const float a = src.a;
  const float k = 1.0f - a;
  return pack_rgba8(src.r * a + d.r * k, src.g * a + d.g * k, src.b * a + d.b * k, a * a + d.a * k);
}

// All per-frame members are set here before any job starts; the band jobs then read them without a
// lock. The spans and the plan are borrowed, so the view's data must stay alive and unchanged
// until this returns.
LineOfSight SoftRenderer::render(const FrameView& view, std::span<u32> target) {
  const Clock::time_point start = Clock::now();
  const FramePlan& plan = view.plan;
  m_plan = &plan;
  m_width = plan.width;
  m_height = plan.height;
  m_texture_ram = view.mirror.texels;
  m_layers = view.layers;
  // The lower layer's size sets the one width both surfaces are indexed with. An upper layer of
  // another size would be read with the wrong line length, so it is emptied and counts as absent.
  m_layer_width = u32(m_layers[0].size() / TilegenRenderer::kLines);
  if (m_layers[1].size() != m_layers[0].size()) m_layers[1] = {};
  m_cached = view.cached_vertices;
  m_frame = view.frame_vertices;
  // Cleared before the size check, so that a frame left undrawn returns a blank record and not the
  // previous frame's.
  m_result = {};
  m_timings = {};
  const size_t pixels = size_t(m_width) * m_height;
  // Pixel boxes are 16-bit: a plan beyond them (no output the builder
  // makes) is not drawn.
  if (target.size() < pixels || m_width == 0 || m_width > kMaxSide || m_height > kMaxSide) return m_result;

  // The buffers are only sized here, not cleared: each band clears its own rows. Without 3D they
  // keep old contents, which compose_band then does not read.
  for (std::vector<u32>& layer : m_colour) layer.resize(pixels);
  m_depth.resize(pixels);
  m_stencil.resize(pixels);
  m_depth_saved.resize(pixels);
  m_stencil_saved.resize(pixels);
  m_group_los.assign(plan.groups.size(), GroupLos{});
  place_layers();
  m_chunk_count = 0;
  if (!plan.no_3d) {
    setup();
  } else {
    // Prepared draws hold bare pointers to an earlier frame's data, so they are not kept over a
    // frame that has no set-up.
    m_draws.clear();
  }
  const Clock::time_point set_up = Clock::now();

  // Rounded up, so a last band may be short: 390 rows make 49 bands, the last with 6 rows.
  const u32 bands = (m_height + kBandRows - 1) / kBandRows;
  order_bands(bands);
  // The job index is a place in the hand-out order, not a band number. Items are claimed in rising
  // order, so the costliest bands start first.
  parallel_for(bands, [this, target](u32 i) { render_band(m_band_order[i], target); });
  const Clock::time_point end = Clock::now();

  m_result.stamp = view.built_serial;
  // Read only after all bands are done. Groups whose priorities share the low two bits share a
  // slot, and the later one in the plan's order wins.
  for (size_t g = 0; g < plan.groups.size(); ++g) {
    const R3DGroup& group = plan.groups[g];
    if (group.line_of_sight) {
      m_result.value[group.priority & 3] = encode_los_value(m_group_los[g].depth, m_group_los[g].no_return);
    }
  }
  m_timings.setup_ms = ms_between(start, set_up);
  m_timings.bands_ms = ms_between(set_up, end);
  m_timings.total_ms = ms_between(start, end);
  return m_result;
}

// The costs decide only the order of the bands, never a pixel. At a width of 496 each band starts
// from 496 x 8 / 4 = 992.
void SoftRenderer::order_bands(u32 bands) {
  // Every band clears and composes its rows; the triangles add the rest.
  m_band_cost.assign(bands, u64(m_width) * kBandRows / 4);
  for (u32 c = 0; c < m_chunk_count; ++c) {
    const SetupChunk& chunk = m_chunks[c];
    // A chunk that kept its initial rows (0x7FFF and -1) reaches no band; its -1 must not get to
    // the unsigned division below.
    if (chunk.row_hi < chunk.row_lo) continue;
    const u32 last = std::min(u32(chunk.row_hi) / kBandRows, bands - 1);
    // The costs are indexed by the band's number in the picture, unlike band_start, which counts
    // from the chunk's band_lo.
    for (u32 b = u32(chunk.row_lo) / kBandRows; b <= last; ++b) m_band_cost[b] += chunk.band_cost[b];
  }
  m_band_order.resize(bands);
  for (u32 b = 0; b < bands; ++b) m_band_order[b] = b;
  // Stable, so bands of equal cost stay in order from top to bottom.
  std::stable_sort(m_band_order.begin(), m_band_order.end(),
                   [this](u32 a, u32 b) { return m_band_cost[a] > m_band_cost[b]; });
}

// Works on its own rows of the frame-sized buffers, which is what lets bands run side by side. At
// a width of 496, band 3 starts at row 24, so `first` is 11904 and `count` 3968.
void SoftRenderer::render_band(u32 band, std::span<u32> target) {
  const FramePlan& plan = *m_plan;
  const i32 y0 = i32(band * kBandRows);
  const i32 y1 = std::min(i32(m_height), y0 + i32(kBandRows));
  const size_t first = size_t(y0) * m_width;
  const size_t count = size_t(y1 - y0) * m_width;
  if (!plan.no_3d) {
    for (std::vector<u32>& layer : m_colour) std::fill_n(layer.begin() + first, count, 0u);
    // Has to come before the groups: it overwrites the opaque layer and empties both translucent
    // ones within its rectangle, and would wipe out triangles already drawn there.
    scroll_fog(y0, y1);
    for (size_t g = 0; g < plan.groups.size(); ++g) {
      const R3DGroup& group = plan.groups[g];
      // Depth and stencil start afresh for every group while colour carries on, so an earlier
      // group's depth cannot hide a later group.
      std::fill_n(m_depth.begin() + first, count, 0.0f);
      std::fill_n(m_stencil.begin() + first, count, u8(0));
      draw_range(group.opaque, 0, y0, y1, group.line_of_sight ? i32(g) : -1);
      // The second translucent layer is tested against the opaque depth
      // only, not against the first layer's.
      const bool both = group.translucent1[0] < group.translucent1[1] && group.translucent2[0] < group.translucent2[1];
      // With either range empty there is no second layer to keep apart from the first, and both
      // copies are saved.
      if (both) {
        std::copy_n(m_depth.begin() + first, count, m_depth_saved.begin() + first);
        std::copy_n(m_stencil.begin() + first, count, m_stencil_saved.begin() + first);
      }
      draw_range(group.translucent1, 1, y0, y1, -1);
      if (both) {
        std::copy_n(m_depth_saved.begin() + first, count, m_depth.begin() + first);
        std::copy_n(m_stencil_saved.begin() + first, count, m_stencil.begin() + first);
      }
      draw_range(group.translucent2, 2, y0, y1, -1);
    }
  }
  compose_band(y0, y1, target);
}

// Pixels are stored outright, not blended, so where two fogs overlap the later entry of the plan
// stays.
void SoftRenderer::scroll_fog(i32 y0, i32 y1) {
  const FramePlan& plan = *m_plan;
  for (const R3DScrollFog& f : plan.scroll_fog) {
    if (f.viewport >= plan.viewports.size()) continue;
    const PlanRect& s = plan.viewports[f.viewport].scissor;
    const i32 c0 = std::max(s.x, 0);
    // The far edges are summed in 64 bits so that a large position plus size cannot overflow
    // before it is cut to the picture. An empty span of rows needs no test, since the row loop
    // then does not run.
    const i32 c1 = i32(std::min<i64>(i64(s.x) + s.width, m_width));
    const i32 r0 = std::max(s.y, y0);
    const i32 r1 = i32(std::min<i64>(i64(s.y) + s.height, y1));
    if (c0 >= c1) continue;
    const ScrollFogUniforms& u = f.fog;
    // The channels in the lanes of a vector, alpha the fog colour's own:
    // colour = c x ambient + spot x c x e x attenuation, in that order.
    const __m128 c = _mm_setr_ps(u.fogColour.x, u.fogColour.y, u.fogColour.z, 0.0f);
    const __m128 ambient = _mm_mul_ps(c, _mm_set1_ps(u.fogAmbient));
    const __m128 spot = _mm_mul_ps(_mm_setr_ps(u.spotFogColor.x, u.spotFogColor.y, u.spotFogColor.z, 0.0f), c);
    const __m128 attenuation = _mm_set1_ps(u.fogAttenuation);
    const __m128 alpha = _mm_set1_ps(u.fogColour.w);
    // Selects the computed colour in the first three lanes and the fog's own alpha in the fourth.
    const __m128 rgb = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 half = _mm_set1_ps(0.5f);
    for (i32 row = r0; row < r1; ++row) {
      const float sy = u.fragCoordYTransform.y + u.fragCoordYTransform.x * (float(row) + 0.5f);
      const float ey = (sy - u.spotEllipse.y) / u.spotEllipse.w;
      const __m128 ey2 = _mm_set1_ps(ey * ey);
      const size_t line = size_t(row) * m_width;
      // The ellipse of four columns at a time.
      for (i32 col0 = c0; col0 < c1; col0 += 4) {
        const __m128 x = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(col0, col0 + 1, col0 + 2, col0 + 3)), half);
        const __m128 ex = _mm_div_ps(_mm_sub_ps(x, _mm_set1_ps(u.spotEllipse.x)), _mm_set1_ps(u.spotEllipse.z));
        __m128 e = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_mul_ps(ex, ex), ey2));
        // Outside the ellipse the value is negative and the mask makes it 0, as it does a NaN,
        // leaving the ambient part alone. The centre gives 1, and ex = 0.6 with ey = 0 gives 0.64.
        e = _mm_and_ps(e, _mm_cmpgt_ps(e, _mm_setzero_ps()));
        alignas(16) std::array<float, 4> es;
        _mm_store_ps(es.data(), e);
        // Four columns are always computed but only those before c1 stored: for columns 0 to 9 the
        // last step starts at 8 and stores 2.
        const i32 n = std::min(4, c1 - col0);
        for (i32 k = 0; k < n; ++k) {
          const __m128 colour =
              _mm_add_ps(ambient, _mm_mul_ps(_mm_mul_ps(spot, _mm_set1_ps(es[size_t(k)])), attenuation));
          m_colour[0][line + size_t(col0 + k)] = pack_rgba8(_mm_or_ps(_mm_and_ps(rgb, colour), _mm_andnot_ps(rgb, alpha)));
        }
      }
      std::fill_n(m_colour[1].begin() + i64(line) + c0, c1 - c0, 0u);
      std::fill_n(m_colour[2].begin() + i64(line) + c0, c1 - c0, 0u);
    }
  }
}

// Draws, their chunks and the triangles in a band's list are walked in order, so what overlaps is
// drawn in the same sequence whichever thread has the band. The end is cut to the prepared draws.
void SoftRenderer::draw_range(const std::array<u32, 2>& range, u32 layer, i32 y0, i32 y1, i32 group) {
  const u32 end = std::min(range[1], u32(m_draws.size()));
  for (u32 d = range[0]; d < end; ++d) {
    const PreparedDraw& draw = m_draws[d];
    if (!draw.triangles) continue;
    if (!(draw.rect[5] < y1 && y0 < i64(draw.rect[5]) + draw.rect[7])) continue;
    for (u32 c = m_chunk_start[d]; c < m_chunk_start[d + 1]; ++c) {
      const SetupChunk& chunk = m_chunks[c];
      // row_hi is inclusive. An empty chunk fails the first test, as its row_lo of 0x7FFF lies
      // beyond the tallest picture, so its band lists are not touched.
      if (!(chunk.row_lo < y1 && chunk.row_hi >= y0)) continue;
      // The band's own triangles, binned in set-up. A triangle's set-up is
      // a few cache lines that the band has mostly not seen yet: the next
      // one is fetched while this one is drawn.
      const size_t b = size_t(y0 / i32(kBandRows) - chunk.band_lo);
      // With band_lo 2, the band starting at row 40 is number 5 and its entry is 3. The next entry
      // of band_start ends the list.
      const u32* list = chunk.band_triangles.data();
      const u32 end_at = chunk.band_start[b + 1];
      for (u32 i = chunk.band_start[b]; i < end_at; ++i) {
        if (i + 1 < end_at) {
          const char* ahead = reinterpret_cast<const char*>(&chunk.triangles[list[i + 1]]);
          for (size_t line = 0; line < sizeof(TriangleSetup); line += 64) __builtin_prefetch(ahead + line);
        }
        const TriangleSetup& t = chunk.triangles[list[i]];
        if (m_avx2) {
          raster_triangle_avx2(t, draw, layer, y0, y1, group);
        } else {
          raster_triangle(t, draw, layer, y0, y1, group);
        }
      }
    }
  }
}

namespace {

// Where pixel (x, y) falls on a layer placed by `l`: false outside it.
bool layer_position(const R3DLayer& l, i32 x, i32 y, u32 width, float& s, float& t) {
  const float u = (float(x) + 0.5f - float(l.rect.x)) / float(l.rect.width);
  // Both ranges include their start and exclude their end. Example: for a rectangle 992 wide at x
  // = 0, scale 1 and a surface 496 wide, pixel 1 has u = 1.5 / 992 and s = 0.75.
  if (u < l.clip_start) return false;
  const float v = (float(y) + 0.5f - float(l.rect.y)) / float(l.rect.height);
  if (v < 0.0f || u >= l.clip_end || v >= 1.0f) return false;
  s = u * l.texture_scale * float(width);
  t = v * 384.0f;
  return true;
}

}  // namespace

// Needs the frame's size, plan and layer spans already set, and must finish before the bands,
// which only read these tables.
void SoftRenderer::place_layers() {
  for (u32 row = 0; row < 2; ++row) {
    const R3DLayer& l = m_plan->layers[row];
    const i32 w = i32(m_layer_width);
    const bool present = !m_layers[row].empty() && w != 0;
    // A pixel's place on the surface splits into a column that depends on
    // x alone and a line that depends on y alone, as in layer_position.
    m_layer_columns[row].resize(m_width);
    for (u32 x = 0; x < m_width; ++x) {
      const float u = (float(x) + 0.5f - float(l.rect.x)) / float(l.rect.width);
      const float s = u * l.texture_scale * float(m_layer_width);
      const bool inside = present && !(u < l.clip_start) && !(u >= l.clip_end);
      // The clamp is reached only when the layer is present, so w - 1 is at least 0; it keeps the
      // column on the surface whatever the texture scale makes of it.
      m_layer_columns[row][x] = inside ? std::clamp(to_int(std::floor(s)), 0, w - 1) : -1;
    }
    m_layer_lines[row].resize(m_height);
    for (u32 y = 0; y < m_height; ++y) {
      const float v = (float(y) + 0.5f - float(l.rect.y)) / float(l.rect.height);
      const bool inside = !(v < 0.0f) && !(v >= 1.0f);
      m_layer_lines[row][y] = inside ? std::clamp(to_int(std::floor(v * 384.0f)), 0, 383) : -1;
    }
  }
}

bool SoftRenderer::layer_texel(u32 row, i32 x, i32 y, u32& out) const {
  if (u32(x) >= m_width || u32(y) >= m_height) return false;
  const i32 tx = m_layer_columns[row][size_t(x)];
  const i32 ty = m_layer_lines[row][size_t(y)];
  // The line table ignores whether the surface exists; an absent one is caught by its columns all
  // being -1. This test therefore guards the read below.
  if (tx < 0 || ty < 0) return false;
  out = m_layers[row][size_t(ty) * m_layer_width + size_t(tx)];
  return true;
}

bool SoftRenderer::sample_layer(u32 row, i32 x, i32 y, Rgba& out) const {
  if (!m_linear_2d) {
    u32 texel;
    if (!layer_texel(row, x, y, texel)) return false;
    out = unpack_rgba8(texel);
    return true;
  }
  const std::span<const u32> surface = m_layers[row];
  const i32 w = i32(m_layer_width);
  float s, t;
  if (surface.empty() || w == 0 || !layer_position(m_plan->layers[row], x, y, m_layer_width, s, t)) return false;
  // Moves texel centres onto whole numbers: s = 10.75 becomes 10.25, which weighs column 10 by
  // 0.75 and column 11 by 0.25.
  const float sx = s - 0.5f;
  const float sy = t - 0.5f;
  const float bx = std::floor(sx);
  const float by = std::floor(sy);
  const float fx = sx - bx;
  const float fy = sy - by;
  const i64 ix = to_int(bx);
  const i64 iy = to_int(by);
  auto texel = [&](i64 i, i64 j) {
    // Neighbours past the edge repeat the edge texel: s = 0.25 gives ix = -1, and both columns
    // read are column 0.
    const i64 cx = std::clamp<i64>(ix + i, 0, w - 1);
    const i64 cy = std::clamp<i64>(iy + j, 0, 383);
    return unpack_rgba8(surface[size_t(cy) * size_t(w) + size_t(cx)]);
  };
  const Rgba p00 = texel(0, 0), p10 = texel(1, 0), p01 = texel(0, 1), p11 = texel(1, 1);
  const float gx = 1.0f - fx;
  const float gy = 1.0f - fy;
  out = {(p00.r * gx + p10.r * fx) * gy + (p01.r * gx + p11.r * fx) * fy,
         (p00.g * gx + p10.g * fx) * gy + (p01.g * gx + p11.g * fx) * fy,
         (p00.b * gx + p10.b * fx) * gy + (p01.b * gx + p11.b * fx) * fy,
         (p00.a * gx + p10.a * fx) * gy + (p01.a * gx + p11.a * fx) * fy};
  return true;
}

// Builds each pixel from the back: black, lower 2D layer, opaque 3D, translucent 3D, upper 2D
// layer. It reads the band's finished colour layers, so it must follow all of the band's drawing.
void SoftRenderer::compose_band(i32 y0, i32 y1, std::span<u32> target) const {
  const FramePlan& plan = *m_plan;
  const PlanRect& clip = plan.display;
  const i32 c0 = std::max(0, clip.x);
  const i32 c1 = i32(std::min<i64>(m_width, i64(clip.x) + clip.width));
  const i64 clip_end = i64(clip.y) + clip.height;
  // A sample of alpha 1 blended over anything is that sample's pixel, and
  // one of alpha 0 changes nothing (unpacking and packing are inverses), so
  // opaque pixels skip what they cover.
  auto over = [](u32 src, u32 dst) {
    const u32 a = src >> 24;
    return a == 0xFF ? src : a == 0 ? dst : blend_over(unpack_rgba8(src), dst);
  };
  for (i32 row = y0; row < y1; ++row) {
    u32* out = target.data() + size_t(row) * m_width;
    // The whole row is filled first, so that what lies outside the display rectangle is opaque
    // black.
    std::fill_n(out, m_width, 0xFF000000u);
    if (row < clip.y || row >= clip_end) continue;
    for (i32 col = c0; col < c1; ++col) {
      const size_t at = size_t(row) * m_width + size_t(col);
      u32 c;
      // Without 3D the base is white and the lower 2D layer is not shown; only the upper one is
      // blended on.
      if (plan.no_3d) {
        c = 0xFFFFFFFFu;
      } else {
        const u32 opaque = m_colour[0][at];
        if (opaque >> 24 == 0xFF) {
          c = opaque;
        } else {
          c = 0xFF000000u;
          Rgba s;
          if (m_linear_2d) {
            if (sample_layer(0, col, row, s) && s.a > 0.0f) c = blend_over(s, c);
          } else {
            u32 texel;
            if (layer_texel(0, col, row, texel)) c = over(texel, c);
          }
          c = over(opaque, c);
        }
        const u32 p1 = m_colour[1][at];
        const u32 p2 = m_colour[2][at];
        // Where both translucent layers have a pixel, their mix replaces what is behind them
        // instead of being blended over it. Alphas 0.75 and 0.25 give m = (0.25 + 0.25) / 2 =
        // 0.25, so the first layer counts 0.75; equal alphas give half each.
        if ((p1 >> 24) && (p2 >> 24)) {
          const Rgba t1 = unpack_rgba8(p1);
          const Rgba t2 = unpack_rgba8(p2);
          const float m = (t2.a + (1.0f - t1.a)) / 2.0f;
          const float k = 1.0f - m;
          c = pack_rgba8(t1.r * k + t2.r * m, t1.g * k + t2.g * m, t1.b * k + t2.b * m, 1.0f);
        } else {
          // At most one of the two has any alpha here; if neither has, p2 is passed with alpha 0
          // and c stays as it was.
          c = over(p1 >> 24 ? p1 : p2, c);
        }
      }
      if (m_linear_2d) {
        Rgba s;
        if (sample_layer(1, col, row, s)) c = blend_over(s, c);
      } else {
        u32 texel;
        if (layer_texel(1, col, row, texel)) c = over(texel, c);
      }
      out[col] = c;
    }
  }
}

}  // namespace vrn::render::model3
