/*
 * Drives a TextureMirror with hand-made frames and checks what it copies from texture memory and
 * what it queues for upload. Each test calls update() and then reads the mirror's public state:
 * texels, stamps, generation, flags and pending regions. uploaded() empties the queue as a
 * finished pass would, so new regions can be told from the 22 a mirror starts with. Serials matter
 * throughout: after the first frame, any serial but the next one copies everything.
 */
#include "render/model3/texture_mirror.h"

#include <gtest/gtest.h>

#include <vector>

#include "hw/model3/video_frame.h"

namespace vrn::render::model3 {
namespace {

using hw::model3::TextureUpdate;
using hw::model3::VideoFrame;

constexpr u32 kSide = TextureMirror::kSize;

// A frame over texture memory of its own, every texel non-zero and unique
// to its place.
struct TextureFrame {
  // frame.texture_ram is a view of this buffer, not a copy, so the TextureFrame has to live as
  // long as its frame is read.
  std::vector<u16> ram = std::vector<u16>(size_t(kSide) * kSide);
  VideoFrame frame;

  explicit TextureFrame(u64 serial, u16 salt = 1) {
    // The | 1 keeps every texel from being 0, which is what an unwritten mirror texel holds, so
    // copied and untouched texels can't be confused.
    for (size_t k = 0; k < ram.size(); ++k) ram[k] = u16(k * 7 + salt) | 1;
    frame.texture_ram = ram;
    frame.serial = serial;
  }
  u16 at(u32 x, u32 y) const { return ram[size_t(y) * kSide + x]; }
};

u16 texel(const TextureMirror& m, u32 x, u32 y) { return m.texels[size_t(y) * kSide + x]; }
// tx and ty count tiles, not texels. A tile is 32 texels on a side, so x 2040 falls in column 63
// and y 1000 in row 31.
u32 tile_stamp(const TextureMirror& m, u32 tx, u32 ty) { return m.tile_stamps[size_t(ty) * TextureMirror::kTiles + tx]; }

// A mirror past its construction-time full queue, as a pass leaves it.
TextureMirror uploaded_mirror() {
  TextureMirror m;
  m.uploaded();
  return m;
}

TEST(M3Mirror, StartsWithEverythingQueued) {
  const TextureMirror m;
  ASSERT_EQ(m.pending.size(), 22u);
  EXPECT_TRUE(m.full_upload);
  // Half 0 then half 1, levels 0 to 10, each its whole rectangle.
  const UploadRegion& first = m.pending[0];
  EXPECT_EQ(first.half, 0u);
  EXPECT_EQ(first.level, 0u);
  EXPECT_EQ(first.width, 2048u);
  EXPECT_EQ(first.height, 1024u);
  const UploadRegion& last = m.pending[21];
  EXPECT_EQ(last.half, 1u);
  EXPECT_EQ(last.level, 10u);
  EXPECT_EQ(last.width, 2u);
  EXPECT_EQ(last.height, 1u);
  // Level n starts at x 2048 - (2048 >> n) and y 1024 - (1024 >> n) of its half, so level 10 sits
  // at 2046, 1023, and half 1 adds 1024 rows.
  EXPECT_EQ(last.ram_x, 2046u);
  EXPECT_EQ(last.ram_y, 1024u + 1023u);
  EXPECT_FALSE(m.has_texels[0] || m.has_texels[1]);
}

// Which frames copy everything: a gap in the serials or a reload; the first
// frame seen never counts as a gap.
TEST(M3Mirror, FullCopiesOnAGapOrAReload) {
  struct Step {
    u64 serial;
    bool reload;
    bool full;
  };
  // In sequence means the last serial plus 1: a repeated 4 and a step back from 9 to 3 copy
  // everything just as the skip from 6 to 8 does.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"5 then 6 then 8", {{5, false, false}, {6, false, false}, {8, false, true}}},
      {"a reload in sequence", {{1, false, false}, {2, true, true}, {3, false, false}}},
      {"the same frame again", {{4, false, false}, {4, false, true}}},
      {"a serial going back", {{9, false, false}, {3, false, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextureMirror m = uploaded_mirror();
    u64 generation = m.generation;
    u16 copied = 0;  // texel (100, 100) as the last full copy left it
    for (const Step& s : c.steps) {
      // The salt ties the texels to the serial: (100, 100) is 58049 in frame 5 and 58053 in frame
      // 8, so the full copy at 8 shows.
      TextureFrame f(s.serial, u16(s.serial));
      f.frame.texture_reload = s.reload;
      m.update(f.frame);
      EXPECT_EQ(m.last_frame, s.serial);
      if (s.full) {
        ++generation;
        copied = f.at(100, 100);
        EXPECT_EQ(texel(m, 2047, 2047), f.at(2047, 2047));
        EXPECT_TRUE(m.has_texels[0] && m.has_texels[1]);
        EXPECT_TRUE(m.full_upload);
        EXPECT_EQ(m.pending.size(), 22u);
      } else {
        // Nothing written, nothing copied.
        EXPECT_EQ(texel(m, 100, 100), copied);
        EXPECT_TRUE(m.pending.empty());
      }
      EXPECT_EQ(m.generation, generation);
      // Empties the queue, so that the step after a full copy can expect no pending regions.
      m.uploaded();
    }
  }
}

TEST(M3Mirror, WrittenRectanglesAreCutCopiedStampedAndQueued) {
  const struct {
    const char* name;
    TextureUpdate rect;
    u32 copied_x0, copied_x1, copied_y0, copied_y1;  // what lands, [x0, x1) x [y0, y1)
    u32 stamped;                                     // tiles stamped
    std::vector<std::array<u32, 2>> tiles;           // some of them: tile column, row
    // Half, level, x and y inside the level, width, height, then the place in texture memory. For
    // the rectangle at 2000, 2000, cut to 48 x 48, half 1 starts at row 1024, hence y 976 at level
    // 0. Level 5 starts at 1984, 2016, below the rectangle's top, so x is 16, y is 0 and only 32
    // rows are left.
    std::vector<UploadRegion> regions;
  } cases[] = {
      {"x 2040, width 16: 8 columns, tile column 63",
       {2040, 16, 16, 4, 0},
       2040, 2048, 16, 20,
       1, {{63, 0}},
       // Level 0, and level 8 (x 2040-2043, y 1020-1021 of the half) does
       // not meet rows 16-19.
       {{0, 0, 2040, 16, 8, 4, 2040, 16}}},
      {"64 x 64 at (0, 1000) crosses both halves",
       {0, 1000, 64, 64, 0},
       0, 64, 1000, 1064,
       6, {{0, 31}, {1, 31}, {0, 32}, {1, 32}, {0, 33}, {1, 33}},
       {{0, 0, 0, 1000, 64, 24, 0, 1000}, {1, 0, 0, 0, 64, 40, 0, 1024}}},
      {"a rectangle in the mip area meets its levels",
       {1024, 512, 1024, 512, 0},
       1024, 2048, 512, 1024,
       32 * 16, {{32, 16}, {63, 31}},
       {{0, 0, 1024, 512, 1024, 512, 1024, 512},
        {0, 1, 0, 0, 1024, 512, 1024, 512},
        {0, 2, 0, 0, 512, 256, 1536, 768},
        {0, 3, 0, 0, 256, 128, 1792, 896},
        {0, 4, 0, 0, 128, 64, 1920, 960},
        {0, 5, 0, 0, 64, 32, 1984, 992},
        {0, 6, 0, 0, 32, 16, 2016, 1008},
        {0, 7, 0, 0, 16, 8, 2032, 1016},
        {0, 8, 0, 0, 8, 4, 2040, 1020},
        {0, 9, 0, 0, 4, 2, 2044, 1022},
        {0, 10, 0, 0, 2, 1, 2046, 1023}}},
      {"huge sizes are cut at the edges",
       {2000, 2000, 0xFFFFFFFF, 0xFFFFFFFF, 0},
       2000, 2048, 2000, 2048,
       4, {{62, 62}, {63, 63}},
       {{1, 0, 2000, 976, 48, 48, 2000, 2000},
        {1, 1, 976, 464, 48, 48, 2000, 2000},
        {1, 2, 464, 208, 48, 48, 2000, 2000},
        {1, 3, 208, 80, 48, 48, 2000, 2000},
        {1, 4, 80, 16, 48, 48, 2000, 2000},
        {1, 5, 16, 0, 48, 32, 2000, 2016},
        {1, 6, 0, 0, 32, 16, 2016, 2032},
        {1, 7, 0, 0, 16, 8, 2032, 2040},
        {1, 8, 0, 0, 8, 4, 2040, 2044},
        {1, 9, 0, 0, 4, 2, 2044, 2046},
        {1, 10, 0, 0, 2, 1, 2046, 2047}}},
      {"starting at x 2048: skipped", {2048, 0, 8, 8, 0}, 0, 0, 0, 0, 0, {}, {}},
      {"starting at y 2048: skipped", {0, 2048, 8, 8, 0}, 0, 0, 0, 0, 0, {}, {}},
      {"zero width: skipped", {5, 5, 0, 9, 0}, 0, 0, 0, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextureMirror m = uploaded_mirror();
    TextureFrame f(1);
    f.frame.texture_updates = {c.rect};
    m.update(f.frame);
    // Every frame that brings rectangles moves the stamp on, kept or not.
    EXPECT_EQ(m.stamp, 1u);
    for (u32 y = 0; y < kSide; y += 7) {
      for (u32 x = 0; x < kSide; x += 7) {
        const bool inside = x >= c.copied_x0 && x < c.copied_x1 && y >= c.copied_y0 && y < c.copied_y1;
        ASSERT_EQ(texel(m, x, y), inside ? f.at(x, y) : 0u) << x << "," << y;
      }
    }
    u32 stamped = 0;
    for (u32 t : m.tile_stamps) stamped += t != 0;
    EXPECT_EQ(stamped, c.stamped);
    for (const auto& t : c.tiles) EXPECT_EQ(tile_stamp(m, t[0], t[1]), 1u) << t[0] << "," << t[1];
    // The loop below indexes pending by the expected count, so a wrong size has to end the test
    // here. The order of the regions is checked too.
    ASSERT_EQ(m.pending.size(), c.regions.size());
    for (size_t k = 0; k < c.regions.size(); ++k) {
      const UploadRegion& a = m.pending[k];
      const UploadRegion& b = c.regions[k];
      EXPECT_TRUE(a.half == b.half && a.level == b.level && a.x == b.x && a.y == b.y && a.width == b.width &&
                  a.height == b.height && a.ram_x == b.ram_x && a.ram_y == b.ram_y)
          << "region " << k << ": half " << a.half << " level " << a.level << " at " << a.x << "," << a.y << " "
          << a.width << "x" << a.height << " from " << a.ram_x << "," << a.ram_y;
    }
    EXPECT_FALSE(m.full_upload);
  }
}

TEST(M3Mirror, TooManyRegionsBecomeOneFullUpload) {
  TextureMirror m = uploaded_mirror();
  TextureFrame f(1);
  // A grid of 64 by 64 squares, 16 apart across and 8 down. The last ends at x 1010, left of x
  // 1024 where the smaller levels begin, so each square yields exactly one region.
  for (u32 k = 0; k < 4096; ++k) f.frame.texture_updates.push_back({(k % 64) * 16, (k / 64) * 8, 2, 2, 0});
  m.update(f.frame);
  EXPECT_EQ(m.pending.size(), 4096u);
  EXPECT_FALSE(m.full_upload);
  m.uploaded();
  // The serial has to follow 1: a gap would queue the full upload by itself and hide whether the
  // 4097th region did.
  f.frame.serial = 2;
  f.frame.texture_updates.push_back({0, 0, 1, 1, 0});
  m.update(f.frame);
  EXPECT_EQ(m.pending.size(), 22u);
  EXPECT_TRUE(m.full_upload);
  // While a full upload is pending, written rectangles queue nothing more.
  f.frame.serial = 3;
  f.frame.texture_updates = {{8, 8, 4, 4, 0}};
  m.update(f.frame);
  EXPECT_EQ(m.pending.size(), 22u);
  // (9, 9) lies in none of the earlier rectangles, so this frame must have copied it although it
  // queued nothing.
  EXPECT_EQ(texel(m, 9, 9), f.at(9, 9));
}

TEST(M3Mirror, HasTexelsFollowsNonZeroWrites) {
  TextureMirror m = uploaded_mirror();
  std::vector<u16> ram(size_t(kSide) * kSide, 0);
  VideoFrame frame;
  frame.texture_ram = ram;
  frame.serial = 1;
  frame.texture_updates = {{0, 1500, 64, 64, 0}};
  m.update(frame);
  EXPECT_FALSE(m.has_texels[0] || m.has_texels[1]) << "zero texels find nothing";

  // The frame views ram, so this write reaches the next update() without setting texture_ram
  // again. Row 1530 is in half 1, which starts at row 1024.
  ram[size_t(1530) * kSide + 63] = 0x0001;
  frame.serial = 2;
  m.update(frame);
  EXPECT_FALSE(m.has_texels[0]);
  EXPECT_TRUE(m.has_texels[1]) << "the first non-zero texel of half 1";

  ram[size_t(1530) * kSide + 63] = 0;
  frame.serial = 3;
  m.update(frame);
  EXPECT_TRUE(m.has_texels[1]) << "zeros written over it do not clear the flag";

  frame.serial = 9;  // a gap: the full copy looks again
  m.update(frame);
  EXPECT_FALSE(m.has_texels[1]);
}

TEST(M3Mirror, AShortTextureMemoryLeavesTheMirrorAsItIs) {
  TextureMirror m = uploaded_mirror();
  // One texel short of 2048 x 2048. The reload and the full-size rectangle both ask for a copy,
  // yet the frame must leave no trace, not even its serial.
  std::vector<u16> ram(size_t(kSide) * kSide - 1, 0x1234);
  VideoFrame frame;
  frame.texture_ram = ram;
  frame.serial = 7;
  frame.texture_reload = 1;
  frame.texture_updates = {{0, 0, 2048, 2048, 0}};
  m.update(frame);
  EXPECT_EQ(texel(m, 0, 0), 0u);
  EXPECT_EQ(m.last_frame, 0u);
  EXPECT_EQ(m.stamp, 0u);
  EXPECT_EQ(m.generation, 1u);
  EXPECT_TRUE(m.pending.empty());
}

TEST(M3Mirror, ResetKeepsTheTexelsAndUploadsEverythingUnderANewGeneration) {
  TextureMirror m = uploaded_mirror();
  TextureFrame f(1);
  f.frame.texture_updates = {{0, 0, 32, 32, 0}};
  m.update(f.frame);
  m.reset();
  EXPECT_EQ(texel(m, 31, 31), f.at(31, 31));
  // The generation starts at 1 and a frame with only rectangles leaves it there, so the step to 2
  // is reset()'s own.
  EXPECT_EQ(m.generation, 2u);
  EXPECT_EQ(m.pending.size(), 22u);
  EXPECT_TRUE(m.full_upload);
}

}  // namespace
}  // namespace vrn::render::model3
