/*
 * Unpacks polygon headers into shader records and derives from texture memory the hashes that name
 * textures. On the Model 2 path, model2_poly_params fills a PolyParams, whose rectangle
 * model2_texture_key looks up, decoding and hashing the texels only on a miss; texture_file_name
 * and parse_texture_file_name convert between such a hash plus its colouring and a file name. The
 * Model 3 path hashes raw 16-bit texels of a region and reuses the result until a tile under it is
 * stamped anew. Both caches belong to the caller and are emptied when the memory's generation
 * changes. Hash steps and name layout must stay fixed, or files already written no longer match.
 */
#include "render/texture_identity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hw/model2/model2_machine_base.h"
#include "hw/model2/model2_video.h"
#include "render/model3/texture_mirror.h"

namespace vrn::render {

// Header bits select what gets filled in: a direct colour returns first, an untextured polygon
// second, and both leave the texture fields at 0.
PolyParams model2_poly_params(const hw::RenderPolygon& polygon, std::span<const u16> palette) {
  PolyParams p;
  const u32 header = polygon.flags;
  if (polygon.flat_color < 0) {
    // A direct colour bypasses texture and colour table alike.
    const u32 v = u32(polygon.flat_color);
    // Swaps the outer bytes so that red lands in the low byte: 0xFF8000 in the low 24 bits becomes
    // 0x0080FF.
    p.colour = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
    p.flags = kFlagDirect | ((header & 0x8000) ? kFlagChecker : 0);
    return p;
  }
  const size_t index = size_t(polygon.color >> 6) + 0x1000;
  const u32 word = index < palette.size() ? palette[index] : 0;
  // Spreads the 15-bit palette word to one 5-bit row per byte: 0x7C1F becomes 0x1F001F. An index
  // past the palette gives word 0, so all three rows are 0.
  p.colour = (word & 0x1F) | ((word >> 5) & 0x1F) << 8 | ((word >> 10) & 0x1F) << 16;
  p.lumaBase = u32(polygon.tone & 0xFF) * 128;
  p.lumaScale = polygon.light;
  p.texLod = polygon.lod;
  if (header & 0x8000) p.flags |= kFlagChecker;
  if (header & 0x2000) p.flags |= kFlagTranslucent;
  if (!(header & 0x4000)) return p;

  const u32 texture = polygon.texture;
  p.flags |= kFlagTextured;
  // Three bits each give sizes from 32 to 4096 texels; the origin below moves in steps of 32.
  p.texWidth = 32u << (header & 7);
  p.texHeight = 32u << ((header >> 3) & 7);
  p.texX = (texture & 0x3F) * 32;
  p.texY = ((texture >> 6) & 0x1F) * 32;
  if (header & 0x0100) p.flags |= kFlagMirrorX;
  if (header & 0x0200) p.flags |= kFlagMirrorY;
  // A mirrored repeat already meets itself at the seam.
  if ((header & 0x0040) && !(header & 0x0100)) p.flags |= kFlagWrapX;
  if ((header & 0x0080) && !(header & 0x0200)) p.flags |= kFlagWrapY;
  if (texture & 0x1000) p.flags |= kFlagSheet;
  if (header & 0x1000) p.flags |= kFlagMicro;
  p.microX = ((texture >> 13) & 1) * 128;
  p.microY = (texture >> 14) * 128;
  p.microMinLod = (header >> 10) & 3;
  // Levels stop at 2 x 2 texels.
  u32 l = std::min(p.texWidth, p.texHeight);
  // Counts halvings of the shorter side: 32 goes 16, 8, 4, 2 and gives 4. The longest side, 4096,
  // gives 11, so the count fits bits 8-11 and does not reach kFlagTranslucent in bit 12.
  u32 n = 0;
  do {
    l >>= 1;
    ++n;
  } while (n < 15 && l > 2);
  p.flags |= n << kMaxLevelShift;
  return p;
}

PolyParams model2_poly_params(const hw::RenderPolygon& polygon, const hw::Model2Video& video) {
  return model2_poly_params(polygon, video.m_palette);
}

// Each 32-bit word holds a block of 4 x 2 texels, and 256 words make one pair of rows. For (5, 3)
// the index is 1 * 256 + 1 = 257; x bit 1 is clear, so the low half is taken, odd y takes its low
// byte and odd x the low four bits.
u32 model2_sheet_texel(std::span<const u32> sheet, u32 x, u32 y) {
  if (x >= 1024) {
    x -= 1024;
    y ^= 1024;
  }
  const u64 index = u64(y >> 1) * 256 + (x >> 2);
  if (index >= sheet.size()) return 0;
  const u32 word = sheet[size_t(index)];
  const u32 half = (x & 2) ? word >> 16 : word & 0xFFFF;
  const u32 byte = (y & 1) ? half & 0xFF : half >> 8;
  return (x & 1) ? byte & 0xF : byte >> 4;
}

std::vector<u8> decode_model2_texture(const hw::Model2MachineBase& machine, const PolyParams& params) {
  const std::span<const u32> sheet = machine.texture_ram((params.flags & kFlagSheet) ? 1 : 0);
  std::vector<u8> out(size_t(params.texWidth) * params.texHeight);
  size_t k = 0;
  for (u32 i = 0; i < params.texHeight; ++i) {
    for (u32 j = 0; j < params.texWidth; ++j) {
      out[k++] = u8(model2_sheet_texel(sheet, params.texX + j, params.texY + i));
    }
  }
  return out;
}

// The fields must not overlap: 4096 needs 13 bits, so height fills bits 0-12 and width bits 13-25,
// followed by y, x and the sheet bit. Colouring is left out, so polygons that differ only in
// colour share one cache entry.
u64 model2_texture_position_key(const PolyParams& params) {
  const u64 sheet = (params.flags & kFlagSheet) ? 1 : 0;
  return u64(params.texHeight) | u64(params.texWidth) << 13 | u64(params.texY) << 26 |
         u64(params.texX) << 38 | sheet << 50;
}

u64 model2_texture_hash(u32 width, u32 height, std::span<const u8> texels) {
  constexpr u64 prime = 0x100000001B3ull;
  u64 h = (0xCBF29CE484222325ull ^ (u64(width) << 16 | height)) * prime;
  // Two texels a step; an odd last texel stays out.
  for (size_t k = 0; k + 1 < texels.size(); k += 2) {
    // Packs two 4-bit texels into one byte, the first in the low half: 3 then 10 gives 0xA3. The
    // product wraps at 64 bits by design of unsigned arithmetic.
    h = (h ^ u64(texels[k] | texels[k + 1] << 4)) * prime;
  }
  return h;
}

const Model2TextureInfo& model2_texture_key(Model2TextureCache& cache,
                                            const hw::Model2MachineBase& machine,
                                            const PolyParams& params) {
  const u64 generation = machine.texture_generation();
  // Must run before the lookup, since a position key says nothing about the texels now stored
  // there.
  if (generation != cache.generation) {
    cache.map.clear();
    cache.generation = generation;
  }
  const u64 key = model2_texture_position_key(params);
  auto it = cache.map.find(key);
  if (it != cache.map.end()) return it->second;
  const std::vector<u8> texels = decode_model2_texture(machine, params);
  Model2TextureInfo info;
  info.hash = model2_texture_hash(params.texWidth, params.texHeight, texels);
  for (u8 t : texels) ++info.histogram[t & 15];
  // An unordered_map keeps its elements in place when it grows, so references returned earlier
  // survive this insertion; the clear above ends them.
  return cache.map.emplace(key, info).first->second;
}

std::array<u32, 16> model2_texel_palette(std::span<const u8> luma, std::span<const u32> colour_table,
                                         u32 colour, u32 luma_base, u32 lighting) {
  // Looks up one colour byte: 32 rows of 256 shades, with red, green and blue in bytes 0, 1 and 2.
  // The row mask also drops the neighbouring rows that remain after colour is shifted.
  auto channel = [&](u32 row, u32 shade, u32 byte) -> u32 {
    const size_t index = size_t(row & 0x1F) * 256 + shade;
    return index < colour_table.size() ? (colour_table[index] >> (8 * byte)) & 0xFF : 0;
  };
  std::array<u32, 16> out{};
  for (u32 v = 0; v < 16; ++v) {
    // Sixteen texel values spread over a 128-entry curve, so each steps 8 entries and value 15
    // reads entry 120.
    const size_t at = size_t(luma_base) + v * 8;
    const u32 curve = at < luma.size() ? luma[at] : 0;
    // Lighting scales the curve in 256ths and the result stops at 63: curve 128 under light 64
    // gives 32, while 255 under 255 gives 254 and is cut to 63.
    const u32 shade = std::min<u32>((curve * (lighting & 0xFF)) >> 8, 63);
    out[v] = 0xFF000000u | channel(colour, shade, 0) | channel(colour >> 8, shade, 1) << 8 |
             channel(colour >> 16, shade, 2) << 16;
  }
  return out;
}

namespace {
// Indexed by orientation code and used for both writing and parsing, so the order is part of the
// file name format.
constexpr const char* kSuffixes[8] = {"", "t", "fx", "r90", "fy", "r270", "r180", "at"};

bool hex_value(char c, u32& out) {
  if (c >= '0' && c <= '9') out = u32(c - '0');
  else if (c >= 'a' && c <= 'f') out = u32(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') out = u32(c - 'A' + 10);
  else return false;
  return true;
}

// Writes out only when every character is a hex digit. Sixteen digits fill the value, so callers
// pass no more than that.
bool parse_hex(std::string_view text, u64& out) {
  u64 value = 0;
  for (char c : text) {
    u32 digit;
    if (!hex_value(c, digit)) return false;
    value = value << 4 | digit;
  }
  out = value;
  return true;
}
}  // namespace

const char* orientation_suffix(u32 code) { return kSuffixes[code & 7]; }

// Hash 0x1234, colour 0x2A, tone 3, light 0x80 and orientation 2 give
// "tex_0000000000001234_02a0380_fx.png". The fixed digit counts are what lets the parser cut the
// name by position; the masks keep each number within its digits.
std::string texture_file_name(u64 hash, u32 colour, u32 tone, u32 light, u32 orientation) {
  char name[64];
  std::snprintf(name, sizeof name, "tex_%016llx_%03x%02x%02x", static_cast<unsigned long long>(hash),
                colour & 0x3FF, tone & 0xFF, light & 0xFF);
  std::string out = name;
  if (orientation & 7) {
    out += '_';
    out += kSuffixes[orientation & 7];
  }
  out += ".png";
  return out;
}

bool parse_texture_file_name(std::string_view stem, TextureName& out) {
  if (stem.size() < 20 || stem.substr(0, 4) != "tex_") return false;
  // Filled locally and copied to out only on success, so a rejected name leaves the caller's value
  // untouched.
  TextureName name;
  if (!parse_hex(stem.substr(4, 16), name.hash)) return false;
  if (stem.size() == 20) {
    name.model3 = true;
    out = name;
    return true;
  }
  if (stem.size() < 28 || stem[20] != '_') return false;
  u64 v = 0;
  if (!parse_hex(stem.substr(21, 7), v)) return false;
  // The seven digits are read as one number: 02a0380 splits into colour 0x02A, tone 0x03 and light
  // 0x80.
  name.colour = u32(v >> 16) & 0x3FF;
  name.tone = u32(v >> 8) & 0xFF;
  name.light = u32(v) & 0xFF;
  if (stem.size() > 28) {
    if (stem[28] != '_') return false;
    const std::string_view suffix = stem.substr(29);
    u32 code = 0;
    // Starts at 1 because code 0 has an empty suffix: a name ending in a bare "_" is rejected, as
    // is an unknown suffix.
    for (u32 c = 1; c < 8; ++c) {
      if (suffix == kSuffixes[c]) code = c;
    }
    if (code == 0) return false;
    name.orientation = code;
  }
  out = name;
  return true;
}

}  // namespace vrn::render

namespace vrn::render::model3 {
namespace {

constexpr u64 kGolden = 0x9E3779B97F4A7C15ull;

// The texels of row `row` (0..2047) of texture memory, or null when the
// mirror is shorter than that (reads as zeros).
const u16* mirror_row(const TextureMirror& mirror, u32 row) {
  // A row counts as present only if it lies wholly inside the mirror, so callers may index any of
  // its columns.
  const size_t at = size_t(row) * TextureMirror::kSize;
  return at + TextureMirror::kSize <= mirror.texels.size() ? mirror.texels.data() + at : nullptr;
}

u32 newest_tile_stamp(const TextureMirror& mirror, const TextureRegion& region) {
  const u32 page = region.page & 1;
  const u32 x = region.x & 0x7FF;
  const u32 y = region.y & 0x3FF;
  // Counts the 32-texel tiles touched, including a partly covered first one: y = 40 with height 32
  // gives (8 + 32 + 31) >> 5 = 2, tile rows 1 and 2. The caps are a full page of 32 by 64 tiles,
  // beyond which wrapping would only visit the same tiles again.
  const u32 rows = std::min<u64>((u64(y & 31) + region.height + 31) >> 5, 32);
  const u32 cols = std::min<u64>((u64(x & 31) + region.width + 31) >> 5, 64);
  u32 newest = 0;
  for (u32 r = 0; r < rows; ++r) {
    // Wraps within the page, as the texel reads do; page 1 starts at tile row 32.
    const u32 tile_row = (((y >> 5) + r) & 31) + page * 32;
    for (u32 c = 0; c < cols; ++c) {
      const size_t at = size_t(tile_row) * TextureMirror::kTiles + (((x >> 5) + c) & 63);
      if (at < mirror.tile_stamps.size()) newest = std::max(newest, mirror.tile_stamps[at]);
    }
  }
  return newest;
}

}  // namespace

u64 texture_region_key(const TextureRegion& region) {
  // Position is masked to its wrapped range, so equal wrapped origins share a key. Width and
  // height have 12 bits each and must stay below 4096 to keep clear of the next field.
  return u64(region.page & 1) | u64(region.x & 0x7FF) << 1 | u64(region.y & 0x3FF) << 12 |
         u64(region.width) << 22 | u64(region.height) << 34 | u64(region.format) << 46;
}

u64 texture_hash(TextureHashCache& cache, const TextureMirror& mirror, const TextureRegion& region) {
  if (mirror.generation != cache.generation || cache.map.size() > 65536) {
    cache.map.clear();
    cache.generation = mirror.generation;
  }
  const u64 key = texture_region_key(region);
  auto it = cache.map.find(key);
  // An entry holds the mirror's stamp from when it was hashed; a newer stamp on any tile under the
  // region forces a rehash.
  if (it != cache.map.end() && newest_tile_stamp(mirror, region) <= it->second.stamp) {
    return it->second.hash;
  }
  // Size and format go into the seed, so the same raw texels read in another format get another
  // name.
  u64 h = (0xCBF29CE484222325ull ^ (u64(region.format) << 32 | u64(region.width) << 16 | region.height)) *
          kGolden;
  h ^= h >> 29;
  const u32 x = region.x & 0x7FF;
  std::vector<u16> row(region.width);
  for (u32 i = 0; i < region.height; ++i) {
    const u16* src = mirror_row(mirror, ((region.y + i) & 1023) + (region.page & 1) * 1024);
    // A region running past column 2047 continues at column 0 of the row.
    for (u32 j = 0; j < region.width; ++j) row[j] = src ? src[(x + j) & 2047] : 0;
    size_t k = 0;
    // Takes four texels a step, then the rest of the row singly: width 6 makes one step of four
    // and two of one. Grouping restarts with each row.
    for (; k + 4 <= row.size(); k += 4) {
      const u64 four = u64(row[k]) | u64(row[k + 1]) << 16 | u64(row[k + 2]) << 32 | u64(row[k + 3]) << 48;
      h ^= four;
      h *= kGolden;
      h ^= h >> 29;
    }
    for (; k < row.size(); ++k) {
      h = (h ^ row[k]) * kGolden;
      h ^= h >> 29;
    }
  }
  // Assignment rather than emplace, because a stale entry under this key has to be replaced.
  cache.map[key] = {h, mirror.stamp};
  return h;
}

void decode_texture(const TextureMirror& mirror, const TextureRegion& region, std::vector<u8>& out) {
  out.resize(size_t(region.width) * region.height * 4);
  size_t k = 0;
  for (u32 i = 0; i < region.height; ++i) {
    const u16* src = mirror_row(mirror, ((region.y + i) & 1023) + (region.page & 1) * 1024);
    for (u32 j = 0; j < region.width; ++j) {
      // Wraps like texture_hash, so the picture shows the texels that were hashed. A missing row
      // passes raw 0 through the format's decoding.
      const std::array<float, 4> rgba = decode_texel(region.format, src ? src[(region.x + j) & 2047] : 0);
      for (float c : rgba) {
        const float v = std::clamp(c, 0.0f, 1.0f) * 255.0f;
        // Rounds to nearest: 0.5 becomes 127.5 and is stored as 128.
        out[k++] = u8(std::floor(v + 0.5f));
      }
    }
  }
}

}  // namespace vrn::render::model3
