/*
 * Builds regions from in-memory file data and checks the bytes that result, then checks the
 * container that holds finished regions and the dump of them to disk. A build takes a region
 * description plus one byte vector per declared file, in the same order. The helpers below make
 * small descriptions and recognisable data, so the expected bytes can be worked out by hand.
 * Refused builds are checked by their log message as well as by their empty result.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "rom/rom_set.h"
#include "rom_test_support.h"

namespace vrn::rom {
namespace {
using test::LogCapture;
using test::ScratchDir;

// The value wraps after 255, so counting(300) ends with 0 to 43 again.
std::vector<u8> counting(size_t n, u8 start = 0) {
  std::vector<u8> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

// Size 0 means the size is derived from the files. The name "r" is the one the expected messages
// quote.
RegionSpec region(u32 size = 0, u32 stride = 1, u32 chunk = 1) {
  RegionSpec r;
  r.name = "r";
  r.size = size;
  r.stride = stride;
  r.chunk = chunk;
  return r;
}

// Stride and chunk of 0 fall back to the region's own values. The offset goes into the name in
// decimal, so file_at(0) is the 'f0' of the messages.
RomFile file_at(u32 offset, u32 stride = 0, u32 chunk = 0) {
  RomFile f;
  f.name = "f" + std::to_string(offset);
  f.offset = offset;
  f.stride = stride;
  f.chunk = chunk;
  return f;
}

TEST(RegionBuilder, size_comes_from_the_files_when_not_declared) {
  RegionSpec r = region();
  r.files = {file_at(0)};
  const auto built = build_region(r, {std::vector<u8>(0x80000, 7)});
  ASSERT_TRUE(built);
  EXPECT_EQ(built->size(), 0x80000u);
}

TEST(RegionBuilder, interleaves_bytes_and_words) {
  // A chunk is the run of bytes placed at once, and the stride is the distance between the starts
  // of two runs. With stride 4 and chunk 2, the first file fills bytes 0, 1, 4 and 5.
  const struct {
    u32 stride, chunk;
    std::vector<u8> want;
  } cases[] = {
      {2, 1, {0, 10, 1, 11, 2, 12, 3, 13}},
      {4, 2, {0, 1, 10, 11, 2, 3, 12, 13}},
  };
  for (const auto& c : cases) {
    RegionSpec r = region(0, c.stride, c.chunk);
    // The second file starts one chunk in, which drops it into the gaps the first one leaves.
    r.files = {file_at(0), file_at(c.chunk)};
    const auto built = build_region(r, {counting(4), counting(4, 10)});
    ASSERT_TRUE(built) << c.stride;
    EXPECT_EQ(*built, c.want) << c.stride;
  }
}

TEST(RegionBuilder, a_file_may_override_the_region_interleave) {
  RegionSpec r = region(8, 2, 2);
  r.fill = 0xEE;
  // The first file uses the region's 2 and 2, so its bytes 0 and 1 sit side by side. The second
  // goes to every other byte from 1 and overwrites the first file's byte there with 10. Bytes 2,
  // 4, 6 and 7 are reached by neither file and keep the fill.
  r.files = {file_at(0), file_at(1, 2, 1)};
  const auto built = build_region(r, {counting(2), counting(3, 10)});
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, (std::vector<u8>{0, 10, 0xEE, 11, 0xEE, 12, 0xEE, 0xEE}));
}

TEST(RegionBuilder, refuses_what_does_not_fit) {
  // Several rows miss by little. The copy would read up to 0x200001 in a region of 0x200000 bytes,
  // and the 8-byte patch at 12 would end at 20 in a region of 16. In the last row the fourth byte
  // belongs at 0xFFFFFFF0 + 3 * 0x80000000 = 0x27FFFFFF0, which does not fit in 32 bits.
  const struct {
    const char* label;
    RegionSpec r;
    std::vector<std::vector<u8>> data;
    const char* message;
  } cases[] = {
      {"partial chunk", [] { auto r = region(0, 2, 2); r.files = {file_at(0)}; return r; }(),
       {std::vector<u8>(0x100001)},
       "region 'r': file 'f0' is 1048577 bytes, which is not a multiple of the 2-byte chunk size"},
      {"declared size too small", [] { auto r = region(0x100); r.files = {file_at(0x80)}; return r; }(),
       {std::vector<u8>(0x100)},
       "region 'r': declared size 0x100 is too small for its files, which need 0x180"},
      {"nothing to size by", [] { auto r = region(); r.files = {file_at(0)}; return r; }(), {{}},
       "region 'r': size is zero and cannot be derived"},
      {"data count", [] { auto r = region(4); r.files = {file_at(0)}; return r; }(), {},
       "region 'r': 1 file(s) declared but 0 provided"},
      {"copy past the end", [] { auto r = region(0x200000); r.copies = {{0x100001, 0, 0x100000}}; return r; }(),
       {}, "region 'r': copy of 0x100000 bytes from 0x100001 to 0x0 does not fit in 0x200000"},
      {"64-bit patch in the last 7 bytes",
       [] { auto r = region(16); r.patches = {{0, 1, 8, false}, {12, 5, 64, false}}; return r; }(), {},
       "region 'r': patch at 0xc is outside the region's 0x10 bytes"},
      {"offsets beyond 4 GiB",
       [] { auto r = region(0, 0x80000000u, 1); r.files = {file_at(0xFFFFFFF0u)}; return r; }(),
       {std::vector<u8>(4)}, "is more than the 0x40000000-byte limit of a region"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    // One bad step refuses the whole region: in the patch row the first patch is valid, yet
    // nothing is returned.
    EXPECT_FALSE(build_region(c.r, c.data)) << c.label;
    EXPECT_NE(log.text().find(c.message), std::string::npos) << c.label;
  }
}

TEST(RegionBuilder, absent_files_leave_the_fill) {
  RegionSpec r = region(4);
  r.fill = 0xA5;
  r.files = {file_at(0)};
  // One empty vector stands for a file that was not found. Passing no vectors at all is a
  // different case, refused above as a wrong data count.
  EXPECT_EQ(*build_region(r, {{}}), (std::vector<u8>(4, 0xA5)));
}

TEST(RegionBuilder, copies_duplicate_and_see_earlier_copies) {
  RegionSpec r = region(0x200000);
  r.files = {file_at(0)};
  // The three numbers are source, destination and length, so this repeats the first half in the
  // second.
  r.copies = {{0, 0x100000, 0x100000}};
  const std::vector<u8> half = counting(0x100000);
  const auto built = build_region(r, {half});
  ASSERT_TRUE(built);
  EXPECT_TRUE(std::equal(half.begin(), half.end(), built->begin() + 0x100000));

  RegionSpec chain = region(6);
  chain.files = {file_at(0)};
  // Starting from 7 8, the first copy gives 7 8 7 8 and the second reads that result to give 7 8 7
  // 8 7 8. The third moves bytes 1 to 4 down to 0, which gives 8 7 8 7 7 8; it has to behave as if
  // the source were read in full first.
  chain.copies = {{0, 2, 2}, {2, 4, 2}, {1, 0, 4}};  // the last overlaps its source
  EXPECT_EQ(*build_region(chain, {{7, 8}}), (std::vector<u8>{8, 7, 8, 7, 7, 8}));
}

// A little-endian patch ends up as if written before the swap and a big-endian one as if written
// after it. That is why 0x1234 reads 12 34 in both swapped rows: 34 12 is turned round in the
// first, and 12 34 is left alone in the second.
TEST(RegionBuilder, patches_around_the_byte_swap) {
  const struct {
    const char* label;
    RegionPatch patch;
    bool swap;
    std::vector<u8> want;
  } cases[] = {
      {"16-bit little, swapped", {0, 0x1234, 16, false}, true, {0x12, 0x34, 0, 0, 0, 0, 0, 0}},
      {"16-bit big, swapped", {0, 0x1234, 16, true}, true, {0x12, 0x34, 0, 0, 0, 0, 0, 0}},
      {"32-bit little, swapped", {4, 0x11223344, 32, false}, true, {0, 0, 0, 0, 0x33, 0x44, 0x11, 0x22}},
      {"32-bit little", {4, 0x11223344, 32, false}, false, {0, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}},
      {"64-bit big at a 4-byte boundary", {0, 0x0102030405060708, 64, true}, false, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"8-bit", {7, 0xAB, 8, false}, false, {0, 0, 0, 0, 0, 0, 0, 0xAB}},
  };
  for (const auto& c : cases) {
    RegionSpec r = region(8, 2, 2);
    r.byte_swap = c.swap;
    r.patches = {c.patch};
    EXPECT_EQ(*build_region(r, {}), c.want) << c.label;
  }
  RegionSpec odd = region(3, 2, 1);
  odd.byte_swap = true;
  // The file needs its own stride of 1, because the region's stride of 2 would place its third
  // byte at 4, outside the 3-byte region.
  odd.files = {file_at(0, 1, 1)};
  EXPECT_EQ(*build_region(odd, {{1, 2, 3}}), (std::vector<u8>{2, 1, 3}));  // last odd byte stays
}

TEST(RomSet, names_sort_by_byte_and_missing_regions_read_empty) {
  RomSet set;
  // Upper case sorts before lower case in byte order, so "Zed" comes first.
  for (const char* n : {"vrom", "crom", "audio", "Zed"}) set.set_region(n, {1});
  EXPECT_EQ(set.region_names(), (std::vector<std::string>{"Zed", "audio", "crom", "vrom"}));
  EXPECT_TRUE(set.has_region("crom"));
  EXPECT_FALSE(set.has_region("nope"));
  EXPECT_TRUE(set.region("nope").empty());
  // Setting a name again replaces its bytes and adds no region, so the count after the move is
  // still 4.
  set.set_region("crom", {1, 2, 3});
  EXPECT_EQ(set.region("crom").size(), 3u);
  RomSet moved = std::move(set);
  EXPECT_EQ(moved.region_count(), 4u);
}

TEST(RomSet, the_owner_patches_its_own_bytes_through_the_writable_view) {
  RomSet set;
  set.set_region("maincpu", {1, 2, 3, 4});
  const std::span<u8> bytes = set.writable_region("maincpu");
  ASSERT_EQ(bytes.size(), 4u);
  bytes[2] = 0x77;
  EXPECT_EQ(set.region("maincpu")[2], 0x77);
  // Equal addresses show that both views look at the same storage, so a patch needs no writing
  // back.
  EXPECT_EQ(set.region("maincpu").data(), bytes.data()) << "one copy, not two";
  EXPECT_TRUE(set.writable_region("nope").empty());
}

TEST(RomSet, dump_writes_one_file_per_region) {
  ScratchDir dir;
  RomSet set;
  set.set_region("maincpu", counting(300));
  // A region without bytes still gets its file, of length zero.
  set.set_region("empty", {});
  // The boards' "board:part" names: the colon is spelled '_' in the file.
  set.set_region("m1audio:sndcpu", counting(16));
  ASSERT_TRUE(dump_regions(set, dir / "out/nested"));
  EXPECT_EQ(test::read_all(dir.path() / "out/nested/maincpu.bin"), counting(300));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out/nested/empty.bin"));
  EXPECT_EQ(test::read_all(dir.path() / "out/nested/m1audio_sndcpu.bin"), counting(16));

  // A plain file in the place of the parent folder makes creating the folder fail, whatever the
  // user's permissions.
  test::write_all(dir.path() / "blocker", "a file where the folder should go");
  LogCapture log;
  EXPECT_FALSE(dump_regions(set, dir / "blocker/sub"));
  EXPECT_NE(log.text().find("could not create '" + (dir / "blocker/sub") + "'"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "blocker/sub"));
}

}  // namespace
}  // namespace vrn::rom
