// The Model 3 build beyond the scene walk's own rules (which m3walk.py
// checks): mesh state from header words, the texel-format table, the plan
// steps after emission (a 3D picture hidden by the top layer, widescreen
// sides, replacement textures), refreshes, the mesh cache's lifetime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/custom_textures.h"
#include "render/model3/frame_builder.h"
#include "tests/render/model3/scene_fixture.h"

namespace vrn::render::model3 {
namespace {

using test::Polygon;
using test::SceneFrame;

// Each case pairs seven raw header words with the whole Mesh they must give. Every state field is
// compared, so a bit that leaks into a field its case does not mention fails too.
TEST(M3Frame, MeshStateFromHeaderWords) {
  struct Case {
    const char* name;
    std::array<u32, 7> h;
    Mesh want;
  };
  // Zero header words already mean translucent and lit, so those two flags start as true. `set`
  // runs last, which lets a case switch them off again; fields it leaves alone keep Mesh's
  // defaults.
  auto mesh = [](auto&& set) {
    Mesh m;
    m.translucent = true;  // w6 bit 23 clear
    m.lit = true;          // w6 bit 16 clear
    set(m);
    return m;
  };
  const Case cases[] = {
      {"all clear: translucent and lit", {0, 0, 0, 0, 0, 0, 0}, mesh([](Mesh&) {})},
      {"textured: position, size, page, wraps, format",
       {0, 0, 0x02, (2 << 3) | 5 | 0x40, 0x0B | 0x40, 0x07 | 0x80, 0x400 | (6 << 7) | 0x800000},
       mesh([](Mesh& m) {
         m.textured = true;
         m.translucent = false;
         m.format = 6;
         // Positions count in steps of 32 texels: x is (11 * 2 + 1) * 32 = 736, its lowest step
         // coming from a bit apart from the 0x0B field, and y is 7 * 32 = 224.
         m.x = (0x0B * 2 + 1) * 32;
         m.y = 7 * 32;
         // A size code shifts 32 to the left: code 2 in bits 3-5 of w3 gives 32 << 2 = 128, code 5
         // in bits 0-2 gives 32 << 5 = 1024.
         m.width = 128;
         m.height = 1024;
         m.page = 1;
         m.wrap_u = 1 | 2;  // bit 7 of w3 clear: clamp; bit 1 of w2: mirror
         m.wrap_v = 0;      // bit 6 of w3 set, bit 0 of w2 clear
       })},
      {"size codes 6 and 7 read as 32", {0, 0, 0, (6 << 3) | 7, 0, 0, 0x400}, mesh([](Mesh& m) {
         m.textured = true;
         // Shifted like the smaller codes, 6 and 7 would give 2048 and 4096; both must fall back
         // to 32.
         m.width = 32;
         m.height = 32;
         m.wrap_u = 1;
         m.wrap_v = 1;
       })},
      {"bit 31 turns formats 1-4 into 8-11, clamps both ways, tests alpha",
       {0, 0, 0x03, 0xC0, 0, 0, 0x400 | (3 << 7) | 0x80000000u}, mesh([](Mesh& m) {
         m.textured = true;
         // Code 3 with bit 31 set moves up by 7 to format 10. The 0xC0 in w3 would by itself mean
         // no clamping on either axis, so the clamp bit in both wraps shows that bit 31 overrides
         // it.
         m.format = 10;
         m.width = m.height = 32;
         m.wrap_u = 1 | 2;
         m.wrap_v = 1 | 2;
         m.alpha_test = true;
       })},
      {"format 7 takes no alpha test; bits 24-30 at 2 invert",
       {0, 0, 0, 0, 0, 0, 0x400 | (7 << 7) | 0x82000000u}, mesh([](Mesh& m) {
         m.textured = true;
         m.format = 7;
         m.width = m.height = 32;
         m.wrap_u = m.wrap_v = 1;
         // 0x82000000 holds bit 31 and the value 2 in bits 24-30. Bit 31 alone would ask for the
         // alpha test, but format 7 leaves that flag false and keeps its number.
         m.inverted = true;
       })},
      {"micro texture number and level", {0, 0, 0x10 | (5 << 5) | (3 << 2), 0, 0, 0, 0x400}, mesh([](Mesh& m) {
         m.textured = true;
         m.width = m.height = 32;
         m.wrap_u = m.wrap_v = 1;
         // w2 packs three things here: 0x10 switches the micro texture on, the bits from 5 up
         // carry its number, and bits 2-3 the level, stored as a float.
         m.micro = true;
         m.micro_id = 5;
         m.micro_min_lod = 3.0f;
       })},
      {"untextured: texture words read nothing", {0, 0, 0xFF, 0xFF, 0x5F, 0x9F, 0x80000000u}, mesh([](Mesh& m) {
         // Without 0x400 in w6 the format, position, size, wrap and micro fields stay at their
         // defaults, however many bits w2 to w5 have set. The alpha test does not depend on
         // texturing, so bit 31 still counts.
         m.alpha_test = true;
       })},
      {"flags of w6", {0, 0, 0, 0, 0, 0, 0x800000 | 0x10000 | 0x20000 | 0x10 | 0x08 | 0x05 | (2 << 5) | (9 << 11)},
       mesh([](Mesh& m) {
         m.translucent = false;
         m.lit = false;
         m.layer2 = true;
         m.second_layer = true;
         m.fill_mask = true;
         m.texture_alpha = true;
         // Shininess is the plain field value, 2 from bits 5 up. Fog intensity counts in
         // sixteenths: 9 from bits 11 up becomes 9 / 16 = 0.5625.
         m.shininess = 2.0f;
         m.fog_intensity = 9 * 0.0625f;
       })},
      {"flags of w0, w1, w4", {0x80 | (63u << 26), 0x01 | 0x20, 0, 0, 0x80, 0, 0}, mesh([](Mesh& m) {
         m.specular = true;
         // 63 is the largest value of the six-bit field at bit 26, and it must map to full
         // strength, 1.0.
         m.specular_value = 1.0f;
         m.no_los_return = true;
         m.fixed_shading = true;
         m.translator_map = true;
       })},
      {"smooth shading wins over fixed", {0, 0x08 | 0x20, 0, 0, 0, 0, 0}, mesh([](Mesh& m) {
         // Bit 5 of w1 gives fixed shading in the case before. With bit 3 set as well,
         // fixed_shading must stay false, so a consumer does not meet both flags from these words.
         m.smooth_shading = true;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh got;
    got.first_vertex = 99;  // overwritten: the state is the whole record
    decode_polygon_state(got, c.h.data());
    const Mesh& w = c.want;
    EXPECT_EQ(got.format, w.format);
    EXPECT_EQ(got.x, w.x);
    EXPECT_EQ(got.y, w.y);
    EXPECT_EQ(got.width, w.width);
    EXPECT_EQ(got.height, w.height);
    EXPECT_EQ(got.page, w.page);
    EXPECT_EQ(got.inverted, w.inverted);
    EXPECT_EQ(got.wrap_u, w.wrap_u);
    EXPECT_EQ(got.wrap_v, w.wrap_v);
    EXPECT_EQ(got.micro, w.micro);
    EXPECT_EQ(got.micro_id, w.micro_id);
    EXPECT_EQ(got.micro_min_lod, w.micro_min_lod);
    EXPECT_EQ(got.textured, w.textured);
    EXPECT_EQ(got.translucent, w.translucent);
    EXPECT_EQ(got.texture_alpha, w.texture_alpha);
    EXPECT_EQ(got.alpha_test, w.alpha_test);
    EXPECT_EQ(got.fill_mask, w.fill_mask);
    EXPECT_EQ(got.second_layer, w.second_layer);
    EXPECT_EQ(got.layer2, w.layer2);
    EXPECT_EQ(got.translator_map, w.translator_map);
    EXPECT_EQ(got.no_los_return, w.no_los_return);
    EXPECT_EQ(got.fixed_shading, w.fixed_shading);
    EXPECT_EQ(got.smooth_shading, w.smooth_shading);
    EXPECT_EQ(got.lit, w.lit);
    EXPECT_EQ(got.specular, w.specular);
    EXPECT_EQ(got.shininess, w.shininess);
    // This one comparison allows for rounding. The fog intensity and micro level are compared
    // exactly, since 0.5625 and 3.0 have exact binary forms.
    EXPECT_FLOAT_EQ(got.specular_value, w.specular_value);
    EXPECT_EQ(got.fog_intensity, w.fog_intensity);
    EXPECT_EQ(got.first_vertex, 0u);
    EXPECT_EQ(got.vertex_count, 0u);
  }
}

// The shaders' table and the CPU decoder name the same colours: every
// texel of every format. For the alpha-inverting formats the shader's
// alpha is 0 exactly where the table's channel reaches 1.
TEST(M3Frame, TexelFormatTableAgreesWithTheDecoder) {
  for (u32 format = 0; format < 12; ++format) {
    const TexelFormat& f = texel_format(i32(format));
    // The table stores its channels as x, y, z and w; copying them into arrays lets one loop treat
    // all four alike.
    const u32 shift[4] = {f.shift.x, f.shift.y, f.shift.z, f.shift.w};
    const u32 mask[4] = {f.mask.x, f.mask.y, f.mask.z, f.mask.w};
    const float scale[4] = {f.scale.x, f.scale.y, f.scale.z, f.scale.w};
    u32 wrong = 0;
    for (u32 t = 0; t < 0x10000; ++t) {
      const std::array<float, 4> want = decode_texel(format, u16(t));
      float c[4];
      for (u32 k = 0; k < 4; ++k) {
        const float v = float((t >> shift[k]) & mask[k]);
        // `divide` decides whether the scale is a divisor or a factor. With a mask of 31, a scale
        // of 31 and `divide` set, the channel's largest value becomes 31 / 31 = 1.0.
        c[k] = f.divide ? v / scale[k] : v * scale[k];
      }
      if (f.alpha_invert) c[3] = c[3] >= 1.0f ? 0.0f : 1.0f;
      // Mismatches are counted, not reported one by one: a wrong table row could otherwise print
      // up to 65,536 * 4 = 262,144 failures for its format.
      for (u32 k = 0; k < 4; ++k) wrong += std::fabs(c[k] - want[k]) > 1e-6f;
    }
    EXPECT_EQ(wrong, 0u) << "format " << format;
  }
  // Comparing addresses shows that an index out of range is clamped to the first or last entry, 0
  // or 11, and does not read beyond the table.
  EXPECT_EQ(&texel_format(-5), &texel_format(0));
  EXPECT_EQ(&texel_format(40), &texel_format(11));
}

// A scene of one opaque triangle in polygon RAM, one in VROM (cacheable),
// one translucent; `columns` widescreen columns with plain side fill.
struct Scene {
  // Holds the memory behind the frame, so it has to outlive every submit that reads it. Tests
  // change it before they submit.
  SceneFrame s;
  // The viewport at 0 starts at node 0x10, whose last argument links it to its sibling 0x20. Each
  // node draws one model: address 0x100 lies in polygon RAM, 0x100100 is past 0x100000 and so lies
  // in VROM.
  Scene() {
    s.viewport(0, 0x10);
    s.node(0x10, 0x01000000 | 0x100, 0, 0, -10, 0x20);
    s.node(0x20, 0x01000000 | 0x100100, 1, 0, -10);
    SceneFrame::model(s.poly, 0x100, {Polygon::flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
    Polygon glass = Polygon::flat({{0, 0, -1}, {1, 0, -1}, {0, 1, -1}}, 0x2040FF);
    glass.w[6] &= ~0x00800000u;  // translucent
    glass.w[6] |= 20 << 18;
    SceneFrame::model(s.vrom, 0x100100, {Polygon::flat({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}}), glass});
  }
};

TEST(M3Frame, ANoThreeDFrameHasRectanglesOnly) {
  Scene scene;
  // The scene is otherwise drawable, so the empty lists below come from this flag alone. The build
  // still counts as done and still sets its rectangles.
  scene.s.frame.no_3d = 1;
  FrameBuilder builder;
  builder.submit(scene.s.done(), false);
  const FramePlan& p = builder.plan();
  EXPECT_TRUE(builder.built());
  EXPECT_EQ(p.no_3d, 1);
  EXPECT_TRUE(p.groups.empty() && p.draws.empty() && p.scroll_fog.empty() && p.uniforms.empty());
  EXPECT_TRUE(builder.viewports().empty());
  EXPECT_EQ(p.width, 496u);
  EXPECT_EQ(p.display.x, 2);
  EXPECT_EQ(p.picture.x, -2);
}

TEST(M3Frame, BuildsNameTheirFrameAndShareMeshesWithTheCache) {
  Scene scene;
  scene.s.frame.serial = 41;
  FrameBuilder builder;
  builder.submit(scene.s.done(), true);
  const FrameView v = builder.view();
  EXPECT_EQ(v.built_serial, 41u);
  ASSERT_EQ(v.plan.groups.size(), 1u);
  const R3DGroup& g = v.plan.groups[0];
  // The group holds begin and end indices into the plan's draws. The two opaque draws come from
  // one model each, the translucent one from the VROM model.
  EXPECT_EQ(g.opaque[1] - g.opaque[0], 2u);
  EXPECT_EQ(g.translucent1[1] - g.translucent1[0], 1u);
  // The VROM model's two triangles fill the cached pool with 6 vertices; the polygon RAM triangle
  // puts 3 in the per-frame pool.
  EXPECT_EQ(v.cached_vertices.size(), 6u);
  EXPECT_EQ(v.frame_vertices.size(), 3u);
  for (const R3DDraw& d : v.plan.draws) {
    // first_vertex counts from the start of whichever pool per_frame selects, so a draw checked
    // against the other pool would prove nothing.
    const auto pool = d.per_frame ? v.frame_vertices : v.cached_vertices;
    EXPECT_LE(d.first_vertex + d.vertex_count, pool.size());
    EXPECT_EQ(v.plan.uniforms[d.uniform].b_encodeDepth, 1u);
  }
  // The cache counts models, not polygons or states: the VROM model has an opaque and a
  // translucent part but is one entry.
  EXPECT_EQ(builder.cached_meshes(), 1u);
  const u64 generation = v.mesh_generation;

  // The same frame again: byte for byte the same plan, nothing decoded anew.
  const FramePlan first = builder.plan();
  scene.s.frame.serial = 42;
  builder.submit(scene.s.done(), true);
  const FramePlan& again = builder.plan();
  // The sizes must match before the comparisons below, because memcmp reads as many bytes from
  // `again` as `first` holds.
  ASSERT_EQ(again.draws.size(), first.draws.size());
  ASSERT_EQ(again.uniforms.size(), first.uniforms.size());
  ASSERT_EQ(again.models.size(), first.models.size());
  // memcmp looks at padding too, so the builder may leave no indeterminate bytes in these records.
  EXPECT_EQ(std::memcmp(again.draws.data(), first.draws.data(), first.draws.size() * sizeof(R3DDraw)), 0);
  EXPECT_EQ(std::memcmp(again.uniforms.data(), first.uniforms.data(), first.uniforms.size() * sizeof(R3DUniforms)), 0);
  EXPECT_EQ(std::memcmp(again.models.data(), first.models.data(), first.models.size() * sizeof(R3DModel)), 0);
  // Still 6 and not 12: the second build found the VROM model in the cache and appended nothing.
  EXPECT_EQ(builder.view().cached_vertices.size(), 6u);
  EXPECT_EQ(builder.mesh_generation(), generation);

  // Other VROM, and a reset: the cached pool starts again.
  std::vector<u32> other = scene.s.vrom;
  // The copy holds the same words at another address, and the generation still moves on. The cache
  // therefore goes by which memory the span names, not by its contents.
  scene.s.frame.vrom = other;
  builder.submit(scene.s.frame, true);
  EXPECT_EQ(builder.mesh_generation(), generation + 1);
  // Reset drops the built frame and the meshes together. It also advances the generation, so
  // whoever keeps a copy of the cached pool can tell that its offsets no longer hold.
  builder.reset();
  EXPECT_FALSE(builder.built());
  EXPECT_EQ(builder.mesh_generation(), generation + 2);
  EXPECT_EQ(builder.cached_meshes(), 0u);
  EXPECT_TRUE(builder.view().cached_vertices.empty());
}

// Tile layers of one plain colour on the surface `surface` (0 under the
// 3D, 1 over it): opaque everywhere, uniform at the edges.
struct PlainLayer : test::Layer0 {
  // 0x03E0 is 31 << 5, a full middle channel with the other two at zero; the widescreen test sees
  // it again as 0xFF00FF00.
  explicit PlainLayer(u32 surface) : Layer0(surface) {
    put(0x40000, 0x03E0);  // palette entry 0: green; tile 0 is all zeros
  }
};

TEST(M3Frame, AnOpaqueTopLayerHidesTheThreeDUnlessSightIsAskedFor) {
  const struct {
    const char* name;
    u32 surface;
    bool los;
    bool groups;
  } cases[] = {
      {"the top layer covers all", 1, false, false},
      {"a line-of-sight request keeps the 3D", 1, true, true},
      {"the bottom layer hides nothing", 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // The request packs a point into two halves in sixteenths: 100 * 16 = 1600 in the low half, 50
    // * 16 = 800 in the high half. Left at zero, nothing is asked for and the covered 3D may be
    // dropped.
    if (c.los) scene.s.low[28] = (100u * 16) | (50u * 16) << 16;
    PlainLayer layer(c.surface);
    layer.apply(scene.s.frame);
    FrameBuilder builder;
    builder.submit(scene.s.done(), false);
    EXPECT_EQ(!builder.plan().groups.empty(), c.groups);
    // Hiding removes the groups but does not turn the frame into one without 3D; no_3d stays as
    // the frame gave it.
    EXPECT_EQ(builder.plan().no_3d, 0);
    // Scroll fog goes with the groups: it must be empty when they are dropped, and may be either
    // when they are kept.
    EXPECT_TRUE(builder.plan().scroll_fog.empty() || c.groups);
    // Wide surfaces or not, the 512-wide one is what is looked at.
    builder.set_options(frame_options(1, 40, 2));
    builder.submit(scene.s.frame, false);
    EXPECT_EQ(!builder.plan().groups.empty(), c.groups);
  }
}

TEST(M3Frame, WidescreenSidesStayBlankForSevenBuildsOfThreeD) {
  Scene scene;
  PlainLayer layer(0);
  layer.apply(scene.s.frame);
  FrameBuilder builder;
  builder.set_options(frame_options(1, 40, 1));  // mirror fill: the plain edge fills the sides
  // Column 5 lies inside the 40 columns added on the left, so it shows the side fill and not the
  // picture.
  auto side = [&] { return builder.tilegen().wide(0)[5]; };
  auto frame = [&](u64 serial, bool no_3d) {
    scene.s.frame.serial = serial;
    scene.s.frame.no_3d = no_3d;
    builder.submit(scene.s.done(), false);
  };
  // The counter rises by one with each 3D build, and the sides are blank while it is 7 or less.
  // Build 8 is the first to show them.
  for (u64 n = 1; n <= 7; ++n) {
    frame(n, false);
    EXPECT_EQ(builder.sides_counter(), n);
    EXPECT_EQ(side(), 0u) << n;
    EXPECT_EQ(builder.plan().full_width, 0);
  }
  frame(8, false);
  EXPECT_EQ(builder.sides_counter(), 8u);
  EXPECT_EQ(side(), 0xFF00FF00u) << "as composed: a full-width viewport";
  EXPECT_EQ(builder.plan().full_width, 1);
  // One frame without 3D sets the counter back to zero and blanks the sides in that same build, so
  // the wait starts over.
  frame(9, true);
  EXPECT_EQ(builder.sides_counter(), 0u);
  EXPECT_EQ(side(), 0u);
  // The display begins after the 40 side columns and a two-pixel margin, at 42, and loses two
  // pixels on each edge: 496 - 4 = 492.
  EXPECT_EQ(builder.plan().display.x, 40 + 2) << "the 3D narrowed back to the picture";
  EXPECT_EQ(builder.plan().display.width, 496 - 4);
}

TEST(M3Frame, ReplacementTexturesFromThePack) {
  Scene scene;
  // A textured triangle over texture memory that holds a pattern.
  Polygon tex = Polygon::flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  tex.w[6] |= 0x400 | (7 << 7);
  tex.w[3] = 1 << 3;  // 64 x 32
  // Replaces the scene's own polygon RAM triangle, so this is the plan's one textured polygon.
  SceneFrame::model(scene.s.poly, 0x100, {tex});
  scene.s.texture.assign(2048 * 2048, 0);
  // A multiplied and shifted index makes the texels vary, so the hash covers real content and not
  // a uniform area.
  for (size_t k = 0; k < scene.s.texture.size(); ++k) scene.s.texture[k] = u16(k * 2654435761u >> 7);
  scene.s.frame.texture_reload = 1;
  FrameBuilder builder;
  builder.submit(scene.s.done(), false);
  // Points into the plan's uniforms, which the next submit may rewrite. It is used for the hash
  // below before any further build.
  const R3DUniforms* textured = nullptr;
  for (const R3DUniforms& u : builder.plan().uniforms) {
    if (u.b_textureEnabled) textured = &u;
  }
  ASSERT_NE(textured, nullptr);
  TextureHashCache fresh;
  // The hash reads the builder's mirror of texture memory, not the scene's vector, so it can be
  // taken only after the first build has filled that mirror.
  const u64 hash = texture_hash(fresh, builder.mirror(), texture_region_of(*textured));

  // Lends the pack to the builder for one build and takes the pointer back, since the packs are
  // locals. Clearing it does not rebuild, so the checks after each call still see the plan made
  // with the pack.
  auto build_with = [&](CustomTextures& pack) {
    builder.set_custom_textures(&pack);
    builder.submit(scene.s.frame, false);
    builder.set_custom_textures(nullptr);
    for (const R3DUniforms& u : builder.plan().uniforms) {
      if (u.b_textureEnabled) return u;
    }
    return R3DUniforms{};
  };
  CustomTextures empty;
  EXPECT_EQ(build_with(empty).replaceInfo, 0u);

  CustomTextures miss;
  miss.entries.push_back({});
  // One flipped bit makes an entry that is present in the pack but must not match.
  miss.entries[0].hash = hash ^ 1;
  miss.index[hash ^ 1] = {0};
  EXPECT_EQ(build_with(miss).replaceInfo, 0u);
  for (const R3DDraw& d : builder.plan().draws) EXPECT_EQ(d.variant & kVariantReplaced, 0u);

  CustomTextures hit;
  CustomTextures::Entry e;
  e.hash = hash;
  e.layer = 2;
  e.x = 100;
  e.y = 200;
  e.width = 128;
  e.height = 64;
  e.max_lod = 6;
  hit.entries.push_back(e);
  hit.index[hash] = {0};
  const R3DUniforms u = build_with(hit);
  // Layer and level are both stored plus one: layer 2 becomes 3 and max_lod 6 becomes 7. Zero is
  // thereby left to mean no replacement, even for layer 0.
  EXPECT_EQ(u.replaceInfo, 3u | 7u << 8);
  EXPECT_EQ(u.replaceXY, 100u | 200u << 16);
  EXPECT_EQ(u.replaceWH, 128u | 64u << 16);
  for (const R3DDraw& d : builder.plan().draws) {
    // The variant bit has to follow the uniforms draw by draw. The plan also holds untextured
    // triangles, and those must not carry the bit.
    const bool replaced = builder.plan().uniforms[d.uniform].replaceInfo != 0;
    EXPECT_EQ((d.variant & kVariantReplaced) != 0, replaced);
  }
}

TEST(M3Frame, RefreshRebuildsOnlyForNewOptions) {
  Scene scene;
  FrameBuilder builder;
  builder.refresh(frame_options(2, 0, 0), false);  // nothing remembered: nothing built
  EXPECT_FALSE(builder.built());
  builder.set_options(frame_options(1, 0, 0));
  builder.submit(scene.s.done(), false);
  EXPECT_EQ(builder.build_count(), 1u);
  // The same options again cost nothing: the count stays at 1.
  builder.refresh(frame_options(1, 0, 0), false);
  EXPECT_EQ(builder.build_count(), 1u);
  builder.refresh(frame_options(2, 0, 0), false);
  EXPECT_EQ(builder.build_count(), 2u);
  // The remembered frame is rebuilt at scale 2, giving 496 * 2 = 992.
  EXPECT_EQ(builder.plan().width, 992u);
  builder.reset();
  // After a reset there is no frame left to rebuild, so even a new scale leaves the count at 2.
  // The count itself survives the reset.
  builder.refresh(frame_options(3, 0, 0), false);
  EXPECT_EQ(builder.build_count(), 2u);
}

// A frame whose walk leaves 1,500,000 cached vertices draws its per-frame
// models only; the next frame decodes its VROM models into an empty pool.
TEST(M3Frame, AFullCachedPoolIsEmptiedAfterTheWalk) {
  SceneFrame s;
  // A quad takes 7 header words and 4 vertices of 4 words, 23 in all. The vector needs room for
  // 250,000 of them after the VROM base at 0x100000.
  s.vrom.assign(0x100000 + 250000 * 23 + 64, 0);
  s.viewport(0, 0x10);
  s.node(0x10, 0x01000000 | 0x100, 0, 0, -10, 0x20);
  s.node(0x20, 0x01000000 | 0x100000, 1, 0, -10);
  SceneFrame::model(s.poly, 0x100, {Polygon::flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
  // Each quad is split into two triangles, 6 vertices, so the model decodes to 250,000 * 6 =
  // 1,500,000.
  std::vector<Polygon> quads(250000, Polygon::flat({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  SceneFrame::model(s.vrom, 0x100000, quads);  // 1,500,000 vertices
  FrameBuilder builder;
  builder.submit(s.done(), false);
  const u64 generation = builder.mesh_generation();
  EXPECT_TRUE(builder.view().cached_vertices.empty());
  EXPECT_EQ(builder.cached_meshes(), 0u);
  ASSERT_EQ(builder.viewports().size(), 1u);
  // The VROM instance goes along with the emptied pool; keeping it would leave draws that point at
  // vertices no longer there.
  ASSERT_EQ(builder.viewports()[0].instances.size(), 1u);
  EXPECT_EQ(builder.viewports()[0].instances[0].per_frame, 1u);
  for (const R3DDraw& d : builder.plan().draws) EXPECT_EQ(d.per_frame, 1);
  s.frame.serial = 2;
  builder.submit(s.frame, false);
  // The second frame ends as the first did, with an empty pool, and its generation is one further.
  EXPECT_EQ(builder.mesh_generation(), generation + 1);
  EXPECT_TRUE(builder.view().cached_vertices.empty()) << "the model fills the pool again";
}

// Builds on the job thread, with a reader job after each as a software
// backend queues its render: every job sees the build before it, the main
// thread only what it waited for.
TEST(M3Frame, AsynchronousBuildsAndTheirReaders) {
  Scene scene;
  // Two scenes take turns so that a new frame is not written over the one just submitted. A slot
  // is reused two builds later, and by then its earlier build must be finished with it.
  std::array<SceneFrame, 2> frames;
  FrameBuilder builder;
  // Written by the reader jobs without a lock; the main thread must not read it before wait_all
  // returns.
  u64 seen = 0;
  for (u64 serial = 1; serial <= 20; ++serial) {
    SceneFrame& f = frames[serial & 1];
    f = scene.s;
    f.frame.serial = serial;
    builder.submit_async(f.done(), false);
    builder.enqueue([&builder, &seen] {
      // The job takes its view when it runs, not when it is queued, so it sees the build queued
      // just before it.
      const FrameView v = builder.view();
      if (v.built && !v.plan.draws.empty()) seen = v.built_serial;
    });
  }
  builder.wait_all();
  // The last reader saw the last build, and the count of 20 shows that no frame was skipped or
  // merged on the way.
  EXPECT_EQ(seen, 20u);
  EXPECT_EQ(builder.built_serial(), 20u);
  EXPECT_EQ(builder.build_count(), 20u);
}

}  // namespace
}  // namespace vrn::render::model3
