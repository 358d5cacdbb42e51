/*
 * Feeds frame plans to a Model3TextureDump and checks the textures it collects, the files it
 * writes and the screenshots it asks for. Tests make uniform records with textured(), join them
 * with draws in plan_of(), and hand the plan to capture() with the mirror that holds the texels
 * and a hash cache. The dump keys textures by hash, so tests that change texels between captures
 * also move the mirror's stamps. The destructor runs finish(), so written files are read back
 * after the dump has gone out of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "hw/model3/video_frame.h"
#include "render/model3/frame_builder.h"
#include "render/model3/frame_plan.h"
#include "render/model3/texture_mirror.h"
#include "render/model3_texture_dump.h"
#include "tests/render/model3/scene_fixture.h"
#include "tests/render/png_reader.h"

namespace vrn::render {
namespace {
namespace fs = std::filesystem;
using model3::FramePlan;
using model3::R3DUniforms;
using model3::TextureRegion;

std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The texel at (x, y) of a page. model3_texture_dump_check.py fills its
// picture of texture memory by the same rule.
u16 pattern_texel(u32 page, u32 x, u32 y) { return u16(x * 0x9E1 + y * 0x3A7 + page * 0x5555); }

// Page 0 fills rows 0 to 1023 and page 1 the rows below, so row 1500 is row 476 of page 1. No
// stamp is moved, since SetUp() calls this before anything is hashed.
void fill_pattern(model3::TextureMirror& mirror) {
  for (u32 row = 0; row < 2048; ++row) {
    for (u32 x = 0; x < 2048; ++x) mirror.texels[size_t(row) * 2048 + x] = pattern_texel(row >> 10, x, row & 1023);
  }
}

// The tests fill this by position, so the order of the fields matters. The numbers are signed so
// that a case can hold negative, out-of-range values.
struct Look {
  i32 page = 0;
  i32 x = 0, y = 0, w = 1, h = 1;
  i32 format = 0;
  bool alpha = false;  // b_textureAlpha
  bool test = false;   // b_alphaTest
  i32 wrap_s = 0, wrap_t = 0;
};

R3DUniforms textured(const Look& l) {
  R3DUniforms u;
  u.b_textureEnabled = 1;
  u.texturePage = l.page;
  u.baseTexInfo = {l.x, l.y, l.w, l.h};
  u.baseTexType = l.format;
  u.b_textureAlpha = l.alpha;
  u.b_alphaTest = l.test;
  u.textureWrapMode = {l.wrap_s, l.wrap_t};
  return u;
}

// A plan of `records` drawn by `draws` (uniform indices, in order).
FramePlan plan_of(std::initializer_list<R3DUniforms> records, std::initializer_list<u32> draws) {
  FramePlan plan;
  plan.uniforms = records;
  for (u32 index : draws) {
    plan.draws.push_back({});
    // The index is not checked against the records; one case relies on this to name a record that
    // does not exist.
    plan.draws.back().uniform = index;
  }
  return plan;
}

class Model3Dump : public testing::Test {
 protected:
  // Gives each test a folder of its own, named after it and emptied of what an earlier run left.
  void SetUp() override {
    m_dir = fs::path(VRN_BINARY_DIR) / "tests" / "render" / "model3_texture_dump" /
            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(m_dir);
    fill_pattern(m_mirror);
  }
  u64 hash_of(const R3DUniforms& u) {
    // A new cache on each call makes the hash come from the mirror's present texels. Page, x and y
    // are masked below, but sizes and format go in as they are, so those must already be in range.
    model3::TextureHashCache fresh;
    const TextureRegion r{u32(u.texturePage) & 1, u32(u.baseTexInfo.x) & 0x7FF, u32(u.baseTexInfo.y) & 0x3FF,
                          u32(u.baseTexInfo.z), u32(u.baseTexInfo.w), u32(u.baseTexType)};
    return model3::texture_hash(fresh, m_mirror, r);
  }
  fs::path m_dir;
  model3::TextureMirror m_mirror;
  model3::TextureHashCache m_hashes;
};

const R3DUniforms kA = textured({0, 16, 8, 4, 2, 0});
const R3DUniforms kB = textured({1, 100, 20, 8, 8, 7});
const R3DUniforms kC = textured({0, 300, 0, 2, 2, 5});

TEST_F(Model3Dump, DrawsAreCountedPerTexture) {
  // Uses kC's region, which no other record here has, so counting it would show up as an extra
  // texture.
  R3DUniforms untextured = kC;
  untextured.b_textureEnabled = 0;
  R3DUniforms a_with_alpha = kA;
  a_with_alpha.b_alphaTest = 1;
  struct Expect {
    u64 draws;
    bool cut;
  };
  struct Case {
    const char* what;
    FramePlan plan;
    std::vector<Expect> textures;  // in the order first seen
  };
  // Counts are for one capture. In the third case two records share a region: 1 + 2 draws, and one
  // record with alpha test is enough to mark it cut. In the fourth, index 0 is untextured and 7 is
  // past the two records, which leaves the two draws of index 1.
  const Case cases[] = {
      {"repeats of one record", plan_of({kA}, {0, 0, 0}), {{3, false}}},
      {"a record again after another", plan_of({kA, kB}, {0, 1, 0}), {{2, false}, {1, false}}},
      {"two records of one region", plan_of({kA, a_with_alpha}, {0, 1, 1}), {{3, true}}},
      {"untextured draws and bad indices pass", plan_of({untextured, kB}, {0, 1, 7, 0, 1}), {{2, false}}},
      {"no draws", plan_of({kA}, {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model3TextureDump dump(m_dir.string(), "counts");
    dump.capture(c.plan, m_mirror, m_hashes);
    // The same plan twice: draws double and frames reaches 2, while first stays 1. frame_number()
    // counts captures, even those without draws.
    dump.capture(c.plan, m_mirror, m_hashes);
    ASSERT_EQ(dump.order().size(), c.textures.size());
    for (size_t k = 0; k < c.textures.size(); ++k) {
      const Model3TextureDump::Texture& t = dump.textures().at(dump.order()[k]);
      EXPECT_EQ(t.draws, 2 * c.textures[k].draws) << k;
      EXPECT_EQ(t.cut, c.textures[k].cut) << k;
      EXPECT_EQ(t.frames, 2u) << k;
      EXPECT_EQ(t.first, 1u) << k;
    }
    EXPECT_EQ(dump.frame_number(), 2u);
  }
}

TEST_F(Model3Dump, FrameRequestsForFramesWithNewTextures) {
  Model3TextureDump dump(m_dir.string(), "requests");
  const std::string shots = m_dir.string() + "/frames/frame_";
  EXPECT_EQ(dump.take_frame_request(), "");
  // Frame 1 brings two textures: one screenshot, taken once.
  dump.capture(plan_of({kA, kB}, {0, 1}), m_mirror, m_hashes);
  EXPECT_EQ(dump.take_frame_request(), shots + "000001.png");
  EXPECT_EQ(dump.take_frame_request(), "");
  // Nothing new, nothing asked.
  dump.capture(plan_of({kB, kA}, {0, 1, 1}), m_mirror, m_hashes);
  EXPECT_EQ(dump.take_frame_request(), "");
  // An untaken request gives way to the next one.
  dump.capture(plan_of({kC}, {0}), m_mirror, m_hashes);
  // Index 16 + 8 * 2048 is kA's first texel. The write is marked as the mirror marks its own, with
  // a new stamp on the tile; tile 0 covers x and y 0 to 31 and so all of kA.
  m_mirror.texels[16 + 8 * 2048] ^= 1;  // a texel of kA changes
  ++m_mirror.stamp;
  m_mirror.tile_stamps[0] = m_mirror.stamp;
  dump.capture(plan_of({kA}, {0}), m_mirror, m_hashes);
  EXPECT_EQ(dump.take_frame_request(), shots + "000004.png");
  // The changed picture is a texture of its own, first seen in frame 4.
  ASSERT_EQ(dump.order().size(), 4u);
  const Model3TextureDump::Texture& changed = dump.textures().at(dump.order()[3]);
  EXPECT_EQ(changed.first, 4u);
  EXPECT_EQ(changed.region.x, 16u);
  EXPECT_EQ(dump.textures().at(dump.order()[0]).frames, 2u);
}

TEST_F(Model3Dump, RegionsAreBroughtIntoRange) {
  struct Case {
    Look look;
    TextureRegion region;  // page, x, y, width, height, format
  };
  // Page, x and y wrap by their low bits: page 3 gives 1, x -1 gives 0x7FF, y 1029 gives 5. Sizes
  // and format are clamped instead: 0 and -5 give 1, 4096 gives 2048 wide or 1024 high, format 20
  // gives 15 and -3 gives 0.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 0}},
      {{1, 2040, 1000, 4096, 4096, 11}, {1, 2040, 1000, 2048, 1024, 11}},
      {{3, -1, 1029, -5, 1024, 20}, {1, 0x7FF, 5, 1, 1024, 15}},
      {{-2, 4096 + 7, -1, 2048, 1, -3}, {0, 7, 0x3FF, 2048, 1, 0}},
  };
  for (const Case& c : cases) {
    Model3TextureDump dump(m_dir.string(), "regions");
    dump.capture(plan_of({textured(c.look)}, {0}), m_mirror, m_hashes);
    ASSERT_EQ(dump.order().size(), 1u);
    const Model3TextureDump::Texture& t = dump.textures().at(dump.order()[0]);
    const TextureRegion& r = t.region;
    EXPECT_EQ((std::array<u32, 6>{r.page, r.x, r.y, r.width, r.height, r.format}),
              (std::array<u32, 6>{c.region.page, c.region.x, c.region.y, c.region.width, c.region.height,
                                  c.region.format}))
        << c.look.x << "," << c.look.y << " " << c.look.w << "x" << c.look.h;
    // Four bytes a texel over the whole region, even where it runs past the page's edge, as 2048 x
    // 1024 from 2040, 1000 does.
    EXPECT_EQ(t.pixels.size(), size_t(r.width) * r.height * 4);
  }
}

// Textures of several formats, places and wraps, written for
// model3_texture_dump_check.py (which names its own folder) to read back.
TEST_F(Model3Dump, FilesAndIndex) {
  const char* folder = std::getenv("VRN_M3DUMP_DIR");
  const fs::path dir = folder ? fs::path(folder) : m_dir;
  // Deletes the whole folder, also when VRN_M3DUMP_DIR names it, so the variable must point at one
  // that holds nothing worth keeping.
  fs::remove_all(dir);
  // Translucent texels everywhere; only the cut textures may keep them.
  const R3DUniforms opaque = textured({0, 16, 8, 4, 2, 0, false, false, 0, 1});
  // 4 x 6 texels from 2046, 1020 run over both the right edge and the bottom of the page.
  const R3DUniforms alpha = textured({1, 2046, 1020, 4, 6, 7, true, false, 2, 3});
  // Format 13 has no name and is listed as "?". Wrap 6 counts by its two low bits, 2, and is
  // listed as mirror.
  const R3DUniforms unknown = textured({0, 100, 100, 3, 3, 13, false, false, 6, 0});
  const R3DUniforms tested = textured({0, 0, 0, 8, 1, 9, false, true, 1, 1});
  // Has to start before the dump exists, because its constructor already logs.
  testing::internal::CaptureStderr();
  {
    // The "<" of this name must come out escaped in the page, or "</script>" would end the script
    // element that holds the data.
    Model3TextureDump dump(dir.string(), "</script>m3");
    EXPECT_TRUE(fs::is_directory(dir / "frames"));
    dump.capture(plan_of({opaque, alpha}, {0, 0, 1}), m_mirror, m_hashes);
    // Over both captures opaque has 2 draws, alpha 1 + 1, unknown 1 and tested 3. These are the
    // "area" values expected below, where the entries follow the order first seen.
    dump.capture(plan_of({alpha, unknown, tested}, {0, 1, 2, 2, 2}), m_mirror, m_hashes);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("texture dump: collecting into '" + dir.string() + "'"), std::string::npos) << log;
  EXPECT_NE(log.find("texture dump: 4 texture(s) over 2 frame(s); open '" + dir.string() + "/index.html'"),
            std::string::npos)
      << log;

  char name[4][32];
  const R3DUniforms* records[4] = {&opaque, &alpha, &unknown, &tested};
  for (int k = 0; k < 4; ++k) {
    std::snprintf(name[k], sizeof name[k], "tex_%016llx.png", static_cast<unsigned long long>(hash_of(*records[k])));
    EXPECT_TRUE(fs::is_regular_file(dir / name[k])) << name[k];
  }
  const std::string page = read_text(dir / "index.html");
  const std::string data = std::string("const DATA = {\"game\":\"\\u003c/script>m3\",\"unit\":\"draws\",\"textures\":[") +
                           "{\"file\":\"" + name[0] +
                           "\",\"w\":4,\"h\":2,\"orient\":\"\",\"cut\":false,\"area\":2,\"frames\":1,\"first\":1,"
                           "\"info\":\"T1RGB5, page 0 at 16,8, wrap repeat / clamp\",\"variants\":[],\"outlines\":[]}," +
                           "{\"file\":\"" + name[1] +
                           "\",\"w\":4,\"h\":6,\"orient\":\"\",\"cut\":true,\"area\":2,\"frames\":2,\"first\":1,"
                           "\"info\":\"RGBA4, page 1 at 2046,1020, wrap mirror / mirror, clamp\",\"variants\":[],"
                           "\"outlines\":[]}," +
                           "{\"file\":\"" + name[2] +
                           "\",\"w\":3,\"h\":3,\"orient\":\"\",\"cut\":false,\"area\":1,\"frames\":1,\"first\":2,"
                           "\"info\":\"?, page 0 at 100,100, wrap mirror / repeat\",\"variants\":[],\"outlines\":[]}," +
                           "{\"file\":\"" + name[3] +
                           "\",\"w\":8,\"h\":1,\"orient\":\"\",\"cut\":true,\"area\":3,\"frames\":1,\"first\":2,"
                           "\"info\":\"L4 (bits 4-7), page 0 at 0,0, wrap clamp / clamp\",\"variants\":[],"
                           "\"outlines\":[]}]};";
  EXPECT_NE(page.find(data), std::string::npos) << page.substr(page.find("const DATA"), 1200);
}

TEST_F(Model3Dump, EmptyDumpWritesAnEmptyPageOnce) {
  testing::internal::CaptureStderr();
  {
    Model3TextureDump dump(m_dir.string(), "empty");
    dump.finish();
    EXPECT_TRUE(dump.finished());
  }  // the destructor's finish does nothing more
  const std::string log = testing::internal::GetCapturedStderr();
  const std::string closing = "texture dump: 0 texture(s) over 0 frame(s); open '" + m_dir.string() + "/index.html'";
  const size_t at = log.find(closing);
  EXPECT_NE(at, std::string::npos) << log;
  // Searching on from just past the first hit shows that the second finish() logged no closing
  // line.
  EXPECT_EQ(log.find(closing, at + 1), std::string::npos) << log;
  EXPECT_NE(read_text(m_dir / "index.html").find("const DATA = {\"game\":\"empty\",\"unit\":\"draws\",\"textures\":[]};"),
            std::string::npos);
}

TEST_F(Model3Dump, UncreatableFolderIsReported) {
  fs::create_directories(m_dir);
  // A plain file stands where a folder is needed, so creating "dump" under it has to fail. The
  // unnamed stream closes at the end of the statement, before the dump is made.
  std::ofstream((m_dir / "file").string()) << "x";
  const std::string dir = (m_dir / "file" / "dump").string();
  testing::internal::CaptureStderr();
  {
    Model3TextureDump dump(dir, "x");
    dump.capture(plan_of({kA}, {0}), m_mirror, m_hashes);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("texture dump: could not create '" + dir + "'"), std::string::npos) << log;
  EXPECT_EQ(log.find("collecting into"), std::string::npos) << log;
  // The page cannot be written either, and says so.
  EXPECT_NE(log.find("texture dump: could not write '" + dir + "/index.html'"), std::string::npos) << log;
}

// A game that brings more textures than the dump may keep: past the cap
// the textures first seen longest ago are written and released, a released
// one later drawn with its alpha is written again with it, and every file
// holds its texture's texels.
TEST_F(Model3Dump, HeldPixelsStayUnderTheCapOldestWrittenFirst) {
  // Full pages of RGBA4 (8 MiB decoded), told apart by their first texel;
  // the rest blank, so the files are quick to write.
  std::fill(m_mirror.texels.begin(), m_mirror.texels.end(), u16(0x0F0F));
  const R3DUniforms page = textured({0, 0, 0, 2048, 1024, 7});
  R3DUniforms page_cut = page;
  page_cut.b_textureAlpha = 1;
  // Twelve pages of 2048 * 1024 * 4 bytes make 96 MiB, which must exceed kMaxHeldBytes for any
  // texture to be released.
  constexpr u16 kTextures = 12;
  const u16 original = m_mirror.texels[0];
  // Changes the page by its first texel alone and marks tile 0 as written. The same k gives the
  // same texels, so an earlier picture can be brought back with its old hash.
  auto show = [&](u16 k) {
    m_mirror.texels[0] = u16(original + k);
    ++m_mirror.stamp;
    m_mirror.tile_stamps[0] = m_mirror.stamp;
  };
  auto held = [](const Model3TextureDump& dump) {
    u64 bytes = 0;
    for (const auto& [hash, t] : dump.textures()) bytes += t.pixels.size();
    return bytes;
  };
  std::vector<u64> hashes;
  {
    Model3TextureDump dump(m_dir.string(), "cap");
    for (u16 k = 0; k < kTextures; ++k) {
      show(k);
      // Taken after show() and before the capture, so it is the key under which the dump keeps
      // this picture.
      hashes.push_back(hash_of(page));
      dump.capture(plan_of({page}, {0}), m_mirror, m_hashes);
      EXPECT_LE(held(dump), Model3TextureDump::kMaxHeldBytes) << k;
    }
    ASSERT_EQ(dump.order(), hashes);
    // The number of whole pages that fit under the cap. The newest ones still hold their pixels;
    // those before them were written and emptied.
    const size_t kept = Model3TextureDump::kMaxHeldBytes / (2048 * 1024 * 4);
    for (u16 k = 0; k < kTextures; ++k)
      EXPECT_EQ(dump.textures().at(hashes[k]).pixels.empty(), k < kTextures - kept) << k;
    // The first texture again, now drawn with its alpha.
    show(0);
    // Same texels, same hash: the entry is found again rather than added, and its cut flag turns
    // on.
    dump.capture(plan_of({page_cut}, {0}), m_mirror, m_hashes);
    EXPECT_TRUE(dump.textures().at(hashes[0]).cut);
    EXPECT_EQ(dump.order().size(), size_t(kTextures));
  }  // finished: every file written
  // 0 is the texture written again with alpha, 1 comes from the older end of the list and 11 is
  // the newest.
  for (u16 k : {u16(0), u16(1), u16(kTextures - 1)}) {
    SCOPED_TRACE(k);
    show(k);
    std::vector<u8> want;
    model3::decode_texture(m_mirror, {0, 0, 0, 2048, 1024, 7}, want);
    if (k != 0) {
      // Alpha is the fourth byte of each texel, and the file of a texture that is not cut has it
      // at 255.
      for (size_t p = 3; p < want.size(); p += 4) want[p] = 255;  // never drawn with alpha
    }
    char name[32];
    std::snprintf(name, sizeof name, "tex_%016llx.png", static_cast<unsigned long long>(hashes[k]));
    const test::Picture pic = test::read_png(m_dir / name);
    ASSERT_EQ(pic.w, 2048);
    ASSERT_EQ(pic.h, 1024);
    ASSERT_EQ(pic.channels, 4);
    EXPECT_TRUE(pic.bytes == want) << "the file does not hold the texture as drawn";
  }
}

// The frame builder shows each plan it builds to an attached dump, on
// whichever thread builds; detached, the dump sees nothing more. The scene:
// one model of three textured polygons, the last two of one texture in two
// states (two draws).
TEST_F(Model3Dump, FrameBuilderCapturesEveryBuild) {
  test::SceneFrame scene;
  scene.texture = m_mirror.texels;
  // Makes the builder's mirror copy all of texture memory, which the first frame it sees would not
  // do by itself.
  scene.frame.texture_reload = 1;
  auto textured_polygon = [](u32 w3, u32 w4, u32 w5, u32 w6_extra, float z) {
    test::Polygon p = test::Polygon::flat({{0, 0, z}, {1, 0, z}, {0, 1, z}});
    p.w[3] = w3;
    p.w[4] |= w4;
    p.w[5] = w5;
    p.w[6] |= 0x400 | w6_extra;  // textured
    return p;
  };
  test::SceneFrame::model(scene.poly, 0x100,
                          {textured_polygon(0, 1, 1, 0, -1),                   // 32 x 32 at (64, 32), format 0
                           textured_polygon(1 << 3, 2, 0, 0x380, -2),          // 64 x 32 at (128, 0), format 7
                           textured_polygon(1 << 3, 2, 0, 0x380 | 0x800, -3)});  // the same, more fog
  scene.viewport(0, 0x10);
  scene.node(0x10, 0x01000000 | 0x100);
  const hw::model3::VideoFrame& frame = scene.done();

  model3::FrameBuilder builder;
  Model3TextureDump dump(m_dir.string(), "builder");
  // The builder is given only a pointer. dump is declared after builder and so destroyed first,
  // and the detach further down keeps the builder from pointing at a dead object.
  builder.set_texture_dump(&dump);
  builder.submit(frame, false);
  ASSERT_EQ(builder.plan().draws.size(), 3u);
  builder.submit_async(frame, false);
  // The second build may still be running on another thread; it has to end before the dump is
  // detached and read.
  builder.wait_all();
  builder.set_texture_dump(nullptr);
  builder.submit(frame, false);
  EXPECT_EQ(dump.frame_number(), 2u);
  ASSERT_EQ(dump.order().size(), 2u);
  // Two draws of this texture in each of the two captured builds; the third build came after the
  // detach and adds none.
  EXPECT_EQ(dump.textures().at(dump.order()[1]).draws, 4u);
  EXPECT_EQ(dump.textures().at(dump.order()[1]).region.width, 64u);
  // Only frame 1 brought new textures, and its request was still waiting after frame 2.
  EXPECT_EQ(dump.take_frame_request(), m_dir.string() + "/frames/frame_000001.png");
  // The hashes went through the plan's cache.
  EXPECT_EQ(builder.plan().texture_hashes.map.size(), 2u);
}

}  // namespace
}  // namespace vrn::render
