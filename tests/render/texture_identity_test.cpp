#include <gtest/gtest.h>

#include "render/model3/texture_mirror.h"
#include "render/texture_identity.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/render/sheet_texel.h"

namespace vrn::render {
namespace {

using vrn::test::FakeModel2Machine;
using test::set_texel;

hw::RenderPolygon textured(u16 header, u16 texture) {
  hw::RenderPolygon p;
  p.count = 3;
  p.flags = u16(header | hw::RenderPolygon::textured);
  p.texture = texture;
  return p;
}

TEST(TextureIdentity, PolyParamsFromThePolygon) {
  std::vector<u16> palette(0x2000, 0);
  palette[0x1000 + 5] = u16(3 | 17 << 5 | 30 << 10);
  hw::RenderPolygon p;
  p.flags = 0;
  p.color = 5 << 6;
  p.tone = 0x0207;  // only the low byte names the curve
  p.light = 200;
  p.lod = -77;
  PolyParams a = model2_poly_params(p, palette);
  EXPECT_EQ(a.colour, 3u | 17u << 8 | 30u << 16);
  EXPECT_EQ(a.lumaBase, 7u * 128);
  EXPECT_EQ(a.lumaScale, 200u);
  EXPECT_EQ(a.texLod, -77);
  EXPECT_EQ(a.flags, 0u);
  EXPECT_EQ(a.texWidth, 0u);

  // A palette shorter than the entry reads as black.
  p.color = 0x3FF << 6;
  EXPECT_EQ(model2_poly_params(p, std::span<const u16>(palette).first(0x1100)).colour, 0u);

  // A direct colour keeps only its colour and the stipple, even when textured.
  hw::RenderPolygon d = textured(0x8000 | 0x2000, 0x1FFF);
  d.flat_color = i32(0x80123456u);
  PolyParams b = model2_poly_params(d, palette);
  EXPECT_EQ(b.colour, 0x563412u);
  EXPECT_EQ(b.flags, kFlagDirect | kFlagChecker);
  EXPECT_EQ(b.texWidth, 0u);
  EXPECT_EQ(b.lumaScale, 0u);
}

TEST(TextureIdentity, PolyParamsTextureFields) {
  struct Case {
    u16 header, texture;
    u32 width, height, x, y, flags, micro_x, micro_y, micro_lod;
  };
  const u32 wrap = kFlagWrapX | kFlagWrapY;
  const Case cases[] = {
      // 32 x 32: levels down to 2 x 2 are 4.
      {0x0000, 0x0000, 32, 32, 0, 0, kFlagTextured | 4u << 8, 0, 0, 0},
      // Seamless without mirror in both directions.
      {0x00C0, 0x0041, 32, 32, 32, 32, kFlagTextured | wrap | 4u << 8, 0, 0, 0},
      // Mirror wins over seamless in x; y stays seamless.
      {0x01C0, 0x0000, 32, 32, 0, 0, kFlagTextured | kFlagMirrorX | kFlagWrapY | 4u << 8, 0, 0, 0},
      {0x0300, 0x0000, 32, 32, 0, 0, kFlagTextured | kFlagMirrorX | kFlagMirrorY | 4u << 8, 0, 0, 0},
      // 1024 x 1024 (code 5 both ways) has 9 levels; sheet 1, translucent.
      {0x2000 | 5 | 5 << 3, 0x1000 | 0x3F | 0x1F << 6, 1024, 1024, 63 * 32, 31 * 32,
       kFlagTextured | kFlagSheet | kFlagTranslucent | 9u << 8, 0, 0, 0},
      // 4096 x 4096 (code 7) has 11; microtexture at (128, 384), rate 2.
      {0x1000 | 0x0800 | 7 | 7 << 3, 0x2000 | 0xC000, 4096, 4096, 0, 0,
       kFlagTextured | kFlagMicro | 11u << 8, 128, 384, 2},
      // The smaller side decides: 32 x 1024 stops at 4.
      {0 | 5 << 3, 0, 32, 1024, 0, 0, kFlagTextured | 4u << 8, 0, 0, 0},
  };
  std::vector<u16> palette(0x2000, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << std::hex << c.header);
    const PolyParams p = model2_poly_params(textured(c.header, c.texture), palette);
    EXPECT_EQ(p.texWidth, c.width);
    EXPECT_EQ(p.texHeight, c.height);
    EXPECT_EQ(p.texX, c.x);
    EXPECT_EQ(p.texY, c.y);
    EXPECT_EQ(p.flags, c.flags);
    EXPECT_EQ(p.microX, c.micro_x);
    EXPECT_EQ(p.microY, c.micro_y);
    EXPECT_EQ(p.microMinLod, c.micro_lod);
  }
}

TEST(TextureIdentity, SheetAddressing) {
  // Each word holds a 4 x 2 block: x bit 1 picks the halfword, y parity the
  // byte (even = high), x parity the nibble (even = high).
  std::vector<u32> sheet(kSheetWords, 0);
  sheet[0] = 0x12345678;
  EXPECT_EQ(model2_sheet_texel(sheet, 0, 0), 0x5u);
  EXPECT_EQ(model2_sheet_texel(sheet, 1, 0), 0x6u);
  EXPECT_EQ(model2_sheet_texel(sheet, 0, 1), 0x7u);
  EXPECT_EQ(model2_sheet_texel(sheet, 1, 1), 0x8u);
  EXPECT_EQ(model2_sheet_texel(sheet, 2, 0), 0x1u);
  EXPECT_EQ(model2_sheet_texel(sheet, 3, 0), 0x2u);
  EXPECT_EQ(model2_sheet_texel(sheet, 2, 1), 0x3u);
  EXPECT_EQ(model2_sheet_texel(sheet, 3, 1), 0x4u);
  // Row pair 1 starts 256 words on; column group 1 one word on.
  sheet[256 + 1] = 0x0000A000;
  EXPECT_EQ(model2_sheet_texel(sheet, 4, 2), 0xAu);
  // The right half of the logical sheet lives 1024 rows down.
  sheet[size_t(1024 >> 1) * 256 + 1] = 0x0000B000;
  EXPECT_EQ(model2_sheet_texel(sheet, 1024 + 4, 0), 0xBu);
  // Past the end of a short sheet: 0.
  EXPECT_EQ(model2_sheet_texel(std::span<const u32>(sheet).first(10), 4, 2), 0u);
}

TEST(TextureIdentity, DecodeAcrossTheSheetSeam) {
  FakeModel2Machine m;
  // Distinct texels left and right of column 1024 on the rows a texture at
  // x = 1008 covers.
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 1008; x < 1024; ++x) set_texel(m, 0, x, y, 3);
    for (u32 x = 0; x < 16; ++x) set_texel(m, 0, x, y ^ 1024, 9);
  }
  // Polygon words only reach multiples of 32; the decode takes any origin.
  PolyParams p = model2_poly_params(textured(0, 0), m.m_palette);
  p.texX = 1008;
  const std::vector<u8> t = decode_model2_texture(m, p);
  ASSERT_EQ(t.size(), 32u * 32);
  for (u32 i = 0; i < 32; ++i) {
    for (u32 j = 0; j < 32; ++j) EXPECT_EQ(t[i * 32 + j], j < 16 ? 3 : 9) << i << "," << j;
  }
}

u8 seeded_texel(u32 i) { return u8(((i * 7) ^ (i >> 5) ^ (i >> 9)) & 15); }

void fill_seeded(FakeModel2Machine& m, int bank, u32 x0, u32 y0, u32 w, u32 h) {
  for (u32 i = 0; i < h; ++i) {
    for (u32 j = 0; j < w; ++j) set_texel(m, bank, x0 + j, y0 + i, seeded_texel(i * w + j));
  }
}

// Golden values from tests/render/texture_hash_ref.py, written from the
// naming rules alone.
TEST(TextureIdentity, Model2GoldenHashes) {
  struct Golden {
    u32 width_code, height_code;
    u64 hash;
  };
  const Golden golden[] = {
      {0, 0, 0xacef06d0079b7d7full},
      {1, 0, 0xce10608b54cf4f7full},
      {0, 5, 0xc6b37e84a70c73dfull},
      {5, 5, 0x5bfa5631a68683dfull},
  };
  for (const Golden& g : golden) {
    FakeModel2Machine m;
    const u32 w = 32u << g.width_code;
    const u32 h = 32u << g.height_code;
    fill_seeded(m, 1, 64, 0, w, h);
    Model2TextureCache cache;
    const PolyParams p = model2_poly_params(textured(u16(g.width_code | g.height_code << 3), 0x1000 | 2), m.m_palette);
    const Model2TextureInfo& info = model2_texture_key(cache, m, p);
    EXPECT_EQ(info.hash, g.hash) << w << "x" << h;
    u32 total = 0;
    std::array<u32, 16> expect{};
    for (u32 k = 0; k < w * h; ++k) ++expect[seeded_texel(k)];
    for (u32 v = 0; v < 16; ++v) total += info.histogram[v];
    EXPECT_EQ(total, w * h);
    EXPECT_EQ(info.histogram, expect);
  }
  // An odd texel count leaves the last texel out of the hash.
  const u8 three[] = {1, 2, 3};
  EXPECT_EQ(model2_texture_hash(1, 3, three), 0x6e360f0a98178b29ull);
}

TEST(TextureIdentity, SameImageElsewhereKeepsItsName) {
  FakeModel2Machine m;
  fill_seeded(m, 0, 0, 0, 32, 32);
  fill_seeded(m, 1, 1024 + 96, 512, 32, 32);
  Model2TextureCache cache;
  const PolyParams a = model2_poly_params(textured(0, 0), m.m_palette);
  const PolyParams b = model2_poly_params(textured(0, 0x1000 | (1120 / 32) | (512 / 32) << 6), m.m_palette);
  EXPECT_NE(model2_texture_position_key(a), model2_texture_position_key(b));
  const u64 ha = model2_texture_key(cache, m, a).hash;
  EXPECT_EQ(model2_texture_key(cache, m, b).hash, ha);
  EXPECT_EQ(cache.map.size(), 2u);
  EXPECT_EQ(model2_texture_position_key(b),
            u64(32) | u64(32) << 13 | u64(512) << 26 | u64(1120) << 38 | u64(1) << 50);

  // The cache holds until texture RAM changes.
  set_texel(m, 0, 0, 0, 15);
  EXPECT_EQ(model2_texture_key(cache, m, a).hash, ha);
  m.m_texture_generation = 2;
  EXPECT_NE(model2_texture_key(cache, m, a).hash, ha);
  EXPECT_EQ(cache.map.size(), 1u);
}

TEST(TextureIdentity, TexelPalette) {
  std::vector<u8> luma(0x8000, 0);
  std::vector<u32> table(32 * 256, 0);
  // Row r, shade s: red r + s, green 2s, blue 255 - s.
  for (u32 r = 0; r < 32; ++r) {
    for (u32 s = 0; s < 256; ++s) table[r * 256 + s] = (r + s) | (2 * s) << 8 | (255 - s) << 16;
  }
  for (u32 v = 0; v < 16; ++v) luma[3 * 128 + v * 8] = u8(v * 16);
  const u32 colour = 4 | 9 << 8 | 20 << 16;
  const std::array<u32, 16> pal = model2_texel_palette(luma, table, colour, 3 * 128, 128);
  for (u32 v = 0; v < 16; ++v) {
    const u32 shade = std::min<u32>((v * 16 * 128) >> 8, 63);
    EXPECT_EQ(pal[v], 0xFF000000u | ((4 + shade) & 0xFF) | ((2 * shade) & 0xFF) << 8 | (255 - shade) << 16) << v;
  }
  // Bright lighting saturates at shade 63.
  EXPECT_EQ(model2_texel_palette(luma, table, colour, 3 * 128, 255)[15] & 0xFF, 4u + 63);
  // Past the luminance RAM the curve reads 0; past the table a channel is 0.
  EXPECT_EQ(model2_texel_palette(luma, table, colour, 0x8000, 255)[0], 0xFF000000u | 4 | (255u << 16));
  EXPECT_EQ(model2_texel_palette(luma, std::span<const u32>(table).first(5 * 256), colour, 0, 0)[0],
            0xFF000000u | 4);
}

TEST(TextureIdentity, FileNames) {
  EXPECT_EQ(texture_file_name(0x0123456789abcdefull, 0x1FF, 0x0A, 0x80, 0), "tex_0123456789abcdef_1ff0a80.png");
  EXPECT_EQ(texture_file_name(0x0123456789abcdefull, 0x1FF, 0x0A, 0x80, 3), "tex_0123456789abcdef_1ff0a80_r90.png");
  // Only the low 10, 8, 8 and 3 bits count: orientation 8 is 0.
  EXPECT_EQ(texture_file_name(1, 0x7FF, 0x1FF, 0x1FF, 8), "tex_0000000000000001_3ffffff.png");
  const char* suffixes[] = {"", "t", "fx", "r90", "fy", "r270", "r180", "at"};
  for (u32 o = 1; o < 8; ++o) {
    const std::string name = texture_file_name(42, 1, 2, 3, o);
    EXPECT_EQ(name, "tex_000000000000002a_0010203_" + std::string(suffixes[o]) + ".png");
    TextureName parsed;
    ASSERT_TRUE(parse_texture_file_name(std::string_view(name).substr(0, name.size() - 4), parsed));
    EXPECT_EQ(parsed.orientation, o);
  }
}

TEST(TextureIdentity, NameParser) {
  struct Case {
    const char* stem;
    bool ok;
    TextureName expect;
  };
  const Case cases[] = {
      {"tex_0123456789abcdef_1ff0a80_r90", true, {0x0123456789abcdefull, 0x1FF, 0x0A, 0x80, 3, false}},
      {"tex_0123456789ABCDEF", true, {0x0123456789abcdefull, 0, 0, 0, 0, true}},
      {"tex_0123456789abcdef_1ff0a80", true, {0x0123456789abcdefull, 0x1FF, 0x0A, 0x80, 0, false}},
      {"tex_0123456789abcdef_FFFFFFF", true, {0x0123456789abcdefull, 0x3FF, 0xFF, 0xFF, 0, false}},
      {"tex_0123456789abcdef_1ff0a80_", false, {}},
      {"tex_0123456789abcdef_1ff0a80_R90", false, {}},
      {"tex_0123456789abcdef_1ff0a", false, {}},
      {"tex_0123456789abcdeg", false, {}},
      {"tex_0123456789abcdef_1ff0a80-r90", false, {}},
      {"tex_0123456789abcdef-1ff0a80", false, {}},
      {"tex_0123456789abcdef_1ff0a8z", false, {}},
      {"tex_0123456789abcdef_1ff0a80_r900", false, {}},
      {"TEX_0123456789abcdef", false, {}},
      {"tex_0123456789abcde", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    TextureName n;
    n.hash = 99;
    ASSERT_EQ(parse_texture_file_name(c.stem, n), c.ok);
    if (!c.ok) {
      EXPECT_EQ(n.hash, 99u);  // untouched
      continue;
    }
    EXPECT_EQ(n.hash, c.expect.hash);
    EXPECT_EQ(n.colour, c.expect.colour);
    EXPECT_EQ(n.tone, c.expect.tone);
    EXPECT_EQ(n.light, c.expect.light);
    EXPECT_EQ(n.orientation, c.expect.orientation);
    EXPECT_EQ(n.model3, c.expect.model3);
  }
}

TEST(TextureIdentity, Model3TexelFormats) {
  using model3::decode_texel;
  struct Case {
    u32 format;
    u16 texel;
    std::array<float, 4> rgba;
  };
  const float t = 1.0f / 15.0f;
  const Case cases[] = {
      {0, 0x7C00, {1, 0, 0, 1}},
      {0, 0x83E0, {0, 1, 0, 0}},  // bit 15 is inverted alpha
      {0, 0x001F, {0, 0, 1, 1}},
      {1, 0x00F3, {3 * t, 3 * t, 3 * t, 1}},
      {2, 0x00F3, {1, 1, 1, 3 * t}},
      {3, 0x5A00, {10 * t, 10 * t, 10 * t, 5 * t}},
      {4, 0x5A00, {5 * t, 5 * t, 5 * t, 10 * t}},
      {5, 0x00FF, {1, 1, 1, 0}},
      {5, 0x0080, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
      {6, 0x40FF, {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1}},
      {7, 0xF84C, {1, 8 * t, 4 * t, 12 * t}},
      {8, 0x000F, {1, 1, 1, 0}},
      {9, 0x0070, {7 * t, 7 * t, 7 * t, 1}},
      {10, 0x0F00, {1, 1, 1, 0}},
      {11, 0x2000, {2 * t, 2 * t, 2 * t, 1}},
      {12, 0xFFFF, {0, 0, 0, 0}},
      {99, 0x1234, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " texel " << std::hex << c.texel);
    const std::array<float, 4> got = decode_texel(c.format, c.texel);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.rgba[k], 1e-6f);
  }
}

u16 model3_seeded(u32 row, u32 col) { return u16(((row * 2048 + col) * 2654435761u) >> 16); }

model3::TextureMirror seeded_mirror() {
  model3::TextureMirror m;
  for (u32 r = 0; r < 2048; ++r) {
    for (u32 c = 0; c < 2048; ++c) m.texels[size_t(r) * 2048 + c] = model3_seeded(r, c);
  }
  return m;
}

TEST(TextureIdentity, Model3GoldenHashes) {
  const model3::TextureMirror mirror = seeded_mirror();
  struct Golden {
    model3::TextureRegion region;
    u64 hash;
  };
  const Golden golden[] = {
      {{0, 0, 0, 32, 32, 0}, 0xcf3d754e4b9f00e8ull},
      // Wraps at column 2047 and at row 1023 of page 1.
      {{1, 2040, 1000, 16, 30, 7}, 0x899a44246765f131ull},
      // Rows of three texels: no four-texel step at all.
      {{0, 5, 7, 3, 2, 11}, 0xe88f3d9f28fcaefeull},
  };
  for (const Golden& g : golden) {
    model3::TextureHashCache cache;
    EXPECT_EQ(model3::texture_hash(cache, mirror, g.region), g.hash) << g.region.x;
  }
}

TEST(TextureIdentity, Model3HashCacheFollowsTileStamps) {
  model3::TextureMirror mirror = seeded_mirror();
  model3::TextureHashCache cache;
  const model3::TextureRegion region{1, 2040, 1000, 16, 30, 7};
  const u64 first = model3::texture_hash(cache, mirror, region);
  EXPECT_EQ(cache.map.at(model3::texture_region_key(region)).stamp, 0u);

  // A change without a newer stamp on a covering tile is not seen.
  mirror.texels[size_t(1024 + 1000) * 2048 + 2041] ^= 0xFFFF;
  EXPECT_EQ(model3::texture_hash(cache, mirror, region), first);
  // A newer stamp on a tile the region does not cover changes nothing.
  mirror.stamp = 5;
  mirror.tile_stamps[size_t(32 + 10) * 64 + 20] = 5;
  EXPECT_EQ(model3::texture_hash(cache, mirror, region), first);
  // The region's tile rows 31 and 0 of page 1, columns 63 and 0 (wrapping).
  mirror.tile_stamps[size_t(32 + 0) * 64 + 0] = 5;
  const u64 second = model3::texture_hash(cache, mirror, region);
  EXPECT_NE(second, first);
  EXPECT_EQ(cache.map.at(model3::texture_region_key(region)).stamp, 5u);
  EXPECT_EQ(model3::texture_hash(cache, mirror, region), second);

  // A reloaded memory (new generation) clears everything.
  mirror.generation = 7;
  model3::texture_hash(cache, mirror, {0, 0, 0, 8, 8, 1});
  EXPECT_EQ(cache.map.size(), 1u);
  EXPECT_EQ(cache.generation, 7u);
}

TEST(TextureIdentity, Model3DecodeWrapsAndRounds) {
  model3::TextureMirror mirror;
  // Format 7 (RGBA4): 0x8 of 15 is 136, rounded to nearest.
  mirror.texels[size_t(1024 + 3) * 2048 + 2047] = 0x8F08;
  mirror.texels[size_t(1024 + 3) * 2048 + 0] = 0xF000;
  std::vector<u8> out;
  model3::decode_texture(mirror, {1, 2047, 3, 2, 1, 7}, out);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(std::vector<u8>(out.begin(), out.begin() + 4), (std::vector<u8>{136, 255, 0, 136}));
  EXPECT_EQ(std::vector<u8>(out.begin() + 4, out.end()), (std::vector<u8>{255, 0, 0, 0}));
  // A mirror shorter than texture memory reads as zeros, never past its end.
  model3::TextureMirror empty;
  empty.texels.clear();
  model3::decode_texture(empty, {0, 2040, 1020, 16, 16, 0}, out);
  EXPECT_EQ(out.size(), 16u * 16 * 4);
  model3::TextureHashCache cache;
  model3::texture_hash(cache, empty, {0, 2040, 1020, 16, 16, 0});
}

}  // namespace
}  // namespace vrn::render
