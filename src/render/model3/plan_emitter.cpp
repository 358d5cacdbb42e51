/*
 * Flattens the viewports, instances and meshes gathered by the frame builder into the FramePlan's
 * draw list and the records it indexes. emit lays out the output, resets the index tables kept in
 * the builder, adds the fog quads, then makes one or two groups per drawn priority, each from
 * three runs of emit_pass. One working uniform record is rewritten from mesh to mesh and appended
 * when its bytes change. Rectangles and model records are made on first use and found again
 * through the tables, so the reset has to come first. The plan's lists are only appended to.
 */
#include "render/model3/plan_emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/model3/frame_builder.h"
#include "render/model3/texture_mirror.h"

namespace vrn::render::model3 {
namespace {

constexpr u32 kNone = ~0u;

Vec4 rgb0(const Vec4& c) { return {c.x, c.y, c.z, 0.0f}; }

bool has_fog(const ViewportState& vp) { return vp.fog_density > 0.0f || vp.fog_start > 0.0f; }

bool lit_spot_fog(const ViewportState& vp) {
  return (vp.spot_fog_colour.x > 0.0f || vp.spot_fog_colour.y > 0.0f || vp.spot_fog_colour.z > 0.0f) &&
         vp.fog_attenuation > 0.0f;
}

}  // namespace

PlanEmitter::PlanEmitter(FrameBuilder& builder, FramePlan& plan, bool encode_depth, std::array<bool, 2> half_empty)
    : m_builder(builder), m_plan(plan), m_encode_depth(encode_depth), m_half_empty(half_empty) {}

void PlanEmitter::emit() {
  const i32 s = i32(m_builder.m_scale);
  const i32 c = i32(m_builder.m_options.wide_columns);
  // Two pixels per unit of scale: 2 at scale 1, 6 at scale 3. At scale 2 without extra columns the
  // display becomes {4, 4, 984, 760}.
  const i32 inset = i32(std::trunc(2.0f * float(384 * s) / 384.0f + 0.5f));
  m_plan.width = u32((496 + 2 * c) * s);
  m_plan.height = u32(384 * s);
  if (c != 0 && m_builder.m_options.widescreen) {
    m_plan.display = {0, inset, (496 + 2 * c) * s, 384 * s - 2 * inset};
  } else {
    m_plan.display = {c * s + inset, inset, 496 * s - 2 * inset, 384 * s - 2 * inset};
  }
  m_plan.picture = {c * s - inset, -inset, 496 * s, 384 * s};
  m_plan.no_3d = m_builder.m_no_3d;
  if (m_plan.no_3d) return;

  // Per-build indices: model records by instance, rectangles by viewport.
  const std::vector<ViewportState>& viewports = m_builder.m_viewports;
  std::vector<u32>& base = m_builder.m_instance_base;
  base.resize(viewports.size());
  u32 instances = 0;
  for (size_t v = 0; v < viewports.size(); ++v) {
    // Running totals, so the base plus an instance's position is unique across viewports: 3, 0 and
    // 2 instances give bases 0, 3 and 3.
    base[v] = instances;
    instances += u32(viewports[v].instances.size());
  }
  for (std::vector<u32>& m : m_builder.m_instance_models) m.assign(instances, kNone);
  m_builder.m_viewport_rects.assign(viewports.size(), kNone);

  add_darkening();
  add_fog_layer();

  for (u32 j = 0; j < 4; ++j) {
    const bool drawn = std::any_of(viewports.begin(), viewports.end(), [&](const ViewportState& vp) {
      return vp.priority == j && !vp.instances.empty();
    });
    if (!drawn) continue;
    bool second = false;
    for (u32 k = 0; k < 2; ++k) {
      if (k == 1 && !second) break;
      R3DGroup group;
      group.priority = j;
      group.second_layer = u8(k);
      // The stencil run starts over with each group but carries on through its three passes.
      m_first_draw = true;
      m_last_fill_mask = 0;
      m_last_no_return = 0;
      // emit_pass leaves b_discardAlpha and colourLayer alone, so they have to be set before each
      // call.
      m_working.b_discardAlpha = 1;
      m_working.colourLayer = 0;
      const bool found = emit_pass(j, k == 1, 0, group.opaque);
      // Only the first opaque pass decides whether the priority gets a second group, and only the
      // first group can ask for a read-back.
      if (k == 0) {
        second = found;
        set_read_back(j, group);
      }
      m_working.b_discardAlpha = 0;
      m_working.colourLayer = 1;
      emit_pass(j, k == 1, 1, group.translucent1);
      m_working.colourLayer = 2;
      emit_pass(j, k == 1, 2, group.translucent2);
      m_plan.groups.push_back(group);
    }
  }
}

void PlanEmitter::set_read_back(u32 priority, R3DGroup& group) const {
  for (const ViewportState& vp : m_builder.m_viewports) {
    if (vp.priority != priority || (vp.los_x == 0 && vp.los_y == 0)) continue;
    const float xs = float(m_builder.m_scale);
    const float ys = float(m_builder.m_scale);
    const i32 x_offset = i32(m_builder.m_options.wide_columns * m_builder.m_scale);
    const i32 w = i32(m_builder.m_output_width);
    const i32 h = i32(m_builder.m_output_height);
    // The request fields are 16ths of 16-bit values: finite, small.
    i32 px = i32(std::trunc(float(vp.los_x) * xs)) + x_offset;
    px = std::clamp(std::clamp(px, 0, w - 1), 0, i32(m_plan.width) - 1);
    // With an output 384 rows high at scale 1, a los_y of 100 gives 284, and the flip below turns
    // it into row 383 - 284 = 99 from the top. The clamp brings los_y = 0, which gives 384, back
    // inside the picture.
    i32 py = i32(std::trunc((384.0f - float(vp.los_y)) * ys));
    py = std::clamp(py, 0, h - 1);
    py = std::clamp(i32(m_plan.height) - 1 - py, 0, i32(m_plan.height) - 1);
    group.line_of_sight = 1;
    group.read_x = px;
    group.read_y = py;
    return;
  }
}

void PlanEmitter::add_darkening() {
  // At the first priority that has viewports, the darkest fogged viewport
  // without scroll fog darkens the picture by its fog ambient.
  const std::vector<ViewportState>& viewports = m_builder.m_viewports;
  // The search ends at the first level that has a viewport, even when nothing there qualifies.
  // Equal ambients keep the earlier viewport.
  for (u32 level = 0; level < 4; ++level) {
    bool any = false;
    const ViewportState* best = nullptr;
    u32 best_index = 0;
    for (u32 v = 0; v < viewports.size(); ++v) {
      const ViewportState& vp = viewports[v];
      if (vp.priority != level) continue;
      any = true;
      if (vp.scroll_fog_density <= 0.0f && has_fog(vp) && (!best || vp.fog_ambient < best->fog_ambient)) {
        best = &vp;
        best_index = v;
      }
    }
    if (!any) continue;
    // An ambient of 0.7 gives a black quad of density 0.3; at 1 or more there is nothing to
    // darken.
    if (best && best->fog_ambient < 1.0f) {
      add_scroll_fog(best_index, {0.0f, 0.0f, 0.0f, 1.0f - best->fog_ambient}, 0.0f, 1.0f, best->spot_fog_colour,
                     best->spot_ellipse);
    }
    return;
  }
}

// Picks the densest scroll fog at the lowest priority number that has one, then searches the
// viewports of every priority for the first with exactly the same fog colour and some fog or spot
// fog. Rectangle, colour and density come from the former, attenuation, ambient and spot from the
// latter; without a match no quad is added.
void PlanEmitter::add_fog_layer() {
  const std::vector<ViewportState>& viewports = m_builder.m_viewports;
  const ViewportState* chosen = nullptr;
  u32 chosen_index = 0;
  for (u32 level = 0; level < 4 && !chosen; ++level) {
    for (u32 v = 0; v < viewports.size(); ++v) {
      const ViewportState& vp = viewports[v];
      if (vp.priority == level && vp.scroll_fog_density > 0.0f &&
          (!chosen || vp.scroll_fog_density > chosen->scroll_fog_density)) {
        chosen = &vp;
        chosen_index = v;
      }
    }
  }
  if (!chosen) return;
  for (const ViewportState& vp : viewports) {
    if (vp.fog_colour.x != chosen->fog_colour.x || vp.fog_colour.y != chosen->fog_colour.y ||
        vp.fog_colour.z != chosen->fog_colour.z) {
      continue;
    }
    const bool fog = has_fog(vp) || vp.scroll_fog_attenuation > 0.0f;
    const bool spot = lit_spot_fog(vp);
    if (!fog && !spot) continue;
    add_scroll_fog(chosen_index,
                   {chosen->fog_colour.x, chosen->fog_colour.y, chosen->fog_colour.z, chosen->scroll_fog_density},
                   fog && spot ? 0.0f : vp.fog_attenuation, vp.fog_ambient, vp.spot_fog_colour, vp.spot_ellipse);
    return;
  }
}

void PlanEmitter::add_scroll_fog(u32 viewport, const Vec4& fog, float attenuation, float ambient,
                                 const Vec4& spot_fog_colour, const Vec4& spot_ellipse) {
  R3DScrollFog f;
  f.viewport = viewport_index(viewport);
  f.fog.fogColour = fog;
  f.fog.spotEllipse = spot_ellipse;
  f.fog.spotFogColor = rgb0(spot_fog_colour);
  f.fog.fragCoordYTransform = {-1.0f, float(m_plan.height)};
  f.fog.fogAttenuation = attenuation;
  f.fog.fogAmbient = ambient;
  m_plan.scroll_fog.push_back(f);
}

// Takes a builder viewport index and returns the plan's record index, making the record on the
// first call so that fog quads and all passes share it.
u32 PlanEmitter::viewport_index(u32 viewport) {
  u32& index = m_builder.m_viewport_rects[viewport];
  if (index != kNone) return index;
  const ViewportState& vp = m_builder.m_viewports[viewport];
  const i32 W = i32(m_plan.width);
  const i32 H = i32(m_plan.height);
  const PlanRect& d = m_plan.display;
  const i32 x = vp.pixel_x;
  const i32 yb = vp.pixel_y;
  const i32 w = vp.pixel_width;
  const i32 h = vp.pixel_height;
  R3DViewportRect r;
  // pixel_y counts from the bottom: in an output 384 high, pixel_y 100 and height 200 give a top
  // row of 384 - 100 - 200 = 84.
  r.viewport = {x, H - yb - h, w, h};
  // The scissor: the viewport within the output, then within the 3D display.
  const i32 x0 = std::max(x, 0);
  const i32 y0 = std::max(r.viewport.y, 0);
  // The clamps to zero give a viewport wholly outside the output an empty scissor instead of a
  // negative size. With x = -10 and w = 100 the span becomes 0..90, and a display starting at 2
  // leaves 88 columns.
  const i32 w0 = std::max(std::min(W, x + w) - x0, 0);
  const i32 h0 = std::max(std::min(H, H - yb) - y0, 0);
  r.scissor.x = std::max(x0, d.x);
  r.scissor.y = std::max(y0, d.y);
  r.scissor.width = std::max(std::min(d.x + d.width, x0 + w0) - r.scissor.x, 0);
  r.scissor.height = std::max(std::min(d.y + d.height, y0 + h0) - r.scissor.y, 0);
  m_plan.viewports.push_back(r);
  index = u32(m_plan.viewports.size() - 1);
  if (m_builder.wide_3d() && vp.x == 0.0f && vp.width >= 495.0f && vp.y == 0.0f && vp.height >= 383.0f) {
    m_plan.full_width = 1;
  }
  return index;
}

// Appends the draws of one priority, layer and kind (0 opaque, 1 and 2 translucent) and sets range
// to them; an empty pass gives equal ends. The result tells whether an instance at this priority
// has a second-layer mesh of whatever kind, which is why it is noted before the filter.
bool PlanEmitter::emit_pass(u32 priority, bool second, u32 kind, std::array<u32, 2>& range) {
  range[0] = u32(m_plan.draws.size());
  bool found = false;
  const std::vector<ViewportState>& viewports = m_builder.m_viewports;
  R3DUniforms& u = m_working;
  for (u32 vi = 0; vi < viewports.size(); ++vi) {
    const ViewportState& vp = viewports[vi];
    if (vp.priority != priority || vp.instances.empty()) continue;
    u.projMat = vp.projection;
    u.fogColour = rgb0(vp.fog_colour);
    u.fogDensity = vp.fog_density;
    u.fogStart = vp.fog_start;
    u.fogAttenuation = vp.fog_attenuation;
    u.fogAmbient = vp.fog_ambient;
    u.lighting = vp.lighting;
    u.b_sunClamp = vp.sun_clamp ? 1 : 0;
    u.b_intensityClamp = vp.intensity_clamp ? 1 : 0;
    u.spotEllipse = vp.spot_ellipse;
    u.spotRange = vp.spot_range;
    u.spotColor = rgb0(vp.spot_colour);
    u.spotFogColor = rgb0(vp.spot_fog_colour);
    u.hardwareStep = i32(vp.step);
    u.cota = vp.cota;
    u.b_encodeDepth = m_encode_depth ? 1 : 0;
    u.fragCoordYTransform = {-1.0f, float(m_plan.height)};
    const u32 rect = viewport_index(vi);

    for (u32 ii = 0; ii < vp.instances.size(); ++ii) {
      const ModelInstance& inst = vp.instances[ii];
      if (!inst.meshes) continue;
      for (const Mesh& mesh : *inst.meshes) {
        if (mesh.second_layer) found = true;
        // A mesh with texture alpha that is not translucent, at full instance alpha, is drawn
        // twice: in the opaque pass and again in the translucent layer chosen by layer2.
        // Translucent meshes and faded instances go to the translucent layer only.
        const bool blended = mesh.texture_alpha || mesh.translucent || inst.alpha < 1.0f;
        const bool take = kind == 0 ? !mesh.translucent && inst.alpha >= 1.0f
                                    : blended && mesh.layer2 == (kind == 2);
        if (!take || mesh.second_layer != second) continue;

        u.b_textureEnabled = mesh.textured;
        u.b_microTexture = mesh.micro;
        u.texturePage = i32(inst.page ^ u32(mesh.page));
        u.microTextureMinLOD = mesh.micro_min_lod;
        u.microTextureID = mesh.micro_id;
        u.baseTexInfo = {mesh.x + i32(inst.tex_x_offset), mesh.y + i32(inst.tex_y_offset), mesh.width, mesh.height};
        u.baseTexType = mesh.format;
        const TexelFormat& f = texel_format(mesh.format);
        u.texShift = f.shift;
        u.texMask = f.mask;
        u.texScale = f.scale;
        u.texDivide = f.divide;
        u.texAlphaInvert = f.alpha_invert;
        u.b_textureInverted = mesh.inverted;
        u.b_alphaTest = mesh.alpha_test;
        u.b_textureAlpha = mesh.texture_alpha;
        u.fogIntensity = mesh.fog_intensity;
        u.shininess = mesh.shininess;
        u.specularValue = mesh.specular_value;
        u.b_lightEnabled = mesh.lit;
        u.b_specularEnabled = mesh.specular;
        u.b_fixedShading = mesh.fixed_shading;
        u.b_smoothShading = mesh.smooth_shading;
        u.b_polyAlpha = mesh.translucent;
        u.textureWrapMode = {mesh.wrap_u, mesh.wrap_v};
        u.b_noLosReturn = mesh.no_los_return;

        // Fill-mask draws count the stencil up; the others write their
        // line-of-sight bit: runs of one kind share one stencil byte.
        const u8 no_return = mesh.no_los_return;
        const u8 fill = mesh.fill_mask;
        if (m_first_draw) {
          m_last_no_return = no_return;
          m_last_fill_mask = fill;
          m_stencil = fill;
        } else {
          // no_return goes first because its change clears the byte; a draw that changes both
          // flags then still ends up with its own fill value.
          if (no_return != m_last_no_return) {
            m_last_no_return = no_return;
            m_stencil = 0;
          }
          if (fill != m_last_fill_mask) {
            m_last_fill_mask = fill;
            m_stencil = fill;
          }
        }
        m_first_draw = false;

        // The skips stand after the stencil tracking, so a mesh that draws nothing still counts in
        // the runs.
        if (mesh.vertex_count == 0) continue;
        // A cut-out texture in a half of texture memory that holds nothing
        // shows nothing, when its texel 0 is transparent.
        if (mesh.textured && !mesh.micro && (mesh.texture_alpha || mesh.alpha_test) &&
            m_half_empty[u32(u.texturePage) & 1] && decode_texel(u32(mesh.format), 0)[3] == 0.0f) {
          continue;
        }

        // Compared with the last record only, so equal states further apart get a record each. The
        // flag is tested first because back() needs a list that is not empty.
        if (!m_uniform_appended || std::memcmp(&u, &m_plan.uniforms.back(), sizeof u) != 0) {
          m_plan.uniforms.push_back(u);
          m_uniform_appended = true;
        }
        const u32 uniform = u32(m_plan.uniforms.size() - 1);

        // An instance drawn by several meshes or passes reuses its record; only meshes with a
        // different translator-map flag need a second one.
        u32& model = m_builder.m_instance_models[mesh.translator_map ? 1 : 0][m_builder.m_instance_base[vi] + ii];
        if (model == kNone) {
          R3DModel r;
          r.modelMat = inst.matrix;
          r.modelScale = inst.scale;
          r.nodeAlpha = inst.alpha;
          r.b_translatorMap = mesh.translator_map;
          m_plan.models.push_back(r);
          model = u32(m_plan.models.size() - 1);
        }

        R3DDraw d;
        d.uniform = uniform;
        d.variant = draw_variant(u);
        d.model = model;
        d.viewport = rect;
        d.first_vertex = mesh.first_vertex;
        // The subtraction undoes the offset build_meshes added and picks the pool; cached ranges
        // must therefore stay below kFramePoolBase.
        if (d.first_vertex >= kFramePoolBase) {
          d.first_vertex -= kFramePoolBase;
          d.per_frame = 1;
        }
        d.vertex_count = mesh.vertex_count;
        d.fill_mask = m_stencil;
        d.mask_bit = no_return;
        m_plan.draws.push_back(d);
      }
    }
  }
  range[1] = u32(m_plan.draws.size());
  return found;
}

}  // namespace vrn::render::model3
