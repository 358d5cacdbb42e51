#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <zlib.h>

#include "hw/model2/model2_video.h"
#include "render/custom_textures.h"
#include "render/model2_geometry.h"
#include "render/png_writer.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/render/sheet_texel.h"
#include "tests/tools/child_run.h"

namespace vrn::render {
namespace {
namespace fs = std::filesystem;
using vrn::test::FakeModel2Machine;
using test::set_texel;

u32 rgba(u32 r, u32 g, u32 b, u32 a = 255) { return r | g << 8 | b << 16 | a << 24; }

class CustomTextures : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::path(VRN_BINARY_DIR) / "tests" / "render" / "custom_textures" /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  // A picture whose pixel (x, y) is f(x, y).
  template <typename F>
  void image(const std::string& name, u32 w, u32 h, F f) {
    std::vector<u8> bytes(size_t(w) * h * 4);
    for (u32 y = 0; y < h; ++y) {
      for (u32 x = 0; x < w; ++x) {
        const u32 p = f(x, y);
        for (u32 c = 0; c < 4; ++c) bytes[(size_t(y) * w + x) * 4 + c] = u8(p >> (8 * c));
      }
    }
    fs::create_directories((m_dir / name).parent_path());
    ASSERT_TRUE(write_png((m_dir / name).string(), w, h, 4, bytes.data()));
  }
  void solid(const std::string& name, u32 w, u32 h, u32 colour) {
    image(name, w, h, [&](u32, u32) { return colour; });
  }
  // Large pictures of one grey level: a quarter of the bytes to write.
  void grey(const std::string& name, u32 w, u32 h, u8 level) {
    std::vector<u8> bytes(size_t(w) * h, level);
    ASSERT_TRUE(write_png((m_dir / name).string(), w, h, 1, bytes.data()));
  }
  static std::string m2(u64 hash, u32 colour = 0, u32 tone = 0, u32 light = 0, u32 orientation = 0) {
    return texture_file_name(hash, colour, tone, light, orientation);
  }
  static std::string m3(u64 hash) {
    char name[32];
    std::snprintf(name, sizeof name, "tex_%016llx.png", static_cast<unsigned long long>(hash));
    return name;
  }
  size_t load(render::CustomTextures& pack) { return pack.load(m_dir.string()); }
  static u32 at(const render::CustomTextures& pack, const render::CustomTextures::Entry& e, i32 x, i32 y) {
    return pack.layers[size_t(e.layer)].data()[size_t(e.y + y) * 4096 + size_t(e.x + x)];
  }
  fs::path m_dir;
};

TEST_F(CustomTextures, MissingOrEmptyFolders) {
  render::CustomTextures pack;
  testing::internal::CaptureStderr();
  EXPECT_EQ(pack.load((m_dir / "none").string()), 0u);
  EXPECT_EQ(pack.generation, 1u);
  std::ofstream((m_dir / "notes.txt").string()) << "x";
  std::ofstream((m_dir / "tex_nothex.png").string()) << "x";
  EXPECT_EQ(load(pack), 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pack.generation, 2u);
  EXPECT_TRUE(pack.layers.empty());
  EXPECT_NE(log.find("custom textures: skipping 'tex_nothex.png', not a dumped texture name"), std::string::npos);
  EXPECT_EQ(log.find("loaded from"), std::string::npos);  // no usable name: no summary
  EXPECT_EQ(log.find("notes.txt"), std::string::npos);
}

TEST_F(CustomTextures, UndecodableFilesStillGetTheSummary) {
  std::ofstream((m_dir / m2(1)).string()) << "not a picture";
  render::CustomTextures pack;
  testing::internal::CaptureStderr();
  EXPECT_EQ(load(pack), 0u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("custom textures: could not decode"), std::string::npos);
  EXPECT_NE(log.find("custom textures: 0 loaded from"), std::string::npos);
  EXPECT_NE(log.find("into 0 atlas layer(s)"), std::string::npos);
}

TEST_F(CustomTextures, ShelfPacking) {
  // Heights 100, 100, 60 and 4000: the tall one is placed first, then a
  // shelf of the others; the extension's case does not matter.
  solid(m2(1), 50, 100, rgba(1, 0, 0));
  solid("sub/" + m2(2), 70, 100, rgba(2, 0, 0));
  solid(m2(3), 30, 60, rgba(3, 0, 0));
  fs::create_directories(m_dir / "sub" / "deeper");
  grey("sub/deeper/tex_0000000000000004.PNG", 4000, 4000, 4);
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 4u);
  ASSERT_EQ(pack.layers.size(), 2u);
  const auto& e = pack.entries;
  EXPECT_EQ(e[0].hash, 4u);
  EXPECT_EQ(e[0].x, 16);
  EXPECT_EQ(e[0].y, 16);
  EXPECT_EQ(e[0].max_lod, 11);
  // Its 4032-wide cell leaves no room beside it, and a new shelf below it
  // does not fit: layer 1 opens with the cursor at (0, 0). The two of
  // height 100 keep the walk's (sorted) order: "sub/..." first.
  ASSERT_EQ(e[1].hash, 2u);
  EXPECT_EQ(e[1].layer, 1);
  EXPECT_EQ(e[1].x, 16);
  EXPECT_EQ(e[1].y, 16);
  // 70 + 63 rounded down to 32 is a 128-wide cell; 50 gives 96.
  EXPECT_EQ(e[2].hash, 1u);
  EXPECT_EQ(e[2].x, 128 + 16);
  EXPECT_EQ(e[3].hash, 3u);
  EXPECT_EQ(e[3].x, 128 + 96 + 16);
  EXPECT_EQ(e[3].y, 16);
  EXPECT_EQ(e[3].max_lod, 4);
  EXPECT_EQ(pack.find(2), std::vector<u32>{1});
  EXPECT_TRUE(pack.find(99).empty());
}

TEST_F(CustomTextures, FullLayerOpensTheNextAtTheOrigin) {
  // 4064 x 4064 fills a 4096 cell alone; the second opens layer 1 at (0, 0).
  grey(m2(1), 4064, 4064, 1);
  grey(m2(2), 4064, 100, 2);
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 2u);
  ASSERT_EQ(pack.layers.size(), 2u);
  EXPECT_EQ(pack.entries[0].width, 4064u);
  EXPECT_EQ(pack.entries[1].layer, 1);
  EXPECT_EQ(pack.entries[1].x, 16);
  EXPECT_EQ(pack.entries[1].y, 16);
  pack.release_pixels();
  EXPECT_EQ(pack.layers.size(), 2u);
  EXPECT_TRUE(pack.layers[0].empty() && pack.layers[1].empty());
}

TEST_F(CustomTextures, OversizedImagesAreHalved) {
  image(m2(1), 4065, 6, [](u32 x, u32 y) { return rgba(x & 1 ? 200 : 100, y & 1 ? 50 : 10, 7, 255); });
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 1u);
  EXPECT_EQ(pack.entries[0].width, 2032u);
  EXPECT_EQ(pack.entries[0].height, 3u);
  // Each texel the rounded mean of a 2 x 2 block.
  EXPECT_EQ(at(pack, pack.entries[0], 0, 0), rgba(150, 30, 7, 255));
}

TEST_F(CustomTextures, GutterRepeatsTheOppositeEdges) {
  solid(m2(1), 1, 1, rgba(9, 8, 7, 6));
  image(m2(2), 4, 3, [](u32 x, u32 y) { return rgba(x, y, 0); });
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 2u);
  const auto& big = pack.entries[0];
  const auto& one = pack.entries[1];
  ASSERT_EQ(one.hash, 1u);
  EXPECT_EQ(one.max_lod, 0);
  // A 1 x 1 image has a 64 x 64 cell, all of it its texel.
  EXPECT_EQ(one.x, 64 + 16);
  for (i32 d : {-16, -1, 0, 1, 16}) {
    EXPECT_EQ(at(pack, one, d, 0), rgba(9, 8, 7, 6));
    EXPECT_EQ(at(pack, one, 0, d), rgba(9, 8, 7, 6));
  }
  EXPECT_EQ(at(pack, one, 17, 0), 0u);  // past the gutter
  EXPECT_EQ(at(pack, big, -1, 0), rgba(3, 0, 0));
  EXPECT_EQ(at(pack, big, 4, 1), rgba(0, 1, 0));
  EXPECT_EQ(at(pack, big, 0, -1), rgba(0, 2, 0));
  EXPECT_EQ(at(pack, big, -16, -16), rgba(0, 2, 0));  // (-16 mod 4, -16 mod 3)
  EXPECT_EQ(at(pack, big, 19, 18), rgba(3, 0, 0));
}

TEST_F(CustomTextures, OrientationsTurnBack) {
  // "r90" on a 64 x 32 file gives a 32 x 64 texture whose texel (0, 0) is
  // the file's top-right pixel.
  image(m2(1, 0, 0, 0, 3), 64, 32, [](u32 x, u32 y) { return rgba(x, y, 1); });
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 1u);
  EXPECT_EQ(pack.entries[0].width, 32u);
  EXPECT_EQ(pack.entries[0].height, 64u);
  EXPECT_EQ(at(pack, pack.entries[0], 0, 0), rgba(63, 0, 1));

  // Every orientation undoes the dump's mapping: texel (i, j) of the
  // texture was written to the file pixel the mapping gives.
  const u32 w = 5;
  const u32 h = 3;
  for (u32 o = 0; o < 8; ++o) {
    const bool swap = o & 1;
    const u32 fw = swap ? h : w;
    const u32 fh = swap ? w : h;
    std::vector<u32> file(fw * fh);
    for (u32 i = 0; i < h; ++i) {
      for (u32 j = 0; j < w; ++j) {
        u32 r = swap ? j : i;
        u32 c = swap ? i : j;
        if (o & 2) c = fw - 1 - c;
        if (o & 4) r = fh - 1 - r;
        file[r * fw + c] = rgba(i, j, 0);
      }
    }
    u32 ow = fw;
    u32 oh = fh;
    render::CustomTextures::orient(o, ow, oh, file);
    ASSERT_EQ(ow, w) << o;
    ASSERT_EQ(oh, h) << o;
    for (u32 i = 0; i < h; ++i) {
      for (u32 j = 0; j < w; ++j) EXPECT_EQ(file[i * w + j], rgba(i, j, 0)) << o << " " << i << "," << j;
    }
  }
}

TEST_F(CustomTextures, BleedOnlyUnderModel3Transparency) {
  // A 5 x 1 strip: one visible red texel, the rest transparent. Model 3:
  // the neighbours take red ring by ring (wrapping); Model 2 never bleeds.
  const auto strip = [](u32 x, u32) { return x == 2 ? rgba(200, 0, 0, 255) : rgba(0, 0, 50, 0); };
  image(m3(1), 5, 1, strip);
  image(m2(2), 5, 1, strip);
  solid(m3(3), 2, 2, rgba(0, 9, 0, 0));    // fully transparent
  solid(m3(4), 2, 2, rgba(5, 9, 0, 255));  // fully opaque
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 4u);
  auto entry = [&](u64 hash) { return pack.entries[pack.find(hash).at(0)]; };
  for (i32 x = 0; x < 5; ++x) {
    EXPECT_EQ(at(pack, entry(1), x, 0), x == 2 ? rgba(200, 0, 0, 255) : rgba(200, 0, 0, 0)) << x;
    EXPECT_EQ(at(pack, entry(2), x, 0), strip(u32(x), 0)) << x;
  }
  EXPECT_EQ(at(pack, entry(3), 0, 0), rgba(0, 9, 0, 0));
  EXPECT_EQ(at(pack, entry(4), 1, 1), rgba(5, 9, 0, 255));

  // Rounded means of the filled neighbours; what 16 rings do not reach
  // takes the mean of all visible texels.
  std::vector<u32> px(40 * 1, rgba(0, 0, 0, 0));
  px[0] = rgba(10, 20, 31, 255);
  px[1] = rgba(11, 20, 30, 255);
  render::CustomTextures::bleed(40, 1, px);
  EXPECT_EQ(px[2], rgba(11, 20, 30, 0));   // one neighbour filled
  EXPECT_EQ(px[39], rgba(10, 20, 31, 0));  // wraps to texel 0 (and 38 is empty)
  EXPECT_EQ(px[20], rgba(10, 20, 30, 0));  // beyond 16 rings: the truncated mean
}

TEST_F(CustomTextures, VariantsAndTint) {
  FakeModel2Machine m;
  // A 32 x 32 texture at (0, 0) of sheet 0, texels 0..15 in turn.
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 32; ++x) set_texel(m, 0, x, y, (x + y) & 15);
  }
  hw::RenderPolygon poly;
  poly.count = 3;
  poly.flags = hw::RenderPolygon::textured;
  poly.color = 7 << 6;
  poly.tone = 2;
  poly.light = 128;
  PolyParams p = model2_poly_params(poly, m.m_palette);
  Model2TextureCache cache;
  const u64 hash = model2_texture_key(cache, m, p).hash;
  solid(m2(hash, 1, 1, 128), 32, 32, rgba(1, 1, 1));
  solid(m2(hash, 7, 2, 64), 32, 32, rgba(2, 2, 2));
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 2u);

  // Colour table and tone curves: shade s gives s in every channel.
  for (u32 r = 0; r < 32; ++r) {
    for (u32 s = 0; s < 256; ++s) pack.colour_table[r * 256 + s] = s | s << 8 | s << 16;
  }
  for (u32 i = 0; i < 0x8000; ++i) m.m_luma[i] = u8(i & 0x7F);
  pack.begin_frame(m.m_luma);

  // Colour 7, tone 2 match the second file; its painted lighting was 64 and
  // the polygon's is 128, so the tint brightens it.
  pack.find_model2(m, m.m_palette, poly, p);
  const auto& second = pack.entries[pack.find(hash)[1]];
  EXPECT_EQ(p.replace, u32(second.max_lod) << 8 | u32(second.layer + 1));
  EXPECT_EQ(p.replaceXY, u32(second.x) | u32(second.y) << 16);
  EXPECT_EQ(p.replaceWH, 32u | 32u << 16);
  EXPECT_GT(p.tint & 0x3FF, 512u);
  EXPECT_EQ(p.tint & 0x3FF, (p.tint >> 10) & 0x3FF);

  // The same colouring as painted is neutral.
  poly.light = 64;
  PolyParams same = model2_poly_params(poly, m.m_palette);
  pack.find_model2(m, m.m_palette, poly, same);
  EXPECT_EQ(same.tint, 512u | 512u << 10 | 512u << 20);

  // Any other colouring gets the first file.
  poly.color = 9 << 6;
  PolyParams other = model2_poly_params(poly, m.m_palette);
  pack.find_model2(m, m.m_palette, poly, other);
  EXPECT_EQ(other.replaceXY, u32(pack.entries[pack.find(hash)[0]].x) | u32(pack.entries[pack.find(hash)[0]].y) << 16);

  // No replacement for an unknown texture.
  set_texel(m, 0, 0, 0, 9);
  m.m_texture_generation = 2;
  PolyParams none = model2_poly_params(poly, m.m_palette);
  pack.find_model2(m, m.m_palette, poly, none);
  EXPECT_EQ(none.replace, 0u);
  EXPECT_EQ(none.tint, 0u);
}

TEST_F(CustomTextures, GeometryBatchingSetsThePackUpEachFrame) {
  FakeModel2Machine m;
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 32; ++x) set_texel(m, 0, x, y, x & 15);
  }
  hw::RenderPolygon poly;
  poly.count = 3;
  poly.flags = hw::RenderPolygon::textured;
  poly.clip_x1 = 495;
  poly.clip_y1 = 383;
  poly.vertices[1].x = 10;
  poly.vertices[2].y = 10;
  hw::RenderPolygon flat = poly;
  flat.flags = 0;
  m.m_frame.polygons = {poly, flat};
  Model2TextureCache cache;
  solid(m2(model2_texture_key(cache, m, model2_poly_params(poly, m.video())).hash), 32, 32, rgba(1, 2, 3));
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 1u);
  for (int frame = 1; frame <= 2; ++frame) {
    const Model2Geometry g = build_model2_geometry(&m, m.video(), nullptr, &pack, false);
    EXPECT_EQ(pack.frame_counter, u64(frame));
    ASSERT_EQ(g.params.size(), 2u);
    EXPECT_EQ(g.params[0].replace & 0xFF, 1u);
    EXPECT_EQ(g.params[0].replaceWH, 32u | 32u << 16);
    EXPECT_EQ(g.params[1].replace, 0u);
  }
  std::vector<u32> lut(8192);
  m.video().build_color_lut(lut);
  EXPECT_EQ(pack.colour_table, lut);
  EXPECT_EQ(pack.luminance.data(), m.luma_ram().data());
  // Without the pack nothing is replaced, and an empty pack is not set up.
  EXPECT_EQ(build_model2_geometry(&m, m.video(), nullptr, nullptr, false).params[0].replace, 0u);
  render::CustomTextures empty;
  build_model2_geometry(&m, m.video(), nullptr, &empty, false);
  EXPECT_EQ(empty.frame_counter, 0u);
}

TEST_F(CustomTextures, AllTransparentTexelsGiveTheNeutralTint) {
  FakeModel2Machine m;
  for (u32 y = 0; y < 32; ++y) {
    for (u32 x = 0; x < 32; ++x) set_texel(m, 0, x, y, 15);
  }
  hw::RenderPolygon poly;
  poly.count = 3;
  poly.flags = hw::RenderPolygon::textured | hw::RenderPolygon::translucent;
  poly.light = 255;
  PolyParams p = model2_poly_params(poly, m.m_palette);
  Model2TextureCache cache;
  solid(m2(model2_texture_key(cache, m, p).hash, 5, 5, 5), 32, 32, rgba(1, 2, 3));
  render::CustomTextures pack;
  ASSERT_EQ(load(pack), 1u);
  pack.begin_frame(m.m_luma);
  pack.find_model2(m, m.m_palette, poly, p);
  EXPECT_EQ(p.tint, 512u | 512u << 10 | 512u << 20);
  EXPECT_EQ(p.replace & 0xFF, 1u);
}

TEST_F(CustomTextures, AtMostSixteenLayers) {
  // 2100-wide cells fill a layer each; the seventeenth is left out with one
  // warning.
  for (u64 k = 1; k <= 17; ++k) grey(m2(k), 2100, 2100, u8(k));
  render::CustomTextures pack;
  testing::internal::CaptureStderr();
  EXPECT_EQ(load(pack), 16u);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pack.layers.size(), 16u);
  EXPECT_NE(log.find("custom textures: the pack fills 16 atlas layers; 1 image(s) left out"), std::string::npos);
}

// Streams a PNG of width x height grey pixels without holding it in memory.
void write_grey_png(const std::string& path, u32 width, u32 height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  auto chunk = [&](const char* type, const std::vector<u8>& data) {
    const u8 len[4] = {u8(data.size() >> 24), u8(data.size() >> 16), u8(data.size() >> 8), u8(data.size())};
    std::fwrite(len, 1, 4, f);
    std::fwrite(type, 1, 4, f);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) {
      std::fwrite(data.data(), 1, data.size(), f);
      crc = crc32(crc, data.data(), uInt(data.size()));
    }
    const u8 c[4] = {u8(crc >> 24), u8(crc >> 16), u8(crc >> 8), u8(crc)};
    std::fwrite(c, 1, 4, f);
  };
  std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
  chunk("IHDR", {u8(width >> 24), u8(width >> 16), u8(width >> 8), u8(width), u8(height >> 24), u8(height >> 16),
                 u8(height >> 8), u8(height), 8, 0, 0, 0, 0});
  z_stream z{};
  deflateInit(&z, 1);
  std::vector<u8> row(width + 1, 0);
  std::vector<u8> out(1 << 16);
  std::vector<u8> idat;
  for (u32 y = 0; y <= height; ++y) {
    const bool last = y == height;
    z.next_in = last ? nullptr : row.data();
    z.avail_in = last ? 0 : uInt(row.size());
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
  }
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", {});
  std::fclose(f);
}

TEST_F(CustomTextures, HugeImagesAreRefusedBeforeDecoding) {
  // Eight 12000 x 12000 pictures (576 MiB each once decoded), a header of
  // 20000 x 20000 with nothing behind it and a truncated file: none of them
  // is decoded, and the load stays far below the memory decoding would take.
  write_grey_png((m_dir / m2(100)).string(), 12000, 12000);
  for (u64 k = 1; k < 8; ++k) fs::copy_file(m_dir / m2(100), m_dir / m2(100 + k));
  {
    std::vector<u8> big;
    std::ifstream in((m_dir / m2(100)).string(), std::ios::binary);
    big.assign(std::istreambuf_iterator<char>(in), {});
    // Width and height in the header say 20000; the data stops after it.
    std::ofstream out((m_dir / m2(200)).string(), std::ios::binary);
    std::vector<u8> head(big.begin(), big.begin() + 33);
    for (int k : {16, 20}) {
      head[size_t(k)] = 0;
      head[size_t(k) + 1] = 0;
      head[size_t(k) + 2] = 0x4E;
      head[size_t(k) + 3] = 0x20;
    }
    const uLong crc = crc32(0, head.data() + 12, 17);
    head[29] = u8(crc >> 24);
    head[30] = u8(crc >> 16);
    head[31] = u8(crc >> 8);
    head[32] = u8(crc);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  }
  solid("small.png", 1, 1, 0);
  image(m2(300), 64, 64, [](u32 x, u32 y) { return (x * 2654435761u) ^ (y * 40503u) ^ 0xFF000000u; });
  {
    std::ifstream in((m_dir / m2(300)).string(), std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream((m_dir / m2(301)).string(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() / 2));
  }
  solid(m2(400), 8, 8, rgba(4, 4, 4));

  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    render::CustomTextures pack;
    const size_t n = pack.load(m_dir.string());
    _exit(n == 2 ? 0 : 10 + int(n));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "entries + 10";
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 1024 * 1024) << "peak KiB of the loading process";

  // The messages, from a load in this process that is given no threads.
  render::CustomTextures pack;
  testing::internal::CaptureStderr();
  pack.load(m_dir.string(), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("12000x12000 is larger than a pack image may be"), std::string::npos);
  EXPECT_NE(log.find("20000x20000 is larger than a pack image may be"), std::string::npos);
  EXPECT_NE(log.find("could not decode '" + (m_dir / m2(301)).string() + "'"), std::string::npos);
  EXPECT_EQ(pack.entries.size(), 2u);
}

// Packs of many valid large pictures: only what the layers hold, within
// the decoding budget, is decoded; the rest is left out from the headers
// with one warning, and the load's peak memory stays near the layer texels
// it writes instead of every picture decoded at once. Each case loads in a
// child process, so the figure is its own.
TEST_F(CustomTextures, LargePacksDecodeOnlyWhatTheLayersHold) {
  if (vrn::test::thread_sanitized) {
    GTEST_SKIP() << "the thread sanitizer's shadow hides the figure and takes minutes; the workers' "
                    "threading is checked by the smaller packs";
  }
  const struct Case {
    const char* what;
    u32 width, height, files;
    size_t entries, layers;
    const char* message;
    long peak_mib;  // the layer texels written and two large pictures in decoding
  } cases[] = {
      // 2048 x 2048 once halved: one a layer, 17 MiB of texels each.
      {"4096 x 4096", 4096, 4096, 100, 16, 16, "the pack fills 16 atlas layers; 84 image(s) left out", 896},
      // 1000 x 2040 once halved, three a layer: the budget of the atlas's
      // own area in file pixels stops the load before the layers are full.
      {"2000 x 4080", 2000, 4080, 40, 32, 11,
       "the pack reaches its decoding budget of 268435456 pixels; 8 image(s) left out", 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    write_grey_png((m_dir / m2(1000)).string(), c.width, c.height);
    for (u64 k = 1; k < c.files; ++k) fs::copy_file(m_dir / m2(1000), m_dir / m2(1000 + k));
    const fs::path report = m_dir.parent_path() / "large_pack_report.txt";
    const auto run = vrn::test::run_in_child([&] {
      testing::internal::CaptureStderr();
      render::CustomTextures pack;
      const auto start = std::chrono::steady_clock::now();
      const size_t n = pack.load(m_dir.string());
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::ofstream(report) << testing::internal::GetCapturedStderr() << "entries " << n << ", layers "
                            << pack.layers.size() << ", " << seconds << " s\n";
      return 0;
    });
    ASSERT_TRUE(run.exited);
    std::ifstream in(report);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("custom textures: " + std::string(c.message)), std::string::npos) << log;
    EXPECT_NE(log.find("entries " + std::to_string(c.entries) + ", layers " + std::to_string(c.layers) + ","),
              std::string::npos)
        << log;
    std::printf("%s: peak growth %ld MiB; %s", c.what, run.grown_kib() >> 10,
                log.substr(log.rfind("entries")).c_str());
    if (const long bound = vrn::test::memory_bound_kib(c.peak_mib << 10); bound >= 0) {
      EXPECT_LT(run.grown_kib(), bound) << "KiB";
    }
  }
}

TEST_F(CustomTextures, ThreadCountsGiveOnePack) {
  for (u64 k = 0; k < 40; ++k) {
    image(m2(k, u32(k), 0, 0, u32(k) & 7), 8 + u32(k) * 3, 40 - u32(k) / 2,
          [k](u32 x, u32 y) { return rgba(u32(k), x, y, 255); });
  }
  render::CustomTextures one;
  render::CustomTextures many;
  ASSERT_EQ(one.load(m_dir.string(), 1), 40u);
  ASSERT_EQ(many.load(m_dir.string(), 16), 40u);
  for (size_t k = 0; k < 40; ++k) {
    EXPECT_EQ(one.entries[k].hash, many.entries[k].hash);
    EXPECT_EQ(one.entries[k].x, many.entries[k].x);
    EXPECT_EQ(one.entries[k].y, many.entries[k].y);
  }
  EXPECT_EQ(0, std::memcmp(one.layers[0].data(), many.layers[0].data(), 4096u * 4096 * 4));
}

}  // namespace
}  // namespace vrn::render
