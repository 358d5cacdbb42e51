// The scene walk: the chain of viewport nodes in culling RAM and, below
// each, its tree of culling nodes, down to the models. Matrices, texture
// offsets, scale and level-of-detail alpha accumulate along the tree; nodes
// outside the viewport's frustum or below their level of detail are left
// out, and every model reached becomes an instance of its viewport.
//
// The tree is what the game wrote: it may nest without end or link back to
// an ancestor. The walk keeps its own stack of what to do next (siblings
// still first), walks no node deeper than kMaxDepth and stops after
// kMaxVisits nodes or kMaxInstances models a frame.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "app/log.h"
#include "hw/model3/video_frame.h"
#include "render/model3/frame_builder.h"

namespace vrn::render::model3 {
namespace {

float as_float(u32 word) { return std::bit_cast<float>(word); }

// The culling nodes' 16-bit floats: a 6-bit two's-complement exponent in the
// top bits, a 10-bit mantissa with an implicit leading 1, no sign.
float culling_f16(u32 half) {
  i32 exponent = i32((half >> 10) & 0x3F);
  if (exponent & 0x20) exponent -= 64;
  return std::ldexp(1.0f + float(half & 0x3FF) / 1024.0f, exponent);
}

i32 signed_half(u32 word) { return i32(i16(u16(word & 0xFFFF))); }

// A Real3D matrix: translation x, y, z, then the 3 x 3 rotation by rows.
Mat4 real3d_matrix(const u32* w) {
  Mat4 m{};
  for (u32 c = 0; c < 3; ++c) {
    m[c * 4 + 0] = as_float(w[3 + c]);
    m[c * 4 + 1] = as_float(w[6 + c]);
    m[c * 4 + 2] = as_float(w[9 + c]);
  }
  m[12] = as_float(w[0]);
  m[13] = as_float(w[1]);
  m[14] = as_float(w[2]);
  m[15] = 1.0f;
  return m;
}

}  // namespace

void mat4_multiply(const Mat4& a, const Mat4& b, Mat4& out) {
  Mat4 r;
  for (u32 c = 0; c < 4; ++c) {
    for (u32 row = 0; row < 4; ++row) {
      float s = 0.0f;
      for (u32 k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  }
  out = r;
}

void mat4_apply_frustum(Mat4& m, float left, float right, float bottom, float top, float near) {
  // Infinite and reversed: depth is near / w.
  Mat4 p{};
  p[0] = 2.0f / (right - left);
  p[8] = (right + left) / (right - left);
  p[5] = 2.0f / (top - bottom);
  p[9] = (top + bottom) / (top - bottom);
  p[14] = near;
  p[11] = -1.0f;
  mat4_multiply(m, p, m);
}

void FrameBuilder::set_hardware_step(u32 step) {
  m_step = (step == 0x15 || step == 0x20 || step == 0x21) ? step : 0x10;
  const bool first = m_step == 0x10;
  m_node_offset = first ? 2 : 0;
  m_vertex_scale = first ? 1.0f / 128.0f : 1.0f / 2048.0f;
  m_np_scale = first ? 1.0f / 4096.0f : 1.0f / 16384.0f;
}

const u32* FrameBuilder::culling_words(u32 address, u32 words) const {
  const u32 a = address & 0xFFFFFF;
  std::span<const u32> span = m_culling_high;
  u32 index = a;
  if ((a & 0x800000) && a < 0x840000) {
    span = m_culling_low;
    index = a & 0x3FFFF;
  } else if (a & 0xF00000) {
    return nullptr;
  }
  if (u64(index) + words > span.size()) return nullptr;
  return span.data() + index;
}

void FrameBuilder::flush_mesh_cache() {
  m_cached_vertices.clear();
  m_mesh_cache.clear();
  ++m_mesh_generation;
}

void FrameBuilder::walk_scene(const hw::model3::VideoFrame& frame) {
  static constexpr u32 kSteps[4] = {0x10, 0x15, 0x20, 0x21};
  m_centre_letterbox = frame.centre_letterbox;
  set_hardware_step(frame.step < 4 ? kSteps[frame.step] : 0x10);
  m_culling_high = frame.culling_ram_high;
  m_culling_low = frame.culling_ram_low;
  m_polygon_ram = frame.polygon_ram;
  m_vrom = frame.vrom;
  m_sun_clamp = frame.status_bit;
  // Cached meshes are VROM decoded: other VROM, other meshes.
  if (m_vrom.data() != m_remembered_vrom || m_vrom.size() != m_remembered_vrom_size) {
    flush_mesh_cache();
    m_remembered_vrom = m_vrom.data();
    m_remembered_vrom_size = m_vrom.size();
  }
  m_frame_vertices.clear();
  for (ViewportState& vp : m_viewports) {
    vp.instances.clear();
    // A list the game once made huge does not keep its storage.
    if (vp.instances.capacity() > 65536) vp.instances.shrink_to_fit();
    m_spare_viewports.push_back(std::move(vp));
  }
  m_viewports.clear();
  m_node_stack.clear();
  m_matrix_stack.clear();
  m_tasks.clear();
  m_node = NodeState{};
  m_no_3d = frame.no_3d;
  m_visits = 0;
  m_instance_count = 0;
  m_walk_stopped = false;
  m_cached_full = false;
  if (m_no_3d || m_culling_high.empty() || m_culling_low.empty() || m_polygon_ram.empty()) return;
  walk_viewports(0x800000, 0);
  if (m_cached_vertices.size() >= kMaxCachedVertices || m_cached_full) {
    // No room for more: this frame draws its per-frame models only, and the
    // next one decodes its VROM models into an empty pool.
    flush_mesh_cache();
    for (ViewportState& vp : m_viewports) {
      std::erase_if(vp.instances, [](const ModelInstance& i) { return i.per_frame == 0; });
    }
  }
}

ViewportState& FrameBuilder::take_viewport() {
  if (m_spare_viewports.empty()) {
    m_viewports.emplace_back();
  } else {
    m_viewports.push_back(std::move(m_spare_viewports.back()));
    m_spare_viewports.pop_back();
    std::vector<ModelInstance> kept = std::move(m_viewports.back().instances);
    m_viewports.back() = ViewportState{};
    m_viewports.back().instances = std::move(kept);
  }
  return m_viewports.back();
}

void FrameBuilder::walk_viewports(u32 address, i32 count) {
  const float xs = float(m_scale);
  const float ys = float(m_scale);
  const float x_offset = float(m_options.wide_columns * m_scale);
  const float y_offset = 0.0f;
  for (;;) {
    if ((address & 0xFFFFFF) == 0 || count > 4096 || m_walk_stopped) return;
    const u32* w = culling_words(address, 38);
    if (!w) return;
    ViewportState& vp = take_viewport();
    vp.x = float(w[26] & 0xFFFF) / 16.0f;
    vp.y = float(w[26] >> 16) / 16.0f;
    vp.width = float(w[20] & 0xFFFF) / 4.0f;
    vp.height = float(w[20] >> 16) / 4.0f;
    vp.left = -as_float(w[11]) / as_float(w[8]);
    vp.right = (1.0f - as_float(w[11])) / as_float(w[8]);
    vp.top = as_float(w[10]) / as_float(w[9]);
    vp.bottom = (as_float(w[10]) - 1.0f) / as_float(w[9]);
    vp.cota = as_float(w[3]);
    vp.lighting[0] = {as_float(w[5]), -as_float(w[6]), -as_float(w[4]), 0.0f};
    vp.lighting[1] = {std::clamp(as_float(w[7]), 0.0f, 1.0f), float((w[36] >> 8) & 0xFF) / 255.0f, 0.0f, 0.0f};
    vp.sun_clamp = m_sun_clamp;
    vp.intensity_clamp = m_step == 0x10;
    vp.spot_ellipse = {xs * (float(signed_half(w[30])) / 8.0f) + x_offset,
                       ys * (384.0f - float(signed_half(w[29])) / 8.0f) + y_offset,
                       xs * std::round(2047.0f / float(std::max(w[30] >> 16, 1u))),
                       ys * std::round(2047.0f / float(std::max(w[29] >> 16, 1u)))};
    vp.spot_range = {1.0f / as_float(w[33]), as_float(w[31])};
    auto bit = [](u32 word, u32 n) { return float((word >> n) & 1); };
    vp.spot_colour = {bit(w[32], 13), bit(w[32], 12), bit(w[32], 11), 0.0f};
    vp.spot_fog_colour = {bit(w[32], 10), bit(w[32], 9), bit(w[32], 8), 0.0f};
    vp.fog_colour = {float((w[34] >> 16) & 0xFF) / 255.0f, float((w[34] >> 8) & 0xFF) / 255.0f,
                     float(w[34] & 0xFF) / 255.0f, 0.0f};
    vp.fog_start = float(signed_half(w[37])) / 255.0f;
    const float density = std::fabs(as_float(w[35]));
    vp.fog_density = std::isfinite(density) ? density : 0.0f;
    vp.fog_attenuation = float((w[36] >> 16) & 0xFF) / 255.0f;
    vp.fog_ambient = float((w[37] >> 16) & 0xFF) / 255.0f;
    vp.scroll_fog_density = float(w[32] & 0xFF) / 255.0f;
    vp.scroll_fog_attenuation = float(w[36] & 0xFF) / 255.0f;
    vp.los_x = i32(float(w[28] & 0xFFFF) / 16.0f + 0.5f);
    vp.los_y = i32(float(w[28] >> 16) / 16.0f + 0.5f);
    vp.priority = (w[0] >> 3) & 3;
    vp.step = m_step;
    // A game that centres its letterboxed picture does it only while the
    // 2D layers are blank.
    if (m_centre_letterbox && m_letterbox && vp.x == 0.0f && vp.width >= 495.0f && vp.height >= 96.0f &&
        vp.height <= 368.0f) {
      vp.y = std::floor((384.0f - vp.height) / 2.0f);
    }
    m_lod_table = culling_words(w[23], 1024);
    for (u32 k = 0; k < 8; ++k) m_planes[k] = as_float(w[12 + k]);
    m_wide_scale = 1.0f;
    m_wide_offset = 0.0f;
    set_projection(vp);

    m_node = NodeState{};
    m_matrix = {0, 0, -1, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    m_matrices = {};
    if (const u32* table = culling_words(w[22], 12)) {
      const std::span<const u32> span = (w[22] & 0x800000) ? m_culling_low : m_culling_high;
      m_matrices = span.subspan(size_t(table - span.data()));
    }
    apply_matrix(0, m_matrix);
    if (!(w[0] & 0x20) && !(w[2] & 0x05000000)) {
      walk_pointer(w[2], 1);
      run_walk();
    }
    if (w[1] == 0x01000000) return;
    address = w[1];
    ++count;
  }
}

void FrameBuilder::set_projection(ViewportState& vp) {
  const float xs = float(m_scale);
  const float ys = float(m_scale);
  const i32 x_offset = i32(m_options.wide_columns * m_scale);
  const i32 y_offset = 0;
  vp.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float left = vp.left;
  float right = vp.right;
  // The native rectangle's fields are fractions of 16ths and quarters of
  // 16-bit values, so every conversion below is of a finite value.
  vp.pixel_y = i32(std::trunc((384.0f - (vp.height + vp.y)) * ys)) + y_offset;
  vp.pixel_height = i32(std::trunc(vp.height * ys));
  if (wide_3d() && vp.x == 0.0f && vp.width >= 495.0f && vp.y == 0.0f && vp.height >= 383.0f) {
    // A full-screen viewport is widened over the sides: its frustum grows
    // by as much as its pixels do.
    const float span = right - left;
    const i32 px = i32(std::trunc(xs * vp.x)) + x_offset;
    const i32 pw = i32(std::trunc(xs * vp.width));
    const float new_right = float(i32(m_output_width) - (px + pw)) * span / float(pw) + right;
    const float new_left = left - span / float(pw) * float(px);
    m_wide_scale = span / (new_right - new_left);
    m_wide_offset = m_wide_scale * new_left - left;
    vp.pixel_x = 0;
    vp.pixel_width = i32(m_output_width);
    left = new_left;
    right = new_right;
  } else {
    vp.pixel_x = i32(std::trunc(xs * vp.x)) + x_offset;
    vp.pixel_width = i32(std::trunc(xs * vp.width));
  }
  mat4_apply_frustum(vp.projection, left, right, vp.bottom, vp.top, 0.001f);
}

void FrameBuilder::apply_matrix(u32 index, Mat4& m) const {
  if (u64(index) * 12 + 12 > m_matrices.size()) return;
  mat4_multiply(m, real3d_matrix(m_matrices.data() + size_t(index) * 12), m);
}

bool FrameBuilder::walk_budget() {
  if (m_walk_stopped) return false;
  if (++m_visits <= kMaxVisits) return true;
  m_walk_stopped = true;
  m_tasks.clear();
  if (!m_warned_bounds) {
    m_warned_bounds = true;
    log::write(log::warn, "model3: the scene walk stopped after %u nodes (the scene loops or is too large)",
               kMaxVisits);
  }
  return false;
}

void FrameBuilder::walk_pointer(u32 pointer, u32 depth) {
  const u32 address = pointer & 0xFFFFFF;
  if (!address) return;
  switch (pointer & 0x05000000) {
    case 0:
      push_task({WalkTask::kNode, 0, 0, address, depth, 0.0f});
      break;
    case 0x01000000:
      push_task({WalkTask::kModel, 0, 0, address, depth, 0.0f});
      break;
    case 0x04000000:
      walk_list(pointer, depth);
      break;
    default:
      break;  // both type bits: nothing
  }
}

void FrameBuilder::walk_list(u32 address, u32 depth) {
  if (!culling_words(address, 1)) return;
  const u32 a = address & 0xFFFFFF;
  const bool low = (a & 0x800000) != 0;
  push_task({WalkTask::kList, 0, u8(low), low ? a & 0x3FFFF : a, depth, 0.0f});
}

void FrameBuilder::walk_node(u32 address, u32 depth) {
  if (!walk_budget() || depth > kMaxDepth) return;
  const u32* w = culling_words(address, 10);
  if (!w || (w[0] & 3) == 0 || (w[0] & 0x300) == 0x300) return;
  push_task({WalkTask::kBody, 0, 0, address, depth, 0.0f});
  // The sibling comes first, with the state this node was reached with.
  if ((w[0] & 7) != 6) {
    const u32 sibling = w[8 - m_node_offset];
    if (!(sibling & 0x01000000) && (sibling & 0x1FFFFFF)) {
      push_task({WalkTask::kNode, 0, 0, sibling & 0x1FFFFFF, depth, 0.0f});
    }
  }
}

void FrameBuilder::node_body(u32 address, u32 depth) {
  const u32* w = culling_words(address, 10);
  if (!w) return;
  auto word = [&](u32 n) { return n < 3 ? w[n] : w[n - m_node_offset]; };
  if (w[0] & 4) {
    m_colour_base = ((((word(7) & 0xF0007FFF) | (word(3) >> 4)) >> 7 | (word(8) & 0xFE0000FF)) >> 8) & 0xFFFFF;
  }
  // A node restores only what it saved.
  u8 pushed = 0;
  if (m_node_stack.size() < 128) {
    m_node_stack.push_back(m_node);
    pushed |= 1;
  }
  if (m_matrix_stack.size() <= 128) {
    m_matrix_stack.push_back(m_matrix);
    pushed |= 2;
  }
  push_task({WalkTask::kPop, pushed, 0, 0, 0, 0.0f});

  if (m_node_offset == 0) {
    if (w[1] & 1) m_node.scale = as_float(w[1] & ~3u);
    if (w[1] & 2) m_node.no_cull = true;
    if (w[2] & 0x8000) {
      m_node.tex_x = ((w[2] >> 7) & 0x3F) * 32;
      m_node.tex_y = (w[2] & 0x1F) * 32;
      m_node.page = (w[2] >> 14) & 1;
    }
  }
  Mat4& m = m_matrix;
  if (w[0] & 0x10) {
    // Translation only: the new origin in the current frame.
    const float v[3] = {as_float(word(4)), as_float(word(5)), as_float(word(6))};
    for (u32 r = 0; r < 4; ++r) m[12 + r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
  } else if (word(3) & 0xFFF) {
    apply_matrix(word(3) & 0xFFF, m);
  }
  if (w[0] & 0x80) {
    // Rows of the rotation normalised: the scale is taken out.
    Mat4 n{};
    for (u32 j = 0; j < 3; ++j) {
      const float r[3] = {m[0 + j], m[4 + j], m[8 + j]};
      const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
      n[j * 4 + 0] = r[0] / length;
      n[j * 4 + 1] = r[1] / length;
      n[j * 4 + 2] = r[2] / length;
      n[j * 4 + 3] = m[j * 4 + 3];
    }
    n[15] = 1.0f;
    mat4_multiply(m, n, m);
  }

  const float radius = m_node.scale * culling_f16(word(9) & 0xFFFF);
  const float lod_scale = culling_f16(word(9) >> 16);
  const float tx = m[12], ty = m[13], tz = m[14];
  const float xp = m_wide_scale != 1.0f ? m_wide_scale * tx + m_wide_offset * tz : tx;
  const float* p = m_planes.data();
  const bool outside = tz * p[0] - xp * p[1] > radius || tz * p[2] + ty * p[3] > radius ||
                       tz * p[4] - xp * p[5] > radius || tz * p[6] + ty * p[7] > radius;
  const float value = m_node.no_cull ? FLT_MAX
                                     : std::clamp(m_node.scale * lod_scale / std::sqrt(tx * tx + ty * ty + tz * tz),
                                                  0.0f, FLT_MAX);
  // Without a table every entry reads as zero.
  float entry[8] = {};
  if (m_lod_table) {
    for (u32 k = 0; k < 8; ++k) entry[k] = as_float(m_lod_table[8 * ((word(3) >> 12) & 0x7F) + k]);
  }
  if (!m_node.no_cull && (outside || value < entry[6])) return;

  if (w[0] & 8) {
    const u32* block = culling_words(word(7) & 0x7FFFFFF, 4);
    if (!block) return;
    u32 level = 3;
    for (u32 l = 0; l < 3; ++l) {
      if (value >= entry[2 * l] && (block[l] & 0x01000000)) {
        level = l;
        break;
      }
    }
    float g = std::clamp((value - entry[2 * level]) * entry[2 * level + 1], 0.0f, 1.0f);
    if (g > 0.96875f) g = 1.0f;
    if (g < 0.03125f) g = 0.0f;
    const float a = m_node.alpha;
    const bool as_node = (word(3) & 0x20000000) != 0;
    auto child = [&](u32 l) {
      push_task({as_node ? WalkTask::kNode : WalkTask::kModel, 0, 0, block[l] & 0xFFFFFF, depth + 1, 0.0f});
    };
    // Pushed in reverse: level L, then the blend's other half at L + 1.
    if (g < 1.0f && level < 3) {
      child(level + 1);
      push_task({WalkTask::kAlpha, 0, 0, 0, 0, (1.0f - g) * a});
    }
    m_node.alpha = a * g;
    child(level);
    return;
  }
  m_node.alpha *= std::clamp((value - entry[6]) * entry[7], 0.0f, 1.0f);
  walk_pointer(word(7), depth + 1);
}

void FrameBuilder::run_walk() {
  while (!m_tasks.empty() && !m_walk_stopped) {
    const WalkTask t = m_tasks.back();
    m_tasks.pop_back();
    switch (t.kind) {
      case WalkTask::kNode:
        walk_node(t.address, t.depth);
        break;
      case WalkTask::kBody:
        node_body(t.address, t.depth);
        break;
      case WalkTask::kList: {
        const std::span<const u32> span = t.low ? m_culling_low : m_culling_high;
        if (t.address >= span.size()) break;
        const u32 w = span[t.address];
        if (w & 0x01000000) break;
        if (!(w & 0x02000000)) push_task({WalkTask::kList, 0, t.low, t.address + 1, t.depth, 0.0f});
        push_task({WalkTask::kNode, 0, 0, w & 0xFFFFFF, t.depth, 0.0f});
        break;
      }
      case WalkTask::kModel:
        add_model(t.address);
        break;
      case WalkTask::kAlpha:
        m_node.alpha = t.alpha;
        break;
      case WalkTask::kPop:
        if (t.pushed & 2) {
          m_matrix = m_matrix_stack.back();
          m_matrix_stack.pop_back();
        }
        if (t.pushed & 1) {
          m_node = m_node_stack.back();
          m_node_stack.pop_back();
        }
        break;
    }
  }
  if (m_walk_stopped) {
    m_tasks.clear();
    m_node_stack.clear();
    m_matrix_stack.clear();
  }
}

}  // namespace vrn::render::model3
