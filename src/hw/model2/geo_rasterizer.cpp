#include "hw/model2/geo_rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/log.h"
#include "hw/model2/geometrizer.h"
#include "state/archive.h"

namespace vrn::hw {
namespace {

// A coordinate arrives as the top 24 bits of a single; the low 8 mantissa
// bits are gone.
inline float word_float(u32 word) { return std::bit_cast<float>(word << 8); }

// The two 12-bit two's-complement halves of a window word.
inline i32 high12(u32 word) { return i32((word >> 12) << 20) >> 20; }
inline i32 low12(u32 word) { return i32(word << 20) >> 20; }

inline bool finite3(float x, float y, float z) {
  return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

}  // namespace

GeoRasterizer::GeoRasterizer(Geometrizer& owner)
    : m_owner(owner),
      m_pool(pool_size),
      m_corners((pool_size + 1) * 8, GeoCorner{}),
      m_buckets(bucket_count, 0),
      m_next(pool_size, 0),
      m_entry_window(pool_size, 0),
      m_param_ram(param_ram_words, 0),
      m_log_ram(log_ram_bytes, 0) {}

void GeoRasterizer::set_param_rom(std::span<const u8> bytes) {
  const size_t words = bytes.size() / 2;
  m_param_rom = words ? bytes.first(words * 2) : std::span<const u8>{};
  m_param_rom_mask = words ? u32(std::min<size_t>(words - 1, 0xFFFFFFFFu)) : 0;
}

u16 GeoRasterizer::param_word(u32 pointer) const {
  if (pointer & 0x800000) return m_param_ram[pointer & 0xFFFF];
  const size_t index = pointer & m_param_rom_mask;
  if (index * 2 + 2 > m_param_rom.size()) return 0;  // no ROM
  u16 value;
  std::memcpy(&value, m_param_rom.data() + index * 2, 2);
  return value;
}

inline void GeoRasterizer::read_params(u32 pointer, u32 count, u16* out) const {
  // The usual case, a run inside the RAM without wrapping, is a copy of a
  // size known here: a header (4 words) or a polygon's coordinates (6 or 8).
  if ((pointer & 0x800000) && (pointer & 0xFFFF) + count <= param_ram_words) {
    const u16* from = &m_param_ram[pointer & 0xFFFF];
    switch (count) {
      case 4: std::memcpy(out, from, 8); return;
      case 6: std::memcpy(out, from, 12); return;
      case 8: std::memcpy(out, from, 16); return;
      default: break;
    }
  }
  for (u32 i = 0; i < count; ++i) out[i] = param_word(pointer + i);
}

void GeoRasterizer::command(u32 word) {
  if (m_command == 0) {
    m_command = word & 0xF;
    m_word_count = 0;
    if (m_command == 1) {
      m_poly_flag = (word >> 4) & 1;
      m_center_select = (word >> 6) & 3;
    }
    return;
  }
  switch (m_command) {
    case 1:
      m_words[m_word_count++] = word;
      polygon_word();
      return;
    case 3:
      m_words[m_word_count++] = word;
      if (m_word_count == 6) {
        window_command();
        m_command = 0;
      }
      return;
    case 4:
      ram_write_word(word);
      return;
    case 8:
      m_zsort_ref = word << 8;
      m_command = 0;
      return;
    default:
      if (!m_owner.m_command_warned) {
        m_owner.m_command_warned = true;
        if (log::level() <= log::warn)
          log::write(log::warn, "geo: unknown rasterizer command %08x", m_command);
      }
      m_command = 0;
      return;
  }
}

void GeoRasterizer::command_block(const u32* words, u32 count) {
  // A whole polygon after the shared words of its command goes straight into
  // place; anything else takes the word-by-word path.
  if (m_command == 1 && m_word_count == 8 && count >= 6 && (words[0] & 3) != 0 &&
      count == ((words[0] & 1) ? 9u : 6u)) {
    emit_polygon(words, words[0] & 1);
    return;
  }
  for (u32 i = 0; i < count; ++i) command(words[i]);
}

void GeoRasterizer::ram_write_word(u32 word) {
  // Words 0 and 1 hold the address and the count; later words are data.
  if (m_word_count < 2) {
    m_words[m_word_count++] = word;
    if (m_word_count == 2 && m_words[1] == 0) m_command = 0;
    return;
  }
  const u32 address = m_words[0];
  if (address & 0x800000) {
    m_param_ram[address & 0xFFFF] = u16(word);
  } else {
    m_log_ram[address & 0x7FFF] = u8(word);
  }
  m_words[0] = address + 1;
  if (--m_words[1] == 0) m_command = 0;
}

void GeoRasterizer::polygon_word() {
  // Words 0-7: the two texture pointers and the two carried corners; word 8
  // the polygon header, then its light word, LOD word and new corners.
  if (m_word_count < 9) return;
  const u32 header = m_words[8];
  if ((header & 3) == 0) {
    m_command = 0;
    return;
  }
  const bool quad = header & 1;
  if (m_word_count < (quad ? 17u : 14u)) return;
  emit_polygon(&m_words[8], quad);
  m_word_count = 8;
}

GeoPlane GeoRasterizer::edge_plane(float sx, float sy, i32 distance) {
  const float a = float(distance);
  const float h = std::sqrt(1.0f + a * a);
  GeoPlane p;
  p.nx = sx / h;
  p.ny = sy / h;
  p.nz = a / h;
  return p;
}

void GeoRasterizer::window_command() {
  const u32* w = m_words.data();
  i32 x0 = high12(w[0]);
  const i32 y0 = low12(w[0]);
  i32 x1 = high12(w[1]);
  const i32 y1 = low12(w[1]);
  for (u32 c = 0; c < 4; ++c) {
    m_centers[c][0] = i16(high12(w[2 + c]));
    m_centers[c][1] = i16(low12(w[2 + c]));
  }
  const i32 narrow_x0 = x0;
  const i32 narrow_x1 = x1;
  // A window that spans the whole 4:3 picture grows over the extra columns of
  // a widescreen picture, so the scene is drawn there too.
  const i32 e = m_owner.m_extra_width;
  const i32 xs = m_owner.m_x_shift;
  m_stretched = e > 0 && m_owner.m_stretch && x0 + xs <= 2 && x1 + xs >= 494;
  if (m_stretched) {
    x0 -= e;
    x1 += e;
  }
  m_window = {i16(x0), i16(y0), i16(x1), i16(y1)};
  for (u32 c = 0; c < 4; ++c) {
    const i32 cx = m_centers[c][0];
    const i32 cy = m_centers[c][1];
    m_planes[c][left] = edge_plane(1.0f, 0.0f, cx - x0);
    m_planes[c][right] = edge_plane(-1.0f, 0.0f, x1 - cx);
    m_planes[c][top] = edge_plane(0.0f, -1.0f, y1 - cy);
    m_planes[c][bottom] = edge_plane(0.0f, 1.0f, cy - y0);
    m_narrow_planes[c][0] = edge_plane(1.0f, 0.0f, cx - narrow_x0);
    m_narrow_planes[c][1] = edge_plane(-1.0f, 0.0f, narrow_x1 - cx);
  }
}

u16 GeoRasterizer::depth_key(float z, u32 reference_bits) {
  const u32 bits = std::bit_cast<u32>(z);
  if (bits & 0x80000000u) return 0;
  u32 m = (bits & 0x7FFFFF) + 0x400;
  i32 d = i32((bits >> 23) & 0xFF) - i32((reference_bits >> 23) & 0xFF);
  if (m > 0x7FFFFF) {
    m = (m >> 1) & 0x3FFFFF;
    d += 1;
  }
  if (d < -12) return 0;
  if (d < 0) return u16(((m >> 11) | 0x1000) >> -d);
  if (d <= 14) return u16((u32(d + 1) << 12) | (m >> 11));
  return 0xFFFF;
}

bool GeoRasterizer::inside_all(const GeoPlane* planes, const Corner* corners, u32 count) {
  // Most polygons lie wholly inside their window: one test of every corner
  // against the four planes, four corners side by side (the same roundings as
  // one by one). A triangle repeats its last corner, which changes nothing.
  using Floats = float __attribute__((vector_size(16)));
  using Mask = i32 __attribute__((vector_size(16)));
  const Corner& c3 = corners[count - 1];
  const Floats x = {corners[0].x, corners[1].x, corners[2].x, c3.x};
  const Floats y = {corners[0].y, corners[1].y, corners[2].y, c3.y};
  const Floats z = {corners[0].z, corners[1].z, corners[2].z, c3.z};
  Mask inside = {-1, -1, -1, -1};
  for (u32 p = 0; p < 4; ++p) {
    const GeoPlane& plane = planes[p];
    const Floats e = plane.nx * x + plane.ny * y + plane.nz * z - plane.offset;
    inside &= e >= 0.0f;  // false for an undefined distance
  }
  u64 halves[2];
  std::memcpy(halves, &inside, sizeof halves);
  return (halves[0] & halves[1]) == ~u64(0);
}

u32 GeoRasterizer::clip_plane(const GeoPlane& plane, const Corner* in, u32 count, Corner* out,
                              bool& clipped) {
  float e[8];
  bool all_inside = true;
  for (u32 i = 0; i < count; ++i) {
    const float d = plane.nx * in[i].x + plane.ny * in[i].y + plane.nz * in[i].z;
    e[i] = d - plane.offset;
    all_inside &= e[i] >= 0.0f;
  }
  clipped = !all_inside;
  if (all_inside) return count;
  u32 m = 0;
  for (u32 i = 0; i < count; ++i) {
    const u32 j = i + 1 == count ? 0 : i + 1;
    const bool in_i = e[i] >= 0.0f;
    const bool in_j = e[j] >= 0.0f;
    if (in_i && m < 8) out[m++] = in[i];
    // The crossing point of an edge that changes side, found from the edge's
    // first corner; an edge with an undefined side is not split.
    if (in_i != in_j && !std::isnan(e[i]) && !std::isnan(e[j]) && m < 8) {
      const float t = e[i] / (e[i] - e[j]);
      const Corner& a = in[i];
      const Corner& b = in[j];
      out[m++] = Corner{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                        a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
    }
  }
  return m;
}

u32 GeoRasterizer::clip(const GeoPlane* planes, u32 plane_count, Corner*& corners, Corner* spare,
                        u32 count, u32* const* counters) {
  for (u32 p = 0; p < plane_count && count >= 3; ++p) {
    bool clipped;
    const u32 left_over = clip_plane(planes[p], corners, count, spare, clipped);
    if (!clipped) continue;
    if (left_over < 3 && counters) ++*counters[p];
    std::swap(corners, spare);
    count = left_over;
  }
  return count;
}

void GeoRasterizer::emit_polygon(const u32* p, bool quad) {
  u32* w = m_words.data();
  const u32 header = p[0];
  const u32 light_word = p[1];
  const u32 lod_word = p[2];
  const u32* third = p + 3;
  const u32* fourth = quad ? p + 6 : p + 3;  // a triangle's fourth corner is its third
  const u32 n = quad ? 4 : 3;
  GeoFrameStats& stats = m_owner.m_stats;

  // Corners in drawing order: the second carried one, the first, the new.
  Corner a[8];
  const u32* corner_words[4] = {w + 5, w + 2, third, fourth};
  for (u32 k = 0; k < n; ++k) {
    const u32* c = corner_words[k];
    a[k] = Corner{word_float(c[0]), word_float(c[1]), word_float(c[2]), 0.0f, 0.0f};
  }

  // Both texture pointers step on for every polygon, drawn or not.
  const u32 uv_pointer = w[0];
  const u32 header_pointer = w[1];
  w[0] = uv_pointer + (quad ? 8 : 6);
  const i32 step = i32(((header >> 12) & 0x1F) ^ 0x10) - 0x10;
  w[1] = header_pointer + u32(4 * step);

  // Least and greatest depth; an undefined corner makes both undefined, so
  // it neither culls nor sorts by a neighbour's depth.
  float z_min = a[0].z;
  float z_max = a[0].z;
  bool any_nan = std::isnan(a[0].z);
  for (u32 k = 1; k < n; ++k) {
    z_min = std::min(z_min, a[k].z);
    z_max = std::max(z_max, a[k].z);
    any_nan |= std::isnan(a[k].z);
  }
  if (any_nan) z_min = z_max = std::numeric_limits<float>::quiet_NaN();

  u32* reason = nullptr;
  if (!(header & 0x20000) && (light_word & 0x800000)) {
    reason = &stats.culled_backface;
  } else if (((header >> 8) & 3) == 0) {
    reason = &stats.culled_linktype0;
  } else if (m_z_clip != z_clip_off && 1.0f / z_min >= float(m_z_clip) + 1.0f) {
    // The integer part of 1/z above the clip value: compared as floats, so
    // an infinite ratio culls and an undefined one never does.
    reason = &stats.culled_master_z;
  } else if (z_max < 0.0f) {
    reason = &stats.culled_behind;
  }

  switch ((header >> 10) & 3) {
    case 0: break;
    case 1: m_sort_depth = z_min; break;
    case 2: m_sort_depth = z_max; break;
    default: m_sort_depth = 1e10f; break;
  }

  if (reason) {
    ++*reason;
    ++m_owner.m_culled;
  } else {
    bool finite = true;
    for (u32 k = 0; k < n; ++k) finite &= finite3(a[k].x, a[k].y, a[k].z);
    if (!finite) ++stats.non_finite;

    u16 uv[8];
    read_params(uv_pointer, 2 * n, uv);
    for (u32 k = 0; k < n; ++k) {
      a[k].v = float(uv[2 * k]);
      a[k].u = float(uv[2 * k + 1]);
    }

    u32* const plane_counters[4] = {&stats.clipped_left, &stats.clipped_right, &stats.clipped_top,
                                    &stats.clipped_bottom};
    const auto& planes = m_planes[m_center_select & 3];
    Corner spare[8];
    Corner* in = a;
    const u32 count =
        inside_all(planes.data(), a, n) ? n : clip(planes.data(), 4, in, spare, n, plane_counters);

    if (count < 3) {
      ++m_owner.m_clipped_out;
    } else if (m_pool_count >= pool_size) {
      if (!m_owner.m_pool_warned) {
        m_owner.m_pool_warned = true;
        if (log::level() <= log::warn)
          log::write(log::warn,
                     "geo: the pool of %u polygons is exhausted; the rest of this frame is dropped", pool_size);
      }
    } else {
      const u16 key = depth_key(m_sort_depth, m_zsort_ref);
      if (m_stretched) {
        Corner copy[8], spare_copy[8];
        std::copy(in, in + count, copy);
        Corner* narrow = copy;
        if (clip(m_narrow_planes[m_center_select & 3].data(), 2, narrow, spare_copy, count, nullptr) >= 3)
          ++m_count_4x3;
      } else {
        ++m_count_4x3;
      }

      const u32 index = m_pool_count++;
      GeoPolygon& poly = m_pool[index];
      poly.count = u8(count);
      poly.first_corner = m_corner_count;
      std::copy(in, in + count, &m_corners[m_corner_count]);
      m_corner_count += count;
      read_params(header_pointer, 4, poly.header.data());
      poly.light = u8(light_word >> 15);
      poly.lod = i32(m_log_ram[lod_word & 0x7FFF]) - 0x3F80 + i32((lod_word >> 8) & 0x7F80);
      poly.window_rect = m_window;
      poly.center = m_centers[m_center_select & 3];
      poly.window = m_window_counter;
      m_entry_window[index] = m_window_counter;
      m_next[index] = m_buckets[key];
      m_buckets[key] = index + 1;
      m_key_min = std::min(m_key_min, key);
      m_key_max = std::max(m_key_max, key);
    }
  }

  // The next polygon shares an edge with this one: which corners it keeps
  // depends on the link type.
  switch ((header >> 8) & 3) {
    case 1: std::copy(third, third + 3, w + 5); break;
    case 3: std::copy(fourth, fourth + 3, w + 2); break;
    default:
      std::copy(third, third + 3, w + 2);
      std::copy(fourth, fourth + 3, w + 5);
      break;
  }
}

void GeoRasterizer::empty_pool() {
  // Buckets outside the key range are always empty, so only the range of the
  // last pass needs clearing.
  if (m_key_min <= m_key_max)
    std::fill(m_buckets.begin() + m_key_min, m_buckets.begin() + m_key_max + 1, 0u);
  m_pool_count = 0;
  m_corner_count = 0;
  m_count_4x3 = 0;
  m_key_min = 0xFFFF;
  m_key_max = 0;
  m_sort_depth = 1e10f;
}

void GeoRasterizer::begin_pass() {
  empty_pool();
  m_window_counter = 0;
  m_windows_wrapped = false;
}

void GeoRasterizer::reset() {
  m_command = 0;
  m_word_count = 0;
  m_words.fill(0);
  m_center_select = 0;
  m_poly_flag = 0;
  m_zsort_ref = 0;
  m_z_clip = z_clip_off;
  m_window.fill(0);
  for (auto& c : m_centers) c.fill(0);
  std::fill(m_param_ram.begin(), m_param_ram.end(), u16(0));
  std::fill(m_log_ram.begin(), m_log_ram.end(), u8(0));
  std::fill(m_buckets.begin(), m_buckets.end(), 0u);
  m_key_min = 0xFFFF;
  m_key_max = 0;
  begin_pass();
}

void GeoRasterizer::clear_unsaved() {
  m_command = 0;
  m_word_count = 0;
  m_words.fill(0);
  for (auto& c : m_narrow_planes) c.fill(GeoPlane{});
  m_stretched = false;
  m_windows_wrapped = false;
  empty_pool();
}

void GeoRasterizer::serialize_registers(Archive& ar) {
  for (auto& v : m_window) ar.io_i16(v);
  for (auto& c : m_centers) {
    ar.io_i16(c[0]);
    ar.io_i16(c[1]);
  }
  ar.io_u16(m_center_select);
  ar.check_below(m_center_select, 4);
  ar.io_u32(m_poly_flag);
  ar.io_u32(m_zsort_ref);
  ar.io_u8(m_z_clip);
  ar.io_u8(m_window_counter);
  for (auto& centre : m_planes) {
    for (auto& p : centre) {
      ar.io_f32(p.nx);
      ar.io_f32(p.ny);
      ar.io_f32(p.nz);
      for (auto& r : p.reserved) ar.io_f32(r);
      ar.io_f32(p.offset);
    }
  }
}

void GeoRasterizer::serialize_rams(Archive& ar) {
  ar.io_bytes(m_param_ram.data(), m_param_ram.size() * sizeof(u16));
  ar.io_bytes(m_log_ram.data(), m_log_ram.size());
}

}  // namespace vrn::hw
