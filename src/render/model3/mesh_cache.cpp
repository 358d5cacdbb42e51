// Models: the Real3D polygons of a model in polygon RAM or VROM decoded into
// meshes (one per polygon state, triangle lists) with their vertices in one
// of the builder's two pools. VROM models whose polygons all carry the
// cacheable bit are decoded once and shared through the mesh cache; the
// others are decoded anew at every instance of every frame.
//
// A polygon is seven header words and four words for each vertex it does
// not take over from the polygon before it.
#include <algorithm>
#include <bit>
#include <cmath>

#include "app/log.h"
#include "render/model3/frame_builder.h"

namespace vrn::render::model3 {
namespace {

u32 vertex_count(u32 w0) { return (w0 & 0x40) ? 4 : 3; }

// Header bits 0-3 take over the previous polygon's vertices; bits beyond
// the polygon's own count take nothing.
u32 reused_count(u32 w0) { return std::min<u32>(u32(std::popcount(w0 & 0xF)), vertex_count(w0)); }

// A quad that takes over two vertices (w0 = 0x43) brings 4 - 2 = 2 new ones, so it fills 7 + 2 * 4
// = 15 words. The clamp in reused_count keeps this from going below zero: a triangle with all four
// bits set brings none and fills 7.
u32 new_vertices(u32 w0) { return vertex_count(w0) - reused_count(w0); }

// The header bits that make a polygon's state; w6 bits 24-30 (the
// texture-inverted flag) are not among them.
u64 state_key(const u32* h) {
  // The fields are packed side by side into 60 bits without overlap, so different values of them
  // never give the same key. Colour, alpha and coordinate scale stay out because they end up in
  // the vertices. A new state field read by decode_polygon_state has to be added here too, or
  // polygons that differ in it share a mesh.
  return u64((h[0] >> 7) & 1) | u64((h[0] >> 26) & 0x3F) << 1 | u64((h[1] & 1) | ((h[1] >> 3) & 7) << 1) << 7 |
         u64(h[2] & 0xFF) << 11 | u64(h[3] & 0xFF) << 19 | u64((h[4] & 0x1F) | ((h[4] >> 6) & 3) << 5) << 27 |
         u64((h[5] & 0x1F) | ((h[5] >> 7) & 1) << 5) << 34 |
         u64((h[6] & 0x3FFFF) | ((h[6] >> 23) & 1) << 18 | ((h[6] >> 31) & 1) << 19) << 40;
}

// Maps -128..127 evenly onto -1..1: 127 gives 255 / 255 = 1, 0x80 gives -255 / 255 = -1, and 0
// gives 1 / 255, so no input yields exactly zero.
float signed_byte(u32 word) { return float(i32(i8(u8(word & 0xFF))) * 2 + 1) / 255.0f; }

}  // namespace

size_t FrameBuilder::AddressHash::operator()(u32 address) const {
  u64 h = 0xCBF29CE484222325ull;
  for (u32 k = 0; k < 4; ++k) h = (h ^ ((address >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
  return size_t(h);
}

// Reads the seven header words only and resets the mesh first, so an untextured polygon keeps
// Mesh's default texture fields. The vertex range is filled in later, at the end of build_meshes.
void decode_polygon_state(Mesh& mesh, const u32* h) {
  mesh = Mesh{};
  const u32 w0 = h[0], w1 = h[1], w2 = h[2], w3 = h[3], w4 = h[4], w5 = h[5], w6 = h[6];
  mesh.textured = (w6 >> 10) & 1;
  if (mesh.textured) {
    i32 format = i32((w6 >> 7) & 7);
    if (format >= 1 && format <= 4 && (w6 & 0x80000000u)) format += 7;
    mesh.format = format;
    mesh.x = i32(((w4 & 0x1F) * 2 + ((w5 >> 7) & 1)) * 32);
    mesh.y = i32((w5 & 0x1F) * 32);
    const u32 wf = (w3 >> 3) & 7;
    const u32 hf = w3 & 7;
    // Size codes 0-5 give 32 to 1024 texels; 6 and 7 fall back to 32, so the divisions by width
    // and height in build_meshes never meet zero.
    mesh.width = wf < 6 ? 32 << wf : 32;
    mesh.height = hf < 6 ? 32 << hf : 32;
    mesh.page = i32((w4 >> 6) & 1);
    mesh.inverted = (w6 & 0x7F000000) == 0x02000000;
    const bool clamp_both = (w6 & 0x80000000u) != 0;
    // Bit 0 is clamp and bit 1 mirror, the numbering of textureWrapMode. w6 bit 31 forces the
    // clamp in both directions and leaves the mirror bits as they are.
    mesh.wrap_u = i32((clamp_both || !(w3 & 0x80)) ? 1 : 0) | i32((w2 >> 1) & 1) << 1;
    mesh.wrap_v = i32((clamp_both || !(w3 & 0x40)) ? 1 : 0) | i32(w2 & 1) << 1;
    mesh.micro = (w2 >> 4) & 1;
    if (mesh.micro) {
      mesh.micro_id = i32((w2 >> 5) & 7);
      mesh.micro_min_lod = float((w2 >> 2) & 3);
    }
  }
  mesh.translucent = !(w6 & 0x800000);
  mesh.texture_alpha = (w6 & 7) != 0;
  // The format is tested after its move above, where raw codes 1-4 with w6 bit 31 became 8-11, so
  // 7 here is raw code 7.
  mesh.alpha_test = (w6 & 0x80000000u) && mesh.format != 7;
  mesh.fill_mask = (w6 >> 3) & 1;
  mesh.second_layer = (w6 >> 4) & 1;
  mesh.layer2 = (w6 >> 17) & 1;
  mesh.translator_map = (w4 >> 7) & 1;
  mesh.no_los_return = w1 & 1;
  mesh.fixed_shading = (w1 & 0x20) && !(w1 & 8);
  mesh.smooth_shading = (w1 >> 3) & 1;
  mesh.lit = !(w6 & 0x10000);
  mesh.specular = (w0 >> 7) & 1;
  mesh.shininess = float((w6 >> 5) & 3);
  mesh.specular_value = float(w0 >> 26) / 63.0f;
  mesh.fog_intensity = float((w6 >> 11) & 0x1F) * 0.0625f;
}

// Appends an instance to the newest viewport, so a viewport has to be opened before its models.
// Node values are copied into the instance and not into the meshes, which lets one cached mesh
// list serve instances with different texture offsets, pages, scales and alphas.
void FrameBuilder::add_model(u32 address) {
  if (m_walk_stopped || m_viewports.empty()) return;
  if (m_instance_count >= kMaxInstances) {
    m_walk_stopped = true;
    m_tasks.clear();
    if (!m_warned_bounds) {
      m_warned_bounds = true;
      log::write(log::warn, "model3: the scene walk stopped after %u models", kMaxInstances);
    }
    return;
  }
  ++m_instance_count;
  const bool in_vrom = (address & 0xF00000) != 0;
  const std::span<const u32> span = in_vrom ? m_vrom : m_polygon_ram;
  const u32 index = address & 0xFFFFFF;
  const std::span<const u32> words = index < span.size() ? span.subspan(index) : std::span<const u32>{};

  ModelInstance& instance = m_viewports.back().instances.emplace_back();
  bool decode = true;
  if (in_vrom) {
    auto it = m_mesh_cache.find(address);
    if (it != m_mesh_cache.end()) {
      instance.meshes = it->second;
      instance.per_frame = 0;
      decode = false;
    } else {
      // Only a model whose every polygon is marked cacheable (direct colour)
      // looks the same in every frame.
      bool cacheable = true;
      // Without w1 bit 1 build_meshes looks the colour up in polygon RAM, so decoded vertices
      // could go stale; one such polygon keeps the whole model out of the cache.
      for (size_t at = 0; at + 7 <= words.size(); at += 7 + 4 * size_t(new_vertices(words[at]))) {
        if (!(words[at + 1] & 2)) {
          cacheable = false;
          break;
        }
        if (words[at + 1] & 4) break;
      }
      instance.meshes = std::make_shared<MeshList>();
      if (cacheable) {
        // The list goes into the cache still empty; cache and instance share it, so build_meshes
        // below fills it for both.
        m_mesh_cache.emplace(address, instance.meshes);
        instance.per_frame = 0;
      }
    }
  } else {
    instance.meshes = std::make_shared<MeshList>();
  }
  instance.tex_x_offset = m_node.tex_x;
  instance.tex_y_offset = m_node.tex_y;
  instance.page = m_node.page;
  instance.matrix = m_matrix;
  instance.scale = m_node.scale;
  instance.alpha = m_node.alpha;
  if (decode) build_meshes(instance, words);
}

// Works in two walks over the polygons. The first counts triangles per state, the second decodes
// them into one scratch list per state, and the lists are then appended to the pool one after
// another, so each mesh is a single contiguous vertex range however its polygons were interleaved.
void FrameBuilder::build_meshes(ModelInstance& instance, std::span<const u32> words) {
  if (words.size() < 7) return;
  const bool per_frame = instance.per_frame != 0;
  std::vector<FVertexLayout>& pool = per_frame ? m_frame_vertices : m_cached_vertices;
  // The pools hold what the drawing paths take: decoding stops, a whole
  // triangle at a time, where the pool would pass that.
  const size_t limit = per_frame ? kMaxFrameVertices : kMaxCachedVertices;

  if (pool.size() + 3 > limit) {
    if (!per_frame) m_cached_full = true;
    return;
  }

  // Each mesh reserves what its own state's polygons need.
  m_key_index.clear();
  u64 last_key = 0;
  KeyInfo* last = nullptr;
  auto info_of = [&](u64 key) -> KeyInfo& {
    // Neighbouring polygons mostly share their state.
    if (!last || key != last_key) {
      last = &m_key_index[key];
      last_key = key;
    }
    return *last;
  };
  for (size_t at = 0; at + 7 <= words.size();) {
    const u32* h = words.data() + at;
    const size_t next = at + 7 + 4 * size_t(new_vertices(h[0]));
    if (next > words.size() || h[6] == 0) break;
    // The count only sizes the reservation: a polygon drawn from both sides emits twice as many
    // triangles and a hidden one none.
    info_of(state_key(h)).triangles += vertex_count(h[0]) == 4 ? 2 : 1;
    if (h[1] & 4) break;
    at = next;
  }

  const size_t first_mesh = instance.meshes->size();
  size_t meshes_used = 0;
  size_t pending = 0;
  bool full = false;
  u64 previous_key = 0;
  bool first_polygon = true;
  last = nullptr;
  for (size_t at = 0; at + 7 <= words.size() && !full;) {
    const u32* h = words.data() + at;
    const u32 count = vertex_count(h[0]);
    const u32 reused = reused_count(h[0]);
    const size_t next = at + 7 + 4 * size_t(count - reused);
    if (next > words.size() || h[6] == 0) break;

    const u64 key = state_key(h);
    KeyInfo& info = info_of(key);
    if (info.mesh == ~0u) {
      info.mesh = u32(meshes_used);
      Mesh mesh;
      decode_polygon_state(mesh, h);
      instance.meshes->push_back(mesh);
      if (m_mesh_vertices.size() <= meshes_used) m_mesh_vertices.emplace_back();
      m_mesh_vertices[meshes_used].clear();
      m_mesh_vertices[meshes_used].reserve(std::min<size_t>(3 * size_t(info.triangles), limit));
      ++meshes_used;
    }
    const size_t m = info.mesh;
    const Mesh& mesh = (*instance.meshes)[first_mesh + m];
    std::vector<FVertexLayout>& out = m_mesh_vertices[m];

    // Reused vertices fill the first slots in the order of their bits.
    std::array<VertexSlot, 4> slots = m_slots;
    // With the low bits 1010, old slots 1 and 3 land in slots 0 and 1, and the first new vertex
    // goes into slot 2.
    u32 filled = 0;
    for (u32 k = 0; k < 4 && filled < reused; ++k) {
      if (h[0] & (1u << k)) slots[filled++] = m_slots[k];
    }
    const float uv_scale = (h[1] & 0x40) ? 1.0f : 0.125f;
    const float width = float(mesh.width);
    const float height = float(mesh.height);
    // m_slots is kept from one model to the next, so the first polygon measures again even though
    // no change of state has been seen.
    if ((first_polygon || key != previous_key) && mesh.textured) {
      // Another texture: the taken-over vertices' coordinates are measured
      // in it again.
      for (u32 i = 0; i < filled; ++i) {
        slots[i].v.inTexCoord = {float(slots[i].raw_u) * uv_scale / width, float(slots[i].raw_v) * uv_scale / height};
      }
    }
    // The upper 24 bits are a signed number with 22 fraction bits: 0x40000000 gives 1.0. The low
    // byte of these words holds flags and is shifted out.
    const std::array<float, 3> face = {float(i32(h[1]) >> 8) * 0x1p-22f, float(i32(h[2]) >> 8) * 0x1p-22f,
                                       float(i32(h[3]) >> 8) * 0x1p-22f};
    std::array<u8, 4> colour{};
    if (h[1] & 2) {
      colour = {u8(h[4] >> 24), u8(h[4] >> 16), u8(h[4] >> 8), 0};
    } else {
      const u64 entry_index = u64((h[4] >> 8) & 0xFFF) + m_colour_base;
      const u32 entry = entry_index < m_polygon_ram.size() ? m_polygon_ram[size_t(entry_index)] : 0;
      colour = {u8(entry >> 16), u8(entry >> 8), u8(entry), 0};
    }
    // The five-bit alpha tops out at 31 * 255 / 32 = 247, so 255 comes only from the opaque flag.
    u32 alpha = (h[6] & 0x800000) ? 255 : ((h[6] >> 18) & 0x1F) * 255 / 32;
    if ((h[0] & 0x200) && !(h[0] & 0x100)) alpha /= 2;
    colour[3] = u8(alpha);
    const float np = float(h[5] >> 8) * m_np_scale;

    const u32* v = h + 7;
    for (u32 i = filled; i < count; ++i, v += 4) {
      VertexSlot& s = slots[i];
      s.v.inVertex = {float(i32(v[0]) >> 8) * m_vertex_scale, float(i32(v[1]) >> 8) * m_vertex_scale,
                      float(i32(v[2]) >> 8) * m_vertex_scale, 1.0f};
      if (h[1] & 8) s.v.inNormal = {signed_byte(v[0]), signed_byte(v[1]), signed_byte(v[2])};
      s.v.inFixedShade = 0.0f;
      if ((h[1] & 0x20) && !(h[1] & 8)) {
        s.v.inFixedShade = (h[0] & 0x80) ? float(v[0] & 0xFF) / 255.0f : signed_byte(v[0]);
      }
      s.raw_u = v[3] >> 16;
      s.raw_v = v[3] & 0xFFFF;
      s.v.inTexCoord = mesh.textured ? std::array<float, 2>{float(s.raw_u) * uv_scale / width,
                                                           float(s.raw_v) * uv_scale / height}
                                     : std::array<float, 2>{0.0f, 0.0f};
    }
    // This also overwrites the normals of taken-over vertices, and since the slots are stored
    // back, a later smooth polygon that reuses them gets this face's normal.
    if (!(h[1] & 8)) {
      for (u32 i = 0; i < count; ++i) slots[i].v.inNormal = face;
    }

    // A hidden polygon emits nothing but is still decoded into the slots, because the next one may
    // take over its vertices.
    const bool hidden = (h[0] & 0x300) == 0x300;
    auto emit = [&](float sign) {
      if (alpha == 0 || full) return;
      static constexpr u32 kCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (u32 t = 0; t < (count == 4 ? 2u : 1u); ++t) {
        // pending counts the vertices waiting in all scratch lists, so the pool stays within its
        // limit when they are appended below.
        if (pool.size() + pending + 3 > limit) {
          full = true;
          return;
        }
        for (u32 c : kCorners[t]) {
          FVertexLayout vertex = slots[c].v;
          for (u32 k = 0; k < 3; ++k) {
            vertex.inNormal[k] *= sign;
            vertex.inFaceNormal[k] = face[k] * sign;
          }
          vertex.inColour = colour;
          vertex.inTextureNP = np;
          out.push_back(vertex);
        }
        pending += 3;
      }
    };
    if ((h[1] & 0x10) && !hidden) emit(-1.0f);
    if (!hidden) emit(1.0f);
    if (full) {
      if (!per_frame) m_cached_full = true;
      break;
    }
    m_slots = slots;
    previous_key = key;
    first_polygon = false;
    if (h[1] & 4) break;
    at = next;
  }

  for (size_t m = 0; m < meshes_used; ++m) {
    Mesh& mesh = (*instance.meshes)[first_mesh + m];
    const std::vector<FVertexLayout>& vertices = m_mesh_vertices[m];
    // An offset of kFramePoolBase marks a range in the per-frame pool; PlanEmitter::emit_pass
    // takes it off again.
    mesh.first_vertex = u32(pool.size()) + (per_frame ? kFramePoolBase : 0);
    mesh.vertex_count = u32(vertices.size());
    pool.insert(pool.end(), vertices.begin(), vertices.end());
  }
}

}  // namespace vrn::render::model3
