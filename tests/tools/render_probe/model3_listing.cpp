/*
 * Turns one FrameBuilder build into text, one record a line, so that it can be compared with a
 * predicted listing. Each record is collected in a Line object, which writes itself out when it is
 * destroyed, so the order of the output follows the lifetimes of those objects. The scene comes
 * first, with each viewport followed by its instances and each instance by its meshes. The two
 * vertex pools and the flat lists of the plan come after it. Nothing is sorted or filtered, and
 * the stream stays open for the caller to close.
 */
#include "tests/tools/render_probe/model3_listing.h"

#include <initializer_list>
#include <span>
#include <string>

namespace vrn::test {
namespace {

using namespace render::model3;
using ll = long long;

// One record: "kind name value ...".
class Line {
 public:
  // kind becomes the first word of the record, and every field added later starts with its own
  // space. The stream is only borrowed and must outlive the Line.
  Line(std::FILE* out, const char* kind) : m_out(out) { m_text = kind; }
  // The record is written here and nowhere else. A temporary Line writes at the end of its
  // statement, a named one at the end of its scope. A copy of a Line would write its record a
  // second time, which is why the field methods return references.
  ~Line() {
    m_text += '\n';
    std::fputs(m_text.c_str(), m_out);
  }
  // Bools come out as 0 or 1. An unsigned 64-bit value of 2^63 or more would come out negative.
  Line& i(const char* name, long long v) {
    key(name);
    m_text += std::to_string(v);
    return *this;
  }
  // Joins the values with commas and no spaces, so {3, 0, 7} under "tex" gives " tex=3,0,7".
  // Braced lists refuse narrowing, so an unsigned 64-bit value has to be cast before it goes in.
  Line& ints(const char* name, std::initializer_list<long long> vs) {
    key(name);
    bool first = true;
    for (long long v : vs) {
      if (!first) m_text += ',';
      m_text += std::to_string(v);
      first = false;
    }
    return *this;
  }
  // The span points at the parameter itself, which lives until floats has returned.
  Line& f(const char* name, float v) { return floats(name, std::span<const float>(&v, 1)); }
  Line& floats(const char* name, std::span<const float> vs) {
    key(name);
    char buf[32];
    // An empty span leaves just "name=". Nine significant digits bring back the same 32-bit float
    // when parsed: 0.1f is written as 0.100000001 and 1.0f as 1. The longest result, a comma, a
    // sign, nine digits with a point and an exponent, fits well within buf.
    for (size_t k = 0; k < vs.size(); ++k) {
      std::snprintf(buf, sizeof buf, k ? ",%.9g" : "%.9g", double(vs[k]));
      m_text += buf;
    }
    return *this;
  }
  // n is how many leading components to write and must not exceed 4, the size of the local array.
  // With n = 3 the w component is left out.
  Line& vec(const char* name, const Vec4& v, size_t n = 4) {
    const float a[4] = {v.x, v.y, v.z, v.w};
    return floats(name, std::span<const float>(a, n));
  }

 private:
  // Nothing is escaped, so a name must hold no space or equals sign if the line is to be split
  // into fields again.
  void key(const char* name) {
    m_text += ' ';
    m_text += name;
    m_text += '=';
  }
  std::FILE* m_out;
  std::string m_text;
};

// The whole set goes into a single record, written when l is destroyed on return. index is the
// position in the plan's uniform list.
void write_uniforms(std::FILE* out, size_t index, const R3DUniforms& u) {
  Line l(out, "uniform");
  l.i("index", ll(index)).floats("projMat", u.projMat).vec("fogColour", u.fogColour);
  l.vec("spotEllipse", u.spotEllipse).vec("spotColor", u.spotColor).vec("spotFogColor", u.spotFogColor);
  l.vec("lighting0", u.lighting[0]).vec("lighting1", u.lighting[1]);
  l.ints("baseTexInfo", {u.baseTexInfo.x, u.baseTexInfo.y, u.baseTexInfo.z, u.baseTexInfo.w});
  // floats needs contiguous values, so two-component members are first copied into a small array.
  const float range[2] = {u.spotRange.x, u.spotRange.y};
  l.floats("spotRange", range).ints("textureWrapMode", {u.textureWrapMode.x, u.textureWrapMode.y});
  const float transform[2] = {u.fragCoordYTransform.x, u.fragCoordYTransform.y};
  l.floats("fragCoordYTransform", transform);
  l.f("cota", u.cota).f("fogIntensity", u.fogIntensity).f("fogDensity", u.fogDensity).f("fogStart", u.fogStart);
  l.f("fogAttenuation", u.fogAttenuation).f("fogAmbient", u.fogAmbient).f("specularValue", u.specularValue);
  l.f("shininess", u.shininess).f("microTextureMinLOD", u.microTextureMinLOD);
  l.i("baseTexType", u.baseTexType).i("microTextureID", u.microTextureID).i("texturePage", u.texturePage);
  l.i("hardwareStep", u.hardwareStep).i("colourLayer", u.colourLayer);
  l.i("b_textureEnabled", u.b_textureEnabled).i("b_microTexture", u.b_microTexture);
  l.i("b_textureInverted", u.b_textureInverted).i("b_textureAlpha", u.b_textureAlpha);
  l.i("b_alphaTest", u.b_alphaTest).i("b_discardAlpha", u.b_discardAlpha).i("b_lightEnabled", u.b_lightEnabled);
  l.i("b_sunClamp", u.b_sunClamp).i("b_intensityClamp", u.b_intensityClamp);
  l.i("b_specularEnabled", u.b_specularEnabled).i("b_fixedShading", u.b_fixedShading);
  l.i("b_smoothShading", u.b_smoothShading).i("b_polyAlpha", u.b_polyAlpha).i("b_noLosReturn", u.b_noLosReturn);
  l.i("b_encodeDepth", u.b_encodeDepth).i("texAlphaInvert", u.texAlphaInvert);
  l.ints("texShift", {u.texShift.x, u.texShift.y, u.texShift.z, u.texShift.w});
  l.ints("texMask", {u.texMask.x, u.texMask.y, u.texMask.z, u.texMask.w}).vec("texScale", u.texScale);
  l.i("texDivide", u.texDivide).i("replaceInfo", u.replaceInfo).i("replaceXY", u.replaceXY);
  l.i("replaceWH", u.replaceWH).i("anisoTaps", u.anisoTaps);
}

// Both pools use the same record kinds, and the frame field tells them apart. It is taken from the
// first letter of name: "frame" gives 1 and "cached" gives 0, so another name beginning with f
// would also count as the frame pool.
void write_pool(std::FILE* out, const char* name, std::span<const FVertexLayout> pool) {
  // This temporary is written at the end of the statement, ahead of the vertices. An empty pool
  // still gets its record, with size=0.
  Line(out, "pool").i("size", ll(pool.size())).ints("frame", {name[0] == 'f'});
  for (size_t k = 0; k < pool.size(); ++k) {
    const FVertexLayout& v = pool[k];
    Line l(out, "vertex");
    l.ints("frame", {name[0] == 'f'}).i("index", ll(k)).floats("position", v.inVertex);
    l.floats("normal", v.inNormal).floats("uv", v.inTexCoord).f("shade", v.inFixedShade);
    l.floats("face", v.inFaceNormal).ints("colour", {v.inColour[0], v.inColour[1], v.inColour[2], v.inColour[3]});
    l.f("np", v.inTextureNP);
  }
}

}  // namespace

// view.built is reported but not tested, so the rest of the listing is written whatever its value.
void write_model3_listing(std::FILE* out, const FrameBuilder& builder) {
  const FrameView view = builder.view();
  Line(out, "listing").i("serial", ll(view.built_serial)).i("built", view.built).i("letterbox", view.letterbox);
  const auto& viewports = builder.viewports();
  for (size_t vi = 0; vi < viewports.size(); ++vi) {
    const ViewportState& vp = viewports[vi];
    {
      // The inner scope ends before the instance loop, so this record comes out ahead of its
      // instances. Without it, l would live until the end of the iteration and the viewport would
      // follow them.
      Line l(out, "viewport");
      l.i("index", ll(vi)).i("priority", vp.priority).i("step", vp.step);
      const float native[4] = {vp.x, vp.y, vp.width, vp.height};
      const float frustum[4] = {vp.left, vp.right, vp.bottom, vp.top};
      l.floats("native", native).floats("frustum", frustum).f("cota", vp.cota);
      l.ints("pixel", {vp.pixel_x, vp.pixel_y, vp.pixel_width, vp.pixel_height}).ints("los", {vp.los_x, vp.los_y});
      l.i("sun_clamp", vp.sun_clamp).i("intensity_clamp", vp.intensity_clamp).floats("projection", vp.projection);
      l.vec("lighting0", vp.lighting[0]).vec("lighting1", vp.lighting[1]).vec("spot_ellipse", vp.spot_ellipse);
      const float range[2] = {vp.spot_range.x, vp.spot_range.y};
      // Colours here are cut to three components, while the uniform records write all four.
      l.floats("spot_range", range).vec("spot_colour", vp.spot_colour, 3).vec("spot_fog_colour", vp.spot_fog_colour, 3);
      l.vec("fog_colour", vp.fog_colour, 3).f("fog_start", vp.fog_start).f("fog_density", vp.fog_density);
      l.f("fog_attenuation", vp.fog_attenuation).f("fog_ambient", vp.fog_ambient);
      l.f("scroll_fog_density", vp.scroll_fog_density).f("scroll_fog_attenuation", vp.scroll_fog_attenuation);
      l.i("instances", ll(vp.instances.size()));
    }
    for (size_t ii = 0; ii < vp.instances.size(); ++ii) {
      const ModelInstance& inst = vp.instances[ii];
      // An instance may have no mesh list. A null pointer counts as zero meshes, so the instance
      // is still listed with meshes=0 and the loop below never dereferences the pointer.
      const size_t meshes = inst.meshes ? inst.meshes->size() : 0;
      {
        // Scoped for the same reason as the viewport record: it has to be written before its
        // meshes.
        Line l(out, "instance");
        l.i("viewport", ll(vi)).i("index", ll(ii)).i("per_frame", inst.per_frame);
        l.ints("tex", {inst.tex_x_offset, inst.tex_y_offset, inst.page}).f("scale", inst.scale).f("alpha", inst.alpha);
        l.floats("matrix", inst.matrix).i("meshes", ll(meshes));
      }
      for (size_t mi = 0; mi < meshes; ++mi) {
        const Mesh& m = (*inst.meshes)[mi];
        Line l(out, "mesh");
        // Mesh numbers restart at 0 in each instance, and instance numbers in each viewport, so it
        // takes all three fields to identify a mesh.
        l.i("viewport", ll(vi)).i("instance", ll(ii)).i("index", ll(mi));
        l.i("format", m.format).i("x", m.x).i("y", m.y).i("width", m.width).i("height", m.height).i("page", m.page);
        l.i("inverted", m.inverted).ints("wrap", {m.wrap_u, m.wrap_v}).i("micro", m.micro).i("micro_id", m.micro_id);
        l.f("micro_min_lod", m.micro_min_lod).i("textured", m.textured).i("translucent", m.translucent);
        l.i("texture_alpha", m.texture_alpha).i("alpha_test", m.alpha_test).i("fill_mask", m.fill_mask);
        l.i("second_layer", m.second_layer).i("layer2", m.layer2).i("translator_map", m.translator_map);
        l.i("no_los_return", m.no_los_return).i("fixed_shading", m.fixed_shading);
        l.i("smooth_shading", m.smooth_shading).i("lit", m.lit).i("specular", m.specular);
        l.f("shininess", m.shininess).f("specular_value", m.specular_value).f("fog_intensity", m.fog_intensity);
        l.i("first", m.first_vertex).i("count", m.vertex_count);
      }
    }
  }
  write_pool(out, "cached", view.cached_vertices);
  write_pool(out, "frame", view.frame_vertices);

  const FramePlan& p = view.plan;
  {
    Line l(out, "plan");
    l.i("width", p.width).i("height", p.height).i("no_3d", p.no_3d);
    l.ints("display", {p.display.x, p.display.y, p.display.width, p.display.height});
    l.ints("picture", {p.picture.x, p.picture.y, p.picture.width, p.picture.height}).i("full_width", p.full_width);
  }
  // The plan lists have no size record, so an empty list simply leaves no lines.
  for (size_t k = 0; k < p.layers.size(); ++k) {
    const R3DLayer& r = p.layers[k];
    const float clip[2] = {r.clip_start, r.clip_end};
    Line(out, "layer")
        .i("index", ll(k))
        .ints("rect", {r.rect.x, r.rect.y, r.rect.width, r.rect.height})
        .f("scale", r.texture_scale)
        .floats("clip", clip);
  }
  for (size_t k = 0; k < p.scroll_fog.size(); ++k) {
    const R3DScrollFog& f = p.scroll_fog[k];
    const float transform[2] = {f.fog.fragCoordYTransform.x, f.fog.fragCoordYTransform.y};
    Line(out, "fog")
        .i("index", ll(k))
        .i("viewport", f.viewport)
        .vec("colour", f.fog.fogColour)
        .vec("ellipse", f.fog.spotEllipse)
        .vec("spot", f.fog.spotFogColor)
        .floats("transform", transform)
        .f("attenuation", f.fog.fogAttenuation)
        .f("ambient", f.fog.fogAmbient);
  }
  for (size_t k = 0; k < p.groups.size(); ++k) {
    const R3DGroup& g = p.groups[k];
    Line(out, "group")
        .i("index", ll(k))
        .i("priority", g.priority)
        .i("second", g.second_layer)
        .ints("opaque", {g.opaque[0], g.opaque[1]})
        .ints("t1", {g.translucent1[0], g.translucent1[1]})
        .ints("t2", {g.translucent2[0], g.translucent2[1]})
        .i("los", g.line_of_sight)
        .ints("read", {g.read_x, g.read_y});
  }
  for (size_t k = 0; k < p.draws.size(); ++k) {
    const R3DDraw& d = p.draws[k];
    Line(out, "draw")
        .i("index", ll(k))
        .i("uniform", d.uniform)
        .i("variant", d.variant)
        .i("model", d.model)
        .i("viewport", d.viewport)
        .i("first", d.first_vertex)
        .i("count", d.vertex_count)
        .i("per_frame", d.per_frame)
        .i("fill", d.fill_mask)
        .i("mask", d.mask_bit);
  }
  for (size_t k = 0; k < p.uniforms.size(); ++k) write_uniforms(out, k, p.uniforms[k]);
  for (size_t k = 0; k < p.models.size(); ++k) {
    const R3DModel& m = p.models[k];
    Line(out, "model")
        .i("index", ll(k))
        .floats("matrix", m.modelMat)
        .f("scale", m.modelScale)
        .f("alpha", m.nodeAlpha)
        .i("translator", m.b_translatorMap);
  }
  for (size_t k = 0; k < p.viewports.size(); ++k) {
    const R3DViewportRect& r = p.viewports[k];
    // The kind is "rect" although the list is named viewports, which keeps these apart from the
    // scene's "viewport" records.
    Line(out, "rect")
        .i("index", ll(k))
        .ints("viewport", {r.viewport.x, r.viewport.y, r.viewport.width, r.viewport.height})
        .ints("scissor", {r.scissor.x, r.scissor.y, r.scissor.width, r.scissor.height});
  }
}

}  // namespace vrn::test
