#pragma once
// Frame plans made up for the software rasteriser's tests and bench, with
// what a frame builder would hand a drawing path beside them (vertex pool,
// texture memory, layer surfaces).
//
// Vertices are given in target pixels: with the screen projection a vertex
// (x, y, w) lands on pixel position (x, y) of its viewport with clip w = w
// and clip z = kNear, so its depth is kNear / w (larger is nearer).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "render/model3/frame_builder.h"
#include "render/model3/r3d_model.h"

namespace vrn::test {

struct SoftPlan {
  static constexpr float kNear = 0.001f;

  render::model3::FramePlan plan;
  std::vector<render::model3::FVertexLayout> vertices;  // the per-frame pool
  render::model3::TextureMirror mirror;
  std::array<std::vector<u32>, 2> surfaces;
  u64 serial = 1;

  SoftPlan(u32 width, u32 height) {
    plan.width = width;
    plan.height = height;
    plan.display = {0, 0, i32(width), i32(height)};
    plan.picture = plan.display;
    for (render::model3::R3DLayer& l : plan.layers) l = {{0, 0, i32(width), i32(height)}, 496.0f / 512.0f, 0.0f, 1.0f};
    surfaces[0].assign(512 * 384, 0);
    surfaces[1].assign(512 * 384, 0);
    plan.models.push_back({});
    plan.models[0].modelMat = identity();
    rect({0, 0, i32(width), i32(height)});
  }

  static render::model3::Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
  // clip = (x, y, kNear, -view z)
  static render::model3::Mat4 screen_projection() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, kNear, 0}; }

  render::model3::R3DUniforms& uniform() {
    render::model3::R3DUniforms u;
    u.projMat = screen_projection();
    u.lighting = {{{0, 0, 1, 0}, {0.5f, 0.5f, 0, 0}}};
    u.baseTexInfo = {0, 0, 64, 64};
    u.fragCoordYTransform = {-1.0f, float(plan.height)};
    u.spotEllipse = {0, 0, 1, 1};
    u.hardwareStep = 0x20;
    u.cota = 1.0f;
    const render::model3::TexelFormat& f = render::model3::texel_format(7);
    u.texShift = f.shift;
    u.texMask = f.mask;
    u.texScale = f.scale;
    plan.uniforms.push_back(u);
    return plan.uniforms.back();
  }
  u32 last_uniform() const { return u32(plan.uniforms.size() - 1); }

  u32 rect(render::model3::PlanRect viewport, std::optional<render::model3::PlanRect> scissor = std::nullopt) {
    plan.viewports.push_back({viewport, scissor.value_or(viewport)});
    return u32(plan.viewports.size() - 1);
  }

  render::model3::FVertexLayout vertex(float x, float y, float w, std::array<u8, 4> colour = {255, 255, 255, 255},
                                       std::array<float, 2> uv = {0, 0}, u32 viewport = 0) const {
    const render::model3::PlanRect& v = plan.viewports[viewport].viewport;
    const float hx = float(std::max(v.width, 0)) / 2.0f;
    const float hy = float(std::max(v.height, 0)) / 2.0f;
    render::model3::FVertexLayout out;
    out.inVertex = {(x - float(v.x) - hx) / hx * w, (float(v.y) + hy - y) / hy * w, -w, 1.0f};
    out.inNormal = {0, 0, 1};
    out.inFaceNormal = {0, 0, 1};
    out.inTexCoord = uv;
    out.inColour = colour;
    out.inTextureNP = 1.0f;
    return out;
  }

  // A draw of `corners` (whole triangles) with the last uniform record.
  render::model3::R3DDraw& draw(const std::vector<render::model3::FVertexLayout>& corners, u32 viewport = 0,
                                u32 model = 0) {
    render::model3::R3DDraw d;
    d.uniform = last_uniform();
    d.model = model;
    d.viewport = viewport;
    d.first_vertex = u32(vertices.size());
    d.vertex_count = u32(corners.size());
    d.per_frame = 1;
    vertices.insert(vertices.end(), corners.begin(), corners.end());
    plan.draws.push_back(d);
    return plan.draws.back();
  }

  std::vector<render::model3::FVertexLayout> triangle(std::array<float, 6> xy, float w, std::array<u8, 4> colour,
                                                      u32 viewport = 0) const {
    return {vertex(xy[0], xy[1], w, colour, {0, 0}, viewport), vertex(xy[2], xy[3], w, colour, {0, 0}, viewport),
            vertex(xy[4], xy[5], w, colour, {0, 0}, viewport)};
  }

  // A group of the draws made since the last group: `opaque` of them, then
  // `t1`, then `t2`.
  render::model3::R3DGroup& group(u32 opaque, u32 t1 = 0, u32 t2 = 0) {
    u32 first = 0;
    if (!plan.groups.empty()) first = plan.groups.back().translucent2[1];
    render::model3::R3DGroup g;
    g.priority = u32(plan.groups.size() & 3);
    g.opaque = {first, first + opaque};
    g.translucent1 = {first + opaque, first + opaque + t1};
    g.translucent2 = {first + opaque + t1, first + opaque + t1 + t2};
    plan.groups.push_back(g);
    return plan.groups.back();
  }

  render::model3::FrameView view() const {
    return render::model3::FrameView{plan,
                                     {},
                                     vertices,
                                     1,
                                     mirror,
                                     {std::span<const u32>(surfaces[0]), std::span<const u32>(surfaces[1])},
                                     u32(surfaces[0].size() / 384),
                                     false,
                                     true,
                                     serial,
                                     1};
  }
};

// A seeded busy plan: `triangles` visible triangles of 4 to 28 pixels a
// side over four viewport groups, each draw's around one place, 70 % of them textured and lit, 20 %
// translucent (half of those in each layer), fogged, in draws of 50 to 400
// triangles; scroll fog under the first group; noise in texture memory and
// in both layer surfaces. `columns` widens the picture by that many native
// columns a side.
inline SoftPlan busy_soft_plan(u32 seed, u32 triangles, u32 columns = 0) {
  using namespace render::model3;
  const u32 width = 496 + 2 * columns;
  SoftPlan p(width, 384);
  std::mt19937 rng(seed);
  auto uniform_real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  for (u16& t : p.mirror.texels) t = u16(rng());
  for (auto& s : p.surfaces) {
    s.assign(size_t(columns ? width : 512) * 384, 0);
    for (u32& px : s) px = (rng() % 4 == 0) ? u32(rng()) | 0xFF000000u : 0;
  }
  p.plan.layers = {R3DLayer{{0, 0, i32(width), 384}, columns ? 1.0f : 496.0f / 512.0f, 0.0f, 1.0f},
                   R3DLayer{{0, 0, i32(width), 384}, columns ? 1.0f : 496.0f / 512.0f, 0.0f, 1.0f}};
  // Four viewports: the whole picture and three insets.
  for (u32 v = 1; v < 4; ++v) p.rect({i32(40 * v), i32(30 * v), i32(width - 80 * v), i32(384 - 60 * v)});
  ScrollFogUniforms fog;
  fog.fogColour = {0.2f, 0.3f, 0.5f, 1.0f};
  fog.spotEllipse = {248, 192, 120, 90};
  fog.spotFogColor = {0.5f, 0.4f, 0.2f, 0};
  fog.fragCoordYTransform = {-1.0f, 384.0f};
  fog.fogAttenuation = 0.6f;
  fog.fogAmbient = 0.8f;
  p.plan.scroll_fog.push_back({0, {}, fog});

  u32 made = 0;
  for (u32 g = 0; g < 4; ++g) {
    const u32 goal = triangles * (g + 1) / 4;
    u32 opaque = 0, t1 = 0, t2 = 0;
    for (u32 kind = 0; kind < 3; ++kind) {
      const u32 share = kind == 0 ? (goal - made) * 8 / 10 : (goal - made) * 1 / 10;
      const u32 kind_goal = kind == 2 ? goal : made + share;
      while (made < kind_goal) {
        R3DUniforms& u = p.uniform();
        const bool textured = rng() % 10 < 7;
        u.colourLayer = i32(kind);
        u.b_textureEnabled = textured;
        u.b_lightEnabled = textured;
        u.b_specularEnabled = textured && rng() % 2;
        u.specularValue = 0.5f;
        u.b_smoothShading = rng() % 2;
        u.shininess = float(rng() % 4);
        u.baseTexInfo = {i32(rng() % 16) * 64, i32(rng() % 8) * 64, 64, 64};
        u.texturePage = i32(rng() % 2);
        u.textureWrapMode = {i32(rng() % 4), i32(rng() % 4)};
        const i32 format = i32(rng() % 12);
        const TexelFormat& f = texel_format(format);
        u.baseTexType = format;
        u.texShift = f.shift;
        u.texMask = f.mask;
        u.texScale = f.scale;
        u.texDivide = f.divide;
        u.texAlphaInvert = f.alpha_invert;
        u.fogIntensity = 0.6f;
        u.fogDensity = 0.05f;
        u.fogColour = {0.3f, 0.3f, 0.4f, 0};
        u.fogAmbient = 1.0f;
        u.lighting = {{{0.3f, 0.5f, 0.81f, 0}, {0.6f, 0.4f, 0, 0}}};
        const u32 count = std::min(kind_goal - made, 50 + u32(rng() % 350));
        const u32 viewport = g;
        const PlanRect& vr = p.plan.viewports[viewport].viewport;
        std::vector<FVertexLayout> corners;
        // A draw is one model: its triangles lie around one place.
        const float spread = 16.0f + 3.0f * std::sqrt(float(count));
        const float mx = uniform_real(float(vr.x), float(vr.x + vr.width));
        const float my = uniform_real(float(vr.y), float(vr.y + vr.height));
        for (u32 t = 0; t < count; ++t) {
          const float cx = std::clamp(mx + uniform_real(-spread, spread), float(vr.x), float(vr.x + vr.width));
          const float cy = std::clamp(my + uniform_real(-spread, spread), float(vr.y), float(vr.y + vr.height));
          const float w = uniform_real(1.0f, 8.0f);
          const float size = uniform_real(4.0f, 14.0f);
          const std::array<u8, 4> colour = {u8(rng()), u8(rng()), u8(rng()), kind ? u8(60 + rng() % 150) : u8(255)};
          // Counter-clockwise on the screen or not: both windings face the
          // viewer (back-face values come from the face normal). About a
          // texel a pixel, at levels of detail 0 to 1.5, as a game's
          // surfaces near the viewer are.
          const float u0 = uniform_real(-1.0f, 1.0f), v0 = uniform_real(-1.0f, 1.0f);
          for (u32 k = 0; k < 3; ++k) {
            const float dx = uniform_real(-size, size), dy = uniform_real(-size, size);
            const float vw = w + uniform_real(-0.5f, 0.5f);
            FVertexLayout v = p.vertex(cx + dx, cy + dy, vw, colour, {u0 + dx / 64.0f, v0 + dy / 64.0f}, viewport);
            v.inNormal = {uniform_real(-1, 1), uniform_real(-1, 1), 1.0f};
            v.inTextureNP = vw * std::exp2(-uniform_real(0.0f, 1.5f));
            corners.push_back(v);
          }
        }
        p.draw(corners, viewport);
        made += count;
        (kind == 0 ? opaque : kind == 1 ? t1 : t2) += 1;
      }
    }
    R3DGroup& group = p.group(opaque, t1, t2);
    group.line_of_sight = 1;
    group.read_x = i32(width / 2 + 10 * g);
    group.read_y = i32(192 + 7 * g);
  }
  return p;
}

}  // namespace vrn::test
