#include "hw/model2/geo_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include "app/log.h"
#include "hw/model2/geo_rasterizer.h"
#include "state/archive.h"

namespace vrn::hw {
namespace {

inline float as_float(u32 word) { return std::bit_cast<float>(word); }
// The engine sends a number as the top 24 bits of its single.
inline u32 to_word(float value) { return std::bit_cast<u32>(value) >> 8; }

// Object data in one of the object RAMs.
struct RamWords {
  const u32* words;
  u32 count;
  u32 size() const { return count; }
  u32 operator[](u32 i) const { return words[i]; }
};

// Object data in the polygon ROM, read as little-endian words.
struct RomWords {
  const u8* bytes;
  u32 count;
  u32 size() const { return count; }
  u32 operator[](u32 i) const {
    u32 w;
    std::memcpy(&w, bytes + size_t(i) * 4, 4);
    return w;
  }
};

// x, y, z and an unused lane: the engine's vectors, four lanes side by side
// with the same roundings as one by one.
using Vec = float __attribute__((vector_size(16)));

// A matrix as its columns: x' = x m0 + y m3 + z m6 + m9, and so on.
struct Columns {
  Vec c0, c1, c2, c3;
  explicit Columns(const std::array<float, 12>& m)
      : c0{m[0], m[1], m[2], 0.0f}, c1{m[3], m[4], m[5], 0.0f}, c2{m[6], m[7], m[8], 0.0f},
        c3{m[9], m[10], m[11], 0.0f} {}
  Vec point(Vec p) const { return p[0] * c0 + p[1] * c1 + p[2] * c2 + c3; }
  Vec direction(Vec d) const { return d[0] * c0 + d[1] * c1 + d[2] * c2; }
};

inline float dot(Vec a, Vec b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// What a model in an absent ROM reads: zeros, which end it at its first
// header.
constexpr u32 zero_model[7] = {};

}  // namespace

GeoEngine::GeoEngine(GeoRasterizer& rasterizer)
    : m_rasterizer(rasterizer), m_ram_a(object_ram_words, 0), m_ram_b(object_ram_words, 0) {}

void GeoEngine::set_focus(float x, float y) {
  m_focus[0] = x;
  m_focus[1] = y;
}

void GeoEngine::set_light(float x, float y, float z) {
  m_light[0] = x;
  m_light[1] = y;
  m_light[2] = z;
}

void GeoEngine::load_matrix(bool matrix_b, const u32* words) {
  auto& m = matrix_b ? m_matrix_b : m_matrix_a;
  for (u32 i = 0; i < 12; ++i) m[i] = as_float(words[i]);
}

void GeoEngine::load_translation(const u32* words) {
  for (u32 i = 0; i < 3; ++i) m_matrix_a[9 + i] = as_float(words[i]);
}

void GeoEngine::load_attribute(u32 entry, u32 a, u32 b) {
  GeoAttribute& attr = m_attributes[entry & 31];
  attr.diffuse = float(a & 0xFF);
  attr.ambient = float((a >> 8) & 0xFF);
  attr.specular = float((a >> 16) & 0xFF);
  attr.specular_code = a >> 24;
  m_lod_factors[entry & 31] = as_float(b);
}

void GeoEngine::store_object_word(bool ram_b, u32 address, u32 value) {
  (ram_b ? m_ram_b : m_ram_a)[address & (object_ram_words - 1)] = value;
}

void GeoEngine::set_polygon_rom(std::span<const u8> bytes) {
  const size_t words = std::min<size_t>(bytes.size() / 4, size_t(1) << 30);
  m_polygon_rom = words ? bytes.first(words * 4) : std::span<const u8>{};
  m_polygon_rom_mask = words ? u32(words - 1) : 0;
  m_told_no_rom = false;

  // The self test wraps its address with the mask, so the words it sums
  // repeat with the smallest power of two above the mask.
  m_rom_prefix.clear();
  m_rom_upper_prefix.clear();
  m_rom_period = words ? std::bit_ceil(m_polygon_rom_mask + 1) : 0;
  const u32 blocks = (m_rom_period + rom_block - 1) / rom_block;
  m_rom_prefix.assign(blocks + 1, 0);
  m_rom_upper_prefix.assign(blocks + 1, 0);
  for (u32 b = 0; b < blocks; ++b) {
    u32 sum = 0;
    u32 upper = 0;
    const u32 end = std::min(m_rom_period, (b + 1) * rom_block);
    for (u32 i = b * rom_block; i < end; ++i) {
      const u32 w = polygon_rom_word(i & m_polygon_rom_mask);
      sum += w;
      upper += w >> 16;
    }
    m_rom_prefix[b + 1] = m_rom_prefix[b] + sum;
    m_rom_upper_prefix[b + 1] = m_rom_upper_prefix[b] + upper;
  }
}

u32 GeoEngine::polygon_rom_word(u32 index) const {
  if (size_t(index) * 4 + 4 > m_polygon_rom.size()) return 0;
  u32 w;
  std::memcpy(&w, m_polygon_rom.data() + size_t(index) * 4, 4);
  return w;
}

void GeoEngine::rom_sum(u32 address, u32 length, u32& sum, u32& upper_sum) const {
  sum = 0;
  upper_sum = 0;
  if (m_rom_period == 0) return;  // no ROM: every word reads 0
  // Sums of the words before position x of one period.
  auto before = [&](u32 x, u32& s, u32& u) {
    const u32 block = x / rom_block;
    s = m_rom_prefix[block];
    u = m_rom_upper_prefix[block];
    for (u32 i = block * rom_block; i < x; ++i) {
      const u32 w = polygon_rom_word(i & m_polygon_rom_mask);
      s += w;
      u += w >> 16;
    }
  };
  auto add_range = [&](u32 from, u32 to) {
    u32 s0, u0, s1, u1;
    before(from, s0, u0);
    before(to, s1, u1);
    sum += s1 - s0;
    upper_sum += u1 - u0;
  };
  const u32 start = address & m_polygon_rom_mask;
  const u32 whole = length / m_rom_period;
  const u32 rest = length % m_rom_period;
  sum = whole * m_rom_prefix.back();
  upper_sum = whole * m_rom_upper_prefix.back();
  if (u64(start) + rest <= m_rom_period) {
    add_range(start, start + rest);
  } else {
    add_range(start, m_rom_period);
    add_range(0, u32(u64(start) + rest - m_rom_period));
  }
}

u32 GeoEngine::specular_power(u32 code) {
  if (code <= 1) return 1;
  if (code <= 3) return 2;
  if (code <= 6) return 4;
  return 8;
}


void GeoEngine::object(u32 word, const u32* operands) {
  const u32 h = word >> 23;
  const u32 address = operands[2];
  const u32 count = operands[3] ? operands[3] : 0xFFFFF;
  const bool opcode_17 = (h & 0x1F) == 17;
  // The model's own words run from its address to the end of its memory.
  auto run = [&](const auto& data) {
    if (data.size() < 6) return;  // not even its first two corners
    m_rasterizer.command((word & 0xC0) | h);
    m_rasterizer.command(operands[0]);
    m_rasterizer.command(operands[1]);
    walk_object(data, count, opcode_17);
  };
  if (address & 0x1000000) {
    const u32 start = address & (object_ram_words - 1);
    run(RamWords{m_ram_b.data() + start, object_ram_words - start});
  } else if (address & 0x800000) {
    if (m_polygon_rom.empty()) {
      if (!m_told_no_rom && log::level() <= log::info)
        log::write(log::info, "geo: no polygon ROM; every model will be empty");
      m_told_no_rom = true;
      run(RamWords{zero_model, 7});
    } else {
      const u32 start = address & m_polygon_rom_mask;
      run(RomWords{m_polygon_rom.data() + size_t(start) * 4, m_polygon_rom_mask + 1 - start});
    }
  } else {
    const u32 start = address & (object_ram_words - 1);
    run(RamWords{m_ram_a.data() + start, object_ram_words - start});
  }
}

template <typename Source>
void GeoEngine::walk_object(const Source& data, u32 count, bool opcode_17) {
  const u32 variant = m_mode & 3;
  const bool computed_normals = variant >= 2;
  const bool specular = variant & 1;
  // Under opcode 17 the computed-normal variants keep short records and let
  // each corner choose its matrix by bit 0 of its x word.
  const bool split = opcode_17 && computed_normals;
  const Columns a(m_matrix_a);
  const Columns b(m_matrix_b);
  auto corner = [&](u32 at) {
    const Vec p{as_float(data[at]), as_float(data[at + 1]), as_float(data[at + 2]), 0.0f};
    return (split && (data[at] & 1) ? b : a).point(p);
  };
  // A corner as the rasterizer receives it: focal-scaled x and y, eye z.
  const float focus_x = m_focus[0];
  const float focus_y = m_focus[1];
  auto corner_words = [&](Vec eye, u32* words) {
    words[0] = to_word(eye[0] * focus_x);
    words[1] = to_word(eye[1] * focus_y);
    words[2] = to_word(eye[2]);
  };
  const Vec light{m_light[0], m_light[1], m_light[2], 0.0f};

  Vec c0 = corner(0);
  Vec c1 = corner(3);
  u32 first_words[6];
  corner_words(c0, first_words);
  corner_words(c1, first_words + 3);
  m_rasterizer.command_block(first_words, 6);
  // Records are lit a batch at a time and then handed to the rasterizer, so
  // the arithmetic of neighbouring records overlaps.
  constexpr u32 batch = 16;
  u32 words[batch][9];
  u32 sizes[batch];
  u32 at = 6;
  u32 r = 0;
  std::optional<u32> closing;  // the header that ended the model
  for (bool more = true; more;) {
    u32 n = 0;
    for (; n < batch && r < count && at < data.size(); ++n, ++r) {
      const u32 header = data[at];
      if ((header & 3) == 0) {
        closing = header;
        break;
      }
      const bool quad = header & 1;
      const u32 record_words = split ? (quad ? 7 : 4) : 10;
      if (data.size() - at < record_words) break;  // cut off by the memory's end

      const u32 corner_at = split ? at + 1 : at + 4;
      const Vec c2 = corner(corner_at);
      const Vec c3 = quad ? corner(corner_at + 3) : c2;

      Vec normal;
      if (computed_normals) {
        const Vec e1 = c1 - c0;
        const Vec e2 = c2 - c0;
        normal = Vec{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                     e1[0] * e2[1] - e1[1] * e2[0], 0.0f};
        const float length = std::sqrt(dot(normal, normal));
        if (length != 0.0f) normal = normal * (1.0f / length);
      } else {
        const Vec record{as_float(data[at + 1]), as_float(data[at + 2]), as_float(data[at + 3]), 0.0f};
        normal = a.direction(record);
      }

      const float d = dot(normal, c2);
      const float l = dot(normal, light);
      const bool back = d < 0.0f;
      const float t = d * l < 0.0f ? 0.0f : std::fabs(l);
      const GeoAttribute& attr = m_attributes[(header >> 18) & 0x1F];
      float intensity = t * attr.diffuse + attr.ambient;
      if (specular && attr.specular_code != 0) {
        const float reflect = 2.0f * l * normal[2] - light[2];
        float s = reflect > 0.0f ? reflect : 0.0f;
        const u32 power = specular_power(attr.specular_code);
        for (u32 p = 1; p < power; p *= 2) s = s * s;
        intensity += s * attr.specular;
      }
      // Saturated before it becomes an integer: an undefined intensity
      // lights as 0.
      if (!(intensity > 0.0f)) intensity = 0.0f;
      if (intensity > 255.0f) intensity = 255.0f;
      u32* w = words[n];
      w[0] = header & 0x3FFFF;
      w[1] = (u32(intensity) + (back ? 256u : 0u)) << 15;
      w[2] = to_word(std::fabs(d) * m_lod_factors[header >> 27] * m_lod_scale);
      corner_words(c2, w + 3);
      if (quad) corner_words(c3, w + 6);
      sizes[n] = quad ? 9 : 6;

      if (computed_normals) {
        switch ((header >> 8) & 3) {
          case 1: c1 = c2; break;
          case 3: c0 = c3; break;
          default:
            c0 = c2;
            c1 = c3;
            break;
        }
      }
      at += record_words;
    }
    for (u32 i = 0; i < n; ++i) m_rasterizer.command_block(words[i], sizes[i]);
    more = n == batch;
  }
  if (closing) m_rasterizer.command(*closing & 0x3FFFF);
  m_rasterizer.command(0);
}

void GeoEngine::reset() {
  m_mode = 0;
  m_matrix_a.fill(0.0f);
  m_matrix_b.fill(0.0f);
  m_focus.fill(0.0f);
  m_light.fill(0.0f);
  m_lod_scale = 0.0f;
  m_lod_factors.fill(0.0f);
  m_attributes.fill(GeoAttribute{});
  std::fill(m_ram_a.begin(), m_ram_a.end(), 0u);
  std::fill(m_ram_b.begin(), m_ram_b.end(), 0u);
}

void GeoEngine::serialize(Archive& ar) {
  ar.io_u32(m_mode);
  for (auto& v : m_matrix_a) ar.io_f32(v);
  for (auto& v : m_matrix_b) ar.io_f32(v);
  for (auto& v : m_focus) ar.io_f32(v);
  for (auto& v : m_light) ar.io_f32(v);
  ar.io_f32(m_lod_scale);
  for (auto& v : m_lod_factors) ar.io_f32(v);
  for (auto& a : m_attributes) {
    ar.io_f32(a.diffuse);
    ar.io_f32(a.ambient);
    ar.io_u32(a.specular_code);
    ar.io_f32(a.specular);
  }
  ar.io_bytes(m_ram_a.data(), m_ram_a.size() * sizeof(u32));
  ar.io_bytes(m_ram_b.data(), m_ram_b.size() * sizeof(u32));
}

}  // namespace vrn::hw
