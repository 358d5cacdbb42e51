#pragma once
// How a texture is named across runs. A Model 2 texture is a rectangle of
// 4-bit intensities in one of the two texture sheets, coloured later by a
// palette entry, a tone curve and a lighting term; it is named by a hash of
// its size and texels plus the colouring it was seen with. Texture dumps,
// replacement packs and the GPU passes all share these rules, so a file the
// dump writes is found again by the pack loader.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "hw/model2/render_frame.h"

namespace vrn::hw {
class Model2MachineBase;
class Model2Video;
}  // namespace vrn::hw

namespace vrn::render {

// The per-polygon record the polygon shaders read (array stride 64).
struct PolyParams {
  u32 colour = 0;     // 5-bit colour-table rows in bits 0-4, 8-12, 16-20; or direct RGB
  u32 lumaBase = 0;   // first byte of the 128-entry tone curve
  u32 lumaScale = 0;  // lighting, 0..255
  i32 texLod = 0;     // level-of-detail bias, 7 fraction bits
  u32 texWidth = 0;
  u32 texHeight = 0;
  u32 texX = 0;  // level 0 in the logical 2048 x 1024 sheet
  u32 texY = 0;
  u32 flags = 0;
  u32 microX = 0;
  u32 microY = 0;
  u32 microMinLod = 0;
  u32 replace = 0;    // atlas layer + 1 in bits 0-7, deepest level in bits 8-11
  u32 replaceXY = 0;  // x | y << 16 in the atlas layer
  u32 replaceWH = 0;  // width | height << 16
  u32 tint = 0;       // 10 bits a channel, 512 = as painted
};
static_assert(sizeof(PolyParams) == 64, "the shaders read 64-byte records");

constexpr u32 kFlagTextured = 1u << 0;
constexpr u32 kFlagChecker = 1u << 1;
constexpr u32 kFlagWrapX = 1u << 2;
constexpr u32 kFlagWrapY = 1u << 3;
constexpr u32 kFlagMirrorX = 1u << 4;
constexpr u32 kFlagMirrorY = 1u << 5;
constexpr u32 kFlagSheet = 1u << 6;
constexpr u32 kFlagMicro = 1u << 7;
constexpr u32 kMaxLevelShift = 8;  // bits 8-11: deepest mipmap level
constexpr u32 kFlagTranslucent = 1u << 12;
constexpr u32 kFlagBlended = 1u << 13;
constexpr u32 kFlagDirect = 1u << 14;

// A sheet is 2048 x 1024 logical texels stored as 1024 x 2048: the right
// half of the picture lives below the left half.
constexpr u32 kSheetWords = 0x40000;

// `palette` is palette RAM as 16-bit words; polygon colours start at 0x1000.
PolyParams model2_poly_params(const hw::RenderPolygon& polygon, std::span<const u16> palette);
// The same with the palette RAM the video state views.
PolyParams model2_poly_params(const hw::RenderPolygon& polygon, const hw::Model2Video& video);

// The texel value (0..15) at logical (x, y) of a sheet; 0 past its end.
u32 model2_sheet_texel(std::span<const u32> sheet, u32 x, u32 y);

// One byte per texel, row-major, texWidth x texHeight.
std::vector<u8> decode_model2_texture(const hw::Model2MachineBase& machine, const PolyParams& params);

struct Model2TextureInfo {
  u64 hash = 0;
  std::array<u32, 16> histogram{};
};

// Content hashes by position, valid while texture RAM stays unchanged.
struct Model2TextureCache {
  u64 generation = 0;
  std::unordered_map<u64, Model2TextureInfo> map;
};

// The position and size of a textured polygon's rectangle.
u64 model2_texture_position_key(const PolyParams& params);
// The hash of a size and its texels: the same image anywhere in texture RAM
// has the same name.
u64 model2_texture_hash(u32 width, u32 height, std::span<const u8> texels);
// Valid until the cache is next cleared (a texture-RAM change).
const Model2TextureInfo& model2_texture_key(Model2TextureCache& cache,
                                            const hw::Model2MachineBase& machine,
                                            const PolyParams& params);

// The sixteen RGBA8 colours (red in the low byte) an unfiltered texel shows
// under one colouring. `colour_table` is the 32 x 256 table of
// Model2Video::build_color_lut.
std::array<u32, 16> model2_texel_palette(std::span<const u8> luma, std::span<const u32> colour_table,
                                         u32 colour, u32 luma_base, u32 lighting);

// Orientation codes: bit 0 transposed, bit 1 mirrored across x, bit 2
// mirrored across y. "" for 0, then "t", "fx", "r90", "fy", "r270", "r180", "at".
const char* orientation_suffix(u32 code);

// "tex_<hash>_<colour><tone><light>[_<suffix>].png"
std::string texture_file_name(u64 hash, u32 colour, u32 tone, u32 light, u32 orientation);

struct TextureName {
  u64 hash = 0;
  u32 colour = 0;
  u32 tone = 0;
  u32 light = 0;
  u32 orientation = 0;
  bool model3 = false;
};
// `stem` is the file name without ".png". False for anything that is not a
// Model 2 or a Model 3 ("tex_<16 hex digits>") texture name.
bool parse_texture_file_name(std::string_view stem, TextureName& out);

}  // namespace vrn::render

namespace vrn::render::model3 {

struct TextureMirror;

struct TextureRegion {
  u32 page = 0;  // which 1024-row half of texture memory
  u32 x = 0;
  u32 y = 0;  // within the page
  u32 width = 0;
  u32 height = 0;
  u32 format = 0;
};

struct TextureHashCache {
  struct Entry {
    u64 hash = 0;
    u32 stamp = 0;
  };
  u64 generation = 0;
  std::unordered_map<u64, Entry> map;
};

u64 texture_region_key(const TextureRegion& region);
u64 texture_hash(TextureHashCache& cache, const TextureMirror& mirror, const TextureRegion& region);
// RGBA8, row-major, width x height x 4 bytes.
void decode_texture(const TextureMirror& mirror, const TextureRegion& region, std::vector<u8>& out);

}  // namespace vrn::render::model3
