// The pass and its commands: view port, uploads, matrix and light, 3D and
// 2D objects, lighting and the colour lookup.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "hw/model1/model1_display_list.h"
#include "state/archive.h"

namespace vrn::hw {

namespace {

// Command codes.
enum : u32 {
  // A code without a name here ends the pass, because `command` returns ~0 for it.
  cmd_nop = 0,
  cmd_object = 1,
  cmd_2d_object = 2,
  cmd_viewport = 3,
  cmd_attributes = 4,
  cmd_polygon_ram = 5,
  cmd_materials = 6,
  cmd_specular = 7,
  cmd_nop4 = 8,
  cmd_focal = 9,
  cmd_light = 10,
  cmd_matrix = 11,
  cmd_offsets = 12,
  cmd_overlay_object = 65,
};

// Flag word of a polygon record.
constexpr u32 type_of(u32 f) { return f & 3; }
// Link 0 marks a record that isn't drawn but still moves the carried pair.
constexpr u32 link_of(u32 f) { return (f >> 8) & 3; }
constexpr u32 depth_mode_of(u32 f) { return (f >> 10) & 3; }
constexpr u32 flag_next_attribute = 1u << 12;
constexpr u32 flag_stippled = 1u << 13;
constexpr u32 flag_double_sided = 1u << 14;
// Bits 17-20 give 0 to 15 and bit 22 adds 128, so flags of 0x460000 select material 131.
constexpr u32 material_of(u32 f) { return ((f >> 17) & 0xF) | (((f >> 22) & 1) << 7); }

// Polygon data addresses: bit 23 selects polygon RAM.
constexpr u32 ram_select = 1u << 23;

// Address 0x40000 is entry 0, and the remainder keeps every address inside the table.
constexpr u32 attribute_index(u32 address) {
  return (address - 0x40000u) % Model1DisplayList::attribute_words;
}

// Copies the top bits into the low ones so that the full range is reached: 31 becomes 255 and 16
// becomes 132.
constexpr u32 widen5(u32 c) { return (c << 3) | (c >> 2); }

float bits_float(u32 bits) { return std::bit_cast<float>(bits); }

// The carried pair after a record: link 1 replaces E with P, link 3
// replaces F with Q, links 0 and 2 replace both (E with Q, F with P).
void carry(u32 flags, u32 p, u32 q, u32& e, u32& f) {
  // Replacing one index leaves the other as a pivot, so repeated link 1 records fan around F. For
  // a triangle, where q equals p, links 0 and 2 leave both indices on the same vertex.
  switch (link_of(flags)) {
    case 1: e = p; break;
    case 3: f = q; break;
    default:
      e = q;
      f = p;
      break;
  }
}

// The corners are indices into `m_vertices`, not copies, so a polygon is meaningful only until
// that list is cleared.
Model1Polygon make_polygon(u32 e, u32 f, u32 p, u32 q, float depth, u32 colour, u32 flags) {
  Model1Polygon poly;
  poly.c0 = e;
  poly.c1 = f;
  poly.c2 = p;
  poly.c3 = q;
  poly.depth = depth;
  poly.colour = colour;
  poly.stippled = (flags & flag_stippled) ? 1 : 0;
  return poly;
}

}  // namespace

Model1DisplayList::Model1DisplayList()
    : m_attribute_ram(attribute_words, 0), m_polygon_ram(polygon_ram_words, 0.0f) {
  m_vertices.reserve(65536);
  m_polygons.reserve(32768);
  m_sort_order.reserve(32768);
}

// Clears what lists leave behind from one pass to the next. The running depth and the cap state
// aren't here because `execute` resets them for each pass.
void Model1DisplayList::reset() {
  std::fill(m_attribute_ram.begin(), m_attribute_ram.end(), u16(0));
  std::fill(m_polygon_ram.begin(), m_polygon_ram.end(), 0.0f);
  m_materials.fill({});
  m_center_x = m_center_y = 0.0f;
  m_left = m_top = m_right = m_bottom = 0;
  m_focal_x = m_focal_y = m_offset_x = m_offset_y = 0.0f;
  m_slope_top = m_slope_bottom = m_slope_left = m_slope_right = 0.0f;
  m_matrix.fill(0.0f);
  m_light.fill(0.0f);
  m_specular = false;
  m_vertices.clear();
  m_polygons.clear();
}

float Model1DisplayList::word_float(u32 index) const { return bits_float(word32(index)); }

// Addresses count 32-bit words: 0x800010 is polygon RAM word 0x10, while 0x10 is ROM word 0x10.
// RAM addresses wrap, which needs a power-of-two size. A ROM read past the end gives 0 and sets
// `past_end`, which is never cleared here, so one flag can cover a whole record's reads.
u32 Model1DisplayList::data_bits(u32 address, bool& past_end) const {
  if (address & ram_select) return std::bit_cast<u32>(m_polygon_ram[address & (polygon_ram_words - 1)]);
  const size_t index = address & 0x7FFFFF;
  if (index >= m_polygon_rom.size() / 4) {
    past_end = true;
    return 0;
  }
  u32 v;
  std::memcpy(&v, m_polygon_rom.data() + index * 4, 4);
  return v;
}

float Model1DisplayList::data_float(u32 address, bool& past_end) const {
  return bits_float(data_bits(address, past_end));
}

bool Model1DisplayList::below_cap() {
  // Counts the polygons still waiting in `m_polygons` as well as those in `m_pass_polygons`.
  // `execute` clears `m_capped` for each pass but leaves `m_cap_warned`, so the warning isn't
  // repeated every frame.
  if (m_pass_polygons + m_polygons.size() < polygon_cap) return true;
  if (!m_capped) {
    m_capped = true;
    if (!m_cap_warned) {
      m_cap_warned = true;
      if (log::level() <= log::warn)
        log::write(log::warn,
                   "model1: the display list makes more than %u polygons in a pass; the rest of "
                   "it is not drawn",
                   polygon_cap);
    }
  }
  return false;
}

// Pass 0 draws the plain and 2D objects and does the RAM uploads; any other pass draws the overlay
// objects and relies on those uploads, so pass 0 has to come first. Only the matrix, running depth
// and cap state start afresh; view port, focal lengths, light and materials carry over from the
// previous pass.
void Model1DisplayList::execute(const Model1ListParams& params, u32 pass, RenderFrame& frame) {
  m_list = params.list;
  m_palette = params.palette;
  m_color_xlat = params.color_xlat;
  m_frame_count = params.frame;
  m_extra_width = params.extra_width;
  m_hud_left = params.hud_left;
  m_hud_right = params.hud_right;
  if (pass == 0) {
    // The sides seen are known only after a list has been walked, so they take effect on the next
    // pass 0. Once both were seen the shift holds for `shift_frames`, which bridges frames where
    // one side is briefly missing.
    m_shift_countdown = m_shift_sides == 3 ? shift_frames
                                           : (m_shift_countdown ? m_shift_countdown - 1 : 0);
    m_shift_sides = 0;
  }
  if (m_list.size() < list_words) return;
  m_matrix = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  m_running_depth = 0.0f;
  m_pass_polygons = 0;
  m_capped = false;
  frame.extra_width = m_extra_width;
  u32 at = 0;
  // Positions wrap around list RAM, so a list with no end code would otherwise run forever.
  for (u32 n = 0; n < max_commands; ++n) {
    const u32 next = command(at, pass, frame);
    if (next == ~0u) break;
    at = next & (list_words - 1);
  }
  // Sends on the polygons collected since the last view port command.
  flush(&frame);
}

// One command at word `at`; the word after it, or ~0 at the end of the list.
u32 Model1DisplayList::command(u32 at, u32 pass, RenderFrame& frame) {
  const u32 code = word32(at);
  auto w = [&](u32 k) { return word(at + k); };
  auto w32 = [&](u32 k) { return word32(at + k); };
  auto wf = [&](u32 k) { return word_float(at + k); };
  switch (code) {
    case cmd_nop: return at + 2;
    case cmd_object:
    case cmd_overlay_object:
      // The two comparisons agree for a plain object in pass 0 and for an overlay object in any
      // other pass. The command takes eight words either way.
      if ((code == cmd_object) == (pass == 0) && below_cap()) draw_object(w32(2), w32(4), w32(6));
      return at + 8;
    // Its length is known only by walking the records, so the other passes walk it without
    // drawing.
    case cmd_2d_object: return draw_2d_object(at, pass == 0);
    case cmd_viewport:
      // The waiting polygons belong to the old view port and must be sent before its centre and
      // edges change.
      flush(&frame);
      set_viewport(at);
      return at + 16;
    case cmd_attributes: {
      const u32 address = w32(2);
      // This count is stored less one, unlike the polygon RAM count: a stored 3 means four values
      // and a command of 6 + 8 = 14 words. The step uses the full count even where `max_entries`
      // limits the copying.
      const u32 n = w32(4) + 1;
      if (pass == 0)
        for (u32 i = 0; i < n && i < max_entries; ++i)
          m_attribute_ram[attribute_index(address + i)] = w(6 + 2 * i);
      return at + 6 + 2 * n;
    }
    case cmd_polygon_ram: {
      const u32 address = w32(2);
      const u32 n = w32(4);
      if (pass == 0)
        for (u32 i = 0; i < n && i < max_entries; ++i)
          m_polygon_ram[(address + i) & (polygon_ram_words - 1)] = wf(6 + 2 * i);
      return at + 6 + 2 * n;
    }
    case cmd_materials: {
      const u32 first = w(2) & 0xFF;
      const u32 n = w32(4);
      // Runs in every pass, since an object uses the materials in force at its place in the list.
      // An entry of 0x0400FF80 gives diffuse 128/255, ambient 1, specular 0 and exponent 4.
      for (u32 i = 0; i < n && i < max_entries; ++i) {
        const u32 v = w32(6 + 2 * i);
        Material& m = m_materials[(first + i) & 0xFF];
        m.diffuse = float(v & 0xFF) / 255.0f;
        m.ambient = float((v >> 8) & 0xFF) / 255.0f;
        m.specular = float((v >> 16) & 0xFF) / 255.0f;
        m.exponent = i32(v >> 24);
      }
      return at + 6 + 2 * n;
    }
    case cmd_specular:
      m_specular = w(2) & 1;
      return at + 4;
    case cmd_nop4: return at + 4;
    case cmd_focal:
      m_focal_x = 4.0f * wf(2);
      m_focal_y = 4.0f * wf(4);
      update_slopes();
      return at + 6;
    case cmd_light: {
      float x = wf(2), y = wf(4), z = wf(6);
      const float length = std::sqrt(x * x + y * y + z * z);
      // A zero vector is kept as it is, which leaves objects with ambient light only.
      if (length > 0.0f) {
        x /= length;
        y /= length;
        z /= length;
      }
      m_light = {x, y, z};
      return at + 8;
    }
    case cmd_matrix:
      for (u32 i = 0; i < 12; ++i) m_matrix[i] = wf(2 + 2 * i);
      return at + 26;
    case cmd_offsets:
      m_offset_x = wf(2);
      m_offset_y = wf(4);
      update_slopes();
      return at + 6;
    default: return ~0u;
  }
}

// The list counts rows upwards; screen rows run downwards from 422 - y.
void Model1DisplayList::set_viewport(u32 at) {
  // Coordinates are signed 16-bit values. A view port counted from 0 up to 383 becomes screen rows
  // 422 (bottom) to 39 (top).
  auto s = [&](u32 k) { return i32(i16(word(at + k))); };
  m_center_x = float(s(4));
  m_center_y = float(422 - s(6));
  m_left = s(8);
  m_bottom = 422 - s(10);
  m_right = s(12);
  m_top = 422 - s(14);
  update_slopes();
}

// A view port touching the left or right screen edge extends over the
// widescreen columns.
void Model1DisplayList::update_slopes() {
  // Set even when the slopes can't be computed, so that the next polygon records the new focal
  // lengths and offsets.
  m_viewport_stale = true;
  // Avoids dividing by zero; the old slopes stay until both focal lengths are set.
  if (m_focal_x == 0.0f || m_focal_y == 0.0f) return;
  const float e = float(m_extra_width);
  // With left 0, centre 248, no offset, focal length 500 and 100 extra columns, the slope is -348
  // / 500 = -0.696 instead of -0.496.
  m_slope_left = (float(m_left) - (m_left <= 0 ? e : 0.0f) - m_center_x - m_offset_x) / m_focal_x;
  m_slope_right = (float(m_right) + (m_right >= 495 ? e : 0.0f) - m_center_x - m_offset_x) / m_focal_x;
  m_slope_top = (m_center_y - float(m_top) - m_offset_y) / m_focal_y;
  m_slope_bottom = (m_center_y - float(m_bottom) - m_offset_y) / m_focal_y;
}

u32 Model1DisplayList::push_viewport() {
  // Polygons share the newest entry until a view port, focal or offset command marks it stale.
  if (!m_viewport_stale && !m_viewports.empty()) return u32(m_viewports.size() - 1);
  m_viewports.push_back({m_focal_x, m_focal_y, m_offset_x, m_offset_y, m_slope_top, m_slope_bottom,
                         m_slope_left, m_slope_right});
  m_viewport_stale = false;
  return u32(m_viewports.size() - 1);
}

Model1Vertex Model1DisplayList::transform(float x, float y, float z) const {
  const std::array<float, 12>& m = m_matrix;
  Model1Vertex v;
  // Points are row vectors: elements 0-8 hold the images of the three axes and 9-11 the
  // translation.
  v.x = x * m[0] + y * m[3] + z * m[6] + m[9];
  v.y = x * m[1] + y * m[4] + z * m[7] + m[10];
  v.z = x * m[2] + y * m[5] + z * m[8] + m[11];
  return v;
}

// Walks a strip of ten-word records (flags, normal, P, Q) that starts after two seed vertices. `a`
// is the attribute address, `d` the data address and `limit` the largest number of records, with 0
// meaning until a record of type 0. Each record forms a quad from the carried edge E-F and its own
// P and Q, then `carry` picks the next edge.
void Model1DisplayList::draw_object(u32 a, u32 d, u32 limit) {
  if (a == 0xFFFFFFFFu || limit >= 0x1000000) return;
  bool past_end = false;
  auto vertex_at = [&](u32 address) {
    return transform(data_float(address, past_end), data_float(address + 1, past_end),
                     data_float(address + 2, past_end));
  };
  const size_t first_vertex = m_vertices.size();
  const size_t first_polygon = m_polygons.size();
  m_vertices.push_back(vertex_at(d));
  m_vertices.push_back(vertex_at(d + 3));
  // The first seed vertex is F and the second is E; the winding used by the culling test depends
  // on this.
  u32 f_index = u32(first_vertex), e_index = u32(first_vertex + 1);
  u32 record = d + 6;
  for (u32 r = 0;; ++r, record += 10) {
    if (limit != 0 && r >= limit) break;
    if (m_vertices.size() > max_vertices || !below_cap()) break;
    const u32 flags = data_bits(record, past_end);
    if (type_of(flags) == 0 || past_end) break;
    float n[3] = {data_float(record + 1, past_end), data_float(record + 2, past_end),
                  data_float(record + 3, past_end)};
    const Model1Vertex pa = vertex_at(record + 4);
    // A triangle repeats P as Q, yet its record still takes ten words.
    const Model1Vertex pb = type_of(flags) == 2 ? pa : vertex_at(record + 7);
    // Tested before anything is pushed, so a record cut off by the end of ROM adds no vertices.
    if (past_end) break;
    const u32 p_index = u32(m_vertices.size());
    m_vertices.push_back(pa);
    const u32 q_index = u32(m_vertices.size());
    m_vertices.push_back(pb);
    // Advances for undrawn records too, which keeps later polygons in step with their attributes.
    if (flags & flag_next_attribute) ++a;

    if (link_of(flags) != 0) {
      // These references point into `m_vertices`, so nothing may be pushed there while they are in
      // use.
      const Model1Vertex& e = m_vertices[e_index];
      const Model1Vertex& f = m_vertices[f_index];
      const Model1Vertex& p = m_vertices[p_index];
      const Model1Vertex& q = m_vertices[q_index];
      bool drawn = true;
      if (!(flags & flag_double_sided)) {
        const float ux = f.x - e.x, uy = f.y - e.y, uz = f.z - e.z;
        const float vx = p.x - e.x, vy = p.y - e.y, vz = p.z - e.z;
        const float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        // The eye is at the origin, so a positive product means the face points away. E (0,0,10),
        // F (1,0,10), P (0,1,10) give the normal (0,0,1) and 10, so that face is dropped; an
        // edge-on face gives 0 and is kept.
        if (cx * e.x + cy * e.y + cz * e.z > 0.0f) drawn = false;
      }
      if (drawn) {
        const std::array<float, 12>& m = m_matrix;
        // Normals are rotated without the translation, then scaled back to unit length in case the
        // matrix scales.
        float nx = n[0] * m[0] + n[1] * m[3] + n[2] * m[6];
        float ny = n[0] * m[1] + n[1] * m[4] + n[2] * m[7];
        float nz = n[0] * m[2] + n[1] * m[5] + n[2] * m[8];
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (length > 0.0f) {
          nx /= length;
          ny /= length;
          nz /= length;
        }
        // Mode 1 takes the smallest z and mode 2 the largest. Mode 0 reuses the running value,
        // which may come from an earlier object, and mode 3 uses 0 without disturbing it. Culled
        // polygons don't update it.
        switch (depth_mode_of(flags)) {
          case 1: m_running_depth = std::min(std::min(e.z, f.z), std::min(p.z, q.z)); break;
          case 2: m_running_depth = std::max(std::max(e.z, f.z), std::max(p.z, q.z)); break;
          default: break;
        }
        const float depth = depth_mode_of(flags) == 3 ? 0.0f : m_running_depth;

        const Material& mat = m_materials[material_of(flags)];
        const float dot = nx * m_light[0] + ny * m_light[1] + nz * m_light[2];
        float s = 0.0f;
        if (m_specular && mat.exponent != 0 && mat.specular > 0.0f) {
          // This is the z component of the light reflected about the normal. Squaring stands in
          // for the power: exponents 2-3 give the square, 4-6 the fourth power and 7 or more the
          // eighth, so 0.9 with exponent 4 becomes 0.6561.
          float rr = 2.0f * dot * nz - m_light[2];
          if (rr > 0.0f) {
            if (mat.exponent >= 2) rr *= rr;
            if (mat.exponent >= 4) rr *= rr;
            if (mat.exponent >= 7) rr *= rr;
            s = std::min(1.0f, rr * mat.specular);
          }
        }
        float intensity = std::max(dot, 0.0f) * mat.diffuse + mat.ambient + s;
        intensity = std::min(intensity, 1.0f);
        // A list's NaN light or normal gives the darkest shade.
        const u32 shade = intensity >= 0.0f ? u32(intensity * 255.0f) >> 2 : 0;

        Model1Polygon poly =
            make_polygon(e_index, f_index, p_index, q_index, depth, color(a, shade, true), flags);
        poly.viewport = push_viewport();
        m_polygons.push_back(poly);
      }
    }
    // Also runs for undrawn records, or the next polygon would be joined to the wrong edge.
    carry(flags, p_index, q_index, e_index, f_index);
  }
  shift_object(first_vertex, first_polygon);
}

// Objects lying wholly beside the HUD thresholds move out with the
// widescreen columns, once objects on both sides have been seen.
void Model1DisplayList::shift_object(size_t first_vertex, size_t first_polygon) {
  // Having added a polygon also means that `m_viewports` isn't empty, because each one went
  // through `push_viewport`.
  if (m_extra_width == 0 || m_hud_right == 0 || m_polygons.size() == first_polygon) return;
  const Model1Viewport& view = m_viewports.back();
  if (view.offset_x == 0.0f) return;
  float lo = 1e9f, hi = -1e9f;
  for (size_t i = first_vertex; i < m_vertices.size(); ++i) {
    const Model1Vertex& v = m_vertices[i];
    // Skips points at or behind the eye before the division; the negated test rejects NaN as well.
    if (!(v.z > 0.001f)) continue;
    const float sx = v.x / v.z * view.focal_x + view.offset_x + m_center_x;
    lo = std::min(lo, sx);
    hi = std::max(hi, sx);
  }
  float shift = 0.0f;
  if (float(m_hud_left) > hi) {
    shift = -float(m_extra_width);
    m_shift_sides |= 1;
  } else if (lo >= float(m_hud_right)) {
    shift = float(m_extra_width);
    m_shift_sides |= 2;
  }
  if (shift == 0.0f) return;
  // The side is recorded even while no shift applies, since that is how the countdown gets
  // started.
  const float applied = m_shift_countdown != 0 ? shift : 0.0f;
  for (size_t i = first_polygon; i < m_polygons.size(); ++i) m_polygons[i].x_shift = applied;
}

// Screen-space polygons stored in the list itself. Returns the word after
// the command; with `draw` false the records are only walked.
u32 Model1DisplayList::draw_2d_object(u32 c, bool draw) {
  auto wf = [&](u32 k) { return word_float(k); };
  auto vertex = [&](u32 x_at) {
    Model1Vertex v;
    v.x = wf(x_at);
    v.y = wf(x_at + 2);
    v.z = wf(x_at + 4);
    v.sx = v.x + m_center_x;
    // List y runs upwards and screen rows downwards, hence the subtraction.
    v.sy = m_center_y - v.y;
    return v;
  };
  u32 a = word32(c + 2);
  u32 f_index = 0, e_index = 0;
  if (draw) {
    f_index = u32(m_vertices.size());
    m_vertices.push_back(vertex(c + 6));
    e_index = u32(m_vertices.size());
    m_vertices.push_back(vertex(c + 14));
  }
  u32 r = c + 18;
  // Bounds the walk when the list has no end record.
  for (u32 n = 0; n < max_entries; ++n) {
    const u32 flags = word(r + 2);
    if (type_of(flags) == 0) return r + 4;
    const bool triangle = type_of(flags) == 2;
    const u32 length = triangle ? 12 : 20;
    if (draw) {
      if (flags & flag_next_attribute) ++a;
      // Half of the high byte, held to the 64 shades of the lookup: 0x4000 gives 32, while 0x8000
      // would give 64 and is held at 63.
      const u32 shade = std::min<u32>(63, (word(r + 5) >> 8) / 2);
      const u32 p_index = u32(m_vertices.size());
      m_vertices.push_back(vertex(r + 8));
      // A quad carries its own depth value, while a triangle uses the z of its P.
      const float depth = triangle ? m_vertices[p_index].z : wf(r + 14);
      u32 q_index = p_index;
      if (!triangle) {
        q_index = u32(m_vertices.size());
        m_vertices.push_back(vertex(r + 16));
      }
      if (link_of(flags) != 0 && below_cap()) {
        u32 colour = color(a, shade, false);
        bool dropped = false;
        if (flags & flag_stippled) {
          // A stippled polygon with colour index 0 takes palette entry 0 directly, bypassing the
          // lookup. Without bit 15 in that entry the channels are halved, so 31 gives 127 instead
          // of 255.
          if ((m_attribute_ram[attribute_index(a)] & 0x3FF) == 0) {
            const u32 e = m_palette.empty() ? 0 : m_palette[0];
            auto channel = [&](u32 shift) {
              const u32 v = widen5((e >> shift) & 0x1F);
              return (e & 0x8000) ? v : v / 2;
            };
            colour = channel(0) << 16 | channel(5) << 8 | channel(10);
          }
          const Model1Vertex* k[4] = {&m_vertices[e_index], &m_vertices[f_index],
                                      &m_vertices[p_index], &m_vertices[q_index]};
          // Drops a stippled polygon whose four corners share one screen point. No vertex is
          // pushed between taking these pointers and using them.
          dropped = std::all_of(k + 1, k + 4, [&](const Model1Vertex* v) {
            return v->sx == k[0]->sx && v->sy == k[0]->sy;
          });
        }
        if (!dropped) {
          Model1Polygon poly = make_polygon(e_index, f_index, p_index, q_index, depth, colour, flags);
          poly.screen_space = 1;
          m_polygons.push_back(poly);
        }
      }
      carry(flags, p_index, q_index, e_index, f_index);
    }
    r += length;
  }
  return r + 4;
}

u32 Model1DisplayList::color(u32 attribute_address, u32 shade, bool lit) const {
  const u32 t = m_attribute_ram[attribute_index(attribute_address)];
  // The low ten bits of the attribute select one of 1024 colours from palette entry 0x1000 up.
  const size_t entry = 0x1000 + (t & 0x3FF);
  const u32 e = entry < m_palette.size() ? m_palette[entry] : 0;
  u32 r = e & 0x1F, g = (e >> 5) & 0x1F, b = (e >> 10) & 0x1F;
  if (lit) {
    // With bit 10 set and bit 11 clear the channels rotate on odd frames, so pure red turns blue
    // on every other frame. Bit 10 alone forces the brightest shade.
    if ((t & 0xC00) == 0x400 && (m_frame_count & 1)) {
      const u32 old_r = r;
      r = g;
      g = b;
      b = old_r;
    }
    if (t & 0x400) shade = 63;
  }
  auto xlat = [&](u32 index) {
    return index < m_color_xlat.size() ? u32(m_color_xlat[index] >> 3) & 0x1F : 0u;
  };
  // The lookup holds one table of 0x2000 words per channel, indexed by level and then shade: green
  // 16 at shade 32 is word 0x3020. The highest index, 0x5F3F for blue, stays within 0x6000 words.
  const u32 r2 = xlat((r << 8) | shade);
  const u32 g2 = xlat(((g | 0x20) << 8) | shade);
  const u32 b2 = xlat(((b | 0x40) << 8) | shade);
  return widen5(r2) << 16 | widen5(g2) << 8 | widen5(b2);
}

void Model1DisplayList::serialize(Archive& ar) {
  // The order and widths here are the saved layout, so moving or resizing a field breaks existing
  // states. Vertices, polygons and the shift countdown aren't included.
  ar.io_bytes(m_attribute_ram.data(), m_attribute_ram.size() * 2);
  ar.io_bytes(m_polygon_ram.data(), m_polygon_ram.size() * 4);
  for (Material& m : m_materials) {
    ar.io_f32(m.ambient);
    ar.io_f32(m.diffuse);
    ar.io_f32(m.specular);
    ar.io_i32(m.exponent);
  }
  ar.io_f32(m_center_x);
  ar.io_f32(m_center_y);
  ar.io_i32(m_left);
  ar.io_i32(m_top);
  ar.io_i32(m_right);
  ar.io_i32(m_bottom);
  ar.io_f32(m_focal_x);
  ar.io_f32(m_focal_y);
  ar.io_f32(m_offset_x);
  ar.io_f32(m_offset_y);
  ar.io_f32(m_slope_top);
  ar.io_f32(m_slope_bottom);
  ar.io_f32(m_slope_left);
  ar.io_f32(m_slope_right);
  for (float& v : m_matrix) ar.io_f32(v);
  for (float& v : m_light) ar.io_f32(v);
  ar.io_bool(m_specular);
  // Fills the flag out to four bytes; the contents are ignored, but the bytes must stay so that
  // whatever follows keeps its position.
  u8 padding[3] = {};
  ar.io_bytes(padding, sizeof padding);
}

}  // namespace vrn::hw
