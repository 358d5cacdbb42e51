// The picture, its bands and threads, and scan conversion.
//
// Arithmetic is fixed so that every thread count and every band split give
// the same bytes: a textured corner's 1/z, u/(8z) and v/(8z) are single
// precision, like the corners; edges, attribute planes, span values and the
// per-pixel steps are double precision, evaluated in one fixed order with
// no fused operations (the build turns contraction off for these files).
#include "hw/model2/model2_softrender.h"

#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

namespace vrn::hw {

namespace {

constexpr i32 i32_max = 0x7FFFFFFF;
constexpr i32 i32_min = -0x7FFFFFFF - 1;

// Pixel rounding: the integer below, plus 1 when the fraction exceeds one
// half (so 2.5 gives 2), saturating at the 32-bit limits. The corners are
// finite by the time anything is rounded; NaN would give 0.
i32 round_px(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0) return i32_max;
  if (v < -2147483648.0) return i32_min;
  double below = std::floor(v);
  i64 r = i64(below) + (v - below > 0.5 ? 1 : 0);
  return r > i32_max ? i32_max : i32(r);
}

// The participants when the setting is automatic: the host's threads, at
// least 1 and at most 4, worked out once.
u32 automatic_threads() {
  static const u32 count = [] {
    u32 hw = std::thread::hardware_concurrency();
    return std::clamp<u32>(hw, 1, Model2SoftRenderer::auto_threads);
  }();
  return count;
}

u64 now_ns() {
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

}  // namespace

Model2SoftRenderer::Model2SoftRenderer()
    : m_brightness_lut(256, 0),
      m_color(size_t(stride) * stride, 0),
      m_stencil(size_t(stride) * stride, 0) {
  m_brightness = default_brightness + 1;  // so that the call below builds the curve
  set_brightness(default_brightness);
}

Model2SoftRenderer::~Model2SoftRenderer() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_work_cv.notify_all();
  for (auto& worker : m_workers) worker.join();
}

void Model2SoftRenderer::render_machine(const Model2MachineBase& machine, const RenderFrame& frame,
                                        std::span<u32> target) {
  const Model2Video& video = machine.video();
  SoftFrameInputs in;
  in.palette = machine.palette_ram();
  in.color_xlat = machine.color_xlat_ram();
  in.luma = machine.luma_ram();
  in.sheet0 = machine.texture_ram(0);
  in.sheet1 = machine.texture_ram(1);
  // The surfaces as the machine last composed them.
  in.below = video.m_below;
  in.above = video.m_above;
  in.background = video.m_pens.empty() ? 0xFF000000u : video.m_pens[0];
  in.render_test = machine.render_test_mode();
  in.frame = &frame;
  render_frame(in, target);
}

void Model2SoftRenderer::render_frame(const SoftFrameInputs& inputs, std::span<u32> target) {
  if (target.size() < picture_pixels || !inputs.frame) return;
  m_palette = inputs.palette;
  m_color_xlat = inputs.color_xlat;
  m_luma = inputs.luma;
  m_sheets = {inputs.sheet0, inputs.sheet1};
  m_inputs = &inputs;
  m_target = target;

  const u32 wanted =
      m_thread_setting ? std::min(m_thread_setting, max_threads) : automatic_threads();
  const u32 started = u32(m_workers.size());
  const u32 participants = (started && started + 1 < wanted) ? started + 1 : wanted;
  // One band per participant.
  // One band per participant leaves the slowest band (the busiest rows)
  // setting the pace; two each, handed out in turn, even the load out.
  const u32 bands = std::clamp<u32>(participants < 2 ? 1 : participants * bands_per_participant,
                                    1, max_bands);
  m_band_count = bands;
  m_band_pixels.fill(0);
  m_band_ns.fill(0);

  if (participants < 2) {
    m_items = 1;
    render_rows(0, 0, height - 1);
  } else {
    if (m_workers.empty()) start_workers(participants - 1);
    {
      std::lock_guard lock(m_mutex);
      m_items = bands;
      m_next_item.store(0, std::memory_order_relaxed);
      ++m_generation;
      m_remaining = i32(m_workers.size());
    }
    m_work_cv.notify_all();
    render_bands(bands);
    std::unique_lock lock(m_mutex);
    m_done_cv.wait(lock, [this] { return m_remaining == 0; });
  }

  u32 total = 0;
  for (u32 k = 0; k < bands; ++k) total += m_band_pixels[k];
  m_pixels_written = total;
  m_inputs = nullptr;
  m_target = {};
}

void Model2SoftRenderer::start_workers(u32 count) {
  // A worker serves generations after the one current when it started.
  const u64 start = m_generation;
  for (u32 i = 0; i < count; ++i) {
    try {
      m_workers.emplace_back([this, start] { worker_main(start); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the caller takes the bands nobody else takes
    }
  }
}

void Model2SoftRenderer::worker_main(u64 served) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_work_cv.wait(lock, [&] { return m_stop || m_generation != served; });
    if (m_stop) return;
    served = m_generation;
    const u32 items = m_items;
    lock.unlock();
    render_bands(items);
    lock.lock();
    if (--m_remaining == 0) m_done_cv.notify_one();
  }
}

void Model2SoftRenderer::render_bands(u32 items) {
  for (;;) {
    const u32 k = m_next_item.fetch_add(1, std::memory_order_relaxed);
    if (k >= items) return;
    const u32 first = k * height / items;
    const u32 end = (k + 1) * height / items;
    if (end > first) render_rows(k, first, end - 1);
  }
}

void Model2SoftRenderer::render_rows(u32 band, u32 first, u32 last) {
  const u64 start = now_ns();
  const SoftFrameInputs& in = *m_inputs;
  if (in.composer) in.composer->compose_rows(first, last + 1);

  u32 claimed = 0;
  if (!in.render_test) {
    const size_t from = size_t(first) * stride;
    const size_t count = size_t(last - first + 1) * stride;
    std::memset(m_color.data() + from, 0, count * sizeof(u32));
    std::memset(m_stencil.data() + from, 0, count);
    claimed = raster_polygons(first, last);
  }

  const u32 background = in.background;
  const u32* below = in.below.data();
  const u32* above = in.above.data();
  const size_t below_size = in.below.size();
  const size_t above_size = in.above.size();
  for (u32 row = first; row <= last; ++row) {
    const u32* color = m_color.data() + size_t(row) * stride;
    const size_t base = size_t(row) * width;
    u32* out = m_target.data() + base;
    for (u32 x = 0; x < width; ++x) {
      const size_t i = base + x;
      u32 p = background;
      if (i < below_size && below[i] >= 0x01000000u) p = below[i];
      if (!in.render_test && color[x]) p = color[x];
      if (i < above_size && above[i] >= 0x01000000u) p = above[i];
      out[x] = p;
    }
  }
  m_band_pixels[band] = claimed;
  m_band_ns[band] = now_ns() - start;
}

u32 Model2SoftRenderer::raster_polygons(u32 first, u32 last) {
  const Band band{first, last, 0, width - 1};
  std::fill(m_row_claimed.begin() + first, m_row_claimed.begin() + last + 1, u16(0));
  const u32 rows = last - first + 1;
  u32 full_rows = 0;
  u32 claimed = 0;
  for (const RenderPolygon& p : m_inputs->frame->polygons) {
    // Once every row of the band is claimed, nothing further can show.
    if (full_rows == rows) break;
    if (p.clip_y1 < i32(first) || p.clip_y0 > i32(last)) continue;
    const u32 count = std::min<u32>(p.count, 8);
    if (count == 0) continue;
    float least = p.vertices[0].y, greatest = p.vertices[0].y;
    for (u32 i = 1; i < count; ++i) {
      least = std::min(least, p.vertices[i].y);
      greatest = std::max(greatest, p.vertices[i].y);
    }
    // Comparisons with NaN fail, so such polygons go no further.
    if (!(double(greatest) + 1.0 >= double(first) && double(least) - 1.0 <= double(last) + 1.0)) {
      continue;
    }
    // Rows it may touch (a superset); when all of them are claimed already
    // the polygon can add nothing.
    const double lo = std::max(double(least) - 1.0, double(std::max<i32>(i32(first), p.clip_y0)));
    const double hi = std::min(double(greatest) + 1.0, double(std::min<i32>(i32(last), p.clip_y1)));
    if (!(lo <= hi)) continue;
    bool open = false;
    for (u32 row = u32(lo), end = u32(hi); row <= end; ++row) {
      if (m_row_claimed[row] != width) {
        open = true;
        break;
      }
    }
    if (open) claimed += render_polygon(p, band, full_rows);
  }
  return claimed;
}

u32 Model2SoftRenderer::render_polygon(const RenderPolygon& polygon, const Band& band,
                                       u32& full_rows) {
  const u32 count = polygon.count;
  if (count < 3 || count > 8) return 0;
  // A corner off any real screen position (a geometry fault) drops the
  // polygon rather than sending infinities through the edge set-up.
  for (u32 i = 0; i < count; ++i) {
    if (!std::isfinite(polygon.vertices[i].x) || !std::isfinite(polygon.vertices[i].y)) return 0;
  }
  // Widescreen frames carry x plus the extra width; this picture is the
  // 4:3 one in the middle.
  const i64 extra = m_inputs->frame->extra_width;
  const i64 cx0 = std::max<i64>(i64(polygon.clip_x0) - extra, band.x0);
  const i64 cx1 = std::min<i64>(i64(polygon.clip_x1) - extra, band.x1);
  const i64 cy0 = std::max<i64>(polygon.clip_y0, band.first);
  const i64 cy1 = std::min<i64>(polygon.clip_y1, band.last);
  if (cx0 > cx1 || cy0 > cy1) return 0;
  const Band clip{u32(cy0), u32(cy1), u32(cx0), u32(cx1)};

  PolygonParams params;
  build_params(polygon, params);

  std::array<Corner, 8> corners;
  const double shift = double(extra);
  for (u32 i = 0; i < count; ++i) {
    const RenderVertex& v = polygon.vertices[i];
    Corner& c = corners[i];
    c.x = double(v.x) - shift;
    c.y = v.y;
    if (params.textured) {
      // Perspective: 1/z and the texture coordinates over z interpolate
      // linearly on the screen. Kept in single precision like the corners.
      const float den = v.z + 1.1754944e-38f;
      const float q = den == 0.0f ? INFINITY : 1.0f / den;
      c.w = q;
      c.u = (v.u * q) / 8.0f;
      c.v = (v.v * q) / 8.0f;
    } else {
      c.w = c.u = c.v = 0.0;
    }
  }

  u32 claimed = 0;
  bool levels_built = false;
  auto fill = [&](u32 row, i32 x0, i32 x1, const SpanValues& at, const SpanValues& step) {
    u32 n;
    if (params.textured) {
      if (!levels_built) {
        build_levels(polygon, params);
        levels_built = true;
      }
      n = fill_span_textured(row, x0, x1, at, step, params);
    } else {
      n = fill_span_flat(row, x0, x1, params);
    }
    claimed += n;
    if (n && (m_row_claimed[row] += u16(n)) == width) ++full_rows;
  };
  // Front-to-back order leaves most spans of later polygons wholly claimed;
  // those need neither their attributes nor a fill.
  auto claimed_already = [this](u32 row, i32 x0, i32 x1) {
    if (m_row_claimed[row] == width) return true;
    const u8* claim = m_stencil.data() + size_t(row) * stride;
    i32 x = x0;
    for (; x + 8 <= x1; x += 8) {
      u64 bytes;
      std::memcpy(&bytes, claim + x, 8);
      if (bytes != ~u64(0)) return false;
    }
    for (; x < x1; ++x) {
      if (!claim[x]) return false;
    }
    return true;
  };
  if (count == 3) {
    render_triangle(corners.data(), clip, params.textured, claimed_already, fill);
  } else {
    render_convex(corners.data(), count, clip, params.textured, claimed_already, fill);
  }
  return claimed;
}

template <typename Skip, typename Fill>
void Model2SoftRenderer::render_triangle(const Corner* corners, const Band& clip, bool textured,
                                         Skip&& skip, Fill&& fill) {
  // Top, middle and bottom by y; equal values keep their order.
  const Corner* t = &corners[0];
  const Corner* m = &corners[1];
  const Corner* b = &corners[2];
  if (m->y < t->y) std::swap(t, m);
  if (b->y < m->y) {
    std::swap(m, b);
    if (m->y < t->y) std::swap(t, m);
  }
  auto slope = [](const Corner* p, const Corner* q) {
    return q->y != p->y ? (q->x - p->x) / (q->y - p->y) : 0.0;
  };
  const double long_slope = slope(t, b);
  const double top_slope = slope(t, m);
  const double bottom_slope = slope(m, b);

  // Attribute planes a x + b y + c through the top, middle and bottom
  // corners; a sliver takes the top corner's values everywhere.
  SpanValues pa{0, 0, 0}, pb{0, 0, 0}, pc{t->w, t->u, t->v};
  if (textured) {
    const double dx1 = m->x - t->x, dy1 = m->y - t->y;
    const double dx2 = b->x - t->x, dy2 = b->y - t->y;
    const double area2 = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(area2) >= 1e-5) {
      auto plane = [&](double v0, double v1, double v2, double& a, double& bb, double& c) {
        const double dv1 = v1 - v0, dv2 = v2 - v0;
        a = (dv1 * dy2 - dv2 * dy1) / area2;
        bb = (dv2 * dx1 - dv1 * dx2) / area2;
        c = v0 - a * t->x - bb * t->y;
      };
      plane(t->w, m->w, b->w, pa.w, pb.w, pc.w);
      plane(t->u, m->u, b->u, pa.u, pb.u, pc.u);
      plane(t->v, m->v, b->v, pa.v, pb.v, pc.v);
    }
  }

  const i32 row0 = std::max<i32>(round_px(t->y), i32(clip.first));
  const i32 row1 = std::min<i32>(i32(clip.last) + 1, round_px(b->y));
  for (i32 row = row0; row < row1; ++row) {
    const double y = row + 0.5;
    const double x_long = t->x + (y - t->y) * long_slope;
    const double x_short =
        m->y > y ? t->x + (y - t->y) * top_slope : m->x + (y - m->y) * bottom_slope;
    const i32 x0 = std::max<i32>(round_px(std::min(x_long, x_short)), i32(clip.x0));
    const i32 x1 = std::min<i32>(i32(clip.x1) + 1, round_px(std::max(x_long, x_short)));
    if (x0 >= x1 || skip(u32(row), x0, x1)) continue;
    SpanValues at{0, 0, 0};
    if (textured) {
      const double px = x0 + 0.5;
      at = {pa.w * px + pb.w * y + pc.w, pa.u * px + pb.u * y + pc.u,
            pa.v * px + pb.v * y + pc.v};
    }
    fill(u32(row), x0, x1, at, pa);
  }
}

template <typename Skip, typename Fill>
void Model2SoftRenderer::render_convex(const Corner* corners, u32 count, const Band& clip,
                                       bool textured, Skip&& skip, Fill&& fill) {
  // First corner with the least y, first with the greatest.
  u32 top = 0, bottom = 0;
  for (u32 i = 1; i < count; ++i) {
    if (corners[i].y < corners[top].y) top = i;
    if (corners[i].y > corners[bottom].y) bottom = i;
  }
  struct Edge {
    const Corner* a;
    const Corner* b;
    double sx, sw, su, sv;  // per unit of y
  };
  struct Chain {
    std::array<Edge, 8> edges;
    u32 count = 0;
  };
  auto walk = [&](Chain& chain, u32 direction) {
    u32 i = top;
    while (i != bottom) {
      const u32 j = (i + direction) % count;
      const Corner* a = &corners[i];
      const Corner* b = &corners[j];
      if (b->y != a->y) {
        const double dy = b->y - a->y;
        Edge& e = chain.edges[chain.count++];
        e.a = a;
        e.b = b;
        e.sx = (b->x - a->x) / dy;
        if (textured) {
          e.sw = (b->w - a->w) / dy;
          e.su = (b->u - a->u) / dy;
          e.sv = (b->v - a->v) / dy;
        } else {
          e.sw = e.su = e.sv = 0.0;
        }
      }
      i = j;
    }
  };
  Chain forward, backward;
  walk(forward, 1);
  walk(backward, count - 1);
  if (!forward.count || !backward.count) return;
  const Edge& f0 = forward.edges[0];
  const Edge& b0 = backward.edges[0];
  const bool forward_right = f0.a->x != b0.a->x ? f0.a->x > b0.a->x : f0.sx > b0.sx;
  const Chain& right = forward_right ? forward : backward;
  const Chain& left = forward_right ? backward : forward;

  u32 li = 0, ri = 0;
  const i32 row0 = std::max<i32>(round_px(corners[top].y), i32(clip.first));
  const i32 row1 = std::min<i32>(i32(clip.last) + 1, round_px(corners[bottom].y));
  for (i32 row = row0; row < row1; ++row) {
    const double y = row + 0.5;
    while (li + 1 < left.count && y >= left.edges[li].b->y) ++li;
    while (ri + 1 < right.count && y >= right.edges[ri].b->y) ++ri;
    const Edge& le = left.edges[li];
    const Edge& re = right.edges[ri];
    const double ldy = y - le.a->y;
    const double rdy = y - re.a->y;
    const double xl = le.a->x + ldy * le.sx;
    const double xr = re.a->x + rdy * re.sx;
    const i32 x0 = std::max<i32>(round_px(std::min(xl, xr)), i32(clip.x0));
    const i32 x1 = std::min<i32>(i32(clip.x1) + 1, round_px(std::max(xl, xr)));
    if (x0 >= x1 || skip(u32(row), x0, x1)) continue;
    SpanValues at{0, 0, 0}, step{0, 0, 0};
    if (textured) {
      const SpanValues l{le.a->w + ldy * le.sw, le.a->u + ldy * le.su, le.a->v + ldy * le.sv};
      const SpanValues r{re.a->w + rdy * re.sw, re.a->u + rdy * re.su, re.a->v + rdy * re.sv};
      const double span_width = xr - xl;
      step = {(r.w - l.w) / span_width, (r.u - l.u) / span_width, (r.v - l.v) / span_width};
      const double off = x0 + 0.5 - xl;
      at = {l.w + off * step.w, l.u + off * step.u, l.v + off * step.v};
    }
    fill(u32(row), x0, x1, at, step);
  }
}

}  // namespace vrn::hw
